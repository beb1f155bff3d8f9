// The initial tool properties view of the toolbar tab: a chip per annotation tool, and for the chosen tool the
// order and default of its forms (dragged into place), its numeric defaults, the watermark text and the show-cursor
// switch, all stored in features.toolDesign.
#include <algorithm>
#include <cwctype>

#include "Annot/ToolTable.h"
#include "Core/Setting.h"
#include "Nimb/Button.h"
#include "Nimb/Host.h"
#include "Nimb/Label.h"
#include "Nimb/Lang.h"
#include "Nimb/ScrollerBox.h"
#include "Nimb/SettingUi.h"
#include "Nimb/Slider.h"
#include "Nimb/TextBox.h"
#include "Nimb/Theme.h"
#include "Nimb/Tip.h"
#include "Setting/WinSettingAppearance.h"
#include "Tool/ToolForms.h"
#include "Tool/ToolbarLayout.h"
#include "Tool/ToolbarMetrics.h"

using namespace Nimb;
using SettingUi::rgba;

namespace {

// Shows the annotation tools as chips and lets the user edit the chosen tool's stored defaults in
// the card below them. toggleInitialEditor swaps this view with the layout cards, and
// selectInitialTool changes selectedTool and has both parts rebuilt. tbRefreshInitialEditor sets
// designSection and designKey before it adds controls, because the form order, the property edits
// and the drag code read them. Edits go straight to Setting::instance, with updating_ stopping the
// paired controls from answering each other. A form drag runs through formOnDown, formOnMove and
// formOnUp, and a drop that changes the order triggers another rebuild.
constexpr uint32_t kAccent = 0x34C759FF;
constexpr size_t kWatermarkMax = 20;

// Sets the hover colour to the same value, so the glyph keeps its colour while the pointer is over
// the button.
void setButtonText(Button* button, uint32_t color) {
    button->setTextColor(rgba(color));
    button->setHoverTextColor(rgba(color));
}

// Pointer positions and node edges are divided by this to get layout units. With no window or a
// scale that is not positive it gives 1, so the division stays defined.
float dip(WinBase* window) { return window && window->scale > 0 ? window->scale : 1; }

// Sets the flag in the features object in memory; storeShowCursor calls saveConfig afterwards. The
// pointer must not be null.
void markDesignUsed(Setting* setting) {
    setting->features().Insert(L"toolDesignUsed", Rt::JsonValue::CreateBooleanValue(true));
}

}  // namespace

int WinSettingAppearance::toolChipSortKey(const std::wstring& toolId) {
    std::vector<std::wstring> shown = defaultToolbarLayout(0).shown;
    auto indexOf = [&](const std::wstring& id) {
        auto it = std::find(shown.begin(), shown.end(), id);
        return it == shown.end() ? -1 : int(it - shown.begin());
    };
    int arrow = indexOf(L"arrow");
    // If the default layout has no arrow, position 4 stands in so that Line and Laser still get a
    // usable key.
    if (arrow < 0) arrow = 4;
    const ToolId tool = toolIdFromName(toolId);
    if (tool == ToolId::Line) return 8 * arrow + 1;
    if (tool == ToolId::Laser) return 8 * arrow + 2;
    // The toolbar lists the number tool under another id than the tool table does, so it is looked
    // up by that one.
    int index = indexOf(tool == ToolId::Number ? L"serial-number" : toolId);
    // Tools that are not in the default layout share one large key and go to the end. The stable
    // sort in tbRefreshInitialToolbar then keeps them in table order.
    return index < 0 ? 0x100000 : 8 * index;
}

// Drops every character except 0 to 9, so "1a2" reads as 12 and a minus sign is lost. Text without
// digits gives the minimum.
int WinSettingAppearance::commitPropertyText(const std::wstring& text, int min, int max) {
    std::wstring digits;
    for (wchar_t c : text)
        if (c >= L'0' && c <= L'9') digits += c;
    if (digits.empty()) return min;
    long long value = 0;
    for (wchar_t c : digits) {
        value = value * 10 + (c - L'0');
        // Stopping as soon as the maximum is passed keeps a long run of digits from overflowing;
        // the clamp then gives the maximum. With a maximum of 50, "999" stops at 99 and returns
        // 50.
        if (value > max) break;
    }
    return int(std::clamp<long long>(value, min, max));
}

