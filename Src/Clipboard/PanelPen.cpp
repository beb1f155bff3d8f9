/*
 * Draws the panel's rounded rectangles, lines and text either through a Direct2D context or, when
 * there is none, into a pixel buffer of its own. On the buffer path a shape becomes outlines, the
 * outlines become a coverage value per pixel, and blend mixes the colour in by that coverage
 * inside the current clip. Clips form a stack shared by all drawing, so each push needs its pop.
 * Text drawn between startRecording and stopRecording is also kept as coverage, which drawPixels
 * can later paint at another place and in another colour without rasterising it again.
 */
#include "Clipboard/PanelPen.h"

#include <algorithm>
#include <cmath>

#include "Nimb/Color.h"
#include "Nimb/CpuDrawing.h"
#include "Nimb/GraphicsDevice.h"
#include "Nimb/TextCoverage.h"
#include "Tool/ToolbarChrome.h"

using Outline = std::vector<D2D1_POINT_2F>;

// Negative sizes become 0, and the buffer starts fully transparent. The pixel count is computed
// from width_ and height_, so the class must declare these two before pixels_.
PanelPen::PanelPen(int width, int height)
    : width_(std::max(width, 0)), height_(std::max(height, 0)), pixels_(size_t(width_) * height_, 0u) {}

// One brush is created on first use and recoloured afterwards. The pointer is borrowed, and the
// next call changes its colour, so it should be used at once and not kept.
ID2D1SolidColorBrush* PanelPen::brush(uint32_t rgba) {
    if (!brush_) context_->CreateSolidColorBrush(Nimb::Color::fromRgba(rgba).toD2D(), &brush_);
    else brush_->SetColor(Nimb::Color::fromRgba(rgba).toD2D());
    return brush_.Get();
}

// Intersects the buffer's bounds with every pushed rectangle. In a 200 x 100 buffer, clips
// (10,10,50,50) and (30,0,90,40) leave (30,10,50,40). Clips that do not meet leave an empty
// rectangle, and nothing is drawn.
RECT PanelPen::clip() const {
    RECT all{0, 0, width_, height_};
    for (const RECT& r : clips_) IntersectRect(&all, &all, &r);
    return all;
}

void PanelPen::pushClip(const D2D1_RECT_F& rect) {
    if (context_) return context_->PushAxisAlignedClip(rect, D2D1_ANTIALIAS_MODE_ALIASED);
    // A pixel is inside when its centre is.
    clips_.push_back(RECT{LONG(std::lround(rect.left)), LONG(std::lround(rect.top)), LONG(std::lround(rect.right)),
                          LONG(std::lround(rect.bottom))});
}

void PanelPen::popClip() {
    if (context_) return context_->PopAxisAlignedClip();
    // On the buffer path a pop without a push is ignored.
    if (!clips_.empty()) clips_.pop_back();
}

// The coverage callable takes an index counted row by row over the whole box, not over the clipped
// part, and returns 0 to 1. Clipping therefore never shifts the pattern.
template <class Coverage>
void PanelPen::blend(const RECT& box, uint32_t rgba, Coverage coverage) {
    RECT area{};
    const RECT inside = clip();
    if (!IntersectRect(&area, &box, &inside)) return;
    const Nimb::Color color = Nimb::Color::fromRgba(rgba);
    const LONG boxWidth = box.right - box.left;
    // An opaque colour replaces what it covers whole (most pixels of a fill), untouched pixels are skipped.
    const uint32_t solid = color.a == 255 ? 0xFF000000u | uint32_t(color.r) << 16 | uint32_t(color.g) << 8 | color.b : 0;
    for (LONG y = area.top; y < area.bottom; ++y) {
        uint32_t* row = &pixels_[size_t(y) * width_];
        const size_t line = size_t(y - box.top) * size_t(boxWidth);
        for (LONG x = area.left; x < area.right; ++x) {
            const float k = coverage(line + size_t(x - box.left));
            if (k <= 0) continue;
            // A zero in solid marks a colour that is not opaque; opaque black is 0xFF000000 and so
            // still counts as solid.
            if (solid && k >= 1) row[x] = solid;
            else Nimb::blendCoverage(row[x], color, k);
        }
    }
}

