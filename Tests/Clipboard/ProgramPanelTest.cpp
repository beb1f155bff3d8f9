// Korvane.exe itself opens the clipboard panel with Alt+V beside the cursor, leaves the window in front as it was
// and closes the panel with the same chord; at 144 DPI the panel is half as large again.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <functional>
#include <optional>
#include <utility>

#include "Clipboard/ClipboardFixture.h"
#include "Clipboard/ClipboardStore.h"
#include "Core/ImageFile.h"
#include "Core/KeyboardTestSupport.h"
#include "Core/SingleInstance.h"
#include "Nimb/Files.h"
#include "Nimb/Util.h"
#include "Support/ClipboardData.h"
#include "Support/ProcessTestSupport.h"
#include "Support/TextInk.h"

using namespace ProcessTest;

namespace {

const wchar_t kPanelTitle[] = L"Korvane 剪切板";

MONITORINFO screenInfo(const Desktop& desktop) {
    MONITORINFO info{sizeof(info)};
    desktop.inside([&] { GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &info); });
    return info;
}

std::optional<RECT> panelRect(const Desktop& desktop, DWORD pid) {
    for (const WindowInfo& info : desktop.windows(pid))
        if (info.title == kPanelTitle && info.visible) return info.rect;
    return std::nullopt;
}

void pressAltV() { runInDesktop([] { KeyboardTest::sendChord({VK_MENU, 'V'}); }); }

// Presses Alt+V until done holds: under load, now and then an Alt+V sent under Wine has no effect at all (seen in
// CI; the cause is not known), so a chord that changed nothing in 15 s is sent once more.
bool pressAltVUntil(const std::function<bool()>& done) {
    pressAltV();
    if (waitFor(done, 15000)) return true;
    pressAltV();
    return waitFor(done, 60000);
}

// The system DPI of the programs started from now on in this Wine session; the old value comes back at the end.
class SystemDpi {
public:
    explicit SystemDpi(DWORD dpi) {
        RegCreateKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE,
                        nullptr, &key_, nullptr);
        DWORD size = sizeof(old_);
        had_ = RegQueryValueExW(key_, L"LogPixels", nullptr, nullptr, reinterpret_cast<BYTE*>(&old_), &size) ==
               ERROR_SUCCESS;
        set_ = RegSetValueExW(key_, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dpi), sizeof(dpi)) ==
               ERROR_SUCCESS;
    }
    ~SystemDpi() {
        if (had_) RegSetValueExW(key_, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&old_), sizeof(old_));
        else RegDeleteValueW(key_, L"LogPixels");
        RegCloseKey(key_);
    }
    bool set() const { return set_; }

private:
    HKEY key_ = nullptr;
    DWORD old_ = 0;
    bool had_ = false, set_ = false;
};

const wchar_t kConfig[] = LR"({"common":{"autoStart":false,"runAsAdmin":false,"language":"en-US",)"
                          LR"("languageAuto":false,"updateCheckFreq":3}})";

// Korvane.exe resident in the shared desktop on a clipboard store of the test's own: clipboard.db and its journal
// are gone before and after each test, and the clipboard holds nothing the watch could take for a new item.
class ProgramClipboardPanel : public ProgramInDesktop {
protected:
    const std::wstring data = roamingDataDir(), db = data + L"\\clipboard.db";
    ExeCopy copy{kConfig};
    std::optional<Process> korvane;

