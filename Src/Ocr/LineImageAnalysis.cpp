// Pure measurements over the recognised picture; only markBoldLines changes its arguments.
#include "Ocr/LineImageAnalysis.h"

#include <algorithm>
#include <cmath>

namespace {

struct Pixel {
    int r, g, b, a;
};

// Reads BGRA without a range check: callers must have passed usableImage and keep col and row
// inside the picture.
Pixel pixelAt(const OcrImage& image, int W, int col, int row) {
    const uint8_t* p = image.data() + (static_cast<size_t>(row) * W + col) * 4;
    return {p[2], p[1], p[0], p[3]};
}

// Reorders the values and must not get an empty vector. An even count gives the upper of the two
// middle values: 1, 2, 3, 4 gives 3.
template <typename T>
T medianOf(std::vector<T>& values) {
    auto mid = values.begin() + values.size() / 2;
    std::nth_element(values.begin(), mid, values.end());
    return *mid;
}

struct ClampedBox {
    int x0, y0, x1, y1;
};

// The result holds at least one pixel and stays inside the picture, even for a box that lies
// outside: x = -5 with w = 2 gives columns 0 to 1, the end exclusive. W and H must be positive.
ClampedBox clampBox(int W, int H, float x, float y, float w, float h) {
    ClampedBox b;
    b.x0 = std::clamp(static_cast<int>(std::floor(x)), 0, W - 1);
    b.x1 = std::clamp(static_cast<int>(std::ceil(x + w)), b.x0 + 1, W);
    b.y0 = std::clamp(static_cast<int>(std::floor(y)), 0, H - 1);
    b.y1 = std::clamp(static_cast<int>(std::ceil(y + h)), b.y0 + 1, H);
    return b;
}

// Spread of the channels relative to the brightest one, 0 for greys; black returns early to avoid
// dividing by zero.
float saturation(int r, int g, int b) {
    int mx = std::max({r, g, b}), mn = std::min({r, g, b});
    return mx < 1 ? 0.f : float(mx - mn) / float(mx);
}

uint32_t rgba(int r, int g, int b) {
    return (uint32_t(r) << 24) | (uint32_t(g) << 16) | (uint32_t(b) << 8) | 0xFF;
}

// Visits the pixels of a line's clamped box that belong to the line (inside its quad when skewed, not transparent).
template <typename Visit>
void forLinePixels(const OcrImage& image, int W, int H, const OcrLine& line, Visit visit) {
    ClampedBox b = clampBox(W, H, line.x, line.y, line.w, line.h);
    for (int row = b.y0; row < b.y1; ++row)
        for (int col = b.x0; col < b.x1; ++col) {
            // Tests the pixel's centre, because the upright box of a skewed line also covers
            // corners outside its quad.
            if (line.rotated && !pointInQuad(line, col + 0.5f, row + 0.5f)) continue;
            Pixel p = pixelAt(image, W, col, row);
            if (p.a <= 31) continue;
            visit(col, row, p);
        }
}

}  // namespace

// The weights add up to 1000, so the result stays within 0 to 255.
int luma(int r, int g, int b) { return (r * 299 + g * 587 + b * 114) / 1000; }

// The size is computed in size_t so that a large picture does not overflow int. pixelAt relies on
// this check.
bool usableImage(const OcrImage& image, int W, int H) {
    return !image.empty() && W > 0 && H > 0 && image.size() >= static_cast<size_t>(W) * H * 4;
}

