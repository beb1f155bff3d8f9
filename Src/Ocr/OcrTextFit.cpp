/*
 * Computes scale, visual offset and hit rectangle from plain numbers, without touching a text box.
 * The scale is settled first, because both the rotated and the upright placement depend on the
 * scaled width.
 */
#include "Ocr/OcrTextFit.h"

#include <algorithm>
#include <cmath>

OcrTextFit fitOcrText(const OcrTextTarget& t, float d, float e, float scale) {
    OcrTextFit fit;
    if (t.boxWidth <= 0 || t.boxHeight <= 0 || t.targetHeight <= 0 || d <= 0 || e <= 0) return fit;
    fit.applied = true;
    float fw = 1;
    if (t.shrinkOnly) fw = std::min(1.f, t.boxWidth / d);
    else if (d > 1.2f * t.boxWidth) fw = t.boxWidth / d;
    fit.fitScale = t.vertical ? std::min({1.f, t.boxWidth / d, 0.98f * t.boxHeight / e})
                              : std::min({1.f, fw, t.boxHeight * t.fillRatio / t.targetHeight});
    float s = fit.fitScale, scaled = d * s, m = scale > 0 ? scale : 1;
    auto snap = [m](float v) { return std::round(v * m) / m; };
    if (t.rotated) {
        float theta = t.angleDegrees * 3.14159265f / 180, c = std::cos(theta), sn = std::sin(theta);
        float b = t.align == 1 ? 0.f : t.align == 2 ? 1.f : -1.f;
        // Half the slack, applied along the baseline from the line's centre: box 200, text 160 and
        // left alignment give -20.
        float shift = (t.boxWidth - scaled) * b / 2;
        float cx = t.centreX + shift * c, cy = t.centreY + shift * sn;
        fit.offsetX = snap(cx - d / 2);
        fit.offsetY = snap(cy - e / 2);
        float halfW = (e * s / 2) * std::fabs(sn) + (scaled / 2) * std::fabs(c);
        float halfH = (e * s / 2) * std::fabs(c) + (scaled / 2) * std::fabs(sn);
        fit.rect = D2D1::RectF(cx - halfW, cy - halfH, cx + halfW, cy + halfH);
        return fit;
    }
    float u = t.boxX + (t.align == 1 ? (t.boxWidth - scaled) / 2 : t.align == 2 ? t.boxWidth - scaled : 0);
    // Scaling about the centre pulls the left edge in by (d - scaled) / 2, which is taken off
    // here: u = 10, d = 100, scaled = 80 gives offset 0, and the visible text starts at 10.
    fit.offsetX = snap(u - (d - scaled) / 2);
    fit.offsetY = snap((t.boxHeight - e) / 2 + t.boxY);
    float cx = fit.offsetX + d / 2, cy = fit.offsetY + e / 2;
    fit.rect = D2D1::RectF(cx - scaled / 2, cy - e * s / 2, cx + scaled / 2, cy + e * s / 2);
    return fit;
}
