/*
 * Resolves which command a key press runs, and decides whether a newly recorded chord may be
 * bound. Everything starts from a constant table of commands: a binding stored in the settings
 * overrides the row's default, and an empty stored one switches the command off. Matching,
 * conflict checks and the settings lists read bindings through that one lookup, so a change takes
 * effect at the next key press without a cache to refresh. Chords stay text in storage; they are
 * parsed into modifier bits and a virtual key for matching, and normalised as text for comparison.
 */
#include "Core/CommandKeys.h"

#include <windows.h>

#include <algorithm>
#include <cwctype>

#include "Core/KeyCapture.h"
#include "Core/KeyboardHook.h"
#include "Core/Setting.h"
#include "Nimb/Lang.h"
#include "Nimb/Util.h"

// Row order carries meaning: it decides which command wins when several match equally, and the
// order of groups and commands in the lists. Contexts add up the kContext bits: 7 is all three, 3
// capture and recording, 6 recording and canvas. The same default may appear twice where contexts
// don't meet, as "`" does with 1 and 6. Tab is shared within capture, which
// isAllowedCommandKeyOverlap permits.
const CommandKeyDef commandKeyDefs[40] = {
    // command, id, group, label, global, contexts, enabled, fixed, default, bare modifier, conflict rules
    {CommandId::Close, L"cmd_close", L"cmdkey.grpCommon", L"cmdkey.close", 0, 7, 1, 1, L"Esc", 0, 1},
    {CommandId::Done, L"cmd_done", L"cmdkey.grpCommon", L"cmdkey.done", 0, 7, 1, 1, L"Enter", 0, 1},
    {CommandId::Copy, L"cmd_copy", L"cmdkey.grpCommon", L"cmdkey.copy", 0, 7, 1, 1, L"Ctrl+C", 0, 1},
    {CommandId::Clear, L"cmd_clear", L"cmdkey.grpCommon", L"cmdkey.clear", 0, 3, 1, 1, L"Ctrl+X", 0, 1},
    {CommandId::Undo, L"cmd_undo", L"cmdkey.grpCommon", L"cmdkey.undo", 0, 7, 1, 1, L"Ctrl+Z", 0, 1},
    {CommandId::Redo, L"cmd_redo", L"cmdkey.grpCommon", L"cmdkey.redo", 0, 7, 1, 1, L"Ctrl+Shift+Z", 0, 1},
    {CommandId::Save, L"cmd_save", L"cmdkey.grpCommon", L"cmdkey.save", 0, 7, 1, 1, L"Ctrl+S", 0, 1},
    {CommandId::QuickSwitch, L"cmd_quick_switch", L"cmdkey.grpCommon", L"cmdkey.quickSwitch", 0, 7, 1, 1, L"Tab", 0, 1},
    {CommandId::ForceDraw, L"cmd_force_draw", L"cmdkey.grpCommon", L"cmdkey.forceDraw", 0, 7, 1, 1, L"Alt", 0, 0},
    {CommandId::TogglePixColor, L"cmd_toggle_pix_color", L"cmdkey.grpCommon", L"cmdkey.toggleColorValue", 0, 1, 1, 0, L"Tab", 1, 1},
    {CommandId::ExitLevel, L"cmd_exit_level", L"cmdkey.grpCommon", L"cmdkey.exitLevel", 0, 3, 1, 1, L"MouseRight", 0, 1},
    {CommandId::DeleteSel, L"cmd_delete_sel", L"cmdkey.grpCommon", L"cmdkey.deleteSel", 0, 3, 1, 1, L"Backspace", 0, 1},
    {CommandId::ShowCursor, L"cmd_show_cursor", L"cmdkey.grpCapture", L"cmdkey.showCursor", 0, 1, 1, 0, L"`", 0, 1},
    {CommandId::ToolRect, L"cmd_tool_rect", L"cmdkey.grpCapture", L"cmdkey.toolRect", 0, 7, 1, 0, L"1", 0, 1},
    {CommandId::ToolArrow, L"cmd_tool_arrow", L"cmdkey.grpCapture", L"cmdkey.toolArrow", 0, 7, 1, 0, L"2", 0, 1},
    {CommandId::ToolPen, L"cmd_tool_pen", L"cmdkey.grpCapture", L"cmdkey.toolPen", 0, 7, 1, 0, L"3", 0, 1},
    {CommandId::ToolText, L"cmd_tool_text", L"cmdkey.grpCapture", L"cmdkey.toolText", 0, 7, 1, 0, L"4", 0, 1},
    {CommandId::ToolSerial, L"cmd_tool_serial", L"cmdkey.grpCapture", L"cmdkey.toolSerial", 0, 7, 1, 0, L"5", 0, 1},
    {CommandId::ToolMosaic, L"cmd_tool_mosaic", L"cmdkey.grpCapture", L"cmdkey.toolMosaic", 0, 7, 1, 0, L"6", 0, 1},
    {CommandId::ToolPatina, L"cmd_tool_patina", L"cmdkey.grpCapture", L"cmdkey.toolPatina", 0, 7, 1, 0, L"7", 0, 1},
    {CommandId::ToolWatermark, L"cmd_tool_watermark", L"cmdkey.grpCapture", L"cmdkey.toolWatermark", 0, 7, 1, 0, L"8", 0, 1},
    {CommandId::ToolHighlight, L"cmd_tool_highlight", L"cmdkey.grpCapture", L"cmdkey.toolHighlight", 0, 7, 1, 0, L"9", 0, 1},
    {CommandId::ToolEraser, L"cmd_tool_eraser", L"cmdkey.grpCapture", L"cmdkey.toolEraser", 0, 7, 1, 0, L"0", 0, 1},
    {CommandId::VideoRecord, L"cmd_video_record", L"cmdkey.grpCapture", L"cmdkey.videoRecord", 0, 1, 1, 0, L"", 0, 1},
    {CommandId::Pin, L"cmd_pin", L"cmdkey.grpCapture", L"cmdkey.pin", 0, 1, 1, 0, L"", 0, 1},
    {CommandId::Ocr, L"cmd_ocr", L"cmdkey.grpCapture", L"cmdkey.ocr", 0, 1, 1, 0, L"W", 0, 1},
    {CommandId::ScanQrcode, L"cmd_scan_qrcode", L"cmdkey.grpCapture", L"cmdkey.scanQrcode", 0, 1, 1, 0, L"Q", 0, 1},
    {CommandId::Translate, L"cmd_translate", L"cmdkey.grpCapture", L"cmdkey.translate", 0, 1, 1, 0, L"F", 0, 1},
    {CommandId::ScrollCapture, L"cmd_scroll_capture", L"cmdkey.grpCapture", L"cmdkey.scrollCapture", 0, 1, 1, 0, L"", 0, 1},
    {CommandId::ScrollPause, L"cmd_scroll_pause", L"cmdkey.grpCapture", L"cmdkey.scrollPause", 0, 1, 1, 0, L"Space", 0, 1},
    {CommandId::CaptureBack, L"cmd_capture_back", L"cmdkey.grpCapture", L"cmdkey.captureBack", 0, 1, 1, 0, L",", 0, 1},
    {CommandId::CaptureForward, L"cmd_capture_forward", L"cmdkey.grpCapture", L"cmdkey.captureForward", 0, 1, 1, 0, L".", 0, 1},
    {CommandId::MouseThrough, L"cmd_mouse_through", L"cmdkey.grpRecord", L"cmdkey.mouseThrough", 1, 6, 1, 0, L"`", 0, 1},
    {CommandId::RecordToggle, L"cmd_record_toggle", L"cmdkey.grpRecord", L"cmdkey.recordToggle", 1, 6, 1, 0, L"F2", 0, 1},
    {CommandId::ToggleMagnifier, L"cmd_toggle_magnifier", L"cmdkey.grpRecord", L"cmdkey.localMagnifier", 1, 6, 1, 0, L"", 1, 1},
    {CommandId::ToggleSystemAudio, L"cmd_toggle_system_audio", L"cmdkey.grpRecord", L"cmdkey.toggleSystemAudio", 0, 6, 1, 0, L"", 0, 1},
    {CommandId::ToggleGif, L"cmd_toggle_gif", L"cmdkey.grpRecord", L"cmdkey.toggleGif", 0, 6, 1, 0, L"", 0, 1},
    {CommandId::ToggleMic, L"cmd_toggle_mic", L"cmdkey.grpRecord", L"cmdkey.toggleMic", 0, 6, 1, 0, L"", 0, 1},
    {CommandId::ToggleToolbar, L"cmd_toggle_toolbar", L"cmdkey.grpCanvas", L"cmdkey.toggleToolbar", 1, 4, 1, 0, L"F1", 0, 1},
    {CommandId::DemoSnapshot, L"cmd_demo_snapshot", L"cmdkey.grpCanvas", L"cmdkey.demoSnapshot", 0, 4, 1, 0, L"", 0, 1},
};

