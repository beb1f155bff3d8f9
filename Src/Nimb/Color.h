#pragma once
// The toolkit's colour: four bytes alpha, red, green, blue. Elsewhere colours are packed 0xRRGGBBAA.
#include <d2d1.h>

#include <cstdint>

namespace Nimb {

struct Color {
    uint8_t a = 0, r = 0, g = 0, b = 0;

    static constexpr Color fromArgb(uint8_t a, uint8_t r, uint8_t g, uint8_t b) { return Color{a, r, g, b}; }
    // 0xRRGGBB as an opaque colour.
    static constexpr Color opaque(uint32_t rgb) {
        return Color{255, uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb)};
    }
    static constexpr Color fromRgba(uint32_t rgba) {
        return Color{uint8_t(rgba), uint8_t(rgba >> 24), uint8_t(rgba >> 16), uint8_t(rgba >> 8)};
    }
    // The colour type of the visual layer is this type itself.
    Color toWinrt() const { return *this; }
    D2D1_COLOR_F toD2D() const { return D2D1_COLOR_F{r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f}; }

    friend bool operator==(const Color&, const Color&) = default;
};

}  // namespace Nimb
