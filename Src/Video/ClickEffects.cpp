// Pixel blending shared by the recording overlays, the click ripples and the popped cursor.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "Video/Overlays.h"

// Whole coordinates lie on pixels, and fractions mix the neighbours: x = 2.25 takes 75 % of column
// 2 and 25 % of column 3. Neighbours beyond the edge are replaced by the edge pixel. Width and
// height must be at least 1.
void sampleBilinear(const uint8_t* pixels, int width, int height, float x, float y, uint8_t out[4]) {
    const float fx0 = std::floor(x), fy0 = std::floor(y);
    const float fx = x - fx0, fy = y - fy0;
    const int x0 = int(fx0), y0 = int(fy0);
    const int c0 = std::clamp(x0, 0, width - 1), c1 = std::min(x0 + 1, width - 1);
    const int r0 = std::clamp(y0, 0, height - 1), r1 = std::min(y0 + 1, height - 1);
    const uint8_t* p00 = pixels + (size_t(r0) * width + std::max(c0, 0)) * 4;
    const uint8_t* p01 = pixels + (size_t(r0) * width + std::max(c1, 0)) * 4;
    const uint8_t* p10 = pixels + (size_t(std::max(r1, 0)) * width + std::max(c0, 0)) * 4;
    const uint8_t* p11 = pixels + (size_t(std::max(r1, 0)) * width + std::max(c1, 0)) * 4;
    for (int k = 0; k < 4; ++k) {
        const float v = (1 - fy) * (p00[k] * (1 - fx) + p01[k] * fx) + fy * (p10[k] * (1 - fx) + p11[k] * fx);
        out[k] = uint8_t(std::clamp(std::lround(v), 0L, 255L));
    }
}

// The source is not premultiplied; its alpha is multiplied by factor. An opaque 100 over 200 at
// factor 0.5 gives 150. A pixel that is changed becomes opaque.
void blendOver(uint8_t* destination, const uint8_t* source, float factor) {
    const float a = source[3] / 255.0f * factor;
    if (a <= 0) return;
    for (int k = 0; k < 3; ++k)
        destination[k] = uint8_t(std::clamp(std::lround(destination[k] * (1 - a) + source[k] * a), 0L, 255L));
    destination[3] = 255;
}

namespace {

// The ring grows, thins and fades with r, which runs from 0 to almost 1. At 260 ms and scale 1, r
// is 0.5, the radius 29, the half width 1.75 and the opacity 0.25. The caller must rule out a
// click later than now, since the unsigned difference would wrap.
void drawRipple(OverlayFrame& frame, const ClickOverlay& overlay, const ClickMark& click, uint64_t now) {
    const float r = float(now - click.time) / 520.0f;
    const float cx = float(click.x - frame.originX), cy = float(click.y - frame.originY);
    const float half = std::max(5 - 3 * r, 1.0f) * overlay.scale * 0.5f;
    const float radius = (8 + 42 * r) * overlay.scale;
    const float e = radius + half + 1;
    // Blue, green and red for the BGRA frame come from bits 8, 16 and 24 of the colour; its lowest
    // byte is not used.
    const uint8_t colour[4] = {uint8_t(overlay.colour >> 8), uint8_t(overlay.colour >> 16),
                               uint8_t(overlay.colour >> 24), 255};
    const int x0 = std::max(int(std::floor(cx - e)), 0), x1 = std::min(int(std::ceil(cx + e)), frame.width - 1);
    const int y0 = std::max(int(std::floor(cy - e)), 0), y1 = std::min(int(std::ceil(cy + e)), frame.height - 1);
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            const float dist = std::hypot(x + 0.5f - cx, y + 0.5f - cy);
            // Softens the ring's edges over one pixel: with a half width of 1.75 the cover is full
            // up to 1.25 from the radius and zero from 2.25.
            const float cover = std::clamp(half + 0.5f - std::fabs(dist - radius), 0.0f, 1.0f);
            const float factor = (1 - r) * 0.5f * cover;
            if (factor > 0) blendOver(frame.at(x, y), colour, factor);
        }
}

void drawCursorPop(OverlayFrame& frame, const ClickOverlay& overlay, uint64_t now) {
    const int w = overlay.popWidth, h = overlay.popHeight;
    if (w < 1 || h < 1 || overlay.popPixels.size() < size_t(w) * h * 4) return;
    const ClickMark& click = overlay.clicks.back();
    // Only the newest click pops the cursor. The test for a future time comes first, because the
    // subtraction is unsigned.
    if (click.time > now || now - click.time > 319) return;
    const double age = double(now - click.time);
    // Half a sine wave: the size goes from 1 up to 1.8 at 160 ms and back to about 1 at 319 ms.
    const float s = float(1 + 0.8 * std::sin(std::numbers::pi * age / 320));
    // The hotspot is scaled too, so it stays on the cursor's point while the picture grows around
    // it.
    const float left = overlay.popCursorX - frame.originX - overlay.hotspotX * s;
    const float top = overlay.popCursorY - frame.originY - overlay.hotspotY * s;
    const int x0 = std::max(int(std::floor(left)), 0), x1 = std::min(int(std::ceil(left + w * s)), frame.width - 1);
    const int y0 = std::max(int(std::floor(top)), 0), y1 = std::min(int(std::ceil(top + h * s)), frame.height - 1);
    uint8_t sample[4];
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            // Maps the centre of the frame pixel back into the cursor picture. At s = 1 and left =
            // 10, x = 10 gives u = 0.
            const float u = (x + 0.5f - left) / s - 0.5f, v = (y + 0.5f - top) / s - 0.5f;
            if (u < 0 || v < 0 || u > w - 1 || v > h - 1) continue;
            sampleBilinear(overlay.popPixels.data(), w, h, u, v, sample);
            blendOver(frame.at(x, y), sample, 1.0f);
        }
}

}  // namespace

// The popped cursor is drawn last and so lies over the ripples.
void drawClickEffects(OverlayFrame& frame, const ClickOverlay& overlay, uint64_t now) {
    if (!overlay.enabled || !frame.usable()) return;
    if (overlay.ripple)
        for (const ClickMark& click : overlay.clicks)
            if (click.time <= now && now - click.time <= 519) drawRipple(frame, overlay, click, now);
    if (overlay.cursorPop && overlay.popImage && !overlay.clicks.empty()) drawCursorPop(frame, overlay, now);
}
