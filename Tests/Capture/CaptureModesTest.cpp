// The capture window's modes on the real window under Wine: the recording stage with mouse-through and its area
// on one monitor, the finish of a scrolling capture by the finish action; and the pointer effects of recordings
// (click marks, trail, lens wheel) with a fake clock.
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <algorithm>

#include "CaptureTestSupport.h"
#include "Capture/CaptureLinks.h"
#include "Capture/DemoCanvasMode.h"
#include "Capture/SelectionChrome.h"
#include "Capture/WinCap.h"
#include "Core/TempSetting.h"
#include "Nimb/CaptureExclusion.h"
#include "Tool/ToolCap.h"
#include "Support/TestUtil.h"
#include "Video/CapVideo.h"
#include "Video/MagLens.h"
#include "Scroll/LongCapture.h"

using CaptureTest::PatternWindow;

namespace {

// Tells whether Esc is free by trying to take it: RegisterHotKey fails while another window holds
// the same key as a hot key. The key is given back at once, otherwise the probe itself would hold
// Esc and the next check would fail.
bool escFree() {
    if (!RegisterHotKey(nullptr, 0xBFFE, 0, VK_ESCAPE)) return false;
    UnregisterHotKey(nullptr, 0xBFFE);
    return true;
}

LONG_PTR exStyle(HWND w) {
    return GetWindowLongPtrW(w, GWL_EXSTYLE);
}

// Windows passes the mouse on to windows of other programs beneath when both styles are set. The
// tests compare the whole mask, with kThrough for on and with 0 for off, so a single leftover bit
// is noticed.
constexpr LONG_PTR kThrough = WS_EX_LAYERED | WS_EX_TRANSPARENT;

// Two monitors side by side that share the edge x = 960, in place of the real monitor list, so the
// expected areas don't depend on the machine.
std::vector<D2D1_RECT_F> twoMonitors() {
    return {D2D1::RectF(0, 0, 960, 1080), D2D1::RectF(960, 0, 1920, 1080)};
}

class CaptureModes : public PatternCaptureTest {
protected:
    // The lister is static and outlives the test. Restoring it here works after a failed ASSERT as
    // well, and a test that never replaced it merely gets the same value back.
    void TearDown() override {
        WinCap::listMonitors = savedLister;
        PatternCaptureTest::TearDown();
    }
    WinCap* open(RECT r = RECT{100, 100, 300, 250}) { return CaptureTest::openWithSelection(r); }

    // Initialised when the fixture is built, before a test body can put its own lister in place.
    std::vector<D2D1_RECT_F> (*savedLister)() = WinCap::listMonitors;
};

}  // namespace

TEST_F(CaptureModes, RecordingStageLetsThePointerAndEscThroughAndBack) {
    WinCap* cap = open();
    ASSERT_TRUE(cap);
    cap->startVideo();
    ASSERT_EQ(cap->stage, WinCap::Recording);
    ASSERT_TRUE(cap->capVideo && cap->capVideo->bar && cap->capVideo->bar->hwnd);
    // The bar is a window of its own, owned by the capture window: Windows keeps an owned window
    // above its owner, so the selection can't cover the controls.
    HWND bar = cap->capVideo->bar->hwnd;
    EXPECT_EQ(GetWindow(bar, GW_OWNER), cap->hwnd);
    EXPECT_TRUE(exStyle(bar) & WS_EX_TOPMOST);
    EXPECT_TRUE(IsWindowVisible(bar));
    // This Wine reports an old Windows: the bar cannot be kept out of captures and is left as it is.
    ASSERT_FALSE(supportsExcludeFromCapture());
    // Starts at 1 because WDA_NONE is 0: if the call failed and wrote nothing, the check below
    // would notice.
    DWORD affinity = 1;
    GetWindowDisplayAffinity(bar, &affinity);
    EXPECT_EQ(affinity, DWORD(WDA_NONE));
    EXPECT_TRUE(cap->screenGrab.absent);
    EXPECT_TRUE(cap->recordingAreaPending());
    // A drawing tool of the recording draws over the shapes instead of picking them.
    EXPECT_FALSE(cap->drawsOverShapes());
    // The same question is asked with and without a forced tool, so the answer is shown to come
    // from the tool and not from the stage.
    cap->forcedTool = ToolId::Rect;
    EXPECT_TRUE(cap->drawsOverShapes());
    cap->forcedTool = ToolId::None;
    EXPECT_FALSE(escFree()) << "the capture window holds Esc";

    // The mouse-through command of the recording stage, on and off again.
    EXPECT_TRUE(cap->handleCommand(L"cmd_mouse_through"));
    // Mouse-through has to change four things together: the flag, the window styles, the hit test
    // and the bar's own flag. Esc goes with them, since a user working in another window needs the
    // key there. The second command must take all of it back.
    EXPECT_TRUE(cap->mouseThrough);
    EXPECT_EQ(exStyle(cap->hwnd) & kThrough, kThrough);
    EXPECT_EQ(cap->hitTest(POINT{150, 150}), HTTRANSPARENT);
    EXPECT_TRUE(cap->capVideo->bar->mouseThrough);
    EXPECT_TRUE(escFree()) << "another window can take Esc";
    EXPECT_TRUE(cap->handleCommand(L"cmd_mouse_through"));
    EXPECT_FALSE(cap->mouseThrough);
    EXPECT_EQ(exStyle(cap->hwnd) & kThrough, 0);
    EXPECT_EQ(cap->hitTest(POINT{150, 150}), HTCLIENT);
    EXPECT_FALSE(cap->capVideo->bar->mouseThrough);
    EXPECT_FALSE(escFree());

    // Giving the input back ends mouse-through too.
    cap->setMouseThrough(true);
    cap->restoreWindowInput();
    EXPECT_FALSE(cap->mouseThrough);
    EXPECT_EQ(exStyle(cap->hwnd) & kThrough, 0);
}