// Several commands may open the same item and differ only in the tool, as the four "mosaic" rows
// do. cmd_scan_qrcode names a tool without an item, so commandToolbarItem gives it the same empty
// text as an unknown id.
const CommandToolDef commandToolDefs[17] = {
    {L"cmd_tool_rect", L"rect", L""},
    {L"cmd_tool_arrow", L"arrow", L""},
    {L"cmd_tool_pen", L"pen", L""},
    {L"cmd_tool_text", L"text", L""},
    {L"cmd_tool_serial", L"number", L""},
    {L"cmd_tool_mosaic", L"mosaic", L""},
    {L"cmd_tool_patina", L"mosaic", L"patina"},
    {L"cmd_tool_watermark", L"mosaic", L"watermark"},
    {L"cmd_tool_highlight", L"mosaic", L"highlight"},
    {L"cmd_tool_eraser", L"eraser", L""},
    {L"cmd_video_record", L"extra", L""},
    {L"cmd_mouse_through", L"mouse-through", L""},
    {L"cmd_pin", L"pin", L""},
    {L"cmd_ocr", L"ocr", L""},
    {L"cmd_scan_qrcode", L"", L"qrcode"},
    {L"cmd_translate", L"translate", L""},
    {L"cmd_scroll_capture", L"long", L""},
};