namespace {

// The longest run of pixel rows in [top, bottom) that no slanted or level edge of the outlines reaches: only upright
// sides cross them, so each of them is covered alike (the sides of a rounded rectangle between its corners).
std::pair<LONG, LONG> alikeRows(const std::vector<const Outline*>& outlines, LONG top, LONG bottom) {
    std::vector<std::pair<LONG, LONG>> busy;  // rows [first, last) that a slanted or level edge reaches
    for (const Outline* outline : outlines)
        for (size_t i = 0; i < outline->size(); ++i) {
            // The modulo joins the last point to the first, so the closing edge is examined too.
            const D2D1_POINT_2F a = (*outline)[i], b = (*outline)[(i + 1) % outline->size()];
            if (a.x == b.x) continue;
            // The end is exclusive and errs on the large side: an edge from y 10 to 14 marks rows
            // 10 to 14, and a level edge at 10 marks row 10.
            busy.emplace_back(LONG(std::floor(std::min(a.y, b.y))), LONG(std::floor(std::max(a.y, b.y))) + 1);
        }
    // Sorted by first row, the busy ranges can be swept once, with from as the first row not yet
    // reached by any of them. For rows 0 to 100 with [0,9) and [91,101) busy, the longest gap is
    // [9,91).
    std::sort(busy.begin(), busy.end());
    std::pair<LONG, LONG> best{top, top};
    LONG from = top;
    for (const auto& [first, last] : busy) {
        if (first > from && first - from > best.second - best.first) best = {from, std::min(first, bottom)};
        from = std::max(from, last);
    }
    if (bottom - from > best.second - best.first) best = {from, bottom};
    return best;
}

}  // namespace

// Fills the added outlines, less the cut, in one colour. The rows are split into a top part, a
// middle run covered alike and a bottom part, so that the middle needs only one rasterised row.
void PanelPen::fillOutlines(const std::vector<Outline>& add, const Outline* cut, uint32_t rgba) {
    // Starting values turned inside out: with no points at all, right stays below left and the
    // function returns.
    float left = 1e9f, top = 1e9f, right = -1e9f, bottom = -1e9f;
    for (const Outline& outline : add)
        for (const D2D1_POINT_2F& p : outline) {
            left = std::min(left, p.x);
            top = std::min(top, p.y);
            right = std::max(right, p.x);
            bottom = std::max(bottom, p.y);
        }
    if (right <= left || bottom <= top) return;
    // Rounded outwards, so pixels that an edge covers only partly are inside the box.
    const RECT box{LONG(std::floor(left)), LONG(std::floor(top)), LONG(std::ceil(right)), LONG(std::ceil(bottom))};
    // The coverage of the rows [from, to) of the box: the outlines' less the cut's.
    auto coverageOf = [&](LONG from, LONG to) {
        const int w = box.right - box.left, h = to - from;
        auto local = [&](const Outline& outline) {
            Outline moved = outline;
            for (D2D1_POINT_2F& p : moved) p = D2D1::Point2F(p.x - float(box.left), p.y - float(from));
            return moved;
        };
        std::vector<Outline> placed;
        std::vector<const Nimb::Figure*> polygons;
        for (const Outline& outline : add) placed.push_back(local(outline));
        // Pointers are taken in a second loop, once placed has stopped growing; a later push_back
        // could move the outlines and leave them dangling.
        for (const Outline& outline : placed) polygons.push_back(&outline);
        std::vector<float> coverage = Nimb::polygonCoverage(polygons, w, h);
        if (cut) {
            const Outline hole = local(*cut);
            std::vector<float> inner = Nimb::polygonCoverage({&hole}, w, h);
            // Subtracting the hole pixel by pixel keeps its edge smooth: 1 less 0.25 leaves 0.75.
            // The floor of 0 covers pixels where the hole covers more than the shape.
            for (size_t i = 0; i < coverage.size() && i < inner.size(); ++i)
                coverage[i] = std::max(coverage[i] - inner[i], 0.0f);
        }
        return coverage;
    };
    auto fillRows = [&](LONG from, LONG to) {
        if (to <= from) return;
        const std::vector<float> coverage = coverageOf(from, to);
        // The callable indexes the vector without a check, so an empty result must not reach
        // blend.
        if (!coverage.empty())
            blend(RECT{box.left, from, box.right, to}, rgba, [&](size_t i) { return coverage[i]; });
    };
    std::vector<const Outline*> all;
    for (const Outline& outline : add) all.push_back(&outline);
    if (cut) all.push_back(cut);
    // Rows covered alike are rasterised once: a large panel's body costs its corners, not its area.
    const auto [alikeTop, alikeBottom] = alikeRows(all, box.top, box.bottom);
    // A run of fewer than two rows saves nothing, so the box is rasterised in one go.
    if (alikeBottom - alikeTop < 2) return fillRows(box.top, box.bottom);
    fillRows(box.top, alikeTop);
    // Stands for every row of the run. With a box of 100 rows and a run from 9 to 91, 9 + 1 + 9 =
    // 19 rows are rasterised instead of 100. Each blend below gets a box one row high, so its
    // indices stay within this row.
    const std::vector<float> row = coverageOf(alikeTop, alikeTop + 1);
    const size_t w = size_t(box.right - box.left);
    if (row.size() == w)
        for (LONG y = alikeTop; y < alikeBottom; ++y)
            blend(RECT{box.left, y, box.right, y + 1}, rgba, [&](size_t i) { return row[i]; });
    fillRows(alikeBottom, box.bottom);
}