TEST_F(CaptureModes, StartingRecordingWithDefaultPierceIsMouseThroughAndStoppingClearsTheEffects) {
    // Set before the window opens; the setting takes effect in beginRecordingOverlay, not in
    // startVideo, as the two mouseThrough checks show.
    setting->setFeatureBool(L"recordDefaultPierce", true);
    WinCap* cap = open();
    ASSERT_TRUE(cap);
    cap->startVideo();
    ASSERT_EQ(cap->stage, WinCap::Recording);
    EXPECT_FALSE(cap->mouseThrough) << "not before the recording starts";
    cap->beginRecordingOverlay();
    EXPECT_TRUE(cap->mouseThrough);
    EXPECT_EQ(exStyle(cap->hwnd) & kThrough, kThrough);
    EXPECT_TRUE(escFree());
    ASSERT_TRUE(cap->selectionChrome && cap->selectionChrome->hwnd);
    // The lens host is one shared instance, not part of this window. It takes the selection chrome
    // as its anchor while recording, so stopping has to clear the anchor again.
    EXPECT_EQ(MagLensHost::instance().anchorWindow.load(), cap->selectionChrome->hwnd);
    EXPECT_FALSE(cap->baseBitmap()) << "the frozen grab is released";

    // Values unlike the resting ones (zoom 1.5, override -1, no marks), so the checks after the
    // stop prove a reset and don't just find untouched defaults.
    cap->effects.clickMarks.push_back({POINT{5, 5}, 1});
    cap->effects.lensZoom = 3;
    cap->effects.lensOverride = 1;
    EXPECT_EQ(cap->stopRecording(true), L"");
    EXPECT_TRUE(cap->effects.clickMarks.empty());
    EXPECT_EQ(cap->effects.lensZoom, 1.5f);
    EXPECT_EQ(cap->effects.lensOverride, -1);
    EXPECT_EQ(MagLensHost::instance().anchorWindow.load(), nullptr);
    EXPECT_EQ(cap->effects.highlightPoint.x, -1);
}

TEST_F(CaptureModes, RecordingAreaAcrossTwoMonitorsIsPulledOntoOne) {
    // Has to be in place before startVideo, which moves the selection onto a monitor.
    WinCap::listMonitors = twoMonitors;
    // The centre picks the monitor and the area is shifted without changing its size. 900 to 1060
    // has its centre at 980, right of 960, and moves 60 to the right; 850 to 990 has it at 920 and
    // moves 30 to the left, keeping its width of 140.
    struct Case {
        RECT area;
        D2D1_RECT_F expected;
    } cases[] = {
        {{900, 500, 1060, 620}, D2D1::RectF(960, 500, 1120, 620)},  // centre on the right monitor
        {{850, 500, 990, 620}, D2D1::RectF(820, 500, 960, 620)},    // centre on the left one
        {{100, 100, 300, 250}, D2D1::RectF(100, 100, 300, 250)},    // already on one
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.area.left);
        WinCap* cap = open(c.area);
        ASSERT_TRUE(cap);
        cap->startVideo();
        // A reference into the window's own mask, so it is read before closeCapture ends this
        // round.
        const D2D1_RECT_F& s = cap->cutMask->selection;
        // Compared as vectors so that a failure prints all four edges at once.
        EXPECT_EQ(std::vector<float>({s.left, s.top, s.right, s.bottom}),
                  std::vector<float>({c.expected.left, c.expected.top, c.expected.right, c.expected.bottom}));
        EXPECT_TRUE(cap->cutMask->monitorFilter);
        CaptureTest::closeCapture();
    }
}

