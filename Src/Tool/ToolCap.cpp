/*
 * Builds the main tool bar and keeps its look, for either a capture window or a pin. The
 * constructor fills parallel lists of ids, glyphs and tips, reorders them by the saved layout and
 * computes the width; onCreated then makes one button or separator for each entry. Entries are
 * matched by index, so those lists have to change together, as do buttons and buttonIds. A group
 * button stands for the member noted in groupPicks, which decides its icon and tooltip and is
 * changed through the picker.
 */
#include "Tool/ToolCap.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "Annot/AnnotHost.h"
#include "Annot/ShapeStore.h"
#include "Core/CommandKeys.h"
#include "Core/Setting.h"
#include "Nimb/Lang.h"
#include "Tool/PinBarLink.h"
#include "Tool/CaptureSurface.h"
#include "Tool/ToolForms.h"
#include "Tool/ToolSub.h"
#include "Tool/ToolbarLayout.h"
#include "Tool/ToolbarMetrics.h"

using namespace Nimb;

namespace {

// A default entry of the bar; tip is a language key, and the id "|" marks a separator.
struct Item {
    const wchar_t* id;
    const wchar_t* glyph;
    const wchar_t* tip;
};

const Item kItems[22] = {
    {L"border", L"\uE615", L"pin.showBorder"},  {L"opacity", L"\uE66B", L"pin.opacityTool"},
    {L"|", L"|", L""},                          {L"show-cursor", L"\uE634", L"tool.showCursor"},
    {L"rect", L"\uE632", L"tool.rect"},         {L"arrow", L"\uE637", L"tool.arrow"},
    {L"pen", L"\uE61A", L"tool.pen"},           {L"text", L"\uE622", L"tool.text"},
    {L"number", L"\uE618", L"tool.number"},     {L"mosaic", L"\uE628", L"tool.mosaic"},
    {L"eraser", L"\uE606", L"tool.eraser"},     {L"|", L"|", L""},
    {L"undo", L"\uE63F", L"tool.undo"},         {L"|", L"|", L""},
    {L"extra", L"\uE630", L"cap.video"},        {L"pin", L"\uE612", L"tool.pin"},
    {L"ocr", L"\uE61D", L"cap.ocr"},            {L"translate", L"\uE631", L"tool.translate"},
    {L"long", L"\uE608", L"cap.long"},          {L"save", L"\uE635", L"tool.save"},
    {L"close", L"\uE624", L"tool.close"},       {L"clipboard", L"\uE616", L"tool.clipboard"},
};

// Item ids and the keys that saved layouts use for them. An id missing here has the same name in
// both, such as "rect".
const std::pair<const wchar_t*, const wchar_t*> kLayoutKeys[] = {
    {L"number", L"serial-number"}, {L"pin", L"fixed"},           {L"long", L"scroll-screenshot"},
    {L"close", L"cancel"},         {L"clipboard", L"confirm"},   {L"laser", L"laser-pointer"},
    {L"border", L"show-border"},
};

constexpr unsigned kPickerHideTimer = 0xD2;  // window timer 0x80D2

bool isSeparator(const std::wstring& id) { return id == L"|"; }

// The space between a button's edge and its icon, DIPs.
float iconInset() {
    // The button itself is 8 smaller than its cell, 4 on each side: a cell of 40 with an icon of
    // 20 gives (40 - 8 - 20) / 2 = 6.
    return (ToolbarMetrics::buttonSize - 8 - ToolbarMetrics::iconSize) / 2;
}

std::wstring toolDesignString(const std::wstring& group, const wchar_t* key, const std::wstring& def) {
    return Setting::instance ? Setting::instance->getToolDesignString(group, key, def) : def;
}

}  // namespace

bool isDrawingToolId(const std::wstring& id) {
    switch (toolIdFromName(id)) {
    case ToolId::Rect:
    case ToolId::Arrow:
    case ToolId::Line:
    case ToolId::Pen:
    case ToolId::Number:
    case ToolId::Text:
    case ToolId::Mosaic:
    case ToolId::Patina:
    case ToolId::Eraser:
    case ToolId::Watermark:
    case ToolId::Highlight: return true;
    default: return false;
    }
}

