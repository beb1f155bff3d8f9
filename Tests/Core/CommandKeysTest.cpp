// Command keys: the table, chord parsing and normalising, which command a key means in each context, the user's
// bindings in config.json, and the reserved and conflict rules of the system-keys page.
#include <windows.h>

#include <gtest/gtest.h>

#include <set>

#include "Core/CommandKeys.h"
#include "Core/KeyCapture.h"
#include "Core/Setting.h"
#include "CoreTestSupport.h"
#include "TempSetting.h"

namespace {

struct Parsed {
    const wchar_t* chord;
    bool ok;
    int mods, vk;
};

}  // namespace

TEST(CommandKeysTable, RowsGroupsAndTools) {
    std::set<std::wstring> ids;
    for (auto& def : commandKeyDefs) {
        EXPECT_TRUE(ids.insert(def.id).second) << "duplicate " << def.id;
        EXPECT_TRUE(def.enabled);
        EXPECT_EQ(findCommandKeyDef(def.id), &def);
    }
    EXPECT_EQ(findCommandKeyDef(L"cmd_nothing"), nullptr);
    EXPECT_EQ(commandKeyGroups(), (std::vector<std::wstring>{L"cmdkey.grpCommon", L"cmdkey.grpCapture",
                                                             L"cmdkey.grpRecord", L"cmdkey.grpCanvas"}));
    EXPECT_EQ(commandKeysInGroup(L"cmdkey.grpCommon").size(), 12u);
    EXPECT_EQ(commandKeysInGroup(L"cmdkey.grpCapture").size(), 20u);
    EXPECT_EQ(commandKeysInGroup(L"cmdkey.grpCanvas"),
              (std::vector<std::wstring>{L"cmd_toggle_toolbar", L"cmd_demo_snapshot"}));
    // The global rows are exactly the ones the hook serves while recording or in the demo canvas.
    std::vector<std::wstring> global;
    for (auto& def : commandKeyDefs)
        if (def.global) global.push_back(def.id);
    EXPECT_EQ(global, (std::vector<std::wstring>{L"cmd_mouse_through", L"cmd_record_toggle", L"cmd_toggle_magnifier",
                                                 L"cmd_toggle_toolbar"}));
    EXPECT_EQ(commandToolbarItem(L"cmd_tool_patina"), L"mosaic");
    EXPECT_EQ(std::wstring(findCommandToolDef(L"cmd_tool_patina")->tool), L"patina");
    EXPECT_EQ(commandToolbarItem(L"cmd_scan_qrcode"), L"");
    EXPECT_EQ(std::wstring(findCommandToolDef(L"cmd_scan_qrcode")->tool), L"qrcode");
    EXPECT_EQ(commandToolbarItem(L"cmd_close"), L"");
    EXPECT_EQ(defaultCommandKey(L"cmd_show_cursor"), L"`");
    EXPECT_EQ(defaultCommandKey(L"cmd_nothing"), L"");
}

// Each row's command reads back from its stored name and gives it again; the ids follow the table.
TEST(CommandKeysTable, CommandIdsAndNames) {
    std::set<CommandId> commands;
    for (auto& def : commandKeyDefs) {
        EXPECT_TRUE(commands.insert(def.command).second) << "duplicate id for " << def.id;
        EXPECT_NE(def.command, CommandId::None);
        EXPECT_EQ(commandIdFromName(def.id), def.command);
        EXPECT_STREQ(commandName(def.command), def.id);
    }
    EXPECT_EQ(commandIdFromName(L"cmd_scroll_pause"), CommandId::ScrollPause);
    EXPECT_EQ(commandIdFromName(L""), CommandId::None);
    EXPECT_EQ(commandIdFromName(L"cmd_nothing"), CommandId::None);
    EXPECT_EQ(commandIdFromName(L"CMD_CLOSE"), CommandId::None);  // names are exact
    EXPECT_STREQ(commandName(CommandId::None), L"");
    for (auto& command : hotkeyCommands) EXPECT_EQ(hotkeyCommandIdFromName(command.name), command.id) << command.name;
    EXPECT_EQ(int(hotkeyCommandIdFromName(L"capture")), 100);  // the system hotkey ids stay as they were
    EXPECT_EQ(int(hotkeyCommandIdFromName(L"quick_translate")), 116);
    EXPECT_EQ(hotkeyCommandIdFromName(L"cmd_close"), HotkeyCommandId::None);
}