// Flips between the layout cards and the tool property view. The view's nodes are built on the
// first opening and kept; later openings just refill the chips and the card.
void WinSettingAppearance::toggleInitialEditor() {
    initialOpen = !initialOpen;
    if (!initialOpen) {
        initialHost->hide();
        barCard->show();
        hiddenCard->show();
    } else {
        // Each opening starts with no tool chosen, so the card first shows the hint.
        selectedTool.clear();
        if (!initialChipRow) {
            initialHost->setMarginBottom(16);
            initialChipRow = initialHost->add<Node>();
            initialChipRow->setFlexDirection(Flex::Row);
            initialChipRow->setAlignItems(Flex::AlignCenter);
            initialChipRow->setMarginBottom(16);
            initialCard = SettingUi::card(initialHost);
            initialCard->setCornerRadius(14);
            initialCard->setMarginBottom(0);
            // The ghost is a child of the page, not of the card, so clearing the card leaves it
            // alone and it can follow the pointer outside the form row.
            formGhost = add<Node>();
            formGhost->setPositionType(Flex::Absolute);
            formGhost->setSize(36, 36);
            formGhost->setBackground(rgba(theme.surface));
            formGhost->setBorder(1, rgba(theme.border));
            formGhost->setCornerRadius(10);
            formGhost->setJustifyContent(Flex::JustifyCenter);
            formGhost->setAlignItems(Flex::AlignCenter);
            formGhostGlyph = formGhost->add<Label>();
            formGhostGlyph->setFontFamily(L"font_family");
            formGhostGlyph->setFontSize(20);
            formGhostGlyph->setTextColor(rgba(theme.textPrimary));
            formGhostOverlay = formGhost->add<Label>();
            formGhostOverlay->setFontFamily(L"font_family");
            formGhostOverlay->setFontSize(20);
            formGhostOverlay->setPositionType(Flex::Absolute);
            // The overlay covers the whole ghost, so its glyph lies over the base glyph instead of
            // beside it.
            formGhostOverlay->setSizePercent(100, 100);
            formGhostOverlay->hide();
            formGhost->hide();
        }
        tbRefreshInitialToolbar();
        tbRefreshInitialEditor();
        if (removeBadge) removeBadge->setVisualVisible(false);
        barCard->hide();
        hiddenCard->hide();
        initialHost->show();
    }
    refreshToggleButtons();
    if (window) window->requestLayout();
}

// Rebuilds all tool chips from the tool table. It does nothing until toggleInitialEditor has
// created the row. The old buttons go with clearChildren, so toolChips is emptied with them and
// refilled in display order.
void WinSettingAppearance::tbRefreshInitialToolbar() {
    if (!initialChipRow) return;
    // Comes before the chips are made, because their colours are read from the theme while they
    // are built.
    refreshToolbarColors();
    initialChipRow->clearChildren();
    toolChips.clear();
    Node* card = SettingUi::card(initialChipRow);
    card->setMarginBottom(0);
    card->setFlexDirection(Flex::Row);
    card->setFlexWrap(Flex::Wrap);
    card->setAlignItems(Flex::AlignCenter);
    std::vector<const ToolDesc*> tools;
    for (const ToolDesc& desc : toolTable) tools.push_back(&desc);
    std::stable_sort(tools.begin(), tools.end(), [](const ToolDesc* a, const ToolDesc* b) {
        return toolChipSortKey(a->id()) < toolChipSortKey(b->id());
    });
    for (const ToolDesc* desc : tools) {
        std::wstring id = desc->id();
        auto* chip = card->add<Button>();
        chip->setSize(36, 36);
        chip->setCornerRadius(10);
        chip->setMargin(0, 0, 6, 6);
        chip->setFlexShrink(0);
        chip->setJustifyContent(Flex::JustifyCenter);
        chip->setAlignItems(Flex::AlignCenter);
        bool selected = id == selectedTool;
        uint32_t text = selected ? kAccent : theme.textPrimary;
        chip->setBorder(1, rgba(theme.border));
        chip->setBackground(rgba(selected ? theme.pillsBackground : theme.surface));
        chip->setHoverBackground(rgba(theme.pillsBackground));
        chip->setTextColor(rgba(text));
        chip->setHoverTextColor(rgba(theme.textPrimary));
        bool blur = desc->tool == ToolId::Mosaic && isMosaicBlurForm();
        if (blur) {
            // Blur is drawn as two stacked glyphs, so the button's own label is emptied. The
            // second colour keeps red, green and blue and sets alpha to 0x40, about a quarter:
            // 0x34C759FF becomes 0x34C75940.
            chip->label->setText(L"");
            addLayeredGlyph(chip, L"\uE633", L"\uE627", 20, text, (text & 0xFFFFFF00) | 0x40);
        } else {
            // A tool with forms shows the glyph of its current form. Highlight is excluded and
            // keeps its table glyph, as does a tool without a current form.
            const ToolForm* form = desc->tool == ToolId::Highlight ? nullptr : desc->currentForm();
            chip->label->setFontFamily(L"font_family");
            chip->label->setFontSize(20);
            chip->label->setText(form ? form->glyph : desc->glyph);
        }
        if (tip) tip->bind(chip, blur ? tr(L"tool.blur") : tr(desc->labelKey));
        // The id is captured by value, since the loop variable is gone by the time the chip is
        // clicked.
        chip->clickEvent.add([this, id](Button*) { selectInitialTool(id); });
        toolChips.emplace_back(id, chip);
    }
    if (window) window->requestLayout();
}

