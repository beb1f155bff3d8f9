/*
 * Builds a settings page with one row per command, arranged by group: a key button where the
 * command can be rebound, a read-only box where it cannot. A click on a button notes the command
 * in captureCommand and starts keyCapture, whose callbacks lead back into applyChord,
 * refreshKeyButton or setCommandKey. applyChord asks checkCommandKey before it stores a chord.
 * Labels are read back through commandKey, so a key has to be stored before its button is
 * refreshed. The restore button is coloured anew whenever this page changes a key.
 */
#include "Setting/WinSettingSystemKeys.h"

#include <cmath>
#include <cwctype>

#include "Core/CommandKeys.h"
#include "Core/Setting.h"
#include "Nimb/Button.h"
#include "Nimb/GraphicsDevice.h"
#include "Nimb/Label.h"
#include "Nimb/Lang.h"
#include "Nimb/Modal.h"
#include "Nimb/SettingUi.h"
#include "Nimb/Theme.h"

using namespace Nimb;
using SettingUi::rgba;

namespace {

constexpr int kSystemKeysTimerBase = 0x5100;

// Compares without regard to case. The length test also keeps name[i] within its 10 letters:
// "MouseRight" matches, "Ctrl+MouseRight" with 15 characters does not.
bool isMouseRight(const std::wstring& chord) {
    if (chord.size() != 10) return false;
    const wchar_t* name = L"mouseright";
    for (size_t i = 0; i < chord.size(); ++i)
        if (std::towlower(chord[i]) != name[i]) return false;
    return true;
}

std::wstring buttonText(const std::wstring& command, const std::wstring& chord) {
    std::wstring text = commandKeyLabel(chord);
    // The magnifier's key is marked as a double press, so "Alt" reads "Alt ×2"; the prompt shown
    // for an empty chord gets no mark. The literal is split because a 2 right after \x00D7 would
    // be read as another hex digit.
    if (commandIdFromName(command) == CommandId::ToggleMagnifier && !chord.empty()) text += L" \x00D7" L"2";
    return text;
}

// Sets both colours, since otherwise the old one would come back under the pointer.
void setButtonTextColor(Button* button, uint32_t color) {
    button->setTextColor(rgba(color));
    button->setHoverTextColor(rgba(color));
}

}  // namespace

std::wstring commandKeyLabel(const std::wstring& chord) {
    if (chord.empty()) return tr(L"shortcut.setToBind");
    if (isMouseRight(chord)) return tr(L"cmdkey.mouseRight");
    return chord;
}

// Two checks in turn: the command's own rule on the key list, then whether the joined text can be
// parsed back into a modifier or a key. A chord that parses to neither is refused.
bool isValidCommandChord(const std::wstring& command, const std::vector<std::wstring>& keys) {
    if (keys.empty() || !isValidCommandKeyChord(command, keys)) return false;
    std::wstring chord = joinChordKeys(keys);
    int mods = 0, vk = 0;
    return !chord.empty() && parseKeyCombo(chord, mods, vk) && (mods != 0 || vk != 0);
}

WinSettingSystemKeys::WinSettingSystemKeys(WinBase* owner) : Node(owner) {
    setFlexDirection(Flex::Column);
    Node* titleRow = nullptr;
    SettingUi::sectionHeader(this, tr(L"setting.systemKeys"), tr(L"setting.systemKeysDesc"),
                             tr(L"setting.systemKeysTip"), &titleRow);
    // Takes up the free width of the title row and so pushes the restore button to its far end.
    auto* spacer = titleRow->add<Node>();
    spacer->setFlexGrow(1);
    spacer->setFlexShrink(1);
    restoreButton = SettingUi::outlineBtn(titleRow, tr(L"setting.restoreDefault"), [this] { restoreDefaults(); });
    restoreButton->setMarginLeft(12);

    for (auto& group : commandKeyGroups()) {
        SettingUi::tipLabel(this, tr(group));
        Node* column = SettingUi::column(this);
        for (auto& command : commandKeysInGroup(group)) {
            std::wstring current = commandKey(command);
            const CommandKeyDef* def = findCommandKeyDef(command);
            // A command without a definition counts as fixed: it gets a read-only box and its raw
            // name as the title.
            bool rebindable = def && def->enabled && !def->fixed;
            SettingUi::RowRef row =
                SettingUi::settingRow(column, def ? tr(def->label) : command, L"", 32, L"");
            row.row->setHeight(50);
            row.row->setPadding(16, 0, 9, 0);
            const CommandId id = def ? def->command : CommandId::None;
            if (id == CommandId::TogglePixColor)
                SettingUi::addFeatureTip(row.titleRow, tr(L"setting.toggleColorValueTip"));
            else if (id == CommandId::ToggleMagnifier)
                SettingUi::addFeatureTip(row.titleRow, tr(L"cmdkey.localMagnifierKeyTip"));
            if (rebindable) {
                auto* button = row.control->add<Button>();
                button->setHeight(32);
                button->setWidth(116);
                button->setCornerRadius(8);
                styleKeyButton(button, false);
                button->label->setText(buttonText(command, current));
                if (current.empty()) setButtonTextColor(button, theme.textSecondary);
                // The command is captured by value because the loop variable is gone when the
                // click comes. captureCommand is set before recording begins because the validator
                // given to keyCapture.setup reads it.
                button->clickEvent.add([this, command](Button* b) {
                    captureCommand = command;
                    keyCapture.begin(b, command, styleKeyButton);
                });
                keyButtons.emplace_back(command, button);
            } else {
                auto* box = row.control->add<Node>();
                // 116 wide, or as wide as a longer name needs ("Right Mouse Button") with 8 on each side.
                const std::wstring text = commandKeyLabel(current);
                // A text 120.4 wide gives 121 + 16 = 137; one 60 wide gives 76 and stays at 116.
                box->setSize(std::max(116.f, std::ceil(textWidth(text, 13, owner->scale)) + 16), 32);
                box->setCornerRadius(8);
                box->setBackground(rgba(theme.surface));
                box->setBorder(1, rgba(theme.border));
                box->setJustifyContent(Flex::JustifyCenter);
                box->setAlignItems(Flex::AlignCenter);
                auto* label = box->add<Label>();
                label->setText(text);
                label->setFontSize(13);
                label->setTextColor(rgba(theme.textSecondary));
                fixedLabels.emplace_back(command, label);
            }
        }
        SettingUi::arrangeTwoColumns(column);
        // Reaches the rows through the pair rows, so it has to follow arrangeTwoColumns. It
        // replaces the padding set when each row was made: 9 becomes 6.
        for (auto& pairRow : column->children)
            for (auto& child : pairRow->children) child->setPadding(16, 0, 6, 0);
    }
    SettingUi::trimLastMargins(this);

    // The callbacks in order: redraw a row, take over a recorded chord, clear a key, check the
    // keys. The last is given no command and relies on captureCommand.
    keyCapture.setup(
        owner, kSystemKeysTimerBase, [this](const std::wstring& command) { refreshKeyButton(command); },
        [this](const std::wstring& command, const std::vector<std::wstring>& keys) { applyChord(command, keys); },
        [this](const std::wstring& command) {
            setCommandKey(command, L"");
            refreshRestoreButton();
        },
        [this](const std::vector<std::wstring>& keys) { return isValidCommandChord(captureCommand, keys); });
    events_.subscribe(owner, aliveToken(), &keyCapture, [this] { refreshRestoreButton(); });
    refreshRestoreButton();
}