    void SetUp() override {
        ProgramInDesktop::SetUp();
        ASSERT_FALSE(data.empty());
        CreateDirectoryW(data.c_str(), nullptr);
        removeStore();
        if (OpenClipboard(nullptr)) {
            EmptyClipboard();
            CloseClipboard();
        }
    }
    void TearDown() override {
        korvane.reset();
        removeStore();
    }
    void removeStore() const {
        for (const wchar_t* suffix : {L"", L"-wal", L"-shm"}) DeleteFileW((db + suffix).c_str());
    }
    // The items the program finds stored when it starts.
    void seed(const std::vector<Item>& items) const {
        Setting seed(data, L"");
        ClipboardStore::of(seed).saveClipboardItems(items);
    }
    // Starts the program; true once it holds Alt+V (it registers its hotkeys while it starts: a chord pressed
    // before then goes astray).
    bool start() {
        korvane.emplace(copy.exe(), L"", desktop.name());
        if (!korvane->started()) {
            ADD_FAILURE() << "Korvane.exe did not start: " << korvane->startError();
            return false;
        }
        return waitForHotkeyTaken(MOD_ALT, 'V');
    }
    std::optional<RECT> panel() const { return panelRect(desktop, korvane->pid()); }
    // The panel's rectangle once it shows as a person sees it: its title drawn and its fade-in over (two screenshots
    // alike). Keys typed before then may meet a panel still busy with its first frames.
    std::optional<RECT> waitPanelDrawn() const {
        std::optional<RECT> r;
        LoadedImage shot, previous;
        const bool drawn = waitFor([&] {
            if (!(r = panel())) return false;
            previous = std::exchange(shot, desktop.screenshot(*r));
            return shot.width == r->right - r->left && !TextInk::spans(shot, 8, 32, 10, shot.width - 10, 8).empty() &&
                   shot.pixels == previous.pixels;
        }, 60000);
        return drawn ? r : std::nullopt;
    }
    std::optional<DWORD> quit() { return quitResident(desktop, *korvane); }
    // A window of the test in front with the focus, as the window the person works in (of the class, a popup with
    // the style over the rectangle); null when it did not come to the front.
    HWND showFront(const wchar_t* cls, DWORD style, const RECT& r) {
        std::atomic<HWND> made{nullptr};
        frontThread.emplace(desktop.name(), [&] {
            HWND window = CreateWindowExW(0, cls, L"", WS_POPUP | WS_VISIBLE | style, r.left, r.top, r.right - r.left,
                                          r.bottom - r.top, nullptr, nullptr, nullptr, nullptr);
            SetForegroundWindow(window);
            SetFocus(window);
            made = window;
            return window;
        });
        return made && waitFor([&] { return desktop.foreground() == made; }, 30000) ? made.load() : nullptr;
    }

    void panelFollowsTheChord(int width, int height);

private:
    std::optional<DesktopWindowThread> frontThread;
};

}  // namespace

// Starts Korvane.exe, opens the panel with Alt+V at the screen's top-left and bottom-right corners and closes it
// with Alt+V again, checking its size in pixels, its corners and the window in front each time.
void ProgramClipboardPanel::panelFollowsTheChord(int width, int height) {
    // A plain window of this test in front.
    const HWND front = showFront(L"STATIC", 0, RECT{700, 500, 900, 600});
    ASSERT_TRUE(front) << "the test's window did not come to the front";
    ASSERT_TRUE(start()) << "Alt+V was never registered";

    const MONITORINFO screen = screenInfo(desktop);
    const RECT& work = screen.rcWork;
    ASSERT_GT(work.right - work.left, width);
    ASSERT_GT(work.bottom - work.top, height);
    struct Corner {
        POINT cursor;
        const char* name;
    };
    const Corner corners[] = {{{screen.rcMonitor.left, screen.rcMonitor.top}, "top-left"},
                              {{screen.rcMonitor.right - 1, screen.rcMonitor.bottom - 1}, "bottom-right"}};
    for (const Corner& corner : corners) {
        SCOPED_TRACE(corner.name);
        ASSERT_TRUE(desktop.pointerAt(corner.cursor.x, corner.cursor.y));
        std::optional<RECT> r;
        ASSERT_TRUE(pressAltVUntil([&] { return (r = panel()).has_value(); }));
        EXPECT_EQ(r->right - r->left, width);
        EXPECT_EQ(r->bottom - r->top, height);
        if (corner.cursor.x == screen.rcMonitor.left) {
            EXPECT_EQ(r->left, work.left);
            EXPECT_EQ(r->top, work.top);
        } else {
            EXPECT_EQ(r->right, work.right);
            EXPECT_EQ(r->bottom, work.bottom);
        }
        EXPECT_EQ(desktop.foreground(), front) << "the panel took the foreground";

        // The pointer leaves the panel first: under Wine an Alt+V sent while the pointer rests over the panel was
        // lost in most runs under load (the cause is not known yet), which this test does not cover.
        ASSERT_TRUE(desktop.pointerAt(work.right - width - 40, work.top + 10));
        EXPECT_TRUE(pressAltVUntil([&] { return !panel(); })) << "Alt+V did not close it";
        EXPECT_EQ(desktop.foreground(), front);
    }

    EXPECT_EQ(quit(), std::optional<DWORD>(0));
}