// Choosing the selected tool again clears the selection, which brings the hint back.
void WinSettingAppearance::selectInitialTool(const std::wstring& id) {
    selectedTool = selectedTool == id ? std::wstring() : id;
    // The chips are rebuilt after the click that chose one has finished with it.
    auto alive = aliveToken();
    // The page may be destroyed before the posted call runs, so the token is checked before any
    // member is touched. If posting fails, the rebuild runs at once.
    auto rebuild = [this, alive] {
        if (alive.expired()) return;
        tbRefreshInitialToolbar();
        tbRefreshInitialEditor();
    };
    if (!postToUi(rebuild)) rebuild();
}

// Rebuilds the card for selectedTool. After the clearing, the tool ends in one of three ways: the
// hint, the show-cursor row, or a row with forms, watermark box and numeric edits as far as the
// tool has them.
void WinSettingAppearance::tbRefreshInitialEditor() {
    if (!initialCard) return;
    Setting* setting = Setting::instance;
    clearInitialEditor();
    const ToolDesc* desc = selectedTool.empty() ? nullptr : findToolDesc(selectedTool);
    if (!desc || !setting) {
        addInitialHint();
        if (window) window->requestLayout();
        return;
    }
    // Must be set before formDisplayOrder and addPropertyEdit run, as both read their stored
    // values from this section.
    designSection = desc->section;
    bool hasForms = desc->forms && !desc->forms->empty();
    int current = -1;
    // Only a tool with both a key and forms has a stored current form, with the first form as its
    // default. Otherwise designKey stays empty and current stays -1, and a later drop stores just
    // the order.
    if (desc->designKey && hasForms) {
        designKey = desc->designKey;
        current = setting->getToolDesignInt(designSection, designKey, desc->forms->front().id);
    }
    if (desc->tool == ToolId::ShowCursor) {
        addShowCursorRow(setting);
        if (window) window->requestLayout();
        return;
    }
    std::vector<ToolProp> specs;
    if (desc->props) specs = *desc->props;
    // The rectangle tool has different numeric settings for some forms: form 2 takes the polygon
    // list and form 3 the star list, while other forms keep the tool's own list.
    if (desc->tool == ToolId::Rect && !designKey.empty()) {
        if (current == 2) specs = polygonToolProps;
        else if (current == 3) specs = starToolProps;
    }
    if (!hasForms && specs.empty()) {
        addInitialHint();
        if (window) window->requestLayout();
        return;
    }
    auto* row = initialCard->add<Node>();
    row->setWidthPercent(100);
    row->setFlexDirection(Flex::Row);
    row->setFlexWrap(Flex::Wrap);
    row->setAlignItems(Flex::AlignCenter);

    if (hasForms) addFormChips(row, formDisplayOrder(*desc->forms, setting, current));
    if (desc->tool == ToolId::Watermark) addWatermarkBox(row, setting);

    // The group takes the space left in the row and packs its contents to the end, so the numeric
    // edits sit at the far side from the form chips.
    auto* group = row->add<Node>();
    group->setFlexGrow(1);
    group->setFlexDirection(Flex::Row);
    group->setAlignItems(Flex::AlignCenter);
    group->setJustifyContent(Flex::JustifyEnd);
    for (size_t k = 0; k < specs.size(); ++k) addPropertyEdit(group, specs[k], k == 0, setting);
    if (window) window->requestLayout();
}

