// What a capture delivers: the capture window over a known screen pattern, finished, copied or closed through
// its command keys, and the silent captures; checked on the files written, the clipboard, the history and the
// remembered capture rectangle.
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <regex>

#include "Capture/CaptureTestSupport.h"
#include "Capture/RecognitionSession.h"
#include "Capture/Magnifier.h"
#include "Capture/WinCap.h"
#include "Core/ClipboardTransfer.h"
#include "Core/KeyboardHook.h"
#include "Core/TempSetting.h"
#include "Nimb/Util.h"
#include "Nimb/Modal.h"
#include "Ocr/ToolOcr.h"
#include "Video/CapVideo.h"
#include "Setting/WinSetting.h"
#include "Support/KeyState.h"
#include "Support/TestUtil.h"

using CaptureTest::PatternWindow;

namespace {

// The formats on the clipboard now.
struct ClipboardState {
    // The defaults also stand for a clipboard that could not be opened, so a test that expects a
    // format fails in that case.
    bool dibV5 = false, dib = false, png = false, drop = false, moveEffect = false;
    std::wstring droppedFile;
};

// Handles from GetClipboardData stay the clipboard's property, so nothing is freed here, and the
// path and the effect are copied out before CloseClipboard. Of several dropped files only the
// first is read.
ClipboardState readClipboard() {
    ClipboardState s;
    if (!OpenClipboard(nullptr)) return s;
    s.dibV5 = IsClipboardFormatAvailable(CF_DIBV5);
    s.dib = IsClipboardFormatAvailable(CF_DIB);
    s.png = IsClipboardFormatAvailable(RegisterClipboardFormatW(L"PNG"));
    s.drop = IsClipboardFormatAvailable(CF_HDROP);
    if (s.drop)
        if (HANDLE h = GetClipboardData(CF_HDROP)) {
            wchar_t path[MAX_PATH] = {};
            if (DragQueryFileW(static_cast<HDROP>(h), 0, path, MAX_PATH)) s.droppedFile = path;
        }
    // Registering a name that exists returns the same id in every process, so this finds the
    // format whoever put it there.
    UINT effectFormat = RegisterClipboardFormatW(L"Preferred DropEffect");
    if (HANDLE h = IsClipboardFormatAvailable(effectFormat) ? GetClipboardData(effectFormat) : nullptr) {
        if (auto* effect = static_cast<DWORD*>(GlobalLock(h))) {
            s.moveEffect = *effect == DROPEFFECT_MOVE;
            GlobalUnlock(h);
        }
    }
    CloseClipboard();
    return s;
}

void emptyClipboard() {
    if (OpenClipboard(nullptr)) {
        EmptyClipboard();
        CloseClipboard();
    }
}

// Each test gets temporary settings, an empty clipboard and a pattern window whose colour at any
// screen point can be computed, so captured images are compared with the formula and not with
// stored pictures.
class CaptureOutput : public TempSettingTest {
protected:
    static void SetUpTestSuite() { CaptureTest::ensureApp(); }
    void SetUp() override {
        TempSettingTest::SetUp();
        // Parks the pointer at a known place. The colour-copying test relies on it, as it reads
        // the pixel under the pointer.
        CaptureTest::xdotool("mousemove 1500 900");
        emptyClipboard();
        pattern = std::make_unique<PatternWindow>();
    }
    void TearDown() override {
        // Reverse order of SetUp: the capture window goes while the pattern and the temporary
        // settings still exist.
        close();
        pattern.reset();
        TempSettingTest::TearDown();
    }

    // Opens the capture window with a screen rectangle selected, as the non-silent captures do.
    WinCap* openWithSelection(RECT r) { return CaptureTest::openWithSelection(r); }
    static void close() { CaptureTest::closeCapture(); }
    // A key as the window receives it, then its closing steps (none while it asks first).
    static void press(WinCap* cap, int vk) {
        // SendMessage returns after the key is handled, but closing continues through posted
        // steps, so messages are pumped until the window is gone or a question is open. The result
        // is not checked: when a finish is refused the full 800 ms pass, and the caller has to
        // look at WinCap::instance.
        SendMessageW(cap->hwnd, WM_KEYDOWN, vk, 1);
        TestUtil::pumpUntil([] { return WinCap::instance == nullptr || SettingUi::Modal::current; },
                            std::chrono::milliseconds(800));
    }