// These items are hidden when the bar belongs to a pin; visibleItemMask asks here.
bool isCaptureOnlyItem(const std::wstring& id) {
    return id == L"long" || id == L"extra" || id == L"ocr" || id == L"translate" || id == L"pin" ||
           toolIdFromName(id) == ToolId::ShowCursor;
}

bool isToolGroupId(const std::wstring& id) {
    const ToolId tool = toolIdFromName(id);
    return tool == ToolId::Mosaic || tool == ToolId::Arrow || id == L"ocr";
}

std::wstring layoutItemKey(const std::wstring& id) {
    if (isSeparator(id)) return L"split";
    for (const auto& [item, key] : kLayoutKeys)
        if (id == item) return key;
    return id;
}

// The way back from layoutItemKey: "fixed" gives "pin". Whatever begins with "split" is a
// separator, so numbered keys such as "split2" work too.
std::wstring layoutKeyItem(const std::wstring& key) {
    if (key.rfind(L"split", 0) == 0) return L"|";
    for (const auto& [item, k] : kLayoutKeys)
        if (key == k) return item;
    return key;
}

// The lists are static, so pointers to their members, as enabledGroupMembers hands out, stay
// valid. An id that is no group gets the empty list.
const std::vector<ToolGroupMember>& toolGroupMembers(const std::wstring& groupId) {
    static const std::vector<ToolGroupMember> arrow = {{L"arrow", L"\uE637", L"tool.arrow"},
                                                       {L"line", L"\uE60D", L"tool.line"}};
    static const std::vector<ToolGroupMember> mosaic = {{L"mosaic", L"\uE628", L"tool.mosaic"},
                                                        {L"patina", L"\uE63C", L"tool.patina"},
                                                        {L"watermark", L"\uE60E", L"tool.watermark"},
                                                        {L"highlight", L"\uE603", L"tool.highlight"}};
    static const std::vector<ToolGroupMember> ocr = {{L"ocr", L"\uE61D", L"cap.ocr"}};
    static const std::vector<ToolGroupMember> none;
    const ToolId group = toolIdFromName(groupId);
    if (group == ToolId::Arrow) return arrow;
    if (group == ToolId::Mosaic) return mosaic;
    if (groupId == L"ocr") return ocr;
    return none;
}

// Returns the members that the saved "bubble" filter leaves, in the group's order and not the
// filter's. Null means that the id has no members; otherwise the list is never empty. It is one
// shared static list, refilled when another group or filter is asked for, so use or copy it before
// the next call.
const std::vector<const ToolGroupMember*>* enabledGroupMembers(const std::wstring& groupId) {
    static std::wstring cachedGroup, cachedFilter;
    static std::vector<const ToolGroupMember*> cached;
    static bool valid = false;
    const std::vector<ToolGroupMember>& all = toolGroupMembers(groupId);
    if (all.empty()) return nullptr;
    std::wstring filter = toolDesignString(groupId, L"bubble", L"");
    if (valid && groupId == cachedGroup && filter == cachedFilter) return &cached;
    cached.clear();
    // Commas at both ends make whole names match: in ",line,arrow," the search for ",line,"
    // succeeds, while part of a name would not.
    std::wstring wrapped = L"," + filter + L",";
    for (const ToolGroupMember& m : all)
        if (filter.empty() || wrapped.find(L"," + m.id + L",") != std::wstring::npos) cached.push_back(&m);
    // A filter that names no known member shows them all instead of leaving an empty picker.
    if (cached.empty())
        for (const ToolGroupMember& m : all) cached.push_back(&m);
    cachedGroup = groupId;
    cachedFilter = filter;
    valid = true;
    return &cached;
}

// The saved pick counts only while it is enabled: a pick of "line" with the filter "arrow" gives
// "arrow", the first enabled member. For an id without members the pick is returned unchecked.
std::wstring savedGroupPick(const std::wstring& groupId, const std::wstring& defaultMember) {
    std::wstring pick = toolDesignString(groupId, L"pick", defaultMember);
    const auto* enabled = enabledGroupMembers(groupId);
    if (!enabled) return pick;
    for (const ToolGroupMember* m : *enabled)
        if (m->id == pick) return pick;
    return enabled->empty() ? pick : enabled->front()->id;
}

