// The recording bar on the real capture window under Wine: its items, time label, output toggles and parking; the
// ends of an animated recording (done, cancel, save with a cancelled dialog, a failed copy, the ten-minute limit,
// the command keys Enter, Ctrl+C and Ctrl+S, a writer that produced nothing); and the MP4 road, which fails here
// for want of an H.264 encoder.
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <cmath>
#include <string>
#include <vector>

#include "Capture/CaptureTestSupport.h"
#include "Capture/WinCap.h"
#include "Core/Setting.h"
#include "Core/TempSetting.h"
#include "Nimb/Button.h"
#include "Nimb/Label.h"
#include "Nimb/Lang.h"
#include "Nimb/Tip.h"
#include "Tool/ToolbarMetrics.h"
#include "Video/CapVideo.h"
#include "Video/RecordingParams.h"
#include "Video/ToolVideo.h"
#include "Support/KeyState.h"
#include "Video/VideoTestSupport.h"

using VideoTest::clipboardFiles;

namespace {

constexpr RECT kArea{200, 200, 520, 440};

std::vector<std::wstring> filesIn(const std::wstring& folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(folder + L"\\" + data.cFileName);
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return names;
}

bool exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void emptyClipboard() {
    if (!OpenClipboard(nullptr)) return;
    EmptyClipboard();
    CloseClipboard();
}

// Whether any pixel of kArea (client coordinates of the full-screen capture window) lies in the window's region.
bool coversArea(HWND window) {
    HRGN region = CreateRectRgn(0, 0, 0, 0);
    const bool whole = GetWindowRgn(window, region) == ERROR;
    const bool covers = whole || RectInRegion(region, &kArea);
    DeleteObject(region);
    return covers;
}

std::wstring askedPath;
int askCount = 0;
Tip* barTip = nullptr;
bool tipShownWhenAsked = false;
std::wstring answerWith(const std::wstring&, const std::wstring&, const std::wstring&) {
    ++askCount;
    tipShownWhenAsked = barTip && barTip->shown;
    return askedPath;
}

class RecordingBar : public TempSettingTest {
protected:
    static void SetUpTestSuite() { CaptureTest::ensureApp(); }
    void SetUp() override {
        TempSettingTest::SetUp();
        CaptureTest::xdotool("mousemove 1500 900");
        setting->setFeatureString(L"recordDir", recordDir());
        emptyClipboard();
        askCount = 0;
        askedPath.clear();
        barTip = nullptr;
        tipShownWhenAsked = false;
        ToolVideo::askSavePath = answerWith;
    }
    void TearDown() override {
        CaptureTest::closeCapture();
        ToolVideo::askSavePath = savedAsk;
        TempSettingTest::TearDown();
    }
    std::wstring recordDir() const { return root.file(L"recordings"); }

    // The capture window in its recording stage over kArea, with its bar.
    ToolVideo* openBar() {
        WinCap* cap = CaptureTest::openWithSelection(kArea);
        if (!cap) return nullptr;
        cap->startVideo();
        if (cap->stage != WinCap::Recording || !cap->capVideo || !cap->capVideo->bar) return nullptr;
        return cap->capVideo->bar;
    }
    // Starts an animated recording on the bar and waits until it has taken a few frames (unless the writer is
    // known to fail); its temporary file.
    std::wstring recordGif(ToolVideo* bar, bool framesExpected = true) {
        bar->onItemClick(L"gif");
        // The pointer rests on the play button: its tip shows.
        bar->play->hoverEnterEvent.invoke(bar->play);
        bar->timerEvent.invoke(Tip::kTimerId - 0x8000);
        EXPECT_EQ(bar->tip->text, tr(L"video.startRecord"));
        barTip = bar->tip.get();
        bar->onItemClick(L"play");
        // The recorder's first frame comes before any message: the area has already left the capture window.
        EXPECT_FALSE(coversArea(WinCap::instance->hwnd)) << "the frozen area would be recorded";
        // The tip under the pointer says what the button does now.
        EXPECT_EQ(bar->tip->text, tr(L"video.pauseRecord"));
        CapVideo* video = WinCap::instance->capVideo.get();
        if (!video->animated) return {};
        AnimRecordState* animated = video->animated.get();
        if (framesExpected && !TestUtil::pumpUntil([animated] { return animated->framesTaken >= 3; })) return {};
        return animated->path;
    }
    bool captureGone() {
        return TestUtil::pumpUntil([] { return WinCap::instance == nullptr; }, std::chrono::seconds(10));
    }

