// The capture roads as a person takes them: Korvane.exe itself over a full-screen pattern, driven with the real
// pointer and keyboard through the X server, checked by what the screen shows and by what it wrote (ImageMagick,
// local.json).
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

#include "Core/ClipboardTransfer.h"
#include "Nimb/Util.h"
#include "Support/ProgramRun.h"

using namespace ProgramRun;

namespace {

// Share of the pixels of the saved capture (taken at origin on the screen) in a rectangle that differ from the
// pattern.
double changedShare(const LoadedImage& image, POINT origin, const RECT& r) {
    int changed = 0, all = 0;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x, ++all)
            if (channelDistance(at(image, x - origin.x, y - origin.y), patternColor(x, y)) > 24) ++changed;
    return all ? double(changed) / all : 0;
}

// Each test runs over the pattern.
class ProgramCaptureRoads : public testing::Test {
protected:
    const RECT selection{100, 100, 700, 500};
    PatternScreen pattern;

    void SetUp() override { xdotool("mousemove 1800 1000"); }

    // The main bar once the run started and the area is selected.
    std::optional<Window> selectArea(Korvane& korvane) {
        return korvane.started() ? ProgramRun::selectArea(korvane, selection) : std::nullopt;
    }
    bool showsCurrent(const Window& bar, int button) { return showsCurrentTool(bar, button); }
    // A click on the tool's button (the bar from selectArea is on the screen); true once the bar shows it as the
    // current tool.
    bool pick(const Window& bar, int button) { return click(mainBarButton(bar, button)) && showsCurrent(bar, button); }

    // The one file saved by the run.
    LoadedImage savedCapture(Korvane& korvane) {
        std::vector<std::wstring> files;
        ProcessTest::waitFor([&] { return (files = TestUtil::filesIn(korvane.shots())).size() == 1; }, 30000);
        return files.size() == 1 ? loadImageFile(korvane.shots() + L"\\" + files[0]) : LoadedImage{};
    }
};

}  // namespace

// The main bar keeps answering after a shape was drawn: Arrow, a drag, Pen, a stroke, then Text and the check
// button, all through the bar.
TEST_F(ProgramCaptureRoads, TheMainBarAnswersAfterAnArrowDragAndAPenStroke) {
    Korvane korvane;
    std::optional<Window> bar = selectArea(korvane);
    ASSERT_TRUE(bar) << "no main bar under the selection";

    ASSERT_TRUE(pick(*bar, Bar::Arrow));
    ASSERT_TRUE(drag({200, 180}, {360, 300}));
    ASSERT_TRUE(pick(*bar, Bar::Pen)) << "the bar did not take the pen after the arrow";
    ASSERT_TRUE(drag({420, 380}, {620, 440}));
    EXPECT_TRUE(pick(*bar, Bar::Text)) << "the bar did not take the text tool after the pen stroke";

    ASSERT_TRUE(click(mainBarButton(*bar, Bar::Done)));
    ASSERT_EQ(korvane.waitExit(30000), std::optional<DWORD>(0)) << "the check button did not finish the capture";
    LoadedImage saved = savedCapture(korvane);
    ASSERT_EQ(saved.width, 600);
    const POINT origin{selection.left, selection.top};
    EXPECT_GT(changedShare(saved, origin, RECT{330, 270, 365, 305}), 0.2) << "no arrow head";
    EXPECT_GT(changedShare(saved, origin, RECT{500, 395, 540, 430}), 0.1) << "no pen stroke";
    EXPECT_LT(changedShare(saved, origin, RECT{110, 420, 300, 490}), 0.01) << "ink where nothing was drawn";
}

