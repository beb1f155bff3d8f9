#pragma once
// Mouse cursors drawn from glyphs of the icon font (white with a thin dark halo), turned in steps of 15
// degrees; used for the rotation handles.
#include <windows.h>

#include <cstdint>
#include <vector>

class GlyphCursorCache {
public:
    // The cursor of the glyph turned by the angle (radians), made on first use; null when it cannot be made.
    // A cached cursor may be destroyed by a later call: use it at once.
    static HCURSOR get(uint16_t glyph, float angleRadians);
    // The angle as a number of 15-degree steps, 0..23.
    static int angleStep(float angleRadians);
    static size_t size();
};

HCURSOR makeGlyphCursor(uint16_t glyph, int step);
// A square, top-down 32-bit DIB section with alpha holding the BGRA pixels; null on failure.
HBITMAP makeArgbBitmap(int size, const std::vector<uint8_t>& bgra);