    // Every pixel of the image equals the pattern at the screen rectangle's place, opaque.
    static void expectPatternAt(const CaptureTest::Png& png, int left, int top) {
        // Mismatches are counted, so a wrong image gives one failure and not one for each pixel.
        // Image pixel (0, 0) corresponds to the screen point (left, top).
        int wrong = 0;
        for (UINT y = 0; y < png.height; ++y)
            for (UINT x = 0; x < png.width; ++x)
                if (png.at(x, y) != (0xFF000000u | PatternWindow::colorAt(left + int(x), top + int(y)))) ++wrong;
        EXPECT_EQ(wrong, 0) << "pixels that differ from the screen";
    }
    static void expectOpaque(const CaptureTest::Png& png, const char* what) {
        // An image without pixels would pass the count below, so an empty one is refused first.
        ASSERT_GT(png.width, 0u) << what;
        int clear = 0;
        for (uint32_t p : png.pixels) clear += p >> 24 != 0xFF;
        EXPECT_EQ(clear, 0) << what << ": pixels that are not opaque";
    }
    // The clipboard's "PNG" format, decoded.
    static CaptureTest::Png clipboardPng(const std::wstring& scratch) {
        // The bytes are copied while the clipboard is open and decoded only after it is closed,
        // through a scratch file because the reader takes a path.
        std::string bytes;
        if (OpenClipboard(nullptr)) {
            if (HANDLE h = GetClipboardData(RegisterClipboardFormatW(L"PNG")))
                if (const char* data = static_cast<const char*>(GlobalLock(h))) {
                    bytes.assign(data, GlobalSize(h));
                    GlobalUnlock(h);
                }
            CloseClipboard();
        }
        TestUtil::writeFileBytes(scratch, bytes);
        return CaptureTest::readPng(scratch);
    }

    std::unique_ptr<PatternWindow> pattern;
};

// Matched against the whole name: a time stamp and, optionally, a number after it. Names with the
// auto part of an automatic save do not fit.
const std::wregex kCaptureName(LR"(Korvane_\d{4}-\d{2}-\d{2}_\d{2}-\d{2}-\d{2}(-\d+)?\.png)");

}  // namespace

TEST_F(CaptureOutput, EnterDeliversBySettingTheFinishAction) {
    // A selection across the four quadrants of the pattern.
    const RECT area{900, 500, 1060, 620};
    // The four settings of the finish action: 0 writes a file and copies the image, 1 writes a
    // file and copies it as a file drop, 2 does the same marked as a move, and 3 copies the image
    // without writing a file.
    struct Case {
        int action;
        bool file, image, fileOnClipboard, move;
    } cases[] = {
        {0, true, true, false, false},
        {1, true, false, true, false},
        {2, true, false, true, true},
        {3, false, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "captureFinishAction " << c.action);
        // A folder for each action, so the file count starts at zero in every round.
        std::wstring folder = root.file(L"shots" + std::to_wstring(c.action));
        CreateDirectoryW(folder.c_str(), nullptr);
        setting->setFeatureString(L"screenshotDir", folder);
        setting->setFeatureInt(L"captureFinishAction", c.action);
        emptyClipboard();
        size_t historyBefore = setting->loadHistoryItems().size();

        WinCap* cap = openWithSelection(area);
        ASSERT_TRUE(cap);
        press(cap, VK_RETURN);
        EXPECT_EQ(WinCap::instance, nullptr) << "the window stays open";

        std::vector<std::wstring> files = TestUtil::filesIn(folder);
        // Fatal on a mismatch, because files[0] is used below whenever a file is expected.
        ASSERT_EQ(files.size(), c.file ? 1u : 0u);
        if (c.file) {
            EXPECT_TRUE(std::regex_match(files[0], kCaptureName)) << files[0];
            CaptureTest::Png png = CaptureTest::readPng(folder + L"\\" + files[0]);
            ASSERT_EQ(png.width, 160u);
            ASSERT_EQ(png.height, 120u);
            expectPatternAt(png, area.left, area.top);
        }
        ClipboardState clip = readClipboard();
        EXPECT_EQ(clip.dibV5 && clip.dib && clip.png, c.image);
        EXPECT_EQ(clip.drop, c.fileOnClipboard);
        EXPECT_EQ(clip.moveEffect, c.move);
        if (c.fileOnClipboard) {
            EXPECT_EQ(clip.droppedFile, folder + L"\\" + files[0]);
        }

        auto history = setting->loadHistoryItems();
        // Only a written file makes a history entry; action 3, which just copies the image, must
        // leave the history as it was.
        ASSERT_EQ(history.size(), historyBefore + (c.file ? 1 : 0));
        if (c.file) {
            // Looked up by path, so the test does not depend on where in the list new entries go.
            auto added = std::find_if(history.begin(), history.end(),
                                      [&](const Setting::HistoryItem& h) { return h.filePath == folder + L"\\" + files[0]; });
            ASSERT_NE(added, history.end());
            EXPECT_EQ(added->source, L"capture");
            EXPECT_EQ(added->width, 160);
            EXPECT_EQ(added->height, 120);
        }
        int x = 0, y = 0, w = 0, h = 0;
        ASSERT_TRUE(setting->getLastCaptureRect(x, y, w, h));
        // Stored as position and size, not as edges: 1060 - 900 = 160 and 620 - 500 = 120. This
        // holds for action 3 too, which writes no file.
        EXPECT_EQ(std::vector<int>({x, y, w, h}), std::vector<int>({900, 500, 160, 120}));
    }
}

