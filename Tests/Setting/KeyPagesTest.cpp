// The hotkeys and system keys pages with chords fed to their recorders: what is stored, refused and asked.
#include "CentreFixture.h"
#include "Core/CommandKeys.h"
#include "Core/KeyboardHook.h"
#include "Nimb/Theme.h"
#include "Setting/WinSettingHotkeys.h"
#include "Setting/WinSettingSystemKeys.h"

namespace {

// One simulated key press. A modifier's own press already carries its flag, as the real keyboard
// state would: Ctrl+C is {VK_CONTROL, MOD_CONTROL} followed by {'C', MOD_CONTROL}.
struct Key {
    unsigned vk;
    unsigned mods;  // held with it
};

}  // namespace

// Drives the recorder by calling its key handler directly, so no system-wide hook or real keyboard
// is involved. SetUp borrows the page from the open window, record clicks a command's button and
// feeds keys, and shown reads the result back from the same button.
class HotkeysPageTest : public CentreTest {
protected:
    WinSettingHotkeys* page = nullptr;

    void SetUp() override {
        CentreTest::SetUp();
        WinSetting* window = openCentre(SettingPage::Hotkeys);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests may use page
        // without checking it.
        ASSERT_TRUE(window && window->hotkeysPage);
        page = window->hotkeysPage;
    }
    void TearDown() override {
        // The pointer is borrowed, so it is dropped before the base class tears down what it
        // points into.
        page = nullptr;
        CentreTest::TearDown();
    }
    // Records keys on a command's button: each key goes down with the modifiers held.
    void record(const std::wstring& command, std::initializer_list<Key> keys) {
        click(page->keyButton(command));
        // These fatal checks leave this helper but not the calling test, which goes on with its
        // own expectations.
        ASSERT_TRUE(page->keyCapture.capturing());
        ASSERT_EQ(page->keyCapture.id, command);
        for (auto& key : keys) page->keyCapture.onKey(key.vk, key.mods);
    }
    std::wstring shown(const std::wstring& command) { return text(page->keyButton(command)); }
};