// Samples the rim of the box and takes the median of each channel on its own, so a few glyph
// pixels touching the rim do not shift the background. The result may be a mix that no single
// pixel has.
std::optional<BorderColor> borderMedianColor(const OcrImage& image, int W, int H, float x, float y, float w, float h) {
    if (!usableImage(image, W, H)) return std::nullopt;
    // Left and top may be negative here; sample skips those positions, while right and bottom are
    // cut to the picture.
    int i0 = static_cast<int>(std::floor(x)), j0 = static_cast<int>(std::floor(y));
    int i1 = std::min(static_cast<int>(std::ceil(x + w)), W), j1 = std::min(static_cast<int>(std::ceil(y + h)), H);
    if (i1 - i0 <= 0 || j1 - j0 <= 0) return std::nullopt;
    // Boxes lower than 8 pixels give a rim one pixel deep, since a second ring would soon reach
    // the text; others give two.
    int depth = (j1 - j0) / 4 < 2 ? 1 : 2;
    std::vector<int> rs, gs, bs;
    auto sample = [&](int col, int row) {
        if (col < 0 || row < 0 || col >= W || row >= H) return;
        Pixel p = pixelAt(image, W, col, row);
        if (p.a < 32) return;
        rs.push_back(p.r);
        gs.push_back(p.g);
        bs.push_back(p.b);
    };
    for (int d = 0; d < depth; ++d) {
        for (int col = i0; col < i1; ++col) {
            sample(col, j0 + d);
            sample(col, j1 - d - 1);
        }
        for (int row = j0; row < j1; ++row) {
            sample(i0 + d, row);
            sample(i1 - d - 1, row);
        }
    }
    if (rs.size() < 2) return std::nullopt;
    return BorderColor{medianOf(rs), medianOf(gs), medianOf(bs)};
}

// Each line casts one vote with its border colour, whatever its size, so one large coloured block
// does not outweigh many lines on the page. The ink follows from whether the page is dark.
std::pair<uint32_t, uint32_t> estimatePageColors(const OcrImage& image, int W, int H, const std::vector<OcrLine>& lines) {
    std::vector<int> rs, gs, bs;
    for (const OcrLine& line : lines)
        if (auto c = borderMedianColor(image, W, H, line.x, line.y, line.w, line.h)) {
            rs.push_back(c->r);
            gs.push_back(c->g);
            bs.push_back(c->b);
        }
    if (rs.empty()) return {kPageColorDefault, kInkOnLight};
    BorderColor page{medianOf(rs), medianOf(gs), medianOf(bs)};
    return {page.rgba(), page.dark() ? kInkOnDark : kInkOnLight};
}

// Height in rows from the first to the last row with enough ink, or 0 when the box is too small or
// too empty. firstRow counts from the top of the clamped box and is written only on success.
float inkRowExtent(const OcrImage& image, int W, int H, float x, float y, float w, float h, int* firstRow) {
    if (!usableImage(image, W, H)) return 0;
    ClampedBox b = clampBox(W, H, x, y, w, h);
    int bw = b.x1 - b.x0, bh = b.y1 - b.y0;
    if (bw <= 3 || bh <= 3) return 0;
    auto lumaAt = [&](int col, int row) {
        Pixel p = pixelAt(image, W, col, row);
        return luma(p.r, p.g, p.b);
    };
    std::vector<int> border;
    for (int col = b.x0; col < b.x1; ++col) {
        border.push_back(lumaAt(col, b.y0));
        border.push_back(lumaAt(col, b.y1 - 1));
    }
    for (int row = b.y0; row < b.y1; ++row) {
        border.push_back(lumaAt(b.x0, row));
        border.push_back(lumaAt(b.x1 - 1, row));
    }
    if (border.size() < 4) return 0;
    int t = medianOf(border);
    std::vector<int> counts(bh, 0);
    for (int row = b.y0; row < b.y1; ++row)
        for (int col = b.x0; col < b.x1; ++col) {
            int l = lumaAt(col, row);
            // Ink is at least 41 luma steps away from the border, on the side with more room: a
            // border of 250 takes pixels below 210, a border of 30 those above 70.
            if (t > 128 ? l < t - 40 : l > t + 40) ++counts[row - b.y0];
        }
    int m = *std::max_element(counts.begin(), counts.end());
    // The busiest row needs at least 2 ink pixels, and more in wide boxes: 5 for a width of 200.
    // This drops specks.
    if (m < std::max(2, bw / 40)) return 0;
    // Rows with under a tenth of the busiest row's ink do not extend the result: with m = 50 a row
    // needs 5 pixels. Gaps between the first and last such row still count.
    int q = std::max(1, static_cast<int>(std::floor(0.1 * m)));
    int first = -1, last = -1;
    for (int i = 0; i < bh; ++i)
        if (counts[i] >= q) {
            if (first < 0) first = i;
            last = i;
        }
    if (first < 0) return 0;
    if (firstRow) *firstRow = first;
    return float(last - first + 1);
}

