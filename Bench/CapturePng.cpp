// Capture output benchmark: a 1920 x 1080 selection of the capture window composed and written as a PNG into the
// screenshot folder (what "done" does up to the file on disk), against ImageMagick's convert writing the same pixels as
// PNG, in one run. Prints the best of a few runs of each and their ratio (ours / convert; below 1 is faster; the goal
// is at most 1). The screen shows desktop-like content in a window of this program, so the grab is not flat.
//
// Under Wine, convert is the host's /usr/bin/convert started through Wine's Unix spawn; on Windows it is "magick
// convert" from the PATH. convert's time includes its process start and reading the raw pixels.
#include <windows.h>
#include <objbase.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "BenchCapture.h"
#include "BenchUtil.h"
#include "App/App.h"
#include "Capture/WinCap.h"
#include "Core/ClipboardTransfer.h"
#include "Core/FileNames.h"
#include "Core/ImageFile.h"
#include "Core/Setting.h"
#include "Nimb/GraphicsDevice.h"
#include "Nimb/Util.h"

namespace {

using Bench::Clock;
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kRuns = 3;

std::vector<uint8_t> screenContent;
int contentWidth = 0, contentHeight = 0;

LRESULT CALLBACK contentProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg != WM_PAINT) return DefWindowProcW(hwnd, msg, wParam, lParam);
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    BITMAPINFO bi{};
    bi.bmiHeader = {sizeof(BITMAPINFOHEADER), contentWidth, -contentHeight, 1, 32, BI_RGB};
    SetDIBitsToDevice(dc, 0, 0, contentWidth, contentHeight, 0, 0, 0, contentHeight, screenContent.data(), &bi,
                      DIB_RGB_COLORS);
    EndPaint(hwnd, &ps);
    return 0;
}

std::wstring tempFolder(const wchar_t* name) {
    wchar_t base[MAX_PATH];
    GetTempPathW(MAX_PATH, base);
    std::wstring folder = std::wstring(base) + L"korvane-bench-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(folder.c_str(), nullptr);
    folder += L"\\";
    folder += name;
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

}  // namespace

int wmain() {
    Bench::startCaptureApp();
    const ScreenRect vs = virtualScreenRect();
    if (vs.width < kWidth || vs.height < kHeight) {
        std::printf("the screen is %dx%d, smaller than the %dx%d selection\n", vs.width, vs.height, kWidth, kHeight);
        return 1;
    }
    const std::wstring data = tempFolder(L"data"), shots = tempFolder(L"shots");
    Setting setting(data, tempFolder(L"exe"));
    Setting::instance = &setting;
    setting.setFeatureString(L"screenshotDir", shots);

    contentWidth = vs.width;
    contentHeight = vs.height;
    screenContent = Bench::desktopPicture(vs.width, vs.height);
    WNDCLASSW wc{};
    wc.lpfnWndProc = contentProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"KorvaneBenchScreen";
    RegisterClassW(&wc);
    HWND content = CreateWindowExW(WS_EX_TOOLWINDOW, wc.lpszClassName, L"", WS_POPUP | WS_VISIBLE, vs.x, vs.y,
                                   vs.width, vs.height, nullptr, nullptr, wc.hInstance, nullptr);
    UpdateWindow(content);

    WinCap::presetSelection(RECT{vs.x, vs.y, vs.x + kWidth, vs.y + kHeight}, false);
    WinCap* cap = Bench::openCaptureWindow();
    if (!cap) return 1;

    // Ours: the selection composed and written as a PNG with a templated name in the screenshot folder.
    std::vector<uint8_t> pixels;
    int w = 0, h = 0;
    std::vector<std::wstring> written;
    double oursMs = Bench::bestMs(kRuns, [&] {
        if (!cap->renderSelection(pixels, w, h, true, true)) return false;
        std::wstring path = saveCaptureWithUserTemplate(pixels, w, h, L"");
        if (path.empty()) return false;
        written.push_back(path);
        return true;
    });
    Bench::closeCaptureWindow();
    DestroyWindow(content);
    if (oursMs < 0) {
        std::printf("the selection was not written\n");
        return 1;
    }

    // convert: the same pixels, read raw, written as PNG.
    const std::wstring raw = shots + L"\\selection.bgra", theirs = shots + L"\\convert.png";
    writeFileBytes(raw, pixels.data(), pixels.size());
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    double convertMs =
        Bench::bestMs(kRuns, [&] { return Bench::runConvert({"-size", size, "-depth", "8", "bgra:" + Bench::unixPath(raw), Bench::unixPath(theirs)}); });
    if (convertMs < 0) {
        std::printf("convert failed\n");
        return 1;
    }
    std::printf("selection %s to PNG on disk, best of %d: ours %.1f ms, convert %.1f ms, ratio %.2f "
                "(goal: at most 1)\n",
                size.c_str(), kRuns, oursMs, convertMs, oursMs / convertMs);
    for (const std::wstring& path : written) DeleteFileW(path.c_str());
    DeleteFileW(raw.c_str());
    DeleteFileW(theirs.c_str());
    Setting::instance = nullptr;
    CoUninitialize();
    return 0;
}