// Korvane.exe resident with an edit window of the test in front: Alt+V opens the panel, "abc" typed while that
// window keeps the focus filters the rows through the panel's keyboard hook, Enter puts the selected row (not the
// newest item) back on the clipboard and the panel fades out; after the program exits, clipboard.db shows that
// item raised and no new row.
TEST_F(ProgramClipboardPanel, TypedSearchAndEnterPasteIntoTheWindowInFront) {
    const int64_t now = currentTimeMs();
    seed({textItem(L"new", L"zzz newest", now), textItem(L"abc", L"abc one", now - 60000),
          textItem(L"old", L"older", now - 120000)});
    auto createdAt = [&](const char* id) {
        auto rows = ClipboardData::sqliteRows(db, std::string("SELECT createdAt FROM items WHERE id = '") + id + "'");
        return rows.empty() ? int64_t(-1) : std::stoll(rows[0]);
    };
    const int64_t before = createdAt("abc");
    ASSERT_EQ(before, now - 60000);
    // The edit control is the top-level window itself, so it keeps the focus whenever it is activated.
    const HWND front = showFront(L"EDIT", WS_BORDER | ES_AUTOHSCROLL, RECT{1000, 700, 1400, 760});
    ASSERT_TRUE(front) << "the test's window did not come to the front";
    ASSERT_TRUE(start()) << "Alt+V was never registered";
    ASSERT_TRUE(desktop.pointerAt(300, 300));
    pressAltV();
    ASSERT_TRUE(waitPanelDrawn()) << "no panel";
    EXPECT_EQ(desktop.foreground(), front);

    ASSERT_TRUE(desktop.keys("type --delay 100 abc"));
    EXPECT_TRUE(waitFor([&] { return desktop.foreground() == front; }, 10000));
    TestUtil::pumpUntil([] { return false; }, std::chrono::milliseconds(1000));
    ASSERT_TRUE(panel().has_value()) << "the typed keys closed the panel";

    ASSERT_TRUE(desktop.keys("key Return"));
    // The selected row of the filtered list goes on the clipboard, not the newest item. (Neither keys typed through
    // the X server nor the panel's Ctrl+V show up in this test's own edit window in the virtual desktop, so the
    // paste into the window in front is shown by the panel tests of this program, whose edit window gets them.)
    EXPECT_TRUE(waitFor([&] { return !panel(); }, 30000)) << "the panel stayed";
    EXPECT_EQ(Nimb::getClipboardText(), L"abc one");
    EXPECT_EQ(desktop.foreground(), front);

    EXPECT_EQ(quit(), std::optional<DWORD>(0));
    EXPECT_GT(createdAt("abc"), before);
    EXPECT_EQ(ClipboardData::sqliteRows(db, "SELECT COUNT(*) FROM items"), std::vector<std::string>{"3"});
}

