/*
 * Builds rows of key buttons from a fixed command table and carries a recorded chord from the
 * button to the stored settings. A click starts keyCapture, the window events feed it, and a
 * finished chord goes through commitChord, which checks reserved chords, and then applyShortcut,
 * which checks the page's other commands before storing. Both may ask first, so their answers come
 * back through callbacks guarded by the page's alive token. The buttons show what Setting holds,
 * so each change is followed by a refresh. The free functions at the end parse, validate and
 * display chords without needing the page.
 */
#include "Setting/WinSettingHotkeys.h"

#include <windows.h>

#include <algorithm>
#include <cwctype>

#include "Core/CommandKeys.h"
#include "Core/Setting.h"
#include "Nimb/Button.h"
#include "Nimb/Lang.h"
#include "Nimb/Modal.h"
#include "Nimb/SettingUi.h"
#include "Nimb/Theme.h"
#include "Nimb/Util.h"
#include "Plugin/PluginHost.h"

using namespace Nimb;
using SettingUi::rgba;

namespace {

// Handed to keyCapture.setup as the base for its timer ids on the shared window.
constexpr int kHotkeyTimerBase = 0x5000;

// One hotkey command. The name is the settings key and, after "shortcut.", the language key of the
// row label.
struct Row {
    const wchar_t* command;
    const wchar_t* tip;  // language key of the row tip, or null
};
// A captioned block of rows; the caption is a language key, translated when the page is built.
struct Group {
    const wchar_t* caption;
    std::vector<Row> rows;
};

// Table order is page order. The rows hold keys and no translated text, so the table can be built
// once and kept.
const std::vector<Group>& hotkeyGroups() {
    static const std::vector<Group> groups = {
        {L"setting.hotkeyGrpCapture",
         {{L"capture", nullptr},
          {L"record", nullptr},
          {L"fullscreen_canvas", nullptr},
          {L"capture_fullscreen", nullptr},
          {L"capture_repeat", nullptr},
          {L"capture_focused_window", nullptr}}},
        {L"setting.hotkeyGrpClipboard", {{L"quick_pin", L"shortcut.quickPinTip"}, {L"open_clipboard", nullptr}}},
        {L"setting.hotkeyGrpTranslate", {{L"quick_translate", L"shortcut.quickTranslateTip"}}},
        {L"setting.hotkeyGrpOther",
         {{L"show_main", nullptr},
          {L"make_collage", L"shortcut.imageEditBetaTip"},
          {L"open_screenshot_dir", nullptr},
          {L"open_history", nullptr},
          {L"restore_pin", nullptr},
          {L"toggle_pins", nullptr}}},
        {L"setting.hotkeyGrpDorn", {{L"dorn_quick_hang", nullptr}, {L"dorn_toggle", nullptr}}},
    };
    return groups;
}

// Searches the whole table, since buildGroup receives just command and label. A command without a
// tip, or an unknown one, gives an empty string.
std::wstring rowTip(const std::wstring& command) {
    for (auto& group : hotkeyGroups())
        for (auto& row : group.rows)
            if (command == row.command && row.tip) return tr(row.tip);
    return {};
}

// The sizes must be compared first: std::equal with three iterators reads as many characters from
// b as a has.
bool equalsIgnoringCase(const std::wstring& a, const std::wstring& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) {
               return std::towlower(x) == std::towlower(y);
           });
}

std::wstring lower(std::wstring text) {
    for (auto& c : text) c = wchar_t(std::towlower(c));
    return text;
}

// Accepts F followed by digits only, so "F5" passes while "F" alone is an ordinary letter. The
// number's range is not checked here; isValidHotkeyChord afterwards also asks for a key code.
bool isFunctionKeyName(const std::wstring& name) {
    if (name.size() < 2 || name[0] != L'F') return false;
    return std::all_of(name.begin() + 1, name.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; });
}

// Sets both colours alike, so the text does not change under the pointer.
void setButtonTextColor(Button* button, uint32_t color) {
    button->setTextColor(rgba(color));
    button->setHoverTextColor(rgba(color));
}

}  // namespace