TEST_F(CaptureOutput, SelectionSizeLimitRoundingAndRememberedRect) {
    // Each side must be at least 5: 104.5 - 100 = 4.5 is refused. In the last row the edges go out
    // to 100, 100, 301 and 251, which gives 201 x 151 pixels, while the remembered values round
    // one by one: 100.5 to 101, the width 199.9 to 200 and the height 150.5 to 151.
    struct Case {
        D2D1_RECT_F selection;
        bool accepted;
        int width, height;
        int remembered[4];
    } cases[] = {
        {{100, 100, 104.5f, 110}, false, 0, 0, {}},
        {{100, 100, 105, 104.9f}, false, 0, 0, {}},
        {{100, 100, 105, 105}, true, 5, 5, {100, 100, 5, 5}},
        // Bounds go outward to whole pixels; the remembered rectangle rounds halves away from zero.
        {{100.5f, 100.2f, 300.4f, 250.7f}, true, 201, 151, {101, 100, 200, 151}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.selection.left << "," << c.selection.top << "," << c.selection.right
                                        << "," << c.selection.bottom);
        // A marker that no case produces, so a refused finish can be shown to leave the remembered
        // rectangle alone.
        setting->setLastCaptureRect(1, 2, 3, 4);
        WinCap* cap = openWithSelection(RECT{10, 10, 50, 50});
        ASSERT_TRUE(cap);
        // Set directly, since a RECT cannot hold the fractions these cases need.
        cap->cutMask->selection = c.selection;
        std::vector<uint8_t> pixels;
        int w = 0, h = 0;
        EXPECT_EQ(cap->renderSelection(pixels, w, h, true, true), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(w, c.width);
            EXPECT_EQ(h, c.height);
            ASSERT_EQ(pixels.size(), size_t(w) * h * 4);
            // The first pixel comes from (floor(left), floor(top)), alpha opaque.
            uint32_t first = uint32_t(pixels[2]) << 16 | uint32_t(pixels[1]) << 8 | pixels[0];
            EXPECT_EQ(first, PatternWindow::colorAt(int(c.selection.left), int(c.selection.top)));
            EXPECT_EQ(pixels[3], 255);
        }
        press(cap, VK_RETURN);
        EXPECT_EQ(TestUtil::filesIn(shotDir()).size(), c.accepted ? 1u : 0u);
        EXPECT_EQ(WinCap::instance != nullptr, !c.accepted) << "a refused finish keeps the window open";
        int r[4];
        ASSERT_TRUE(setting->getLastCaptureRect(r[0], r[1], r[2], r[3]));
        const std::vector<int> expected =
            c.accepted ? std::vector<int>(c.remembered, c.remembered + 4) : std::vector<int>({1, 2, 3, 4});
        EXPECT_EQ(std::vector<int>(r, r + 4), expected);
        // After a refused finish the window is still open and would stand in the way of the next
        // case.
        close();
        // The next case counts the files in the same folder, so this one's must go.
        for (const std::wstring& f : TestUtil::filesIn(shotDir())) DeleteFileW((shotDir() + L"\\" + f).c_str());
    }
}