// Estimates stem thickness from the lengths of horizontal ink runs. Returns 0 when nothing can be
// measured.
float strokeWidth(const OcrImage& image, int W, int H, const OcrLine& line) {
    if (!usableImage(image, W, H)) return 0;
    ClampedBox b = clampBox(W, H, line.x, line.y, line.w, line.h);
    if (b.x1 - b.x0 <= 3 || b.y1 - b.y0 <= 3) return 0;
    auto bg = borderMedianColor(image, W, H, line.x, line.y, line.w, line.h);
    if (!bg) return 0;
    std::vector<int> runs;
    for (int row = b.y0; row < b.y1; ++row) {
        int run = 0;
        for (int col = b.x0; col < b.x1; ++col) {
            Pixel p = pixelAt(image, W, col, row);
            int d = std::max({std::abs(p.r - bg->r), std::abs(p.g - bg->g), std::abs(p.b - bg->b)});
            if (d > 48) {
                ++run;
            } else if (run > 0) {
                runs.push_back(run);
                run = 0;
            }
        }
        // A stroke that touches the right edge has no background pixel after it to end its run.
        if (run > 0) runs.push_back(run);
    }
    if (runs.size() < 8) return 0;
    std::sort(runs.begin(), runs.end());
    // The lower quartile stays near the vertical stems; horizontal bars and joined letters give
    // long runs that would lift a median.
    return float(runs[runs.size() / 4]);
}

// Compares each tall line's stroke thickness relative to its height with the median of the short
// lines, which serve as the body text. Earlier bold flags are cleared first, and without a
// measurable short line none is set.
void markBoldLines(const OcrImage& image, int W, int H, std::vector<OcrLine>& lines, float scale) {
    for (OcrLine& line : lines) line.bold = false;
    float e = 24 * (scale > 0 ? scale : 1);
    std::vector<float> ratios(lines.size(), 0), samples;
    for (size_t i = 0; i < lines.size(); ++i) {
        const OcrLine& line = lines[i];
        if (line.text.empty() || line.h < 2) continue;
        float s = strokeWidth(image, W, H, line);
        if (s <= 0) continue;
        // Skipped lines keep a ratio of 0, which the final loop takes as not measured.
        ratios[i] = s / std::max(line.h, 1.f);
        if (line.h < e) samples.push_back(ratios[i]);
    }
    if (samples.empty()) return;
    std::sort(samples.begin(), samples.end());
    float r = samples[samples.size() / 2];
    for (size_t i = 0; i < lines.size(); ++i) {
        OcrLine& line = lines[i];
        // The line must be a quarter heavier than the body text and reach 0.12 in any case: r =
        // 0.08 gives 0.12, r = 0.1 gives 0.125.
        if (!line.text.empty() && line.h >= e && ratios[i] > 0 && ratios[i] >= std::max(1.25f * r, 0.12f))
            line.bold = true;
    }
}

// Colour of the ink as 0xRRGGBBFF, or 0 when too few pixels stand out from the border colour.
uint32_t lineTextColor(const OcrImage& image, int W, int H, const OcrLine& line) {
    auto bg = borderMedianColor(image, W, H, line.x, line.y, line.w, line.h);
    if (!bg) return 0;
    struct Candidate {
        int d, r, g, b;
    };
    std::vector<Candidate> candidates;
    int dmax = 0;
    forLinePixels(image, W, H, line, [&](int, int, Pixel p) {
        int d = std::abs(p.r - bg->r) + std::abs(p.g - bg->g) + std::abs(p.b - bg->b);
        dmax = std::max(dmax, d);
        if (d >= 60) candidates.push_back({d, p.r, p.g, p.b});
    });
    if (dmax < 60 || candidates.size() < 8) return 0;
    // Keeps the pixels farthest from the background, so that blended glyph edges do not dilute the
    // colour: with dmax = 500 they need a distance of 310.
    int threshold = std::max(60, static_cast<int>(std::floor(0.62 * dmax)));
    std::vector<int> rs, gs, bs;
    for (const Candidate& c : candidates)
        if (c.d >= threshold) {
            rs.push_back(c.r);
            gs.push_back(c.g);
            bs.push_back(c.b);
        }
    if (rs.size() < 6) return 0;
    int mr = medianOf(rs), mg = medianOf(gs), mb = medianOf(bs);
    if (saturation(mr, mg, mb) > 0.35f) return rgba(mr, mg, mb);
    // Ink with little colour is snapped to one of two standard inks; 210000 is a luma of 210
    // before the division by 1000.
    return 299 * mr + 587 * mg + 114 * mb >= 210000 ? kInkOnDark : kInkOnLight;
}

