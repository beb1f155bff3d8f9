// How a pin looks: the image with its shapes (faded and clipped to its rounded border without Direct2D layers),
// the border, the HUD and the title buttons.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "Annot/AnnotDevice.h"
#include "Nimb/Canvas.h"
#include "Nimb/GraphicsDevice.h"
#include "Nimb/Lang.h"
#include "Pin/PinFeatures.h"
#include "Pin/WinPin.h"

using Microsoft::WRL::ComPtr;

namespace {
// Sizes before scaling: each use multiplies them by the window's scale. A pin narrower or shorter
// than 50 scaled units shows no buttons and reports no button hits.
constexpr float kButtonDiameter = 32, kButtonTop = 10, kButtonGlyphSize = 18, kMinButtonWindow = 50;

// Lays out the single glyph character. The result is empty when the factory or format is missing
// or creation fails, so users check it before drawing. The 1000 by 1000 box is provisional:
// buildButtonGlyphs shrinks it to the button.
ComPtr<IDWriteTextLayout> glyphLayout(const wchar_t* glyph, float size) {
    ComPtr<IDWriteTextLayout> layout;
    IDWriteFactory* factory = annotWriteFactory();
    IDWriteTextFormat* format = annotTextFormat(L"font_family");
    if (!factory || !format) return layout;
    if (FAILED(factory->CreateTextLayout(glyph, 1, format, 1000, 1000, &layout))) return nullptr;
    DWRITE_TEXT_RANGE all{0, 1};
    layout->SetFontSize(size, all);
    layout->SetTextAlignment(DWRITE_TEXT_ALIGNMENT_CENTER);
    layout->SetParagraphAlignment(DWRITE_PARAGRAPH_ALIGNMENT_CENTER);
    return layout;
}

// Button 1 is tied to the left edge, 2 and 3 to the right. With W = 200 and s = 1 the left edges
// are 10, 118 and 158, so button 3 ends at 190. The hit test and the painting both use this, which
// keeps them in step.
float buttonLeft(int button, float W, float s) {
    return button == 1 ? 10 * s : button == 2 ? W - 82 * s : W - 42 * s;
}
}  // namespace

// The font sizes are baked into the layouts, so this must run again whenever scale changes.
void WinPin::buildButtonGlyphs() {
    float s = scale;
    glyphLockClosed = glyphLayout(L"\uE641", kButtonGlyphSize * s);
    glyphLockOpen = glyphLayout(L"\uE643", kButtonGlyphSize * s);
    glyphEdit = glyphLayout(L"\uE61A", kButtonGlyphSize * s);
    glyphClose = glyphLayout(L"\uE624", kButtonGlyphSize * s);
    for (IDWriteTextLayout* layout : {glyphLockClosed.Get(), glyphLockOpen.Get(), glyphEdit.Get(), glyphClose.Get()})
        if (layout) {
            // With the box as large as the button, the centred alignment puts the glyph in the
            // middle of the circle when paintButtons draws it at the circle's top left corner.
            layout->SetMaxWidth(kButtonDiameter * s);
            layout->SetMaxHeight(kButtonDiameter * s);
        }
    // The HUD font depends on scale too, but only a HUD that exists is rebuilt; none is brought up
    // here.
    if (hudText) updateHud();
}

// Picks the text by hudMode: 1 shows the opacity, other values the zoom, where 1.25 reads 125%.
// The layout is a snapshot, so set hudMode and the value first, then call this.
void WinPin::updateHud() {
    std::wstring text;
    if (hudMode == 1) {
        text = tr(L"pin.menuOpacity") + L" " + std::to_wstring(opacity) + L"%";
    } else {
        text = std::to_wstring(int(std::lround(zoom * 100))) + L"%";
    }
    // The box is far larger than the text; render sizes the pill from the measured text instead.
    hudText = Nimb::createTextLayout(text, 12 * scale, 100000, 100000);
}

// Returns 1 to 3, or 0 for no button. The hit area is the square around each circle with its far
// edges excluded: at scale 1 button 1 takes x and y from 10 to 41.
int WinPin::buttonAt(POINT p) const {
    float s = scale, W = width, H = height;
    if (W < kMinButtonWindow * s || H < kMinButtonWindow * s) return 0;
    if (p.y < kButtonTop * s || p.y >= (kButtonTop + kButtonDiameter) * s) return 0;
    for (int button = 1; button <= 3; ++button) {
        // A locked pin keeps only button 1, the lock itself; paintButtons stops at the same place.
        if (locked && button > 1) break;
        float left = buttonLeft(button, W, s);
        if (p.x >= left && p.x < left + kButtonDiameter * s) return button;
    }
    return 0;
}