// Empties the card and forgets the controls of the tool shown before.
void WinSettingAppearance::clearInitialEditor() {
    // The controls in the card go here, so each pointer to them is reset below; one left behind
    // would refer to a node of the previous tool.
    initialCard->clearChildren();
    formChips.clear();
    formChipGlyphs.clear();
    formRow = nullptr;
    formDropBar = nullptr;
    watermarkBox = nullptr;
    showCursorSwitch = nullptr;
    propEdits.clear();
    formPressed = formTarget = -1;
    designSection.clear();
    designKey.clear();
    initialCard->show();
    initialCard->setHeight(68);
    initialCard->setJustifyContent(Flex::JustifyCenter);
}

// Used when no tool is chosen or found, when there is no Setting, and when the tool has neither
// forms nor numeric properties.
void WinSettingAppearance::addInitialHint() {
    auto* label = initialCard->add<Label>();
    label->setText(tr(L"setting.tbInitHint"));
    label->setFontSize(12);
    label->setTextColor(rgba(theme.textSecondary));
}

void WinSettingAppearance::addShowCursorRow(Setting* setting) {
    auto* row = initialCard->add<Node>();
    row->setWidthPercent(100);
    row->setFlexDirection(Flex::Row);
    row->setAlignItems(Flex::AlignCenter);
    auto* label = row->add<Label>();
    label->setText(tr(L"tool.showCursor"));
    label->setFontSize(12);
    label->setTextColor(rgba(theme.textSecondary));
    label->setFlexShrink(0);
    label->setMarginRight(10);
    showCursorSwitch = row->add<Button>();
    // A missing stored value reads as 0, so the switch starts off.
    SettingUi::setToggle(showCursorSwitch, setting->getToolDesignInt(L"show-cursor", L"enabled", 0) != 0);
    showCursorSwitch->clickEvent.add([this](Button*) { storeShowCursor(); });
}

// Display order of a tool's forms: the stored order, then the forms it does not name; the current form first.
std::vector<const ToolForm*> WinSettingAppearance::formDisplayOrder(const std::vector<ToolForm>& forms,
                                                                    Setting* setting, int current) const {
    std::vector<const ToolForm*> order;
    std::vector<bool> placed(forms.size(), false);
    std::wstring stored = setting->getToolDesignString(designSection, L"order", L"");
    if (!stored.empty()) {
        size_t start = 0;
        // The comparison includes the end itself, so a trailing comma yields one last empty part,
        // for which substr at the end position is still valid.
        while (start <= stored.size()) {
            size_t comma = stored.find(L',', start);
            std::wstring part = stored.substr(start, comma == std::wstring::npos ? std::wstring::npos : comma - start);
            int id = -1;
            if (!part.empty()) {
                try {
                    // stoi throws on text that does not start with a number or is too large. Such
                    // a part becomes -1 instead of ending the whole read.
                    id = std::stoi(part);
                } catch (...) {
                    id = -1;
                }
            }
            for (size_t i = 0; i < forms.size(); ++i)
                if (!placed[i] && forms[i].id == id) {
                    placed[i] = true;
                    order.push_back(&forms[i]);
                    break;
                }
            if (comma == std::wstring::npos) break;
            start = comma + 1;
        }
    }
    for (size_t i = 0; i < forms.size(); ++i)
        if (!placed[i]) order.push_back(&forms[i]);
    for (size_t i = 1; i < order.size(); ++i)
        if (order[i]->id == current && order[0]->id != current) {
            // This is a swap, not a shift: the form that was first takes the current form's old
            // place, and the others stay where they are.
            std::swap(order[0], order[i]);
            break;
        }
    return order;
}

