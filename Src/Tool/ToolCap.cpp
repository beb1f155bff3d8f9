#include "Tool/ToolCap.h"

float toolbarButtonSize = 42;
float toolbarIconSize = 22;

std::wstring ToolCap::resolveGroupTool(const std::wstring& id) const {
    auto it = groupPicks.find(id);
    return it != groupPicks.end() ? it->second : id;
}

std::vector<bool> ToolCap::visibleItemMask() const {
    return std::vector<bool>(itemIds.size(), true);
}
