// Translated paragraphs over the recognised ones: spread over the paragraph's own lines where the translation
// fits line by line, one rotated box over a tilted paragraph, or one box over the paragraph's area that pushes
// the later paragraphs down when it grows taller than its source (the wheel then scrolls them).
#include <algorithm>
#include <cmath>

#include "Nimb/TextBox.h"
#include "Ocr/OcrText.h"
#include "Ocr/OcrTextMeasure.h"
#include "Ocr/OcrTextRules.h"
#include "Ocr/RotatedLineLayout.h"
#include "Ocr/ToolOcr.h"
#include "Ocr/TranslatedLineSplit.h"

using namespace Nimb;

namespace {

// Degrees in one radian; dividing by it turns an angle in degrees into the radians that cos and
// sin take.
constexpr float kDegrees = 57.295776f;

float middleOf(std::vector<float> values) {
    // Takes a copy, so sorting leaves the caller's list alone. With an even count the upper middle
    // is returned, 3 for 1, 2, 3, 4; an empty list gives 0, which callers treat as no value.
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The paragraph that starts at a line: the line after it (consecutive vertical paragraphs join into one) and its
// translated text, a bullet in front when its source has one.
struct ParagraphSpan {
    size_t end = 0;
    bool vertical = false;
    std::wstring text;
};

// The start must be a valid line. The end returned is at least start + 1, which keeps the caller's
// loop moving even over a paragraph without text.
ParagraphSpan paragraphSpan(const std::vector<OcrLine>& lines, size_t start, bool bullet) {
    const size_t n = lines.size();
    size_t e = start + 1;
    while (e < n && lines[e].blockIndex == lines[start].blockIndex) ++e;
    const OcrLine& first = lines[start];
    ParagraphSpan span;
    if (!first.vertical) {
        span.end = e;
        // The translation of a horizontal paragraph is read from its first line alone; later lines
        // only extend the range.
        span.text = first.displayText;
        // The bullet already in the text is stripped first, so the line does not get two.
        if (!span.text.empty() && bullet) span.text = L"\u2022  " + stripLeadingBullet(span.text);
        return span;
    }
    std::vector<std::pair<size_t, size_t>> verticalRanges{{start, e}};
    // Vertical paragraphs are gathered across block boundaries until a horizontal line or the end;
    // each block keeps its own range so that its text becomes a separate line of the joined text.
    while (e < n && lines[e].vertical) {
        size_t e2 = e + 1;
        while (e2 < n && lines[e2].blockIndex == lines[e].blockIndex) ++e2;
        verticalRanges.push_back({e, e2});
        e = e2;
    }
    span.end = e;
    span.vertical = true;
    for (auto [a, b] : verticalRanges) {
        std::wstring piece = lines[a].displayText;
        // A vertical block without a translation falls back to its recognised lines, joined
        // without a separator.
        if (piece.empty())
            for (size_t k = a; k < b; ++k) piece += lines[k].text;
        if (piece.empty()) continue;
        if (!span.text.empty()) span.text += L'\n';
        span.text += piece;
    }
    return span;
}

// The font size (DIPs) from the source's text height, narrowed to the source's width.
float sourceFont(const OcrLine& first, float est, float sx, float s, bool targetCjk, bool sourceCjk) {
    // Limits and result are in DIPs while est is in pixels, hence the divisions by the scale.
    const float minFont = 7 / s, maxFont = 300 / s;
    float k = sourceCjk ? 0.96f : 0.8f, f = sourceCjk ? 0.98f : 1.0f;
    float font = std::clamp(est * f / (k * s), minFont, maxFont);
    float wm = 0, hm = 0;
    if (measureTextSize(first.text, font, s, first.bold, wm, hm)) {
        float divisor = k * font * s;
        float r1 = divisor > 0 ? est * f / divisor : 1;
        // Narrows the font when the source's own text, set at this size, comes out wider than the
        // line: 200 measured against 150 gives 0.75, so 20 becomes 15. One pass never goes below
        // half, and a failed measurement leaves the size alone.
        float r2 = wm > 0 ? std::max(1.0f, sx * first.w) / wm : 1;
        font *= std::clamp(std::min(r1, r2), 0.5f, 1.0f);
    }
    // Only a CJK source translated into non-CJK text is set 5 percent smaller; the lower limit is
    // applied again because the narrowing may have gone under it.
    return std::max(minFont, font * ((targetCjk || !sourceCjk) ? 1.0f : 0.95f));
}

// A bold source stays bold alone, or as a paragraph whose lines are clearly taller than the usual ones.
bool paragraphBold(const std::vector<OcrLine>& lines, const std::vector<float>& keptSize, size_t start, size_t end,
                   float refSize) {
    if (!lines[start].bold) return false;
    if (end - start == 1) return true;
    std::vector<float> kept;
    // Sizes under 3 count as unknown and stay out of the median.
    for (size_t q = start; q < end; ++q)
        if (keptSize[q] >= 3) kept.push_back(keptSize[q]);
    float med = middleOf(kept);
    // With a usual size of 20 the median must exceed 24. If the usual size is unknown, a paragraph
    // of several lines is not bold.
    return med > 3 && med > 1.2f * refSize && refSize > 3;
}

// Per line, the smallest fill of the rotated lines set in about the same size, so that they read alike.
std::vector<float> sharedRotatedFill(const std::vector<RotatedLineLayout>& layouts) {
    const size_t n = layouts.size();
    std::vector<float> sharedFill(n, 0);
    for (size_t i = 0; i < n; ++i) {
        if (!layouts[i].valid) continue;
        float f = layouts[i].fontSize, best = layouts[i].fill;
        // The tolerance follows line i's own size, so it is not mutual: 12 accepts 10 (2 is within
        // 2.16), but 10 does not accept 12 (2 is over 1.8).
        for (size_t j = 0; j < n; ++j)
            if (layouts[j].valid && std::fabs(layouts[j].fontSize - f) <= std::max(1.2f, 0.18f * f))
                best = std::min(best, layouts[j].fill);
        // An invalid layout keeps 0, which placeRotatedParagraph reads as no shared fill.
        sharedFill[i] = best;
    }
    return sharedFill;
}

// Where the next text to the right of P on the rows from top to bottom begins (lines start..end left out), or W.
float nextTextToTheRight(const std::vector<OcrLine>& lines, size_t start, size_t end, float P, float top,
                         float bottom, float sx, float sy, float W) {
    float limit = W;
    for (size_t o = 0; o < lines.size(); ++o) {
        if (o >= start && o < end) continue;
        float ox = sx * lines[o].x, oTop = sy * lines[o].y, oBottom = sy * (lines[o].y + lines[o].h);
        // A line counts when its left edge lies more than half a pixel right of P and its rows
        // overlap the given ones by more than nothing; merely touching rows do not limit the
        // width.
        if (ox > P + 0.5f && std::min(oBottom, bottom) - std::max(oTop, top) > 0) limit = std::min(limit, ox);
    }
    return limit;
}

}  // namespace

// One paragraph of the translation on its way into the view: its lines, its text and where its source lies.
struct ToolOcr::TranslatedParagraph {
    size_t start = 0, end = 0;  // its lines
    bool vertical = false;      // consecutive vertical paragraphs, in one box
    std::wstring text;
    bool targetCjk = false, bold = false;
    float bottom = 0;                              // the source lines' bottom, view pixels
    float minX = 0, minY = 0, maxX = 0, maxY = 0;  // the source lines' extent, image pixels
    float est = 0;                                 // the source's text height, view pixels
    float font = 0, fontPx = 0;                    // the first guess of the size, DIPs and pixels
    float left = 0;          // where the text starts, view pixels
    float sourceWidth = 0;   // from there to the source's right edge
    float width = 0;         // from there to the next text on its rows (or the window edge)
    float sourceHeight = 0;  // the source's height
    uint32_t page = 0, ink = 0;
    float shiftedTop = 0;  // top moved down by the paragraphs above that grew
    GroupQuadBox quad;
    // Points into the layout list of layoutTranslatedParagraphs, which is filled before the first
    // paragraph is placed; growing that list later would leave this dangling.
    const RotatedLineLayout* rotated = nullptr;
    float sharedFill = 0;
};

// How far the paragraphs placed so far pushed the later ones down, and where the content ends.
struct ToolOcr::TranslatedFlow {
    // The shift only grows, since each placement takes the maximum of the old and new value.
    float shift = 0, contentBottom = 0;
};

// scrollNodes and scrollBaseTops must stay the same length and order, because onWheel pairs them
// by index. The base top is in view pixels with the scroll offset at 0.
void ToolOcr::addScrollNode(Node* node, float baseTop) {
    textNodes.push_back(node);
    scrollNodes.push_back(node);
    scrollBaseTops.push_back(baseTop);
}

// Works in two passes: first it measures what needs all lines at once, then it walks the
// paragraphs from first to last, since each one's top depends on the shift left by those before.
// The per-line lists are indexed by line number and must cover every line of the result.
void ToolOcr::layoutTranslatedParagraphs(const std::vector<float>& sizes, const std::vector<float>& keptSize,
                                         const std::vector<uint32_t>& colours, const std::vector<int32_t>& align,
                                         float leftQuartile) {
    const std::vector<OcrLine>& lines = result.lines;
    const size_t n = lines.size();
    const float sx = scaleX(), sy = scaleY(), s = scale, W = width, Hwin = height;
    auto measureHeight = [s](const std::wstring& text, float size, float maxWidthDip, bool bold = false) {
        return measureTextHeight(text, size, maxWidthDip, s, bold);
    };
    std::vector<float> tall;
    for (float k : keptSize)
        if (k >= 3) tall.push_back(k);
    const float refSize = middleOf(tall);

    std::vector<RotatedLineLayout> rotatedLayouts;
    for (size_t i = 0; i < n; ++i)
        rotatedLayouts.push_back(rotatedLineLayout(lines, i, sx, sy, W, Hwin, s,
                                                   [&](const std::wstring& t, float size, float wrap) {
                                                       return measureHeight(t, size, wrap, lines[i].bold);
                                                   }));
    // Needs the layouts of all lines, so it cannot be worked out inside the paragraph loop.
    const std::vector<float> sharedFill = sharedRotatedFill(rotatedLayouts);

    TranslatedFlow flow;
    for (size_t s0 = 0; s0 < n;) {
        const size_t start = s0;
        const OcrLine& first = lines[start];
        // In image pixels, with -1 for none. The picture is searched only when the line is not
        // already marked as a bullet and is neither rotated nor vertical.
        float bulletX = -1;
        if (!first.bulletStart && !first.rotated && !first.vertical)
            bulletX = findBulletGlyph(image, imageWidth, imageHeight, first.x, first.y, first.h);
        const ParagraphSpan span = paragraphSpan(lines, start, first.bulletStart || bulletX >= 0);
        const size_t e = span.end;
        const std::wstring& text = span.text;
        // Moved on before the skip below, which would otherwise repeat the same paragraph forever.
        s0 = e;
        if (!span.vertical && text.empty()) continue;

        const float top = sy * first.y;
        // Without a known size the first line's height stands in, at least one pixel, so later
        // divisions stay defined.
        const float est = sizes[start] > 0 ? sizes[start] : std::max(1.0f, sy * first.h);
        float right = -1e9f, bottom = -1e9f;
        float minX = 1e9f, minY = 1e9f, maxX = -1e9f, maxY = -1e9f;
        // The extent is kept in both spaces: view pixels place the text, image pixels sample the
        // border colour.
        for (size_t k = start; k < e; ++k) {
            right = std::max(right, sx * (lines[k].x + lines[k].w));
            bottom = std::max(bottom, sy * (lines[k].y + lines[k].h));
            minX = std::min(minX, lines[k].x), minY = std::min(minY, lines[k].y);
            maxX = std::max(maxX, lines[k].x + lines[k].w), maxY = std::max(maxY, lines[k].y + lines[k].h);
        }
        const bool targetCjk = containsCjk(text), sourceCjk = containsCjk(first.text);

        float font = sourceFont(first, est, sx, s, targetCjk, sourceCjk);

        float P = bulletX >= 0 ? bulletX * sx : sx * first.x;
        // Small indents are pulled to the common left edge: with the edge at 100 and a font of 20
        // pixels, a start at 130 moves to 100, while one at 170 is over 60 away and stays.
        if (bulletX < 0 && align[start] == 0 && P - leftQuartile > 0 && P - leftQuartile <= 3 * font * s) P = leftQuartile;

        // Width: as far as the next text on the paragraph's rows, or the window edge.
        const float M = std::max(1.0f, right - P);
        float v = M;
        if (!targetCjk) {
            const float limit = nextTextToTheRight(lines, start, e, P, top, bottom, sx, sy, W);
            // Never narrower than the source: from 100 with a source width of 300, a neighbour at
            // 520 allows 420, while one at 350 still leaves 300.
            v = std::max(M, std::min(limit, W) - P);
        }
        const bool bold = paragraphBold(lines, keptSize, start, e, refSize);

        const float J = std::max(1.0f, bottom - top);
        float h = measureHeight(text, font, v / s, bold);
        if (targetCjk)
            for (int step = 0; step < 3 && h > J && font > 8 / s; ++step) {
                // Scales by the overflow and 3 percent more, as wrapping changes with size: font
                // 20 with 60 needed and 40 there gives about 12.9. The loop ends when the text
                // fits, at the floor of 8 pixels, or after three steps.
                float next = std::max(8 / s, font * J / h * 0.97f);
                if (next >= font - 0.01f) break;
                font = next;
                h = measureHeight(text, font, v / s, bold);
            }

        uint32_t page = backgroundColor, ink = textColor;
        if (auto border = borderMedianColor(image, imageWidth, imageHeight, minX, minY, maxX - minX, maxY - minY)) {
            // The colour around the source replaces the default background, and the ink is then
            // chosen to contrast with it.
            page = border->rgba();
            ink = border->dark() ? kInkOnDark : kInkOnLight;
        }

        TranslatedParagraph p;
        p.start = start;
        p.end = e;
        p.vertical = span.vertical;
        p.text = text;
        p.targetCjk = targetCjk;
        p.bold = bold;
        p.bottom = bottom;
        p.minX = minX, p.minY = minY, p.maxX = maxX, p.maxY = maxY;
        p.est = est;
        p.font = font;
        p.fontPx = font * s;
        p.left = P;
        p.sourceWidth = M;
        p.width = v;
        p.sourceHeight = J;
        p.page = page;
        // A colour of 0 means none was found for the line, so the ink chosen from the background
        // is used.
        p.ink = colours[start] ? colours[start] : ink;
        p.shiftedTop = top + flow.shift;
        p.quad = groupQuadBox(lines, start, e, sx, sy);
        p.rotated = &rotatedLayouts[start];
        p.sharedFill = sharedFill[start];

        bool allRotated = true;
        for (size_t q = start; q < e; ++q) allRotated = allRotated && lines[q].rotated;
        // One tilted box needs every line rotated. Otherwise the line-by-line way is tried first,
        // and it must add nothing before it returns false, because the single box is then placed
        // for the same paragraph.
        if (!p.vertical && p.quad.valid && allRotated) placeRotatedParagraph(p, flow);
        else if (p.vertical || !placeParagraphOverLines(p, colours, flow)) placeParagraphBox(p, align[start] == 1, flow);
    }
    // Only the part below the window scrolls: content ending at 1250 in a window of 1000 gives
    // 250. With 0, onWheel does nothing.
    scrollMax = std::max(0.0f, flow.contentBottom - Hwin);
}

// One rotated box over a tilted paragraph.
void ToolOcr::placeRotatedParagraph(const TranslatedParagraph& p, TranslatedFlow& flow) {
    const float s = scale;
    const GroupQuadBox& g = p.quad;
    const RotatedLineLayout& r = *p.rotated;
    const std::wstring& text = p.text;
    const bool bold = p.bold;
    float theta = g.angleDegrees / kDegrees, c = std::cos(theta), sn = std::sin(theta);
    // d is the padding of both sides together. Where the first line has no valid layout, padding,
    // width and font size are all derived from the quad instead.
    float pad = r.valid ? r.pad : std::clamp(0.12f * g.meanLineHeight, 1.5f, 6.0f), d = 2 * pad;
    float avail = r.valid ? r.availWidth : std::max(4.0f, g.width - d);
    float rf = r.valid ? r.fontSize * (p.sharedFill > 0 ? p.sharedFill : r.fill)
                       : std::max(8.0f, 0.72f * g.meanLineHeight / (0.96f * s));
    float wrapped = std::max(0.0f, measureTextHeight(text, rf, std::max(avail - 8, 4.0f) / s, s, bold));
    // The box grows to hold the wrapped text but does not shrink below the source's quad.
    float boxH = std::max(d + wrapped + 3, g.height);
    float boxW = r.valid ? std::max(g.width, d + r.availWidth) : g.width;
    // u and vv are the box centre along the tilted axes, measured from the quad's low corner, so
    // extra size extends right and down along the text. The next line turns them into view
    // coordinates; at angle 0 they are cx and cy unchanged.
    float u = boxW / 2 + g.minU, vv = boxH / 2 + g.minV;
    float cx = u * c - vv * sn, cy = vv * c + u * sn;
    float a = std::clamp(0.06f * g.meanLineHeight, 2.0f, 4.0f);
    addRotatedPatch(cx, cy, boxW + 2 * a, boxH + 2 * a, g.angleDegrees, p.page);
    float tw = boxW - d > 4 ? boxW - d : 4, th = boxH - d > 4 ? boxH - d : 4;
    auto* node = root->add<OcrBlockText>();
    styleOcrTextBox(node);
    node->setPositionType(Flex::Absolute);
    // The position is that of the unturned box around the centre; the angle is set separately
    // below.
    node->setPosition(Flex::EdgeLeft, (cx - tw / 2) / s);
    node->setPosition(Flex::EdgeTop, (cy - th / 2) / s);
    node->setSize(tw / s, th / s);
    node->scrollbarEnabled = false;
    node->enabled = false;
    node->setTextColor(Color::fromRgba(p.ink));
    node->setBold(result.lines[p.start].bold);
    node->setFontSize(rf);
    node->setText(text);
    node->angleDegrees = g.angleDegrees;
    // Half the height a tilted box covers on screen: 200 by 40 at 30 degrees gives 20 * 0.866 +
    // 100 * 0.5, about 67. The content end needs this, not the box's own height.
    float halfH = th / 2 * std::fabs(c) + tw / 2 * std::fabs(sn);
    addScrollNode(node, cy - halfH);
    flow.contentBottom = std::max({flow.contentBottom, p.shiftedTop, cy + halfH});
}

// The translation spread line by line over the paragraph's own lines; false when it does not fit that way.
bool ToolOcr::placeParagraphOverLines(const TranslatedParagraph& p, const std::vector<uint32_t>& colours,
                                      TranslatedFlow& flow) {
    const std::vector<OcrLine>& lines = result.lines;
    const size_t n = lines.size(), start = p.start, e = p.end;
    const float sx = scaleX(), sy = scaleY(), s = scale, W = width;
    const float minFont = 7 / s;
    const bool bold = p.bold;
    // These lists are indexed from the paragraph's first line, not from the first line of the
    // result.
    std::vector<float> rooms, heights, pads, widths;
    std::vector<QuadGeometry> quads;
    for (size_t j = start; j < e; ++j) {
        const OcrLine& l = lines[j];
        QuadGeometry q = quadGeometry(l, sx, sy);
        float wj = q.valid ? q.width : std::max(1.0f, sx * l.w);
        float hj = q.valid ? q.height : std::max(1.0f, sy * l.h);
        float pj = 0.115f * std::min(wj, hj);
        float room = wj;
        if (q.valid) {
            float lim = W, cyj = q.centreY;
            for (size_t o = 0; o < n; ++o) {
                if (o >= start && o < e) continue;
                const OcrLine& ol = lines[o];
                QuadGeometry oq = quadGeometry(ol, sx, sy);
                float ocy = oq.valid ? oq.centreY : (ol.y + 0.5f * ol.h) * sy;
                float oh = oq.valid ? oq.height : std::max(1.0f, sy * ol.h);
                // Another line limits the room when it starts further right and shares the row,
                // meaning the centres are no further apart than half the two heights together: 22
                // for heights of 20 and 24.
                if (sx * ol.x > sx * l.x + 0.5f && std::fabs(ocy - cyj) <= (oh + hj) / 2)
                    lim = std::min(lim, sx * ol.x);
            }
            // A line may run on to its neighbour's left edge, and is not given less than its own
            // width.
            room = std::max(std::max(lim - sx * l.x, 1.0f), wj);
        }
        quads.push_back(q);
        widths.push_back(wj);
        heights.push_back(hj);
        pads.push_back(pj);
        rooms.push_back(room - 2 * pj);
    }
    const float minSize = p.targetCjk ? 13.0f : 11.0f;
    auto measureWidth = [&](const std::wstring& t, float size) {
        float w = 0, hh = 0;
        // A failed measurement reports a huge width, so the text counts as not fitting.
        return measureTextSize(t, size, s, bold, w, hh) ? w : 1e9f;
    };
    auto pieces = splitOverLines(p.text, rooms, p.font, minSize, minFont, measureWidth);
    // Nothing has been added to the view yet, so the caller can still choose the single box.
    if (!pieces) return false;
    float bottomEdge = p.shiftedTop;
    // Every source line is covered, also those that receive no piece of a shorter translation.
    for (size_t j = start; j < e; ++j) addLinePatch(lines[j], p.page);
    for (const LinePiece& piece : *pieces) {
        if (piece.text.empty()) continue;
        size_t j = piece.line, li = start + j;
        const OcrLine& l = lines[li];
        const QuadGeometry& q = quads[j];
        float boxW = std::max(1.0f, rooms[j]);
        float boxH = std::max(1.0f, heights[j] - 2 * pads[j]);
        float left, topPx, cx = 0, cy = 0;
        if (q.valid) {
            float mw = measureWidth(piece.text, piece.size);
            if (mw >= 1e9f) mw = q.width;
            // Moves the centre along the line's direction so that the text begins at the quad's
            // start: text 120 wide in a quad of 200 gives -40, so its centre lies 40 pixels before
            // the quad's.
            float cc = (std::min(mw, boxW) - q.width) / 2, th = q.angleDegrees / kDegrees;
            cx = q.centreX + cc * std::cos(th);
            cy = flow.shift + q.centreY + cc * std::sin(th);
            left = cx - boxW / 2;
            topPx = cy - boxH / 2;
        } else {
            left = sx * l.x + pads[j];
            topPx = flow.shift + sy * l.y + pads[j];
        }
        OcrText* node = makeOcrText(this, boxW, boxH, left, topPx, left / s, topPx / s,
                                    colours[li] ? colours[li] : p.ink, l.bold);
        node->shrinkOnly = true;
        if (q.valid) {
            node->rotated = true;
            node->angleDegrees = q.angleDegrees;
            node->centreX = cx;
            node->centreY = cy;
        }
        bool cjk = containsCjk(piece.text);
        // Turns the font size back into a text height with the factors of sourceFont: 20 at scale
        // 1 gives 16 for Latin text and 19.2 for CJK.
        node->targetHeight = (cjk ? 0.96f : 0.8f) * piece.size * s;
        node->fillRatio = cjk ? 0.98f : 1.0f;
        node->align = 0;
        node->setFontSize(piece.size);
        node->setText(piece.text);
        addScrollNode(node, topPx);
        bottomEdge = std::max(bottomEdge, topPx + boxH);
    }
    // p.bottom is the unshifted source bottom, so the difference is the whole shift and must not
    // be added to the old one: a bottom edge of 230 against 200 gives 30, also when 10 of it came
    // from above.
    flow.shift = std::max(flow.shift, bottomEdge - p.bottom);  // bottomEdge already holds the shift so far
    flow.contentBottom = std::max(flow.contentBottom, bottomEdge);
    return true;
}

// One box over the paragraph's area, its rows at the source's pitch; it pushes the later paragraphs down when it
// grows taller than its source.
void ToolOcr::placeParagraphBox(const TranslatedParagraph& p, bool centred, TranslatedFlow& flow) {
    const std::vector<OcrLine>& lines = result.lines;
    const OcrLine& first = lines[p.start];
    const size_t start = p.start, e = p.end;
    const float sx = scaleX(), sy = scaleY(), s = scale;
    const float P = p.left, v = p.width, J = p.sourceHeight, fontPx = p.fontPx;
    const std::wstring& text = p.text;
    const bool bold = p.bold;
    float font = p.font;
    if (p.vertical) {
        // The first guess comes from a line's height, which for a column is its length, so the
        // size is capped by the width: a source 40 wide allows at most 22.
        font = std::min(font, std::max(12.0f, 0.55f * p.sourceWidth));
        const float minSize = p.targetCjk ? 13.0f : 11.0f;
        for (int step = 0; step < 8; ++step) {
            float hh = measureTextHeight(text, font, v / s, s, bold);
            // Stops as soon as the text fits the source's height or the smallest size is reached;
            // at that size it may still be taller, and the box then grows.
            if (hh <= J || font <= minSize) break;
            float next = std::max(minSize, font * J / hh * 0.97f);
            if (next >= font - 0.01f) break;
            font = next;
        }
    }
    float h = measureTextHeight(text, font, v / s, s, bold);
    // One line measured with a width too large to wrap gives the row height; total height over it,
    // rounded, is the row count: 61 over 20 gives 3.
    float lineH = measureTextHeight(L"Hg", font, 100000, s, bold);
    int rows = lineH > 0 && h > 0 ? std::max(1, int(std::lround(h / lineH))) : 1;
    std::vector<float> gaps;
    // Only steps downwards count; lines side by side on one row give no pitch.
    for (size_t q = start + 1; q < e; ++q)
        if (float gap = sy * (lines[q].y - lines[q - 1].y); gap > 0) gaps.push_back(gap);
    float gap = middleOf(gaps), pitch = 0;
    // The source's pitch is taken over only if the translation needs no more rows than the source
    // has lines; otherwise pitch stays 0 and the box keeps its own spacing.
    if (lineH > 0 && e - start >= size_t(rows) && J > 1) {
        float pp = J / float(rows);
        if (gap > 0) pp = std::min(pp, gap);
        // With 90 pixels for 3 rows, a line gap of 28 and a font of 18 pixels, the pitch is 28,
        // inside the limits of 20.7 and 28.8 that keep rows from overlapping or drifting apart.
        pitch = std::clamp(pp, 1.15f * fontPx, 1.6f * fontPx);
    }
    // If measuring gave no height, the source's text height is used, so the box does not collapse.
    float boxHeight = std::max(1.0f, h > 0 ? h + 1 : p.est);
    if (pitch > 0) boxHeight = std::max(boxHeight, pitch * float(rows));
    float off = 0;
    int firstRow = 0;
    float ir = inkRowExtent(image, imageWidth, imageHeight, first.x, first.y, first.w, first.h, &firstRow) * sy;
    float il, it, iw, ih;
    if (ir > 0 && measureInkBounds(text, font, s, bold, il, it, iw, ih) && it > 0)
        off = std::clamp((float(firstRow) + first.y) * sy - it - p.shiftedTop, -fontPx, fontPx);
    const float boxTop = p.shiftedTop + off;
    auto* box = root->add<TextBox>();
    styleOcrTextBox(box);
    box->setPositionType(Flex::Absolute);
    box->setPosition(Flex::EdgeLeft, P / s);
    box->setPosition(Flex::EdgeTop, boxTop / s);
    box->setSize(v / s, boxHeight / s);
    box->setBackground(Color::fromRgba(p.page));
    box->setTextColor(Color::fromRgba(p.ink));
    box->setFontSize(font);
    if (pitch > 0) box->setLineSpacing(pitch / s);
    box->setBold(bold);
    box->scrollbarEnabled = false;
    if (centred) box->setAlignCenter(true);
    box->enabled = false;
    box->setText(text);
    addScrollNode(box, boxTop);
    const float bottomEdge = boxTop + boxHeight;
    // Spans both the source's extent and the new box, with 2 pixels around, because a translation
    // narrower or shorter than its source would leave parts of the source showing.
    addPatchRect(std::min(P, sx * p.minX) - 2, std::min(boxTop, sy * p.minY) - 2, std::max(P + v, sx * p.maxX) + 2,
                 std::max(bottomEdge, sy * p.maxY) + 2, p.page);
    flow.shift = std::max(flow.shift, bottomEdge - p.bottom);  // bottomEdge already holds the shift so far
    // A maximum, since a later paragraph can end higher than an earlier one beside it.
    flow.contentBottom = std::max(flow.contentBottom, bottomEdge);
}
