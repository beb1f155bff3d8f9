#pragma once
// The records of the collage document: cells, the groups that tie cells together, history entries and the
// small results of the collage's geometry. Every coordinate is in document units (one unit is one pixel of the
// saved image).
#include <d2d1.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

using CollageOutline = std::vector<D2D1_POINT_2F>;

namespace CollageLayoutKind {
constexpr int Grid = 0, TopBottom = 1, LeftRight = 2;
}

// The buttons of the floating action bar, in bar order.
namespace CollageAction {
constexpr int RotateRight = 0, RotateLeft = 1, MirrorHorizontal = 2, MirrorVertical = 3, BringToFront = 4;
}

namespace CollageTool {
constexpr int None = 0, Split = 1, Layout = 2;
}

// One cell: a closed polygon that may show one image. Rectangles run clockwise from the top-left corner.
struct CollageCell {
    CollageOutline outline;
    std::wstring imagePath;  // empty: an empty cell
    float rotation = 0;      // image rotation in degrees
    int groupId = -1;        // split or layout group, -1 none
    bool fillCell = false;   // the image box is the cell box; scaleX and scaleY are ignored
    float zoom = 1.0f;
    float offsetX = 0, offsetY = 0;  // image centre from the box centre, in box widths and heights
    float scaleX = 0, scaleY = 0;    // image box in box widths and heights; <= 0 counts as 1
    bool flipX = false, flipY = false;
};

struct CollageCutLine {
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

// A cell cut into pieces: the outline before the first cut, the cell's image fields and the cuts, each stored
// between the points where it crosses the outline's bounding box.
struct CollageSplitGroup {
    CollageOutline outline;
    CollageCell templateCell;
    std::vector<CollageCutLine> cuts;
};

// Cells laid out by a template in a rectangle. Grid: firstCount rows, secondCount columns, primaryFractions the
// column widths, secondaryFractions the row heights, members row by row. TopBottom and LeftRight: the first part's
// count and fractions, then the second's; ratio is the first part's share.
struct CollageLayoutGroup {
    int kind = CollageLayoutKind::Grid;
    int firstCount = 1;
    int secondCount = 1;
    float ratio = 0.5f;
    std::vector<float> primaryFractions, secondaryFractions;
    std::vector<int> members;
    D2D1_RECT_F bounds{0, 0, 0, 0};
};

// One undo or redo entry: the whole document.
struct CollageSnapshot {
    std::vector<CollageCell> cells;
    std::map<int, CollageSplitGroup> splitGroups;
    std::map<int, CollageLayoutGroup> layoutGroups;
    int nextGroupId = 1;
    uint32_t background = 0xFFFFFFFF;
    float border = 0, gap = 0, radius = 0;
    int firstCount = 1, secondCount = 1;
    int fixedWidth = 0, fixedHeight = 0;
    int boardX = 0, boardY = 0;
    bool fixedWidthOn = false, fixedHeightOn = false;
    int selected = -1;
};

// One row of the editor's layer list: a lone cell, a layout group or a split group.
struct CollageLayerEntry {
    int groupId = -1;
    int source = 0;  // 0 lone cell, 1 layout group, 2 split group
    int layoutKind = 0;
    std::vector<int> members;
    std::vector<std::wstring> imagePaths;
    std::vector<bool> memberSelected;
    bool hasImage = false;
    bool hasSelected = false;
};

// A unit of a strip board: a lone cell or all cells of one group.
struct CollageStripGroup {
    std::vector<int> members;
    D2D1_RECT_F bounds{0, 0, 0, 0};
};

// A divider of a layout group, drawn in the middle of the gap between two cells.
struct CollageDivider {
    bool vertical = false;  // a line at x = position; else at y = position
    int part = -1;          // -1 the main split, 0 inside the first part (Grid: columns), 1 inside the second (rows)
    int index = -1;         // -1 the main split; k: between cell k - 1 and cell k of the part's run
    float position = 0;
    float from = 0, to = 0;
};

// Where a cell's image is drawn: centred on the centre, of the unrotated size, turned by angle (radians).
struct CollageImagePlacement {
    bool valid = false;
    float centerX = 0, centerY = 0;
    float drawWidth = 0, drawHeight = 0;
    float angle = 0;
    int imageWidth = 0, imageHeight = 0;
};

// A snap guide of a running drag.
struct CollageGuide {
    bool vertical = false;
    float position = 0;
};
