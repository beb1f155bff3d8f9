#pragma once
// The ids of the annotation tools and of the style bar's rows, and their stored names.
#include <string_view>

// Every tool and style-bar row the annotation code knows. Configuration and layouts store the names of
// toolName(); the code compares ids only.
enum class ToolId {
    None,
    ShowCursor,
    Arrow,
    Line,
    Dimension,
    Rect,
    Pen,
    Laser,
    Number,
    Text,
    Mosaic,
    Patina,
    Watermark,
    Highlight,
    Eraser,
    Opacity,
    Board,         // the whiteboard row
    DemoRec,       // the demo-recording row
    DemoSnapshot,  // the demo-snapshot row
    Other,         // a name no tool has (a bar's action item, a newer layout's tool)
};

// The id of a current tool name ("arrow", "show-cursor", ...); None for an empty name, Other for an unknown one.
ToolId toolIdFromName(std::wstring_view name);
// The name stored for a tool; empty for None and Other.
const wchar_t* toolName(ToolId id);
