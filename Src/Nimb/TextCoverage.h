#pragma once
// A text layout rasterised to 8-bit coverage by DirectWrite's bitmap render target (a GDI memory DC): text
// pixels without a Direct3D device, for icons made while no window is open.
#include <dwrite.h>

#include <cstdint>
#include <vector>

namespace Nimb {

// Coverage (0-255) of the layout drawn at (x, y) in a width x height box, top-down one byte a pixel; empty on
// failure.
std::vector<uint8_t> textCoverage(IDWriteFactory* factory, IDWriteTextLayout* layout, int width, int height,
                                  float x = 0, float y = 0);

}  // namespace Nimb