// ---- construction

ToolCap::ToolCap(CaptureSurface* hostWindow) : capHost(hostWindow) {
    construct(hostWindow, 0);
}

ToolCap::ToolCap(PinBarLink* hostWindow) : pinHost(hostWindow) {
    // A pin's bar reads layout 3, a capture bar layout 0. The pin may return a null host;
    // construct then leaves the scale as it is.
    construct(hostWindow->barAnnotHost(), 3);
}

void ToolCap::construct(WinBase* hostWindow, int layoutKind) {
    for (const Item& item : kItems) {
        itemIds.push_back(item.id);
        itemGlyphs.push_back(item.glyph);
        itemTips.push_back(item.tip);
    }
    if (hostWindow) scale = hostWindow->scale;
    // Before relayout, because the width depends on which items the layout leaves.
    applyToolbarLayout(layoutKind);
    relayout();
    keyDownEvent.add([this](unsigned vk) {
        // The host is looked up at each event, as a pin's host need not be the same one for the
        // bar's whole life.
        if (AnnotHost* h = host()) h->onKey(int(vk));
    });
    mouseDownEvent.add([this](POINT, bool) {
        // A press on the bar first commits a number still being typed in the style bar.
        if (AnnotHost* h = host(); h && h->toolSub) h->toolSub->commitNumberInput();
    });
    // A DPI change only sets a flag; the next size event does the relayout and has the bar placed
    // again. The flag is cleared before relayout, so a size event raised by its own setSize does
    // not start another round.
    dpiEvent.add([this] { relayoutPending = true; });
    sizeEvent.add([this] {
        if (!relayoutPending) return;
        relayoutPending = false;
        relayout();
        if (pinHost) {
            if (AnnotHost* h = host()) h->layoutToolWindows();
        } else if (capHost) {
            capHost->placeToolbar();
        }
    });
}

ToolCap::~ToolCap() {
    // The window may be gone already, hence the check by IsWindow.
    if (hwnd && IsWindow(hwnd)) {
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);  // no message reaches the half-destroyed object
        DestroyWindow(hwnd);
    }
    hwnd = nullptr;
    // These lists hold plain pointers to nodes; the picker is the one object here that the bar
    // owns and deletes.
    layeredIcons.clear();
    separators.clear();
    buttons.clear();
    picker.reset();
}

AnnotHost* ToolCap::host() const {
    if (pinHost) return pinHost->barAnnotHost();
    return capHost;
}

// Adds up the width that onCreated fills: 12 of padding, the handle of 24 with its margin, a cell
// per visible button, 17 per separator (1 wide, 8 on each side) and the end padding. With cells of
// 40 and an inset of 6, three buttons and a separator take 38 + 120 + 17 = 175 before the end
// padding. Change these numbers together with the margins in onCreated.
void ToolCap::relayout() {
    int size = ToolbarMetrics::configuredToolbarSize();
    // Must come before the sizes are read, as they depend on the configured size.
    ToolbarMetrics::apply(size);
    float b = ToolbarMetrics::buttonSize, inset = iconInset();
    float w = 12 + 24 + (8 - inset);
    std::vector<bool> mask = visibleItemMask();
    for (size_t i = 0; i < itemIds.size(); ++i)
        if (mask[i]) w += isSeparator(itemIds[i]) ? 17 : b;
    w += ToolbarMetrics::endMargin(size) - 4 - inset;
    setSize(w, b);
}