TEST(CommandKeysParse, StrictAndMatchingParses) {
    const Parsed strict[] = {
        {L"Ctrl+Shift+Z", true, MOD_CONTROL | MOD_SHIFT, 'Z'},
        {L"ctrl+ALT+f5", true, MOD_CONTROL | MOD_ALT, VK_F5},
        {L"LWin+rwin+S", true, MOD_WIN, 'S'},
        {L"Ctrl++A", true, MOD_CONTROL, 'A'},   // empty parts are skipped
        {L"Alt", true, MOD_ALT, 0},             // modifier only
        {L"A+B", true, 0, 'B'},                 // the last key wins
        {L"Num 7", true, 0, VK_NUMPAD7},
        {L"`", true, 0, VK_OEM_3},
        {L"", false, 0, 0},
        {L"MouseRight", false, 0, 0},
        {L"Ctrl+NoSuchKey", false, MOD_CONTROL, 0},
    };
    for (auto& c : strict) {
        int mods = -1, vk = -1;
        EXPECT_EQ(parseKeyCombo(c.chord, mods, vk), c.ok) << c.chord;
        if (c.ok) {
            EXPECT_EQ(mods, c.mods) << c.chord;
            EXPECT_EQ(vk, c.vk) << c.chord;
        }
    }
    const Parsed matching[] = {
        {L"Ctrl+Shift+Z", true, MOD_CONTROL | MOD_SHIFT, 'Z'},
        {L"Ctrl", false, MOD_CONTROL, 0},  // modifier-only chords never match a key press
        {L"MouseRight", false, 0, 0},
        {L"Z+NoSuchKey", false, 0, 0},     // the last key part wins, even when unknown
        {L"NoSuchKey+Z", true, 0, 'Z'},
        {L"", false, 0, 0},
    };
    for (auto& c : matching) {
        int mods = -1, vk = -1;
        EXPECT_EQ(parseKeyComboKey(c.chord, mods, vk), c.ok) << c.chord;
        EXPECT_EQ(mods, c.mods) << c.chord;
        EXPECT_EQ(vk, c.vk) << c.chord;
    }
}

TEST(CommandKeysParse, NormalizeKeyCombo) {
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"Shift+ctrl+a", L"Ctrl+Shift+a"},  // modifiers in their fixed order, the key exactly as written
        {L"ctrl+shift", L"Ctrl+Shift"},
        {L"alt+WIN+Shift+ctrl+F4", L"Win+Ctrl+Alt+Shift+F4"},
        {L"rwin+x", L"Win+x"},
        {L"+Tab+", L"Tab"},
        {L"Ctrl+A+B", L"Ctrl+A+B"},  // two keys: unchanged
        {L"", L""},
    };
    for (auto& [in, out] : cases) EXPECT_EQ(normalizeKeyCombo(in), out) << in;
}

class CommandKeysTest : public TempSettingTest {
protected:
    void bind(const std::wstring& id, const std::wstring& chord) { setting->setToolPinString(L"commandKeys", id, chord); }
};

TEST_F(CommandKeysTest, CommandForKeyByContext) {
    struct Case {
        int mods, vk, contexts;
        const wchar_t* command;
    };
    const Case cases[] = {
        {0, VK_TAB, kContextCapture, L"cmd_quick_switch"},  // row 8 comes before row 10, both fit exactly
        {MOD_CONTROL | MOD_SHIFT, 'Z', kContextCapture, L"cmd_redo"},  // exact beats subset
        {MOD_CONTROL, 'Z', kContextCapture, L"cmd_undo"},
        {MOD_CONTROL | MOD_ALT, 'Z', kContextCapture, L"cmd_undo"},  // nothing exact: the first subset
        {0, 'Z', kContextCapture, L""},                               // a row's modifiers must all be held
        {0, 'W', kContextCapture, L"cmd_ocr"},
        {0, 'W', kContextRecording, L""},  // OCR is not a recording command
        {0, VK_OEM_3, kContextCapture, L"cmd_show_cursor"},
        {0, VK_OEM_3, kContextRecording, L"cmd_mouse_through"},
        {0, VK_F1, kContextCanvas, L"cmd_toggle_toolbar"},
        {0, VK_F1, kContextCapture, L""},
        {0, VK_F2, kContextRecording, L"cmd_record_toggle"},
        {MOD_CONTROL, 'X', kContextCanvas, L""},  // clear exists in capture and recording only
        {0, 0, kContextCapture, L""},
        {0, VK_TAB, 0, L""},
    };
    for (auto& c : cases)
        EXPECT_EQ(commandForKey(c.mods, c.vk, c.contexts), c.command) << c.mods << "+" << c.vk << " in " << c.contexts;
    EXPECT_EQ(commandForCombo(L"F1", kContextCanvas), L"cmd_toggle_toolbar");
    EXPECT_EQ(commandForCombo(L"ctrl+shift+z", kContextRecording), L"cmd_redo");
    EXPECT_EQ(commandForCombo(L"F3", kContextCanvas), L"");
    EXPECT_EQ(commandForCombo(L"Ctrl", kContextCapture), L"");

    // User bindings take part in matching; a disabled command does not.
    bind(L"cmd_ocr", L"Ctrl+Alt+O");
    EXPECT_EQ(commandForKey(0, 'W', kContextCapture), L"");
    EXPECT_EQ(commandForKey(MOD_CONTROL | MOD_ALT, 'O', kContextCapture), L"cmd_ocr");
    bind(L"cmd_quick_switch", L"");
    EXPECT_EQ(commandForKey(0, VK_TAB, kContextCapture), L"cmd_toggle_pix_color");
}

