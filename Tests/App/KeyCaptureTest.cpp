// The shortcut recorder on a real button: what it shows while recording, the chords it commits, clears and drops,
// the hotkeys it pauses, and the key names and texts the settings pages use.
#include "Core/CoreTestSupport.h"
#include "HotkeyFixture.h"
#include "Core/KeyCapture.h"
#include "Nimb/Button.h"
#include "Nimb/Label.h"
#include "Nimb/Node.h"
#include "Support/TestUtil.h"

using KeyboardTest::chordIsFree;
using KeyboardTest::FocusWindow;
using KeyboardTest::xdotool;

// Checks the key-name helpers first, then drives a KeyCapture on a window with two buttons. Most
// tests feed it key events directly through down() and up(); the last one sends real keys through
// the keyboard hook. The recorder's callbacks append to `log`, so comparing the log checks both
// which callbacks ran and their order. F9 is registered as a hotkey beforehand, which lets
// chordIsFree show whether recording has suspended the hotkeys and whether its end has restored
// them.
TEST(KeyNames, DisplayNames) {
    // The empty names at the end mark keys that cannot be recorded. VK_ADD is "NumAdd" while its
    // neighbours use their sign, since a plus inside a name would be confused with the one that
    // joins the keys of a chord.
    const std::pair<unsigned, const wchar_t*> cases[] = {
        {VK_BACK, L"Backspace"}, {VK_RETURN, L"Enter"},     {VK_CONTROL, L"Ctrl"},    {VK_MENU, L"Alt"},
        {VK_CAPITAL, L"CapsLock"}, {VK_ESCAPE, L"Esc"},     {VK_SPACE, L"Space"},     {VK_NEXT, L"PageDown"},
        {VK_HOME, L"Home"},      {VK_DOWN, L"Down"},        {VK_SNAPSHOT, L"PrintScreen"}, {VK_DELETE, L"Delete"},
        {'7', L"7"},             {'Q', L"Q"},               {VK_LWIN, L"LWin"},       {VK_RWIN, L"RWin"},
        {VK_NUMPAD0, L"Num0"},   {VK_NUMPAD9, L"Num9"},     {VK_MULTIPLY, L"Num*"},   {VK_ADD, L"NumAdd"},
        {VK_SUBTRACT, L"Num-"},  {VK_DECIMAL, L"Num."},     {VK_DIVIDE, L"Num/"},     {VK_F1, L"F1"},
        {VK_F12, L"F12"},        {VK_NUMLOCK, L"NumLock"},  {VK_SCROLL, L"ScrollLock"}, {VK_OEM_COMMA, L","},
        {VK_OEM_PERIOD, L"."},   {VK_F13, L""},             {VK_LSHIFT, L""},         {VK_APPS, L""},
    };
    for (auto& [vk, name] : cases) EXPECT_EQ(keyDisplayName(vk), name) << vk;
    // The names read back through the key-name table of the chords.
    for (unsigned vk : {unsigned(VK_ADD), unsigned(VK_NUMPAD4), unsigned(VK_PRIOR), unsigned(VK_F7), unsigned('K')}) {
        std::wstring name = keyDisplayName(vk);
        // The lookup is given lower-case names, so "NumAdd" is tried as "numadd".
        for (auto& c : name) c = towlower(c);
        EXPECT_EQ(Nimb::vkFromKeyName(name), vk) << vk;
    }
}

TEST(KeyNames, ChordHelpers) {
    // The left and right Win keys both become "Win" in a chord, while the order of the keys is
    // kept.
    EXPECT_EQ(joinChordKeys({L"LWin", L"Shift", L"S"}), L"Win+Shift+S");
    EXPECT_EQ(joinChordKeys({L"Ctrl", L"RWin", L"F2"}), L"Ctrl+Win+F2");
    EXPECT_EQ(joinChordKeys({}), L"");
    for (const wchar_t* name : {L"Ctrl", L"Alt", L"Shift", L"Win", L"LWin", L"RWin"}) EXPECT_TRUE(isModifierKeyName(name));
    // The match is exact, including case: "ctrl" and "Control" are not taken for "Ctrl".
    for (const wchar_t* name : {L"ctrl", L"Control", L"A", L""}) EXPECT_FALSE(isModifierKeyName(name)) << name;

    // The texts expected below are English, so the language is fixed for this scope.
    CoreTest::ScopedLanguage language(L"en-US");
    EXPECT_EQ(trFormat2(L"cmdkey.reserved", L"Ctrl+Z", L"Undo"),
              L"Shortcut [ Ctrl+Z ] is fixed to \"Undo\" and cannot be assigned to another command.");
    // An argument holding "%1" or "%2" is not replaced again.
    EXPECT_EQ(trFormat2(L"cmdkey.reserved", L"%1%2", L"%2"),
              L"Shortcut [ %1%2 ] is fixed to \"%2\" and cannot be assigned to another command.");
    // An unknown text key comes back as it is, and the arguments are dropped.
    EXPECT_EQ(trFormat2(L"no.such", L"a", L"b"), L"no.such");
}