// Hides the items that do not belong to this kind of bar, then shows a separator only between two
// visible buttons. So none stands at either end and no two stand side by side, whatever is hidden.
std::vector<bool> ToolCap::visibleItemMask() const {
    size_t n = itemIds.size();
    std::vector<bool> shown(n, true);
    for (size_t i = 0; i < n; ++i) {
        if (isSeparator(itemIds[i])) continue;
        if (pinHost ? isCaptureOnlyItem(itemIds[i]) : (itemIds[i] == L"border" || toolIdFromName(itemIds[i]) == ToolId::Opacity))
            shown[i] = false;
    }
    std::vector<bool> mask(n, false);
    for (size_t i = 0; i < n; ++i) mask[i] = shown[i] && !isSeparator(itemIds[i]);
    long last = -1;
    for (size_t i = 0; i < n; ++i) {
        if (isSeparator(itemIds[i]) || !shown[i]) continue;
        if (last >= 0) {
            // Searches back from this button to the previous visible one and keeps the nearest
            // separator. On a pin, the items between "undo" and "save" are hidden in the default
            // order, and the one separator between them remains.
            for (long k = long(i) - 1; k > last; --k)
                if (isSeparator(itemIds[k])) {
                    mask[k] = true;
                    break;
                }
        }
        last = long(i);
    }
    return mask;
}

// Buttons and separators live in two lists, so each has its own counter; both lists must be in the
// order of itemIds. Before onCreated they are empty and nothing happens.
void ToolCap::applyItemVisibility() {
    std::vector<bool> mask = visibleItemMask();
    size_t sep = 0, btn = 0;
    for (size_t i = 0; i < itemIds.size(); ++i) {
        Node* node = nullptr;
        if (isSeparator(itemIds[i])) node = sep < separators.size() ? separators[sep++] : nullptr;
        else node = btn < buttons.size() ? buttons[btn++] : nullptr;
        if (!node) continue;
        if (mask[i]) node->show();
        else node->hide();
    }
}

// Rearranges the three item lists by the saved layout. Items it shows come in its order, items it
// hides drop out, and items it does not mention are kept in front of the rest. Without a saved
// layout the default order stays.
void ToolCap::applyToolbarLayout(int kind) {
    if (!hasToolbarLayout(kind)) return;
    ToolbarLayout layout = loadToolbarLayout(kind);
    struct Record {
        std::wstring id, glyph, tip;
        bool used = false;
    };
    // Hidden keys count as listed too; otherwise a hidden item would be taken for an unmentioned
    // one and come back at the front.
    auto listed = [&](const std::wstring& key) {
        return std::find(layout.shown.begin(), layout.shown.end(), key) != layout.shown.end() ||
               std::find(layout.hidden.begin(), layout.hidden.end(), key) != layout.hidden.end();
    };
    std::vector<Record> named, unnamed;
    for (size_t i = 0; i < itemIds.size(); ++i) {
        if (isSeparator(itemIds[i])) continue;
        Record r{itemIds[i], i < itemGlyphs.size() ? itemGlyphs[i] : L"", i < itemTips.size() ? itemTips[i] : L""};
        (listed(layoutItemKey(r.id)) ? named : unnamed).push_back(r);
    }
    std::vector<Record> merged;
    for (const std::wstring& key : layout.shown) {
        std::wstring id = layoutKeyItem(key);
        if (isSeparator(id)) {
            merged.push_back({L"|", L"", L""});
            continue;
        }
        // The used mark lets an item in only once, even when the layout names it twice. A key
        // without a matching item is skipped.
        for (Record& r : named)
            if (!r.used && r.id == id) {
                r.used = true;
                merged.push_back(r);
                break;
            }
    }
    std::vector<Record> result;
    // Drops separators at the start, at the end and after another one: "split, rect, split, split,
    // fixed, split" becomes rect, separator, pin.
    for (const Record& r : merged) {
        if (isSeparator(r.id) && (result.empty() || isSeparator(result.back().id))) continue;
        result.push_back(r);
    }
    while (!result.empty() && isSeparator(result.back().id)) result.pop_back();
    // A layout that shows no items leaves the lists untouched.
    if (result.empty()) return;
    itemIds.clear();
    itemGlyphs.clear();
    itemTips.clear();
    // The unmentioned items go first, so an item missing from an older layout is still on the bar.
    for (const auto* list : {&unnamed, &result})
        for (const Record& r : *list) {
            itemIds.push_back(r.id);
            itemGlyphs.push_back(r.glyph);
            itemTips.push_back(r.tip);
        }
}

// ---- the row

