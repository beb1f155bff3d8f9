#pragma once
// The rows of the editor's layer panel, computed from the collage's layer list: one row per lone item, a header row
// per layout frame or split group, and the group's item rows below its header while it is expanded. Tops and
// heights are in DIPs inside the panel's scrolled content.
#include <set>
#include <string>
#include <vector>

#include "ImageEdit/Collage/CollageTypes.h"

struct LayerRow {
    int item = -1;     // the item shown; on a header the layer's first item; -1 when the layer has none
    int groupId = -1;  // the layer's group on header and child rows; -1 on a single row
    int layer = 0;     // index in the layer list
    int layerKind = 0;  // on headers: 1 layout frame, 2 split group
    int frameKind = 0;  // on headers of layout frames: 0 grid, 1 top-bottom, 2 left-right
    bool header = false;
    bool empty = false;  // no image (on a header: no item of the layer has one)
    bool selected = false;
    bool layerFullySelected = false;
    bool arrow = false;
    bool expanded = false;
    std::wstring imagePath;
    float top = 0, height = 0;

    float bottom() const { return top + height; }
    // An item row inside a group (not its header).
    bool child() const { return !header && groupId >= 0; }
};

struct LayerRowSet {
    std::vector<LayerRow> rows;
    std::vector<bool> layerFullySelected;  // one per layer
    float contentHeight = 0;
};

// The rows of the layers in the order given. While cropItem >= 0 only that item counts as selected.
LayerRowSet computeLayerRows(std::vector<CollageLayerEntry> layers, const std::set<int>& expandedGroups,
                             int cropItem);

// What decides whether existing row nodes can be kept: item, group, header, expanded, top and image path.
std::wstring layerRowSignature(const LayerRow& row);

// The box drawn around the rows of a group's layer, from the first row to the last: its top and height (DIPs).
void layerGroupBox(const std::vector<LayerRow>& rows, int layer, float& top, float& height);