// A chip per form in display order, a divider after the first, and the bar that marks where a dragged chip lands.
void WinSettingAppearance::addFormChips(Node* row, const std::vector<const ToolForm*>& order) {
    // The row is kept as the hit area for drops and as the origin for placing the drop bar.
    formRow = row;
    for (size_t i = 0; i < order.size(); ++i) {
        const ToolForm* form = order[i];
        auto* chip = row->add<Button>();
        chip->setSize(36, 36);
        chip->setCornerRadius(10);
        chip->setMarginRight(6);
        chip->setFlexShrink(0);
        chip->setJustifyContent(Flex::JustifyCenter);
        chip->setAlignItems(Flex::AlignCenter);
        chip->setBorder(1, rgba(theme.border));
        setButtonText(chip, theme.textPrimary);
        chip->setHoverBackground(rgba(theme.pillsBackground));
        // The first chip is highlighted as the default form, which relies on formDisplayOrder
        // having put the current form in front.
        chip->setBackground(rgba(i == 0 ? theme.pillsBackground : theme.surface));
        std::wstring overlay = form->overlayGlyph ? form->overlayGlyph : L"";
        if (overlay.empty()) {
            chip->label->setFontFamily(L"font_family");
            chip->label->setFontSize(20);
            chip->label->setText(form->glyph);
        } else {
            chip->label->setText(L"");
            addLayeredGlyph(chip, form->glyph, form->overlayGlyph, 20, theme.textPrimary,
                            (theme.textPrimary & 0xFFFFFF00) | 0x40);
        }
        if (form->labelKey && tip) tip->bind(chip, tr(form->labelKey));
        // Both glyphs are kept for the drag ghost, because a layered chip has an empty label and
        // could not supply them.
        formChipGlyphs[chip] = {form->glyph, overlay};
        // The position in this list is what the drag code uses as an index. The divider is not in
        // it and so does not count.
        formChips.emplace_back(form->id, chip);
        if (i == 0 && order.size() >= 2) {
            auto* divider = row->add<Node>();
            divider->setSize(1, 20);
            divider->setBackground(rgba(theme.border));
            divider->setMargin(4, 0, 10, 0);
        }
    }
    formDropBar = row->add<Node>();
    // Absolute placement keeps the bar out of the row's flow, so showing it does not push the
    // chips apart.
    formDropBar->setPositionType(Flex::Absolute);
    formDropBar->setSize(2, 28);
    formDropBar->setBackground(rgba(kAccent));
    formDropBar->setCornerRadius(10);
    formDropBar->hide();
}

void WinSettingAppearance::addWatermarkBox(Node* row, Setting* setting) {
    watermarkBox = row->add<TextBox>();
    watermarkBox->setSize(220, 30);
    watermarkBox->setFlexShrink(1);
    watermarkBox->setCornerRadius(8);
    watermarkBox->setBorder(1, rgba(theme.border));
    watermarkBox->setBackground(rgba(theme.surface));
    watermarkBox->setTextColor(rgba(theme.textPrimary));
    watermarkBox->setPadding(8, 0, 8, 0);
    watermarkBox->setFontSize(12);
    watermarkBox->setSingleLine();
    watermarkBox->setVerticalCenter(true);
    watermarkBox->setSelectionColor(rgba(0x34C75966));
    watermarkBox->setPlaceholder(tr(L"setting.tbInitialWmText"));
    // The stored text is set before the handler is added, so filling the box does not write it
    // back.
    watermarkBox->setText(setting->getToolDesignString(L"watermark", L"text", L""));
    watermarkBox->textChangedEvent.add([this](TextBox*, const std::wstring& text) {
        Setting* s = Setting::instance;
        if (!s || updating_) return;
        // At most 20 characters are stored. The box itself is not cut back here, so it can show
        // more than is stored.
        s->setToolDesignString(L"watermark", L"text", text.substr(0, std::min(text.size(), kWatermarkMax)));
        refreshRestoreButton();
        if (window) window->requestLayout();
    });
}