TEST_F(CaptureOutput, EscClosesWithoutOutputUnlessAutoSaveIsOn) {
    // With automatic saving on, action 0 writes only the file, without the clipboard image that
    // Enter adds, and action 3 copies only the image. With it off, Esc leaves nothing behind.
    struct Case {
        bool autoSave;
        int action;
        int files;
        bool image;
    } cases[] = {{false, 0, 0, false}, {true, 0, 1, false}, {true, 3, 0, true}};
    const RECT area{150, 160, 250, 220};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "autoSave " << c.autoSave << " action " << c.action);
        setting->setFeatureBool(L"autoSaveAfterCapture", c.autoSave);
        setting->setFeatureInt(L"captureFinishAction", c.action);
        setting->setLastCaptureRect(1, 2, 3, 4);
        emptyClipboard();
        size_t historyBefore = setting->loadHistoryItems().size();
        WinCap* cap = openWithSelection(area);
        ASSERT_TRUE(cap);
        press(cap, VK_ESCAPE);
        EXPECT_EQ(WinCap::instance, nullptr);
        std::vector<std::wstring> files = TestUtil::filesIn(shotDir());
        ASSERT_EQ(int(files.size()), c.files);
        if (c.files) {
            // rfind with position 0 looks only at the start of the name, so this is a prefix
            // check.
            EXPECT_EQ(files[0].rfind(L"Korvane_auto_", 0), 0u) << files[0];
            CaptureTest::Png png = CaptureTest::readPng(shotDir() + L"\\" + files[0]);
            ASSERT_EQ(png.width, 100u);
            expectPatternAt(png, area.left, area.top);
            auto history = setting->loadHistoryItems();
            ASSERT_EQ(history.size(), historyBefore + 1);
            // The entry has its own source name, which tells an automatic save from a capture
            // finished with Enter.
            EXPECT_TRUE(std::any_of(history.begin(), history.end(),
                                    [](const Setting::HistoryItem& h) { return h.source == L"autosave"; }));
            DeleteFileW((shotDir() + L"\\" + files[0]).c_str());
        }
        ClipboardState clip = readClipboard();
        EXPECT_EQ(clip.dibV5, c.image);
        // Closing never updates the last capture rectangle.
        int r[4];
        ASSERT_TRUE(setting->getLastCaptureRect(r[0], r[1], r[2], r[3]));
        EXPECT_EQ(std::vector<int>(r, r + 4), std::vector<int>({1, 2, 3, 4}));
    }
}

TEST_F(CaptureOutput, TheCapturedCursorIsBlendedInOnlyWhileShown) {
    WinCap* cap = openWithSelection(RECT{100, 100, 200, 200});
    ASSERT_TRUE(cap);
    // A 2 x 1 cursor at screen (120, 130) with hotspot (1, 0): an opaque blue pixel at (119, 130) and a half
    // transparent black one at (120, 130); the screen there is white.
    cap->effects.cursorPixels = {255, 0, 0, 255, 0, 0, 0, 128};
    cap->effects.cursorWidth = 2;
    cap->effects.cursorHeight = 1;
    cap->effects.cursorHotspotX = 1;
    cap->effects.cursorHotspotY = 0;
    // The pointer position is in screen coordinates, so the window's origin is added to the point
    // (120, 130) in the window. The hotspot is one pixel in, so the cursor's left column falls on
    // 119.
    cap->press.cursorScreenPos = POINT{120 + cap->x, 130 + cap->y};
    cap->effects.cursorValid = true;
    // The hidden round shows that the background is white and that a valid cursor image alone is
    // not enough to have it drawn.
    for (bool shown : {false, true}) {
        SCOPED_TRACE(shown ? "shown" : "hidden");
        cap->effects.showCursor = shown;
        std::vector<uint8_t> pixels;
        int w = 0, h = 0;
        ASSERT_TRUE(cap->renderSelection(pixels, w, h, true, false));
        // Turns window coordinates into an offset in the rendered selection, which starts at (100,
        // 100) and is 100 wide: (119, 130) is row 30, column 19, so byte (30 x 100 + 19) x 4 =
        // 12076.
        auto at = [&](int x, int y) {
            const uint8_t* p = &pixels[(size_t(y - 100) * w + (x - 100)) * 4];
            return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
        };
        EXPECT_EQ(at(119, 130), shown ? 0xFF0000FFu : 0xFFFFFFFFu);
        // (0 x 128 + 255 x 127) / 255 = 127
        EXPECT_EQ(at(120, 130), shown ? 0xFF7F7F7Fu : 0xFFFFFFFFu);
        // The pixel just right of the cursor must stay white, which shows that the blend keeps to
        // the cursor's width.
        EXPECT_EQ(at(121, 130), 0xFFFFFFFFu);
    }
}