namespace {

// What a paste would find: whether there is an image, whether there are files, whether they are to
// be moved, and the path of the first one.
struct Clip {
    bool image = false, drop = false, move = false;
    std::wstring file;
};

// Takes a snapshot of the clipboard. If it can't be opened, the result is the same as for an empty
// one, so a case that expects data fails rather than passes.
Clip readClip() {
    Clip c;
    if (!OpenClipboard(nullptr)) return c;
    // Registering a name that already exists returns its existing number, so this finds the format
    // whoever registered it first. Its presence is enough; the image itself is not decoded.
    c.image = IsClipboardFormatAvailable(RegisterClipboardFormatW(L"PNG"));
    c.drop = IsClipboardFormatAvailable(CF_HDROP);
    // The handle belongs to the clipboard and is neither freed here nor used after CloseClipboard;
    // the path is copied out instead.
    if (HANDLE h = c.drop ? GetClipboardData(CF_HDROP) : nullptr) {
        wchar_t path[MAX_PATH] = {};
        if (DragQueryFileW(static_cast<HDROP>(h), 0, path, MAX_PATH)) c.file = path;
    }
    UINT effect = RegisterClipboardFormatW(L"Preferred DropEffect");
    // The effect is a DWORD in global memory and must be locked to be read. Equality is meant
    // strictly: copy and move combined would not count as a move.
    if (HANDLE h = IsClipboardFormatAvailable(effect) ? GetClipboardData(effect) : nullptr)
        if (auto* e = static_cast<DWORD*>(GlobalLock(h))) {
            c.move = *e == DROPEFFECT_MOVE;
            GlobalUnlock(h);
        }
    CloseClipboard();
    return c;
}

}  // namespace