TEST_F(CommandKeysTest, BindingsAreStoredUnderToolPin) {
    EXPECT_EQ(commandKey(L"cmd_ocr"), L"W");
    EXPECT_FALSE(commandKeysCustomized());
    setCommandKey(L"cmd_ocr", L"");
    EXPECT_EQ(commandKey(L"cmd_ocr"), L"");  // stored empty: disabled, not the default
    EXPECT_TRUE(commandKeysCustomized());
    setCommandKey(L"cmd_ocr", L"Ctrl+O");
    EXPECT_EQ(commandKey(L"cmd_ocr"), L"Ctrl+O");

    setCommandKey(L"cmd_copy", L"Ctrl+Shift+C");  // fixed: only disabling is accepted
    EXPECT_EQ(commandKey(L"cmd_copy"), L"Ctrl+C");
    setCommandKey(L"cmd_copy", L"");
    EXPECT_EQ(commandKey(L"cmd_copy"), L"");
    setCommandKey(L"cmd_nothing", L"F4");  // outside the table
    EXPECT_EQ(commandKey(L"cmd_nothing"), L"");

    // Saved at once, in "toolPin"."commandKeys".
    Setting reread(dataDir(), root.file(L"exe"));
    auto keys = reread.configDoc.GetNamedObject(L"toolPin").GetNamedObject(L"commandKeys");
    EXPECT_EQ(keys.GetNamedString(L"cmd_ocr"), L"Ctrl+O");
    EXPECT_EQ(keys.GetNamedString(L"cmd_copy"), L"");
    EXPECT_FALSE(keys.HasKey(L"cmd_nothing"));

    // Restoring the defaults removes the members.
    for (auto& def : commandKeyDefs) setting->removeToolPinKey(L"commandKeys", def.id);
    EXPECT_FALSE(commandKeysCustomized());
    EXPECT_EQ(commandKey(L"cmd_copy"), L"Ctrl+C");

    // Without a Setting object: the defaults, and nothing is stored.
    Setting::instance = nullptr;
    EXPECT_EQ(commandKey(L"cmd_ocr"), L"W");
    setCommandKey(L"cmd_ocr", L"F4");
    EXPECT_EQ(commandKey(L"cmd_ocr"), L"W");
}

TEST_F(CommandKeysTest, KeyMatchesTheModifiersHeldNow) {
    // GetKeyState reads the thread's keyboard state, which the test sets.
    auto hold = [](std::initializer_list<int> keys) {
        BYTE state[256] = {};
        for (int vk : keys) state[vk] = 0x80;
        SetKeyboardState(state);
    };
    bind(L"cmd_toggle_magnifier", L"Ctrl");
    hold({VK_CONTROL, VK_LCONTROL});
    EXPECT_TRUE(commandKeyMatches(L"cmd_toggle_magnifier", VK_LCONTROL));
    EXPECT_FALSE(commandKeyMatches(L"cmd_toggle_magnifier", VK_SHIFT));
    hold({VK_CONTROL, VK_SHIFT});
    EXPECT_FALSE(commandKeyMatches(L"cmd_toggle_magnifier", VK_CONTROL));  // Shift is held too

    hold({VK_CONTROL});
    EXPECT_TRUE(commandKeyMatches(L"cmd_copy", 'C'));
    EXPECT_FALSE(commandKeyMatches(L"cmd_copy", 'V'));
    hold({VK_CONTROL, VK_SHIFT});
    EXPECT_FALSE(commandKeyMatches(L"cmd_copy", 'C'));  // exact modifiers only
    hold({});
    EXPECT_FALSE(commandKeyMatches(L"cmd_exit_level", VK_RBUTTON));  // "MouseRight" is no key
    EXPECT_FALSE(commandKeyMatches(L"cmd_ocr", 0));
    EXPECT_TRUE(commandKeyMatches(L"cmd_ocr", 'W'));
}