void ToolCap::onCreated() {
    // Colours and picks come before the buttons, whose icons and tooltips read them.
    refreshToolbarColors();
    groupPicks[L"mosaic"] = savedGroupPick(L"mosaic", L"mosaic");
    groupPicks[L"extra"] = L"video";
    groupPicks[L"ocr"] = savedGroupPick(L"ocr", L"ocr");
    groupPicks[L"arrow"] = savedGroupPick(L"arrow", L"arrow");
    groupPicks[L"laser"] = L"pen";

    picker = std::make_unique<ToolPicker>();
    picker->onHover = [this](bool inside) {
        // KillTimer takes the window's own timer id, which is 0x8000 above the number given to
        // setTimer. Entering the picker cancels the hiding that leaving it started.
        if (inside) KillTimer(hwnd, 0x8000 + kPickerHideTimer);
        else setTimer(120, kPickerHideTimer);
    };
    timerEvent.add([this](unsigned id) { onBarTimer(id); });

    root->setBackground(Color{});
    int size = ToolbarMetrics::configuredToolbarSize();
    float b = ToolbarMetrics::buttonSize, icon = ToolbarMetrics::iconSize, inset = iconInset();
    // The same start and end padding that relayout counts, so the row fills the window exactly.
    setupRoot(12, ToolbarMetrics::endMargin(size) - 4 - inset, 0, 0);

    dragHandle = barNode->add<Button>();
    dragHandle->label->setText(L"\uE640");
    dragHandle->label->setFontFamily(L"font_family");
    dragHandle->label->setFontSize(icon);
    dragHandle->setTextColor(toolbarColors.mutedText);
    dragHandle->setHoverTextColor(toolbarColors.mutedText);
    dragHandle->setSize(24, 24);
    // Centres the handle vertically. The margin of 8 - inset, the button's margin of 4 and the
    // inset add up to 12 between the handle and the first icon, whatever the icon size.
    dragHandle->setMargin(0, (b - 24) / 2, 8 - inset, (b - 24) / 2);
    dragHandle->setFlexGrow(0);
    dragHandle->setFlexShrink(0);

    for (size_t i = 0; i < itemIds.size(); ++i) {
        const std::wstring& id = itemIds[i];
        if (isSeparator(id)) {
            Node* sep = barNode->add<Node>();
            sep->setSize(1, 18);
            sep->setMargin(8, (b - 18) / 2, 8, (b - 18) / 2);
            sep->setBackground(toolbarColors.border);
            sep->setFlexGrow(0);
            sep->setFlexShrink(0);
            separators.push_back(sep);
            continue;
        }
        Button* button = barNode->add<Button>();
        buttons.push_back(button);
        // Has to be added before the calls below: the text colour and the tooltip look the id up
        // by the button.
        buttonIds.push_back(id);
        std::wstring key = layoutItemKey(id);
        // The glyph of the tool's current form takes precedence over the item's default one.
        std::wstring glyph = toolFormGlyph(key);
        if (glyph.empty()) glyph = itemGlyphs[i];
        button->setSize(b - 8, b - 8);
        button->setMarginAll(4);
        button->setFlexGrow(0);
        button->setFlexShrink(0);
        button->setCornerRadius(8);
        button->setHoverBackground(toolbarColors.hover);
        button->label->setFontFamily(L"font_family");
        button->label->setFontSize(icon);
        renderButtonIcon(button, key, glyph, packedRgba(toolbarColors.text));
        applyItemTextColor(button);
        button->clickEvent.add([this](Button* clicked) { handleClick(clicked); });
        // On a pin these two buttons end the editing, so they get tips of their own instead of the
        // capture ones.
        if (pinHost && id == L"close") {
            if (tip) tip->bind(button, tr(L"pin.cancelEdit"));
        } else if (pinHost && id == L"clipboard") {
            if (tip) tip->bind(button, tr(L"pin.confirmEdit"));
        } else {
            std::wstring tipKey = i < itemTips.size() ? itemTips[i] : L"";
            // The mosaic button is named after its form, so it reads as blur while that form is
            // chosen.
            if (toolIdFromName(canonicalToolId(key)) == ToolId::Mosaic && isMosaicBlurForm()) tipKey = L"tool.blur";
            if (!tipKey.empty()) setButtonTip(button, tr(tipKey), nullptr);
        }
    }
    // For a pin this also applies the visibility and lights the border button.
    if (pinHost) refreshPinState();
    else applyItemVisibility();

    mouseDownEvent.add([this](POINT p, bool right) { onBarMouseDown(p, right); });
    mouseMoveEvent.add([this](POINT p) { onHoverMove(p); });
    mouseUpEvent.add([this](POINT p, bool right) { onBarMouseUp(p, right); });
    // Only a capture bar shows itself here.
    if (capHost) show();
    refreshUndoButton();
}

