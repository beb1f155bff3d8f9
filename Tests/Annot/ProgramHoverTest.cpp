// Window detection through Korvane.exe itself, where UI Automation is absent (Wine): over no window the monitor's
// rectangle is proposed, over a child control of a helper window the child's window rectangle; a click takes the
// proposal as the selection and Enter writes exactly that part of the screen.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <thread>

#include "Core/SingleInstance.h"
#include "Core/KeyboardTestSupport.h"
#include "Nimb/Util.h"
#include "Support/ProcessTestSupport.h"
#include "Support/Pixels.h"
#include "Support/TestUtil.h"

using namespace ProcessTest;

namespace {

// The child paints a pattern in which every pixel differs from its neighbours.
uint32_t childColor(int x, int y) {
    return uint32_t((x * 5 + y * 3) & 255) << 16 | uint32_t((x + y * 7) & 255) << 8 | uint32_t((x * 9 + y) & 255);
}

constexpr RECT kParent{200, 150, 800, 550};
constexpr RECT kChild{300, 230, 540, 390};  // screen pixels; client (100, 80) of the parent

LRESULT CALLBACK helperProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg != WM_PAINT) return DefWindowProcW(hwnd, msg, wParam, lParam);
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT r;
    GetClientRect(hwnd, &r);
    if (GetParent(hwnd)) {
        std::vector<uint32_t> bits(size_t(r.right) * r.bottom);
        for (int y = 0; y < r.bottom; ++y)
            for (int x = 0; x < r.right; ++x) bits[size_t(y) * r.right + x] = childColor(x, y);
        BITMAPINFO bi{};
        bi.bmiHeader = {sizeof(BITMAPINFOHEADER), r.right, -r.bottom, 1, 32, BI_RGB};
        SetDIBitsToDevice(dc, 0, 0, r.right, r.bottom, 0, 0, 0, r.bottom, bits.data(), &bi, DIB_RGB_COLORS);
    } else {
        HBRUSH brush = CreateSolidBrush(RGB(60, 90, 120));
        FillRect(dc, &r, brush);
        DeleteObject(brush);
    }
    EndPaint(hwnd, &ps);
    return 0;
}

// A window with a child control, shown in the test desktop by a thread of its own.
class HelperWindows : public DesktopWindowThread {
public:
    explicit HelperWindows(const std::wstring& desktop)
        : DesktopWindowThread(desktop, [] {
              WNDCLASSW wc{};
              wc.lpfnWndProc = helperProc;
              wc.hInstance = GetModuleHandleW(nullptr);
              wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
              wc.lpszClassName = L"KorvaneTestHoverHelper";
              RegisterClassW(&wc);
              HWND parent = CreateWindowExW(0, wc.lpszClassName, L"helper", WS_POPUP | WS_VISIBLE, kParent.left,
                                            kParent.top, kParent.right - kParent.left, kParent.bottom - kParent.top,
                                            nullptr, nullptr, wc.hInstance, nullptr);
              CreateWindowExW(0, wc.lpszClassName, L"child", WS_CHILD | WS_VISIBLE, kChild.left - kParent.left,
                              kChild.top - kParent.top, kChild.right - kChild.left, kChild.bottom - kChild.top,
                              parent, nullptr, wc.hInstance, nullptr);
              return parent;
          }) {}
};

uint32_t at(const LoadedImage& image, int x, int y) {
    const uint8_t* p = &image.pixels[(size_t(y) * image.width + x) * 4];
    return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

bool isAccent(uint32_t c) {
    return Pixels::channelDistance(c, 0x34C759) <= 8;
}

// The top-level windows of the desktop containing the point, topmost first: what detection sees there.
std::string windowsAt(const Desktop& desktop, POINT p) {
    std::string out;
    for (const WindowInfo& w : desktop.windows()) {
        if (!w.visible || !PtInRect(&w.rect, p)) continue;
        char line[200];
        snprintf(line, sizeof line, "[pid %lu %s (%ld,%ld)-(%ld,%ld)] ", w.pid, Nimb::toUtf8(w.cls).c_str(),
                 w.rect.left, w.rect.top, w.rect.right, w.rect.bottom);
        out += line;
    }
    return out;
}

// The first and last accent-coloured column of a screen row.
std::string accentSpan(const Desktop& desktop, const RECT& screen, int y) {
    LoadedImage shot = desktop.screenshot(screen);
    int first = -1, last = -1;
    for (int x = 0; x < int(shot.width); ++x)
        if (isAccent(at(shot, x, y))) {
            if (first < 0) first = x;
            last = x;
        }
    return std::to_string(first) + ".." + std::to_string(last);
}

}  // namespace

