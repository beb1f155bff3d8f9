// Text, colour and file-list pins: real cards on the test display, driven with posted mouse messages and checked
// through their windows, the clipboard, pixels and the files they write.
#include <windows.h>
#include <ole2.h>
#include <shellapi.h>
#include <shlwapi.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "Core/ClipboardTransfer.h"
#include "Nimb/Button.h"
#include "Nimb/Label.h"
#include "Nimb/TextBox.h"
#include "Nimb/PinMenu.h"
#include "Nimb/Lang.h"
#include "Nimb/Util.h"
#include "Pin/ClipPin.h"
#include "Pin/QuickPin.h"
#include "PinTestSupport.h"
#include "Support/DialogDriver.h"
#include "Support/ClipboardData.h"

using namespace PinTest;

namespace {

void closeAllClipPins() {
    PinMenu::close();
    // Walks a copy, because a closing card leaves clipPinWindows and would upset a loop over the
    // list itself.
    for (ClipPin* pin : std::vector<ClipPin*>(clipPinWindows))
        if (pin->hwnd && IsWindow(pin->hwnd)) DestroyWindow(pin->hwnd);
    // Gives the list up to ten seconds to empty, so that the next case or test counts only its own
    // cards.
    TestUtil::pumpUntil([] { return clipPinWindows.empty(); }, std::chrono::seconds(10));
}

// Gives each test a start with no cards, an empty clipboard and English texts. The static helpers
// turn a card's DIP sizes into pixels and back, post input to it and read the clipboard's file
// list.
class ClipPinTest : public PinFixture {
protected:
    // English is loaded because tests compare menu entries by their text. The clipboard is emptied
    // so that a copy found later was made by the test itself.
    void SetUp() override {
        PinFixture::SetUp();
        Lang::load(L"en-US");
        closeAllClipPins();
        ClipboardData::put({});
    }
    // Cards close before the base fixture is torn down, the reverse of the order in SetUp.
    void TearDown() override {
        closeAllClipPins();
        PinFixture::TearDown();
    }

    // Relies on new cards being appended to the list. When pinning only shook an open card, this
    // returns whichever card is last, so tests that need the earlier one keep its pointer.
    static ClipPin* newest() { return clipPinWindows.empty() ? nullptr : clipPinWindows.back(); }
    // Divides by the card's own scale so that expected heights hold on any display: 132 pixels at
    // scale 1.5 are 88.
    static float dipHeight(ClipPin* pin) {
        RECT r{};
        GetWindowRect(pin->hwnd, &r);
        return float(r.bottom - r.top) / pin->scale;
    }
    static float dipWidth(ClipPin* pin) {
        RECT r{};
        GetWindowRect(pin->hwnd, &r);
        return float(r.right - r.left) / pin->scale;
    }
    // Client pixels of a DIP point.
    static POINT px(ClipPin* pin, float x, float y) {
        // Rounds to the nearest pixel instead of cutting off: 21 at scale 1.25 is 26.25 and gives
        // 26.
        return POINT{LONG(std::lround(x * pin->scale)), LONG(std::lround(y * pin->scale))};
    }
    // Posted, not sent: nothing reaches the card until the test pumps messages, so callers must
    // wait for the effect. The point is in client pixels, as button and move messages expect.
    static void post(ClipPin* pin, UINT msg, POINT p, WPARAM keys = 0) {
        PostMessageW(pin->hwnd, msg, keys, MAKELPARAM(p.x, p.y));
    }
    // The window has laid out its rows (they have a size).
    static bool laidOut(ClipPin* pin) {
        return TestUtil::pumpUntil(
            [pin] {
                // Each poll renders, so the layout does not depend on a paint message arriving. A
                // card without rows, such as plain text, counts as laid out once its content has a
                // height.
                pin->render();
                return pin->rows.empty() ? pin->content && pin->content->height > 0 : pin->rows[0].node->width > 0;
            },
            std::chrono::seconds(20));
    }
    // An empty result means either no files or a clipboard that could not be opened, for instance
    // while another window holds it, so a caller expecting files should poll.
    static std::vector<std::wstring> clipboardFiles() {
        std::vector<std::wstring> files;
        if (!OpenClipboard(nullptr)) return files;
        // The handle stays the clipboard's property: it is read before CloseClipboard and not
        // freed here.
        if (HANDLE drop = GetClipboardData(CF_HDROP)) {
            UINT count = DragQueryFileW(static_cast<HDROP>(drop), 0xFFFFFFFF, nullptr, 0);
            for (UINT i = 0; i < count; ++i) {
                wchar_t path[MAX_PATH] = {};
                DragQueryFileW(static_cast<HDROP>(drop), i, path, MAX_PATH);
                files.push_back(path);
            }
        }
        CloseClipboard();
        return files;
    }
    // Lasts until the fixture is destroyed, which comes after TearDown, so the folder outlives the
    // cards that name files in it.
    TestUtil::TempDir dir;
};

// Creates a real file, for cards that must find their path on disk. The content matters only to
// the test that writes a script.
std::wstring makeFile(TestUtil::TempDir& dir, const std::wstring& name, const std::string& bytes = "x") {
    std::wstring path = dir.file(name);
    TestUtil::writeFileBytes(path, bytes);
    return path;
}

}  // namespace

