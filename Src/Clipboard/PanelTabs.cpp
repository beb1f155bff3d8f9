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

struct BuiltInTab {
    int id;
    const wchar_t* key;
    const wchar_t* label;
    bool hidden;
};

const BuiltInTab kBuiltInTabs[] = {
    {0, L"all", L"setting.historyTabAll", false},         {1, L"screenshot", L"setting.historyTabShots", false},
    {2, L"text", L"setting.tagText", false},              {3, L"image", L"setting.tagImage", false},
    {4, L"files", L"setting.tagFile", false},             {8, L"favorite", L"setting.favorite", true},
    {5, L"record", L"setting.historyTabRecord", true},    {6, L"other", L"setting.historyTabOther", true},
    {7, L"pin", L"setting.historyTabPin", true},
};

const BuiltInTab* builtInById(int id) {
    for (auto& tab : kBuiltInTabs)
        if (tab.id == id) return &tab;
    return nullptr;
}

const BuiltInTab* builtInByKey(const std::wstring& key) {
    for (auto& tab : kBuiltInTabs)
        if (key == tab.key) return &tab;
    return nullptr;
}

std::wstring stringMember(const Rt::JsonObject& object, const wchar_t* key) {
    const Rt::JsonValue* value = object.find(key);
    return value && value->ValueType() == Rt::JsonValueType::String ? value->GetString() : L"";
}

std::wstring joinComma(const std::vector<std::wstring>& parts) {
    std::wstring out;
    for (size_t i = 0; i < parts.size(); ++i) out += (i ? L"," : L"") + parts[i];
    return out;
}

}  // namespace

std::wstring categoryKey(const ClipTab& tab, int id) {
    if (const BuiltInTab* builtIn = builtInById(id); builtIn && id >= 0) return builtIn->key;
    return tab.label;
}

void WinClipboard::buildTabs() {
    tabs.clear();
    for (auto& tab : kBuiltInTabs) tabs.push_back(ClipTab{tr(tab.label), tab.id, tab.hidden});
    for (auto& name : customCategories) tabs.push_back(ClipTab{name, ClipTabId::Custom, false});
}

int WinClipboard::firstVisibleTab() const {
    for (int i = 0; i < int(tabs.size()); ++i)
        if (!tabs[i].hidden) return i;
    return 0;
}

void WinClipboard::loadCategories() {
    customCategories.clear();
    buildTabs();
    std::wstring text = Setting::instance ? Setting::instance->getLocalJson(L"clipCategories") : L"";
    Rt::JsonObject stored;
    if (!text.empty() && Rt::JsonObject::TryParse(text, stored)) {
        for (auto& name : Nimb::splitString(stringMember(stored, L"custom"), L','))
            if (!name.empty()) customCategories.push_back(name);
        buildTabs();
        std::wstring order = stringMember(stored, L"order");
        if (!order.empty()) {
            std::vector<ClipTab> ordered;
            std::vector<bool> taken(tabs.size(), false);
            bool hadAll = false;
            for (auto& key : Nimb::splitString(order, L',')) {
                if (key == L"all") hadAll = true;
                for (size_t i = 0; i < tabs.size(); ++i)
                    if (!taken[i] && categoryKey(tabs[i], tabs[i].id) == key) {
                        taken[i] = true;
                        ordered.push_back(tabs[i]);
                        break;
                    }
            }
            for (size_t i = 0; i < tabs.size(); ++i)
                if (!taken[i]) ordered.push_back(tabs[i]);
            if (!hadAll) {
                auto all = std::find_if(ordered.begin(), ordered.end(), [](const ClipTab& t) { return t.id == 0; });
                if (all != ordered.end()) std::rotate(ordered.begin(), all, all + 1);
            }
            tabs = std::move(ordered);
        }
        if (stored.HasKey(L"hidden")) {
            for (auto& tab : tabs) tab.hidden = false;
            for (auto& key : Nimb::splitString(stringMember(stored, L"hidden"), L',')) {
                if (key.empty()) continue;
                const BuiltInTab* builtIn = builtInByKey(key);
                for (auto& tab : tabs)
                    if (builtIn ? tab.id == builtIn->id : (tab.id < 0 && tab.label == key)) tab.hidden = true;
            }
        }
        for (auto& tab : tabs)
            if (tab.id == ClipTabId::All) tab.hidden = false;
        if (!order.empty()) {
            bool hasFavorite = false;
            for (auto& key : Nimb::splitString(order, L','))
                if (key == L"favorite") hasFavorite = true;
            auto favorite = std::find_if(tabs.begin(), tabs.end(),
                                         [](const ClipTab& t) { return t.id == ClipTabId::Favorite; });
            if (!hasFavorite && favorite != tabs.end()) {
                ClipTab moved = *favorite;
                moved.hidden = true;
                tabs.erase(favorite);
                auto firstShown = std::find_if(tabs.begin(), tabs.end(), [](const ClipTab& t) { return !t.hidden; });
                tabs.insert(firstShown, moved);
            }
        }
        if (std::all_of(tabs.begin(), tabs.end(), [](const ClipTab& t) { return t.hidden; }) && !tabs.empty())
            tabs[0].hidden = false;
    }
    currentTab = firstVisibleTab();
}