// Finds coloured stretches in a line of neutral text. Each pixel that is saturated and differs
// from both background and text colour falls into one of 64 slices along the line; neighbouring
// filled slices form a run. out is cleared even when the result is false.
bool lineColorRuns(const OcrImage& image, int W, int H, const OcrLine& line, uint32_t textColor,
                   std::vector<ColorRun>& out) {
    out.clear();
    if (line.text.size() < 2) return false;
    int tr = (textColor >> 24) & 0xFF, tg = (textColor >> 16) & 0xFF, tb = (textColor >> 8) & 0xFF;
    // Text that has a colour of its own is not searched.
    if (std::max({tr, tg, tb}) - std::min({tr, tg, tb}) >= 28) return false;
    auto bg = borderMedianColor(image, W, H, line.x, line.y, line.w, line.h);
    if (!bg) return false;
    float c = std::cos(line.angle), s = std::sin(line.angle);
    float s0 = line.x, s1 = line.x + line.w;
    // For a skewed line the extent is measured along its direction, by projecting the four corners
    // onto the unit vector (c, s).
    if (line.rotated) {
        s0 = 1e30f;
        s1 = -1e30f;
        for (int i = 0; i < 4; ++i) {
            float along = line.quadX[i] * c + line.quadY[i] * s;
            s0 = std::min(s0, along);
            s1 = std::max(s1, along);
        }
    }
    float length = std::max(s1 - s0, 1.f);
    struct Bucket {
        int count = 0;
        long r = 0, g = 0, b = 0;
    };
    Bucket buckets[64];
    forLinePixels(image, W, H, line, [&](int col, int row, Pixel p) {
        int diff = std::max({std::abs(p.r - bg->r), std::abs(p.g - bg->g), std::abs(p.b - bg->b)});
        if (diff < 50) return;
        if (std::max({p.r, p.g, p.b}) <= 0 || saturation(p.r, p.g, p.b) < 0.35f) return;
        if (std::abs(p.r - tr) + std::abs(p.g - tg) + std::abs(p.b - tb) < 45) return;
        float pos = line.rotated ? (row + 0.5f) * s + (col + 0.5f) * c : col + 0.5f;
        // With a length of 320 each slice covers 5 pixels, so 162.5 along the line falls into
        // slice 32. The clamp catches positions just past either end.
        int k = std::clamp(static_cast<int>(std::floor((pos - s0) / length * 64)), 0, 63);
        Bucket& bucket = buckets[k];
        ++bucket.count;
        bucket.r += p.r;
        bucket.g += p.g;
        bucket.b += p.b;
    });
    for (int a = 0; a < 64;) {
        if (buckets[a].count == 0) {
            ++a;
            continue;
        }
        int b = a;
        Bucket sum;
        // An empty slice ends the run, not a change of hue, so touching colours are averaged
        // together.
        while (b < 64 && buckets[b].count > 0) {
            sum.count += buckets[b].count;
            sum.r += buckets[b].r;
            sum.g += buckets[b].g;
            sum.b += buckets[b].b;
            ++b;
        }
        // Runs of one slice or fewer than 4 pixels are taken as noise. Slices 16 to 31 give start
        // 0.25 and end 0.5, fractions of the line's length.
        if (b - a >= 2 && sum.count >= 4) {
            int r = int(sum.r / sum.count), g = int(sum.g / sum.count), bl = int(sum.b / sum.count);
            // Averaging different hues can leave a grey, so the saturation is tested again.
            if (saturation(r, g, bl) >= 0.35f) out.push_back({a / 64.f, b / 64.f, rgba(r, g, bl)});
        }
        a = b;
    }
    std::sort(out.begin(), out.end(), [](const ColorRun& l, const ColorRun& r) { return l.start < r.start; });
    return !out.empty();
}