void PanelPen::fillRound(const D2D1_RECT_F& r, float radius, uint32_t rgba) {
    if (r.right <= r.left || r.bottom <= r.top) return;
    if (context_) return context_->FillRoundedRectangle(D2D1::RoundedRect(r, radius, radius), brush(rgba));
    fillOutlines({ToolbarChrome::roundRectOutline(r, radius)}, nullptr, rgba);
}

// The stroke is centred on the rectangle's edge. On the buffer path it is a ring: the outline
// grown by half the width, less the one shrunk by half. Width 2 and radius 8 give radii 9 and 7,
// which keeps the ring equally thick round the corners.
void PanelPen::strokeRound(const D2D1_RECT_F& r, float radius, uint32_t rgba, float width) {
    if (context_) return context_->DrawRoundedRectangle(D2D1::RoundedRect(r, radius, radius), brush(rgba), width);
    const float t = width / 2;
    const D2D1_RECT_F outer = D2D1::RectF(r.left - t, r.top - t, r.right + t, r.bottom + t);
    const D2D1_RECT_F inner = D2D1::RectF(r.left + t, r.top + t, r.right - t, r.bottom - t);
    // When the stroke is so wide that no inside remains, there is no hole and the outer shape is
    // filled whole.
    const Outline hole = inner.right > inner.left && inner.bottom > inner.top
                             ? ToolbarChrome::roundRectOutline(inner, std::max(radius - t, 0.0f))
                             : Outline{};
    fillOutlines({ToolbarChrome::roundRectOutline(outer, radius + t)}, hole.empty() ? nullptr : &hole, rgba);
}

void PanelPen::line(D2D1_POINT_2F a, D2D1_POINT_2F b, uint32_t rgba, float width) {
    if (context_) return context_->DrawLine(a, b, brush(rgba), width);
    const float dx = b.x - a.x, dy = b.y - a.y, length = std::hypot(dx, dy);
    if (length <= 0) return;
    // The line is filled as a thin rectangle, and this is its normal scaled to half the width.
    // From (0,0) to (10,0) with width 2 it is (0,1), so the corners lie at y 1 and -1. The length
    // check above prevents a division by zero.
    const float nx = -dy / length * width / 2, ny = dx / length * width / 2;
    fillOutlines({Outline{D2D1::Point2F(a.x + nx, a.y + ny), D2D1::Point2F(b.x + nx, b.y + ny),
                          D2D1::Point2F(b.x - nx, b.y - ny), D2D1::Point2F(a.x - nx, a.y - ny)}},
                 nullptr, rgba);
}

size_t TextPixels::bytes() const {
    size_t n = sizeof(TextPixels);
    for (const Piece& p : pieces) n += sizeof(Piece) + p.coverage.size();
    return n;
}

// Drops any earlier recording. The origin is rounded down to a whole pixel, and pieces are stored
// relative to it; drawPixels rounds the same way, so a replay moves by whole pixels and the glyphs
// keep their shape.
void PanelPen::startRecording(D2D1_POINT_2F origin) {
    recording_ = true;
    recordOrigin_ = POINT{LONG(std::floor(origin.x)), LONG(std::floor(origin.y))};
    recorded_ = {};
}

TextPixels PanelPen::stopRecording() {
    recording_ = false;
    return std::move(recorded_);
}