namespace {

// A window with two buttons, so that a capture can move from one to the other. Their labels start
// with text, which makes it visible that recording blanks them.
class Page : public Nimb::WinBase {
public:
    Nimb::Button* first = nullptr;
    Nimb::Button* second = nullptr;
    void onCreated() override {
        first = root->add<Nimb::Button>();
        first->setSize(160, 32);
        first->label->setText(L"F9");
        second = root->add<Nimb::Button>();
        second->setSize(160, 32);
        second->label->setText(L"F10");
    }
};

}  // namespace

// Adds a page and a recorder to the hotkey fixture. The recorder keeps pointers to a button and
// labels inside the page, so it must let go of them before the page is destroyed.
class KeyCaptureTest : public HotkeyTest {
protected:
    CoreTest::ScopedLanguage language{L"en-US"};
    std::unique_ptr<Page> page;
    KeyCapture capture;
    std::vector<std::wstring> log;  // "ended:id", "commit:id:keys", "clear:id", "button:on", "button:off"
    bool acceptModifiers = false;
    // Checked first in the validator, so it refuses every chord whatever acceptModifiers says.
    bool validatorRefuses = false;

    void SetUp() override {
        HotkeyTest::SetUp();
        TestUtil::addIconFont();
        page = std::make_unique<Page>();
        page->setSize(400, 120);
        page->create(WS_EX_TOOLWINDOW, WS_POPUP);
        // 0x5000 is the id of the spinner's timer. The callbacks follow in the order ended,
        // commit, clear, validator.
        capture.setup(
            page.get(), 0x5000, [this](const std::wstring& id) { log.push_back(L"ended:" + id); },
            [this](const std::wstring& id, const std::vector<std::wstring>& keys) {
                log.push_back(L"commit:" + id + L":" + joinChordKeys(keys));
            },
            [this](const std::wstring& id) { log.push_back(L"clear:" + id); },
            [this](const std::vector<std::wstring>& keys) {
                if (validatorRefuses) return false;
                // The last key decides: Ctrl+A passes because A is no modifier, Ctrl alone does
                // not. back() needs at least one key in the list.
                return acceptModifiers || !isModifierKeyName(keys.back());
            });
        useChords({{L"capture", L"F9"}});
        setting->applyHotkeys();
    }
    void TearDown() override {
        // The recorder goes first, while its button and the hotkey setting still exist: reset()
        // takes its labels off the button and gives the hotkeys back.
        capture.reset();
        page.reset();
        HotkeyTest::TearDown();
    }

    void begin(Nimb::Button* button, const std::wstring& id) {
        capture.begin(button, id, [this](Nimb::Button*, bool on) { log.push_back(on ? L"button:on" : L"button:off"); });
    }
    // The text label exists only during a capture, hence the fallback.
    std::wstring progress() const { return capture.textLabel ? capture.textLabel->textNode->text() : L"(none)"; }
    // Key events as the hook delivers them.
    void down(unsigned vk, unsigned mods) { capture.onHookKey(vk, false, mods); }
    // `mods` is the state after the event: pressing Ctrl already includes MOD_CONTROL, and
    // releasing Shift with Ctrl still held passes MOD_CONTROL alone.
    void up(unsigned vk, unsigned mods) { capture.onHookKey(vk, true, mods); }
};

