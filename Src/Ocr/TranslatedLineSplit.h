#pragma once
// Spreads a translated paragraph over the lines of its source, line by line from the top: each piece is cut to
// its line's width (at a word boundary when one is near), the last line takes the rest, shrunk down to a minimum
// size. Fails when the rest does not fit the last line even at that size.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct LinePiece {
    float size = 0;   // font size, DIPs
    size_t line = 0;  // index into the rooms
    std::wstring text;
};

// Width of text at a font size in pixels; 1e9 when it cannot be measured.
using MeasureWidth = std::function<float(const std::wstring& text, float size)>;

// rooms: the usable width of every line (pixels). font is first shrunk so that the whole text fits the sum of
// the rooms, never below floorSize.
std::optional<std::vector<LinePiece>> splitOverLines(const std::wstring& text, const std::vector<float>& rooms,
                                                     float font, float minSize, float floorSize,
                                                     const MeasureWidth& measure);