// The rows run in order on one page and share its settings, so a refused chord is expected to
// leave what an earlier row stored: F8 from the first row survives until Ctrl+C is confirmed.
// Reordering the rows changes the expected values.
TEST_F(HotkeysPageTest, ChordsAreStoredRefusedOrAskedFor) {
    struct Case {
        const char* name;
        const wchar_t* command;
        std::initializer_list<Key> keys;
        const wchar_t* question;  // start of the question asked, or null
        // Confirming does not always store: Alt+F4 is answered with true and F8 still stays, while
        // the same answer to Ctrl+C stores it.
        bool ok;                  // the answer
        const wchar_t* stored;    // the command's chord afterwards
    };
    const Case cases[] = {
        {"a function key alone", L"quick_pin", {{VK_F8, 0}}, nullptr, true, L"F8"},
        {"a letter alone", L"quick_pin", {{'A', 0}}, nullptr, true, L"F8"},
        {"a chord Windows keeps", L"quick_pin", {{VK_MENU, MOD_ALT}, {VK_F4, MOD_ALT}},
         L"Shortcut [ Alt+F4 ] is reserved by Windows", true, L"F8"},
        {"an editing chord, cancelled", L"quick_pin", {{VK_CONTROL, MOD_CONTROL}, {'C', MOD_CONTROL}},
         L"Shortcut [ Ctrl+C ] is a common editing/saving shortcut", false, L"F8"},
        {"an editing chord, confirmed", L"quick_pin", {{VK_CONTROL, MOD_CONTROL}, {'C', MOD_CONTROL}},
         L"Shortcut [ Ctrl+C ] is a common editing/saving shortcut", true, L"Ctrl+C"},
        {"another command's chord, cancelled", L"capture_repeat", {{VK_F1, 0}},
         L"Shortcut [ F1 ] is already used by \"Area Capture\"", false, L""},
        {"another command's chord, confirmed", L"capture_repeat", {{VK_F1, 0}},
         L"Shortcut [ F1 ] is already used by \"Area Capture\"", true, L"F1"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        record(c.command, c.keys);
        // Recording ends for refused chords as well, even for the bare letter A, which is dropped
        // without a question.
        EXPECT_FALSE(page->keyCapture.capturing());
        // Called in rows without a question too, where an empty string is expected back.
        std::wstring asked = answer(c.ok);
        // Searching backwards from position 0 can match at the start alone, so this is a prefix
        // test and the rest of the question's wording stays free.
        if (c.question) EXPECT_EQ(asked.rfind(c.question, 0), 0u) << asked;
        else EXPECT_EQ(asked, L"");
        EXPECT_EQ(setting->getShortcutKey(c.command), c.stored);
        // An empty chord is stored as an empty string but shown as a prompt.
        EXPECT_EQ(shown(c.command), *c.stored ? c.stored : L"Click to set");
    }
    // The confirmed move left Area Capture without a chord, on disk too.
    EXPECT_EQ(setting->getShortcutKey(L"capture"), L"");
    EXPECT_EQ(shown(L"capture"), L"Click to set");
    Rt::JsonObject disk = Rt::JsonObject::Parse(configOnDisk());
    // The fallback text tells an entry stored as empty from one that is absent. The difference
    // matters because, as the restore test shows, with no entries at all Area Capture goes back to
    // F1.
    EXPECT_EQ(disk.GetNamedObject(L"shortcutKey").GetNamedString(L"capture", L"(missing)"), L"");
    EXPECT_EQ(disk.GetNamedObject(L"shortcutKey").GetNamedString(L"quick_pin"), L"Ctrl+C");
}

TEST_F(HotkeysPageTest, ClearingAndRestoringDefaults) {
    // The button's colour tells whether there is anything to restore: secondary while the defaults
    // hold, primary after a change.
    EXPECT_EQ(page->restoreButton->textColor, SettingUi::rgba(theme.textSecondary));
    // Backspace alone is not recorded as a chord; it clears the command's key.
    record(L"record", {{VK_BACK, 0}});
    EXPECT_EQ(shown(L"record"), L"Click to set");
    EXPECT_EQ(setting->getShortcutKey(L"record"), L"");
    EXPECT_EQ(page->restoreButton->textColor, SettingUi::rgba(theme.textPrimary));

    // A capture still running when Restore is clicked ends first.
    click(page->keyButton(L"quick_pin"));
    ASSERT_TRUE(page->keyCapture.capturing());
    click(page->restoreButton);
    EXPECT_FALSE(page->keyCapture.capturing());
    // Restoring empties the stored object instead of writing the default chords into it; the
    // buttons below then show the built-in values.
    EXPECT_EQ(Rt::JsonObject::Parse(configOnDisk()).GetNamedObject(L"shortcutKey").Size(), 0u);
    const std::pair<const wchar_t*, const wchar_t*> defaults[] = {
        {L"capture", L"F1"}, {L"record", L"F2"}, {L"fullscreen_canvas", L"F3"},
        {L"open_clipboard", L"Alt+V"}, {L"quick_translate", L"Alt+C"}, {L"quick_pin", L"Click to set"}};
    for (auto& [command, chord] : defaults) EXPECT_EQ(shown(command), chord) << command;
    EXPECT_EQ(page->restoreButton->textColor, SettingUi::rgba(theme.textSecondary));
}

// Kind 1 is a chord Windows keeps, 2 a common editing chord and 0 neither. Letter case and
// modifier order do not matter, LWin counts as Win, and an extra modifier makes a different chord:
// Ctrl+S gives 2 but Ctrl+Shift+S gives 0.
TEST(HotkeyChords, ReservedAndValidChords) {
    const std::pair<const wchar_t*, int> kinds[] = {
        {L"Alt+F4", 1}, {L"alt+f4", 1}, {L"Shift+Ctrl+Esc", 1}, {L"LWin+L", 1}, {L"Win+Shift+L", 0},
        {L"Ctrl+S", 2}, {L"ctrl+v", 2}, {L"Ctrl+Shift+S", 0}, {L"F1", 0}};
    for (auto& [chord, kind] : kinds) EXPECT_EQ(reservedChordKind(chord), kind) << chord;

    // A valid chord has exactly one key that is not a modifier. F8, PrintScreen and Pause may
    // stand alone, but a letter needs a modifier, so {A} fails, {Ctrl, A} passes and {Ctrl, A, B}
    // fails again.
    const std::pair<std::vector<std::wstring>, bool> valid[] = {
        {{L"F8"}, true},          {{L"F13"}, false} /* no key code */, {{L"PrintScreen"}, true},
        {{L"Pause"}, true},       {{L"A"}, false},         {{L"Ctrl", L"A"}, true},
        {{L"Ctrl"}, false},       {{L"Ctrl", L"A", L"B"}, false},     {{}, false},
        {{L"Fx"}, false}};
    for (auto& [keys, ok] : valid) EXPECT_EQ(isValidHotkeyChord(keys), ok) << joinChordKeys(keys);
}

// Works like the hotkeys fixture, except that the page itself remembers which command is being
// recorded. Some rows have a fixed key: they have a label and no button, and are read through
// fixedText.
class SystemKeysPageTest : public CentreTest {
protected:
    WinSettingSystemKeys* page = nullptr;

    void SetUp() override {
        CentreTest::SetUp();
        WinSetting* window = openCentre(SettingPage::SystemKeys);
        ASSERT_TRUE(window && window->systemKeysPage);
        page = window->systemKeysPage;
    }
    void TearDown() override {
        page = nullptr;
        CentreTest::TearDown();
    }
    void begin(const std::wstring& command) {
        click(page->keyButton(command));
        ASSERT_TRUE(page->keyCapture.capturing());
        ASSERT_EQ(page->captureCommand, command);
    }
    std::wstring shown(const std::wstring& command) { return text(page->keyButton(command)); }
    std::wstring fixedText(const std::wstring& command) {
        for (auto& [id, label] : page->fixedLabels)
            if (id == command) return text(label);
        // A missing row gives a text of its own, so it cannot be mistaken for a label that is
        // empty.
        return L"(none)";
    }
};

TEST_F(SystemKeysPageTest, KeysAreStoredRefusedOrAskedFor) {
    EXPECT_EQ(fixedText(L"cmd_exit_level"), L"Right Mouse Button");
    // Every fixed key's name lies inside its box, clear of the border.
    layOut(*WinSetting::instance);
    // Positions are meaningful after the layout above. For a box at left 100 with width 80, the
    // name must lie between 104 and 176.
    for (auto& [id, label] : page->fixedLabels) {
        EXPECT_GE(label->left, label->parent->left + 4) << Nimb::toUtf8(id);
        EXPECT_LE(label->left + label->width, label->parent->left + label->parent->width - 4) << Nimb::toUtf8(id);
    }
    EXPECT_EQ(fixedText(L"cmd_close"), L"Esc");
    EXPECT_FALSE(page->keyButton(L"cmd_close"));  // fixed rows are not buttons

    // Esc ends a recording, so the chord reaches the page only as a commit.
    page->applyChord(L"cmd_pin", {L"Esc"});
    // The answer is true, yet the command stays without a key: a fixed key cannot be taken over by
    // confirming.
    EXPECT_EQ(answer(true), L"Shortcut [ Esc ] is fixed to \"Close\" and cannot be assigned to another command.");
    EXPECT_EQ(commandKey(L"cmd_pin"), L"");

    // Toggle Color Value starts without its key, so that taking Tab from Cycle Tools is a change.
    begin(L"cmd_toggle_pix_color");
    page->keyCapture.onKey(VK_BACK, 0);
    EXPECT_EQ(shown(L"cmd_toggle_pix_color"), L"Click to set");

    struct Case {
        const char* name;
        const wchar_t* command;
        unsigned vk;
        const wchar_t* question;
        const wchar_t* stored;
    };
    // The order counts here as well: the first row relies on the key cleared above. Unlike the
    // hotkeys test, the whole question is compared, not just its start.
    const Case cases[] = {
        {"the one allowed overlap", L"cmd_toggle_pix_color", VK_TAB, nullptr, L"Tab"},
        {"a key of an overlapping scene", L"cmd_ocr", '1',
         L"Shortcut [ 1 ] is already used by \"Rectangle\". Overwriting it will unbind that command. Continue?", L"1"},
        {"a key of another scene only", L"cmd_pin", VK_F1, nullptr, L"F1"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        begin(c.command);
        page->keyCapture.onKey(c.vk, 0);
        EXPECT_EQ(answer(true), c.question ? c.question : L"");
        EXPECT_EQ(commandKey(c.command), c.stored);
        EXPECT_EQ(shown(c.command), c.stored);
    }
    // Confirming 1 for cmd_ocr unbound the command that held it.
    EXPECT_EQ(commandKey(L"cmd_tool_rect"), L"");
    EXPECT_EQ(shown(L"cmd_tool_rect"), L"Click to set");
    // F1 now belongs to two commands at once, which is allowed because their scenes do not
    // overlap.
    EXPECT_EQ(commandKey(L"cmd_toggle_toolbar"), L"F1");
}

TEST_F(SystemKeysPageTest, LoneModifiersAndRestore) {
    // Pin takes no bare modifier: the capture keeps waiting.
    begin(L"cmd_pin");
    // The second argument is true for a release, and the modifiers are those held after the event,
    // hence 0 on the way up.
    page->keyCapture.onHookKey(VK_CONTROL, false, MOD_CONTROL);
    page->keyCapture.onHookKey(VK_CONTROL, true, 0);
    EXPECT_TRUE(page->keyCapture.capturing());
    // The capture is still waiting, so it is ended by hand before the next recording begins;
    // ending it stores nothing.
    page->keyCapture.end();
    EXPECT_EQ(commandKey(L"cmd_pin"), L"");

    begin(L"cmd_toggle_magnifier");
    page->keyCapture.onHookKey(VK_CONTROL, false, MOD_CONTROL);
    // This command accepts a bare modifier, and the release completes it: until then Ctrl could
    // still be the start of a longer chord.
    page->keyCapture.onHookKey(VK_CONTROL, true, 0);
    EXPECT_FALSE(page->keyCapture.capturing());
    EXPECT_EQ(commandKey(L"cmd_toggle_magnifier"), L"Ctrl");
    // Stored as plain Ctrl but shown with a times sign and 2. The literal is split because a hex
    // escape takes in as many hex digits as follow, so an adjoining 2 would become part of the
    // character code.
    EXPECT_EQ(shown(L"cmd_toggle_magnifier"), L"Ctrl \x00D7" L"2");
    EXPECT_EQ(page->restoreButton->textColor, SettingUi::rgba(theme.textPrimary));

    click(page->restoreButton);
    Rt::JsonObject disk = Rt::JsonObject::Parse(configOnDisk());
    // Empty objects as fallbacks let a file without these sections count as having no entries,
    // instead of raising an error.
    Rt::JsonObject keys = disk.GetNamedObject(L"toolPin", Rt::JsonObject()).GetNamedObject(L"commandKeys", Rt::JsonObject());
    EXPECT_EQ(keys.Size(), 0u) << keys.Stringify();
    EXPECT_FALSE(commandKeysCustomized());
    EXPECT_EQ(shown(L"cmd_toggle_magnifier"), L"Click to set");
    EXPECT_EQ(shown(L"cmd_ocr"), L"W");
    EXPECT_EQ(page->restoreButton->textColor, SettingUi::rgba(theme.textSecondary));
}