void WinPin::paintButtons(ID2D1DeviceContext* ctx) {
    float s = scale, W = width, H = height;
    if (!ctx || editMode || thumbnail || !hoverOnPin || W < kMinButtonWindow * s || H < kMinButtonWindow * s) return;
    if (!buttonBrush || !glyphBrush) return;
    for (int button = 1; button <= 3; ++button) {
        if (locked && button > 1) break;
        float left = buttonLeft(button, W, s), top = kButtonTop * s, d = kButtonDiameter * s;
        // Direct2D uses the colour set at the time of each draw call, so one brush can be
        // recoloured for every button.
        buttonBrush->SetColor(D2D1::ColorF(0, 0, 0, hoveredButton == button ? 0.60f : 0.45f));
        ctx->FillEllipse(D2D1::Ellipse(D2D1::Point2F(left + d / 2, top + d / 2), d / 2, d / 2), buttonBrush.Get());
        IDWriteTextLayout* glyph = button == 1 ? (locked ? glyphLockClosed.Get() : glyphLockOpen.Get())
                                   : button == 2 ? glyphEdit.Get()
                                                 : glyphClose.Get();
        uint32_t color = button == 1 ? (locked ? 0x34C759FFu : 0xFFFFFFFFu) : button == 2 ? 0xFFFFFFFFu : 0xFF383CFFu;
        glyphBrush->SetColor(rgbaColor(color));
        if (glyph) ctx->DrawTextLayout(D2D1::Point2F(left, top), glyph, glyphBrush.Get());
    }
}

// The image and its shapes in the view of the window, into the content bitmap (W x H pixels).
bool WinPin::paintContent(ID2D1DeviceContext* dc, float W, float H, D2D1_SIZE_U size) {
    // Rounded to whole pixels and kept at 1 or more, since a bitmap cannot have an empty side.
    UINT32 cw = UINT32(std::max(1L, std::lround(W))), ch = UINT32(std::max(1L, std::lround(H)));
    // The bitmap is kept between frames and remade only when the window's pixel size changes. If
    // that fails it stays empty and render stops before touching the canvas.
    if (!contentBitmap || contentBitmap->GetPixelSize().width != cw || contentBitmap->GetPixelSize().height != ch) {
        contentBitmap.Reset();
        D2D1_BITMAP_PROPERTIES1 props = D2D1::BitmapProperties1(
            D2D1_BITMAP_OPTIONS_TARGET,
            D2D1::PixelFormat(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED), 96, 96);
        if (FAILED(dc->CreateBitmap(D2D1::SizeU(cw, ch), nullptr, 0, props, &contentBitmap))) return false;
    }
    float bw = float(size.width), bh = float(size.height);
    // By default the whole image is shown, and one factor taken from the width serves both axes.
    float c = W / bw, x0 = 0, y0 = 0;
    // The crop view fills the window and cuts off what sticks out, centred. A 400 x 200 image in a
    // 200 x 200 window gives f = 1, a 200 x 200 part and x0 = 100. With cropZoom 2 the part is 100
    // x 100, x0 = 150, y0 = 50 and c = 2.
    if (zoomMode == 1 || thumbnail) {
        float k = thumbnail ? 1.f : std::max(1.f, cropZoom);
        float f = std::max(H / bh, W / bw) * k;
        float gw = std::max(1.f, std::floor(W / f)), gh = std::max(1.f, std::floor(H / f));
        // The inner max keeps the upper bound from falling below 0, which std::clamp requires.
        x0 = std::clamp(bw / 2 - gw / 2, 0.f, std::max(0.f, bw - gw));
        y0 = std::clamp(bh / 2 - gh / 2, 0.f, std::max(0.f, bh - gh));
        // Taken again from the floored part width, so that the whole-pixel part spans the window's
        // width exactly.
        c = W / gw;
    }
    // The context is shared, so its target is remembered here and put back even when EndDraw
    // fails.
    ComPtr<ID2D1Image> old;
    dc->GetTarget(&old);
    dc->SetTarget(contentBitmap.Get());
    dc->BeginDraw();
    dc->Clear(D2D1::ColorF(0, 0, 0, 0));
    // Scaling comes first, then the shift, so image pixel (x0, y0) lands on the window's corner.
    // The shapes are drawn under the same transform and follow the image.
    dc->SetTransform(D2D1::Matrix3x2F::Scale(c, c) * D2D1::Matrix3x2F::Translation(-c * x0, -c * y0));
    dc->DrawBitmap(baseImage.Get(), D2D1::RectF(0, 0, bw, bh), 1.f, D2D1_BITMAP_INTERPOLATION_MODE_LINEAR);
    paintShapes(dc, true, false);
    if (stylePreviewShown) paintStylePreview(dc);
    dc->SetTransform(D2D1::Matrix3x2F::Identity());
    HRESULT hr = dc->EndDraw();
    dc->SetTarget(old.Get());
    return SUCCEEDED(hr);
}