// After a pen stroke, resting on the Arrow button opens its member picker; a click on the button still picks the
// arrow, and the next drag draws one instead of moving the selection.
TEST_F(ProgramCaptureRoads, AClickOnAGroupButtonWithItsPickerOpenPicksTheTool) {
    Korvane korvane;
    std::optional<Window> bar = selectArea(korvane);
    ASSERT_TRUE(bar) << "no main bar under the selection";

    // A pen stroke first, picked on the bar.
    ASSERT_TRUE(pick(*bar, Bar::Pen));
    ASSERT_TRUE(drag({420, 420}, {620, 460}));
    // The pointer rests on a few buttons of the bar, each until its tooltip shows, the Arrow button last.
    auto restOn = [&](int button) {
        const POINT at = mainBarButton(*bar, button);
        return xdotool("mousemove " + std::to_string(at.x) + " " + std::to_string(at.y)) &&
               korvane.waitWindow([&](const Window& w) {
                   return w.height() < 30 && w.rect.top < bar->rect.top && w.rect.left <= at.x && w.rect.right >= at.x;
               });
    };
    ASSERT_TRUE(restOn(Bar::Text)) << "no tooltip";
    ASSERT_TRUE(restOn(Bar::Pen)) << "no tooltip";
    ASSERT_TRUE(restOn(Bar::Arrow)) << "no tooltip";
    ASSERT_TRUE(korvane.waitWindow([&](const Window& w) {
        return w.rect.bottom <= bar->rect.top && w.rect.bottom > bar->rect.top - 20 && w.height() == 48;
    })) << "no member picker over the Arrow button";
    const POINT arrow = mainBarButton(*bar, Bar::Arrow);
    ASSERT_TRUE(click(arrow));
    EXPECT_TRUE(showsCurrent(*bar, Bar::Arrow)) << "the click did not pick the arrow";
    ASSERT_TRUE(drag({250, 200}, {450, 350}));
    ASSERT_TRUE(click(mainBarButton(*bar, Bar::Done)));
    ASSERT_EQ(korvane.waitExit(30000), std::optional<DWORD>(0));
    LoadedImage saved = savedCapture(korvane);
    ASSERT_EQ(saved.width, 600) << "the selection changed";
    ASSERT_EQ(saved.height, 400);
    EXPECT_GT(changedShare(saved, POINT{selection.left, selection.top}, RECT{420, 320, 455, 355}), 0.2)
        << "no arrow drawn";
}

// F1 with the program resident: from the key to the capture window's first frame the screen never shows black (the
// shield that catches early clicks shows the grabbed screen where layered windows are not composed).
TEST_F(ProgramCaptureRoads, NothingBlackShowsBetweenF1AndTheFirstFrame) {
    // Without window detection the selecting window stays dimmed all over.
    Korvane korvane(L",\"findWindowElements\":false", L"");
    ASSERT_TRUE(korvane.started());
    // The hotkeys are registered while the tray icon is made: F1 once the program holds it.
    ASSERT_TRUE(waitHotkeyHeld(VK_F1)) << "the program never registered F1";

    // The screen is watched through GDI, which sees what Wine shows, many times faster than an X screenshot.
    const RECT patch{700, 400, 760, 440};
    std::atomic<bool> watching{true}, sawBlack{false}, sawDimmed{false};
    std::thread watcher([&] {
        HDC screen = GetDC(nullptr);
        HDC memory = CreateCompatibleDC(screen);
        const int w = patch.right - patch.left, h = patch.bottom - patch.top;
        BITMAPINFO bi{};
        bi.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB};
        void* bits = nullptr;
        HBITMAP bitmap = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        HGDIOBJ old = SelectObject(memory, bitmap);
        while (watching) {
            BitBlt(memory, 0, 0, w, h, screen, patch.left, patch.top, SRCCOPY);
            int black = 0, dimmed = 0;
            const auto* p = static_cast<const uint32_t*>(bits);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const uint32_t c = p[y * w + x] & 0xFFFFFF;
                    if (channelDistance(c, 0) <= 12) ++black;
                    const uint32_t expected = patternColor(patch.left + x, patch.top + y);
                    uint32_t dim = 0;
                    for (int shift : {0, 8, 16}) dim |= uint32_t(std::lround(((expected >> shift) & 255) * 0.54)) << shift;
                    if (channelDistance(c, dim) <= 3) ++dimmed;
                }
            if (black > w * h * 9 / 10) sawBlack = true;
            if (dimmed > w * h * 9 / 10) sawDimmed = true;
            Sleep(1);
        }
        SelectObject(memory, old);
        DeleteObject(bitmap);
        DeleteDC(memory);
        ReleaseDC(nullptr, screen);
    });
    key("F1");
    const bool opened = korvane.waitCapture().has_value();
    ProcessTest::waitFor([&] { return sawDimmed.load(); }, 20000);
    watching = false;
    watcher.join();
    ASSERT_TRUE(opened) << "no capture window after F1";
    EXPECT_TRUE(sawDimmed) << "the capture window's dimmed first frame never showed";
    EXPECT_FALSE(sawBlack) << "the screen went black before the capture window showed";
    key("Escape");
}