// The recorder goes first, as its callbacks use this page and its button list. The lists hold
// plain pointers, so clearing them deletes no node.
WinSettingSystemKeys::~WinSettingSystemKeys() {
    keyCapture.reset();
    events_.unsubscribe();
    keyButtons.clear();
    fixedLabels.clear();
}

// Null for a command without a key button, such as a fixed one.
Button* WinSettingSystemKeys::keyButton(const std::wstring& command) const {
    for (auto& [id, button] : keyButtons)
        if (id == command) return button;
    return nullptr;
}

// Stores a recorded chord if checkCommandKey allows it. An unchanged chord does nothing, a
// reserved one only shows the message, a conflict stores after a yes, and Store leaves the switch
// for the lines below it.
void WinSettingSystemKeys::applyChord(const std::wstring& command, const std::vector<std::wstring>& keys) {
    std::wstring chord = joinChordKeys(keys);
    CommandKeyCheck check = checkCommandKey(command, chord);
    switch (check.change) {
        case CommandKeyChange::Unchanged: return;
        case CommandKeyChange::Reserved: SettingUi::confirm(window, check.message, [](bool) {}); return;
        case CommandKeyChange::Conflict: {
            // The callback holds copies and a token, so it depends neither on this method's
            // arguments nor on the page still being there when the question is answered.
            auto alive = aliveToken();
            std::wstring other = check.otherId;
            SettingUi::confirm(
                window, check.message,
                [this, alive, command, chord, other](bool ok) {
                    if (!ok || alive.expired()) return;
                    // The other command loses the chord first, so the two never hold it together.
                    // Both keys are stored before the refreshes, which read them back.
                    setCommandKey(other, L"");
                    setCommandKey(command, chord);
                    refreshKeyButton(other);
                    refreshKeyButton(command);
                    refreshRestoreButton();
                },
                tr(L"setting.confirm"), tr(L"setting.cancel"));
            return;
        }
        case CommandKeyChange::Store: break;
    }
    setCommandKey(command, chord);
    refreshKeyButton(command);
    refreshRestoreButton();
}

// Shows the stored key, not one passed in, so call it after setCommandKey. Commands without a
// button are passed over.
void WinSettingSystemKeys::refreshKeyButton(const std::wstring& command) {
    Button* button = keyButton(command);
    if (!button) return;
    std::wstring chord = commandKey(command);
    button->label->setText(buttonText(command, chord));
    setButtonTextColor(button, chord.empty() ? theme.textSecondary : theme.textPrimary);
}

// Ends a running recording before the keys change, then removes the stored entries and repaints
// the buttons from what commandKey now returns. The loop runs over commandKeyDefs, so definitions
// without a button here are reset as well.
void WinSettingSystemKeys::restoreDefaults() {
    Setting* setting = Setting::instance;
    if (!setting || !commandKeysCustomized()) return;
    keyCapture.end();
    for (auto& def : commandKeyDefs) setting->removeToolPinKey(L"commandKeys", def.id);
    for (auto& [command, button] : keyButtons) refreshKeyButton(command);
    refreshRestoreButton();
}

void WinSettingSystemKeys::refreshRestoreButton() {
    if (!restoreButton) return;
    // Only the colour tells that there is nothing to restore; a click still reaches
    // restoreDefaults, which then returns early.
    setButtonTextColor(restoreButton, commandKeysCustomized() ? theme.textPrimary : theme.textSecondary);
}