TEST_F(CaptureOutput, CommandKeysActByStage) {
    WinCap* cap = openWithSelection(RECT{300, 300, 400, 380});
    ASSERT_TRUE(cap);
    // An arrow key moves a selection without shapes by one pixel.
    SendMessageW(cap->hwnd, WM_KEYDOWN, VK_RIGHT, 1);
    SendMessageW(cap->hwnd, WM_KEYDOWN, VK_UP, 1);
    EXPECT_EQ(cap->cutMask->selection.left, 301);
    EXPECT_EQ(cap->cutMask->selection.top, 299);
    // The right edge went along from 400 to 401, so the arrow key moved the selection and did not
    // resize it.
    EXPECT_EQ(cap->cutMask->selection.right, 401);
    // The show-cursor key flips the flag; undo without annotation does nothing; an unknown command is refused.
    bool before = cap->effects.showCursor;
    EXPECT_TRUE(cap->handleCommand(L"cmd_show_cursor"));
    EXPECT_NE(cap->effects.showCursor, before);
    // The return value says whether the command was taken, not whether it changed anything: an
    // undo with nothing to undo still counts as handled.
    EXPECT_TRUE(cap->handleCommand(L"cmd_undo"));
    EXPECT_FALSE(cap->handleCommand(L"cmd_delete_sel"));
    EXPECT_FALSE(cap->handleCommand(L"capture_fullscreen"));
    // A locked window takes no command.
    cap->commandLock = true;
    EXPECT_FALSE(cap->handleCommand(L"cmd_done"));
    cap->commandLock = false;
    // The wheel above the selection moves it by two pixels a step.
    EXPECT_TRUE(cap->wheelNudgeSelection(POINT{350, 200}, 1));
    EXPECT_EQ(cap->cutMask->selection.top, 301);
    // (100, 100) is both left of and above the selection, so no direction can be chosen and the
    // call reports false.
    EXPECT_FALSE(cap->wheelNudgeSelection(POINT{100, 100}, 1)) << "a corner region is not beside the selection";
    close();

    // In the selecting stage Enter does nothing and Tab toggles the colour format; Esc closes.
    WinCap::init(WinCap::Capture);
    ASSERT_TRUE(TestUtil::pumpUntil([] { return WinCap::instance && IsWindowVisible(WinCap::instance->hwnd); },
                                    std::chrono::seconds(15)));
    cap = WinCap::instance;
    SendMessageW(cap->hwnd, WM_KEYDOWN, VK_RETURN, 1);
    EXPECT_EQ(WinCap::instance, cap);
    bool rgb = cap->magnifier->pixelFormatRgb;
    SendMessageW(cap->hwnd, WM_KEYDOWN, VK_TAB, 1);
    EXPECT_NE(cap->magnifier->pixelFormatRgb, rgb);
    press(cap, VK_ESCAPE);
    EXPECT_EQ(WinCap::instance, nullptr);
    EXPECT_TRUE(TestUtil::filesIn(shotDir()).empty());
}

TEST_F(CaptureOutput, GlobalCommandKeysFollowTheContext) {
    // Reads the global list anew at each call, so every check sees the state after the latest
    // sync.
    auto chords = [] {
        std::vector<std::wstring> out;
        for (const HookBinding& b : commandHookBindings) out.push_back(b.chord);
        return out;
    };
    WinCap::syncGlobalCommandKeys(4, false);
    EXPECT_EQ(chords(), (std::vector<std::wstring>{L"`", L"F2", L"F1"}));
    // The result holds only the new chord: a sync replaces the earlier bindings and does not add
    // to them.
    WinCap::syncGlobalCommandKeys(1, true);
    EXPECT_EQ(chords(), (std::vector<std::wstring>{L"Space"}));
    // A context without keys empties the list, which also leaves no binding behind for later
    // tests.
    WinCap::syncGlobalCommandKeys(0, false);
    EXPECT_TRUE(commandHookBindings.empty());
}