TEST_F(KeyCaptureTest, RecordsAChordInPressingOrder) {
    begin(page->first, L"capture");
    EXPECT_TRUE(capture.capturing());
    EXPECT_EQ(page->first->text(), L"");
    EXPECT_EQ(page->first->children.size(), 3u);  // its own label, the spinner and the text
    EXPECT_EQ(capture.spinnerLabel->textNode->text(), L"\xE663");
    EXPECT_EQ(capture.spinnerLabel->textNode->fontFamily, L"font_family");
    EXPECT_EQ(progress(), L"Waiting for key…");
    EXPECT_TRUE(chordIsFree(0, VK_F9));  // no hotkey fires while recording
    EXPECT_TRUE(keyboardHookRunning());  // every key goes to the recorder

    down(VK_CONTROL, MOD_CONTROL);
    EXPECT_EQ(progress(), L"Ctrl+");
    down(VK_SHIFT, MOD_CONTROL | MOD_SHIFT);
    EXPECT_EQ(progress(), L"Ctrl+Shift+");
    down('A', MOD_CONTROL | MOD_SHIFT);
    // The button is switched off and the end is reported before the commit, so a commit handler
    // runs after the page has been told that recording is over.
    EXPECT_EQ(log, (std::vector<std::wstring>{L"button:on", L"button:off", L"ended:capture",
                                              L"commit:capture:Ctrl+Shift+A"}));
    EXPECT_FALSE(capture.capturing());
    EXPECT_EQ(page->first->children.size(), 1u);
    EXPECT_FALSE(chordIsFree(0, VK_F9));  // registered again
    EXPECT_FALSE(keyboardHookRunning());

    // Names follow the order in which the modifiers were pressed.
    log.clear();
    // The final 'A' carries the same modifier mask as in the first run, so the order of the names
    // can only come from the sequence of presses.
    begin(page->first, L"capture");
    down(VK_SHIFT, MOD_SHIFT);
    down(VK_CONTROL, MOD_CONTROL | MOD_SHIFT);
    EXPECT_EQ(progress(), L"Shift+Ctrl+");
    down('A', MOD_CONTROL | MOD_SHIFT);
    EXPECT_EQ(log.back(), L"commit:capture:Shift+Ctrl+A");
}

TEST_F(KeyCaptureTest, CancelClearAndDroppedChords) {
    struct Case {
        std::vector<std::pair<unsigned, unsigned>> downs;  // vk, modifiers held
        const wchar_t* last;                               // last log entry
    };
    // Backspace alone clears, but with Ctrl held it is an ordinary key. The value 7 is MOD_ALT |
    // MOD_CONTROL | MOD_SHIFT (1 + 2 + 4): three modifiers and A make four keys, and that chord is
    // dropped without a commit.
    const Case cases[] = {
        {{{VK_ESCAPE, 0}}, L"ended:record"},
        {{{VK_BACK, 0}}, L"ended:record"},  // after "clear:record"
        {{{VK_CONTROL, MOD_CONTROL}, {VK_BACK, MOD_CONTROL}}, L"commit:record:Ctrl+Backspace"},
        {{{VK_CONTROL, MOD_CONTROL}, {VK_MENU, MOD_CONTROL | MOD_ALT}, {VK_SHIFT, 7}, {'A', 7}}, L"ended:record"},
        {{{VK_F13, 0}, {VK_F8, 0}}, L"commit:record:F8"},  // keys without a name are ignored
    };
    for (auto& c : cases) {
        log.clear();
        begin(page->second, L"record");
        for (auto& [vk, mods] : c.downs) down(vk, mods);
        EXPECT_FALSE(capture.capturing());
        EXPECT_EQ(log.back(), c.last);
        // The whole log is searched, so a commit in an unexpected place is noticed too.
        bool committed = false;
        for (auto& entry : log) committed |= entry.starts_with(L"commit:");
        EXPECT_EQ(committed, std::wstring(c.last).starts_with(L"commit:"));
    }
    log.clear();
    begin(page->second, L"record");
    down(VK_DELETE, 0);
    // Delete clears as Backspace does. The clear callback runs before the button is switched off,
    // whereas a commit comes after the end.
    EXPECT_EQ(log, (std::vector<std::wstring>{L"button:on", L"clear:record", L"button:off", L"ended:record"}));

    // A chord the validator refuses ends the capture without a commit.
    validatorRefuses = true;
    log.clear();
    begin(page->second, L"record");
    down('B', 0);
    EXPECT_EQ(log, (std::vector<std::wstring>{L"button:on", L"button:off", L"ended:record"}));
}