// One numeric default: its label, a slider and a text box kept in step, each storing the value at once.
void WinSettingAppearance::addPropertyEdit(Node* group, const ToolProp& spec, bool first, Setting* setting) {
    auto* label = group->add<Label>();
    label->setText(tr(spec.labelKey));
    label->setFontSize(12);
    label->setTextColor(rgba(theme.textSecondary));
    label->setFlexShrink(0);
    label->setMargin(first ? 0.f : 12.f, 0, 8, 0);
    // A stored value outside the range is clamped for display only; the setting keeps it until the
    // user makes a change.
    int value = std::clamp(setting->getToolDesignInt(designSection, spec.name, spec.defaultValue), spec.min,
                           spec.max);
    auto* slider = group->add<Slider>();
    slider->setWidth(110);
    slider->setFlexShrink(0);
    slider->setHeight(20);
    slider->setRange(float(spec.min), float(spec.max));
    slider->setStep(1);
    slider->setValue(float(value));
    slider->setTrackColor(rgba(theme.border));
    slider->setFillColor(rgba(kAccent));
    slider->setThumbColor(rgba(theme.primaryFill));
    slider->setThumbHoverColor(rgba(theme.primaryFill));
    auto* box = group->add<TextBox>();
    box->setSize(44, 30);
    box->setFlexShrink(0);
    box->setMarginLeft(8);
    box->setCornerRadius(8);
    box->setBorder(1, rgba(theme.border));
    box->setBackground(rgba(theme.surface));
    box->setTextColor(rgba(theme.textPrimary));
    box->setPadding(6, 0, 6, 0);
    box->setFontSize(12);
    box->setSingleLine();
    box->setAlignCenter(true);
    box->setVerticalCenter(true);
    box->setText(std::to_wstring(value));
    // The handlers get copies, because clearInitialEditor empties designSection and the members
    // may describe another tool later.
    std::wstring section = designSection, key = spec.name;
    int min = spec.min, max = spec.max;
    slider->valueChangedEvent.add([this, section, key, min, max, box](Slider*, float v) {
        Setting* s = Setting::instance;
        if (!s || updating_) return;
        // The cast cuts toward zero, so half is added away from zero first: 2.6 becomes 3 and -2.6
        // becomes -3. The clamp then keeps the result in range.
        int n = std::clamp(int(v + (v < 0 ? -0.5f : 0.5f)), min, max);
        s->setToolDesignInt(section, key, n);
        // While the flag is set, commit returns early, so writing the box from here does not store
        // the value again or move the slider back.
        updating_ = true;
        box->setText(std::to_wstring(n));
        updating_ = false;
        refreshRestoreButton();
    });
    // Shared by typing and loss of focus. The stored number is the cleaned-up one, and the box is
    // rewritten only if its text differs: "007" becomes "7", and an emptied box takes the minimum
    // at once.
    auto commit = [this, section, key, min, max, slider](TextBox* b) {
        Setting* s = Setting::instance;
        if (!s || updating_) return;
        int n = commitPropertyText(b->text(), min, max);
        s->setToolDesignInt(section, key, n);
        updating_ = true;
        if (b->text() != std::to_wstring(n)) b->setText(std::to_wstring(n));
        slider->setValue(float(n));
        updating_ = false;
        refreshRestoreButton();
    };
    box->textChangedEvent.add([commit](TextBox* b, const std::wstring&) { commit(b); });
    box->focusChangedEvent.add([commit](TextBox* b, bool focused) {
        if (!focused) commit(b);
    });
    propEdits.push_back(PropEdit{key, min, max, slider, box});
}

// Reads the current state from the setting, not from the switch, and stores the opposite; the
// switch is repainted afterwards from the new value.
void WinSettingAppearance::storeShowCursor() {
    Setting* setting = Setting::instance;
    if (!setting) return;
    int next = setting->getToolDesignInt(L"show-cursor", L"enabled", 0) != 0 ? 0 : 1;
    setting->setToolDesignInt(L"show-cursor", L"enabled", next);
    markDesignUsed(setting);
    setting->saveConfig();
    SettingUi::setToggle(showCursorSwitch, next != 0);
    refreshRestoreButton();
    if (window) window->requestLayout();
}

// Returns the gap a chip would drop into: 0 is before the first chip, the chip count is after the
// last, and -1 means the pointer is outside the row. With chip centres at x 18, 75 and 117, x 80
// gives 2 and x 200 gives 3.
int WinSettingAppearance::tbFormDropIndex(POINT p) {
    if (!formRow || !formRow->hitTest(p)) return -1;
    for (size_t i = 0; i < formChips.size(); ++i) {
        Button* chip = formChips[i].second;
        if (chip->left + chip->width / 2 > float(p.x)) return int(i);
    }
    return int(formChips.size());
}