TEST_F(CaptureModes, FinishingAScrollingCaptureDeliversByTheFinishAction) {
    // Action 3 puts an image on the clipboard and leaves no file; action 2 saves a file and puts
    // it there as a file to be moved, without an image.
    struct Case {
        int action;
        bool file, image, move;
    } cases[] = {{3, false, true, false}, {2, true, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        // A folder for each action, so that the file count of one case can't include the other's.
        const std::wstring folder = root.file(L"long" + std::to_wstring(c.action));
        CreateDirectoryW(folder.c_str(), nullptr);
        setting->setFeatureString(L"screenshotDir", folder);
        setting->setFeatureInt(L"captureFinishAction", c.action);
        // Data left by the previous case or another program would otherwise pass for this one's
        // result.
        if (OpenClipboard(nullptr)) {
            EmptyClipboard();
            CloseClipboard();
        }
        // The history may already hold items, so the check below is on the growth: one more for a
        // saved file, none for an image.
        const size_t historyBefore = setting->loadHistoryItems().size();

        WinCap* cap = open(RECT{500, 300, 800, 500});
        ASSERT_TRUE(cap);
        ASSERT_TRUE(cap->toolCap && cap->toolCap->shown());
        cap->startLongCapture();
        ASSERT_EQ(cap->stage, WinCap::Scrolling);
        ASSERT_TRUE(cap->longCapture);
        EXPECT_FALSE(cap->toolCap->shown());  // the main bar gives way to the scrolling capture's bar
        // The page under the selection never scrolls: the run stops by itself (its ticks come through the window).
        ASSERT_TRUE(TestUtil::pumpUntil([&] { return cap->longCapture->finished; }, std::chrono::seconds(60)));
        // Without rows there would be nothing to deliver, and the checks below would fail for a
        // misleading reason.
        ASSERT_GT(cap->longCapture->stitch.rows, 0);
        EXPECT_TRUE(cap->handleCommand(L"cmd_done"));
        // From here on the window is gone, so the results are read from the folder, the history
        // and the clipboard, not through cap.
        EXPECT_TRUE(TestUtil::pumpUntil([] { return WinCap::instance == nullptr; }));

        const std::vector<std::wstring> files = TestUtil::filesIn(folder);
        // Must stop the test on a mismatch, as files[0] is read further down.
        ASSERT_EQ(files.size(), c.file ? 1u : 0u);
        const auto history = setting->loadHistoryItems();
        ASSERT_EQ(history.size(), historyBefore + (c.file ? 1 : 0));
        if (c.file) {
            // Searched by path, so the test doesn't depend on where the history puts new items.
            auto added = std::find_if(history.begin(), history.end(), [&](const Setting::HistoryItem& h) {
                return h.filePath == folder + L"\\" + files[0];
            });
            ASSERT_NE(added, history.end());
            EXPECT_EQ(added->source, L"long");
            // The width of the selection: 800 - 500.
            EXPECT_EQ(added->width, 300);
        }
        const Clip clip = readClip();
        EXPECT_EQ(clip.image, c.image);
        EXPECT_EQ(clip.move, c.move);
        if (c.file) EXPECT_EQ(clip.file, folder + L"\\" + files[0]);
    }
}

// The capture window is opaque, so in the scrolling stage it cannot show the screen through its dim: its region
// keeps only what it draws, and the live screen shows (and takes the pointer) everywhere else. While the run goes
// on, the selection is cut out too; once it has finished, the stitched view there is part of the window.
TEST_F(CaptureModes, TheScrollingStageWindowKeepsOnlyWhatItDraws) {
    WinCap* cap = open(RECT{500, 300, 800, 500});
    ASSERT_TRUE(cap);
    cap->startLongCapture();
    ASSERT_EQ(cap->stage, WinCap::Scrolling);
    // GetWindowRgn copies into a region that already exists, hence the empty one made first. It
    // returns ERROR when the window has no region, and then the entire window counts as inside.
    // The region is deleted again because pumpUntil calls this over and over.
    auto inRegion = [&](POINT p) {
        HRGN region = CreateRectRgn(0, 0, 0, 0);
        const bool set = GetWindowRgn(cap->hwnd, region) != ERROR;
        const bool in = !set || PtInRegion(region, p.x, p.y);
        DeleteObject(region);
        return in;
    };
    // The selection spans 500 to 800 by 300 to 500, so (650, 400) is its middle and (100, 900)
    // lies well below and left of it.
    const POINT farOutside{100, 900}, insideSelection{650, 400};
    EXPECT_TRUE(TestUtil::pumpUntil([&] { return !inRegion(farOutside) && !inRegion(insideSelection); }))
        << "the dimmed screen or the selection is part of the window while the run goes on";
    // Once finished, the same inner point must change sides while the outer one stays cut out.
    ASSERT_TRUE(TestUtil::pumpUntil([&] { return cap->longCapture->finished; }, std::chrono::seconds(60)));
    EXPECT_TRUE(TestUtil::pumpUntil([&] { return !inRegion(farOutside) && inRegion(insideSelection); }))
        << "after the run the view is not part of the window, or the dimmed screen is";
}

TEST_F(CaptureModes, AFailedComposeLeavesTheScrollingCaptureOpen) {
    WinCap* cap = open();
    ASSERT_TRUE(cap);
    // The stage is set by hand instead of through startLongCapture, so no run fills the canvas and
    // composing is bound to fail.
    cap->stage = WinCap::Scrolling;
    cap->longCapture = std::make_unique<LongCapture>(cap);
    cap->longCapture->finished = true;
    cap->longCapture->stitch.rows = 10;  // rows counted, but no canvas to compose
    EXPECT_FALSE(cap->finishLongCapture());
    // The command still counts as handled, but a failed delivery must not close the window, or the
    // user would lose the capture.
    for (const wchar_t* command : {L"cmd_done", L"cmd_copy"}) {
        EXPECT_TRUE(cap->handleCommand(command));
        // Expected to run into its time limit: the 300 ms give a posted close the chance to
        // arrive, which an immediate check would miss.
        TestUtil::pumpUntil([] { return WinCap::instance == nullptr; }, std::chrono::milliseconds(300));
        EXPECT_EQ(WinCap::instance, cap) << "closed by " << command;
    }
}

// ---- pointer effects with a fake clock

TEST_F(CaptureModes, ClickEffectsMarkClicksAndHideTheCursorForTheirTime) {
    WinCap* cap = open();
    ASSERT_TRUE(cap);
    // Button states, the left one first.
    const bool up[3] = {false, false, false}, left[3] = {true, false, false};
    // Effect 2 does neither, 1 and 3 mark the click and hide the cursor, 0 marks it and leaves the
    // cursor visible.
    struct Case {
        int effect;
        bool marks, hides;
    } cases[] = {{2, false, false}, {1, true, true}, {3, true, true}, {0, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.effect);
        cap->effects.clickMarks.clear();
        // A click is a change from up to down. Without this reset, a button remembered as down
        // would hide the first press of the next case.
        std::fill(std::begin(cap->effects.buttonWasDown), std::end(cap->effects.buttonWasDown), false);
        const uint64_t t = 10000;
        cap->stepClickMarks(POINT{20, 30}, true, left, c.effect, t);
        EXPECT_EQ(cap->effects.clickMarks.size(), c.marks ? 1u : 0u);
        EXPECT_EQ(cap->effects.cursorHidden, c.hides);
        // A held button is one click.
        cap->stepClickMarks(POINT{20, 30}, true, left, c.effect, t + 100);
        EXPECT_EQ(cap->effects.clickMarks.size(), c.marks ? 1u : 0u);
        // Times count from the press at t, and holding until t + 100 doesn't prolong them. The
        // cursor is back at exactly 320 ms, whereas the mark is still there at 520 ms and goes at
        // 521.
        cap->stepClickMarks(POINT{20, 30}, true, up, c.effect, t + 319);
        EXPECT_EQ(cap->effects.cursorHidden, c.hides) << "at 319 ms";
        cap->stepClickMarks(POINT{20, 30}, true, up, c.effect, t + 320);
        EXPECT_FALSE(cap->effects.cursorHidden) << "at 320 ms";
        cap->stepClickMarks(POINT{20, 30}, true, up, c.effect, t + 520);
        EXPECT_EQ(cap->effects.clickMarks.size(), c.marks ? 1u : 0u) << "at 520 ms";
        cap->stepClickMarks(POINT{20, 30}, true, up, c.effect, t + 521);
        EXPECT_TRUE(cap->effects.clickMarks.empty()) << "at 521 ms";
    }
    // At most eight marks, the oldest dropped.
    for (int i = 0; i < 10; ++i) {
        // The release between presses makes ten separate clicks, all within 10 ms, so none
        // expires. Marks 0 and 1 are pushed out and the oldest one left has x = 2.
        cap->stepClickMarks(POINT{i, 0}, true, left, 0, 20000 + i);
        cap->stepClickMarks(POINT{i, 0}, true, up, 0, 20000 + i);
    }
    ASSERT_EQ(cap->effects.clickMarks.size(), 8u);
    EXPECT_EQ(cap->effects.clickMarks.front().point.x, 2);
}

TEST_F(CaptureModes, TrailRestartsAfterAPauseAndOtherEffectsEmptyIt) {
    WinCap* cap = open();
    ASSERT_TRUE(cap);
    uint64_t t = 50000;
    // Steps of 16 ms, far below the lifetime of 240, so all three points remain.
    for (int i = 0; i < 3; ++i) cap->updateMouseTrail(POINT{400 + 10 * i, 400}, true, 1, true, t += 16);
    EXPECT_EQ(cap->effects.mouseTrail.lifetime, 240);
    EXPECT_EQ(cap->effects.mouseTrail.points.size(), 3u);
    // A pause below 240 ms goes on with the same trail.
    EXPECT_TRUE(cap->updateMouseTrail(POINT{440, 400}, true, 1, true, t += 239));
    EXPECT_GE(cap->effects.mouseTrail.points.size(), 2u);
    // A longer one starts a new trail.
    EXPECT_TRUE(cap->updateMouseTrail(POINT{450, 400}, true, 1, true, t += 240));
    EXPECT_EQ(cap->effects.mouseTrail.points.size(), 1u);

    // Effect 1 keeps a trail only while the flag is true; the last case shows that turning the
    // flag off empties it just as another effect does.
    struct Case {
        int effect;
        bool notLaser;
    } emptying[] = {{0, true}, {2, true}, {3, true}, {1, false}};
    for (const Case& c : emptying) {
        SCOPED_TRACE(c.effect);
        // Refills the trail first, so that each case has something to empty.
        cap->updateMouseTrail(POINT{460, 400}, true, 1, true, t += 16);
        ASSERT_FALSE(cap->effects.mouseTrail.points.empty());
        EXPECT_TRUE(cap->updateMouseTrail(POINT{470, 400}, true, c.effect, c.notLaser, t += 16));
        EXPECT_TRUE(cap->effects.mouseTrail.points.empty());
        EXPECT_EQ(cap->effects.mouseTrail.lifetime, 600);
    }
    // Looks at the state left by the last case of the loop, effect 1 with the flag off.
    EXPECT_EQ(cap->effects.highlightPoint.y >= 0, true) << "highlight mode keeps the point";
}

TEST_F(CaptureModes, CtrlWheelZoomsTheLensInStepsAndIsSwallowed) {
    WinCap* cap = open();
    ASSERT_TRUE(cap);
    // Stage, video and parameters are put together by hand, so the lens counts as active without a
    // real recording.
    cap->stage = WinCap::Recording;
    cap->capVideo = std::make_unique<CapVideo>(cap);
    cap->capVideo->mp4 = std::make_unique<VideoMp4::DESKTOPCAPTUREPARAMS>();
    cap->effects.lensOverride = 1;
    ASSERT_TRUE(cap->lensEffectActive());
    // Calls the hook procedure directly, as Windows would. The wheel delta sits in the high word;
    // the cast to WORD keeps -120 as 0xFF88 there and its sign survives. A result other than 0
    // swallows the event.
    auto wheel = [](short delta) {
        MSLLHOOKSTRUCT info{};
        info.mouseData = DWORD(WORD(delta)) << 16;
        return lensWheelProc(HC_ACTION, WM_MOUSEWHEEL, reinterpret_cast<LPARAM>(&info));
    };
    // Sends a real key event and waits until the key state shows it, since input arrives with a
    // delay.
    auto ctrl = [](bool down) {
        INPUT in{};
        in.type = INPUT_KEYBOARD;
        in.ki.wVk = VK_CONTROL;
        in.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
        SendInput(1, &in, sizeof in);
        return TestUtil::pumpUntil([down] { return (GetAsyncKeyState(VK_CONTROL) < 0) == down; });
    };
    EXPECT_EQ(wheel(120), 0) << "without Ctrl the wheel passes";
    EXPECT_EQ(cap->effects.lensZoom, 1.5f);
    ASSERT_TRUE(ctrl(true));
    EXPECT_TRUE(cap->lensZoomModifierHeld());
    EXPECT_NE(wheel(120), 0);
    EXPECT_NEAR(cap->effects.lensZoom, 1.65f, 1e-4);
    // The recording has its own atomic copy of the zoom, which must follow the window's value.
    EXPECT_NEAR(cap->capVideo->mp4->lensZoom.load(), 1.65f, 1e-4);
    // More notches than the range needs, in both directions: the zoom has to stop at 4 and at 1.2
    // instead of running past.
    for (int i = 0; i < 20; ++i) wheel(120);
    EXPECT_FLOAT_EQ(cap->effects.lensZoom, 4.0f);
    for (int i = 0; i < 30; ++i) wheel(-120);
    EXPECT_FLOAT_EQ(cap->effects.lensZoom, 1.2f);
    // The key state belongs to the whole session; a Ctrl left down would reach into the tests that
    // follow.
    ctrl(false);
    // Drops the hand-made parameters before the fixture closes the window.
    cap->capVideo->mp4.reset();
}

TEST_F(CaptureModes, DemoBoardMouseThroughPassesInSlideShowsAndIsCaughtOverTheBoard) {
    WinCap* cap = open();
    ASSERT_TRUE(cap);
    cap->demo = std::make_unique<DemoCanvasMode>(*cap);
    // The colour board covers the whole window here (as a new whiteboard does), so the pointer is always over it.
    cap->demo->boardRectangle = D2D1::RectF(0, 0, cap->width, cap->height);
    // In mode 3 the window lets the pointer through; in mode 1 the board catches it although
    // mouse-through is on. Esc is given up in both, so the board affects the pointer and not the
    // key.
    struct Case {
        int boardMode;
        bool through;
    } cases[] = {{3, true}, {1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.boardMode);
        cap->demo->boardMode = c.boardMode;
        cap->setMouseThrough(true);
        EXPECT_EQ((exStyle(cap->hwnd) & WS_EX_TRANSPARENT) != 0, c.through);
        EXPECT_EQ(cap->hitTest(POINT{10, 10}), HTCLIENT) << "the window's styles decide over a board";
        EXPECT_TRUE(escFree());
        // Turning it off must bring back the styles and Esc in either mode, which also gives the
        // next case a fresh start.
        cap->setMouseThrough(false);
        EXPECT_EQ(exStyle(cap->hwnd) & kThrough, 0);
        EXPECT_FALSE(escFree());
    }
    // The board is ended before the fixture tears down the window that the demo object refers to.
    cap->demo->boardMode = 0;
    cap->demo.reset();
}