TEST_F(KeyCaptureTest, ModifierAloneCommitsOnlyWhenTheValidatorTakesIt) {
    begin(page->first, L"capture");
    down(VK_CONTROL, MOD_CONTROL);
    // With no modifier left down, the lone Ctrl is offered to the validator. A refusal returns to
    // the waiting text instead of ending the capture, unlike a refused chord with an ordinary key.
    up(VK_CONTROL, 0);
    EXPECT_TRUE(capture.capturing());  // the validator refuses a lone modifier: recording goes on
    EXPECT_EQ(progress(), L"Waiting for key…");

    acceptModifiers = true;
    down(VK_CONTROL, MOD_CONTROL);
    down(VK_SHIFT, MOD_CONTROL | MOD_SHIFT);
    // Ctrl is still held, so nothing is committed yet although the validator would now accept.
    // Shift is forgotten, and the release of Ctrl then commits Ctrl alone.
    up(VK_SHIFT, MOD_CONTROL);
    EXPECT_EQ(progress(), L"Ctrl+");
    up(VK_CONTROL, 0);
    EXPECT_FALSE(capture.capturing());
    EXPECT_EQ(log.back(), L"commit:capture:Ctrl");  // the modifier released last
}

TEST_F(KeyCaptureTest, ButtonsToggleAndMoveTheCapture) {
    begin(page->first, L"capture");
    begin(page->first, L"capture");  // the same button again ends it
    EXPECT_FALSE(capture.capturing());
    EXPECT_EQ(log, (std::vector<std::wstring>{L"button:on", L"button:off", L"ended:capture"}));

    log.clear();
    begin(page->first, L"capture");
    // The first capture is finished completely before the second button is switched on, so the two
    // never overlap in the log.
    begin(page->second, L"record");  // another button: the first capture ends with notification
    EXPECT_EQ(log, (std::vector<std::wstring>{L"button:on", L"button:off", L"ended:capture", L"button:on"}));
    EXPECT_EQ(capture.button, page->second);
    EXPECT_EQ(page->first->children.size(), 1u);
    EXPECT_EQ(page->second->children.size(), 3u);

    // A silent reset runs no callback but gives the hotkeys back.
    log.clear();
    // Unlike ending by a key or a button, this leaves the log empty; F9 being taken again shows
    // that the hotkeys were still restored.
    capture.reset();
    EXPECT_FALSE(capture.capturing());
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(chordIsFree(0, VK_F9));
}

TEST_F(KeyCaptureTest, SpinnerTurnsOnTheWindowTimer) {
    // The page does not pass its timer on by itself, so the test connects it and removes the
    // handler again at the end.
    auto token = page->timerEvent.add([this](unsigned id) { capture.onTimer(id); });
    begin(page->first, L"capture");
    capture.onTimer(0x5001);  // another timer
    EXPECT_EQ(capture.spinnerLabel->textNode->text(), L"\xE663");
    EXPECT_TRUE(TestUtil::pumpUntil([&] { return capture.spinnerFrame >= 1; }));
    // The glyphs run downwards from U+E663: frame 1 is U+E662.
    EXPECT_EQ(capture.spinnerLabel->textNode->text(), std::wstring(1, wchar_t(0xE663 - capture.spinnerFrame)));
    // Frame 7 is U+E65C, the last of eight, so the next tick must go back to frame 0.
    capture.spinnerFrame = 7;
    capture.onTimer(0x5000);
    EXPECT_EQ(capture.spinnerLabel->textNode->text(), L"\xE663");  // wraps from U+E65C
    page->timerEvent.remove(token);
}

TEST_F(KeyCaptureTest, RealKeysReachTheRecorderAndNoOtherWindow) {
    FocusWindow& target = KeyboardTest::focusWindow();
    begin(page->first, L"capture");
    ASSERT_TRUE(xdotool(target, {"key --delay 40 ctrl+shift+a"}));
    ASSERT_TRUE(TestUtil::pumpUntil([&] { return !capture.capturing(); }));
    EXPECT_EQ(log.back(), L"commit:capture:Ctrl+Shift+A");
    // Not even Ctrl and Shift arrive, whereas a hotkey served by the hook lets its modifiers
    // through.
    EXPECT_TRUE(target.keysDown.empty());

    log.clear();
    begin(page->first, L"capture");
    ASSERT_TRUE(xdotool(target, {"key Escape"}));
    ASSERT_TRUE(TestUtil::pumpUntil([&] { return !capture.capturing(); }));
    EXPECT_EQ(log.back(), L"ended:capture");
    // Keys that slipped past the recorder might arrive late, so the window gets time to receive
    // them before its list is checked.
    settle();
    EXPECT_TRUE(target.keysDown.empty());
}
