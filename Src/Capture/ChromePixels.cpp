/*
 * Draws rectangles, frames, polygons and text straight into a frame of 32-bit pixels, limited to a
 * set of clip rectangles. The clips are first cut into pieces that do not overlap, so that a
 * translucent colour is not blended twice where clips cover each other. Shapes have hard edges, a
 * pixel being either in or out, while text is blended by its coverage. Coverage of texts drawn
 * with a key is kept for the whole process, across frames and instances; drawKeptText can only
 * repeat what an earlier drawText kept.
 */
#include "Capture/ChromePixels.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <map>

#include "Nimb/GraphicsDevice.h"
#include "Nimb/TextCoverage.h"

namespace {

// Whether a pixel's centre lies in [from, to): edges through a centre count on the left and top only.
bool centreInside(LONG x, float from, float to) {
    // From 2.5 to 5.5 the pixels 2, 3 and 4 are inside: centre 2.5 counts, centre 5.5 does not.
    // Two rectangles that share an edge therefore never both claim a pixel.
    const float centre = float(x) + 0.5f;
    return from <= centre && centre < to;
}

// Empty and inverted rectangles both count as not filled; fillRing relies on this to recognise a
// missing hole.
bool isFilled(const D2D1_RECT_F& r) {
    return r.right > r.left && r.bottom > r.top;
}

}  // namespace

// Appends what is left of a without b, in up to four pieces that do not overlap: full-width strips
// above and below, then left and right parts between them. Taking 3,3,6,6 from 0,0,10,10 leaves
// 0,0,10,3 and 0,6,10,10, then 0,3,3,6 and 6,3,10,6.
void subtractRect(const RECT& a, const RECT& b, std::vector<RECT>& out) {
    RECT common{};
    if (!IntersectRect(&common, &a, &b)) {
        if (!IsRectEmpty(&a)) out.push_back(a);
        return;
    }
    if (a.top < common.top) out.push_back(RECT{a.left, a.top, a.right, common.top});
    if (common.bottom < a.bottom) out.push_back(RECT{a.left, common.bottom, a.right, a.bottom});
    if (a.left < common.left) out.push_back(RECT{a.left, common.top, common.left, common.bottom});
    if (common.right < a.right) out.push_back(RECT{common.right, common.top, a.right, common.bottom});
}

std::vector<RECT> disjointRects(const std::vector<RECT>& rects, const RECT& bounds) {
    std::vector<RECT> out;
    for (const RECT& rect : rects) {
        RECT r{};
        if (!IntersectRect(&r, &rect, &bounds)) continue;
        std::vector<RECT> pieces{r};
        // Each new rectangle loses what the earlier ones already cover, so out stays free of
        // overlaps; a duplicate adds nothing. Its pieces are appended only after this loop, as out
        // must not change while it is walked.
        for (const RECT& taken : out) {
            std::vector<RECT> left;
            for (const RECT& piece : pieces) subtractRect(piece, taken, left);
            pieces = std::move(left);
        }
        out.insert(out.end(), pieces.begin(), pieces.end());
    }
    return out;
}

// Clips are cut to the frame here, so parts of them beyond its edges are gone before anything is
// drawn.
ChromePixels::ChromePixels(uint32_t* frame, int width, int height, const std::vector<RECT>& clips)
    : frame_(frame), width_(width), height_(height), clips_(disjointRects(clips, RECT{0, 0, width, height})) {
    for (const RECT& piece : clips_) UnionRect(&bounds_, &bounds_, &piece);
}

RECT ChromePixels::touched(const D2D1_RECT_F& r) const {
    // Rounded outwards so that no partly covered pixel is missed: 1.2 to 3.1 gives 1 to 4. Callers
    // then decide pixel by pixel.
    RECT pixels{LONG(std::floor(r.left)), LONG(std::floor(r.top)), LONG(std::ceil(r.right)), LONG(std::ceil(r.bottom))};
    RECT out{};
    IntersectRect(&out, &pixels, &bounds_);
    return out;
}

