// Annotating-frame benchmark: in the capture window with an area selected and a text being edited, one typed key
// (a letter, then a Backspace, by turns) and one caret blink up to their frame reaching the window, against a bare
// GDI BitBlt of the virtual screen, in one run: the medians of 100 of each (after 5 that warm up) and of 100
// BitBlts taken after the capture window closed. Prints the medians, the pixels each frame read back from the
// graphics device and their ratios to the bare BitBlt.
#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <vector>

#include "BenchCapture.h"
#include "BenchUtil.h"
#include "Annot/ShapeText.h"
#include "Capture/WinCap.h"
#include "Core/ImageFile.h"
#include "Tool/ToolCap.h"

namespace {

constexpr int kFrames = 100;

}  // namespace

int wmain() {
    Bench::startCaptureApp();
    const ScreenRect vs = virtualScreenRect();
    WinCap::presetSelection(RECT{vs.x + 200, vs.y + 150, vs.x + vs.width - 200, vs.y + vs.height - 150}, false);
    WinCap* cap = Bench::openCaptureWindow();
    if (!cap) return 1;
    HWND hwnd = cap->hwnd;
    Bench::pumpUntilIdle();
    cap->ensureAnnotation();
    if (!cap->toolCap) cap->toolCap = std::make_unique<ToolCap>(cap);
    cap->toolCap->currentTool = L"text";
    cap->annotating = true;
    SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(400, 300));
    SendMessageW(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(400, 300));
    if (!Bench::pumpUntil([cap] { return cap->editingText() != nullptr; })) {
        std::printf("no text is edited after the click\n");
        return 1;
    }
    SendMessageW(hwnd, WM_CHAR, L'a', 1);
    UpdateWindow(hwnd);
    Bench::pumpUntilIdle();

    int presented = 0, framesMissing = 0;
    cap->presentedEvent.add([&](RECT) { ++presented; });
    // Times one change up to its frame shown; adds the pixels the frame read back.
    auto frameMs = [&](auto change, uint64_t& readBack) {
        const int before = presented;
        const auto start = Bench::Clock::now();
        change();
        UpdateWindow(hwnd);
        const double ms = Bench::msSince(start);
        if (presented == before) ++framesMissing;
        readBack = cap->shownFrame.readbackPixels;
        return ms;
    };
    std::vector<double> keys, blinks;
    uint64_t keyPixels = 0, blinkPixels = 0;
    for (int i = -5; i < kFrames; ++i) {
        const double key = frameMs(
            [&] {
                if (i % 2) SendMessageW(hwnd, WM_KEYDOWN, VK_BACK, 1);
                else SendMessageW(hwnd, WM_CHAR, L'b', 1);
            },
            keyPixels);
        const double blink = frameMs([&] { cap->repaintShapes(); }, blinkPixels);
        if (i >= 0) {
            keys.push_back(key);
            blinks.push_back(blink);
        }
    }
    Bench::closeCaptureWindow();

    std::vector<double> bare;
    for (int i = -5; i < kFrames; ++i) {
        const double ms = Bench::bareScreenBitBltMs();
        if (i >= 0) bare.push_back(ms);
    }
    const double k = Bench::median(keys), c = Bench::median(blinks), b = Bench::median(bare);
    std::printf("virtual screen %dx%d, %d keys, %d caret blinks and %d bare BitBlts (medians)\n", vs.width,
                vs.height, kFrames, kFrames, kFrames);
    std::printf("typed key to its frame shown:   %8.2f ms (%llu pixels read back)%s\n", k,
                static_cast<unsigned long long>(keyPixels), framesMissing ? " (some changes showed no frame)" : "");
    std::printf("caret blink to its frame shown: %8.2f ms (%llu pixels read back)\n", c,
                static_cast<unsigned long long>(blinkPixels));
    std::printf("bare GDI BitBlt:                %8.2f ms\n", b);
    std::printf("ratios: key %.2f, blink %.2f\n", b > 0 ? k / b : 0.0, b > 0 ? c / b : 0.0);
    CoUninitialize();
    return framesMissing ? 1 : 0;
}
