/*
 * Turns a click or a drag on a toolbar chip into changes of two lists, the items shown on the bar
 * and those in the hidden row. A click becomes a Drop through clickDrop, a drag gets its insertion
 * index from dropIndex, and commitDrop applies the result to both lists. No state is kept here.
 * After each applied drop the hidden list is rebuilt by normalizeHiddenList, so split-extra stays
 * at its head.
 */
#include "Setting/ToolbarEditor.h"

#include <algorithm>
#include <cmath>

namespace ToolbarEditor {

namespace {

bool contains(const std::vector<std::wstring>& list, const std::wstring& id) {
    return std::find(list.begin(), list.end(), id) != list.end();
}

}  // namespace

bool isSeparator(const std::wstring& id) { return id.rfind(L"split", 0) == 0; }

bool isLocked(int kind, const std::wstring& id) {
    switch (kind) {
        case 1:
            return id == L"video-play" || id == L"video-pause" || id == L"record-time" || id == L"cancel" ||
                   id == L"confirm";
        case 2: return id == L"cancel";
        default: return id == L"cancel" || id == L"confirm";
    }
}

std::vector<std::wstring> normalizeHiddenList(const std::vector<std::wstring>& ids) {
    std::vector<std::wstring> out{L"split-extra"};
    for (const auto& id : ids)
        if (!isSeparator(id)) out.push_back(id);
    return out;
}

bool startsDrag(int dx, int dy) { return std::abs(dx) + std::abs(dy) > 6; }

std::optional<Drop> clickDrop(const std::wstring& id, int source, size_t shownCount, size_t hiddenCount) {
    if (id.empty() || (source == HiddenRow && isSeparator(id))) return std::nullopt;
    // BarRow is 0 and HiddenRow is 1, so 1 - source names the other row; the index is that row's
    // count, which appends the item.
    Drop drop{id, source, 1 - source, int(source == HiddenRow ? shownCount : hiddenCount)};
    return drop;
}

bool commitDrop(int kind, std::vector<std::wstring>& shown, std::vector<std::wstring>& hidden, const Drop& drop) {
    const std::wstring& id = drop.id;
    int index = drop.index;
    if (id.empty() || drop.source < 0 || drop.target < 0) return false;
    if (drop.target == HiddenRow) {
        if (isLocked(kind, id)) return false;
        if (id == L"split-extra" && drop.source == HiddenRow) return false;
        // Slot 0 of the hidden row belongs to split-extra, so other items land at 1 or later.
        if (id != L"split-extra") index = std::max(index, 1);
    }
    if (drop.source == HiddenRow && id == L"split-extra" && drop.target == BarRow) {
        // The new separator takes the lowest free number: with split-0 and split-2 shown it
        // becomes split-1. The source itself stays hidden.
        int n = 0;
        while (contains(shown, L"split-" + std::to_wstring(n))) ++n;
        index = std::clamp(index, 0, int(shown.size()));
        shown.insert(shown.begin() + index, L"split-" + std::to_wstring(n));
        hidden = normalizeHiddenList(hidden);
        return true;
    }
    if (drop.source == BarRow && isSeparator(id) && drop.target == HiddenRow) {
        // A separator taken off the bar is deleted, not moved, since split-extra can supply
        // another.
        std::erase(shown, id);
        hidden = normalizeHiddenList(hidden);
        return true;
    }
    std::vector<std::wstring>& from = drop.source == BarRow ? shown : hidden;
    std::vector<std::wstring>& to = drop.target == BarRow ? shown : hidden;
    auto it = std::find(from.begin(), from.end(), id);
    if (it == from.end()) return false;
    int position = int(it - from.begin());
    from.erase(it);
    if (drop.source == drop.target) {
        // Erasing the item moves later slots down by one. Dropping A of A, B, C at index 2
        // therefore inserts at 1 and gives B, A, C.
        if (position < index) --index;
        index = std::max(index, drop.target == HiddenRow ? 1 : 0);
        index = std::min(index, int(to.size()));
    } else {
        index = std::clamp(index, 0, int(to.size()));
        if (drop.target == HiddenRow) index = std::max(index, std::min(1, int(to.size())));
    }
    to.insert(to.begin() + index, id);
    hidden = normalizeHiddenList(hidden);
    return true;
}

int dropIndex(const std::vector<ChipBox>& chips, float x, float y, int row) {
    if (chips.empty()) return row == HiddenRow ? 1 : 0;
    float best = 1e9f, lineTop = 0, lineHeight = 0;
    for (const ChipBox& chip : chips) {
        float distance = std::fabs(chip.top + chip.height / 2 - y);
        if (distance < best) {
            best = distance;
            lineTop = chip.top;
            lineHeight = chip.height;
        }
    }
    int index = int(chips.size());
    for (size_t i = 0; i < chips.size(); ++i) {
        const ChipBox& chip = chips[i];
        // Only chips on the line nearest to y count. With chips 40 wide at 0 and 50, x = 30 is
        // past the first middle (20) but before the second (70), so the index is 1.
        if (std::fabs(chip.top - lineTop) < lineHeight / 2 && chip.left + chip.width / 2 > x) {
            index = int(i);
            break;
        }
    }
    return row == HiddenRow ? std::max(index, 1) : index;
}

}  // namespace ToolbarEditor