    std::wstring (*savedAsk)(const std::wstring&, const std::wstring&, const std::wstring&) = ToolVideo::askSavePath;
};

}  // namespace

TEST(RecordingBarItems, StoredLayoutsWidthAndTimeLabel) {
    using Ids = std::vector<std::wstring>;
    struct Case {
        bool stored;
        Ids shown, items;
    } cases[] = {
        // A leading separator is skipped, a doubled one collapses, a trailing one goes, unknown ids are dropped.
        {true,
         {L"split-1", L"mouse-through", L"video-play", L"foo", L"split-2", L"split-3", L"confirm", L"split-4"},
         {L"pierce", L"play", L"|", L"done"}},
        {true, {L"video-pause", L"video-play", L"serial-number", L"video-gif"}, {L"play", L"number", L"gif"}},
        {true, {L"foo", L"split-1", L"bar"}, ToolVideo::builtInItems()},
        {true, {}, ToolVideo::builtInItems()},
        {false, {L"confirm"}, ToolVideo::builtInItems()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown.empty() ? L"" : c.shown[0]);
        EXPECT_EQ(ToolVideo::itemIdsFrom(c.stored, c.shown), c.items);
    }
    EXPECT_EQ(ToolVideo::builtInItems().size(), 20u);
    // 16 buttons, the time label and 3 separators with medium tool bars (end margin 22).
    EXPECT_EQ(ToolVideo::widthFor(ToolVideo::builtInItems(), ToolbarMetrics::endMargin(1)), 829.0f);

    struct Time {
        bool recording;
        int elapsed, format;
        const wchar_t* text;
    } times[] = {
        {true, 125, 0, L"02.05"}, {true, 3600, 1, L"60.00"}, {true, 0, 1, L"00.00"},
        {false, 125, 0, L"00.00"}, {false, 125, 1, L"10.00"},
    };
    for (const Time& t : times) EXPECT_EQ(ToolVideo::timeText(t.recording, t.elapsed, t.format), t.text);
}

TEST_F(RecordingBar, BarBesideTheSelectionTogglesOutputAndParksAtTheTop) {
    ToolVideo* bar = openBar();
    ASSERT_TRUE(bar && bar->hwnd);
    RECT r{};
    GetWindowRect(bar->hwnd, &r);
    EXPECT_EQ(r.right - r.left, 829);
    EXPECT_EQ(r.bottom - r.top, 42);
    EXPECT_GE(r.top, kArea.bottom) << "below the selection";
    ASSERT_TRUE(bar->timeLabel && bar->audio && bar->mic && bar->gif);
    EXPECT_EQ(bar->timeLabel->textNode->text(), L"00.00");

    // Animated output: the label shows the limit, and the two sound buttons are dimmed and ignore clicks.
    bar->gif->clickEvent.invoke(bar->gif);
    EXPECT_EQ(bar->format, 1);
    EXPECT_EQ(bar->timeLabel->textNode->text(), L"10.00");
    bar->onItemClick(L"audio");
    bar->onItemClick(L"mic");
    EXPECT_TRUE(bar->systemAudio);
    EXPECT_FALSE(bar->microphone);
    EXPECT_EQ(bar->audio->textColor, toolbarColors.dimmedText);
    EXPECT_EQ(bar->mic->textColor, toolbarColors.dimmedText);
    // Back to MP4: the toggles work and show their state.
    bar->onItemClick(L"gif");
    bar->onItemClick(L"mic");
    EXPECT_TRUE(bar->microphone);
    EXPECT_EQ(bar->mic->textColor, Nimb::Color::opaque(0x34C759));
    EXPECT_EQ(bar->timeLabel->textNode->text(), L"00.00");
    // The capture window's commands act on the same state.
    EXPECT_TRUE(WinCap::instance->handleCommand(L"cmd_toggle_mic"));
    EXPECT_FALSE(bar->microphone);
    EXPECT_TRUE(WinCap::instance->handleCommand(L"cmd_toggle_gif"));
    EXPECT_EQ(bar->timeLabel->textNode->text(), L"10.00");
    EXPECT_TRUE(WinCap::instance->handleCommand(L"cmd_toggle_gif"));
    EXPECT_EQ(bar->format, 0);

    // A drag released near the top edge parks the bar there with 4 pixels showing (scale 1: within 8 pixels).
    setting->setFeatureBool(L"recordToolbarPeek", true);
    MONITORINFO info{sizeof info};
    GetMonitorInfoW(MonitorFromWindow(bar->hwnd, MONITOR_DEFAULTTONEAREST), &info);
    const RECT m = info.rcMonitor;
    struct Release {
        int top, edge, parkedTop;
    } releases[] = {
        {int(m.top) + 9, 0, int(m.top) + 9},
        {int(m.top) + 8, 1, int(m.top) - 42 + 4},
        {int(m.bottom) - 42 - 8, 2, int(m.bottom) - 4},
    };
    for (const Release& release : releases) {
        SCOPED_TRACE(release.top);
        bar->setPosition(300, release.top);
        bar->dragging = true;
        bar->moved = true;
        bar->endDrag();
        GetWindowRect(bar->hwnd, &r);
        EXPECT_EQ(bar->edge, release.edge);
        EXPECT_EQ(bar->hidden, release.edge != 0);
        EXPECT_EQ(r.top, release.parkedTop);
    }
    EXPECT_TRUE(WinCap::instance->toolbarMoved) << "the bar keeps the place the user gave it";
}