void WinClipboard::saveCategories() {
    if (!Setting::instance) return;
    std::vector<std::wstring> order, hidden;
    for (auto& tab : tabs) {
        order.push_back(categoryKey(tab, tab.id));
        if (tab.hidden && tab.id != ClipTabId::All) hidden.push_back(categoryKey(tab, tab.id));
    }
    Rt::JsonObject object;
    object.Insert(L"custom", Rt::JsonValue::CreateStringValue(joinComma(customCategories)));
    object.Insert(L"order", Rt::JsonValue::CreateStringValue(joinComma(order)));
    object.Insert(L"hidden", Rt::JsonValue::CreateStringValue(joinComma(hidden)));
    Setting::instance->setLocalJson(L"clipCategories", object.Stringify());
}

void WinClipboard::addCategory(const std::wstring& input) {
    std::wstring name = Nimb::trim(input, Nimb::kSpaceTab);
    if (name.empty()) return;
    for (auto& tab : tabs)
        if (tab.label == name) return;
    customCategories.push_back(name);
    tabs.push_back(ClipTab{name, ClipTabId::Custom, false});
    saveCategories();
}

void WinClipboard::deleteCategory(int index) {
    Setting* setting = Setting::instance;
    if (index < 0 || index >= int(tabs.size()) || tabs[index].id >= 0 || !setting) return;
    if (deleteConfirmTab == index) {
        deleteConfirmTab = -1;
        deleteConfirmHover = 0;
    }
    std::wstring name = tabs[index].label;
    for (auto& row : rows) {
        auto found = std::find(row.tags.begin(), row.tags.end(), name);
        if (found == row.tags.end()) continue;
        std::vector<std::wstring> tags = row.tags;
        tags.erase(tags.begin() + (found - row.tags.begin()));
        if (row.fromClipboard) ClipboardStore::of(*setting).setClipboardItemTags(row.item.id, tags);
        else setting->setPathTags(row.item.filePath, tags);
    }
    tabs.erase(tabs.begin() + index);
    customCategories.erase(std::remove(customCategories.begin(), customCategories.end(), name),
                           customCategories.end());
    if (!tabs.empty() && std::all_of(tabs.begin(), tabs.end(), [](const ClipTab& t) { return t.hidden; }))
        tabs[0].hidden = false;
    if (currentTab == index) currentTab = firstVisibleTab();
    else if (currentTab > index) --currentTab;
    if (currentTab < 0 || currentTab >= int(tabs.size()) || tabs[currentTab].hidden) currentTab = firstVisibleTab();
    saveCategories();
    reloadAll();
    repaint();
}

int WinClipboard::tabAt(POINT p) const {
    for (size_t i = 0; i < tabRects.size(); ++i)
        if (rectContainsPoint(tabRects[i], p)) return tabRectTabs[i];
    return -1;
}

void WinClipboard::scrollTabIntoView(int index) {
    if (index < 1 || tabScrollMax <= 0 || tabRects.empty()) return;
    auto found = std::find(tabRectTabs.begin(), tabRectTabs.end(), index);
    if (found == tabRectTabs.end() || found == tabRectTabs.begin()) return;
    const Rect& chip = tabRects[found - tabRectTabs.begin()];
    float s = scale, a = 4 * s + 5 * s + tabRects[0].right, change = 0;
    if (chip.right > 346 * s) change = chip.right - 346 * s;
    else if (chip.left < a) change = chip.left - a;
    if (std::fabs(change) <= 0.5f) return;
    tabScroll = std::clamp(tabScroll + change, 0.0f, tabScrollMax);
    repaint();
}

void WinClipboard::updateTabDropTarget(POINT p) {
    if (dragTab < 0) return;
    bool toHidden = rectContainsPoint(hiddenListRect, p) || float(p.y) >= hiddenListRect.top;
    int best = -1;
    float bestDistance = 0;
    bool after = false;
    for (size_t i = 0; i < managerRects.size(); ++i) {
        int tab = managerRectTabs[i];
        if (tab == dragTab || tab < 0 || tab >= int(tabs.size()) || tabs[tab].hidden != toHidden) continue;
        const Rect& r = managerRects[i];
        float cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
        float d = (p.x - cx) * (p.x - cx) + (p.y - cy) * (p.y - cy);
        if (best < 0 || d < bestDistance) {
            best = tab;
            bestDistance = d;
            after = float(p.x) > cx;
        }
    }
    if (best < 0) after = false;
    bool changed = best != dropTab || after != dropAfter || toHidden != dropHidden;
    dropTab = best;
    dropAfter = after;
    dropHidden = toHidden;
    if (changed) repaint();
}

void WinClipboard::moveDragGhost(POINT p) {
    if (dragGhostWidth <= 0 || !dragGhost) return;
    dragGhost->setPosition(Nimb::Flex::EdgeLeft, (p.x - dragGhostWidth / 2) / scale);
    dragGhost->setPosition(Nimb::Flex::EdgeTop, p.y / scale - 19);
}

void WinClipboard::endTabDrag() {
    dragStarted = false;
    dragTab = dropTab = -1;
    dropAfter = dropHidden = false;
    if (dragGhost) dragGhost->hide();
    dragGhostWidth = 0;
}