// ---- icons, looks and tooltips

void ToolCap::renderButtonIcon(Button* button, const std::wstring& toolId, const std::wstring& glyph, uint32_t color) {
    if (!button) return;
    // The old layered node is removed first; otherwise each redraw would lay another one over it.
    for (auto it = layeredIcons.begin(); it != layeredIcons.end(); ++it)
        if (it->first == button) {
            button->removeChild(it->second);
            layeredIcons.erase(it);
            break;
        }
    const ToolDesc* d = findToolDesc(canonicalToolId(toolId));
    const ToolForm* form = d ? d->currentForm() : nullptr;
    // A form with two glyphs is drawn by a node of its own with the label left empty. The second
    // colour keeps the red, green and blue and sets alpha to 0x40, about a quarter: 0x262626FF
    // becomes 0x26262640.
    if (form && form->overlayGlyph) {
        button->label->setText(L"");
        Node* node = addLayeredGlyph(button, form->glyph, form->overlayGlyph, ToolbarMetrics::iconSize, color,
                                     (color & 0xFFFFFF00u) | 0x40);
        layeredIcons.emplace_back(button, node);
    } else {
        button->label->setText(glyph);
    }
}

// A plain icon follows the button's text colour, but a layered one carries its own colours and
// must be rebuilt. The empty glyph is not used on that path.
void ToolCap::refreshLayeredIcon(Button* button, const std::wstring& toolId, uint32_t color) {
    const ToolDesc* d = findToolDesc(canonicalToolId(toolId));
    const ToolForm* form = d ? d->currentForm() : nullptr;
    if (form && form->overlayGlyph) renderButtonIcon(button, toolId, L"", color);
}

// Cancel is red and confirm green; the others take the theme's text colour. It finds the id
// through buttonIds, so the button must be registered there.
void ToolCap::applyItemTextColor(Button* button) {
    if (!button) return;
    std::wstring id = buttonId(button);
    Color color = id == L"close"       ? Color::opaque(0xFF383C)
                  : id == L"clipboard" ? Color::opaque(0x34C759)
                                       : toolbarColors.text;
    button->setTextColor(color);
    button->setHoverTextColor(color);
}

// Binds the tooltip and, on a capture bar with the hotkeyTip feature on, adds the command's key.
// The key is sought in three steps, each tried only while the chord is still empty: the picked
// group member, the bar item, then a short list of fixed commands. A command found without a key
// thus leads on to the next step.
void ToolCap::setButtonTip(Button* button, const std::wstring& text, const ToolGroupMember* member) {
    if (!tip || !button) return;
    std::wstring shownText = text;
    if (capHost && Setting::instance && Setting::instance->getFeatureBool(L"hotkeyTip", false)) {
        // Only commands that apply to the present mode, demo canvas or capture, are considered.
        int bit = demoMode ? kContextCanvas : kContextCapture;
        std::wstring id = buttonId(button);
        std::wstring tool = member ? member->id : resolveGroupTool(id);
        std::wstring chord;
        if (tool != id) {
            for (const CommandKeyDef& def : commandKeyDefs) {
                const CommandToolDef* toolDef = findCommandToolDef(def.id);
                if (!toolDef || !(def.contexts & bit)) continue;
                // A command that names no tool of its own stands for its bar item.
                std::wstring defTool = toolDef->tool && *toolDef->tool ? toolDef->tool : toolDef->item;
                if (defTool == tool) {
                    chord = commandKey(def.id);
                    break;
                }
            }
        }
        if (chord.empty())
            for (const CommandKeyDef& def : commandKeyDefs)
                if ((def.contexts & bit) && commandToolbarItem(def.id) == id) {
                    chord = commandKey(def.id);
                    break;
                }
        if (chord.empty()) {
            static const std::pair<const wchar_t*, const wchar_t*> fallbacks[] = {
                {L"undo", L"cmd_undo"}, {L"save", L"cmd_save"},     {L"close", L"cmd_close"},
                {L"cancel", L"cmd_close"}, {L"clipboard", L"cmd_done"}};
            for (const auto& [item, command] : fallbacks) {
                if (id != item) continue;
                const CommandKeyDef* def = findCommandKeyDef(command);
                if ((def ? def->contexts : 7) & bit) chord = commandKey(command);
                break;
            }
        }
        // "Undo" with the chord Ctrl+Z becomes "Undo（Ctrl+Z）", in full-width brackets.
        if (!chord.empty()) shownText += L"\uFF08" + chord + L"\uFF09";
    }
    tip->bind(button, shownText);
}

