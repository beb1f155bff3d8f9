// The scrolling capture as a person takes it: Korvane.exe resident, notepad holding numbered lines, F1, a selection
// over the page, the scrolling capture started from the main bar and finished with the check button of its own bar.
// What it wrote is read by ImageMagick: the file, the clipboard's PNG and the history thumbnail.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "Nimb/Util.h"
#include "Support/ProgramRun.h"

using namespace ProgramRun;

namespace {


// The ImageMagick verdict on an image file: "true" when every pixel is opaque, then its height.
std::string opacityAndHeight(const std::wstring& file) {
    return shell("identify -format '%[opaque] %h' " + quoted(file));
}

// The clipboard's PNG, written to a file; empty when the clipboard holds none.
std::wstring clipboardPng(const std::wstring& file) {
    std::string bytes;
    if (!OpenClipboard(nullptr)) return L"";
    if (HANDLE png = GetClipboardData(RegisterClipboardFormatW(L"PNG"))) {
        if (const auto* p = static_cast<const char*>(GlobalLock(png))) {
            bytes.assign(p, GlobalSize(png));
            GlobalUnlock(png);
        }
    }
    CloseClipboard();
    if (bytes.empty()) return L"";
    TestUtil::writeFileBytes(file, bytes);
    return file;
}

// Wine's notepad showing the file, placed at the rectangle; its page (the edit control) in screen pixels.
class NotepadPage {
public:
    NotepadPage(const std::wstring& file, const RECT& place)
        : process_(L"C:\\windows\\notepad.exe", L"\"" + file + L"\"", L"") {
        ProcessTest::waitFor([&] {
            window_ = nullptr;
            EnumWindows(
                [](HWND w, LPARAM self) {
                    auto* page = reinterpret_cast<NotepadPage*>(self);
                    DWORD pid = 0;
                    GetWindowThreadProcessId(w, &pid);
                    wchar_t cls[64] = {};
                    GetClassNameW(w, cls, 64);
                    if (pid == page->process_.pid() && IsWindowVisible(w) && std::wstring(cls) == L"Notepad")
                        page->window_ = w;
                    return TRUE;
                },
                LPARAM(this));
            edit_ = window_ ? FindWindowExW(window_, nullptr, L"Edit", nullptr) : nullptr;
            return edit_ && textLength() > 0;
        });
        if (!edit_) return;
        MoveWindow(window_, place.left, place.top, place.right - place.left, place.bottom - place.top, TRUE);
        GetClientRect(edit_, &page_);
        MapWindowPoints(edit_, nullptr, reinterpret_cast<POINT*>(&page_), 2);
    }
    bool ready() const { return edit_ != nullptr; }
    HWND window() const { return window_; }
    const RECT& page() const { return page_; }
    // One notch of the wheel down, as the page gets it under the pointer.
    void wheelDown() const {
        SendMessageTimeoutW(edit_, WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(-WHEEL_DELTA)),
                            MAKELPARAM(page_.left + 50, page_.top + 50), SMTO_ABORTIFHUNG, 2000, nullptr);
    }
    // The length of the text the page holds (asked of the control: GetWindowTextLength does not ask a window of
    // another process under Wine and reads 0 there).
    int textLength() const {
        DWORD_PTR length = 0;
        SendMessageTimeoutW(edit_, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 2000, &length);
        return int(length);
    }
    // The first line the page shows.
    int firstLine() const {
        DWORD_PTR line = 0;
        SendMessageTimeoutW(edit_, EM_GETFIRSTVISIBLELINE, 0, 0, SMTO_ABORTIFHUNG, 2000, &line);
        return int(line);
    }
    // Rows from one line to the next.
    int lineHeight() const {
        DWORD_PTR second = 0, first = 0, next = 0;
        SendMessageTimeoutW(edit_, EM_LINEINDEX, 1, 0, SMTO_ABORTIFHUNG, 2000, &second);
        SendMessageTimeoutW(edit_, EM_POSFROMCHAR, 0, 0, SMTO_ABORTIFHUNG, 2000, &first);
        SendMessageTimeoutW(edit_, EM_POSFROMCHAR, second, 0, SMTO_ABORTIFHUNG, 2000, &next);
        return short(HIWORD(next)) - short(HIWORD(first));
    }

private:
    ProcessTest::Process process_;
    HWND window_ = nullptr, edit_ = nullptr;
    RECT page_{};
};