void ChromePixels::fillRect(const D2D1_RECT_F& rect, Nimb::Color color) {
    // The all-zero inner rectangle is not filled, so there is no hole.
    fillRing(rect, D2D1_RECT_F{}, color);
}

void ChromePixels::fillRing(const D2D1_RECT_F& outer, const D2D1_RECT_F& inner, Nimb::Color color) {
    if (!isFilled(outer) || color.a == 0) return;
    const bool hole = isFilled(inner);
    forEachPixel(touched(outer), [&](LONG x, LONG y, uint32_t& pixel) {
        if (!centreInside(x, outer.left, outer.right) || !centreInside(y, outer.top, outer.bottom)) return;
        if (hole && centreInside(x, inner.left, inner.right) && centreInside(y, inner.top, inner.bottom)) return;
        Nimb::blendCoverage(pixel, color, 1);
    });
}

// The line is centred on the edge: width 2 around 10 to 20 fills from 9 to 21 with a hole from 11
// to 19. When the line is wider than the rectangle the hole inverts and the whole area is filled.
void ChromePixels::strokeRect(const D2D1_RECT_F& r, float width, Nimb::Color color) {
    const float h = width / 2;
    fillRing(D2D1::RectF(r.left - h, r.top - h, r.right + h, r.bottom + h),
             D2D1::RectF(r.left + h, r.top + h, r.right - h, r.bottom - h), color);
}

void ChromePixels::fillPolygon(const Nimb::Figure& outline, Nimb::Color color) {
    if (outline.size() < 3 || color.a == 0) return;
    D2D1_RECT_F extent{outline[0].x, outline[0].y, outline[0].x, outline[0].y};
    for (const D2D1_POINT_2F& p : outline) {
        extent.left = std::min(extent.left, p.x);
        extent.top = std::min(extent.top, p.y);
        extent.right = std::max(extent.right, p.x);
        extent.bottom = std::max(extent.bottom, p.y);
    }
    const RECT box = touched(extent);
    const int w = box.right - box.left, h = box.bottom - box.top;
    if (w <= 0 || h <= 0) return;
    Nimb::Figure local(outline);
    // The outline moves into the box's coordinates, so coverage is computed only for the part that
    // can show.
    for (D2D1_POINT_2F& p : local) p = D2D1::Point2F(p.x - box.left, p.y - box.top);
    const std::vector<float> coverage = Nimb::polygonCoverage({&local}, w, h);
    forEachPixel(box, [&](LONG x, LONG y, uint32_t& pixel) {
        // Coverage is stored row by row from the box's corner. Only pixels covered by more than
        // half are painted, and those at full strength.
        if (coverage[size_t(y - box.top) * w + (x - box.left)] > 0.5f) Nimb::blendCoverage(pixel, color, 1);
    });
}

namespace {

// Texts drawn with a key, by key and the position of their origin within a pixel: their box relative to the pixel
// and their coverage. A handful of texts repeat from frame to frame (labels, icons, unchanged numbers).
struct KeptText {
    RECT box;
    std::vector<uint8_t> coverage;
};
// The kept texts, the oldest going first once there are kKeptTexts.
struct KeptTexts {
    std::map<std::wstring, KeptText> byKey;
    std::deque<std::wstring> order;
};
KeptTexts& keptTexts() {
    static KeptTexts kept;
    return kept;
}
constexpr size_t kKeptTexts = 64;

// The position within a pixel is rounded to sixteenths, because it changes the glyphs' coverage:
// 10.25 gives 4, and 10.99 gives 16. Colour is not part of the key, since only coverage is kept;
// whatever else changes the look of the text has to be in the caller's key.
std::wstring keptKey(const std::wstring& key, float x, float y) {
    const int fx = int(std::lround((x - std::floor(x)) * 16)), fy = int(std::lround((y - std::floor(y)) * 16));
    return key + L'|' + std::to_wstring(fx) + L',' + std::to_wstring(fy);
}

}  // namespace

