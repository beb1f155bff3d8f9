#pragma once
// A text layout rasterised to 8-bit coverage by DirectWrite's bitmap render target (a GDI memory DC): text
// pixels without a Direct3D device, for icons made while no window is open. Finished masks are kept for texts drawn
// again (menus and panels repaint the same labels): the same glyph runs in the same box come back without drawing.
#include <dwrite.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Nimb {

// Coverage (0-255) of the layout drawn at (x, y) in a width x height box, top-down one byte a pixel; empty on
// failure.
std::vector<uint8_t> textCoverage(IDWriteFactory* factory, IDWriteTextLayout* layout, int width, int height,
                                  float x = 0, float y = 0);

// The bound on the bytes of kept masks; a mask larger than a quarter of it is not kept.
inline constexpr size_t kTextCoverageCacheBytes = size_t(4) << 20;
// Forgets the kept masks (and the font faces they hold) and the bitmap targets (this thread's now, the others' at their
// next use); the idle release calls it with the graphics device's.
void dropTextCoverageCache();
struct TextCoverageCacheStats {
    size_t masks = 0, bytes = 0, hits = 0, misses = 0;
};
TextCoverageCacheStats textCoverageCacheStats();
// Test hook: texts are drawn from glyphs drawn alone and kept (the default), or each run whole as the bitmap target
// draws it.
void setTextCoverageFromGlyphs(bool on);

}  // namespace Nimb