// The image with its shapes (the content bitmap) and the border, at that opacity.
void WinPin::paintFace(ID2D1DeviceContext* ctx, float W, float H, float s, float alpha) {
    if (!contentBitmap) return;
    setBrushColor(borderBrush, rgbaColor(pinBorderColor()));
    int borderWidth = pinFeatureInt(L"pinBorderWidth", 2);
    bool border = borderShown && borderWidth > 0;
    float stroke = borderWidth < 1 ? 0 : float(borderWidth) * s, half = stroke / 2;
    float radius = float(pinFeatureInt(L"pinBorderRadius", 6)) * s;

    D2D1_RECT_F all = D2D1::RectF(0, 0, W, H);
    if (border && radius > 0) {
        // The stroke's centre line has the given radius and lies half a stroke inside the window,
        // so its outer edge has radius + half. Width 2 and radius 6 at scale 1 give a clip radius
        // of 7, and the image ends where the border does.
        float clip = radius + half;
        // The geometry is reused until the size or the radius changes.
        if (!clipGeometry || clipWidth != W || clipHeight != H || clipRadius != clip) {
            clipGeometry.Reset();
            annotFactory()->CreateRoundedRectangleGeometry(D2D1::RoundedRect(all, clip, clip), &clipGeometry);
            clipWidth = W;
            clipHeight = H;
            clipRadius = clip;
        }
        // The brush is made for each paint because contentBitmap may have been replaced. The
        // bitmap has the window's size, so the brush needs no transform.
        ComPtr<ID2D1BitmapBrush> brush;
        if (clipGeometry && SUCCEEDED(ctx->CreateBitmapBrush(contentBitmap.Get(), &brush))) {
            brush->SetOpacity(alpha);
            ctx->FillGeometry(clipGeometry.Get(), brush.Get());
        }
    } else {
        ctx->DrawBitmap(contentBitmap.Get(), all, alpha, D2D1_BITMAP_INTERPOLATION_MODE_NEAREST_NEIGHBOR);
    }
    if (border && borderBrush) {
        // The border brush outlives this call, so its opacity goes back to 1 after the stroke.
        borderBrush->SetOpacity(alpha);
        ctx->DrawRoundedRectangle(D2D1::RoundedRect(D2D1::RectF(half, half, W - half, H - half), radius, radius),
                                  borderBrush.Get(), stroke);
        borderBrush->SetOpacity(1);
    }
}

void WinPin::render() {
    // Before a new pin shows, a layout (its size fitted to the screen) needs no device: its first frame comes
    // from the CPU.
    if (!deviceResourcesMade() && hwnd && !IsWindowVisible(hwnd)) return WinBase::render();
    makeDeviceResources();
    WinBase::render();
    if (!baseImage || !canvas) return;
    D2D1_SIZE_U size = bitmapSize();
    if (size.width == 0 || size.height == 0) return;
    ID2D1DeviceContext* shared = annotContext();
    float W = width, H = height, s = scale;
    // The content is finished on the shared context before the canvas starts its own drawing, so
    // the two draws do not nest.
    if (!shared || !paintContent(shared, W, H, size)) return;

    ID2D1DeviceContext* ctx = canvas->beginDraw();
    if (!ctx) return;
    D2D1_MATRIX_3X2_F base;
    ctx->GetTransform(&base);
    // The rounded face leaves the corners uncovered; without the clear, old pixels would stay
    // there.
    ctx->Clear(D2D1::ColorF(0, 0, 0, 0));

    // Hovering shows the pin at full strength, except while opacity is being adjusted: otherwise
    // the change could not be seen under the pointer.
    bool opaque = hoverOnPin && !locked && !editMode && !dragArmed && !opacityAdjusting;
    paintFace(ctx, W, H, s, opaque ? 1.f : float(std::clamp(opacity, 10, 100)) / 100.f);

    if (!editMode && !thumbnail && hudText && hudBrush && hudTextBrush) {
        DWRITE_TEXT_METRICS m{};
        hudText->GetMetrics(&m);
        // The text has 3 units of padding above and below and 7 at each side, hence 6 and 14, and
        // starts at 5 + 7 = 12.
        float pillHeight = m.height + 6 * s, top = H - 5 * s - pillHeight;
        D2D1_RECT_F pill = D2D1::RectF(5 * s, top, 5 * s + 14 * s + m.widthIncludingTrailingWhitespace, top + pillHeight);
        ctx->FillRoundedRectangle(D2D1::RoundedRect(pill, pillHeight / 2, pillHeight / 2), hudBrush.Get());
        ctx->DrawTextLayout(D2D1::Point2F(12 * s, top + 3 * s), hudText.Get(), hudTextBrush.Get());
    }
    if (!thumbnail && !ocrWindowOpen()) paintButtons(ctx);
    ctx->SetTransform(base);
    canvas->endDraw();
}