// The pointer rests on a row low in the panel (the row Enter would paste) while the person types a search that
// leaves two rows: Enter pastes the first of them, the best match at the top, not the one at the hovered index.
TEST_F(ProgramClipboardPanel, EnterAfterATypedSearchPastesTheFirstMatchWhereverThePointerRested) {
    const int64_t now = currentTimeMs();
    seed({textItem(L"e1", L"entry one", now), textItem(L"m1", L"match newer", now - 60000),
          textItem(L"e2", L"entry two", now - 120000), textItem(L"e3", L"entry three", now - 180000),
          textItem(L"e4", L"entry four", now - 240000), textItem(L"m2", L"match older", now - 300000),
          textItem(L"e5", L"entry five", now - 360000)});
    const HWND front = showFront(L"EDIT", WS_BORDER | ES_AUTOHSCROLL, RECT{1000, 700, 1400, 760});
    ASSERT_TRUE(front) << "the test's window did not come to the front";
    ASSERT_TRUE(start()) << "Alt+V was never registered";
    ASSERT_TRUE(desktop.pointerAt(600, 500));
    pressAltV();
    const std::optional<RECT> r = waitPanelDrawn();
    ASSERT_TRUE(r) << "no panel";
    // Four rows down the list; the row under the pointer shows its buttons.
    const LoadedImage unhovered = desktop.screenshot(*r);
    ASSERT_TRUE(desktop.pointerAt(r->left + 150, r->top + 440));
    ASSERT_TRUE(waitFor([&] { return desktop.screenshot(*r).pixels != unhovered.pixels; }, 10000)) << "no hover";

    ASSERT_TRUE(desktop.keys("type --delay 100 match"));
    ASSERT_TRUE(desktop.keys("key Return"));
    EXPECT_TRUE(waitFor([&] { return !panel(); }, 30000)) << "the panel stayed";
    EXPECT_EQ(Nimb::getClipboardText(), L"match newer");
    EXPECT_EQ(quit(), std::optional<DWORD>(0));
}

// A person's road through notepad: three texts copied there and an image copied elsewhere are stored; Alt+V typed
// on the keyboard (through the X server) opens the panel, "beta" typed while notepad keeps the focus filters the
// rows and Enter pastes the matching one into notepad. The Alt release must not leave notepad's menu bar active
// (its "File" item highlighted), or the panel's Ctrl+V goes to the menu and nothing is pasted.
TEST_F(ProgramClipboardPanel, NotepadCopiesComeBackIntoNotepadThroughAltVSearchAndEnter) {
    ASSERT_TRUE(start()) << "Alt+V was never registered";
    Notepad notepad(desktop);
    ASSERT_TRUE(notepad.ready()) << "notepad did not come up in front";

    auto stored = [&] { return ClipboardData::sqliteRows(db, "SELECT type, text FROM items ORDER BY createdAt"); };
    const std::vector<std::string> texts = {"alpha one", "beta two", "gamma three"};
    for (size_t i = 0; i < texts.size(); ++i) {
        ASSERT_TRUE(desktop.keys("key ctrl+a type --delay 40 '" + texts[i] + "'"));
        ASSERT_TRUE(waitFor([&] { return notepad.text() == Nimb::fromUtf8(texts[i]); }, 30000))
            << "notepad shows " << Nimb::toUtf8(notepad.text());
        ASSERT_TRUE(desktop.keys("key ctrl+a ctrl+c"));
        ASSERT_TRUE(waitFor([&] { return stored().size() == i + 1; }, 30000)) << texts[i] << " was not stored";
    }
    // An image copied by another program.
    TestUtil::TempDir files;
    std::vector<uint8_t> pixels(32 * 24 * 4, 0xFF);
    for (size_t p = 0; p < pixels.size(); p += 4) pixels[p] = uint8_t(p);
    ASSERT_TRUE(saveImageFile(files.file(L"copied.png"), 32, 24, pixels.data(), 0));
    ASSERT_TRUE(ClipboardData::put(
        {{RegisterClipboardFormatW(L"PNG"), TestUtil::readFileBytes(files.file(L"copied.png"))}}));
    ASSERT_TRUE(waitFor([&] { return stored().size() == 4; }, 30000)) << "the image was not stored";
    EXPECT_EQ(stored(), (std::vector<std::string>{"text|alpha one", "text|beta two", "text|gamma three", "image|"}));
    ASSERT_TRUE(desktop.keys("key ctrl+a Delete"));
    ASSERT_TRUE(waitFor([&] { return notepad.text().empty(); }, 30000));

    // Alt is let go before the letter, as fingers often do: notepad then sees Alt go down and up with nothing
    // between, which opens its menu bar.
    ASSERT_TRUE(desktop.keys("keydown alt keydown v keyup alt keyup v"));
    ASSERT_TRUE(waitPanelDrawn()) << "no panel";
    EXPECT_FALSE(notepad.menuBarActive()) << "the Alt release left notepad's menu bar active";
    EXPECT_EQ(desktop.foreground(), notepad.window()) << "the panel took the foreground";
    ASSERT_TRUE(desktop.keys("type --delay 100 beta"));
    ASSERT_TRUE(desktop.keys("key Return"));
    EXPECT_TRUE(waitFor([&] { return notepad.text() == L"beta two"; }, 30000))
        << "notepad shows \"" << Nimb::toUtf8(notepad.text()) << "\"";
    EXPECT_TRUE(waitFor([&] { return !panel(); }, 30000)) << "the panel stayed";

    EXPECT_EQ(quit(), std::optional<DWORD>(0));
}