TEST_F(CommandKeysTest, ReservedAndConflictRules) {
    CoreTest::ScopedLanguage language(L"en-US");
    struct Case {
        const wchar_t* id;
        const wchar_t* chord;
        CommandKeyChange change;
        const wchar_t* other;
    };
    const Case cases[] = {
        {L"cmd_ocr", L"w", CommandKeyChange::Unchanged, L""},        // its own binding, compared ignoring case
        {L"cmd_ocr", L"", CommandKeyChange::Store, L""},             // disabling needs no check
        {L"cmd_ocr", L"Ctrl+O", CommandKeyChange::Store, L""},
        {L"cmd_ocr", L"z+ctrl", CommandKeyChange::Reserved, L"cmd_undo"},  // normalised before comparing
        {L"cmd_toggle_toolbar", L"Esc", CommandKeyChange::Reserved, L"cmd_close"},  // fixed rows: any context
        {L"cmd_toggle_pix_color", L"Tab", CommandKeyChange::Unchanged, L""},
        {L"cmd_ocr", L"Tab", CommandKeyChange::Reserved, L"cmd_quick_switch"},
        {L"cmd_ocr", L"Q", CommandKeyChange::Conflict, L"cmd_scan_qrcode"},
        {L"cmd_ocr", L"F2", CommandKeyChange::Store, L""},           // record toggle has no capture context
        {L"cmd_record_toggle", L"`", CommandKeyChange::Conflict, L"cmd_mouse_through"},
        {L"cmd_ocr", L"Alt", CommandKeyChange::Store, L""},          // force draw is outside the rules
    };
    for (auto& c : cases) {
        CommandKeyCheck check = checkCommandKey(c.id, c.chord);
        EXPECT_EQ(check.change, c.change) << c.id << " " << c.chord;
        EXPECT_EQ(check.otherId, c.other) << c.id << " " << c.chord;
    }
    // The quick-switch pair may share Tab: recording Tab for toggle-pix-color after moving it is accepted.
    bind(L"cmd_toggle_pix_color", L"P");
    EXPECT_EQ(checkCommandKey(L"cmd_toggle_pix_color", L"Tab").change, CommandKeyChange::Store);

    EXPECT_EQ(checkCommandKey(L"cmd_ocr", L"Ctrl+Z").message,
              L"Shortcut [ Ctrl+Z ] is fixed to \"Undo\" and cannot be assigned to another command.");
    EXPECT_EQ(checkCommandKey(L"cmd_ocr", L"Q").message,
              L"Shortcut [ Q ] is already used by \"Scan QR Code\". Overwriting it will unbind that command. Continue?");
    Lang::load(L"zh-CN");
    EXPECT_EQ(checkCommandKey(L"cmd_ocr", L"Esc").message, L"快捷键 [ Esc ] 固定用于“关闭”，不能分配给其他命令。");
}

TEST(CommandKeysRecorder, ValidChords) {
    using Keys = std::vector<std::wstring>;
    EXPECT_TRUE(isValidCommandKeyChord(L"cmd_ocr", Keys{L"Ctrl", L"Shift", L"O"}));
    EXPECT_TRUE(isValidCommandKeyChord(L"cmd_ocr", Keys{L"O"}));
    EXPECT_FALSE(isValidCommandKeyChord(L"cmd_ocr", Keys{L"Ctrl", L"Alt", L"Shift", L"O"}));
    EXPECT_FALSE(isValidCommandKeyChord(L"cmd_ocr", Keys{L"A", L"O"}));
    EXPECT_FALSE(isValidCommandKeyChord(L"cmd_ocr", Keys{L"Ctrl"}));  // no bare modifier here
    EXPECT_TRUE(isValidCommandKeyChord(L"cmd_toggle_magnifier", Keys{L"Ctrl"}));
    EXPECT_FALSE(isValidCommandKeyChord(L"cmd_toggle_magnifier", Keys{L"Ctrl", L"Shift"}));
    EXPECT_FALSE(isValidCommandKeyChord(L"cmd_ocr", Keys{}));
}