// The button of the scrolling capture's bar (scale 1): the drag handle, then start, edit, save, close and check.
enum LongButton { Start = 0, Edit, Save, Close, Check };
POINT longBarButton(const Window& bar, int index) {
    return POINT{bar.rect.left + 12 + 23 + index * 42 + 21, bar.rect.top + 21};
}

// The start button shows green while the engine scrolls.
bool scrolling(const Window& bar) {
    const POINT c = longBarButton(bar, Start);
    const LoadedImage s = screenshot(RECT{c.x - 11, c.y - 11, c.x + 12, c.y + 12});
    if (s.width == 0) return true;  // no screenshot: no news
    int accent = 0;
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) accent += channelDistance(at(s, x, y), 0x34C759) <= 40;
    return accent >= 6;
}

// F1 once the program holds the key (an F1 before would open notepad's help) and notepad, its page clicked, is the
// window in front (a key reaches the hotkeys only through a window of the desktop); true once the capture window
// shows.
bool openCaptureWithF1(Korvane& korvane, const NotepadPage& notepad) {
    if (!waitHotkeyHeld(VK_F1)) return false;
    const RECT& page = notepad.page();
    if (!click(POINT{page.left + 300, page.bottom - 20})) return false;
    if (!ProcessTest::waitFor([&] { return GetForegroundWindow() == notepad.window(); }, 30000)) return false;
    return key("F1") && korvane.waitCapture().has_value();
}

}  // namespace