namespace {

const wchar_t* const kSection = L"commandKeys";
// Passed as the default when reading a binding, so that a missing member can be told from an empty one.
const std::wstring kMissing(1, L'\x0001');

// The modifier bit of a lower-cased chord part, 0 for a key part.
int modifierBitOfWord(const std::wstring& part) {
    if (part == L"ctrl") return MOD_CONTROL;
    if (part == L"alt") return MOD_ALT;
    if (part == L"shift") return MOD_SHIFT;
    if (part == L"win" || part == L"lwin" || part == L"rwin") return MOD_WIN;
    return 0;
}

// The stored binding of a command, or kMissing.
std::wstring storedCommandKey(const std::wstring& id) {
    Setting* s = Setting::instance;
    return s ? s->getToolPinString(kSection, id, kMissing) : kMissing;
}

// Normalising first makes the order and case of the parts irrelevant: "shift+ctrl+z" equals
// "Ctrl+Shift+Z". Two empty chords are equal too.
bool sameChord(const std::wstring& a, const std::wstring& b) {
    return Nimb::toLower(normalizeKeyCombo(a)) == Nimb::toLower(normalizeKeyCombo(b));
}

}  // namespace

// The id is compared exactly, case included. The result points into the constant table, so callers
// may keep it and must not free it; it is null for an unknown id.
const CommandKeyDef* findCommandKeyDef(const std::wstring& id) {
    for (auto& def : commandKeyDefs)
        if (id == def.id) return &def;
    return nullptr;
}

CommandId commandIdFromName(std::wstring_view name) {
    for (auto& def : commandKeyDefs)
        if (name == def.id) return def.command;
    return CommandId::None;
}

const wchar_t* commandName(CommandId command) {
    for (auto& def : commandKeyDefs)
        if (def.command == command) return def.id;
    return L"";
}

const CommandToolDef* findCommandToolDef(const std::wstring& id) {
    for (auto& def : commandToolDefs)
        if (id == def.command) return &def;
    return nullptr;
}

std::wstring defaultCommandKey(const std::wstring& id) {
    const CommandKeyDef* def = findCommandKeyDef(id);
    return def ? def->defaultChord : L"";
}

// The test is against kMissing and not for emptiness, because an empty stored chord means that the
// user disabled the command; falling back to the default there would bring the key back.
std::wstring commandKey(const std::wstring& id) {
    std::wstring stored = storedCommandKey(id);
    return stored == kMissing ? defaultCommandKey(id) : stored;
}

void setCommandKey(const std::wstring& id, const std::wstring& chord) {
    const CommandKeyDef* def = findCommandKeyDef(id);
    Setting* s = Setting::instance;
    // A fixed row can be switched off but not moved, so only the empty chord gets through. Unknown
    // ids, and calls before the settings exist, are dropped silently.
    if (!def || !s || (def->fixed && !chord.empty())) return;
    s->setToolPinString(kSection, id, chord);
}

// Looks at whether a binding is stored, not at its value, so a stored chord equal to the default
// counts as customised.
bool commandKeysCustomized() {
    for (auto& def : commandKeyDefs)
        if (storedCommandKey(def.id) != kMissing) return true;
    return false;
}