TEST_F(CaptureOutput, SilentFullScreenCaptureWritesTheWholeScreen) {
    // The capture sound it plays is a resource of the program.
    HRSRC sound = FindResourceW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1001), L"WAVE");
    ASSERT_TRUE(sound);
    // A resource has no terminating zero, so exactly four characters are taken: the tag every WAV
    // file starts with.
    EXPECT_EQ(std::string(static_cast<const char*>(LockResource(LoadResource(nullptr, sound))), 4), "RIFF");
    setting->setFeatureInt(L"captureFinishAction", 0);
    // The silentCapture setting is left at its default, which lets the capture run without a
    // window.
    captureFullscreen();
    EXPECT_EQ(WinCap::instance, nullptr) << "the capture window opened";
    std::vector<std::wstring> files = TestUtil::filesIn(shotDir());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(std::regex_match(files[0], kCaptureName)) << files[0];
    CaptureTest::Png png = CaptureTest::readPng(shotDir() + L"\\" + files[0]);
    // The virtual screen spans all monitors, so the image has to cover them together and not just
    // the primary one.
    const int w = GetSystemMetrics(SM_CXVIRTUALSCREEN), h = GetSystemMetrics(SM_CYVIRTUALSCREEN);
    ASSERT_EQ(int(png.width), w);
    ASSERT_EQ(int(png.height), h);
    // Compares from (0, 0), so this needs a virtual screen that begins at the origin.
    expectPatternAt(png, 0, 0);
    EXPECT_TRUE(readClipboard().dibV5);
    expectOpaque(clipboardPng(root.file(L"clip.png")), "clipboard PNG");
    auto history = setting->loadHistoryItems();
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].source, L"fullscreen");
    // The thumbnail file is named after the id of the history entry.
    expectOpaque(CaptureTest::readPng(setting->thumbDir() + L"\\" + history[0].id + L".png"), "thumbnail");
    int r[4];
    ASSERT_TRUE(setting->getLastCaptureRect(r[0], r[1], r[2], r[3]));
    EXPECT_EQ(std::vector<int>(r, r + 4), std::vector<int>({0, 0, w, h}));
}

TEST_F(CaptureOutput, RepeatCaptureClipsTheLastRectangleToTheScreen) {
    const int sw = GetSystemMetrics(SM_CXVIRTUALSCREEN), sh = GetSystemMetrics(SM_CYVIRTUALSCREEN);
    // The second case starts 30 left of and 20 above the screen, so 80 - 30 = 50 and 60 - 20 = 40
    // pixels remain. In the third only 20 x 10 lie inside the corner, and the last lies wholly
    // outside.
    struct Case {
        int x, y, w, h;
        int width, height;  // 0: nothing captured
    } cases[] = {
        {100, 120, 50, 40, 50, 40},
        {-30, -20, 80, 60, 50, 40},
        {sw - 20, sh - 10, 100, 100, 20, 10},
        {sw + 10, 0, 100, 100, 0, 0},
    };
    size_t written = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        setting->setFeatureInt(L"captureFinishAction", 0);
        setting->setLastCaptureRect(c.x, c.y, c.w, c.h);
        // Files pile up over the cases, so the new one is found as the name that was not there
        // before.
        std::vector<std::wstring> before = TestUtil::filesIn(shotDir());
        captureRepeat();
        std::vector<std::wstring> files = TestUtil::filesIn(shotDir());
        ASSERT_EQ(files.size(), before.size() + (c.width ? 1 : 0));
        if (c.width) {
            ++written;
            auto added = std::find_if(files.begin(), files.end(), [&](const std::wstring& f) {
                return std::find(before.begin(), before.end(), f) == before.end();
            });
            CaptureTest::Png png = CaptureTest::readPng(shotDir() + L"\\" + *added);
            EXPECT_EQ(int(png.width), c.width);
            EXPECT_EQ(int(png.height), c.height);
            // The visible part starts at the screen edge where the stored position is negative,
            // hence the maximum with 0.
            expectPatternAt(png, std::max(c.x, 0), std::max(c.y, 0));
        }
        // The repeat capture leaves the remembered rectangle as it was.
        int r[4];
        ASSERT_TRUE(setting->getLastCaptureRect(r[0], r[1], r[2], r[3]));
        // Compared with the unclipped values: storing the clipped ones would shrink the rectangle
        // for later repeats.
        EXPECT_EQ(std::vector<int>(r, r + 4), std::vector<int>({c.x, c.y, c.w, c.h}));
    }
    auto history = setting->loadHistoryItems();
    EXPECT_EQ(history.size(), written);
    for (auto& item : history) EXPECT_EQ(item.source, L"capture");
}

