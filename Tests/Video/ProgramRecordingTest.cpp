// An animated recording through Korvane.exe itself, resident in a Wine desktop over a moving picture: F2 opens the
// capture window for recording, a drag selects the area and brings the recording bar, the bar's gif and play
// buttons record about three seconds, the done button (or, the second time, the Enter key) ends it, and the GIF
// lands in the recording folder, on the clipboard and in the history, with the capture window gone.
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "Core/KeyboardTestSupport.h"
#include "Core/TextFile.h"
#include "Nimb/Files.h"
#include "Nimb/Runtime/Json.h"
#include "Nimb/Util.h"
#include "Support/ProcessTestSupport.h"
#include "Support/ProgramRun.h"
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

// A window over the whole screen, painted by proc, with a timer of the given period for it.
HWND fullScreenWindow(WNDPROC proc, const wchar_t* className, const wchar_t* title, UINT timerMs) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = className;
    RegisterClassW(&wc);
    HWND w = CreateWindowExW(WS_EX_TOOLWINDOW, className, title, WS_POPUP | WS_VISIBLE, 0, 0,
                             GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), nullptr, nullptr,
                             wc.hInstance, nullptr);
    SetTimer(w, 1, timerMs, nullptr);
    return w;
}

class MovingDesktopPattern : public DesktopWindowThread {
public:
    explicit MovingDesktopPattern(const std::wstring& desktop)
        : DesktopWindowThread(desktop, [] {
              return fullScreenWindow(movingProc, L"KorvaneTestMovingDesktop", L"moving", 20);
          }) {}
};

using ProgramRun::jsonEscaped;

using Shot = std::function<LoadedImage(const RECT&)>;

// The picture of r once two looks in a row agree.
LoadedImage settledPicture(const Shot& shot, const RECT& r) {
    LoadedImage last = shot(r);
    waitFor([&] {
        LoadedImage next = shot(r);
        const bool same = next.pixels == last.pixels && !next.pixels.empty();
        last = std::move(next);
        return same;
    }, 10000);
    return last;
}

// Centre of the recording bar's play button from the bar's left edge, and the span of its time label beside it.
constexpr int kPlayCentre = 118;
constexpr int kClockLeft = 139, kClockRight = 195;