// An id without a pick stands for itself: "extra" gives "video", "rect" stays "rect".
std::wstring ToolCap::resolveGroupTool(const std::wstring& id) const {
    auto it = groupPicks.find(id);
    return it != groupPicks.end() ? it->second : id;
}

ToolId ToolCap::pickedTool() const {
    return currentTool.empty() ? ToolId::None : toolIdFromName(resolveGroupTool(currentTool));
}

// Clears the name only; no button is redrawn.
void ToolCap::forgetCurrentTool() {
    currentTool.clear();
}

// Gives the style bar this bar's place and the x of the target button's centre, in pixels from the
// bar's left edge. It walks the visible items with the same widths as relayout: at scale 1 with
// cells of 40 and icons of 20 it starts at 38, so the third button without separators is at 38 +
// 80 + 20 = 138.
bool ToolCap::styleBarAnchor(SubToolbarAnchor& out) {
    float s = scale, b = ToolbarMetrics::buttonSize, i = ToolbarMetrics::iconSize;
    out.x = x;
    out.y = y;
    out.width = width;
    out.height = height;
    out.scale = s;
    float caret = (8 - (b - 8 - i) * 0.5f + 36) * s;
    // An explicit anchorItem goes before the current tool. If the target is not visible, the walk
    // runs to the end and the caret falls behind the last item.
    const std::wstring& target = anchorItem.empty() ? currentTool : anchorItem;
    std::vector<bool> visible = visibleItemMask();
    for (size_t k = 0; k < itemIds.size(); ++k) {
        if (k < visible.size() && !visible[k]) continue;
        const std::wstring& id = itemIds[k];
        if (id == L"|") {
            caret += 17 * s;
        } else if (id == target) {
            caret += b * s * 0.5f;
            break;
        } else {
            caret += b * s;
        }
    }
    out.caretX = caret;
    return true;
}

// Marks the button by the accent colour of its icon alone; the background stays clear. The layered
// icon is rebuilt for the picked member, not for the group's id.
void ToolCap::highlightButton(Button* button) {
    if (!button) return;
    button->setBackground(Color{});
    button->setHoverBackground(toolbarColors.hover);
    button->setTextColor(toolbarColors.accent);
    button->setHoverTextColor(toolbarColors.accent);
    refreshLayeredIcon(button, resolveGroupTool(buttonId(button)), packedRgba(toolbarColors.accent));
}

void ToolCap::unhighlightButton(Button* button) {
    if (!button) return;
    button->setBackground(Color{});
    button->setHoverBackground(toolbarColors.hover);
    // Restores the item's own colour, so cancel and confirm turn red and green again.
    applyItemTextColor(button);
    refreshLayeredIcon(button, resolveGroupTool(buttonId(button)), packedRgba(toolbarColors.text));
}

// Dims the button while the host has no live shapes. Only colours change; the button is not
// disabled here.
void ToolCap::refreshUndoButton() {
    Button* undo = findButton(L"undo");
    if (!undo) return;
    AnnotHost* h = host();
    bool enabled = h && h->shapeStore && h->shapeStore->hasLiveShapes();
    Color color = enabled ? toolbarColors.text : toolbarColors.dimmedText;
    undo->setTextColor(color);
    undo->setHoverTextColor(color);
    undo->setHoverBackground(enabled ? toolbarColors.hover : Color{});
}

