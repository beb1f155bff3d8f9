/*
 * Finds the room and font size for a tilted line by working in its own axes, u along the text and
 * v across it. Neighbouring lines and the window edges limit the room; the font size is then
 * estimated from the line height and reduced by bisection until the measured text fits. Until the
 * end is reached the result stays invalid.
 */
#include "Ocr/RotatedLineLayout.h"

#include <algorithm>
#include <cmath>

#include "Ocr/OcrTextRules.h"

RotatedLineLayout rotatedLineLayout(const std::vector<OcrLine>& lines, size_t i, float sx, float sy,
                                    float windowWidth, float windowHeight, float scale, const MeasureHeight& measure) {
    RotatedLineLayout r;
    if (i >= lines.size()) return r;
    const OcrLine& line = lines[i];
    if (!line.rotated || line.vertical || line.displayText.empty()) return r;
    std::wstring text = line.bulletStart ? L"\u2022  " + stripLeadingBullet(line.displayText) : line.displayText;
    GroupQuadBox g = groupQuadBox(lines, i, i + 1, sx, sy);
    if (!g.valid) return r;
    float theta = g.angleDegrees / 57.295776f, c = std::cos(theta), s = std::sin(theta);
    r.box = g;
    r.pad = std::clamp(0.12f * g.meanLineHeight, 1.5f, 6.f);
    float w0 = std::max(g.width - 2 * r.pad, 4.f), h0 = std::max(g.height - 2 * r.pad, 4.f);

    // Along the line: up to the next tilted line that starts further along on the same row.
    float nextStart = 1e9f;
    for (size_t k = 0; k < lines.size(); ++k) {
        const OcrLine& o = lines[k];
        if (k == i || !o.rotated || o.vertical) continue;
        float minU = 1e30f, minV = 1e30f, maxV = -1e30f;
        for (int q = 0; q < 4; ++q) {
            float x = sx * o.quadX[q], y = sy * o.quadY[q];
            minU = std::min(minU, x * c + y * s);
            float v = y * c - x * s;
            minV = std::min(minV, v);
            maxV = std::max(maxV, v);
        }
        // Lines whose centres lie further apart across the text than half their summed thickness
        // are on different rows: for 20 and 30 the limit is 25.
        if (std::fabs((minV + maxV) / 2 - (g.minV + g.height / 2)) > ((maxV - minV) + g.height) / 2) continue;
        if (minU <= g.minU + 1) continue;
        nextStart = std::min(nextStart, minU);
    }
    float edge = 1e9f;
    // Solves x = u * c - v * s for the u at which the line comes within 14 pixels of the right
    // edge, using the side of the box that gets there first; the next line does the same for the
    // bottom.
    if (c > 0.2f) edge = (windowWidth - 14 + (g.minV + (s < 0 ? g.height : 0)) * s) / c;
    if (s > 0.2f) edge = std::min(edge, (windowHeight - 14 - (g.minV + (c > 0 ? g.height : 0)) * c) / s);
    r.availWidth = std::max(w0, std::min(4000.f, std::min(edge, nextStart) - g.minU - 2 * r.pad - 4));

    // Below the line: up to the next line when it is tilted too.
    float below = 1e9f;
    if (i + 1 < lines.size() && lines[i + 1].rotated && !lines[i + 1].vertical) {
        const OcrLine& n = lines[i + 1];
        float nextTop = 1e30f;
        for (int q = 0; q < 4; ++q) nextTop = std::min(nextTop, sy * n.quadY[q] * c - sx * n.quadX[q] * s);
        if (nextTop > g.minV) below = nextTop - g.minV;
    }
    r.availHeight = std::max(below - 2 * r.pad - 3, h0);

    float est = std::max(3.f, 0.72f * g.meanLineHeight);
    bool sourceCjk = containsCjk(line.text), targetCjk = containsCjk(text);
    // A line height of 50 gives est 36; for CJK at scale 1.25 that is 36 / 1.2 = 30 DIPs, or 28.5
    // when the translation has no CJK.
    r.fontSize = std::clamp(est / ((sourceCjk ? 0.96f : 0.8f) * scale) * ((targetCjk || !sourceCjk) ? 1.f : 0.95f),
                            6 / scale, 300 / scale);

    // Shrinking stops at 8 DIPs or 40 percent, whichever is larger: 0.5 for a size of 16.
    float minFill = std::clamp(8 / std::max(r.fontSize, 1.f), 0.4f, 1.f);
    float wrapWidth = std::max(r.availWidth - 8, 4.f) / scale;
    float h = measure(text, r.fontSize, wrapWidth);
    if (r.availHeight >= std::max(h, 0.f)) {
        r.fill = 1;
    } else {
        float lo = minFill, hi = 1;
        // lo is a share that fits, or minFill, which is used even if the text is still too high.
        for (int step = 0; step < 18; ++step) {
            float mid = (lo + hi) / 2;
            if (r.availHeight >= std::max(measure(text, mid * r.fontSize, wrapWidth), 0.f)) lo = mid;
            else hi = mid;
        }
        r.fill = std::max(lo, minFill);
    }
    r.valid = true;
    return r;
}