namespace {

// A plain white window of the test over a rectangle of the screen.
class WhiteWindow : public ProcessTest::DesktopWindowThread {
public:
    explicit WhiteWindow(RECT r)
        : DesktopWindowThread(L"", [r] {
              WNDCLASSW wc{};
              wc.lpfnWndProc = DefWindowProcW;
              wc.hInstance = GetModuleHandleW(nullptr);
              wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
              wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
              wc.lpszClassName = L"KorvaneTestWhiteWindow";
              RegisterClassW(&wc);
              return CreateWindowExW(WS_EX_TOOLWINDOW, wc.lpszClassName, L"white", WS_POPUP | WS_VISIBLE, r.left, r.top,
                                     r.right - r.left, r.bottom - r.top, nullptr, nullptr, wc.hInstance, nullptr);
          }) {}
};

uint32_t dimmedPattern(int x, int y) {
    const uint32_t c = patternColor(x, y);
    uint32_t out = 0;
    for (int shift : {0, 8, 16}) out |= uint32_t(std::lround(((c >> shift) & 255) * 0.54)) << shift;
    return out;
}

// Pixels of the dark grey magnifier panel in an image.
int magnifierPixels(const LoadedImage& image) {
    int n = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            if (channelDistance(at(image, x, y), 0x1E1E1F) <= 2) ++n;
    return n;
}

}  // namespace

// A right click steps back from a selection to selecting: the magnifier reads where the pointer is and the window
// under it is proposed at once, without a move of the pointer.
TEST_F(ProgramCaptureRoads, AfterARightClickStepBackTheMagnifierAndTheProposalFollowThePointer) {
    const RECT white{1300, 200, 1700, 500};
    WhiteWindow window(white);
    Korvane korvane;
    ASSERT_TRUE(selectArea(korvane)) << "no main bar under the selection";
    // The pointer goes over the white window while the selection stands, then the right button steps back.
    ASSERT_TRUE(xdotool("mousemove 1500 350"));
    ASSERT_TRUE(xdotool("click 3"));
    EXPECT_TRUE(waitScreen(RECT{1100, 100, 1900, 700}, [&](const LoadedImage& s) {
        // The magnifier beside the pointer, and the white window framed (the accent on its left edge).
        const uint32_t accent = 0x34C759;
        return magnifierPixels(s) > 3000 && channelDistance(at(s, white.left + 1 - 1100, 420 - 100), accent) <= 8;
    })) << "no magnifier at the pointer or no proposed window";
    LoadedImage old = screenshot(RECT{selection.right - 250, selection.bottom - 250, selection.right + 250,
                                      selection.bottom + 250});
    EXPECT_LT(magnifierPixels(old), 300) << "the magnifier stayed where the selection ended";
    EXPECT_TRUE(korvane.running());
}

// Text typed close to the selection's right edge is cut at the edge on screen, as in the capture.
TEST_F(ProgramCaptureRoads, TextAtTheSelectionEdgeIsCutOnScreenAsInTheCapture) {
    Korvane korvane;
    std::optional<Window> bar = selectArea(korvane);
    ASSERT_TRUE(bar) << "no main bar under the selection";
    ASSERT_TRUE(pick(*bar, Bar::Text));
    ASSERT_TRUE(click(POINT{selection.right - 60, 250}));
    ASSERT_TRUE(xdotool("type --delay 30 WWWWWWWWWWWW"));
    xdotool("mousemove 1800 1000");
    // The text reaches the edge inside the selection...
    ASSERT_TRUE(waitScreen(RECT{selection.right - 30, 230, selection.right, 290}, [](const LoadedImage& s) {
        int ink = 0;
        for (int y = 0; y < s.height; ++y)
            for (int x = 0; x < s.width; ++x)
                if (channelDistance(at(s, x, y), patternColor(x + 670, y + 230)) > 60) ++ink;
        return ink > 40;
    })) << "no text at the edge";
    // ...and nothing of it shows beyond, where the screen stays dimmed.
    LoadedImage beyond = screenshot(RECT{selection.right + 6, 230, selection.right + 200, 290});
    ASSERT_EQ(beyond.width, 194);
    int ink = 0;
    for (int y = 0; y < beyond.height; ++y)
        for (int x = 0; x < beyond.width; ++x)
            if (channelDistance(at(beyond, x, y), dimmedPattern(x + selection.right + 6, y + 230)) > 12) ++ink;
    EXPECT_EQ(ink, 0) << "the text runs past the selection on screen";

    ASSERT_TRUE(click(mainBarButton(*bar, Bar::Done)));
    ASSERT_EQ(korvane.waitExit(30000), std::optional<DWORD>(0));
    LoadedImage saved = savedCapture(korvane);
    ASSERT_EQ(saved.width, 600);
    EXPECT_GT(changedShare(saved, POINT{selection.left, selection.top}, RECT{680, 240, 700, 280}), 0.05)
        << "the capture holds no text at its edge";
}

