// The drop-down select: a button showing the current choice that opens the other choices in a popup laid
// exactly over it.
#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "Nimb/Host.h"
#include "Nimb/Lang.h"
#include "Nimb/SettingPopup.h"
#include "Nimb/SettingUi.h"
#include "Nimb/Theme.h"

using namespace Nimb;

namespace SettingUi {

namespace {

constexpr const wchar_t* kChevron = L"\xE64A";

// From a drop-down button to the label that shows its choice. selectDdl fills it; setDdlText and
// ddlText look the label up here, so callers need to keep only the button.
std::unordered_map<Button*, Label*>& captions() {
    static std::unordered_map<Button*, Label*> map;
    return map;
}
// From a drop-down button to its selected index. The int is shared with the button's DdlBinding,
// so a change made through setDdlIndex decides which item the next opened list leaves out.
std::unordered_map<Button*, std::shared_ptr<int>>& indices() {
    static std::unordered_map<Button*, std::shared_ptr<int>> map;
    return map;
}

// The caption, spacer and chevron of a drop-down button or of the open list's header.
template <class Chevron>
Label* buildFace(Button* button, const std::wstring& caption, bool compact, float chevronTop) {
    auto* label = button->add<Label>();
    label->setFontSize(compact ? 12.f : 13.f);
    label->setTextColor(rgba(compact ? theme.textFaint : theme.popupText));
    label->setFlexShrink(1);
    label->textNode->setSingleLine();
    // The compact caption is taken out of the row flow and centred between insets of 4 and 22. The
    // wider right inset keeps it off the chevron, which sits 8 from the edge at font size 12 and
    // so needs about 20.
    if (compact) {
        label->setPositionType(Flex::Absolute);
        label->setPosition(Flex::EdgeLeft, 4);
        label->setPosition(Flex::EdgeRight, 22);
        label->setPosition(Flex::EdgeTop, 0);
        label->setPosition(Flex::EdgeBottom, 0);
        label->setFlexDirection(Flex::Row);
        label->setJustifyContent(Flex::JustifyCenter);
        label->setAlignItems(Flex::AlignCenter);
    }
    label->setText(caption);
    auto* spacer = button->add<Node>();
    // With caption and chevron both placed absolutely, the spacer has nothing to push apart and
    // takes no room.
    if (compact) {
        spacer->setWidth(0);
        spacer->setFlexGrow(0);
    } else {
        // The spacer takes the free width, which pushes the chevron to the right end of the row.
        spacer->setFlexGrow(1);
        spacer->setFlexShrink(1);
    }
    auto* chevron = button->add<Chevron>();
    chevron->setText(kChevron);
    chevron->setFontFamily(L"font_family");
    chevron->setFontSize(compact ? 12.f : 16.f);
    chevron->setTextColor(rgba(compact ? theme.textFaint : theme.textMuted));
    chevron->setFlexShrink(0);
    chevron->setMarginLeft(compact ? 4.f : 6.f);
    if (compact) {
        chevron->setPositionType(Flex::Absolute);
        chevron->setPosition(Flex::EdgeRight, 8);
        chevron->setPosition(Flex::EdgeTop, chevronTop);
    }
    return label;
}

// The counterpart of openList, which takes the button's border away while the list covers it: the
// border has to come back whenever the popup goes.
void closeList(Button* anchor) {
    anchor->setBorderWidth(1);
    destroyPopup();
}

// What a drop-down needs each time its list opens. The click handlers share it through a
// shared_ptr, so the index written by a chosen entry is the one the next opening reads.
struct DdlBinding {
    Button* button;
    std::vector<std::wstring> items, secondTexts;
    std::shared_ptr<int> index;
    std::function<void(int, const std::wstring&)> onSelect;
    std::function<void(const std::wstring&)> onText;
    bool compact;
};

// How far down the list may reach: to the bottom of the work area of the button's monitor, at least 120.
float listHeightLimit(Button* button, float s) {
    WinBase* win = button->window;
    // Without a window there is no monitor to ask; 4000 then stands for no practical limit, as it
    // does when the button's corner lies on no monitor.
    if (!win || !win->hwnd) return 4000;
    RECT r = nodeScreenRect(button);
    POINT tl{r.left, r.top};
    MONITORINFO mi{sizeof mi};
    // Screen pixels are divided by the scale to get layout units. With the work area ending at
    // 1040, the button's top at 800 and scale 1.5, the limit is 240 / 1.5 - 4 = 156; with the top
    // at 1000 it would be about 23, so 120 is used.
    if (HMONITOR monitor = MonitorFromPoint(tl, MONITOR_DEFAULTTONULL); monitor && GetMonitorInfoW(monitor, &mi))
        return std::max((mi.rcWork.bottom - r.top) / s - 4, 120.f);
    return 4000;
}

// The popup's one-pixel border frame and the rounded panel inside it.
Node* addListPanel(Popup* popup, float p) {
    // The border is not drawn as one: the frame's background shows through a padding of p around
    // the panel. The panel's corner radius is smaller by p so that both curves run parallel.
    ScrollerBox* frame = popup->content;
    frame->setBackground(rgba(theme.border));
    frame->setBorder(0, Color{});
    frame->setCornerRadius(8);
    frame->setPaddingAll(p);
    Node* host = frame->content;
    auto* panel = host->add<Node>();
    panel->setWidthPercent(100);
    panel->setBackground(rgba(theme.popupPanel));
    panel->setCornerRadius(8 - p);
    panel->setFlexDirection(Flex::Column);
    panel->setFlexShrink(1);
    return panel;
}

// The list's header repeats the button's face (chevron flipped); a click on it closes the list.
void addListHeader(Node* panel, const DdlBinding& bind, float headerHeight) {
    Button* button = bind.button;
    auto* header = panel->add<Button>();
    header->setHeight(headerHeight);
    header->setWidthPercent(100);
    header->setFlexDirection(Flex::Row);
    header->setJustifyContent(Flex::JustifyStart);
    header->setAlignItems(Flex::AlignCenter);
    // Only the left (index 3) and right (index 1) paddings are taken over, so the header's caption
    // starts where the button's does.
    auto pad = button->paddingDips();  // bottom, right, top, left
    header->setPadding(pad[3], 0, pad[1], 0);
    header->setCornerRadius(0);
    header->setBackground(rgba(theme.popupHover));
    header->setHoverBackground(rgba(theme.popupHover));
    header->clickEvent.add([button](Button*) { closeList(button); });
    // The caption comes from the button's first Label child, since setDdlText may have given it a
    // text that is no item. The item at the current index serves only when there is no such child,
    // and only if the index is in range.
    std::wstring caption;
    Label* current = nullptr;
    for (auto& child : button->children)
        if ((current = dynamic_cast<Label*>(child.get()))) break;
    if (current)
        caption = current->textNode->text();
    else if (*bind.index >= 0 && *bind.index < int(bind.items.size()))
        caption = bind.items[size_t(*bind.index)];
    // The last argument centres a chevron of 12 in the header: a height of 32 gives (32 - 12) / 2
    // = 10. buildFace uses it only for compact faces.
    buildFace<FlipVLabel>(header, caption, bind.compact, std::max((headerHeight - 12) / 2, 0.f));
}

// One choice of the list; a second text shows at its right end (not in compact lists).
Button* addListEntry(Node* list, const DdlBinding& bind, const std::wstring& text, const std::wstring& second,
                     bool last, float entryHeight, float gap) {
    auto* entry = list->add<Button>();
    entry->label->setText(text);
    entry->setHeight(entryHeight);
    entry->setWidthPercent(100);
    entry->setFlexDirection(Flex::Row);
    entry->setJustifyContent(bind.compact ? Flex::JustifyCenter : Flex::JustifyStart);
    entry->setAlignItems(Flex::AlignCenter);
    if (bind.compact) {
        entry->setPadding(4, 0, 22, 0);
        entry->label->setFontSize(12);
    } else {
        entry->setPadding(8, 0, 8, 0);
    }
    entry->setCornerRadius(6);
    entry->setTextColor(rgba(theme.popupText));
    entry->setHoverTextColor(rgba(theme.popupText));
    entry->setBackground(Color{});
    entry->setHoverBackground(rgba(theme.popupHover));
    // The last entry has no gap below it, which matches the n - 1 gaps openList counts in the
    // content height.
    if (!last) entry->setMarginBottom(gap);
    // The entry's own label is emptied and the text moved to a new label, so that first text,
    // growing spacer and second text follow each other in the row.
    if (!bind.compact && !second.empty()) {
        entry->label->setText(L"");
        auto* first = entry->add<Label>();
        first->setText(text);
        first->setFontSize(13);
        first->setTextColor(rgba(theme.popupText));
        first->setFlexShrink(1);
        auto* spacer = entry->add<Node>();
        spacer->setFlexGrow(1);
        spacer->setFlexShrink(1);
        auto* right = entry->add<Label>();
        right->setText(second);
        right->setFontSize(11);
        right->setTextColor(rgba(theme.textFaint));
        right->setFlexShrink(0);
    }
    return entry;
}

// Opens the list over its button, or closes it when it is already open there. The order matters:
// the previous popup is destroyed before the shared holder gets the new one, and the popup is
// filled completely before it is shown.
void openList(const std::shared_ptr<DdlBinding>& bind) {
    Button* button = bind->button;
    auto& holder = dropDownHolder();
    if (holder && holder->anchor == button) {
        closeList(button);
        return;
    }
    // Another list closes; its button gets its border back.
    if (holder && holder->anchor) holder->anchor->setBorderWidth(1);
    destroyPopup();
    button->setBorderWidth(0);

    WinBase* win = button->window;
    // Node sizes are in device pixels while the popup is laid out in unscaled units, hence the
    // divisions by s. The fallbacks 32 and 140 serve a button that has not been laid out yet.
    float s = win && win->scale > 0 ? win->scale : 1;
    float headerHeight = button->height > 0 ? button->height / s : 32;
    float entryHeight = bind->compact ? 24.f : 32.f, gap = bind->compact ? 2.f : 4.f,
          padding = bind->compact ? 0.f : 4.f;
    // The current choice is left out because the header already shows it. An index of -1 leaves
    // nothing out.
    std::vector<int> listed;
    for (int i = 0; i < int(bind->items.size()); ++i)
        if (i != *bind->index) listed.push_back(i);
    // At least one row is counted, since an empty list still shows its placeholder entry.
    int n = std::max<int>(int(listed.size()), 1);
    // Four items with one selected, not compact, under a header of 32 give 32 + 4 + 3 * 32 + 2 * 4
    // + 4 = 144.
    float contentHeight = headerHeight + padding + n * entryHeight + std::max(n - 1, 0) * gap + padding;
    float listHeight = std::min(contentHeight, listHeightLimit(button, s));
    float width = button->width > 0 ? button->width / s : 140;
    // One device pixel in layout units. The popup grows by it on both sides, so the panel inside
    // the border keeps the button's width.
    float p = 1 / s;

    holder = std::make_unique<Popup>(win, width + 2 * p, listHeight + 2 * p);
    Popup* popup = holder.get();
    popup->overlapAnchor = true;
    // In device pixels, unlike the sizes above: the border pixel plus the header, so 1 + 1.5 * 32
    // = 49 at scale 1.5.
    popup->passThroughHeight = 1 + s * headerHeight;

    Node* panel = addListPanel(popup, p);
    addListHeader(panel, *bind, headerHeight);
    auto* list = panel->add<Node>();
    list->setWidthPercent(100);
    list->setFlexDirection(Flex::Column);
    list->setFlexShrink(1);
    list->setPaddingAll(padding);
    for (size_t k = 0; k < listed.size(); ++k) {
        // The handler below needs the index into items, which differs from the row number k for
        // the entries after the left-out choice.
        int i = listed[k];
        const std::wstring second = size_t(i) < bind->secondTexts.size() ? bind->secondTexts[size_t(i)] : L"";
        auto* entry =
            addListEntry(list, *bind, bind->items[size_t(i)], second, k + 1 == listed.size(), entryHeight, gap);
        // Index and caption are updated before onSelect runs, so a callback that asks ddlIndex or
        // ddlText gets the new choice. onSelect may be empty.
        entry->clickEvent.add([bind, i](Button*) {
            closeList(bind->button);
            *bind->index = i;
            if (bind->onText) bind->onText(bind->items[size_t(i)]);
            if (bind->onSelect) bind->onSelect(i, bind->items[size_t(i)]);
        });
    }
    // Nothing to list: no items, or a single one that is already selected. The placeholder entry
    // only closes the list.
    if (listed.empty()) {
        addListEntry(list, *bind, tr(L"setting.none"), L"", true, entryHeight, gap)
            ->clickEvent.add([button](Button*) { closeList(button); });
    }

    popup->anchor = button;
    // Only while this list is still the open one: an outside click may arrive after another list replaced it.
    popup->onDismiss = [button, popup] {
        if (dropDownHolder().get() == popup) closeList(button);
    };
    // The opening is posted, so the popup may be replaced before it runs. The captured pointer is
    // therefore compared with the holder's first and used only if it is still the current one.
    auto open = [popup] {
        if (dropDownHolder().get() == popup) popup->open();
    };
    if (!Nimb::postToUi(open))
        popup->open();
}

void bindPopup(Button* button, const std::vector<std::wstring>& items, int selected,
               std::function<void(int, const std::wstring&)> onSelect, std::function<void(const std::wstring&)> onText,
               bool compact, const std::vector<std::wstring>& secondTexts) {
    // The binding holds copies of the items and second texts, so later changes to the caller's
    // vectors do not reach the list.
    auto bind = std::make_shared<DdlBinding>(
        DdlBinding{button, items, secondTexts, std::make_shared<int>(selected), std::move(onSelect), std::move(onText),
                   compact});
    indices()[button] = bind->index;
    button->clickEvent.add([bind](Button*) { openList(bind); });
}

}  // namespace

// Mirrors the label top to bottom around its own middle, which turns the down chevron into an up
// one. The centre depends on the laid-out size, so it is set again after each layout.
void FlipVLabel::applyLayout() {
    Label::applyLayout();
    visual->setCenterPoint({width / 2, height / 2, 0});
    visual->setScale({1, -1, 1});
}

Button* selectDdl(Node* parent, const std::vector<std::wstring>& items, int selected,
                  std::function<void(int, const std::wstring&)> onSelect, bool compact,
                  const std::vector<std::wstring>& secondTexts, const std::wstring& text) {
    // -1 is kept and means no choice; other values out of range become 0. With three items, 3 and
    // -2 both end as 0. For an empty list 0 is out of range too, which is why the caption below
    // also tests for items.
    if (selected < -1 || selected >= int(items.size())) selected = 0;
    auto* button = parent->add<Button>();
    button->setHeight(32);
    button->setCornerRadius(8);
    button->setBorder(1, rgba(theme.inputBorder));
    button->setBackground(rgba(theme.inputBackground));
    button->setTextColor(rgba(theme.popupText));
    button->setHoverBackground(rgba(theme.popupHover));
    button->setHoverTextColor(rgba(theme.popupText));
    button->setHoverBorderColor(Color{});
    button->setFlexDirection(Flex::Row);
    button->setJustifyContent(Flex::JustifyStart);
    button->setAlignItems(Flex::AlignCenter);
    if (compact)
        button->setPadding(4, 0, 4, 0);
    else
        button->setPadding(10, 0, 10, 0);
    // The button's built-in label stays empty because buildFace adds the caption as a label of its
    // own.
    button->label->setText(L"");
    // A given text wins over the selected item; with neither, the caption starts empty.
    std::wstring caption = !text.empty() ? text
                           : selected >= 0 && !items.empty() ? items[size_t(selected)]
                                                              : std::wstring();
    Label* label = buildFace<Label>(button, caption, compact, 4);
    captions()[button] = label;
    bindPopup(button, items, selected, std::move(onSelect), [label](const std::wstring& t) { label->setText(t); },
              compact, secondTexts);
    return button;
}

// Puts a drop-down of fixed width 140 at the control end of a setting row. The unnamed bool has no
// effect: the drop-down is made non-compact.
Button* selectRow(Node* parent, const std::wstring& title, const std::wstring& desc,
                  const std::vector<std::wstring>& items, int selected,
                  std::function<void(int, const std::wstring&)> onSelect, bool, const std::wstring& tip) {
    RowRef row = settingRow(parent, title, desc, 32, tip);
    Button* ddl = selectDdl(row.control, items, selected, std::move(onSelect), false, {}, {});
    ddl->setWidth(140);
    ddl->setFlexShrink(0);
    return ddl;
}

Button* simpleSelectRow(Node* parent, const std::wstring& title, const std::vector<std::wstring>& items, int selected,
                        std::function<void(int, const std::wstring&)> onSelect) {
    return selectRow(parent, title, L"", items, selected, std::move(onSelect), false, L"");
}

// Changes only what the button shows. The stored index stays, so a new selection set from code
// needs setDdlIndex as well. A null or unknown button is ignored.
void setDdlText(Button* button, const std::wstring& text) {
    if (!button) return;
    auto it = captions().find(button);
    if (it != captions().end()) it->second->setText(text);
}

// Changes only the stored index, without touching the caption or calling onSelect. The value is
// not checked against the items; an index outside them makes the list show every item.
void setDdlIndex(Button* button, int index) {
    if (!button) return;
    auto it = indices().find(button);
    if (it != indices().end()) *it->second = index;
}

std::wstring ddlText(Button* button) {
    auto it = captions().find(button);
    return it == captions().end() ? std::wstring() : it->second->textNode->text();
}

// -1 has two meanings here: a button that is no drop-down, and a drop-down without a choice.
int ddlIndex(Button* button) {
    auto it = indices().find(button);
    return it == indices().end() ? -1 : *it->second;
}

}  // namespace SettingUi