void PanelPen::drawPixels(const TextPixels& texts, D2D1_POINT_2F origin, uint32_t rgba) {
    if (context_) return;
    const LONG x = LONG(std::floor(origin.x)), y = LONG(std::floor(origin.y));
    for (const TextPixels::Piece& piece : texts.pieces) {
        // A piece recorded 4 pixels right of its origin lands at x 34 when replayed at origin
        // 30.6, which rounds down to 30.
        const RECT box{x + piece.dx, y + piece.dy, x + piece.dx + piece.width, y + piece.dy + piece.height};
        blend(box, rgba, [&](size_t i) { return float(piece.coverage[i]) / 255.0f; });
    }
}

void PanelPen::text(IDWriteTextLayout* layout, D2D1_POINT_2F at, uint32_t rgba) {
    if (!layout) {
        // Tells the holder of the recording that a replay would lack this text.
        recorded_.complete = false;
        return;
    }
    if (context_)
        return context_->DrawTextLayout(at, layout, brush(rgba), D2D1_DRAW_TEXT_OPTIONS_ENABLE_COLOR_FONT);
    auto* device = Nimb::GraphicsDevice::getWithoutDevice();
    if (!device || !device->dwriteFactory) {
        recorded_.complete = false;
        return;
    }
    // The ink's box: the layout box grown by an em on each side, which holds what glyphs reach beyond it. (Asking the
    // layout for its overhang costs more than drawing the text under Wine, which rasterises the glyphs for it.)
    FLOAT size = static_cast<IDWriteTextFormat*>(layout)->GetFontSize();
    // The text itself may be set larger than the layout's base format, so the larger of the two
    // sizes decides the margin. Size 14 gives 15 pixels on each side.
    FLOAT sizeAtStart = 0;
    if (SUCCEEDED(layout->GetFontSize(0, &sizeAtStart, nullptr))) size = std::max(size, sizeAtStart);
    const float margin = std::ceil(size) + 1;
    const float maxWidth = layout->GetMaxWidth(), maxHeight = layout->GetMaxHeight();
    RECT box{LONG(std::floor(at.x - margin)), LONG(std::floor(at.y - margin)),
             LONG(std::ceil(at.x + maxWidth + margin)), LONG(std::ceil(at.y + maxHeight + margin))};
    if (recording_) {
        // Whole, so that it can be drawn again under other clips; kept cut to its ink.
        const int w = box.right - box.left, h = box.bottom - box.top;
        // The text origin is passed relative to the box and keeps its fraction, so the glyphs sit
        // at the same subpixel position as asked for.
        std::vector<uint8_t> coverage = Nimb::textCoverage(device->dwriteFactory.Get(), layout, w, h,
                                                           at.x - float(box.left), at.y - float(box.top));
        if (coverage.empty()) {
            recorded_.complete = false;
            return;
        }
        // The clip applies only to what is drawn now; the recording keeps the whole text.
        blend(box, rgba, [&](size_t i) { return float(coverage[i]) / 255.0f; });
        // Starts inside out and grows with each inked pixel, right and bottom being exclusive. If
        // nothing is found, right stays at 0, and no piece is stored.
        int left = w, top = h, right = 0, bottom = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (coverage[size_t(y) * w + x]) {
                    left = std::min(left, x);
                    right = std::max(right, x + 1);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y + 1);
                }
        if (right <= left) return;  // no ink
        // Only the ink rectangle is kept, its rows packed without gaps, because drawPixels indexes
        // it by the piece's own width.
        std::vector<uint8_t> ink(size_t(right - left) * (bottom - top));
        for (int y = top; y < bottom; ++y)
            std::copy_n(&coverage[size_t(y) * w + left], right - left, &ink[size_t(y - top) * (right - left)]);
        recorded_.pieces.push_back(TextPixels::Piece{box.left + left - recordOrigin_.x, box.top + top - recordOrigin_.y,
                                                     right - left, bottom - top, std::move(ink)});
        return;
    }
    RECT area{};
    const RECT inside = clip();
    if (!IntersectRect(&area, &box, &inside)) return;
    // Without recording, only the visible part is rasterised. The coverage is then laid out over
    // area, so blend must be given area and not the full box.
    std::vector<uint8_t> coverage =
        Nimb::textCoverage(device->dwriteFactory.Get(), layout, area.right - area.left, area.bottom - area.top,
                           at.x - float(area.left), at.y - float(area.top));
    if (coverage.empty()) return;
    blend(area, rgba, [&](size_t i) { return float(coverage[i]) / 255.0f; });
}
