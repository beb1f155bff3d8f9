#pragma once
// The list rules of the toolbar editor on the appearance page: locked items, separators, where a drop lands among
// the chips of a row, and how a click or a drop changes the shown and hidden lists of a bar kind.
#include <optional>
#include <string>
#include <vector>

namespace ToolbarEditor {

constexpr int BarRow = 0, HiddenRow = 1;

// Ids beginning with "split" are separators; "split-extra" is the source of new ones in the hidden row.
bool isSeparator(const std::wstring& id);
// Items that may not leave the bar of the kind.
bool isLocked(int kind, const std::wstring& id);
// "split-extra" followed by every id that is not a separator.
std::vector<std::wstring> normalizeHiddenList(const std::vector<std::wstring>& ids);
// More than 6 pixels (|dx| + |dy|) of movement turn a press into a drag.
bool startsDrag(int dx, int dy);

struct Drop {
    std::wstring id;
    int source = -1, target = -1, index = -1;
};
// A click on a chip: the item goes to the end of the other row; a separator of the hidden row stays.
std::optional<Drop> clickDrop(const std::wstring& id, int source, size_t shownCount, size_t hiddenCount);
// Applies a drop to the lists of the kind; false when it cannot apply (nothing changed, nothing to save).
bool commitDrop(int kind, std::vector<std::wstring>& shown, std::vector<std::wstring>& hidden, const Drop& drop);

struct ChipBox {
    float left = 0, top = 0, width = 0, height = 0;
};
// The insertion index for a point among the chips of a row (in list order); never 0 in the hidden row.
int dropIndex(const std::vector<ChipBox>& chips, float x, float y, int row);

}  // namespace ToolbarEditor
