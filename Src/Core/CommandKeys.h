#pragma once
// The command keys of the capture window: the table of its 40 named commands with their groups, contexts, flags and
// default chords, the tools the commands select, the user's bindings (config.json "toolPin"."commandKeys"), and the
// parsing, normalising and matching of chords.
//
// Chords are parts joined by "+": the modifiers "Ctrl", "Alt", "Shift", "Win" ("LWin", "RWin") and a key name of
// Nimb::vkFromKeyName, case-insensitive. Modifier bits: Alt 1, Ctrl 2, Shift 4, Win 8 (the MOD_* values).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Context bits of the capture window: it is in exactly one of them at a time.
constexpr int kContextCapture = 1;    // area capture (selection and annotation)
constexpr int kContextRecording = 2;  // recording
constexpr int kContextCanvas = 4;     // demo canvas

// The capture window's commands, in table order; configuration keeps their names ("cmd_close", ...).
enum class CommandId {
    None,  // an empty or unknown name
    Close,
    Done,
    Copy,
    Clear,
    Undo,
    Redo,
    Save,
    QuickSwitch,
    ForceDraw,
    TogglePixColor,
    ExitLevel,
    DeleteSel,
    ShowCursor,
    ToolRect,
    ToolArrow,
    ToolPen,
    ToolText,
    ToolSerial,
    ToolMosaic,
    ToolPatina,
    ToolWatermark,
    ToolHighlight,
    ToolEraser,
    VideoRecord,
    Pin,
    Ocr,
    ScanQrcode,
    Translate,
    ScrollCapture,
    ScrollPause,
    CaptureBack,
    CaptureForward,
    MouseThrough,
    RecordToggle,
    ToggleMagnifier,
    ToggleSystemAudio,
    ToggleGif,
    ToggleMic,
    ToggleToolbar,
    DemoSnapshot,
};

struct CommandKeyDef {
    CommandId command;
    const wchar_t* id;        // "cmd_...", the name stored in the configuration
    const wchar_t* group;     // language key of the group heading
    const wchar_t* label;     // language key of the command's label
    int32_t global;           // 1: also served through the keyboard hook while another window has the focus
    int32_t contexts;         // context bits in which the command exists
    uint8_t enabled;          // takes part in matching
    uint8_t fixed;            // cannot be moved to another chord, only disabled
    const wchar_t* defaultChord;  // empty: no key by default
    uint8_t bareModifier;     // a single modifier is accepted as the chord (double tap at run time)
    uint8_t conflictRules;    // the reserved and conflict rules apply to this binding
};

struct CommandToolDef {
    const wchar_t* command;
    const wchar_t* item;  // tool-bar item
    const wchar_t* tool;  // tool id, empty: the item itself
};

extern const CommandKeyDef commandKeyDefs[40];
extern const CommandToolDef commandToolDefs[17];

const CommandKeyDef* findCommandKeyDef(const std::wstring& id);
// The command of a stored name; None for an empty or unknown one.
CommandId commandIdFromName(std::wstring_view name);
// The stored name of a command; empty for None.
const wchar_t* commandName(CommandId command);
const CommandToolDef* findCommandToolDef(const std::wstring& id);
// The row's default chord; empty for an id outside the table.
std::wstring defaultCommandKey(const std::wstring& id);
// The stored chord (also when it is empty: the command is disabled), else the default.
std::wstring commandKey(const std::wstring& id);
// Stores a chord for a table id and saves config.json; fixed rows accept only the empty text.
void setCommandKey(const std::wstring& id, const std::wstring& chord);
// Some command has a stored member, an empty one included.
bool commandKeysCustomized();
std::vector<std::wstring> commandKeyGroups();
std::vector<std::wstring> commandKeysInGroup(const std::wstring& group);
std::wstring commandToolbarItem(const std::wstring& id);

// Modifier bits of the keys held now (GetKeyState).
int currentModifiers();
// Strict parse: fails for an empty chord or an unknown key name; a modifier-only chord succeeds with vk 0.
bool parseKeyCombo(const std::wstring& chord, int& mods, int& vk);
// Parse for matching: unknown names give vk 0; succeeds only with a key.
bool parseKeyComboKey(const std::wstring& chord, int& mods, int& vk);
// "Win", "Ctrl", "Alt", "Shift" (those present, in this order) and the key exactly as written; a chord with two keys
// comes back unchanged.
std::wstring normalizeKeyCombo(const std::wstring& chord);
// The command bound to a key in the given contexts: an exact modifier match wins, else the first row whose
// modifiers are all held; empty when none.
std::wstring commandForKey(int mods, int vk, int contexts);
std::wstring commandForCombo(const std::wstring& chord, int contexts);
// Whether the key just pressed, with the modifiers held now, fires the command.
bool commandKeyMatches(const std::wstring& id, int vk);
// Only cmd_toggle_pix_color and cmd_quick_switch may share a chord.
bool isAllowedCommandKeyOverlap(const std::wstring& a, const std::wstring& b);

// What becomes of a chord recorded for a command on the system-keys page.
enum class CommandKeyChange {
    Unchanged,  // it is the command's binding already
    Store,      // store it (an empty chord disables the command)
    Reserved,   // a fixed command holds it: refused
    Conflict,   // another command of a shared context holds it: ask before moving it
};
struct CommandKeyCheck {
    CommandKeyChange change = CommandKeyChange::Store;
    std::wstring otherId;  // the command that holds the chord (Reserved, Conflict)
    std::wstring message;  // "cmdkey.reserved" or "cmdkey.conflict" with the chord and that command's label
};
CommandKeyCheck checkCommandKey(const std::wstring& id, const std::wstring& chord);
// The recorder's validator: one key with at most two modifiers, or a single modifier for bare-modifier rows.
bool isValidCommandKeyChord(const std::wstring& id, const std::vector<std::wstring>& keys);