// Each group comes once, in the order of its first row. The linear search keeps that order, which
// a set would lose.
std::vector<std::wstring> commandKeyGroups() {
    std::vector<std::wstring> groups;
    for (auto& def : commandKeyDefs)
        if (std::find(groups.begin(), groups.end(), def.group) == groups.end()) groups.push_back(def.group);
    return groups;
}

std::vector<std::wstring> commandKeysInGroup(const std::wstring& group) {
    std::vector<std::wstring> ids;
    for (auto& def : commandKeyDefs)
        if (group == def.group) ids.push_back(def.id);
    return ids;
}

std::wstring commandToolbarItem(const std::wstring& id) {
    const CommandToolDef* def = findCommandToolDef(id);
    return def ? def->item : L"";
}

int currentModifiers() {
    // The high bit of GetKeyState means that the key is down. The state follows the messages the
    // calling thread has taken from its queue, so during a key message it fits that message and
    // not a later release.
    auto held = [](int vk) { return (GetKeyState(vk) & 0x8000) != 0; };
    int mods = 0;
    if (held(VK_CONTROL)) mods |= MOD_CONTROL;
    if (held(VK_MENU)) mods |= MOD_ALT;
    if (held(VK_SHIFT)) mods |= MOD_SHIFT;
    if (held(VK_LWIN) || held(VK_RWIN)) mods |= MOD_WIN;
    return mods;
}

// "Ctrl+Shift+Z" gives mods 2 | 4 = 6 and the virtual key of Z. Empty parts are skipped, and of
// several keys the last one counts. On failure mods and vk may already hold the parts read so far,
// so the result must be checked before they are used.
bool parseKeyCombo(const std::wstring& chord, int& mods, int& vk) {
    mods = 0;
    vk = 0;
    if (chord.empty()) return false;
    bool taken = false;
    for (auto& part : Nimb::splitString(Nimb::toLower(chord), L'+')) {
        if (part.empty()) continue;
        if (int bit = modifierBitOfWord(part)) {
            mods |= bit;
        } else {
            int key = static_cast<int>(Nimb::vkFromKeyName(part));
            if (!key) return false;
            vk = key;
        }
        // Set by a modifier or a key alike, so a text made only of "+" fails while "Alt" alone
        // succeeds.
        taken = true;
    }
    return taken;
}

// A modifier-only chord such as "Alt" fails here, which keeps it out of commandForKey;
// commandKeyMatches handles those chords through the strict parser.
bool parseKeyComboKey(const std::wstring& chord, int& mods, int& vk) {
    mods = 0;
    vk = 0;
    for (auto& part : Nimb::splitString(Nimb::toLower(chord), L'+')) {
        if (int bit = modifierBitOfWord(part)) mods |= bit;
        else vk = static_cast<int>(Nimb::vkFromKeyName(part));
    }
    return vk != 0;
}

// Modifiers are collected as bits, so repeats merge and "LWin" and "RWin" both come out as "Win":
// "shift+ctrl+z" becomes "Ctrl+Shift+z". The key keeps its case, which is why sameChord lowers the
// result before comparing.
std::wstring normalizeKeyCombo(const std::wstring& chord) {
    if (chord.empty()) return chord;
    int mods = 0;
    std::wstring key;
    bool haveKey = false;
    for (auto& part : Nimb::splitString(chord, L'+')) {
        if (part.empty()) continue;
        if (int bit = modifierBitOfWord(Nimb::toLower(part))) {
            mods |= bit;
        } else if (haveKey) {
            // Two keys have no normal form, so the text is handed back as it came, its modifiers
            // unsorted as well.
            return chord;
        } else {
            key = part;
            haveKey = true;
        }
    }
    std::wstring out;
    auto append = [&](const std::wstring& part) { out += (out.empty() ? L"" : L"+") + part; };
    if (mods & MOD_WIN) append(L"Win");
    if (mods & MOD_CONTROL) append(L"Ctrl");
    if (mods & MOD_ALT) append(L"Alt");
    if (mods & MOD_SHIFT) append(L"Shift");
    if (haveKey) append(key);
    return out;
}

// A row qualifies when its key is pressed and all its modifiers are held, extra ones being
// tolerated. With the defaults Ctrl+1 therefore still selects cmd_tool_rect, whose chord is plain
// "1".
std::wstring commandForKey(int mods, int vk, int contexts) {
    if (!vk || !contexts) return L"";
    const CommandKeyDef* first = nullptr;
    for (auto& def : commandKeyDefs) {
        if (!def.enabled || !(def.contexts & contexts)) continue;
        int rowMods = 0, rowVk = 0;
        if (!parseKeyComboKey(commandKey(def.id), rowMods, rowVk)) continue;
        if (rowVk != vk || (rowMods & mods) != rowMods) continue;
        if (rowMods == mods) return def.id;
        // Only remembered, since a later row may fit exactly. For Ctrl+Shift+Z the cmd_undo row
        // (Ctrl+Z) qualifies first, but the search goes on and returns cmd_redo.
        if (!first) first = &def;
    }
    return first ? first->id : L"";
}