TEST(ProgramHover, TheMonitorThenTheChildIsProposedAndAClickAndEnterWriteTheChild) {
    Desktop& desktop = sharedDesktop();
    ASSERT_TRUE(desktop.ready()) << "no virtual desktop";
    ASSERT_TRUE(findOtherInstanceProcesses().empty()) << "a Korvane process already runs in this Wine session";
    TestUtil::TempDir shots;
    const RECT screen{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    auto waitScreen = [&](const std::function<bool(const LoadedImage&)>& check) {
        for (int attempt = 0; attempt < 60; ++attempt) {
            LoadedImage shot = desktop.screenshot(screen);
            if (shot.width == screen.right && check(shot)) return true;
            Sleep(250);
        }
        return false;
    };
    HelperWindows helper(desktop.name());
    ASSERT_TRUE(waitScreen([](const LoadedImage& s) {
        return at(s, 400, 300) == childColor(100, 70) && at(s, 250, 200) == 0x3C5A78;
    })) << "the helper window does not show";
    const std::wstring before = shots.file(L"before.png"), crop = shots.file(L"crop.png");
    ASSERT_TRUE(runShell("import -window root '" + unixPath(before) + "' && convert '" + unixPath(before) +
                         "' -crop 240x160+300+230 +repage '" + unixPath(crop) + "'"));
    DeleteFileW(before.c_str());

    std::wstring dir;
    for (wchar_t c : shots.path()) {
        if (c == L'\\') dir += L'\\';
        dir += c;
    }
    ExeCopy copy(LR"({"common":{"autoStart":false,"runAsAdmin":false,"language":"en-US","languageAuto":false,)"
                 LR"("updateCheckFreq":3},"features":{"screenshotDir":")" + dir + L"\"}}");
    // The capture starts with the pointer over no window (a run before may have left it over the child).
    const int midY = 700;
    ASSERT_TRUE(desktop.pointerAt(1500, midY));
    Process korvane(copy.exe(), L"--auto-quit=true", desktop.name());
    const std::wstring title = L"Korvane 墨川";
    std::optional<WindowInfo> capture;
    ASSERT_TRUE(waitFor([&] { return (capture = desktop.find(korvane.pid(), L"Nimb", &title)) && capture->visible; },
                        60000));

    // Over no window: the monitor, framed along the screen's edges.
    ASSERT_TRUE(desktop.moveMouse(1500, midY));
    EXPECT_TRUE(waitScreen([&](const LoadedImage& s) {
        return isAccent(at(s, 0, midY)) && isAccent(at(s, screen.right - 1, midY)) && isAccent(at(s, 1000, 0)) &&
               !isAccent(at(s, 4, midY));
    })) << "the monitor is not proposed";

    // Over the child control: its window rectangle, framed just inside.
    ASSERT_TRUE(desktop.moveMouse(400, 300));
    EXPECT_TRUE(waitScreen([&](const LoadedImage& s) {
        return isAccent(at(s, kChild.left, 300)) && isAccent(at(s, kChild.right - 1, 300)) &&
               isAccent(at(s, 400, kChild.top)) && isAccent(at(s, 400, kChild.bottom - 1)) &&
               !isAccent(at(s, kChild.left - 2, 300)) && !isAccent(at(s, 0, midY));
    })) << "the child is not proposed; windows over it: " << windowsAt(desktop, {400, 300})
        << "; framed along y=300: " << accentSpan(desktop, screen, 300);

    // The click selects it: the rest of the screen dims.
    ASSERT_TRUE(desktop.click(400, 300, 1));
    EXPECT_TRUE(waitScreen([](const LoadedImage& s) {
        return Pixels::channelDistance(at(s, 250, 200), Pixels::dimmed(0x3C5A78)) <= 3 &&
               at(s, 420, 320) == childColor(120, 90);
    })) << "the click does not select the child";
    runInDesktop([] { KeyboardTest::sendChord({VK_RETURN}); });
    ASSERT_EQ(korvane.waitExit(30000), std::optional<DWORD>(0));
    std::vector<std::wstring> files;
    for (const std::wstring& f : TestUtil::filesIn(shots.path()))
        if (f != L"crop.png") files.push_back(f);
    ASSERT_EQ(files.size(), 1u);
    const std::wstring saved = shots.file(files[0]);
    auto ae = runShell("compare -metric AE '" + unixPath(saved) + "' '" + unixPath(crop) + "' null: 2>&1");
    ASSERT_TRUE(ae);
    EXPECT_EQ(ae->substr(0, ae->find_last_not_of(" \r\n") + 1), "0") << "the output is not the child's pixels";
}