TEST_F(RecordingBar, EndsOfAnAnimatedRecording) {
    const std::wstring saved = root.file(L"saved.gif");
    struct Case {
        const char* name;
        const wchar_t* action;
        std::wstring answer;
        bool inRecordDir, atAnswer;
        WPARAM key = 0;  // the action comes as this key on the capture window instead
        bool ctrl = false;
    } cases[] = {
        {"done", L"done", L"", true, false},
        {"cancel", L"cancel", L"", false, false},
        {"save", L"save", saved, false, true},
        {"cancelled save", L"save", L"", false, false},
        // The copy fails (no such folder): the recording is kept as done keeps it.
        {"failed copy", L"save", root.file(L"missing\\x.gif"), true, false},
        // The ten-minute limit ends an animated recording through the save dialog.
        {"limit", L"limit", L"", false, false},
        // The command keys end a running recording as the bar's buttons do.
        {"Enter", L"done", L"", true, false, VK_RETURN},
        {"Ctrl+C", L"done", L"", true, false, 'C', true},
        {"Ctrl+S", L"save", root.file(L"saved-by-key.gif"), false, true, 'S', true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        emptyClipboard();
        for (const std::wstring& f : filesIn(recordDir())) DeleteFileW(f.c_str());
        askedPath = c.answer;
        askCount = 0;
        tipShownWhenAsked = false;
        const size_t historyBefore = setting->listHistoryItems(true).size();
        ToolVideo* bar = openBar();
        ASSERT_TRUE(bar);
        const std::wstring temp = recordGif(bar);
        ASSERT_FALSE(temp.empty());
        if (std::string(c.name) == "done") {
            // Pause and resume on the way: the clock stands while paused, the session skips frames.
            CapVideo* video = WinCap::instance->capVideo.get();
            const int before = bar->elapsed;
            bar->onItemClick(L"play");
            EXPECT_TRUE(bar->paused && video->animated->paused && !video->tap->active);
            EXPECT_EQ(bar->tip->text, tr(L"video.resumeRecord"));
            EXPECT_EQ(bar->play->text(), L"\uE646");
            bar->onBarTimer(100);
            EXPECT_EQ(bar->elapsed, before);
            bar->onItemClick(L"play");
            EXPECT_FALSE(bar->paused || video->animated->paused);
            EXPECT_EQ(bar->play->text(), L"\uE645");
            // The seconds come from the clock: a tick that comes late after two seconds counts both.
            const uint64_t counted = bar->countedMs;
            bar->runningSince -= 2000;
            bar->onBarTimer(100);
            EXPECT_GE(bar->elapsed, static_cast<int>((counted + 2100) / 1000));
            EXPECT_LE(bar->elapsed, static_cast<int>((counted + 2400) / 1000));
            EXPECT_GE(bar->elapsed, before + 2);
            EXPECT_EQ(bar->timeLabel->textNode->text(), ToolVideo::timeText(true, bar->elapsed, 1));
        }
        if (c.key) {
            std::unique_ptr<HeldKey> ctrl = c.ctrl ? std::make_unique<HeldKey>(VK_CONTROL) : nullptr;
            SendMessageW(WinCap::instance->hwnd, WM_KEYDOWN, c.key, 1);
        } else if (std::wstring(c.action) == L"limit") {
            bar->countedMs = 600 * 1000;
            bar->runningSince = GetTickCount64();
            bar->onBarTimer(100);
        } else {
            bar->onItemClick(c.action);
        }
        ASSERT_TRUE(captureGone());
        EXPECT_FALSE(exists(temp)) << "the temporary file is gone";
        EXPECT_EQ(askCount, c.action == std::wstring(L"save") || c.action == std::wstring(L"limit") ? 1 : 0);
        EXPECT_FALSE(tipShownWhenAsked) << "the bar's hint stays over the save dialog";

        const std::vector<std::wstring> kept = filesIn(recordDir());
        const std::vector<Setting::HistoryItem> history = setting->listHistoryItems(true);
        if (c.inRecordDir) {
            ASSERT_EQ(kept.size(), 1u);
            EXPECT_GT(TestUtil::readFileBytes(kept[0]).size(), 6u);
            EXPECT_EQ(clipboardFiles(), std::vector<std::wstring>{kept[0]});
            ASSERT_EQ(history.size(), historyBefore + 1);
            EXPECT_EQ(history.front().source, L"record");
            EXPECT_EQ(history.front().filePath, kept[0]);
            EXPECT_EQ(history.front().width, kArea.right - kArea.left);
        } else if (c.atAnswer) {
            EXPECT_TRUE(kept.empty());
            EXPECT_TRUE(exists(c.answer));
            ASSERT_EQ(history.size(), historyBefore + 1);
            EXPECT_EQ(history.front().filePath, c.answer);
        } else {
            EXPECT_TRUE(kept.empty());
            EXPECT_TRUE(clipboardFiles().empty());
            EXPECT_EQ(history.size(), historyBefore);
        }
    }
}

TEST_F(RecordingBar, AnimatedWriterThatProducedNothingLeavesNoEntry) {
    // A folder where the GIF should go: the writer cannot open its file.
    setting->setFeatureString(L"videoRecordFormat", L"blocked");
    const std::wstring blocked = recordingTempPath(L"gif");
    ASSERT_TRUE(CreateDirectoryW(blocked.c_str(), nullptr));
    ToolVideo* bar = openBar();
    ASSERT_TRUE(bar);
    recordGif(bar, false);
    bar->onItemClick(L"done");
    ASSERT_TRUE(captureGone());
    RemoveDirectoryW(blocked.c_str());
    EXPECT_TRUE(filesIn(recordDir()).empty());
    EXPECT_TRUE(clipboardFiles().empty());
    EXPECT_TRUE(setting->listHistoryItems(true).empty());
}

TEST_F(RecordingBar, Mp4FailureIsReportedAndLeavesNoFile) {
    ToolVideo* bar = openBar();
    ASSERT_TRUE(bar);
    bar->onItemClick(L"play");
    CapVideo* video = WinCap::instance->capVideo.get();
    ASSERT_TRUE(video->mp4);
    const std::wstring temp = video->mp4->outputPath;

    // Wine has no H.264 encoder: a failure box shows.
    HWND box = nullptr;
    auto findBox = [&] {
        struct Search {
            HWND found = nullptr;
        } search;
        EnumWindows(
            [](HWND w, LPARAM p) -> BOOL {
                DWORD pid = 0;
                GetWindowThreadProcessId(w, &pid);
                wchar_t cls[16] = {};
                GetClassNameW(w, cls, 16);
                if (pid != GetCurrentProcessId() || std::wstring(cls) != L"#32770" || !IsWindowVisible(w)) return TRUE;
                reinterpret_cast<Search*>(p)->found = w;
                return FALSE;
            },
            LPARAM(&search));
        box = search.found;
        return box != nullptr;
    };
    ASSERT_TRUE(TestUtil::pumpUntil(findBox, std::chrono::seconds(60))) << "no failure box";
    wchar_t caption[64] = {};
    GetWindowTextW(box, caption, 64);
    EXPECT_EQ(std::wstring(caption), tr(L"about.sysTip"));
    std::wstring text;
    EnumChildWindows(
        box,
        [](HWND w, LPARAM p) -> BOOL {
            wchar_t buffer[1024] = {};
            GetWindowTextW(w, buffer, 1024);
            *reinterpret_cast<std::wstring*>(p) += buffer;
            return TRUE;
        },
        LPARAM(&text));
    EXPECT_NE(text.find(L"(\u9519\u8bef\u7801 -"), std::wstring::npos) << "the error code";
    bool known = false;
    for (const wchar_t* key : {L"video.recordFailedEncoder", L"video.recordFailedFile", L"video.recordFailedCapture",
                               L"video.recordFailedOther"})
        known = known || text.find(tr(key) + L"\n\n(") != std::wstring::npos;
    EXPECT_TRUE(known) << text;
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(TestUtil::pumpUntil([&] { return !IsWindow(box) || !IsWindowVisible(box); },
                                    std::chrono::seconds(20)));

    bar->onItemClick(L"done");
    ASSERT_TRUE(captureGone());
    EXPECT_FALSE(exists(temp));
    EXPECT_TRUE(filesIn(recordDir()).empty());
    EXPECT_TRUE(clipboardFiles().empty());
    EXPECT_TRUE(setting->listHistoryItems(true).empty());
}

TEST_F(RecordingBar, OverlayFeedAndOriginReachTheSessions) {
    ToolVideo* bar = openBar();
    ASSERT_TRUE(bar);
    WinCap* cap = WinCap::instance;
    CapVideo* video = cap->capVideo.get();
    // Sessions without a thread: only what the controller writes into them is looked at.
    video->mp4 = std::make_unique<VideoMp4::DESKTOPCAPTUREPARAMS>();
    video->animated = std::make_unique<AnimRecordState>();
    video->originX = int(cap->x + cap->cutMask->selection.left);
    video->originY = int(cap->y + cap->cutMask->selection.top);

    // Clicks go to screen coordinates; the effects follow the settings.
    setting->setFeatureInt(L"mouseClickEffect", 0);
    setting->setFeatureInt(L"mouseTrailEffect", 0);
    cap->effects.clickMarks.push_back({POINT{30, 40}, 1234});
    video->syncOverlay();
    auto check = [&](auto& session) {
        const ClickOverlay& clicks = session.clickOverlay;
        const PointerOverlay& pointer = session.pointerOverlay;
        ASSERT_EQ(clicks.clicks.size(), 1u);
        EXPECT_EQ(clicks.clicks[0].x, cap->x + 30);
        EXPECT_EQ(clicks.clicks[0].y, cap->y + 40);
        EXPECT_EQ(clicks.clicks[0].time, 1234u);
        EXPECT_TRUE(clicks.ripple);
        EXPECT_FALSE(clicks.cursorPop);
        EXPECT_TRUE(pointer.highlight);
        EXPECT_FALSE(pointer.trail);
        EXPECT_EQ(pointer.colour, setting->getMouseHighlightColor());
    };
    check(*video->mp4);
    check(*video->animated);

    // The selection moved: the MP4 session follows an aligned point, the animated one shifts its region.
    D2D1_RECT_F& s = cap->cutMask->selection;
    s = D2D1::RectF(s.left + 1.4f, s.top + 3.6f, s.right + 1.4f, s.bottom + 3.6f);
    video->updateOrigin();
    const int a = int(std::lround(cap->x + double(s.left))), b = int(std::lround(cap->y + double(s.top)));
    EXPECT_EQ(video->mp4->followPoint.load(), int64_t((a + 3) & ~3) << 32 | uint32_t((b + 1) & ~1));
    EXPECT_TRUE(video->mp4->followMouse);
    EXPECT_EQ(video->animated->dx.load(), 1);
    EXPECT_EQ(video->animated->dy.load(), 4);
    video->mp4.reset();
    video->animated.reset();
}