std::wstring commandForCombo(const std::wstring& chord, int contexts) {
    int mods = 0, vk = 0;
    // The result can be ignored: a chord without a usable key leaves vk 0, and commandForKey
    // answers that with an empty name.
    parseKeyComboKey(chord, mods, vk);
    return commandForKey(mods, vk, contexts);
}

// Stricter than commandForKey: with a key in the chord the held modifiers must be exactly those of
// the chord, so Ctrl+1 doesn't fire a command bound to "1". A disabled command has an empty chord,
// fails the parse and doesn't match.
bool commandKeyMatches(const std::wstring& id, int vk) {
    int mods = 0, key = 0;
    if (!vk || !parseKeyCombo(commandKey(id), mods, key)) return false;
    int held = currentModifiers();
    if (key) return vk == key && held == mods;
    // For a modifier-only chord the pressed key must itself be one of its modifiers, with no
    // foreign modifier down. For "Alt", pressing Alt while Ctrl is held gives held = 3, leaves bit
    // 2 outside the chord and fails.
    int bit = modifierBitForVk(static_cast<unsigned>(vk));
    return bit && (mods & bit) && (held & ~mods) == 0;
}

bool isAllowedCommandKeyOverlap(const std::wstring& a, const std::wstring& b) {
    const CommandId first = commandIdFromName(a), second = commandIdFromName(b);
    return (first == CommandId::TogglePixColor && second == CommandId::QuickSwitch) ||
           (first == CommandId::QuickSwitch && second == CommandId::TogglePixColor);
}

// The order of the tests matters. The command's own binding comes first, so recording it again
// raises no question; an empty chord is then accepted as disabling; reserved chords are reported
// ahead of conflicts, since they can't be taken over.
CommandKeyCheck checkCommandKey(const std::wstring& id, const std::wstring& chord) {
    CommandKeyCheck check;
    if (sameChord(chord, commandKey(id))) {
        check.change = CommandKeyChange::Unchanged;
        return check;
    }
    if (chord.empty()) return check;
    const CommandKeyDef* own = findCommandKeyDef(id);
    int ownContexts = own ? own->contexts : 0;
    // Compares with the current bindings, so the chord of a disabled command is free, even when
    // that command is fixed. Rows without conflict rules don't block: "Alt" may be recorded
    // although cmd_force_draw uses it.
    auto holds = [&](const CommandKeyDef& def) {
        return id != def.id && def.conflictRules && !isAllowedCommandKeyOverlap(id, def.id) &&
               sameChord(chord, commandKey(def.id));
    };
    for (auto& def : commandKeyDefs) {
        // Contexts are ignored here on purpose of the rule: "Backspace" is refused for
        // cmd_demo_snapshot (context 4) although cmd_delete_sel exists only in contexts 1 and 2.
        if (def.fixed && holds(def)) {
            check.change = CommandKeyChange::Reserved;
            check.otherId = def.id;
            check.message = trFormat2(L"cmdkey.reserved", chord, tr(def.label));
            return check;
        }
    }
    for (auto& def : commandKeyDefs) {
        // Only rows that share a context can collide: "`" for cmd_pin (context 1) conflicts with
        // cmd_show_cursor and not with cmd_mouse_through (contexts 2 and 4).
        if ((def.contexts & ownContexts) && holds(def)) {
            check.change = CommandKeyChange::Conflict;
            check.otherId = def.id;
            check.message = trFormat2(L"cmdkey.conflict", chord, tr(def.label));
            return check;
        }
    }
    return check;
}

// Ctrl+Shift+Z passes, Ctrl+Alt+Shift+Z has one modifier too many, and two keys or an empty list
// fail. A lone modifier depends on the row's bareModifier flag, so an unknown id is refused there.
bool isValidCommandKeyChord(const std::wstring& id, const std::vector<std::wstring>& keys) {
    int modifiers = 0, others = 0;
    for (auto& name : keys) (isModifierKeyName(name) ? modifiers : others)++;
    if (others == 1) return modifiers <= 2;
    const CommandKeyDef* def = findCommandKeyDef(id);
    return others == 0 && modifiers == 1 && def && def->bareModifier;
}
