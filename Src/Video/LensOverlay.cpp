// The magnifier lens: a disc of the zoomed screen around its centre with a light ring, drawn into frames.
#include <algorithm>
#include <cmath>

#include "Video/Overlays.h"

namespace {

struct LensGeometry {
    float z;
    int R, ring, inner, o;
};

// Size 230 at zoom 1.5 gives R = 115, ring = 2, inner = 113 and o = ceil(76.67) + 1 = 78. The
// offset o is the index of the centre pixel in the source patch, and the extra 1 leaves room for
// the neighbour that bilinear sampling reads.
LensGeometry lensGeometry(const LensView& view) {
    LensGeometry g;
    g.z = std::max(view.zoom, 1.2f);
    g.R = std::max(view.size / 2, 4);
    g.ring = std::max(view.size / 100, 1);
    g.inner = g.R - g.ring;
    g.o = std::max(int(std::ceil(g.R / g.z)) + 1, 2);
    return g;
}

}  // namespace

// The patch must be n x n with its centre at index o, which means n = 2 * o + 1. With the values
// above n is 157, and the disc's right edge (dx = 115) samples at 76.67 + 78 = 154.67, still
// inside the patch.
void renderLensDisc(uint8_t* destination, int S, const LensView& view, const uint8_t* patch, int n) {
    if (!destination || S <= 0 || !patch || n <= 0) return;
    const LensGeometry g = lensGeometry(view);
    const int c = S / 2;
    for (int i = 0; i < S; ++i)
        for (int j = 0; j < S; ++j) {
            uint8_t* out = destination + (size_t(i) * S + j) * 4;
            const int dx = j - c, dy = i - c;
            // Outside the disc all four bytes are 0, which also holds for a consumer that expects
            // premultiplied alpha.
            if (dx * dx + dy * dy > g.R * g.R) {
                out[0] = out[1] = out[2] = out[3] = 0;
                continue;
            }
            sampleBilinear(patch, n, n, dx / g.z + g.o, dy / g.z + g.o, out);
            const float d = std::sqrt(float(dx * dx + dy * dy));
            if (d > g.inner) {
                // The ring's weight fades over about a pixel at both edges. With R = 115 and inner
                // = 113, a distance of 114 gives the full ring colour and 115 gives half of it.
                const float t = std::clamp(std::min(g.R - d + 0.5f, d - g.inner + 0.5f), 0.0f, 1.0f);
                for (int k = 0; k < 3; ++k) out[k] = uint8_t(std::lround(out[k] * (1 - t) + 245 * t));
            }
            out[3] = 255;
        }
}

void drawLensOverlay(OverlayFrame& frame, const LensView& view) {
    if (!frame.usable() || view.size <= 0) return;
    const LensGeometry g = lensGeometry(view);
    // This has to give the same value as g.o, or the magnified picture shifts away from the lens
    // centre.
    const int t = int(std::ceil(g.R / g.z)) + 1;
    const int half = std::max(t, 2);
    const int n = 2 * half + 1;
    const int cx = view.centerX - frame.originX, cy = view.centerY - frame.originY;
    // The patch comes from the frame itself, centred on the lens; outside the frame it stays 0.
    std::vector<uint8_t> patch(size_t(n) * n * 4, 0);
    // The whole patch is copied before the disc is drawn, because the disc covers the same pixels
    // and would otherwise be magnified into itself.
    for (int i = 0; i < n; ++i) {
        const int y = cy - half + i;
        if (y < 0 || y >= frame.height) continue;
        for (int j = 0; j < n; ++j) {
            const int x = cx - half + j;
            if (x < 0 || x >= frame.width) continue;
            std::copy_n(frame.at(x, y), 4, &patch[(size_t(i) * n + j) * 4]);
        }
    }
    const int S = view.size;
    std::vector<uint8_t> disc(size_t(S) * S * 4);
    renderLensDisc(disc.data(), S, view, patch.data(), n);
    const int left = cx - S / 2, top = cy - S / 2;
    for (int i = 0; i < S; ++i) {
        const int y = top + i;
        if (y < 0 || y >= frame.height) continue;
        for (int j = 0; j < S; ++j) {
            const int x = left + j;
            if (x < 0 || x >= frame.width) continue;
            const uint8_t* src = &disc[(size_t(i) * S + j) * 4];
            const int w = src[3];
            // Corners of the square outside the disc leave the frame as it was.
            if (w == 0) continue;
            uint8_t* dst = frame.at(x, y);
            if (w == 255) {
                std::copy_n(src, 3, dst);
            } else {
                for (int k = 0; k < 3; ++k) dst[k] = uint8_t((src[k] * w + dst[k] * (255 - w)) / 255);
            }
            dst[3] = 255;
        }
    }
}