void WinSettingAppearance::formOnDown(POINT p, bool right) {
    // A drag starts only with the left button, on the toolbar tab, with the editor open and form
    // chips present.
    if (right || !initialOpen || formChips.empty() || currentTab != 0) return;
    for (size_t i = 0; i < formChips.size(); ++i) {
        Button* chip = formChips[i].second;
        if (!chip->hitTest(p)) continue;
        // The drag begins on the press itself, with no minimum distance. A plain click still
        // changes nothing, because formOnUp finds the chip in its old place.
        formDrag = true;
        formPressed = int(i);
        formTarget = -1;
        auto it = formChipGlyphs.find(chip);
        std::wstring glyph = it != formChipGlyphs.end() ? it->second.first : chip->text();
        std::wstring overlay = it != formChipGlyphs.end() ? it->second.second : L"";
        formGhostGlyph->setText(glyph);
        if (overlay.empty()) {
            formGhostOverlay->hide();
        } else {
            formGhostOverlay->setText(overlay);
            formGhostOverlay->setTextColor(rgba((theme.textPrimary & 0xFFFFFF00) | 0x40));
            formGhostOverlay->show();
        }
        float s = dip(window);
        // Centres the 36-unit ghost on the pointer, hence 18. With scale 1.5, pointer x 300 and
        // page left 150, the position is 150 / 1.5 - 18 = 82. The vertical position also adds the
        // ancestors' scroll offset.
        formGhost->setPosition(Flex::EdgeLeft, (float(p.x) - left) / s - 18);
        formGhost->setPosition(Flex::EdgeTop, (float(p.y) + ancestorScrollOffset() - top) / s - 18);
        raiseChild(formGhost);
        formGhost->show();
        if (window) window->requestLayout();
        return;
    }
}

void WinSettingAppearance::formOnMove(POINT p) {
    if (!formDrag) return;
    float s = dip(window);
    formGhost->setPosition(Flex::EdgeLeft, (float(p.x) - left) / s - 18);
    formGhost->setPosition(Flex::EdgeTop, (float(p.y) + ancestorScrollOffset() - top) / s - 18);
    formTarget = tbFormDropIndex(p);
    if (formTarget < 0 || formChips.empty()) {
        formDropBar->hide();
    } else {
        // An index equal to the chip count means the end, where there is no chip to stand before,
        // so the bar goes after the last one.
        bool end = size_t(formTarget) >= formChips.size();
        Button* chip = formChips[end ? formChips.size() - 1 : size_t(formTarget)].second;
        // The bar sits 3 layout units from the chip's edge. The gap is multiplied by the scale
        // here because the chip positions are still unscaled pixels; the next line divides the
        // sum.
        float x = end ? chip->left + chip->width - formRow->left + 3 * s : chip->left - formRow->left - 3 * s;
        formDropBar->setPosition(Flex::EdgeLeft, x / s);
        // The bar is 28 high and the chip 36, so 4 centres it.
        formDropBar->setPosition(Flex::EdgeTop, (chip->top - formRow->top) / s + 4);
        formDropBar->show();
    }
    if (window) window->requestLayout();
}

// Releasing either button ends the drag. The target is worked out again from the release point, so
// a release outside the row leaves the order as it was.
void WinSettingAppearance::formOnUp(POINT p, bool right) {
    (void)right;
    if (!formDrag) return;
    formDrag = false;
    formGhost->hide();
    if (formDropBar) formDropBar->hide();
    int index = tbFormDropIndex(p);
    // The pressed index is copied before the reset on the next line, since the move below still
    // needs it.
    int from = formPressed;
    formPressed = formTarget = -1;
    Setting* setting = Setting::instance;
    if (index >= 0 && from >= 0 && !designSection.empty() && setting) {
        // Taking the chip out shifts the later ones down by one. Chip 1 released on its own right
        // half gives gap 2, which becomes 1 and counts as no move.
        if (from < index) --index;
        if (index != from) {
            std::vector<int> ids;
            for (auto& [id, chip] : formChips) ids.push_back(id);
            int moved = ids[size_t(from)];
            // With ids 1, 2, 3, dragging the first to the end gives gap 3, then index 2: erasing
            // leaves 2, 3 and inserting gives 2, 3, 1, stored as "2,3,1".
            ids.erase(ids.begin() + from);
            ids.insert(ids.begin() + std::min<size_t>(size_t(index), ids.size()), moved);
            std::wstring order;
            for (size_t i = 0; i < ids.size(); ++i) order += (i ? L"," : L"") + std::to_wstring(ids[i]);
            setting->setToolDesignString(designSection, L"order", order);
            // The first form is the default, so the key must follow the new order. Dragging
            // another chip to the front, or the front chip away, changes the default form.
            if (!designKey.empty()) setting->setToolDesignInt(designSection, designKey, ids.front());
            auto alive = aliveToken();
            auto rebuild = [this, alive] {
                if (alive.expired()) return;
                tbRefreshInitialToolbar();
                tbRefreshInitialEditor();
                tbRefreshChips();
            };
            // The rebuild replaces the chips, so it is posted to run after this handler where
            // possible and run directly if posting fails.
            if (!postToUi(rebuild)) rebuild();
            return;
        }
    }
    if (window) window->requestLayout();
}