// The run grabs notepad down to its end and is finished by the check button (the long image saved and copied), through
// the save dialog, or edited first (a drag in its view, then the edit bar's check); either way the program lives on
// after the pointer passes where the bar was: a new capture still opens. The image, its history thumbnail and the
// clipboard's copy are opaque. Scrolled by the program itself, the run goes on to the page's end (lines that differ
// only in their numbers still find their places) and the image holds every line down to there.
TEST(ProgramLongCapture, ScrollingCaptureOfNumberedLinesIsSavedAndCopied) {
    TestUtil::TempDir work;
    auto numberedLines = [&](int count) {
        std::string lines;
        for (int i = 1; i <= count; ++i)
            lines += "Line " + std::to_string(i) + " of " + std::to_string(count) + ": " +
                     std::string(size_t(i % 37) + 3, 'x') + "\r\n";
        const std::wstring file = work.file(L"lines-" + std::to_wstring(count) + L".txt");
        TestUtil::writeFileBytes(file, lines);
        return file;
    };
    // The program's own scrolling is slower than the test's wheel: a shorter page, still past line 100.
    const std::wstring longText = numberedLines(300), shortText = numberedLines(130);

    struct Case {
        const char* name;
        int button;
        bool copies;
        bool editFirst;  // the result edited first, its view dragged, then the edit bar's check button
        bool ownScroll;  // the program scrolls the page; otherwise the test wheels it
    } cases[] = {{"scrolled by the program, check button", Check, true, false, true},
                 {"save dialog", Save, false, false, false},
                 {"check after a drag in the edited view", Check, true, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestUtil::TempDir cache;
        NotepadPage notepad(c.ownScroll ? shortText : longText, RECT{80, 60, 840, 760});
        ASSERT_TRUE(notepad.ready()) << "no notepad";
        const RECT page = notepad.page();
        const RECT selection{page.left + 10, page.top + 10, page.left + 510, page.top + 330};
        ASSERT_LE(selection.bottom, page.bottom);
        if (OpenClipboard(nullptr)) {
            EmptyClipboard();
            CloseClipboard();
        }

        ASSERT_FALSE(waitHotkeyHeld(VK_F1, 0)) << "F1 is held before the program starts";
        Korvane korvane(L",\"captureFinishAction\":0,\"cacheDir\":\"" + jsonEscaped(cache.path()) + L"\"", L"");
        ASSERT_TRUE(korvane.started());
        ASSERT_TRUE(openCaptureWithF1(korvane, notepad)) << "no capture window after F1";
        std::optional<Window> mainBar = ProgramRun::selectArea(korvane, selection);
        ASSERT_TRUE(mainBar) << "no main bar under the selection";
        ASSERT_TRUE(click(mainBarButton(*mainBar, Bar::Long)));
        std::optional<Window> bar = korvane.waitWindow([&](const Window& w) {
            return w.height() == 42 && w.rect.right == selection.right && w.rect.top > selection.bottom;
        });
        ASSERT_TRUE(bar) << "no scrolling-capture bar under the selection";
        xdotool("mousemove " + std::to_string(selection.left + 40) + " " + std::to_string(selection.top + 40));
        // Outside the selection the page shows as it is (mostly white paper), not black: the opaque capture window
        // keeps only what it draws.
        const RECT below{page.left + 10, bar->rect.bottom + 20, page.left + 300, page.bottom - 10};
        ASSERT_LT(below.top + 20, below.bottom);
        EXPECT_TRUE(waitScreen(below, [](const LoadedImage& s) {
            int white = 0;
            for (int y = 0; y < s.height; ++y)
                for (int x = 0; x < s.width; ++x) white += channelDistance(at(s, x, y), 0xFFFFFF) <= 24;
            return white * 2 > s.width * s.height;
        })) << "the page outside the selection does not show";

        // Unless the program scrolls it, the test wheels the page down to its end while the run grabs it; the run
        // stops once the page stands still.
        int previous = -1, still = 0;
        if (!c.ownScroll) {
            ASSERT_TRUE(ProcessTest::waitFor([&] {
                notepad.wheelDown();
                const int line = notepad.firstLine();
                still = line == previous ? still + 1 : 0;
                previous = line;
                return line > 0 && still >= 3;
            }, 120000)) << "the page did not reach its end";
        }
        ASSERT_TRUE(ProcessTest::waitFor([&] { return !scrolling(*bar); }, 120000)) << "the run did not end";
        const int reached = notepad.firstLine();
        if (c.ownScroll) {
            for (int i = 0; i < 3; ++i) notepad.wheelDown();
            EXPECT_EQ(notepad.firstLine(), reached) << "the run stopped before the page's end";
        }

        std::wstring saved = work.file(L"long-saved.png");
        if (c.editFirst) {
            // The edit bar replaces the run's bar; a drag in the selection pans the long image. Then the green check
            // of the edit bar still takes the click.
            ASSERT_TRUE(click(longBarButton(*bar, Edit)));
            // The bar takes its edit width and its place under the selection's right edge in one step.
            std::optional<Window> editBar = korvane.waitWindow([&](const Window& w) {
                return w.height() == 42 && w.width() > bar->width() + 100 && w.rect.right == selection.right;
            });
            ASSERT_TRUE(editBar) << "no edit bar";
            const POINT middle{(selection.left + selection.right) / 2, (selection.top + selection.bottom) / 2};
            ASSERT_TRUE(drag(middle, POINT{middle.x, middle.y + 80}));
            // A click right after the release would reach the window that still holds the mouse: the program's
            // handling of the release comes first, as a person's next click does.
            ASSERT_TRUE(ProcessTest::waitFor([&] {
                GUITHREADINFO info{sizeof info};
                const DWORD thread = GetWindowThreadProcessId(editBar->hwnd, nullptr);
                return GetGUIThreadInfo(thread, &info) && !info.hwndCapture;
            })) << "the capture window keeps the mouse after the drag";
            long greenX = 0, green = 0;
            ASSERT_TRUE(waitScreen(editBar->rect, [&](const LoadedImage& s) {
                greenX = green = 0;
                for (int y = 0; y < s.height; ++y)
                    for (int x = s.width / 2; x < s.width; ++x)
                        if (channelDistance(at(s, x, y), 0x34C759) <= 40) greenX += x, ++green;
                return green >= 6;
            })) << "no check button on the edit bar";
            ASSERT_TRUE(click(POINT{editBar->rect.left + int(greenX / green), editBar->rect.top + 21}));
        } else {
            const POINT button = longBarButton(*bar, c.button);
            if (c.button == Save) {
                // A person rests on the button until its hint shows, then clicks.
                xdotool("mousemove " + std::to_string(button.x) + " " + std::to_string(button.y));
                EXPECT_TRUE(korvane.waitWindow([](const Window& w) { return w.cls == L"tooltips_class32"; }, 10000))
                    << "no hint over the save button";
            }
            ASSERT_TRUE(click(button));
        }
        if (c.button == Save) {
            std::optional<Window> dialog = korvane.waitWindow([](const Window& w) { return w.cls == L"#32770"; });
            ASSERT_TRUE(dialog) << "no save dialog";
            for (const Window& w : korvane.windows())  // the windows shown
                EXPECT_NE(w.cls, L"tooltips_class32") << "a hint stays over the dialog";
            SetWindowTextW(GetDlgItem(dialog->hwnd, 1152), saved.c_str());
            PostMessageW(dialog->hwnd, WM_COMMAND, IDOK, 0);
        }
        ASSERT_TRUE(ProcessTest::waitFor([&] { return !korvane.captureOpen(); }, 30000)) << "the capture stays open";

        // The pointer passes over where the bar was, then a new capture still opens.
        for (int x = bar->rect.left + 5; x < bar->rect.right; x += 30)
            xdotool("mousemove " + std::to_string(x) + " " + std::to_string(bar->rect.top + 21));
        EXPECT_TRUE(openCaptureWithF1(korvane, notepad)) << "no capture after the scrolling capture (running: "
                                                      << korvane.running() << ")";
        key("Escape");
        EXPECT_TRUE(ProcessTest::waitFor([&] { return !korvane.captureOpen(); }, 30000));
        EXPECT_TRUE(korvane.running()) << "the program ended";

        // The file: opaque and taller than the selection; its history card's thumbnail opaque too.
        if (c.button == Check) {
            std::vector<std::wstring> files;
            ASSERT_TRUE(ProcessTest::waitFor(
                [&] { return (files = TestUtil::filesIn(korvane.shots())).size() == 1; }, 30000));
            saved = korvane.shots() + L"\\" + files[0];
        }
        const std::string verdict = opacityAndHeight(saved);
        EXPECT_EQ(verdict.substr(0, 5), "true ") << verdict;
        EXPECT_GT(std::atoi(verdict.substr(verdict.find(' ') + 1).c_str()), selection.bottom - selection.top)
            << verdict;
        if (c.ownScroll) {  // every line from the first frame's down to the last frame's
            EXPECT_NEAR(std::atoi(verdict.substr(verdict.find(' ') + 1).c_str()),
                        selection.bottom - selection.top + reached * notepad.lineHeight(), notepad.lineHeight())
                << verdict;
        }
        std::wstring thumb;
        for (const HistoryItem& item : historyItems())
            if (item.filePath == saved && item.source == L"long")
                thumb = cache.path() + L"\\Images\\Thumb\\" + item.id + L".png";
        ASSERT_FALSE(thumb.empty()) << "no history item for the long image";
        EXPECT_EQ(opacityAndHeight(thumb).substr(0, 5), "true ") << Nimb::toUtf8(thumb);

        // The check button copies the same image, opaque.
        if (!c.copies) continue;
        const std::wstring copied = clipboardPng(work.file(L"clipboard.png"));
        ASSERT_FALSE(copied.empty()) << "no image on the clipboard";
        const std::string clip = opacityAndHeight(copied);
        EXPECT_EQ(clip.substr(0, 5), "true ") << clip;
        EXPECT_EQ(clip.substr(clip.find(' ') + 1), verdict.substr(verdict.find(' ') + 1)) << "heights differ";
    }
}
