// The panel's tabs: nine built-in tabs and the custom categories (tags), their stored order and hidden flags in
// local.json "clipCategories", adding and deleting categories, the drop target of a dragged chip, and keeping the
// current chip in view.
#include <algorithm>
#include <cmath>

#include "Capture/CutMask.h"
#include "Clipboard/ClipboardStore.h"
#include "Clipboard/WinClipboard.h"
#include "Nimb/Lang.h"
#include "Nimb/Node.h"
#include "Nimb/Runtime/Json.h"
#include "Nimb/Util.h"

namespace {

// A chip scrolled into view ends this far from the panel's left edge at most (DIPs).
constexpr float kStripVisibleRight = 346;

// The key is what local.json stores and the label is a translation id that goes through tr(), so a
// saved order still matches after the interface language changes. The hidden flag is only the
// default and applies until a stored "hidden" list replaces it.
struct BuiltInTab {
    int id;
    const wchar_t* key;
    const wchar_t* label;
    bool hidden;
};

// Table order is the default order on the strip and need not follow the ids: favorite has id 8 yet
// stands between files (4) and record (5). Lookups go by id or key, so rows can be reordered, but
// a changed key would no longer match what is already stored.
const BuiltInTab kBuiltInTabs[] = {
    {0, L"all", L"setting.historyTabAll", false},         {1, L"screenshot", L"setting.historyTabShots", false},
    {2, L"text", L"setting.tagText", false},              {3, L"image", L"setting.tagImage", false},
    {4, L"files", L"setting.tagFile", false},             {8, L"favorite", L"setting.favorite", true},
    {5, L"record", L"setting.historyTabRecord", true},    {6, L"other", L"setting.historyTabOther", true},
    {7, L"pin", L"setting.historyTabPin", true},
};

// Null means the id belongs to no built-in tab, as with the negative id that custom categories
// carry.
const BuiltInTab* builtInById(int id) {
    for (auto& tab : kBuiltInTabs)
        if (tab.id == id) return &tab;
    return nullptr;
}

// Null tells loadCategories that the key has to be the name of a custom category.
const BuiltInTab* builtInByKey(const std::wstring& key) {
    for (auto& tab : kBuiltInTabs)
        if (key == tab.key) return &tab;
    return nullptr;
}

// A missing member and one of another JSON type both read as empty, so a damaged entry is treated
// as if it had not been stored.
std::wstring stringMember(const Rt::JsonObject& object, const wchar_t* key) {
    const Rt::JsonValue* value = object.find(key);
    return value && value->ValueType() == Rt::JsonValueType::String ? value->GetString() : L"";
}

// The separator goes before every part but the first: {all, text} gives "all,text", and an empty
// list gives an empty string.
std::wstring joinComma(const std::vector<std::wstring>& parts) {
    std::wstring out;
    for (size_t i = 0; i < parts.size(); ++i) out += (i ? L"," : L"") + parts[i];
    return out;
}

}  // namespace

// Gives the name a tab is stored under: the fixed key for a built-in tab, whose label is
// translated, and the label itself for a custom category, which has no other identity.
std::wstring categoryKey(const ClipTab& tab, int id) {
    if (const BuiltInTab* builtIn = builtInById(id); builtIn && id >= 0) return builtIn->key;
    return tab.label;
}

// Starts again from the defaults, built-in tabs first and then the names in custom. Any order and
// hidden flags held in items are lost, and current is left as it was, so the caller has to reapply
// or reset them.
void WinClipboard::Tabs::build() {
    items.clear();
    for (auto& tab : kBuiltInTabs) items.push_back(ClipTab{tr(tab.label), tab.id, tab.hidden});
    for (auto& name : custom) items.push_back(ClipTab{name, ClipTabId::Custom, false});
}

// Falls back to 0 when all tabs are hidden and also when there are none, so the result is a usable
// index only if items is not empty. keepOneShown makes the first case go away.
int WinClipboard::Tabs::firstVisible() const {
    for (int i = 0; i < int(items.size()); ++i)
        if (!items[i].hidden) return i;
    return 0;
}

// With every tab hidden the strip would have nothing to select, so the tab that happens to be
// first is shown again.
void WinClipboard::Tabs::keepOneShown() {
    if (!items.empty() && std::all_of(items.begin(), items.end(), [](const ClipTab& t) { return t.hidden; }))
        items[0].hidden = false;
}