// Null when the bar has no such button, for example because the layout left it out.
Button* ToolCap::findButton(const std::wstring& id) const {
    for (size_t i = 0; i < buttons.size() && i < buttonIds.size(); ++i)
        if (buttonIds[i] == id) return buttons[i];
    return nullptr;
}

// Returns "drag" for the handle and an empty id for an unknown or null button.
std::wstring ToolCap::buttonId(const Button* button) const {
    if (button == dragHandle && dragHandle) return L"drag";
    for (size_t i = 0; i < buttons.size() && i < buttonIds.size(); ++i)
        if (buttons[i] == button) return buttonIds[i];
    return L"";
}

void ToolCap::hideTooltip() {
    if (tip) tip->hide();
}

void ToolCap::hideChildPopups() {
    if (picker && picker->isShown) picker->hide();
}

void ToolCap::refreshPinState() {
    if (!pinHost) return;
    // Visibility comes before relayout, which sizes the window for the same set of items; the
    // drawing follows once both agree.
    applyItemVisibility();
    if (Button* border = findButton(L"border")) {
        if (pinHost->barBorderShown()) highlightButton(border);
        else unhighlightButton(border);
    }
    relayout();
    render();
    refreshUndoButton();
}

// ---- the member picker

void ToolCap::openPicker(Button* groupButton) {
    // Opens the picker of a group's members at its button, or updates it when it is already open
    // there. A button without members does nothing.
    if (!picker || !groupButton || !hwnd) return;
    std::wstring group = buttonId(groupButton);
    const auto* enabled = enabledGroupMembers(group);
    if (!enabled) return;
    // Stops a pending hide, which would otherwise close the picker just opened.
    KillTimer(hwnd, 0x8000 + kPickerHideTimer);
    pickerAnchor = groupButton;
    picker->onPick = [this, group](const std::wstring& member) {
        // The pick is noted before onMemberPicked runs, so whatever resolves the group from there
        // gets the new member.
        groupPicks[group] = member;
        onMemberPicked(group, member);
    };
    std::wstring picked = resolveGroupTool(group);
    // Already open at this button: the buttons are rebuilt only if the pick changed, then the
    // picker is placed again in case the bar has moved.
    if (picker->isShown && picker->ownerBar == this && picker->anchorButton == groupButton) {
        if (picker->currentMember != picked) {
            picker->currentMember = picked;
            picker->rebuildButtons();
        }
        picker->place();
        return;
    }
    picker->ownerBar = this;
    picker->anchorButton = groupButton;
    picker->members.clear();
    // Taken over one by one, because the enabled list is shared and refilled for the next group.
    for (const ToolGroupMember* m : *enabled) picker->members.push_back(*m);
    picker->currentMember = picked;
    // The button's centre in client pixels, then on the screen, decides the monitor: left 100 and
    // width 48 give 124.
    POINT centre{LONG(groupButton->left + groupButton->width / 2), LONG(groupButton->top + groupButton->height / 2)};
    ClientToScreen(hwnd, &centre);
    float s = monitorScale(MonitorFromPoint(centre, MONITOR_DEFAULTTONEAREST));
    // On a monitor of another scale the picker is hidden and moved there before its tree is
    // rescaled. Owner and anchor are set again after hide(), so they hold whatever hiding does to
    // them.
    if (std::fabs(s - picker->scale) > 0.01f) {
        if (picker->isShown) picker->hide();
        picker->ownerBar = this;
        picker->anchorButton = groupButton;
        picker->setPosition(centre.x, centre.y);
        picker->scale = s;
        if (picker->root) picker->root->rescale();
    }
    picker->relayout();
    // Makes the bar the picker's owner window, which keeps the picker above it; showing without
    // activation leaves the keyboard focus where it was.
    SetWindowLongPtrW(picker->hwnd, GWLP_HWNDPARENT, LONG_PTR(hwnd));
    ShowWindow(picker->hwnd, SW_SHOWNOACTIVATE);
    picker->isShown = true;
    picker->requestLayout();
}