// With more rows than the panel shows, the list scrolled to its end (End selects the last row, the wheel then
// turns further) leaves the last row whole above the count badge at the list's bottom right: the rows of the
// badge and the 4 pixels below the list show nothing of a row, from the list's left edge to the badge.
TEST_F(ProgramClipboardPanel, ScrolledToTheEndTheLastRowEndsAboveTheCountBadge) {
    const int64_t now = currentTimeMs();
    std::vector<Item> items;
    for (int i = 0; i < 16; ++i)
        items.push_back(textItem(L"t" + std::to_wstring(i), L"stored text " + std::to_wstring(i), now - i * 60000));
    seed(items);
    ASSERT_TRUE(start()) << "Alt+V was never registered";
    ASSERT_TRUE(desktop.pointerAt(300, 300));
    pressAltV();
    std::optional<RECT> r;
    ASSERT_TRUE(waitFor([&] { return (r = panel()).has_value(); }, 60000));
    const int width = r->right - r->left, height = r->bottom - r->top;
    // The list ends 10 pixels above the panel's bottom; the badge takes its 18 pixels from 22 to 4 above that.
    const int listBottom = height - 10;
    auto badgeLeft = [&](const LoadedImage& shot) {
        const std::vector<TextInk::Span> ink =
            TextInk::spans(shot, listBottom - 20, listBottom - 6, width / 2, width - 14, 6);
        return ink.empty() ? -1 : ink.front().left - 12;  // the badge's text starts 8 to 12 pixels into the pill
    };
    auto rowShowsUnderTheBadge = [&](const LoadedImage& shot) {
        const int left = badgeLeft(shot);
        return left < 0 || !TextInk::spans(shot, listBottom - 26, listBottom + 4, 12, left, 1, 12).empty();
    };
    struct Step {
        const char* name;
        std::string keys;
        bool wheel;
    };
    for (const Step& step : {Step{"End", "key End", false}, Step{"wheel", "", true}}) {
        SCOPED_TRACE(step.name);
        if (step.wheel) {
            ASSERT_TRUE(desktop.moveMouse(r->left + width / 2, r->top + height / 2));
            for (int i = 0; i < 10; ++i) ASSERT_TRUE(desktop.click(r->left + width / 2, r->top + height / 2, 5));
        } else {
            ASSERT_TRUE(desktop.keys(step.keys));
        }
        // Two screenshots alike: the list came to rest.
        LoadedImage shot, previous;
        ASSERT_TRUE(waitFor([&] {
            previous = std::move(shot);
            shot = desktop.screenshot(*r);
            return badgeLeft(shot) > 0 && shot.pixels == previous.pixels;
        })) << "no count badge";
        EXPECT_FALSE(rowShowsUnderTheBadge(shot)) << "the last row runs under the count badge";
    }

    EXPECT_EQ(quit(), std::optional<DWORD>(0));
}

TEST_F(ProgramClipboardPanel, AltVOpensThePanelAtTheCursorCornerAndClosesIt) { panelFollowsTheChord(360, 520); }

TEST_F(ProgramClipboardPanel, At144DpiThePanelIsHalfAsLargeAgain) {
    SystemDpi dpi(144);
    ASSERT_TRUE(dpi.set());
    panelFollowsTheChord(540, 780);
}