// Looks for a small separate mark before the text at x and returns its left column, or -1. The
// strip runs from two line heights left of x to 0.8 right of it, so that the start of the text is
// seen as well.
float findBulletGlyph(const OcrImage& image, int W, int H, float x, float y, float lineHeight) {
    if (!usableImage(image, W, H)) return -1;
    float e = std::max(lineHeight, 1.f);
    if (e < 6) return -1;
    int y0 = std::clamp(static_cast<int>(std::floor(y)), 0, H - 1);
    int y1 = std::clamp(static_cast<int>(std::ceil(y + e)), y0 + 1, H);
    int c0 = std::clamp(static_cast<int>(std::floor(x - 2 * e)), 0, W - 1);
    int c1 = std::clamp(static_cast<int>(std::ceil(x + 0.8f * e)), c0 + 1, W);
    if (c1 - c0 < 6 || y1 - y0 < 6) return -1;
    auto lumaAt = [&](int col, int row) {
        Pixel p = pixelAt(image, W, col, row);
        return luma(p.r, p.g, p.b);
    };
    std::vector<int> border;
    for (int col = c0; col < c1; ++col) {
        border.push_back(lumaAt(col, y0));
        border.push_back(lumaAt(col, y1 - 1));
    }
    for (int row = y0; row < y1; ++row) {
        border.push_back(lumaAt(c0, row));
        border.push_back(lumaAt(c1 - 1, row));
    }
    int bgLuma = medianOf(border);
    int n = c1 - c0;
    std::vector<int> count(n, 0), first(n, -1), last(n, -1);
    for (int col = c0; col < c1; ++col)
        for (int row = y0; row < y1; ++row) {
            int l = lumaAt(col, row);
            if (bgLuma <= 128 ? l > bgLuma + 40 : l < bgLuma - 40) {
                int k = col - c0;
                // The old count is 0 at the column's first ink pixel, so first keeps the topmost
                // row and last ends up with the lowest.
                if (count[k]++ == 0) first[k] = row;
                last[k] = row;
            }
        }
    struct Run {
        int a, b;
    };
    std::vector<Run> runs;
    for (int k = 0; k < n;) {
        if (count[k] == 0) {
            ++k;
            continue;
        }
        int start = k;
        while (k < n && count[k] > 0) ++k;
        // Runs are stored in picture columns, while count, first and last are indexed from c0.
        runs.push_back({start + c0, k - 1 + c0});
    }
    for (size_t i = 0; i < runs.size(); ++i) {
        int a = runs[i].a, b = runs[i].b;
        // Ink reaching this far right belongs to the text, and the runs go left to right, so no
        // bullet can follow.
        if (b >= x + 0.35f * e) return -1;
        int top = H, bottom = -1;
        for (int col = a; col <= b; ++col) {
            top = std::min(top, first[col - c0]);
            bottom = std::max(bottom, last[col - c0]);
        }
        // After the last run the gap is measured to the end of the strip.
        int next = i + 1 < runs.size() ? runs[i + 1].a : c1;
        float centre = (top + bottom) / 2.f - y0;
        // For a line height of 20 the mark may be 10 wide and 11 high, its centre 3.6 to 17 below
        // the strip's top, with at least 3.6 empty columns after it. Letters usually fail on
        // height or gap.
        if (top < bottom && b - a + 1 <= 0.5f * e && bottom - top + 1 <= 0.55f * e && centre >= 0.18f * e &&
            centre <= 0.85f * e && next - b - 1 >= std::max(0.18f * e, 2.f))
            return float(a);
    }
    return -1;
}

