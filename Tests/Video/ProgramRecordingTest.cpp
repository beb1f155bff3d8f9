// An animated recording through Korvane.exe itself, resident in a Wine desktop over a moving picture: F2 opens the
// capture window for recording, a drag selects the area and brings the recording bar, the bar's gif and play
// buttons record about three seconds, the done button (or, the second time, the Enter key) ends it, and the GIF
// lands in the recording folder, on the clipboard and in the history, with the capture window gone.
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <optional>
#include <string>
#include <vector>

#include "Core/KeyboardTestSupport.h"
#include "Core/TextFile.h"
#include "Nimb/Files.h"
#include "Nimb/Runtime/Json.h"
#include "Support/ProcessTestSupport.h"
#include "Support/TestUtil.h"
#include "VideoTestSupport.h"

using namespace ProcessTest;
using VideoTest::clipboardFiles;

namespace {

// A full-screen window whose light bar runs across a dark background, repainted every 20 ms.
LRESULT CALLBACK movingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_TIMER) {
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    }
    if (msg != WM_PAINT) return DefWindowProcW(hwnd, msg, wParam, lParam);
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT r;
    GetClientRect(hwnd, &r);
    HBRUSH dark = CreateSolidBrush(RGB(20, 30, 120)), light = CreateSolidBrush(RGB(240, 220, 90));
    FillRect(dc, &r, dark);
    const int x = int(GetTickCount64() / 5 % 400);
    RECT bar{x, 0, x + 40, r.bottom};
    FillRect(dc, &bar, light);
    DeleteObject(dark);
    DeleteObject(light);
    EndPaint(hwnd, &ps);
    return 0;
}

class MovingDesktopPattern : public DesktopWindowThread {
public:
    explicit MovingDesktopPattern(const std::wstring& desktop)
        : DesktopWindowThread(desktop, [] {
              WNDCLASSW wc{};
              wc.lpfnWndProc = movingProc;
              wc.hInstance = GetModuleHandleW(nullptr);
              wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
              wc.lpszClassName = L"KorvaneTestMovingDesktop";
              RegisterClassW(&wc);
              HWND w = CreateWindowExW(WS_EX_TOOLWINDOW, wc.lpszClassName, L"moving", WS_POPUP | WS_VISIBLE, 0, 0,
                                       GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), nullptr, nullptr,
                                       wc.hInstance, nullptr);
              SetTimer(w, 1, 20, nullptr);
              return w;
          }) {}
};

std::wstring jsonEscaped(const std::wstring& text) {
    std::wstring out;
    for (wchar_t c : text) {
        if (c == L'\\' || c == L'"') out += L'\\';
        out += c;
    }
    return out;
}

const std::wstring kCaptureTitle = L"Korvane 墨川";

}  // namespace