namespace {

// The signed distance from a point to a rounded rectangle (negative inside).
float roundedDistance(float px, float py, float left, float top, float right, float bottom, float radius) {
    // qx and qy measure from the inner rectangle that the radius leaves. Only where both are
    // positive does the corner arc count: for a 100 x 100 square with radius 10, the point (0.5,
    // 0.5) has qx = qy = 9.5 and lies about 3.4 outside.
    const float qx = std::fabs(px - (left + right) / 2) - ((right - left) / 2 - radius);
    const float qy = std::fabs(py - (top + bottom) / 2) - ((bottom - top) / 2 - radius);
    const float outside = qx > 0 && qy > 0 ? std::hypot(qx, qy) : std::max(qx, 0.f) + std::max(qy, 0.f);
    return outside + std::min(std::max(qx, qy), 0.f) - radius;
}

// The share of a pixel (at its centre's distance from an edge) inside the edge.
float coverage(float distance) { return std::clamp(0.5f - distance, 0.f, 1.f); }

// The share of the pixel [x, x + 1) x [y, y + 1) inside the rectangle.
float rectCoverage(int x, int y, float left, float top, float right, float bottom) {
    // The overlap may be partial: with a left edge of 1.5, pixel 1 counts half.
    const float w = std::clamp(std::min(right, x + 1.f) - std::max(left, float(x)), 0.f, 1.f);
    const float h = std::clamp(std::min(bottom, y + 1.f) - std::max(top, float(y)), 0.f, 1.f);
    return w * h;
}

}  // namespace

// Composes on the CPU what paintFace draws: faded content, clipped to the border, with the border
// over it. bgra and out hold width x height pixels without row padding. Fading scales all four
// channels alike, as premultiplied pixels need. A stroke of 0 means no border and square corners.
void composePlainPinFrame(const uint8_t* bgra, int width, int height, float stroke, float radius, uint32_t borderRgba,
                          float alpha, uint32_t* out) {
    const float W = float(width), H = float(height), half = stroke / 2;
    const bool border = stroke > 0, rounded = border && radius > 0;
    const float borderAlpha = float(borderRgba & 0xFF) / 255.f;
    const float borderChannel[3] = {float((borderRgba >> 8) & 0xFF), float((borderRgba >> 16) & 0xFF),
                                    float((borderRgba >> 24) & 0xFF)};  // blue, green, red
    // Away from the edges only the opacity acts.
    const int margin = int(std::ceil(radius + stroke)) + 2;
    // Opacity as a fraction of 256: 0.5 becomes 128, and full opacity becomes 256, which skips the
    // multiplication.
    const uint32_t scale = uint32_t(std::lround(alpha * 256));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            if (x >= margin && y >= margin && x < width - margin && y < height - margin) {
                uint32_t pixel;
                std::memcpy(&pixel, bgra + (size_t(y) * width + x) * 4, 4);
                // Two channels are scaled per multiplication, each with 8 spare bits above it; 255
                // * 256 still fits in 16 bits, so nothing spills into the neighbour. A channel of
                // 200 at scale 128 becomes 100.
                if (scale < 256)
                    pixel = (((pixel & 0x00FF00FFu) * scale >> 8) & 0x00FF00FFu) |
                            (((pixel >> 8 & 0x00FF00FFu) * scale) & 0xFF00FF00u);
                // No output pixel is 0: a wholly transparent one is stored as black with alpha 1.
                out[size_t(y) * width + x] = pixel ? pixel : 0x01000000u;
                continue;
            }
            const float cx = x + 0.5f, cy = y + 0.5f;
            float content = alpha, ring = 0;
            if (rounded) {
                content *= coverage(roundedDistance(cx, cy, 0, 0, W, H, radius + half));
                // Distance to the stroke's centre line; the ring is what lies within half a stroke
                // on either side. With stroke 2 and d = 0 this is 1 - 0 = 1.
                const float d = roundedDistance(cx, cy, half, half, W - half, H - half, radius);
                ring = coverage(d - half) - coverage(d + half);
            } else if (border) {
                ring = 1 - rectCoverage(x, y, stroke, stroke, W - stroke, H - stroke);
            }
            const uint8_t* p = bgra + (size_t(y) * width + x) * 4;
            const float a = ring * borderAlpha * alpha;
            uint32_t pixel = 0;
            for (int c = 0; c < 4; ++c) {
                // Border over content: 200 under a half-covering border of 100 gives 200 * 0.5 +
                // 100 * 0.5 = 150.
                const float under = p[c] * content * (1 - a);
                const float over = c < 3 ? borderChannel[c] * a : 255 * a;
                pixel |= uint32_t(std::clamp(std::lround(under + over), 0L, 255L)) << (8 * c);
            }
            out[size_t(y) * width + x] = pixel ? pixel : 0x01000000u;
        }
}
