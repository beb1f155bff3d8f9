#pragma once
// The main tool bar of a capture or pin host: it holds the host's current tool. For now only the state
// that the annotation host reads lives here; the bar window with its buttons is built with the tool bars.
#include <map>
#include <string>
#include <vector>

// Shared tool-bar metrics in DIPs (medium bar size).
extern float toolbarButtonSize;
extern float toolbarIconSize;

class ToolCap {
public:
    // The member picked for a tool group, else the id itself.
    std::wstring resolveGroupTool(const std::wstring& id) const;
    // One flag per item: shown or not ("|" items are separators).
    std::vector<bool> visibleItemMask() const;
    // Enabled or disabled look of the undo button; the button is not built yet.
    void refreshUndoButton() {}

    int x = 0, y = 0;
    float width = 0, height = 0;
    float scale = 1;
    std::wstring currentTool;
    std::wstring anchorItem;  // when set, the style bar points at this item instead of the current tool
    std::map<std::wstring, std::wstring> groupPicks;
    std::vector<std::wstring> itemIds;
};