TEST(ProgramRecording, F2DragGifPlayThenDoneOrEnterDeliversTheAnimation) {
    Desktop& desktop = sharedDesktop();
    ASSERT_TRUE(desktop.ready()) << "no virtual desktop";
    if (OpenClipboard(nullptr)) {
        EmptyClipboard();
        CloseClipboard();
    }
    MovingDesktopPattern pattern(desktop.name());
    TestUtil::TempDir recordings;
    ExeCopy copy(LR"({"common":{"autoStart":false,"runAsAdmin":false,"language":"en-US","languageAuto":false,)"
                 LR"("updateCheckFreq":3},"features":{"recordDir":")" +
                 jsonEscaped(recordings.path()) + L"\"}}");
    Process korvane(copy.exe(), L"", desktop.name());
    ASSERT_TRUE(korvane.started());
    const std::wstring messageWindowTitle = L"Nimb_Zoz2av";
    ASSERT_TRUE(waitFor([&] { return desktop.find(korvane.pid(), L"Nimb", &kCaptureTitle).has_value() ||
                                     desktop.find(korvane.pid(), L"Static", &messageWindowTitle).has_value(); }));

    // Two recordings, the first ended by the bar's done button, the second by the Enter key.
    for (bool byKey : {false, true}) {
        SCOPED_TRACE(byKey ? "ended by Enter" : "ended by the done button");
        for (const std::wstring& old : TestUtil::filesIn(recordings.path())) DeleteFileW(recordings.file(old).c_str());
        // The hotkeys are registered while the tray is made: press until the capture window shows.
        std::optional<WindowInfo> capture;
        for (int attempt = 0; attempt < 30 && !(capture && capture->visible); ++attempt) {
            runInDesktop([] { KeyboardTest::sendChord({VK_F2}); });
            waitFor(
                [&] { return (capture = desktop.find(korvane.pid(), L"Nimb", &kCaptureTitle)) && capture->visible; },
                1500);
        }
        ASSERT_TRUE(capture && capture->visible) << "no capture window after F2";
        Sleep(500);
        ASSERT_TRUE(runShell("xdotool mousemove 100 100 mousedown 1 mousemove 180 160 mousemove 300 250 mouseup 1"));
        ASSERT_TRUE(runShell("xdotool mousemove 900 700"));

        // The recording bar: 829 x 42 with medium tool bars, beside the selection.
        std::optional<WindowInfo> bar;
        ASSERT_TRUE(waitFor([&] {
            for (const WindowInfo& w : desktop.windows(korvane.pid()))
                if (w.visible && w.rect.right - w.rect.left == 829 && w.rect.bottom - w.rect.top == 42) bar = w;
            return bar.has_value();
        })) << "no recording bar";
        EXPECT_GE(bar->rect.top, 250) << "below the selection";
        EXPECT_LE(bar->rect.top, 260);
        auto click = [&](int itemCentre) {
            return runShell("xdotool mousemove " + std::to_string(bar->rect.left + itemCentre) + " " +
                            std::to_string(bar->rect.top + 21) + " click 1");
        };
        Sleep(500);
        // Item centres: handle 12 + 26, then 42 per button, 17 per separator, 56 for the time label.
        ASSERT_TRUE(click(670));  // gif
        Sleep(300);
        ASSERT_TRUE(click(118));  // play
        Sleep(3000);
        if (byKey) ASSERT_TRUE(runShell("xdotool key Return"));
        else ASSERT_TRUE(click(796));  // done

        ASSERT_TRUE(waitFor([&] { return TestUtil::filesIn(recordings.path()).size() == 1; }, 60000))
            << "no recording";
        EXPECT_TRUE(waitFor([&] { return !desktop.find(korvane.pid(), L"Nimb", &kCaptureTitle).has_value(); }, 30000));
        const std::wstring gif = recordings.file(TestUtil::filesIn(recordings.path())[0]);
        EXPECT_EQ(gif.substr(gif.size() - 4), L".gif");
        const std::string bytes = TestUtil::readFileBytes(gif);
        ASSERT_GT(bytes.size(), 13u);
        EXPECT_EQ(bytes.substr(0, 3), "GIF");
        const int width = uint8_t(bytes[6]) | uint8_t(bytes[7]) << 8;
        const int height = uint8_t(bytes[8]) | uint8_t(bytes[9]) << 8;
        EXPECT_EQ(width, 200);
        EXPECT_EQ(height, 150);
        auto frames = runShell("identify '" + unixPath(gif) + "' | wc -l");
        ASSERT_TRUE(frames);
        EXPECT_GE(std::stoi(*frames), 2) << "an animation of the moving picture";

        EXPECT_TRUE(waitFor([&] { return clipboardFiles() == std::vector<std::wstring>{gif}; }, 10000));
        bool found = false;
        waitFor(
            [&] {
                std::wstring text;
                Rt::JsonObject doc;
                if (!readTextFile(roamingDataDir() + L"\\local.json", text) || !Rt::JsonObject::TryParse(text, doc))
                    return false;
                for (const Rt::JsonValue& item : doc.GetNamedObject(L"history").GetNamedArray(L"items")) {
                    const Rt::JsonObject o = item.GetObject();
                    if (o.GetNamedString(L"filePath", L"") == gif && o.GetNamedString(L"source", L"") == L"record")
                        found = true;
                }
                return found;
            },
            10000);
        EXPECT_TRUE(found) << "no history item for the recording";
    }
    EXPECT_TRUE(korvane.running()) << "the resident program goes on";

    if (auto instance = desktop.find(korvane.pid(), L"KorvaneInstance")) desktop.post(instance->hwnd, 0x800C);
    korvane.waitExit(30000);
}
