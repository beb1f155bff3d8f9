// The scrolling capture's paint resources and status chips: the brushes the capture window paints the strip, the
// thumb and the view with, and the hint, too-fast and final-status chips over the selection.
#include <algorithm>
#include <cmath>

#include "Annot/AnnotDevice.h"
#include "Nimb/GraphicsDevice.h"
#include "Nimb/Lang.h"
#include "Tool/CaptureSurface.h"
#include "Scroll/LongCapture.h"

// Prepares what the capture window draws with and puts short messages over the selection. Brushes
// are kept in paint and made only where missing, so repeated calls are cheap and a failed creation
// is tried again next time. For a chip, chipLayout supplies the cached text, chipBox measures and
// places it, and drawChip paints box and text.
void LongCapture::createBrushes(ID2D1DeviceContext* dc) {
    if (!dc) return;
    auto make = [dc](Microsoft::WRL::ComPtr<ID2D1SolidColorBrush>& brush, D2D1_COLOR_F colour) {
        if (!brush) dc->CreateSolidColorBrush(colour, &brush);
    };
    make(paint.whiteBrush, D2D1::ColorF(1, 1, 1, 1));
    make(paint.shadeBrush, D2D1::ColorF(0, 0, 0, 0.68f));
    make(paint.viewBackBrush, D2D1::ColorF(20 / 255.0f, 22 / 255.0f, 28 / 255.0f, 1));
    make(paint.accentHalfBrush, D2D1::ColorF(52 / 255.0f, 199 / 255.0f, 89 / 255.0f, 0.5f));
}

// Fills in only what is missing, so it can be called before each paint.
void LongCapture::createCropResources(ID2D1DeviceContext* dc) {
    if (!dc) return;
    if (!paint.accentBrush)
        dc->CreateSolidColorBrush(D2D1::ColorF(52 / 255.0f, 199 / 255.0f, 89 / 255.0f, 1), &paint.accentBrush);
    if (!paint.cutBrush) dc->CreateSolidColorBrush(D2D1::ColorF(0, 0, 0, 0.55f), &paint.cutBrush);
    if (!paint.loupeBrush) dc->CreateSolidColorBrush(D2D1::ColorF(0.11f, 0.11f, 0.12f, 0.96f), &paint.loupeBrush);
    if (!paint.loupeShadowBrush) dc->CreateSolidColorBrush(D2D1::ColorF(0, 0, 0, 0.35f), &paint.loupeShadowBrush);
    // Stroke styles come from the factory rather than the device context, so this one also has to
    // wait until the factory exists.
    if (!paint.dashStyle && annotFactory())
        annotFactory()->CreateStrokeStyle(D2D1::StrokeStyleProperties(D2D1_CAP_STYLE_FLAT, D2D1_CAP_STYLE_FLAT,
                                                                      D2D1_CAP_STYLE_FLAT, D2D1_LINE_JOIN_MITER, 10,
                                                                      D2D1_DASH_STYLE_DASH, 0),
                                          nullptr, 0, &paint.dashStyle);
}

// Without an owner or a positive scale the result is 1, which keeps text and box sizes above zero.
float LongCapture::hintScale() const {
    const float s = owner ? owner->selectionScale() : 0;
    return s > 0 ? s : 1.0f;
}

IDWriteTextLayout* LongCapture::chipLayout(ChipText& text, const wchar_t* key) {
    const float s = hintScale();
    // Rebuilt for another key or a scale change above 0.01. A failed creation leaves the layout
    // null, so the next call tries again.
    if (!text.layout || std::abs(text.scale - s) > 0.01f || text.key != key) {
        text.layout.Reset();
        // The huge layout box and the disabled wrapping keep the text from breaking at an edge, so
        // its measured width is its natural one.
        text.layout = Nimb::createTextLayout(tr(key), 13 * s, 100000, 100000);
        if (text.layout) text.layout->SetWordWrapping(DWRITE_WORD_WRAPPING_NO_WRAP);
        text.scale = s;
        text.key = key;
    }
    return text.layout.Get();
}

// On false, box and origin are left unset, so callers must check the result before using them.
bool LongCapture::chipBox(IDWriteTextLayout* layout, D2D1_RECT_F& box, D2D1_POINT_2F& origin) const {
    DWRITE_TEXT_METRICS metrics{};
    if (!layout || FAILED(layout->GetMetrics(&metrics)) || !owner || !owner->hasSelection())
        return false;
    const D2D1_RECT_F sel = owner->selectionRect();
    const float s = hintScale();
    const float h = 29 * s, w = metrics.width + 20 * s;
    const float m = 10 * s + owner->selectionBorderWidth();
    // Sits near the bottom edge but not above the top margin. At scale 1 without a border, a
    // selection from 0 to 200 puts the top at 161; one from 0 to 30 puts it at 10, and the chip
    // reaches down to 39.
    const float top = std::max(sel.bottom - m - h, sel.top + m);
    float left = (sel.left + sel.right - w) / 2;
    // std::clamp needs its lower bound not to exceed the upper one, so it is used only when the
    // chip fits between the margins.
    if (sel.right - m - w >= sel.left + m) {
        left = std::clamp(left, sel.left + m, sel.right - m - w);
    } else {
        // Wider than the selection: kept on the monitor at its bottom-left corner.
        const POINT origin0 = clientOrigin();
        MONITORINFO info{sizeof info};
        const POINT corner{LONG(std::lround(sel.left)) + origin0.x, LONG(std::lround(sel.bottom)) + origin0.y};
        if (GetMonitorInfoW(MonitorFromPoint(corner, MONITOR_DEFAULTTONEAREST), &info)) {
            // The monitor's work area is in screen coordinates and is brought back to client
            // coordinates, less the chip's width on the right.
            const float lo = float(info.rcWork.left - origin0.x), hi = float(info.rcWork.right - origin0.x) - w;
            // The left limit is applied last, so a chip wider than the work area still shows the
            // start of its text.
            left = std::max(std::min(left, hi), lo);
        }
    }
    box = D2D1::RectF(left, top, left + w, top + h);
    // The width includes 20 units of padding, half of it to the left of the text; the measured
    // height centres the line vertically.
    origin = D2D1::Point2F(left + 10 * s, top + (h - metrics.height) / 2);
    return true;
}

bool LongCapture::drawChip(ID2D1DeviceContext* dc, IDWriteTextLayout* layout, float radius, D2D1_RECT_F* boxOut,
                           D2D1_POINT_2F* originOut) {
    createBrushes(dc);
    D2D1_RECT_F box;
    D2D1_POINT_2F origin;
    // Nothing is drawn and the optional outputs stay untouched when a brush, the layout or a
    // selection is lacking.
    if (!dc || !paint.shadeBrush || !paint.whiteBrush || !chipBox(layout, box, origin)) return false;
    dc->FillRoundedRectangle(D2D1::RoundedRect(box, radius, radius), paint.shadeBrush.Get());
    dc->DrawTextLayout(origin, layout, paint.whiteBrush.Get());
    if (boxOut) *boxOut = box;
    if (originOut) *originOut = origin;
    return true;
}
