// The selection's frame, handles and information bar drawn on the CPU: the same shapes and texts as the
// Direct2D painters (CutMask.cpp, CutMaskInfoBar.cpp), in their order and colours.
#include <algorithm>
#include <cmath>
#include <optional>

#include "Capture/ChromePixels.h"
#include "Capture/CutMask.h"
#include "Tool/ToolbarChrome.h"

namespace {

bool coversArea(const D2D1_RECT_F& r) {
    return r.right > r.left && r.bottom > r.top;
}

D2D1_RECT_F grownBy(const D2D1_RECT_F& r, float by) {
    return D2D1::RectF(r.left - by, r.top - by, r.right + by, r.bottom + by);
}

// Clamps before scaling, because a value above 1 would not fit the 8-bit cast; 0.28 becomes 71.
// The colour takes alpha first.
Nimb::Color byteColor(const D2D1_COLOR_F& c) {
    auto byte = [](float v) { return uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); };
    return Nimb::Color{byte(c.a), byte(c.r), byte(c.g), byte(c.b)};
}

// A brush's colour; none without the brush (Direct2D then draws nothing with it either).
std::optional<Nimb::Color> brushColor(ID2D1SolidColorBrush* brush) {
    if (!brush) return std::nullopt;
    Nimb::Color c = byteColor(brush->GetColor());
    // Direct2D multiplies the brush's opacity into what it draws, so it is folded into the alpha
    // here: 200 at an opacity of 0.5 gives 100.
    c.a = uint8_t(std::lround(c.a * std::clamp(brush->GetOpacity(), 0.0f, 1.0f)));
    return c;
}

}  // namespace

// Tells whether paintOnCpu can draw the present state. Rounded corners, the shadow, code boxes and
// an open number field have no drawing code there, and neither do the slider and swatch that come
// with the first two, so those states need the Direct2D painters.
bool CutMask::canPaintOnCpu() {
    if (!hasSelection()) return true;
    const bool shadowShown = showBorder && shadowSize > 0 && dragMode == HitNone;
    return cornerRadius <= 0 && !shadowShown && shadowSize <= 0 && codeBoxes.empty() && editField == 0;
}

void CutMask::paintOnCpu(ChromePixels& canvas) {
    if (!hasSelection()) return;
    const float s = selectionScale();
    const std::optional<Nimb::Color> border = brushColor(borderBrush.Get());
    if (showBorder && border) {
        const float half = borderWidth * 0.5f;
        // Moves the path in by half the line's width, so a stroke centred on it stays inside the
        // selection: edges at 100 and 300 with a border of 2 give 101 and 299. A selection too
        // small for that is framed on its own edges.
        D2D1_RECT_F frame = grownBy(selection, -half);
        if (frame.right - frame.left < 1 || frame.bottom - frame.top < 1) frame = selection;
        canvas.strokeRect(frame, borderWidth, *border);
    }
    if (showHandles && border) {
        if (const std::optional<Nimb::Color> white = brushColor(handleBrush.Get())) {
            D2D1_RECT_F a = grownBy(selection, -borderWidth * 0.5f);
            if (a.right - a.left < 1 || a.bottom - a.top < 1) a = selection;
            const float half = 4 * s;
            const float cx = (a.left + a.right) * 0.5f, cy = (a.top + a.bottom) * 0.5f;
            // The corners and edge middles of the inset frame, clockwise from the top left, so the
            // handles sit on the middle of the border line.
            const D2D1_POINT_2F points[8] = {{a.left, a.top},     {cx, a.top},    {a.right, a.top},   {a.right, cy},
                                             {a.right, a.bottom}, {cx, a.bottom}, {a.left, a.bottom}, {a.left, cy}};
            for (const D2D1_POINT_2F& p : points) {
                const D2D1_RECT_F box = D2D1::RectF(p.x - half, p.y - half, p.x + half, p.y + half);
                canvas.fillRect(box, *white);
                canvas.strokeRect(box, s, *border);
            }
        }
    }

    // The information bar.
    if (fixed) return;
    if (std::fabs(s - layoutScale) > 0.01f) relayout();
    if (!positionLayout || !sizeLayout || !coversArea(infoBarRect)) return;
    const float ls = layoutScale;
    if (const std::optional<Nimb::Color> bar = brushColor(barBrush.Get())) {
        const D2D1_RECT_F inner = D2D1::RectF(infoBarRect.left + 1, infoBarRect.top + 1, infoBarRect.right - 1,
                                              infoBarRect.bottom - 1);
        canvas.fillPolygon(
            ToolbarChrome::roundRectOutline(inner, ToolbarChrome::bodyRadius(infoBarRect, 10 * ls)), *bar);
    }
    if (const std::optional<Nimb::Color> text = brushColor(textBrush.Get())) {
        // Kept from frame to frame: a drag changes one of the two labels at most.
        auto label = [&](IDWriteTextLayout* layout, const std::wstring& value, float x) {
            // The key holds what shapes the picture, the text and the scale, while place and
            // colour are passed separately. When drawKeptText returns false, drawText gets the
            // layout and the same key.
            const std::wstring key = L"info|" + value + L"|" + std::to_wstring(ls);
            const float y = labelTop(layout);
            if (!canvas.drawKeptText(key, x, y, *text)) canvas.drawText(layout, x, y, *text, key);
        };
        label(positionLayout.Get(), positionText, infoBarRect.left + 12 * ls);
        label(sizeLayout.Get(), sizeText, sizeLabelX);
    }
    // Draws nothing, but clicks on the numbers are tested against these rectangles, so they have
    // to be refreshed by this painter as well.
    updateNumberFieldRects();
    if (coversArea(separatorRect)) canvas.fillRect(separatorRect, byteColor(D2D1::ColorF(1, 1, 1, 0.28f)));
    if (!iconBrush) return;
    auto glyph = [&](IDWriteTextLayout* layout, const D2D1_RECT_F& rect, bool active, wchar_t id) {
        if (!layout || !coversArea(rect)) return;
        const D2D1_COLOR_F chip = active ? D2D1::ColorF(52 / 255.0f, 199 / 255.0f, 89 / 255.0f, 1)
                                          : D2D1::ColorF(1, 1, 1, 179 / 255.0f);
        // The brush takes the chip's colour as the Direct2D painter leaves it.
        iconBrush->SetColor(chip);
        // The lock has one id for both states, because its glyph is the same and the colour is not
        // part of the key.
        const std::wstring key = L"chip|" + std::wstring(1, id) + L"|" + std::to_wstring(ls);
        // The optional has a value here, as a missing iconBrush has already ended the function.
        const Nimb::Color color = *brushColor(iconBrush.Get());
        if (!canvas.drawKeptText(key, rect.left, rect.top, color)) canvas.drawText(layout, rect.left, rect.top, color, key);
    };
    glyph(aspectRatio > 0 ? lockOnIcon.Get() : lockOffIcon.Get(), lockChipRect, aspectRatio > 0, L'l');
    glyph(radiusIcon.Get(), radiusChipRect, cornerRadius > 0, L'r');
    glyph(shadowIcon.Get(), shadowChipRect, shadowSize > 0, L's');
}