// from must be a valid index, as it is not checked; dropTab may be -1, which puts the tab at the
// end. The current tab and the drop target are remembered by label because erasing and inserting
// shift the indices. Nothing is saved or repainted here.
void WinClipboard::Tabs::move(int from, int dropTab, bool after, bool hidden) {
    std::wstring currentLabel = valid(current) ? items[current].label : L"";
    std::wstring dropLabel = valid(dropTab) ? items[dropTab].label : L"";
    ClipTab moved = items[from];
    items.erase(items.begin() + from);
    int index = int(items.size());
    if (!dropLabel.empty()) {
        for (int i = 0; i < int(items.size()); ++i)
            if (items[i].label == dropLabel) {
                // The target is looked up after the erase. With A B C D, dropping A after C finds
                // C at 1, inserts at 2 and gives B C A D.
                index = i + (after ? 1 : 0);
                break;
            }
    }
    index = std::clamp(index, 0, int(items.size()));
    moved.hidden = hidden;
    items.insert(items.begin() + index, moved);
    keepOneShown();
    // The selection returns to the tab that was current, wherever it is now. If that tab has just
    // been hidden, the first visible one stays selected.
    current = firstVisible();
    for (int i = 0; i < int(items.size()); ++i)
        if (items[i].label == currentLabel && !items[i].hidden) current = i;
}

// Lays the stored "custom", "order" and "hidden" lists over the defaults, in that sequence: the
// custom names must be in items before the order can place them, and the flags are set on the
// final list. Missing or unparsable text leaves the defaults. The selection always ends on the
// first visible tab.
void WinClipboard::loadCategories() {
    tabs.custom.clear();
    tabs.build();
    std::wstring text = Setting::instance ? Setting::instance->getLocalJson(L"clipCategories") : L"";
    Rt::JsonObject stored;
    if (!text.empty() && Rt::JsonObject::TryParse(text, stored)) {
        for (auto& name : Nimb::splitString(stringMember(stored, L"custom"), L','))
            if (!name.empty()) tabs.custom.push_back(name);
        // Built a second time so that the custom names just read get their tabs.
        tabs.build();
        std::wstring order = stringMember(stored, L"order");
        if (!order.empty()) {
            std::vector<ClipTab> ordered;
            // Marks tabs already placed, so a key repeated in the stored order cannot duplicate a
            // tab: "text,all,text" places text once. A key that matches no tab is dropped.
            std::vector<bool> taken(tabs.items.size(), false);
            bool hadAll = false;
            for (auto& key : Nimb::splitString(order, L',')) {
                if (key == L"all") hadAll = true;
                for (size_t i = 0; i < tabs.items.size(); ++i)
                    if (!taken[i] && categoryKey(tabs.items[i], tabs.items[i].id) == key) {
                        taken[i] = true;
                        ordered.push_back(tabs.items[i]);
                        break;
                    }
            }
            // Tabs that the stored order does not mention are kept, after the others and in their
            // default sequence.
            for (size_t i = 0; i < tabs.items.size(); ++i)
                if (!taken[i]) ordered.push_back(tabs.items[i]);
            // An order without "all" would leave that tab among the leftovers, so it is brought to
            // the front and the tabs before it move one place right: text, image, all becomes all,
            // text, image.
            if (!hadAll) {
                auto all = std::find_if(ordered.begin(), ordered.end(), [](const ClipTab& t) { return t.id == 0; });
                if (all != ordered.end()) std::rotate(ordered.begin(), all, all + 1);
            }
            tabs.items = std::move(ordered);
        }
        // Once the member exists it replaces the default flags completely: an empty "hidden" shows
        // every tab, while a missing one keeps the flags from the table.
        if (stored.HasKey(L"hidden")) {
            for (auto& tab : tabs.items) tab.hidden = false;
            for (auto& key : Nimb::splitString(stringMember(stored, L"hidden"), L',')) {
                if (key.empty()) continue;
                // Built-in keys are compared by id and anything else only with the labels of
                // custom tabs, so a translated built-in label is never taken for a stored name.
                const BuiltInTab* builtIn = builtInByKey(key);
                for (auto& tab : tabs.items)
                    if (builtIn ? tab.id == builtIn->id : (tab.id < 0 && tab.label == key)) tab.hidden = true;
            }
        }
        // The All tab is shown whatever was stored; saveCategories likewise leaves it out of the
        // hidden list.
        for (auto& tab : tabs.items)
            if (tab.id == ClipTabId::All) tab.hidden = false;
        // A stored order that lacks "favorite" gets that tab as hidden, just before the first
        // shown tab, instead of at the end where the leftovers went. This overrides the flag set
        // above.
        if (!order.empty()) {
            bool hasFavorite = false;
            for (auto& key : Nimb::splitString(order, L','))
                if (key == L"favorite") hasFavorite = true;
            auto favorite = std::find_if(tabs.items.begin(), tabs.items.end(),
                                         [](const ClipTab& t) { return t.id == ClipTabId::Favorite; });
            if (!hasFavorite && favorite != tabs.items.end()) {
                // Copied before the erase, which invalidates the iterator; the insertion point is
                // searched for afterwards for the same reason.
                ClipTab moved = *favorite;
                moved.hidden = true;
                tabs.items.erase(favorite);
                auto firstShown =
                    std::find_if(tabs.items.begin(), tabs.items.end(), [](const ClipTab& t) { return !t.hidden; });
                tabs.items.insert(firstShown, moved);
            }
        }
        tabs.keepOneShown();
    }
    tabs.current = tabs.firstVisible();
}