TEST_F(CaptureOutput, WithoutSilentCaptureTheWindowOpensPreselected) {
    setting->setFeatureBool(L"silentCapture", false);
    captureFullscreen();
    ASSERT_TRUE(TestUtil::pumpUntil([] { return WinCap::instance && WinCap::instance->hwnd; }, std::chrono::seconds(15)));
    WinCap* cap = WinCap::instance;
    // The window opens past the selecting stage with the whole screen as the selection, and
    // nothing is written until the user finishes.
    EXPECT_EQ(cap->stage, WinCap::Selected);
    EXPECT_EQ(cap->cutMask->selection.right, cap->width);
    EXPECT_EQ(cap->cutMask->selection.bottom, cap->height);
    EXPECT_TRUE(TestUtil::filesIn(shotDir()).empty());
}

TEST_F(CaptureOutput, FocusedWindowCaptureTakesOnlyTheSettingsAndEditorOfItsOwn) {
    setting->setFeatureBool(L"saveWindowName", true);
    // A window of this process that is not one of the program's captured windows: nothing happens.
    SetForegroundWindow(pattern->hwnd);
    // The foreground change need not be complete when SetForegroundWindow returns, and the capture
    // picks its window by it, so the test waits for it.
    ASSERT_TRUE(TestUtil::pumpUntil([&] { return GetForegroundWindow() == pattern->hwnd; }));
    captureFocusedWindow();
    EXPECT_TRUE(TestUtil::filesIn(shotDir()).empty());

    // The settings window is captured under the focused-window template.
    WinSetting::show(0);
    ASSERT_TRUE(WinSetting::instance && WinSetting::instance->hwnd);
    HWND settings = WinSetting::instance->hwnd;
    SetForegroundWindow(settings);
    ASSERT_TRUE(TestUtil::pumpUntil([&] { return GetForegroundWindow() == settings; }));
    // Measured before the capture, as the window is destroyed before the image size and the
    // remembered rectangle are compared with it.
    RECT r{};
    GetWindowRect(settings, &r);
    captureFocusedWindow();
    DestroyWindow(settings);
    // Waits until the settings window has cleared its instance pointer, so it does not stay on for
    // the next test.
    TestUtil::pumpUntil([] { return WinSetting::instance == nullptr; }, std::chrono::seconds(2));
    std::vector<std::wstring> files = TestUtil::filesIn(shotDir());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].rfind(L"焦点窗口_", 0), 0u);
    CaptureTest::Png png = CaptureTest::readPng(shotDir() + L"\\" + files[0]);
    EXPECT_EQ(int(png.width), r.right - r.left);
    EXPECT_EQ(int(png.height), r.bottom - r.top);
    auto history = setting->loadHistoryItems();
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].source, L"focused");
    int x = 0, y = 0, w = 0, h = 0;
    ASSERT_TRUE(setting->getLastCaptureRect(x, y, w, h));
    EXPECT_EQ(std::vector<int>({x, y, w, h}), std::vector<int>({int(r.left), int(r.top), int(png.width), int(png.height)}));
}

TEST_F(CaptureOutput, EnterOverTheCodePopupCopiesTheCodeTextOnly) {
    WinCap* cap = openWithSelection(RECT{300, 300, 400, 380});
    ASSERT_TRUE(cap);
    // The code box is put in by hand, so the test does not depend on a code being recognized in
    // the image.
    CodeBox box;
    box.text = L"https://example.invalid/qr";
    box.buttonRect = D2D1::RectF(330, 320, 366, 356);
    cap->cutMask->codeBoxes = {box};
    cap->recognition->showCodeChip(0);
    ASSERT_TRUE(cap->recognition->codePopup);
    // With the popup open Enter belongs to it: the code text is copied and the capture closes
    // without writing a file, though an area is selected.
    press(cap, VK_RETURN);
    EXPECT_EQ(WinCap::instance, nullptr);
    EXPECT_TRUE(TestUtil::filesIn(shotDir()).empty());
    EXPECT_EQ(Nimb::getClipboardText(), L"https://example.invalid/qr");
}