// Clicks play (clickPlay takes the pointer off the bar after the click) and waits until the recording runs: the bar
// changes outside the play button, where its clock starts counting.
bool startRecording(const Shot& shot, const RECT& bar, const std::function<bool()>& clickPlay) {
    const LoadedImage before = settledPicture(shot, bar);
    if (!clickPlay()) return false;
    return waitFor([&] {
        const LoadedImage now = shot(bar);
        if (now.width != before.width || now.height != before.height) return false;
        for (int y = 0; y < now.height; ++y)
            for (int x = 0; x < now.width; ++x)
                if ((x < kPlayCentre - 21 || x > kPlayCentre + 21) &&
                    ProgramRun::at(now, x, y) != ProgramRun::at(before, x, y))
                    return true;
        return false;
    }, 20000);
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
        // The hotkeys are registered while the tray is made: F2 once the program holds it.
        ASSERT_TRUE(waitForHotkeyTaken(0, VK_F2)) << "the program never registered F2";
        runInDesktop([] { KeyboardTest::sendChord({VK_F2}); });
        std::optional<WindowInfo> capture;
        ASSERT_TRUE(waitFor(
            [&] { return (capture = desktop.find(korvane.pid(), L"Nimb", &kCaptureTitle)) && capture->visible; },
            60000))
            << "no capture window after F2";
        // The shield that holds the pointer until the capture's first frame shows has gone: the drag reaches it.
        ASSERT_TRUE(waitFor([&] {
            for (const WindowInfo& w : desktop.windows(korvane.pid()))
                if (w.visible && w.cls == L"KorvaneCaptureShield") return false;
            return true;
        })) << "the capture's shield stays";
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
        // A click on an item, the pointer taken away from the bar after it (so no hover shows).
        auto click = [&](int itemCentre) {
            return runShell("xdotool mousemove " + std::to_string(bar->rect.left + itemCentre) + " " +
                            std::to_string(bar->rect.top + 21) + " click 1 mousemove 900 700");
        };
        const Shot shot = [&](const RECT& r) { return desktop.screenshot(r); };
        // Clicks reach the bar once it is on the screen (its light face, not the picture under it).
        ASSERT_TRUE(waitFor([&] {
            const LoadedImage face = settledPicture(shot, bar->rect);
            return ProcessTest::countNear(face, 0xFFFFFF) > face.width * face.height / 2;
        }, 20000)) << "the recording bar does not show";
        // Item centres: handle 12 + 26, then 42 per button, 17 per separator, 56 for the time label.
        constexpr int kGif = 670, kDone = 796;
        ASSERT_TRUE(click(kGif));
        ASSERT_TRUE(waitFor([&] {
            const RECT r{bar->rect.left + kGif - 11, bar->rect.top + 10, bar->rect.left + kGif + 12, bar->rect.top + 33};
            return ProcessTest::countNear(desktop.screenshot(r), 0x34C759) >= 6;
        }, 20000)) << "the gif button does not show picked";
        // Recording until its clock on the bar has ticked once: a second of frames of the moving picture. The time
        // label leaves its idle text for "00.00" as the recording starts, then counts; other parts of the bar can
        // change late as it starts, so only the label is watched.
        const RECT clock{bar->rect.left + kClockLeft, bar->rect.top, bar->rect.left + kClockRight, bar->rect.bottom};
        const LoadedImage idle = settledPicture(shot, clock);
        ASSERT_TRUE(startRecording(shot, bar->rect, [&] { return click(kPlayCentre).has_value(); })) << "the recording does not start";
        LoadedImage started;
        ASSERT_TRUE(waitFor([&] { return (started = settledPicture(shot, clock)).pixels != idle.pixels; }, 20000))
            << "the recording's clock does not start";
        ASSERT_TRUE(waitFor([&] {
            const LoadedImage now = shot(clock);
            return now.pixels != started.pixels && now.pixels != idle.pixels;
        }, 20000)) << "the recording's clock does not count";
        if (byKey) ASSERT_TRUE(runShell("xdotool key Return"));
        else ASSERT_TRUE(click(kDone));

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

namespace {

// Colours the blinking window shows in turn, 0xRRGGBB; none of them is near the pen's red.
constexpr uint32_t kBlinkColours[] = {0xE08030, 0x30B040, 0x3050D0, 0xE0C020, 0xB040C0, 0x20C0C0};

// A full-screen window that changes its colour every 250 ms through kBlinkColours, repainted every 40 ms.
LRESULT CALLBACK blinkProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_TIMER) {
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    }
    if (msg != WM_PAINT) return DefWindowProcW(hwnd, msg, wParam, lParam);
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    const uint32_t c = kBlinkColours[GetTickCount64() / 250 % 6];
    HBRUSH brush = CreateSolidBrush(RGB(c >> 16, (c >> 8) & 255, c & 255));
    RECT r;
    GetClientRect(hwnd, &r);
    FillRect(dc, &r, brush);
    DeleteObject(brush);
    EndPaint(hwnd, &ps);
    return 0;
}

class BlinkingScreen : public DesktopWindowThread {
public:
    BlinkingScreen()
        : DesktopWindowThread(L"", [] {
              return fullScreenWindow(blinkProc, L"KorvaneTestBlinkingScreen", L"blinking", 40);
          }) {}
};

// The blink colour a pixel shows, or -1.
int blinkIndex(uint32_t pixel) {
    for (int i = 0; i < 6; ++i)
        if (ProgramRun::channelDistance(pixel, kBlinkColours[i]) <= 24) return i;
    return -1;
}

// The blink colour that nearly all of an image shows, or -1 (stage chrome, black, a tip...). With anyRepaint, an
// image taken while the window repainted (nothing draws in step with the screen here) may hold two of its colours:
// the one most pixels show counts, if nearly all show one blink colour or another.
int uniformBlink(const LoadedImage& image, bool anyRepaint = false) {
    int counts[6] = {}, total = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x, ++total)
            if (int i = blinkIndex(ProgramRun::at(image, x, y)); i >= 0) ++counts[i];
    const int* best = std::max_element(counts, counts + 6);
    const int shown = anyRepaint ? std::accumulate(counts, counts + 6, 0) : *best;
    return total && shown >= total * 98 / 100 ? int(best - counts) : -1;
}