// The handlers hold a raw pointer to the capture, so each one tests the alive token before
// touching it. The capture must therefore live as long as the token's owner.
void KeyPageEvents::subscribe(WinBase* owner, std::weak_ptr<bool> alive, KeyCapture* capture,
                              std::function<void()> onMove) {
    // A null owner leaves window null, which also turns unsubscribe into a no-op.
    window = owner;
    if (!window) return;
    keyDown = window->keyDownEvent.add([alive, capture](unsigned vk) {
        if (!alive.expired() && capture->capturing()) capture->onKey(vk, unsigned(currentModifiers()));
    });
    keyUp = window->keyUpEvent.add([alive, capture](unsigned) {
        if (!alive.expired() && capture->capturing()) capture->onKeyUp();
    });
    // A press outside the recording button ends the capture; a press on it is left to the button's
    // own click handler.
    mouseDown = window->mouseDownEvent.add([alive, capture](POINT p, bool) {
        if (alive.expired() || !capture->capturing()) return;
        if (!capture->button || !capture->button->hitTest(p)) capture->end();
    });
    // Unlike the key handlers, this passes on timer ids even when no capture is running.
    timer = window->timerEvent.add([alive, capture](unsigned id) {
        if (!alive.expired()) capture->onTimer(id);
    });
    // Once the window loses focus, the remaining key events go elsewhere, so the recording cannot
    // be completed and is ended.
    blur = window->blurEvent.add([alive, capture] {
        if (!alive.expired() && capture->capturing()) capture->end();
    });
    mouseMove = window->mouseMoveEvent.add([alive, onMove = std::move(onMove)](POINT) {
        if (!alive.expired() && onMove) onMove();
    });
}

// Clearing window at the end makes a second call harmless.
void KeyPageEvents::unsubscribe() {
    if (!window) return;
    window->keyDownEvent.remove(keyDown);
    window->keyUpEvent.remove(keyUp);
    window->mouseDownEvent.remove(mouseDown);
    window->timerEvent.remove(timer);
    window->blurEvent.remove(blur);
    window->mouseMoveEvent.remove(mouseMove);
    window = nullptr;
}

// Builds the rows first and wires the capture afterwards, because its callbacks look buttons up in
// the lists that buildGroup fills.
WinSettingHotkeys::WinSettingHotkeys(WinBase* owner) : Node(owner) {
    setFlexDirection(Flex::Column);
    Node* titleRow = nullptr;
    SettingUi::sectionHeader(this, tr(L"setting.hotkeys"), tr(L"setting.hotkeysDesc"), tr(L"setting.hotkeysTip"),
                             &titleRow);
    // The growing spacer pushes the restore button to the right end of the title row.
    auto* spacer = titleRow->add<Node>();
    spacer->setFlexGrow(1);
    spacer->setFlexShrink(1);
    restoreButton = SettingUi::outlineBtn(titleRow, tr(L"setting.restoreDefault"), [this] { restoreDefaults(); });
    restoreButton->setMarginLeft(12);

    Setting* setting = Setting::instance;
    // Without a Setting the history row stays, as if history were enabled.
    bool historyOff = setting && setting->getFeatureBool(L"disableCaptureHistory", false);
    bool first = true;
    for (auto& group : hotkeyGroups()) {
        // The plug-in's group is left out unless the plug-in is active while the page is being
        // built.
        if (std::wstring(group.caption) == L"setting.hotkeyGrpDorn" && !PluginHost::isActive()) continue;
        std::vector<std::pair<std::wstring, std::wstring>> rows;
        for (auto& row : group.rows) {
            std::wstring command = row.command;
            const HotkeyCommandId id = hotkeyCommandIdFromName(command);
            if (id == HotkeyCommandId::OpenHistory && historyOff) continue;
            std::wstring label = tr(L"shortcut." + command);
            if (id == HotkeyCommandId::MakeCollage) label += L" Beta";
            rows.emplace_back(command, label);
        }
        buildGroup(tr(group.caption), rows, this, first);
        first = false;
    }
    SettingUi::trimLastMargins(this);

    // The callbacks, in order, redraw a button from the stored chord, commit a finished chord,
    // clear a shortcut, and decide whether a set of keys is acceptable.
    keyCapture.setup(
        owner, kHotkeyTimerBase,
        [this](const std::wstring& command) {
            if (Button* button = keyButton(command)) refreshHotkeyButton(button, command);
        },
        [this](const std::wstring& command, const std::vector<std::wstring>& keys) { commitChord(command, keys); },
        [this](const std::wstring& command) {
            // An empty key list stores "no shortcut". Clearing cannot collide with anything, so it
            // skips commitChord and its questions.
            if (Setting::instance) Setting::instance->setShortcutKey(command, {});
            refreshRestoreButton();
        },
        [](const std::vector<std::wstring>& keys) { return isValidHotkeyChord(keys); });
    // Pointer moves recheck the restore button, so its colour also follows shortcut changes made
    // elsewhere than on this page.
    events_.subscribe(owner, aliveToken(), &keyCapture, [this] { refreshRestoreButton(); });
    refreshRestoreButton();
}

// The capture is reset while its button and the window handlers are still in place; only then are
// the handlers removed and the lists of raw pointers emptied.
WinSettingHotkeys::~WinSettingHotkeys() {
    keyCapture.reset();
    events_.unsubscribe();
    keyButtons.clear();
    actionLabels.clear();
}