TEST_F(CaptureOutput, EscDuringARunningRecordingAsksFirst) {
    // RegisterHotKey fails while another registration holds the same key, so a success means that
    // Esc is free. The probe gives the key back at once, or it would block the capture window
    // itself. 0xBFFF is the highest id open to an application.
    auto escFree = [] {
        if (!RegisterHotKey(nullptr, 0xBFFF, 0, VK_ESCAPE)) return false;
        UnregisterHotKey(nullptr, 0xBFFF);
        return true;
    };
    // Sets up only the state of a recording, with the stage, the parameter object and the flags of
    // the bar, and starts no real one. A failed opening comes back as null for the caller to
    // check.
    auto startRecording = [&](bool paused) {
        WinCap* cap = openWithSelection(RECT{300, 300, 400, 380});
        if (!cap) return cap;
        cap->stage = WinCap::Recording;
        cap->capVideo = std::make_unique<CapVideo>(cap);
        cap->capVideo->mp4 = std::make_unique<VideoMp4::DESKTOPCAPTUREPARAMS>();
        cap->capVideo->bar = new ToolVideo();
        cap->capVideo->bar->recording = true;
        cap->capVideo->bar->paused = paused;
        return cap;
    };
    WinCap* cap = startRecording(false);
    ASSERT_TRUE(cap);
    EXPECT_FALSE(escFree()) << "the capture window holds Esc";
    press(cap, VK_ESCAPE);
    ASSERT_EQ(WinCap::instance, cap);
    ASSERT_TRUE(SettingUi::Modal::current) << "no question";
    // The question needs Esc for itself, so the capture window has to let go of the key while it
    // is open.
    EXPECT_TRUE(escFree()) << "Esc stays held while the question is open";
    // No: the recording goes on and the window takes Esc again.
    SettingUi::Modal::current->finish(false, true);
    // The key is taken back only after the answer has been processed, so the test pumps until the
    // probe finds it held again.
    TestUtil::pumpUntil([&] { return !escFree(); });
    EXPECT_EQ(WinCap::instance, cap);
    EXPECT_TRUE(cap->capVideo->mp4);
    EXPECT_FALSE(escFree());
    // Yes: the window closes.
    press(cap, VK_ESCAPE);
    ASSERT_TRUE(SettingUi::Modal::current);
    // Answers yes. Closing then runs through the message queue, so the end is waited for and not
    // checked at once.
    SettingUi::Modal::current->finish(true, true);
    EXPECT_TRUE(TestUtil::pumpUntil([] { return WinCap::instance == nullptr; }));

    // A paused recording closes at once, without asking.
    cap = startRecording(true);
    ASSERT_TRUE(cap);
    press(cap, VK_ESCAPE);
    EXPECT_FALSE(SettingUi::Modal::current);
    EXPECT_TRUE(TestUtil::pumpUntil([] { return WinCap::instance == nullptr; }));
    EXPECT_TRUE(TestUtil::filesIn(shotDir()).empty());
}

TEST_F(CaptureOutput, CtrlCBeforeASelectionCopiesThePixelColourAndEndsTheCapture) {
    // The pointer rests at (1500, 900), where the pattern is (230, 200, 40).
    struct Case {
        bool rgb;
        const wchar_t* text;
    } cases[] = {{false, L"#E6C828"}, {true, L"rgb(230,200,40)"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rgb ? "rgb" : "hex");
        WinCap::init(WinCap::Capture);
        ASSERT_TRUE(TestUtil::pumpUntil([] { return WinCap::instance && IsWindowVisible(WinCap::instance->hwnd); },
                                        std::chrono::seconds(15)));
        WinCap* cap = WinCap::instance;
        cap->magnifier->pixelFormatRgb = c.rgb;
        {
            // WM_KEYDOWN carries only the C, so Ctrl has to be held while the message is handled.
            // The block ends the hold before messages are pumped again.
            HeldKey ctrl(VK_CONTROL);
            SendMessageW(cap->hwnd, WM_KEYDOWN, 'C', 1);
        }
        EXPECT_EQ(Nimb::getClipboardText(), c.text);
        // The text is on the clipboard as soon as the key is handled, but the window closes later,
        // so this part has to be waited for.
        EXPECT_TRUE(TestUtil::pumpUntil([] { return WinCap::instance == nullptr; }, std::chrono::seconds(5)))
            << "the capture stays open";
    }
    EXPECT_TRUE(TestUtil::filesIn(shotDir()).empty());
}
