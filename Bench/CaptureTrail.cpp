// Capture trail benchmark: the extra time a trail push adds to the delivery of a 1920 x 1080 capture with a shape (the
// screen image and the annotated image written as PNG, the index saved in local.json), against ImageMagick's convert
// writing the same pixels as PNG twice, in one run. Prints the best of a few runs of each and their ratio (ours /
// convert; below 1 is faster; the goal is at most 1). The screen shows desktop-like content in a window of this
// program.
//
// Under Wine, convert is the host's /usr/bin/convert started through Wine's Unix spawn; its time includes its process
// starts and reading the raw pixels.
#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Annot/ShapeBox.h"
#include "Annot/ShapeStore.h"
#include "BenchCapture.h"
#include "BenchUtil.h"
#include "Capture/CaptureTrail.h"
#include "Capture/WinCap.h"
#include "Capture/WindowTrail.h"
#include "Core/ClipboardTransfer.h"
#include "Core/Setting.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kRuns = 3;

std::vector<uint8_t> screenContent;

LRESULT CALLBACK contentProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg != WM_PAINT) return DefWindowProcW(hwnd, msg, wParam, lParam);
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    BITMAPINFO bi{};
    bi.bmiHeader = {sizeof(BITMAPINFOHEADER), kWidth, -kHeight, 1, 32, BI_RGB};
    SetDIBitsToDevice(dc, 0, 0, kWidth, kHeight, 0, 0, 0, kHeight, screenContent.data(), &bi, DIB_RGB_COLORS);
    EndPaint(hwnd, &ps);
    return 0;
}

std::wstring subFolder(const wchar_t* name) {
    std::wstring folder = Bench::tempFolder() + L"\\" + name;
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

}  // namespace

int wmain() {
    Bench::startCaptureApp();
    const ScreenRect vs = virtualScreenRect();
    if (vs.width != kWidth || vs.height != kHeight) {
        std::printf("the screen is %dx%d, not %dx%d\n", vs.width, vs.height, kWidth, kHeight);
        return 1;
    }
    const std::wstring data = subFolder(L"data"), scratch = subFolder(L"scratch");
    Setting setting(data, subFolder(L"exe"));
    setting.cacheDirPath = subFolder(L"cache");
    Setting::instance = &setting;
    setting.setFeatureInt(L"captureTrailDepth", -1);

    screenContent = Bench::desktopPicture(kWidth, kHeight);
    WNDCLASSW wc{};
    wc.lpfnWndProc = contentProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"KorvaneBenchScreen";
    RegisterClassW(&wc);
    HWND content = CreateWindowExW(WS_EX_TOOLWINDOW, wc.lpszClassName, L"", WS_POPUP | WS_VISIBLE, vs.x, vs.y,
                                   kWidth, kHeight, nullptr, nullptr, wc.hInstance, nullptr);
    UpdateWindow(content);

    WinCap::presetSelection(RECT{vs.x, vs.y, vs.x + kWidth, vs.y + kHeight}, false);
    WinCap* cap = Bench::openCaptureWindow();
    if (!cap) return 1;
    cap->ensureAnnotation();
    auto rect = std::make_unique<ShapeRect>(cap);
    rect->setBox(D2D1::RectF(300, 200, 1500, 900));
    rect->setColor(D2D1::ColorF(1, 0, 0, 1));
    rect->width = 6;
    cap->shapeStore->append(std::move(rect));
    cap->annotating = true;

    // Ours: each run pushes the live capture anew (the live entry is restored before the clock starts).
    CaptureTrailState& trail = captureTrail();
    const TrailEntry live = [&] {
        TrailEntry e;
        e.pixels = trail.liveTrailEntry.pixels;
        e.width = trail.liveTrailEntry.width;
        e.height = trail.liveTrailEntry.height;
        return e;
    }();
    if (live.pixels.size() != size_t(kWidth) * kHeight * 4) {
        std::printf("the capture did not join the trail\n");
        return 1;
    }
    double oursMs = 1e300;
    for (int i = 0; i < kRuns; ++i) {
        trail.trailPosition = -1;
        trail.liveTrailValid = true;
        trail.liveTrailEntry.pixels = live.pixels;
        trail.liveTrailEntry.width = live.width;
        trail.liveTrailEntry.height = live.height;
        auto start = Bench::Clock::now();
        if (!cap->trail || !cap->trail->push() || trail.trailEntries.back().annotatedPath.empty()) {
            std::printf("the push failed\n");
            return 1;
        }
        oursMs = std::min(oursMs, Bench::msSince(start));
    }
    // Where the time goes: the whole image with its shape rendered, and one PNG written by our encoder.
    std::vector<uint8_t> annotated;
    SIZE size{};
    const double renderMs = Bench::bestMs(kRuns, [&] { return cap->renderToPixels(annotated, size, nullptr, true); });
    const std::wstring ownPng = scratch + L"\\own.png";
    const double encodeMs =
        Bench::bestMs(kRuns, [&] { return saveImageFile(ownPng, kWidth, kHeight, live.pixels.data(), 0); });
    Bench::closeCaptureWindow();
    DestroyWindow(content);

    // convert: the screen and the annotated pixels, read raw, each written as PNG.
    const std::wstring rawScreen = scratch + L"\\screen.bgra", rawAnnotated = scratch + L"\\annotated.bgra";
    writeFileBytes(rawScreen, live.pixels.data(), live.pixels.size());
    writeFileBytes(rawAnnotated, annotated.data(), annotated.size());
    const std::string dims = std::to_string(kWidth) + "x" + std::to_string(kHeight);
    double convertMs = Bench::bestMs(kRuns, [&] {
        return Bench::runConvert({"-size", dims, "-depth", "8", "bgra:" + Bench::unixPath(rawScreen),
                                  Bench::unixPath(scratch + L"\\screen.png")}) &&
               Bench::runConvert({"-size", dims, "-depth", "8", "bgra:" + Bench::unixPath(rawAnnotated),
                                  Bench::unixPath(scratch + L"\\annotated.png")});
    });
    if (convertMs < 0) {
        std::printf("convert failed\n");
        return 1;
    }
    std::printf("trail push of a %s capture with a shape (two PNGs and the index), best of %d: ours %.1f ms, "
                "convert twice %.1f ms, ratio %.2f (goal: at most 1)\n",
                dims.c_str(), kRuns, oursMs, convertMs, oursMs / convertMs);
    std::printf("  of ours: the annotated render %.1f ms, one PNG written %.1f ms\n", renderMs, encodeMs);
    DeleteFileW(ownPng.c_str());
    for (const TrailEntry& e : trail.trailEntries) {
        DeleteFileW(e.path.c_str());
        DeleteFileW(e.annotatedPath.c_str());
    }
    Setting::instance = nullptr;
    CoUninitialize();
    return 0;
}