// Coverage must hold one byte per pixel of the whole box, even where only part of it is visible.
void ChromePixels::blendText(const RECT& box, const std::vector<uint8_t>& coverage, Nimb::Color color) {
    const int w = box.right - box.left;
    forEachPixel(box, [&](LONG px, LONG py, uint32_t& pixel) {
        const uint8_t c = coverage[size_t(py - box.top) * w + (px - box.left)];
        if (c) Nimb::blendCoverage(pixel, color, c / 255.0f);
    });
}

// Returns false when nothing is kept for this key and sub-pixel position; the text then has to go
// through drawText. A hit needs no layout, only a shift of the stored box by whole pixels.
bool ChromePixels::drawKeptText(const std::wstring& key, float x, float y, Nimb::Color color) {
    const auto found = keptTexts().byKey.find(keptKey(key, x, y));
    if (found == keptTexts().byKey.end()) return false;
    const RECT& at = found->second.box;
    const LONG ox = LONG(std::floor(x)), oy = LONG(std::floor(y));
    blendText(RECT{at.left + ox, at.top + oy, at.right + ox, at.bottom + oy}, found->second.coverage, color);
    return true;
}

void ChromePixels::drawText(IDWriteTextLayout* layout, float x, float y, Nimb::Color color, const std::wstring& key) {
    Nimb::GraphicsDevice* device = Nimb::GraphicsDevice::getWithoutDevice();
    if (!layout || !device || !device->dwriteFactory || color.a == 0) return;
    // The layout's box, grown by what its glyphs reach beyond it.
    DWRITE_OVERHANG_METRICS over{};
    // Without the metrics the text is still drawn, with just the margin around its layout box.
    if (FAILED(layout->GetOverhangMetrics(&over))) over = DWRITE_OVERHANG_METRICS{};
    const float margin = 2;
    // Overhangs are negative where the glyphs end inside the box, so only positive ones enlarge
    // it.
    const D2D1_RECT_F reach = D2D1::RectF(x - std::max(over.left, 0.0f) - margin, y - std::max(over.top, 0.0f) - margin,
                                          x + layout->GetMaxWidth() + std::max(over.right, 0.0f) + margin,
                                          y + layout->GetMaxHeight() + std::max(over.bottom, 0.0f) + margin);
    // A kept text is drawn whole, so that any part of it can be drawn again; the others only where they show.
    const bool keep = !key.empty() && reach.right - reach.left < 2048 && reach.bottom - reach.top < 2048;
    // The size limit above keeps very large texts out of the store; those are computed for their
    // visible part alone.
    const RECT box = keep ? RECT{LONG(std::floor(reach.left)), LONG(std::floor(reach.top)), LONG(std::ceil(reach.right)),
                                 LONG(std::ceil(reach.bottom))}
                          : touched(reach);
    const int w = box.right - box.left, h = box.bottom - box.top;
    if (w <= 0 || h <= 0) return;
    std::vector<uint8_t> coverage =
        Nimb::textCoverage(device->dwriteFactory.Get(), layout, w, h, x - box.left, y - box.top);
    if (coverage.empty()) return;
    blendText(box, coverage, color);
    if (!keep) return;
    KeptTexts& kept = keptTexts();
    const std::wstring id = keptKey(key, x, y);
    // Listing a key twice in order would later evict its entry too early.
    if (kept.byKey.count(id)) return;
    if (kept.order.size() >= kKeptTexts) {
        kept.byKey.erase(kept.order.front());
        kept.order.pop_front();
    }
    const LONG ox = LONG(std::floor(x)), oy = LONG(std::floor(y));
    // The box is stored relative to the origin's whole pixel: a left edge of 98 for x 100.25 is
    // kept as -2, and at x 300.25 it lands on 298.
    kept.byKey[id] = KeptText{RECT{box.left - ox, box.top - oy, box.right - ox, box.bottom - oy}, std::move(coverage)};
    kept.order.push_back(id);
}