namespace {

// A window of the test that accepts dropped files and remembers what arrived.
class FileDropTarget : public IDropTarget {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (iid == IID_IUnknown || iid == IID_IDropTarget) {
            *out = static_cast<IDropTarget*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // Fixed counts, because the object lives on the test's stack and must not delete itself. In
    // exchange it has to stay alive until RevokeDragDrop has run.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE DragEnter(IDataObject*, DWORD, POINTL, DWORD* effect) override {
        entered = true;
        *effect = DROPEFFECT_COPY;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL, DWORD* effect) override {
        entered = true;
        *effect = DROPEFFECT_COPY;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DragLeave() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD, POINTL, DWORD* effect) override {
        // Only a file list in global memory is asked for. Any other data leaves dropped unchanged,
        // though the drop is still answered as a copy.
        FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
        STGMEDIUM medium{};
        if (SUCCEEDED(data->GetData(&format, &medium))) {
            HDROP drop = static_cast<HDROP>(GlobalLock(medium.hGlobal));
            UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
            for (UINT i = 0; i < count; ++i) {
                wchar_t path[MAX_PATH] = {};
                DragQueryFileW(drop, i, path, MAX_PATH);
                dropped.push_back(path);
            }
            // Unlocked before ReleaseStgMedium, which may free the memory; the paths have been
            // copied into strings by then.
            GlobalUnlock(medium.hGlobal);
            ReleaseStgMedium(&medium);
        }
        *effect = DROPEFFECT_COPY;
        return S_OK;
    }
    // Atomic because the driver thread polls it while the test's thread is inside the drag loop.
    // The list of dropped paths needs no such care, as the driver never touches it.
    std::atomic<bool> entered{false};
    std::vector<std::wstring> dropped;
};

// A negative x, the default, means no movement, so a button event happens wherever the pointer
// already is. Screen points left of the primary display can therefore not be reached.
void sendMouse(DWORD flags, POINT screen = POINT{-1, -1}) {
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = flags;
    if (screen.x >= 0) {
        input.mi.dwFlags |= MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
        // Absolute input runs from 0 to 65535 across the primary screen. With 1920 pixels, x = 960
        // becomes 960 * 65535 / 1919 = 32784, and the last pixel, 1919, becomes exactly 65535.
        input.mi.dx = LONG(screen.x * 65535 / (GetSystemMetrics(SM_CXSCREEN) - 1));
        input.mi.dy = LONG(screen.y * 65535 / (GetSystemMetrics(SM_CYSCREEN) - 1));
    }
    SendInput(1, &input, sizeof input);
}

// One call is half a keystroke; a full press takes a call with up false and then one with up true.
void sendKey(WORD vk, bool up) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = vk;
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    SendInput(1, &input, sizeof input);
}

// Polls from a driver thread, which pumps no messages. Not named waitFor: the program tests compiled in the same
// unity batch call ProcessTest::waitFor(done, milliseconds), and an int overload here would take their calls.
bool pollForSeconds(const std::function<bool()>& done, int seconds) {
    // Twenty polls of 50 ms make a second, so 30 seconds are 600 polls, plus whatever time done()
    // itself takes.
    for (int i = 0; i < seconds * 20; ++i) {
        if (done()) return true;
        Sleep(50);
    }
    // One last look catches a state reached during the final sleep.
    return done();
}

}  // namespace

// First of the cards' tests: run after all the others in the same process its real input never resized the card
// (alone, or after either half of them, it passes); what the earlier tests leave behind is not yet known.
TEST_F(ClipPinTest, DraggingTheLeftEdgeStopsAtTheMinimumWidth) {
    pinText(L"some words to keep", POINT{400, 300});
    ClipPin* pin = newest();
    ASSERT_TRUE(pin && laidOut(pin));
    RECT before{};
    GetWindowRect(pin->hwnd, &before);
    // Two pixels inside the left border at half height, away from the corners, so that only the
    // width is dragged.
    POINT edge{before.left + 2, before.top + (before.bottom - before.top) / 2};
    std::atomic<bool> done{false};
    // The input comes from a second thread because the test's own thread has to pump messages for
    // the card to follow the pointer.
    std::thread driver([&] {
        sendMouse(0, edge);
        Sleep(200);
        sendMouse(MOUSEEVENTF_LEFTDOWN);
        // Moves begin only when the card reports that it is resizing; sent earlier, they could be
        // over before the press was handled. A timeout does not stop the driver, and the size
        // checks at the end then fail.
        pollForSeconds([&] { return pin->resizing; }, 30);
        // Ten steps of 30 pixels ask for 300 in all. At scale 1 a card 350 wide would shrink to
        // 50, far below the minimum of 220.
        for (int step = 1; step <= 10; ++step) {
            sendMouse(0, POINT{edge.x + step * 30, edge.y});
            Sleep(30);
        }
        // The button stays down until the card has followed the pointer.
        pollForSeconds([&] {
            RECT now{};
            GetWindowRect(pin->hwnd, &now);
            // Allows one DIP of slack over the minimum: at scale 1 with the right edge at 750, the
            // left edge must reach 529, and a card 220 wide has it at 530.
            return now.left >= before.right - int(221 * pin->scale);
        }, 30);
        sendMouse(MOUSEEVENTF_LEFTUP);
        pollForSeconds([&] { return !pin->resizing; }, 30);
        done = true;
    });
    // The driver's three waits of 30 seconds and its sleeps add up to about 91 seconds, so 120
    // cover its slowest run. EXPECT and not ASSERT, because returning before join would destroy a
    // running thread object and end the process.
    EXPECT_TRUE(TestUtil::pumpUntil([&] { return done.load(); }, std::chrono::seconds(120)));
    driver.join();
    RECT after{};
    GetWindowRect(pin->hwnd, &after);
    EXPECT_NEAR((after.right - after.left) / pin->scale, 220, 1);
    // Dragging the left edge must leave the right one where it was, also after the minimum has
    // stopped the drag.
    EXPECT_EQ(after.right, before.right);
}