// When a malformed config.json was reported by a message box, the capture window that opens next takes the keys:
// Return closes the box, then Esc closes the capture and the run ends.
TEST_F(ProgramCaptureRoads, AfterTheMalformedConfigMessageTheCaptureWindowTakesTheKeyboard) {
    Korvane korvane(L"", L"--auto-quit=true --enter=capture", std::string("{\"common\":{\"language\":"));
    ASSERT_TRUE(korvane.started());
    std::optional<Window> box = korvane.waitWindow([](const Window& w) { return w.cls == L"#32770"; }, 60000);
    ASSERT_TRUE(box) << "no message box about the malformed config.json";
    // Return once the box is the window in front (it then has the keyboard).
    ASSERT_TRUE(ProcessTest::waitFor([&] { return GetForegroundWindow() == box->hwnd; }, 30000))
        << "the message box never came to the front";
    // Under load Wine can make the box the window in front before the X server gives it the keyboard, and the key
    // is then lost: Return is pressed again, 10 s apart, only while the box is still open and in front (a box that
    // took the key but is slow to go leaves the front, and a second Return would reach the capture window).
    const auto boxOpen = [&] { return IsWindow(box->hwnd) != FALSE; };
    for (int press = 0; press < 3 && boxOpen() && GetForegroundWindow() == box->hwnd; ++press) {
        key("Return");
        ProcessTest::waitFor([&] { return !boxOpen(); }, 10000);
    }
    ASSERT_TRUE(ProcessTest::waitFor([&] { return !boxOpen(); }, 30000)) << "Return did not close the message box";
    ASSERT_TRUE(korvane.waitCapture()) << "no capture window after the message; the program "
                                       << (korvane.running() ? "still runs" : "has ended");
    ASSERT_TRUE(ProcessTest::waitFor([&] { return korvane.captureTakesPointer(); })) << "the shield stays";
    key("Escape");
    EXPECT_EQ(korvane.waitExit(15000), std::optional<DWORD>(0)) << "Esc did not reach the capture window";
}