// Scales the corners before measuring, because unequal sx and sy change the angle as well as the
// lengths. Corners 0 to 1 and 3 to 2 run along the text.
QuadGeometry quadGeometry(const OcrLine& line, float sx, float sy) {
    QuadGeometry q;
    if (!line.rotated) return q;
    float px[4], py[4];
    for (int i = 0; i < 4; ++i) {
        px[i] = sx * line.quadX[i];
        py[i] = sy * line.quadY[i];
        q.centreX += px[i] / 4;
        q.centreY += py[i] / 4;
    }
    // Adding both long edges averages their directions, the longer one weighing more; the factor
    // turns radians into degrees.
    q.angleDegrees = std::atan2((py[2] - py[3]) + (py[1] - py[0]), (px[2] - px[3]) + (px[1] - px[0])) * 57.295776f;
    auto dist = [&](int a, int b) { return std::hypot(px[a] - px[b], py[a] - py[b]); };
    q.width = (dist(1, 0) + dist(2, 3)) / 2;
    q.height = (dist(3, 0) + dist(2, 1)) / 2;
    float turn = std::fabs(q.angleDegrees);
    // A turn of up to 1 degree or from 60 degrees on is not valid, nor is a quad of a pixel or
    // less in either size.
    q.valid = q.width > 1 && q.height > 1 && turn > 1 && turn < 60;
    return q;
}

// Smallest box around lines from to to - 1, turned by the first line's angle. An empty or overlong
// range gives an invalid box.
GroupQuadBox groupQuadBox(const std::vector<OcrLine>& lines, size_t from, size_t to, float sx, float sy) {
    GroupQuadBox box;
    if (from >= to || to > lines.size()) return box;
    QuadGeometry head = quadGeometry(lines[from], sx, sy);
    if (!head.valid) return box;
    float theta = head.angleDegrees / 57.295776f, c = std::cos(theta), s = std::sin(theta);
    float minU = 1e30f, maxU = -1e30f, minV = 1e30f, maxV = -1e30f, heights = 0;
    for (size_t i = from; i < to; ++i) {
        QuadGeometry q = quadGeometry(lines[i], sx, sy);
        // One unusable line invalidates the whole group.
        if (!q.valid) return GroupQuadBox{};
        heights += q.height;
        for (int k = 0; k < 4; ++k) {
            float x = sx * lines[i].quadX[k], y = sy * lines[i].quadY[k];
            // Turns the corner into axes along and across the text, where the box is a plain
            // minimum and maximum. At 30 degrees (100, 0) becomes u = 86.6, v = -50.
            float u = x * c + y * s, v = y * c - x * s;
            minU = std::min(minU, u);
            maxU = std::max(maxU, u);
            minV = std::min(minV, v);
            maxV = std::max(maxV, v);
        }
    }
    box.angleDegrees = head.angleDegrees;
    box.width = maxU - minU;
    box.height = maxV - minV;
    float uc = (minU + maxU) / 2, vc = (minV + maxV) / 2;
    // The reverse turn brings the centre back to page axes; minU and minV stay in the turned ones.
    box.centreX = uc * c - vc * s;
    box.centreY = uc * s + vc * c;
    box.minU = minU;
    box.minV = minV;
    box.meanLineHeight = heights / float(to - from);
    box.valid = box.width > 1 && box.height > 1 && box.meanLineHeight > 1;
    return box;
}

// Counts the edges crossed by a ray going right from the point; an odd number means inside,
// whichever way the corners run.
bool pointInQuad(const OcrLine& line, float x, float y) {
    bool inside = false;
    for (int i = 0, j = 3; i < 4; j = i++) {
        float xi = line.quadX[i], yi = line.quadY[i], xj = line.quadX[j], yj = line.quadY[j];
        // The first test passes only edges whose ends lie on different sides of y, so yj - yi is
        // never 0 in the division, and a corner shared by two edges is not counted twice when the
        // ray passes through it.
        if ((y < yi) != (y < yj) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) inside = !inside;
    }
    return inside;
}
