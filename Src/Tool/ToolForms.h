#pragma once
// What the tool bars read of the annotation tool table: the glyph that shows a tool's chosen form on a button,
// whether the mosaic draws as blur, and the two stacked glyphs of forms drawn from two glyphs.
#include <cstdint>
#include <string>

#include "Annot/ToolTable.h"
#include "Nimb/Node.h"

// The glyph of the tool's current form for a bar button; empty for no such tool, a tool without stored form, or
// the highlight (callers then use the item's own glyph).
std::wstring toolFormGlyph(const std::wstring& toolId);
// The mosaic tool's current form is blur (form 1).
bool isMosaicBlurForm();
// A node filling the parent with the glyph and the overlay glyph stacked and centred (colours 0xRRGGBBAA);
// null for a null parent.
Nimb::Node* addLayeredGlyph(Nimb::Node* parent, const wchar_t* glyph, const wchar_t* overlayGlyph, float size,
                            uint32_t color, uint32_t overlayColor);