// Writes a full snapshot from memory, replacing the stored value. Custom names keep the sequence
// they were added in, while their place among the tabs is held by "order" alone.
void WinClipboard::saveCategories() {
    if (!Setting::instance) return;
    std::vector<std::wstring> order, hidden;
    for (auto& tab : tabs.items) {
        order.push_back(categoryKey(tab, tab.id));
        if (tab.hidden && tab.id != ClipTabId::All) hidden.push_back(categoryKey(tab, tab.id));
    }
    Rt::JsonObject object;
    object.Insert(L"custom", Rt::JsonValue::CreateStringValue(joinComma(tabs.custom)));
    object.Insert(L"order", Rt::JsonValue::CreateStringValue(joinComma(order)));
    object.Insert(L"hidden", Rt::JsonValue::CreateStringValue(joinComma(hidden)));
    Setting::instance->setLocalJson(L"clipCategories", object.Stringify());
}

// A name equal to any existing label is ignored, translated built-in ones included, because move
// and deleteCategory tell tabs apart by label. The name goes into both custom, from which build()
// recreates the tabs, and items, which is the list in use; the selection does not change.
void WinClipboard::addCategory(const std::wstring& input) {
    std::wstring name = Nimb::trim(input, Nimb::kSpaceTab);
    if (name.empty()) return;
    for (auto& tab : tabs.items)
        if (tab.label == name) return;
    tabs.custom.push_back(name);
    tabs.items.push_back(ClipTab{name, ClipTabId::Custom, false});
    saveCategories();
}

// Only custom categories can go, and only with settings present, since the tag is also taken off
// the rows that carry it. Tags are removed first, then the tab, then the selection is repaired
// before the result is saved and the rows are read again.
void WinClipboard::deleteCategory(int index) {
    Setting* setting = Setting::instance;
    if (!tabs.valid(index) || tabs.items[index].id >= 0 || !setting) return;
    // The delete confirmation was open for this very tab, so it is closed before its index comes
    // to mean another tab.
    if (manager.deleteTab == index) {
        manager.deleteTab = -1;
        hover.deleteConfirmButton = 0;
    }
    // A copy, because the item that owns the label is erased below while the name is still needed
    // for custom.
    std::wstring name = tabs.items[index].label;
    for (auto& row : list.rows) {
        auto found = std::find(row.tags.begin(), row.tags.end(), name);
        if (found == row.tags.end()) continue;
        // The shortened list is built on a copy and handed to the store; the row in memory keeps
        // its old tags until reloadAll. Clipboard entries are addressed by item id, all other rows
        // by file path.
        std::vector<std::wstring> tags = row.tags;
        tags.erase(tags.begin() + (found - row.tags.begin()));
        if (row.fromClipboard) ClipboardStore::of(*setting).setClipboardItemTags(row.item.id, tags);
        else setting->setPathTags(row.item.filePath, tags);
    }
    tabs.items.erase(tabs.items.begin() + index);
    tabs.custom.erase(std::remove(tabs.custom.begin(), tabs.custom.end(), name), tabs.custom.end());
    tabs.keepOneShown();
    // Keeps the same tab selected after the shift: with 5 current, deleting 3 makes it 4. Deleting
    // the current tab itself selects the first visible one.
    if (tabs.current == index) tabs.current = tabs.firstVisible();
    else if (tabs.current > index) --tabs.current;
    if (!tabs.valid(tabs.current) || tabs.items[tabs.current].hidden)
        tabs.current = tabs.firstVisible();
    saveCategories();
    reloadAll();
    repaint();
}