// An area capture with every drawing tool of the main bar, then the check button: the saved file and the clipboard
// hold the selection, opaque, with each shape where it was drawn (the rectangle rubbed out again by the eraser),
// and the history lists the file.
TEST_F(ProgramCaptureRoads, EveryDrawingToolThenTheCheckButtonSavesAndCopies) {
    if (OpenClipboard(nullptr)) {
        EmptyClipboard();
        CloseClipboard();
    }
    Korvane korvane;
    std::optional<Window> bar = selectArea(korvane);
    ASSERT_TRUE(bar) << "no main bar under the selection";
    // Six cells of 200 x 200 over the selection, one tool in each.
    ASSERT_TRUE(pick(*bar, Bar::Rect));
    ASSERT_TRUE(drag({130, 130}, {270, 270}));
    ASSERT_TRUE(pick(*bar, Bar::Arrow));
    ASSERT_TRUE(drag({330, 140}, {470, 260}));
    ASSERT_TRUE(pick(*bar, Bar::Pen));
    ASSERT_TRUE(drag({530, 140}, {670, 260}));
    ASSERT_TRUE(pick(*bar, Bar::Text));
    ASSERT_TRUE(click(POINT{130, 380}));
    ASSERT_TRUE(xdotool("type --delay 30 Korvane"));
    ASSERT_TRUE(pick(*bar, Bar::Number));
    ASSERT_TRUE(click(POINT{400, 400}));
    ASSERT_TRUE(pick(*bar, Bar::Mosaic));
    ASSERT_TRUE(drag({530, 330}, {670, 470}));
    ASSERT_TRUE(pick(*bar, Bar::Eraser));
    ASSERT_TRUE(click(POINT{130, 200}));  // on the rectangle's left edge
    ASSERT_TRUE(click(mainBarButton(*bar, Bar::Done)));
    ASSERT_EQ(korvane.waitExit(30000), std::optional<DWORD>(0));

    LoadedImage saved = savedCapture(korvane);
    ASSERT_EQ(saved.width, 600);
    ASSERT_EQ(saved.height, 400);
    bool opaque = true;
    for (size_t i = 3; i < saved.pixels.size(); i += 4) opaque = opaque && saved.pixels[i] == 255;
    EXPECT_TRUE(opaque) << "the capture is not opaque";
    EXPECT_EQ(shell("identify -format '%[opaque]' " + quoted(korvane.shots() + L"\\" + TestUtil::filesIn(korvane.shots())[0])),
              "true");
    const POINT origin{selection.left, selection.top};
    struct Cell {
        const char* tool;
        RECT rect;
        double atLeast, atMost;
    } cells[] = {
        {"rectangle rubbed out", {110, 110, 290, 290}, 0, 0.005},
        {"arrow", {440, 230, 475, 265}, 0.2, 1},
        {"pen", {520, 130, 680, 270}, 0.02, 0.5},
        {"text", {125, 370, 260, 420}, 0.05, 0.8},
        {"number", {385, 385, 415, 415}, 0.5, 1},
        {"mosaic", {540, 340, 660, 460}, 0.5, 1},
        {"untouched", {300, 300, 360, 360}, 0, 0.005},
    };
    for (const Cell& c : cells) {
        const double share = changedShare(saved, origin, c.rect);
        EXPECT_GE(share, c.atLeast) << c.tool;
        EXPECT_LE(share, c.atMost) << c.tool;
    }

    // The clipboard holds the same picture.
    int width = 0, height = 0;
    std::vector<uint8_t> clip;
    if (OpenClipboard(nullptr)) {
        if (HANDLE dib = GetClipboardData(CF_DIB)) readClipboardDib(dib, width, height, clip);
        CloseClipboard();
    }
    ASSERT_EQ(width, 600);
    ASSERT_EQ(height, 400);
    int differ = 0;
    for (size_t i = 0; i + 3 < clip.size() && i + 3 < saved.pixels.size(); i += 4)
        if (std::abs(int(clip[i]) - saved.pixels[i]) > 2 || std::abs(int(clip[i + 1]) - saved.pixels[i + 1]) > 2 ||
            std::abs(int(clip[i + 2]) - saved.pixels[i + 2]) > 2)
            ++differ;
    EXPECT_EQ(differ, 0) << "the clipboard image differs from the file";

    bool listed = false;
    const std::wstring file = korvane.shots() + L"\\" + TestUtil::filesIn(korvane.shots())[0];
    ProcessTest::waitFor([&] {
        for (const HistoryItem& item : historyItems()) listed = listed || (item.filePath == file && item.source == L"capture");
        return listed;
    }, 10000);
    EXPECT_TRUE(listed) << "no history item for the capture";
}