// Appends to keyButtons and actionLabels in step: the same index in both lists means the same row,
// and keyButton and refreshAllButtons rely on that.
void WinSettingHotkeys::buildGroup(const std::wstring& caption,
                                   const std::vector<std::pair<std::wstring, std::wstring>>& rows, Node* parent,
                                   bool first) {
    Label* captionLabel = SettingUi::tipLabel(parent, caption);
    if (!first && captionLabel && captionLabel->parent) captionLabel->parent->setMarginTop(0);
    for (auto& [command, label] : rows) {
        SettingUi::RowRef row = SettingUi::settingRow(parent, label, L"", 32, rowTip(command));
        row.row->setHeight(50);
        row.row->setPadding(16, 0, 9, 0);
        auto* button = row.control->add<Button>();
        button->setHeight(32);
        button->setWidth(160);
        button->setCornerRadius(8);
        styleKeyButton(button, false);
        refreshHotkeyButton(button, command);
        // The click handler outlives the caller's rows vector, so it needs its own copy of the
        // command.
        std::wstring id = command;
        button->clickEvent.add([this, id](Button* b) { keyCapture.begin(b, id, styleKeyButton); });
        keyButtons.push_back(button);
        actionLabels.emplace_back(command, label);
    }
}

// Finds the command in actionLabels and returns the button at the same index; null when the page
// has no such row.
Button* WinSettingHotkeys::keyButton(const std::wstring& command) const {
    for (size_t i = 0; i < actionLabels.size() && i < keyButtons.size(); ++i)
        if (actionLabels[i].first == command) return keyButtons[i];
    return nullptr;
}

// Redraws every row, because taking a chord from another command changes two rows at once.
void WinSettingHotkeys::refreshAllButtons() {
    for (size_t i = 0; i < actionLabels.size() && i < keyButtons.size(); ++i)
        refreshHotkeyButton(keyButtons[i], actionLabels[i].first);
    refreshRestoreButton();
}

// First gate for a recorded chord: kind 1 is refused with a notice, kind 2 needs a yes, and
// anything else goes straight to applyShortcut.
void WinSettingHotkeys::commitChord(const std::wstring& command, const std::vector<std::wstring>& keys) {
    std::wstring chord = joinChordKeys(keys);
    switch (reservedChordKind(chord)) {
        case 1:
            SettingUi::confirm(window, trFormat2(L"shortcut.reservedSystem", chord, L""), [](bool) {},
                               tr(L"setting.confirm"), L"", true);
            return;
        case 2: {
            // The page may be gone by the time the question is answered, so the token is checked
            // before the page is used.
            auto alive = aliveToken();
            SettingUi::confirm(
                window, trFormat2(L"shortcut.reservedCommon", chord, L""),
                [this, alive, command, keys](bool ok) {
                    if (ok && !alive.expired()) applyShortcut(command, keys);
                },
                tr(L"setting.confirm"), tr(L"setting.cancel"));
            return;
        }
        default: applyShortcut(command, keys);
    }
}

// Second gate: looks for another command on this page with the same chord. Mask and key code are
// compared instead of text, so "Ctrl+Shift+A" and "shift+ctrl+a" count as the same chord.
void WinSettingHotkeys::applyShortcut(const std::wstring& command, const std::vector<std::wstring>& keys) {
    Setting* setting = Setting::instance;
    if (!setting) return;
    std::wstring chord = joinChordKeys(keys);
    std::wstring conflicting;
    int mods = 0, vk = 0;
    if (!chord.empty() && parseHotkeyChord(chord, mods, vk)) {
        for (auto& [other, label] : actionLabels) {
            if (other == command) continue;
            int otherMods = 0, otherVk = 0;
            // A command without a shortcut parses to false and so cannot conflict.
            if (parseHotkeyChord(setting->getShortcutKey(other), otherMods, otherVk) && otherMods == mods &&
                otherVk == vk) {
                conflicting = other;
                break;
            }
        }
    }
    if (conflicting.empty()) {
        setting->setShortcutKey(command, keys);
        refreshAllButtons();
        return;
    }
    // Falls back to the command name if no label is found for the question.
    std::wstring label = conflicting;
    for (auto& [other, text] : actionLabels)
        if (other == conflicting) label = text;
    auto alive = aliveToken();
    SettingUi::confirm(
        window, trFormat2(L"cmdkey.conflict", chord, label),
        [this, alive, command, keys, conflicting](bool ok) {
            // Setting is looked up again here, since the pointer from before the question may be
            // out of date.
            if (!ok || alive.expired() || !Setting::instance) return;
            // The old owner gives up the chord before the new one takes it, so two commands do not
            // hold it at once.
            Setting::instance->setShortcutKey(conflicting, {});
            Setting::instance->setShortcutKey(command, keys);
            refreshAllButtons();
        },
        tr(L"setting.confirm"), tr(L"setting.cancel"));
}