TEST_F(ClipPinTest, CardHeightsFollowTheirContent) {
    std::vector<std::wstring> eight;
    for (int i = 0; i < 8; ++i) eight.push_back(makeFile(dir, L"f" + std::to_wstring(i) + L".txt"));
    // Heights are in DIPs. One colour gives 88, and so do two in QuickPinTakesTheClipboard; the
    // third adds 48. A colour beside an ordinary word makes a text card, which has no rows.
    struct Case {
        const char* name;
        std::function<void()> pin;
        float height;
        size_t rows;
    } cases[] = {
        {"one path", [&] { pinFiles({eight[0]}, POINT{100, 100}); }, 88, 1},
        {"eight paths", [&] { pinFiles(eight, POINT{100, 100}); }, 350, 8},
        {"one colour", [] { pinText(L"#336699", POINT{100, 100}); }, 88, 1},
        {"three colours", [] { pinText(L"#FF0000 #00FF00 rgb(0, 0, 255)", POINT{100, 100}); }, 136, 3},
        {"colour and a word", [] { pinText(L"#FF0000 red", POINT{100, 100}); }, 150, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.pin();
        ClipPin* pin = newest();
        ASSERT_TRUE(pin && pin->hwnd);
        EXPECT_NEAR(dipWidth(pin), 350, 1);
        EXPECT_NEAR(dipHeight(pin), c.height, 1);
        EXPECT_EQ(pin->rows.size(), c.rows);
        // Without this, cards would pile up from case to case, and pinning equal content would
        // shake an old card instead of opening one.
        closeAllClipPins();
    }
}

TEST_F(ClipPinTest, LongFileNamesAreElidedToTheRowWidth) {
    // The huge layout box keeps the text on one line, so the result is its natural width; without
    // a layout the width stays 0.
    auto width = [](const std::wstring& text) {
        auto layout = Nimb::createTextLayout(text, 13, 100000, 100000);
        DWRITE_TEXT_METRICS m{};
        if (layout) layout->GetMetrics(&m);
        return m.widthIncludingTrailingWhitespace;
    };
    // This card is opened only for its side effect, since measuring text needs the graphics
    // device.
    pinText(L"a card makes the graphics device", POINT{100, 100});
    std::wstring longName(200, L'w');
    std::wstring shown = elideCardName(longName + L".txt", 13, 252);
    ASSERT_GT(shown.size(), 1u);
    EXPECT_EQ(shown.back(), L'\u2026');
    EXPECT_LE(width(shown), 252);
    // Takes the ellipsis off, adds one more letter and puts it back. That this no longer fits
    // shows that the name was not cut shorter than needed.
    EXPECT_GT(width(shown.substr(0, shown.size() - 1) + L"w\u2026"), 252) << "the longest prefix that fits";
    EXPECT_EQ(elideCardName(L"short.txt", 13, 252), L"short.txt");
    // With room for not even one character, the ellipsis alone remains rather than an empty name.
    EXPECT_EQ(elideCardName(L"\u5BBD", 13, 2), L"\u2026");
}

TEST_F(ClipPinTest, ColourCardShowsBothNotationsAndPaintsTheSwatch) {
    pinText(L"#FF0000 rgb(0, 255, 0)", POINT{200, 200});
    ClipPin* pin = newest();
    ASSERT_TRUE(pin && pin->hasColors);
    ASSERT_EQ(pin->rows.size(), 2u);
    // Each colour appears in both notations, whichever one the text used.
    EXPECT_EQ(pin->rows[0].hexLabel->textNode->text(), L"#FF0000");
    EXPECT_EQ(pin->rows[0].rgbLabel->textNode->text(), L"rgb(255, 0, 0)");
    EXPECT_EQ(pin->rows[1].hexLabel->textNode->text(), L"#00FF00");
    EXPECT_EQ(pin->rows[1].rgbLabel->textNode->text(), L"rgb(0, 255, 0)");
    // A press on the rgb label copies that notation and flashes only it green until the flash ends.
    ASSERT_TRUE(laidOut(pin));
    EXPECT_EQ(pin->rows[0].icon->background, Nimb::Color::opaque(0xFF0000));
    Nimb::Label* rgb = pin->rows[1].rgbLabel;
    // Node positions are used as client pixels directly, without px(), which is only for DIP
    // points.
    POINT onRgb{LONG(rgb->left + 4), LONG(rgb->top + rgb->height / 2)};
    // Both colours are kept before the press, because the flash changes textColor in place and its
    // end is recognised by the old value coming back.
    Nimb::Color hexColor = pin->rows[1].hexLabel->textNode->textColor, rgbColor = rgb->textNode->textColor;
    // Invoking the event directly runs the handler before the next line, so the green can be
    // checked without pumping, which might let the flash run out.
    pin->mouseDownEvent.invoke(onRgb, false);
    EXPECT_EQ(rgb->textNode->textColor, Nimb::Color::opaque(0x34C759));
    EXPECT_EQ(pin->rows[1].hexLabel->textNode->textColor, hexColor);
    EXPECT_EQ(Nimb::getClipboardText(), L"rgb(0, 255, 0)");
    EXPECT_TRUE(TestUtil::pumpUntil([&] { return rgb->textNode->textColor == rgbColor; }, std::chrono::seconds(20)));
    // After the card's own copy, lastClipboardSequence must match the clipboard's current number.
    EXPECT_EQ(lastClipboardSequence, GetClipboardSequenceNumber());
}

TEST_F(ClipPinTest, PinningTheSameContentShakesTheOpenCard) {
    // Paths are compared as a set without regard to case, so A.txt, b.TXT equals B.txt, a.txt;
    // text has to match exactly, down to a trailing space. The paths need not exist.
    struct Case {
        const char* name;
        std::function<void()> first, second;
        size_t cards;
    } cases[] = {
        {"same paths in another order and case",
         [] { pinFiles({L"C:\\A.txt", L"c:\\b.TXT"}, POINT{100, 100}); },
         [] { pinFiles({L"C:\\B.txt", L"c:\\a.txt"}, POINT{300, 300}); }, 1},
        {"three paths against two", [] { pinFiles({L"C:\\A.txt", L"c:\\b.TXT"}, POINT{100, 100}); },
         [] { pinFiles({L"C:\\A.txt", L"c:\\b.TXT", L"c:\\c.txt"}, POINT{300, 300}); }, 2},
        {"same text", [] { pinText(L"hello", POINT{100, 100}); }, [] { pinText(L"hello", POINT{300, 300}); }, 1},
        {"text plus a trailing space", [] { pinText(L"hello", POINT{100, 100}); },
         [] { pinText(L"hello ", POINT{300, 300}); }, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.first();
        // Kept before the second call, after which newest() could be a different card.
        ClipPin* first = newest();
        ASSERT_TRUE(first);
        c.second();
        EXPECT_EQ(clipPinWindows.size(), c.cards);
        // The expected number of cards also decides this check: one card means the second pin was
        // a repeat and must shake the first, two mean it opened a card and the first stays still.
        EXPECT_EQ(first->shake.active, c.cards == 1);
        closeAllClipPins();
    }
    // Empty content opens no card at all, for files and for text.
    pinFiles({}, POINT{0, 0});
    pinText(L"", POINT{0, 0});
    EXPECT_TRUE(clipPinWindows.empty());
}

TEST_F(ClipPinTest, RightClickOnALinkCardListsTheLinkEntries) {
    // The spaces around the address must not keep the card from being treated as a link.
    pinText(L"  https://example.org/page  ", POINT{200, 200});
    ClipPin* pin = newest();
    ASSERT_TRUE(pin);
    post(pin, WM_RBUTTONDOWN, px(pin, 300, 20), MK_RBUTTON);
    ASSERT_TRUE(TestUtil::pumpUntil([] { return PinMenu::openMenu() != nullptr; }, std::chrono::seconds(20)));
    std::vector<std::wstring> texts;
    for (const auto& item : PinMenu::openMenu()->items) texts.push_back(item.separator ? L"-" : item.text);
    EXPECT_EQ(texts, (std::vector<std::wstring>{L"Copy link", L"Open", L"Save as file", L"-", L"Always on top",
                                                L"Show border", L"-", L"Lock pin", L"Close pin"}));
    // "Copy link" copies the whole text, spaces included.
    PinMenu::openMenu()->items[0].action();
    EXPECT_EQ(Nimb::getClipboardText(), L"  https://example.org/page  ");
    PinMenu::close();

    // A folder row offers no save entry; two files clicked between the rows give only the window entries.
    pinFiles({dir.path()}, POINT{100, 100});
    std::vector<std::wstring> folder;
    for (const auto& item : newest()->menuItemsAt(POINT{5, 5})) folder.push_back(item.separator ? L"-" : item.text);
    EXPECT_EQ(folder, (std::vector<std::wstring>{L"Open", L"Copy folder", L"-", L"Always on top", L"Show border",
                                                 L"-", L"Lock pin", L"Close pin"}));
    pinFiles({makeFile(dir, L"a.txt"), makeFile(dir, L"b.txt")}, POINT{500, 100});
    // The five are the window entries from the lists above: Always on top, Show border, a
    // separator, Lock pin and Close pin. No separator precedes them when nothing else does.
    EXPECT_EQ(newest()->menuItemsAt(POINT{5, 5}).size(), 5u);
}

TEST_F(ClipPinTest, MenuActionsSkipAPinWhoseWindowIsGone) {
    pinText(L"plain", POINT{200, 200});
    ClipPin* pin = newest();
    // The items are a copy that outlives the card, so their actions have to notice for themselves
    // that the window is gone.
    std::vector<PinMenu::Item> items = pin->menuItemsAt(POINT{5, 5});
    DestroyWindow(pin->hwnd);
    // Emptied after the window is destroyed and before the action runs, so any text found below
    // could only come from the action.
    ClipboardData::put({});
    items[0].action();  // "Copy text" on a closed pin
    EXPECT_EQ(Nimb::getClipboardText(), L"");
}

// A card that closes takes its open menu with it; another card closing leaves the menu open.
TEST_F(ClipPinTest, ClosingACardClosesItsOwnMenuOnly) {
    pinText(L"first", POINT{100, 100});
    ClipPin* first = newest();
    pinText(L"second", POINT{500, 400});
    ClipPin* second = newest();
    ASSERT_TRUE(first && second && first != second);
    post(first, WM_RBUTTONDOWN, px(first, 20, 20), MK_RBUTTON);
    ASSERT_TRUE(TestUtil::pumpUntil([] { return PinMenu::openMenu() != nullptr; }, std::chrono::seconds(20)));
    PinMenu* menu = PinMenu::openMenu();
    // The handle is kept by value because the menu object may no longer exist when the window is
    // checked at the end.
    const HWND menuWindow = menu->hwnd;
    DestroyWindow(second->hwnd);
    EXPECT_EQ(PinMenu::openMenu(), menu) << "another card's closing took the menu";
    // Esc closes the first card, the menu's owner, in contrast to the second card destroyed above.
    first->keyDownEvent.invoke(VK_ESCAPE);
    EXPECT_EQ(PinMenu::openMenu(), nullptr) << "the menu outlived its card";
    EXPECT_FALSE(IsWindow(menuWindow));
}

// A card or image pin that is hidden takes its open menu with it, whichever way it was hidden; shown again, it
// comes back without the menu.
TEST_F(ClipPinTest, HidingAPinClosesItsMenu) {
    // The other pin is handed to both steps because focus mode is switched on a pin other than the
    // menu's owner; the cases that hide all pins ignore it.
    struct Case {
        const char* name;
        bool imagePin;
        std::function<void(WinPin* other)> hide, showAgain;
    };
    const Case cases[] = {
        {"a card, hide all pins", false, [](WinPin*) { togglePinsVisible(); }, [](WinPin*) { togglePinsVisible(); }},
        {"an image pin, hide all pins", true, [](WinPin*) { togglePinsVisible(); },
         [](WinPin*) { togglePinsVisible(); }},
        {"an image pin, another pin's focus mode", true, [](WinPin* other) { other->toggleFocusMode(); },
         [](WinPin* other) { other->toggleFocusMode(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pinText(L"card", POINT{100, 100});
        ClipPin* card = newest();
        WinPin* pin = pinImage(400, 300, 120, 80, pixels(120, 80, 0xFF336699, 1), L"");
        WinPin* other = pinImage(700, 300, 60, 40, pixels(60, 40, 0xFF993366, 2), L"");
        ASSERT_TRUE(card && pin && other);
        // Both kinds of pin are open in each case; the flag only picks which one gets the menu.
        const HWND owner = c.imagePin ? pin->hwnd : card->hwnd;
        // Sent to the window handle, as post() takes only cards and the owner may be an image pin.
        PostMessageW(owner, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(10, 10));
        ASSERT_TRUE(TestUtil::pumpUntil([] { return PinMenu::openMenu() != nullptr; }, std::chrono::seconds(20)));
        const HWND menuWindow = PinMenu::openMenu()->hwnd;
        c.hide(other);
        EXPECT_FALSE(IsWindowVisible(owner));
        EXPECT_EQ(PinMenu::openMenu(), nullptr) << "the menu outlived its pin's hiding";
        EXPECT_FALSE(IsWindow(menuWindow));
        c.showAgain(other);
        EXPECT_TRUE(IsWindowVisible(owner));
        EXPECT_EQ(PinMenu::openMenu(), nullptr);
        // Cards and image pins are kept in separate lists, so each needs its own cleanup before
        // the next case.
        closeAllClipPins();
        closeAllPins();
    }
}

TEST_F(ClipPinTest, SavingAChineseTextWritesUtf8WithAByteOrderMark) {
    const std::wstring text = L"\u4F60\u597D\uFF0C\u4E16\u754C";
    pinText(text, POINT{200, 200});
    ClipPin* pin = newest();
    ASSERT_TRUE(pin);
    std::wstring target = dir.file(L"saved.txt");
    const DWORD thread = GetCurrentThreadId();
    // The click below does not return while the modal dialog is open, so another thread fills in
    // the path. OK is posted, not sent, so that the driver need not wait for the saving to finish.
    std::thread driver = TestUtil::driveDialogOf(thread, [&](HWND dialog) {
        SetWindowTextW(GetDlgItem(dialog, 1152), target.c_str());
        PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    });
    pin->saveButton->clickEvent.invoke(pin->saveButton);
    driver.join();
    // The file starts with the three bytes EF BB BF, followed by the text in UTF-8 with nothing
    // added at the end.
    std::string expected = "\xEF\xBB\xBF" + Nimb::toUtf8(text);
    EXPECT_EQ(TestUtil::readFileBytes(target), expected);
    // Right after the dialog a press and Esc are ignored; later Esc closes the card.
    EXPECT_GT(pin->clickGuardUntil, GetTickCount64());
    pin->keyDownEvent.invoke(VK_ESCAPE);
    EXPECT_TRUE(IsWindow(pin->hwnd));
    // The guard is a point in time on the tick counter; messages are pumped until it has passed,
    // and the same key must then work.
    TestUtil::pumpUntil([&] { return GetTickCount64() >= pin->escGuardUntil; }, std::chrono::seconds(5));
    // Copied before the second Esc, since the card may be gone together with its window
    // afterwards.
    HWND window = pin->hwnd;
    pin->keyDownEvent.invoke(VK_ESCAPE);
    EXPECT_FALSE(IsWindow(window));
}

TEST_F(ClipPinTest, ReleaseNearThePressOnAFileIconCopiesTheFile) {
    std::wstring file = makeFile(dir, L"notes.txt");
    pinFiles({file}, POINT{200, 200});
    ClipPin* pin = newest();
    ASSERT_TRUE(pin && laidOut(pin));
    Nimb::Node* icon = pin->rows[0].icon;
    POINT press{LONG(icon->left + icon->width / 2), LONG(icon->top + icon->height / 2)};
    // A release 3 pixels from the press still counts as a click, one 6 pixels away does not. The
    // case without a copy runs first, and the clipboard is emptied before both.
    struct Case {
        int dx;
        bool copies;
    } cases[] = {{6, false}, {3, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dx);
        ClipboardData::put({});
        post(pin, WM_LBUTTONDOWN, press, MK_LBUTTON);
        post(pin, WM_LBUTTONUP, POINT{press.x + c.dx, press.y});
        // The condition is never true, so this simply pumps for 300 ms, enough for the posted
        // press and release to be handled.
        TestUtil::pumpUntil([] { return false; }, std::chrono::milliseconds(300));
        // An expected copy may take up to 20 seconds. When none is expected, one second gives a
        // wrong copy the chance to show up.
        TestUtil::pumpUntil([&] { return !clipboardFiles().empty(); }, std::chrono::seconds(c.copies ? 20 : 1));
        std::vector<std::wstring> files = clipboardFiles();
        if (c.copies) ASSERT_EQ(files, std::vector<std::wstring>{file});
        else EXPECT_TRUE(files.empty());
    }
}

TEST_F(ClipPinTest, LinksUnderThePointer) {
    // In the first text the link covers indices 5 to 19. Index 10 is inside it, 21 is past the
    // closing bracket yet still finds it, and 2 falls in the word before. Brackets and punctuation
    // are left out of the address, the scheme may be in capitals, and a mail address is no link.
    struct Case {
        const wchar_t* text;
        int index;
        const wchar_t* url;
    } cases[] = {
        {L"(see https://x.org/a).", 10, L"https://x.org/a"},
        {L"(see https://x.org/a).", 21, L"https://x.org/a"},  // right after the word still belongs to it
        {L"(see https://x.org/a).", 2, L""},
        {L"go <FTP://host/f>, now", 6, L"FTP://host/f"},
        {L"mail me@x.org", 8, L""},
    };
    for (const Case& c : cases) {
        // Built on the stack without a window, because urlAt works on the text alone.
        ClipPin pin(false, c.text, {});
        ClipPinLink link = pin.urlAt(c.index);
        EXPECT_EQ(link.url, c.url) << c.text << " @" << c.index;
        // The range is half open and counts in the card's full text: 5 and 20 for the first case.
        if (!link.url.empty()) EXPECT_EQ(std::wstring(c.text).substr(size_t(link.start), size_t(link.end - link.start)), c.url);
    }
}

TEST_F(ClipPinTest, ClickOnAFileLinkDoesNotRunWhatItNames) {
    // The script would create this file if it ran, so its absence shows that the click did not
    // start it.
    std::wstring marker = dir.file(L"ran.txt");
    std::wstring helper = makeFile(dir, L"helper.cmd", "@echo ran> \"" + Nimb::toUtf8(marker) + "\"\r\n");
    // Three times MAX_PATH, because percent-encoding can turn one character into three, as a space
    // into %20.
    wchar_t url[MAX_PATH * 3] = {};
    DWORD length = MAX_PATH * 3;
    ASSERT_EQ(UrlCreateFromPathW(helper.c_str(), url, &length, 0), S_OK);
    pinText(url, POINT{200, 200});
    ClipPin* pin = newest();
    ASSERT_TRUE(pin && laidOut(pin));
    POINT onLink = px(pin, 14 + 8, 40 + 8);
    // Checks the fixed point first: if the card's layout shifts, the test stops here instead of
    // clicking beside the link.
    ASSERT_FALSE(pin->urlAt(pin->textBox->indexAtPoint(onLink)).url.empty());
    post(pin, WM_MOUSEMOVE, onLink);
    post(pin, WM_LBUTTONDOWN, onLink, MK_LBUTTON);
    post(pin, WM_LBUTTONUP, onLink);
    EXPECT_TRUE(TestUtil::pumpUntil([&] { return pin->linkEnd > 0; }, std::chrono::seconds(20)));
    // Explorer shows the file's folder instead.
    EXPECT_TRUE(TestUtil::explorerShows(dir.path().substr(dir.path().find_last_of(L'\\') + 1)));
    // Checked only after Explorer has shown the folder. Before that the click might not have been
    // handled yet, and a missing file would prove nothing.
    EXPECT_EQ(GetFileAttributesW(marker.c_str()), INVALID_FILE_ATTRIBUTES);
    TestUtil::closeExplorerWindows();
}

TEST_F(ClipPinTest, ClosingTheLastCardLeavesTheList) {
    pinText(L"one", POINT{100, 100});
    pinText(L"two", POINT{300, 100});
    HWND first = clipPinWindows[0]->hwnd;
    DestroyWindow(first);
    EXPECT_TRUE(TestUtil::pumpUntil([] { return clipPinWindows.size() == 1; }, std::chrono::seconds(10)));
    // The remaining card has moved up to index 0.
    EXPECT_EQ(clipPinWindows[0]->text, L"two");
}

TEST_F(ClipPinTest, QuickPinTakesTheClipboard) {
    // Colour text: one card of two cells at the cursor.
    ClipboardData::put({{CF_UNICODETEXT, ClipboardData::wideBytes(L"#FF0000 rgb(0, 255, 0)")}});
    setting().quickPin();
    ASSERT_EQ(clipPinWindows.size(), 1u);
    ClipPin* card = newest();
    EXPECT_NEAR(dipHeight(card), 88, 1);
    EXPECT_EQ(card->rows.size(), 2u);
    // The clipboard has not changed, so pinning again must shake the open card and not add a
    // second.
    setting().quickPin();
    EXPECT_EQ(clipPinWindows.size(), 1u);
    EXPECT_TRUE(card->shake.active);
    closeAllClipPins();

    // A file drop beats the text beside it.
    std::wstring file = makeFile(dir, L"list.txt");
    ClipboardData::put({{CF_HDROP, ClipboardData::dropBytes({file})},
                        {CF_UNICODETEXT, ClipboardData::wideBytes(L"text")}});
    setting().quickPin();
    ASSERT_EQ(clipPinWindows.size(), 1u);
    EXPECT_EQ(newest()->paths, std::vector<std::wstring>{file});
    closeAllClipPins();

    // An empty clipboard does nothing.
    ClipboardData::put({});
    setting().quickPin();
    EXPECT_TRUE(clipPinWindows.empty());
    // Image pins are in a list of their own, so both lists are checked.
    EXPECT_TRUE(openPins.empty());
}

TEST_F(ClipPinTest, QuickPinOfABitmapPinsItCentredAndHandsItToTheQuickFolder) {
    const int w = 40, h = 30;
    // A header of 40 bytes and 1200 pixels of 4 bytes, 4840 bytes in all. Pixels are stored blue
    // first, so the colour is C04020. Rows of 32-bit pixels need no padding, and one colour
    // throughout makes the row order irrelevant.
    auto dib = [&] {
        BITMAPINFOHEADER header{sizeof(BITMAPINFOHEADER), w, h, 1, 32, BI_RGB};
        // The length is given so that the bytes of the header, zeros included, are copied whole.
        std::string bytes(reinterpret_cast<const char*>(&header), sizeof header);
        for (int i = 0; i < w * h; ++i) bytes += std::string("\x20\x40\xC0\xFF", 4);
        return bytes;
    };
    struct Case {
        bool hang;
    } cases[] = {{false}, {true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hang);
        setting().setFeatureBool(L"dorn.quick_pin_hang", c.hang);
        std::wstring quickDir = setting().dornQuickDir();
        // Files left from an earlier run would spoil the counts below, which expect one file or
        // none.
        for (const auto& name : TestUtil::filesIn(quickDir)) DeleteFileW((quickDir + L"\\" + name).c_str());
        ClipboardData::put({{CF_DIB, dib()}});
        setting().quickPin();
        ASSERT_EQ(openPins.size(), 1u);
        RECT work{}, r{};
        // Centred on the work area, which leaves out the taskbar, and not on the full screen;
        // three pixels allow for rounding and the window's frame.
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
        GetWindowRect(openPins[0]->hwnd, &r);
        EXPECT_NEAR((r.left + r.right) / 2, (work.left + work.right) / 2, 3);
        EXPECT_NEAR((r.top + r.bottom) / 2, (work.top + work.bottom) / 2, 3);
        // Read straight after quickPin() without pumping, so the image must be on disk by the time
        // that call returns.
        std::vector<std::wstring> written = TestUtil::filesIn(quickDir);
        if (c.hang) {
            ASSERT_EQ(written.size(), 1u);
            // Searching backwards from position 0 can match only at the start, which makes this a
            // test for the prefix.
            EXPECT_EQ(written[0].rfind(L"quick-", 0), 0u);
            EXPECT_EQ(written[0].substr(written[0].size() - 4), L".png");
        } else {
            EXPECT_TRUE(written.empty());
        }
        closeAllPins();
    }
    // Switched back off so that the setting does not carry over into later tests.
    setting().setFeatureBool(L"dorn.quick_pin_hang", false);
}


// Off: under Wine the drag loop, driven by SendInput, never reaches the test's drop target (the row is copied and
// DoDragDrop runs, but the target sees no DragEnter); to be looked into.
TEST_F(ClipPinTest, DISABLED_DraggingAFileRowOutDropsTheFileAndEscCancels) {
    // OLE has to be initialised on this thread before RegisterDragDrop and the drag itself;
    // OleUninitialize at the end balances it.
    ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
    std::wstring file = makeFile(dir, L"drag.txt");
    pinFiles({file}, POINT{200, 200});
    ClipPin* pin = newest();
    ASSERT_TRUE(pin && laidOut(pin));
    Nimb::Node* icon = pin->rows[0].icon;
    POINT iconPoint{LONG(icon->left + icon->width / 2), LONG(icon->top + icon->height / 2)};
    // sendMouse() takes screen coordinates, while node positions are relative to the card's client
    // area.
    ClientToScreen(pin->hwnd, &iconPoint);

    // Topmost, so that no other window covers the place of the drop. It spans 900 to 1200 across
    // and 200 to 500 down, which puts onTarget, 1050 and 350, at its centre.
    HWND targetWindow = CreateWindowExW(WS_EX_TOPMOST, L"STATIC", L"drop here", WS_POPUP | WS_VISIBLE, 900, 200,
                                        300, 300, nullptr, nullptr, nullptr, nullptr);
    FileDropTarget target;
    ASSERT_EQ(RegisterDragDrop(targetWindow, &target), S_OK);
    POINT onTarget{1050, 350};

    struct Case {
        bool cancel;
    } cases[] = {{true}, {false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cancel ? "Esc" : "drop");
        target.entered = false;
        target.dropped.clear();
        std::atomic<bool> done{false};
        // DoDragDrop keeps the test's thread in its own loop until the drag ends, so the moves,
        // Esc and release must come from another thread.
        std::thread driver([&] {
            sendMouse(0, iconPoint);
            Sleep(100);
            sendMouse(MOUSEEVENTF_LEFTDOWN);
            pollForSeconds([&] { return pin->pressRow >= 0; }, 30);
            // Four steps of 8 pixels take the pointer 32 from the press, well beyond the 6 that
            // already stop counting as a click.
            for (int step = 1; step <= 4; ++step) {
                sendMouse(0, POINT{iconPoint.x + step * 8, iconPoint.y});
                Sleep(50);
            }
            // The drag loop runs now; move over the target until it sees the drag.
            pollForSeconds([&] {
                // Shifts by one pixel every 100 ms, so the pointer keeps really moving and the
                // loop has a reason to look at the window beneath it.
                sendMouse(0, POINT{onTarget.x + (GetTickCount() / 100 % 2), onTarget.y});
                return target.entered.load();
            }, 15);
            if (c.cancel) {
                sendKey(VK_ESCAPE, false);
                sendKey(VK_ESCAPE, true);
                // Leaves the drag loop time to end on Esc; a release that came too soon could
                // still be taken as a drop.
                Sleep(300);
            }
            sendMouse(MOUSEEVENTF_LEFTUP);
            done = true;
        });
        EXPECT_TRUE(TestUtil::pumpUntil([&] { return done.load(); }, std::chrono::seconds(120)));
        driver.join();
        // A real drop may take 20 seconds to arrive; after Esc, two seconds are allowed for a
        // wrong one to appear.
        TestUtil::pumpUntil([&] { return !target.dropped.empty(); }, std::chrono::seconds(c.cancel ? 2 : 20));
        EXPECT_TRUE(target.entered);
        if (c.cancel) EXPECT_TRUE(target.dropped.empty());
        else EXPECT_EQ(target.dropped, std::vector<std::wstring>{file});
        // The clipboard keeps the dragged file.
        EXPECT_EQ(clipboardFiles(), std::vector<std::wstring>{file});
    }
    // Revoked while both the window and the target object still exist, since OLE holds a pointer
    // to the target until then.
    RevokeDragDrop(targetWindow);
    DestroyWindow(targetWindow);
    OleUninitialize();
}

// A file link shows its file in Explorer: its decoded path is one quoted argument, and a link whose decoded path
// would close the quotes (an encoded quote) or carry a control character opens nothing.
TEST(ClipPinLinks, FileLinksSelectTheirFileAsOneArgument) {
    // Decoding turns %20 into a space and slashes into backslashes. %22 becomes a quote that would
    // end the argument early, and %0A a line break, so both give an empty string, as does a link
    // without a path.
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"file:///C:/My%20Docs/a.txt", L"/select,\"C:\\My Docs\\a.txt\""},
        {L"file:///C:/x%22%20/e,C:/Windows/System32/calc.exe", L""},
        {L"file:///C:/a%0Ab.txt", L""},
        {L"file://", L""},
    };
    for (const auto& [url, arguments] : cases) EXPECT_EQ(ClipPin::fileLinkSelectArguments(url), arguments) << url;
}