// Waits until r on the screen shows the blinking window in two of its colours: the live window, not a picture of it.
bool showsLiveBlinking(const RECT& r) {
    std::vector<int> seen;
    return ProgramRun::waitScreen(r, [&](const LoadedImage& s) {
        const int i = uniformBlink(s);
        if (i >= 0 && std::find(seen.begin(), seen.end(), i) == seen.end()) seen.push_back(i);
        return seen.size() >= 2;
    });
}

}  // namespace

// A GIF and a WebP recording of the blinking window: in the recording stage the screen stays live around the area,
// and every frame written shows nothing but the window under the area; the file lands in the recording folder and
// the history, with the recorded seconds of the clock and an opaque cover of the area.
TEST(ProgramRecording, GifAndWebpRecordingsHoldOnlyTheScreenUnderTheArea) {
    using namespace ProgramRun;
    ProgramRun::xdotool("mousemove 1800 1000");
    BlinkingScreen blinking;
    const RECT area{300, 300, 500, 450};
    struct Case {
        const char* name;
        int gifFormat;
        const wchar_t* extension;
    } cases[] = {{"GIF", 0, L".gif"}, {"WebP", 1, L".webp"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestUtil::TempDir cache;
        Korvane korvane(L",\"gifFormat\":" + std::to_wstring(c.gifFormat) + L",\"cacheDir\":\"" +
                            jsonEscaped(cache.path()) + L"\"",
                        L"--auto-quit=true --enter=video");
        ASSERT_TRUE(korvane.waitCapture()) << "no capture window";
        ProgramRun::drag({area.left, area.top}, {area.right, area.bottom});
        ProgramRun::xdotool("mousemove 1800 1000");
        std::optional<Window> bar = korvane.waitWindow([](const Window& w) { return w.width() == 829 && w.height() == 42; });
        ASSERT_TRUE(bar) << "no recording bar";
        auto click = [&](int itemCentre) {
            return ProgramRun::click(POINT{bar->rect.left + itemCentre, bar->rect.top + 21});
        };
        // Outside the area and its bar the screen is live before the recording starts, not the stage's black.
        EXPECT_TRUE(showsLiveBlinking(RECT{100, 100, 140, 140}))
            << "the screen around the area does not show the window below";

        ASSERT_TRUE(showsBar(bar->rect)) << "the recording bar does not show";
        ASSERT_TRUE(click(670));  // gif: animated output
        ASSERT_TRUE(click(118));  // play
        const ULONGLONG started = GetTickCount64();
        ProgramRun::xdotool("mousemove 1800 1000");
        // While it records, the area and the screen around it show the window below.
        EXPECT_TRUE(showsLiveBlinking(RECT{area.left + 2, area.top + 2, area.right - 2, area.bottom - 2}))
            << "the recorded area does not show the window below";
        EXPECT_TRUE(waitScreen(RECT{1000, 600, 1040, 640}, [](const LoadedImage& s) { return uniformBlink(s) >= 0; }));
        ProcessTest::waitFor([&] { return GetTickCount64() - started >= 3000; }, 10000);
        ASSERT_TRUE(click(796));  // done
        const ULONGLONG recorded = GetTickCount64() - started;

        std::vector<std::wstring> files;
        ASSERT_TRUE(ProcessTest::waitFor([&] { return (files = TestUtil::filesIn(korvane.recordings())).size() == 1; }, 60000))
            << "no recording";
        const std::wstring file = korvane.recordings() + L"\\" + files[0];
        EXPECT_EQ(file.substr(file.size() - wcslen(c.extension)), c.extension);
        EXPECT_EQ(korvane.waitExit(30000), std::optional<DWORD>(0));

        // Every frame, coalesced, is the window below and nothing else; the window blinked while it recorded.
        TestUtil::TempDir frames;
        ASSERT_EQ(shell("convert " + quoted(file) + " -coalesce " + quoted(frames.file(L"f_%03d.png")) + " && echo ok"),
                  "ok");
        const std::vector<std::wstring> names = TestUtil::filesIn(frames.path());
        // The GIF writer merges equal frames into one longer frame; the WebP keeps every frame it took.
        if (c.gifFormat == 1) EXPECT_GE(names.size(), 10u) << "frames of three seconds";
        std::vector<int> colours;
        for (const std::wstring& name : names) {
            const LoadedImage frame = loadImageFile(frames.file(name));
            ASSERT_EQ(frame.width, 200);
            ASSERT_EQ(frame.height, 150);
            const int i = uniformBlink(frame, true);
            EXPECT_GE(i, 0) << Nimb::toUtf8(name) << " shows something else than the window below";
            if (i >= 0 && std::find(colours.begin(), colours.end(), i) == colours.end()) colours.push_back(i);
        }
        EXPECT_GE(colours.size(), 4u) << "the frames do not follow the blinking";
        if (c.gifFormat == 1)
            EXPECT_EQ(shell("webpmux -info " + quoted(file) + " | sed -n 's/^Number of frames: //p'"),
                      std::to_string(names.size()));

        // The history item, with the seconds the clock counted and a cover of the area: opaque, the window below.
        std::optional<double> duration;
        std::wstring id;
        ProcessTest::waitFor([&] {
            std::wstring text;
            Rt::JsonObject doc;
            if (!readTextFile(roamingDataDir() + L"\\local.json", text) || !Rt::JsonObject::TryParse(text, doc))
                return false;
            for (const Rt::JsonValue& item : doc.GetNamedObject(L"history").GetNamedArray(L"items")) {
                const Rt::JsonObject o = item.GetObject();
                if (o.GetNamedString(L"filePath", L"") == file && o.GetNamedString(L"source", L"") == L"record") {
                    duration = o.GetNamedNumber(L"dur", 0);
                    id = o.GetNamedString(L"id", L"");
                }
            }
            return duration.has_value();
        }, 10000);
        ASSERT_TRUE(duration) << "no history item for the recording";
        EXPECT_NEAR(*duration, double(recorded) / 1000, 1.0) << "the clock did not count the seconds recorded";
        const std::wstring thumb = cache.file(L"Images\\Thumb\\" + id + L".png");
        EXPECT_EQ(shell("convert " + quoted(thumb) + " -format '%w %h %[opaque]' info:"), "200 150 true")
            << "the history card's cover";
        EXPECT_GE(uniformBlink(loadImageFile(thumb), true), 0) << "the cover does not show the window below";
    }
}

// A pen stroke drawn on a running recording with the bar's pen shows over the live area and is recorded; the
// window below keeps showing through everywhere else.
TEST(ProgramRecording, APenStrokeDrawnWhileRecordingIsRecorded) {
    using namespace ProgramRun;
    ProgramRun::xdotool("mousemove 1800 1000");
    BlinkingScreen blinking;
    const RECT area{300, 300, 700, 600};
    Korvane korvane(L"", L"--auto-quit=true --enter=video");
    ASSERT_TRUE(korvane.waitCapture()) << "no capture window";
    ProgramRun::drag({area.left, area.top}, {area.right, area.bottom});
    ProgramRun::xdotool("mousemove 1800 1000");
    std::optional<Window> bar = korvane.waitWindow([](const Window& w) { return w.width() == 829 && w.height() == 42; });
    ASSERT_TRUE(bar) << "no recording bar";
    auto item = [&](int itemCentre) { return POINT{bar->rect.left + itemCentre, bar->rect.top + 21}; };
    auto click = [&](int itemCentre) { return ProgramRun::click(item(itemCentre)); };
    ASSERT_TRUE(showsBar(bar->rect)) << "the recording bar does not show";
    ASSERT_TRUE(click(670));  // gif
    ASSERT_TRUE(showsAccent(item(670))) << "the gif output is not picked";
    xdotool("mousemove 1800 1000");
    const Shot shot = [](const RECT& r) { return ProgramRun::screenshot(r); };
    ASSERT_TRUE(startRecording(shot, bar->rect, [&] { return click(kPlayCentre) && xdotool("mousemove 1800 1000"); }))
        << "the recording does not start";
    // The stroke goes on the live area: without a compositor the stage's pixels stay on the screen, and in the
    // frames, until the window below paints the uncovered area, which a busy program does late.
    ASSERT_TRUE(showsLiveBlinking(RECT{area.left + 2, area.top + 2, area.right - 2, area.bottom - 2}))
        << "the recorded area does not show the window below";
    ASSERT_TRUE(click(384));  // pen
    ASSERT_TRUE(korvane.waitWindow([&](const Window& w) { return w.rect.top >= bar->rect.bottom && w.height() == 48; }))
        << "no style row for the pen";
    ASSERT_TRUE(ProgramRun::drag({350, 350}, {650, 550}));
    ProgramRun::xdotool("mousemove 1800 1000");
    // The stroke over the live area: red ink along the diagonal at (500, 450), and the window below at (620, 370)
    // going on blinking beside it; the recording runs meanwhile.
    auto ink = [](uint32_t c) { return (c >> 16) > 180 && ((c >> 8) & 255) < 90 && (c & 255) < 90; };
    std::vector<int> seen;
    EXPECT_TRUE(waitScreen(RECT{490, 350, 641, 461}, [&](const LoadedImage& s) {
        const int i = blinkIndex(at(s, 130, 20));
        if (ink(at(s, 10, 100)) && i >= 0 && std::find(seen.begin(), seen.end(), i) == seen.end()) seen.push_back(i);
        return seen.size() >= 3;
    })) << "the stroke does not show over the live area (colours beside it: " << seen.size() << ")";
    ASSERT_TRUE(click(796));  // done
    std::vector<std::wstring> files;
    ASSERT_TRUE(ProcessTest::waitFor([&] { return (files = TestUtil::filesIn(korvane.recordings())).size() == 1; }, 60000));
    EXPECT_EQ(korvane.waitExit(30000), std::optional<DWORD>(0));
    TestUtil::TempDir frames;
    ASSERT_EQ(shell("convert " + quoted(korvane.recordings() + L"\\" + files[0]) + " -coalesce " +
                    quoted(frames.file(L"f_%03d.png")) + " && echo ok"),
              "ok");
    const std::vector<std::wstring> names = TestUtil::filesIn(frames.path());
    ASSERT_FALSE(names.empty());
    // The recording starts without the stroke; every frame from the first with it on holds it, over the window
    // below, which goes on blinking beside it.
    int withStroke = 0;
    std::vector<int> colours;
    for (const std::wstring& name : names) {
        const LoadedImage frame = loadImageFile(frames.file(name));
        ASSERT_EQ(frame.width, 400);
        if (!ink(at(frame, 200, 150))) {
            EXPECT_EQ(withStroke, 0) << Nimb::toUtf8(name) << " lost the stroke";
            continue;
        }
        ++withStroke;
        const int i = blinkIndex(at(frame, 320, 70));
        EXPECT_GE(i, 0) << Nimb::toUtf8(name) << " does not show the window below beside the stroke";
        if (i >= 0 && std::find(colours.begin(), colours.end(), i) == colours.end()) colours.push_back(i);
    }
    EXPECT_LT(withStroke, int(names.size())) << "the stroke is in the recording before it was drawn";
    EXPECT_GE(colours.size(), 2u) << "the stroke is not in the recording over the live area (" << withStroke
                                  << " of " << names.size() << " frames hold it)";
}

// An MP4 recording (the default format) where the system has no MP4 writer or H.264 encoder (Wine): F2 on the
// resident program, an area over the pattern, play. The failure box names the missing encoder, not the disk or the
// temp folder; the recording ends either by the bar's done once the box is closed, or by Esc and the confirmation
// while the box is still open (the capture closes at once, the box stays and answers). No video or temporary file
// is left.
TEST(ProgramRecording, AnMp4WithoutAnEncoderSaysSoAndLeavesNoFile) {
    for (bool escWithTheBoxOpen : {false, true}) {
        SCOPED_TRACE(escWithTheBoxOpen ? "Esc and confirm with the box open" : "box closed, then done");
        using namespace ProgramRun;
        xdotool("mousemove 1800 1000");
        PatternScreen pattern;
        wchar_t temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temp);
        // The videos in the temp folder, where a recording is written first, and "listed" once the folder was read.
        const std::string videosInTemp =
            "cd " + quoted(temp) + " && find . -maxdepth 1 -iname '*.mp4' | sort && echo listed";
        const std::string videosBefore = shell(videosInTemp);
        ASSERT_TRUE(videosBefore.ends_with("listed")) << "the temp folder could not be read";
        Korvane korvane(L"", L"");
        ASSERT_TRUE(korvane.started());
        ASSERT_TRUE(waitHotkeyHeld(VK_F2)) << "the program never registered F2";
        ASSERT_TRUE(key("F2"));
        const RECT area{300, 300, 700, 600};
        std::optional<Window> bar = selectArea(korvane, area);
        ASSERT_TRUE(bar) << "no recording bar";
        ASSERT_EQ(bar->width(), 829) << "not the recording bar";
        auto item = [&](int itemCentre) { return POINT{bar->rect.left + itemCentre, bar->rect.top + 21}; };
        ASSERT_TRUE(click(item(118)));  // play
        xdotool("mousemove 1800 1000");

        std::optional<Window> box = korvane.waitWindow([](const Window& w) { return w.cls == L"#32770"; }, 60000);
        ASSERT_TRUE(box) << "no message box for the failed recording";
        std::wstring text;
        for (HWND child = GetWindow(box->hwnd, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
            wchar_t cls[32] = {}, buffer[2048] = {};
            GetClassNameW(child, cls, 32);
            if (_wcsicmp(cls, L"Static") == 0 && GetWindowTextW(child, buffer, 2048) > 0) text += buffer;
        }
        EXPECT_TRUE(text.find(L"no usable video encoder") != std::wstring::npos &&
                    text.find(L"disk") == std::wstring::npos && text.find(L"temp") == std::wstring::npos)
            << "the box does not name the missing encoder: " << Nimb::toUtf8(text);

        auto clickOk = [&] {
            RECT ok{};
            GetWindowRect(GetDlgItem(box->hwnd, IDOK), &ok);
            ASSERT_GT(ok.right, ok.left) << "no OK button on the box";
            ASSERT_TRUE(click(POINT{(ok.left + ok.right) / 2, (ok.top + ok.bottom) / 2}));
            ASSERT_TRUE(ProcessTest::waitFor([&] { return !IsWindow(box->hwnd); }, 20000))
                << "OK did not close the box";
        };
        if (escWithTheBoxOpen) {
            // The box, moved off the confirmation as a person would, stays open through Esc and the confirmation.
            SetWindowPos(box->hwnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            ASSERT_TRUE(waitHotkeyHeld(VK_ESCAPE)) << "the capture does not hold Esc";
            ASSERT_TRUE(key("Escape"));
            // The confirmation's card is centred on the screen; its confirm button is the block of the primary
            // buttons' colour there: the rows that hold a long run of it (a line of text holds only short ones).
            const int cx = GetSystemMetrics(SM_CXSCREEN) / 2, cy = GetSystemMetrics(SM_CYSCREEN) / 2;
            const RECT card{cx - 170, cy - 100, cx + 170, cy + 60};
            POINT confirm{};
            ASSERT_TRUE(waitScreen(card, [&](const LoadedImage& s) {
                std::vector<int> rows, centres;
                for (int y = 0; y < s.height; ++y) {
                    int run = 0, longest = 0, end = 0;
                    for (int x = 0; x < s.width; ++x) {
                        run = channelDistance(at(s, x, y), 0x18181B) <= 8 ? run + 1 : 0;
                        if (run > longest) longest = run, end = x;
                    }
                    if (longest < 40) continue;
                    rows.push_back(y);
                    centres.push_back(end - longest / 2);
                }
                if (rows.size() < 10) return false;
                confirm = POINT{card.left + centres[centres.size() / 2], card.top + (rows.front() + rows.back()) / 2};
                return true;
            })) << "no confirmation after Esc";
            ASSERT_TRUE(click(confirm));
            xdotool("mousemove 1800 1000");
            // The capture window hides before the recording is stopped: its bar goes only once the stop is done.
            EXPECT_TRUE(ProcessTest::waitFor([&] { return !korvane.captureOpen() && !IsWindowVisible(bar->hwnd); },
                                             20000))
                << "the capture stays on the screen while the failure box is open";
            EXPECT_TRUE(IsWindow(box->hwnd) && IsWindowVisible(box->hwnd)) << "the box went with the capture";
            ASSERT_NO_FATAL_FAILURE(clickOk());
        } else {
            ASSERT_NO_FATAL_FAILURE(clickOk());
            ASSERT_TRUE(click(item(796)));  // done
            ASSERT_TRUE(ProcessTest::waitFor([&] { return !korvane.captureOpen(); }, 30000))
                << "the capture stays open";
        }
        EXPECT_EQ(shell("ls -A " + quoted(korvane.recordings()) + " && echo listed"), "listed")
            << "a file in the recording folder";
        EXPECT_EQ(shell(videosInTemp), videosBefore) << "a video left in the temp folder";
        EXPECT_TRUE(korvane.running()) << "the resident program ended";
    }
}