void WinSettingHotkeys::restoreDefaults() {
    Setting* setting = Setting::instance;
    if (!setting || setting->shortcutKeysAreDefault()) return;
    // Ends a running recording first, so that its button returns to normal before the rows are
    // redrawn.
    keyCapture.end();
    // Replaces all stored shortcuts with an empty object in one go. This bypasses setShortcutKey,
    // so saving and registering the hotkeys must follow explicitly.
    setting->configDoc.Insert(L"shortcutKey", Rt::JsonObject());
    setting->saveConfig();
    setting->applyHotkeys();
    refreshAllButtons();
}

// Only the colour shows that nothing needs restoring; the button stays clickable, and
// restoreDefaults returns early in that case.
void WinSettingHotkeys::refreshRestoreButton() {
    if (!restoreButton) return;
    bool atDefaults = !Setting::instance || Setting::instance->shortcutKeysAreDefault();
    setButtonTextColor(restoreButton, atDefaults ? theme.textSecondary : theme.textPrimary);
}

// Compares the whole normalized chord, so "Ctrl+C" gives 2 but "Ctrl+Shift+C" gives 0. New entries
// must be spelled the way normalizeKeyCombo writes them, apart from letter case.
int reservedChordKind(const std::wstring& chord) {
    static const std::vector<std::wstring> system = {L"Ctrl+Alt+Delete", L"Ctrl+Shift+Esc", L"Ctrl+Esc",
                                                     L"Alt+Tab",         L"Alt+Esc",        L"Alt+F4",
                                                     L"Win+L",           L"Win+D",          L"Win+E",
                                                     L"Win+R",           L"Win+Tab"};
    static const std::vector<std::wstring> editing = {L"Ctrl+C", L"Ctrl+V", L"Ctrl+X", L"Ctrl+Z",
                                                      L"Ctrl+Y", L"Ctrl+A", L"Ctrl+S"};
    std::wstring normal = normalizeKeyCombo(chord);
    for (auto& c : system)
        if (equalsIgnoringCase(normal, c)) return 1;
    for (auto& c : editing)
        if (equalsIgnoringCase(normal, c)) return 2;
    return 0;
}

// "Ctrl+Shift+A" gives mods 2 | 4 = 6 and the code of "a". Both outputs are overwritten even when
// the result is false, and with several ordinary keys the last one counts.
bool parseHotkeyChord(const std::wstring& chord, int& mods, int& vk) {
    mods = 0;
    vk = 0;
    for (auto& part : splitString(lower(chord), L'+')) {
        if (part == L"ctrl") mods |= 2;
        else if (part == L"alt") mods |= 1;
        else if (part == L"shift") mods |= 4;
        else if (part == L"win" || part == L"lwin" || part == L"rwin") mods |= 8;
        else vk = int(vkFromKeyName(part));
    }
    return vk != 0;
}

// Order does not matter: {"Ctrl", "A"} passes, while {"Ctrl"} has no key, {"A", "B"} has two, and
// {"A"} lacks a modifier.
bool isValidHotkeyChord(const std::vector<std::wstring>& keys) {
    if (keys.empty()) return false;
    bool modifier = false;
    std::wstring key;
    for (auto& name : keys) {
        if (isModifierKeyName(name)) {
            modifier = true;
        } else if (key.empty()) {
            key = name;
        } else {
            return false;
        }
    }
    if (key.empty()) return false;
    // These names are compared case-sensitively, while the key code lookup below gets the
    // lower-case name.
    if (!modifier && !isFunctionKeyName(key) && key != L"PrintScreen" && key != L"ScrollLock" && key != L"Pause")
        return false;
    return vkFromKeyName(lower(key)) != 0;
}

// Without a Setting the button looks the same as one with no shortcut.
void refreshHotkeyButton(Button* button, const std::wstring& command) {
    if (!button) return;
    std::wstring chord = Setting::instance ? Setting::instance->getShortcutKey(command) : std::wstring();
    button->label->setText(chord.empty() ? tr(L"shortcut.setToBind") : chord);
    setButtonTextColor(button, chord.empty() ? theme.textSecondary : theme.textPrimary);
}

// Also passed to keyCapture.begin as its styling callback, so it must set everything the recording
// look changes, the border included.
void styleKeyButton(Button* button, bool capturing) {
    if (!button) return;
    if (capturing) {
        button->setBackground(rgba(0x0FDC78FF));
        button->setHoverBackground(rgba(0x0FDC78FF));
        button->setBorderWidth(0);
        setButtonTextColor(button, 0xFFFFFFFF);
        return;
    }
    button->setBackground(rgba(theme.surface));
    button->setHoverBackground(rgba(theme.outlineHover));
    button->setBorder(1, rgba(theme.border));
    setButtonTextColor(button, theme.textPrimary);
}