// With the program resident: an area capture with F1, its repeat with the repeat chord (no window, the same area
// again) and the full-screen chord. Each file holds exactly what the screen showed, and the history lists all three.
TEST_F(ProgramCaptureRoads, AreaThenRepeatThenFullScreenCaptures) {
    TestUtil::TempDir shots;
    const std::string config =
        R"({"common":{"autoStart":false,"runAsAdmin":false,"language":"en-US","languageAuto":false,"updateCheckFreq":3},)"
        R"("shortcutKey":{"capture_fullscreen":"F7","capture_repeat":"F8"},"features":{"screenshotDir":")" +
        Nimb::toUtf8(jsonEscaped(shots.path())) + R"(","findWindowElements":false}})";
    Korvane korvane(L"", L"", config);
    ASSERT_TRUE(korvane.started());
    // The hotkeys are registered while the tray icon is made: F1 once the program holds it.
    ASSERT_TRUE(waitHotkeyHeld(VK_F1)) << "the program never registered F1";
    key("F1");
    ASSERT_TRUE(korvane.waitCapture()) << "no capture window after F1";
    ASSERT_TRUE(selectArea(korvane));
    key("Return");
    auto files = [&] { return TestUtil::filesIn(shots.path()); };
    ASSERT_TRUE(ProcessTest::waitFor([&] { return files().size() == 1 && !korvane.captureOpen(); }, 30000));

    key("F8");
    ASSERT_TRUE(ProcessTest::waitFor([&] { return files().size() == 2; }, 30000)) << "no repeated capture";
    EXPECT_FALSE(korvane.captureOpen()) << "the repeat opened the capture window";
    key("F7");
    ASSERT_TRUE(ProcessTest::waitFor([&] { return files().size() == 3; }, 30000)) << "no full-screen capture";
    // The screen as the X server shows it (the pattern, and the system tray's window over its corner).
    const LoadedImage screen = screenshot(RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)});
    ASSERT_GT(screen.width, 0);

    // Oldest first by their history.
    std::vector<HistoryItem> items;
    ProcessTest::waitFor([&] {
        items.clear();
        for (const HistoryItem& item : historyItems())
            if (item.filePath.rfind(shots.path(), 0) == 0) items.push_back(item);
        return items.size() == 3;
    }, 10000);
    ASSERT_EQ(items.size(), 3u);
    int areas = 0, screens = 0;
    for (const HistoryItem& item : items) {
        SCOPED_TRACE(Nimb::toUtf8(item.filePath));
        const LoadedImage image = loadImageFile(item.filePath);
        const bool full = item.source == L"fullscreen";
        EXPECT_TRUE(full || item.source == L"capture") << Nimb::toUtf8(item.source);
        (full ? screens : areas)++;
        const POINT origin = full ? POINT{0, 0} : POINT{selection.left, selection.top};
        ASSERT_EQ(image.width, full ? GetSystemMetrics(SM_CXSCREEN) : 600);
        ASSERT_EQ(image.height, full ? GetSystemMetrics(SM_CYSCREEN) : 400);
        int differ = 0;
        for (int y = 0; y < image.height; y += 7)
            for (int x = 0; x < image.width; x += 7)
                if (at(image, x, y) != at(screen, x + origin.x, y + origin.y)) ++differ;
        EXPECT_EQ(differ, 0) << "pixels that differ from the screen";
    }
    EXPECT_EQ(areas, 2);
    EXPECT_EQ(screens, 1);
}

// Over a control of a window the capture proposes the control; the wheel steps out to the window that holds it.
TEST_F(ProgramCaptureRoads, TheWheelStepsOutFromAControlToItsWindow) {
    const RECT parent{1200, 200, 1700, 600}, child{1250, 260, 1450, 360};
    ProcessTest::DesktopWindowThread window(L"", [&] {
        HWND top = CreateWindowExW(WS_EX_TOOLWINDOW, L"STATIC", L"", WS_POPUP | WS_VISIBLE | SS_WHITERECT, parent.left,
                                   parent.top, parent.right - parent.left, parent.bottom - parent.top, nullptr, nullptr,
                                   GetModuleHandleW(nullptr), nullptr);
        CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_GRAYRECT, child.left - parent.left,
                        child.top - parent.top, child.right - child.left, child.bottom - child.top, top, nullptr,
                        GetModuleHandleW(nullptr), nullptr);
        return top;
    });
    Korvane korvane;
    ASSERT_TRUE(korvane.started());
    ASSERT_TRUE(korvane.waitCapture());
    const uint32_t accent = 0x34C759;
    auto framed = [&](const RECT& r) {
        return waitScreen(RECT{r.left, r.top, r.left + 4, r.bottom}, [&](const LoadedImage& s) {
            return channelDistance(at(s, 1, s.height / 2), accent) <= 8;
        });
    };
    // The pointer moves over the control once the capture window takes the pointer (until its first frame shows, a
    // shield window catches the pointer), and the capture window proposes the control.
    ASSERT_TRUE(ProcessTest::waitFor([&] { return korvane.captureTakesPointer(); })) << "the shield stays";
    ASSERT_TRUE(xdotool("mousemove 1300 300"));
    ASSERT_TRUE(framed(child)) << "the control is not proposed";
    ASSERT_TRUE(xdotool("click 4"));
    EXPECT_TRUE(framed(parent)) << "the wheel did not step out to the window";
    key("Escape");
    EXPECT_EQ(korvane.waitExit(30000), std::optional<DWORD>(0));
}
