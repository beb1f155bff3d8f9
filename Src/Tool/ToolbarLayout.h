#pragma once
// The user's order and choice of tool-bar items per bar kind (0 capture, 1 recording, 2 demo canvas, 3 pin), kept
// in config.json "toolPin"."toolbarLayout" as comma lists under "<kind>a" (shown) and "<kind>i" (hidden), and the
// icon glyph of each layout key. Keys beginning with "split" are separators.
#include <string>
#include <vector>

struct ToolbarLayout {
    std::vector<std::wstring> shown;
    std::vector<std::wstring> hidden;
};

ToolbarLayout defaultToolbarLayout(int kind);
// The saved layout of the kind with removed and required items repaired (and then written back), else the default.
ToolbarLayout loadToolbarLayout(int kind);
void saveToolbarLayout(int kind, const ToolbarLayout& layout);
// The kind has a stored, non-empty shown list.
bool hasToolbarLayout(int kind);
// Cuts at every ",", dropping empty pieces; nothing is trimmed.
std::vector<std::wstring> splitLayoutList(const std::wstring& text);
std::wstring joinLayoutList(const std::vector<std::wstring>& keys);
// The icon-font glyph of a layout key; empty for separators and keys without one.
std::wstring toolbarItemGlyph(const std::wstring& key);