// tabRects and tabRectTabs run in parallel; the result is an index into tabs.items, not the
// position of the rectangle. It is -1 when the point is on no chip.
int WinClipboard::Areas::tabAt(POINT p) const {
    for (size_t i = 0; i < tabRects.size(); ++i)
        if (rectContainsPoint(tabRects[i], p)) return tabRectTabs[i];
    return -1;
}

// Works on the rectangles of the chips as last laid out, so it does nothing before there are any.
// The first chip is never scrolled to; its right edge sets where the visible stretch begins.
void WinClipboard::scrollTabIntoView(int index) {
    if (index < 1 || tabs.scrollMax <= 0 || areas.tabRects.empty()) return;
    auto found = std::find(areas.tabRectTabs.begin(), areas.tabRectTabs.end(), index);
    if (found == areas.tabRectTabs.end() || found == areas.tabRectTabs.begin()) return;
    const Rect& chip = areas.tabRects[found - areas.tabRectTabs.begin()];
    // In pixels. At scale 1 with the first chip ending at 50, the stretch runs from 59 to 346: a
    // chip at 340 to 400 scrolls by 54, and one starting at 30 scrolls by -29.
    float s = scale, a = 4 * s + 5 * s + areas.tabRects[0].right, change = 0;
    if (chip.right > kStripVisibleRight * s) change = chip.right - kStripVisibleRight * s;
    else if (chip.left < a) change = chip.left - a;
    // A shift of half a pixel or less is not worth a repaint.
    if (std::fabs(change) <= 0.5f) return;
    tabs.scroll = std::clamp(tabs.scroll + change, 0.0f, tabs.scrollMax);
    repaint();
}

// Picks the chip whose centre is nearest to the pointer, within the section the pointer is in, and
// stores it in tabDrag. With no other chip in that section dropTab is -1, which move() takes as
// the end of the list.
void WinClipboard::updateTabDropTarget(POINT p) {
    if (tabDrag.tab < 0) return;
    // Anything level with or below the top of the hidden area counts as hidden, even to the left
    // or right of it.
    bool toHidden = rectContainsPoint(manager.hiddenRect, p) || float(p.y) >= manager.hiddenRect.top;
    int best = -1;
    float bestDistance = 0;
    bool after = false;
    for (size_t i = 0; i < manager.chipRects.size(); ++i) {
        int tab = manager.chipTabs[i];
        // The dragged chip is no target for itself, and chips of the other section are passed over
        // however near they are.
        if (tab == tabDrag.tab || !tabs.valid(tab) || tabs.items[tab].hidden != toHidden)
            continue;
        const Rect& r = manager.chipRects[i];
        float cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
        // The squared distance is enough for comparing, so no root is taken.
        float d = (p.x - cx) * (p.x - cx) + (p.y - cy) * (p.y - cy);
        if (best < 0 || d < bestDistance) {
            best = tab;
            bestDistance = d;
            after = float(p.x) > cx;
        }
    }
    if (best < 0) after = false;
    // Called with each new pointer position, so it repaints only when the target, side or section
    // differs from the last one.
    bool changed = best != tabDrag.dropTab || after != tabDrag.dropAfter || toHidden != tabDrag.dropHidden;
    tabDrag.dropTab = best;
    tabDrag.dropAfter = after;
    tabDrag.dropHidden = toHidden;
    if (changed) repaint();
}

// The point and ghostWidth are in pixels and node positions in DIPs, hence the division. At scale
// 1.5, a ghost 180 wide with the pointer at 300 gets left (300 - 90) / 1.5 = 140. The 19 is half
// the height of 38 set in onCreated.
void WinClipboard::moveDragGhost(POINT p) {
    if (tabDrag.ghostWidth <= 0 || !tabDrag.ghost) return;
    tabDrag.ghost->setPosition(Nimb::Flex::EdgeLeft, (p.x - tabDrag.ghostWidth / 2) / scale);
    tabDrag.ghost->setPosition(Nimb::Flex::EdgeTop, p.y / scale - 19);
}

// Forgets the drag without applying it, so the drop fields must be read before this call. The tab
// of -1 stops updateTabDropTarget, and the zero width stops moveDragGhost.
void WinClipboard::endTabDrag() {
    tabDrag.started = false;
    tabDrag.tab = tabDrag.dropTab = -1;
    tabDrag.dropAfter = tabDrag.dropHidden = false;
    if (tabDrag.ghost) tabDrag.ghost->hide();
    tabDrag.ghostWidth = 0;
}
