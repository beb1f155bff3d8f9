// How a host paints its shapes and editing chrome, the two painting services it offers to shapes (the
// highlighter band of marker lines, the gap under a connector's label) and the tool's style sample.
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <d2d1effects.h>

#include "Annot/AnnotDevice.h"
#include "Annot/AnnotHost.h"
#include "Annot/HostTimers.h"
#include "Annot/PenStroke.h"
#include "Annot/ShapeArea.h"
#include "Annot/ShapeBox.h"
#include "Annot/ShapeConnector.h"
#include "Annot/ShapeStore.h"
#include "Annot/ShapeText.h"
#include "Nimb/GraphicsDevice.h"
#include "Nimb/Lang.h"

using Microsoft::WRL::ComPtr;

namespace {

// Angles are kept in radians while Direct2D rotations take degrees, so the group frame multiplies
// by 180 / kPi: an angle of kPi / 2 becomes 90.
constexpr float kPi = 3.1415927f;
const D2D1_COLOR_F kAccent{0.2039f, 0.7804f, 0.3490f, 1};
const D2D1_COLOR_F kWhite{1, 1, 1, 1};
const D2D1_COLOR_F kShadow{0, 0, 0, 0.2510f};
const D2D1_COLOR_F kTipBack{0, 0, 0, 0.72f};

// Creates the brush only when the slot is empty. A later call with another color changes nothing,
// so each slot must be paired with one colour. When creation fails the slot stays null and the
// next call tries again.
void ensureBrush(ID2D1DeviceContext* ctx, ComPtr<ID2D1SolidColorBrush>& brush, const D2D1_COLOR_F& color) {
    if (!brush) ctx->CreateSolidColorBrush(color, &brush);
}

// A shadow disc, an accent disc and a white ring: the look of every handle.
void paintHandleDisc(ID2D1DeviceContext* ctx, D2D1_POINT_2F c, float s, ID2D1Brush* shadow, ID2D1Brush* accent,
                     ID2D1Brush* white) {
    // The order matters because each disc covers the one before. At s = 1 the shadow reaches
    // radius 5 and the ring, 1.5 wide on radius 4, covers 3.25 to 4.75, which leaves a thin rim of
    // shadow outside it.
    if (shadow) ctx->FillEllipse(D2D1::Ellipse(c, 5 * s, 5 * s), shadow);
    if (accent) ctx->FillEllipse(D2D1::Ellipse(c, 4 * s, 4 * s), accent);
    if (white) ctx->DrawEllipse(D2D1::Ellipse(c, 4 * s, 4 * s), white, 1.5f * s);
}

// Equal edges count as valid, so a marquee dragged exactly sideways, with no height, still passes.
bool validRect(const float r[4]) {
    return r[0] <= r[2] && r[1] <= r[3];
}

// A null window gives 0 by 0, because rc starts zeroed.
SIZE clientSize(HWND hwnd) {
    RECT rc{};
    if (hwnd) GetClientRect(hwnd, &rc);
    return SIZE{rc.right - rc.left, rc.bottom - rc.top};
}

D2D1_COLOR_F withAlpha(D2D1_COLOR_F c, float a) {
    c.a = a;
    return c;
}

}  // namespace

void AnnotHost::paintShapes(ID2D1DeviceContext* ctx, bool interactive, bool skipTransient) {
    if (!ctx || !shapeStore) return;
    // The crop effect takes the base bitmap as input only when the effects are made. Dropping them
    // at the start of each pass makes the first marker stroke build them from the current bitmap;
    // later strokes of the same pass reuse them.
    paintKit.markerCrop.Reset();
    paintKit.markerFlood.Reset();
    paintKit.markerFloodCrop.Reset();
    paintKit.markerBlend.Reset();
    paintKit.markerEffectContext = nullptr;
    // The result is not needed here; the call is made because it drops a text that has left edit
    // mode.
    editingText();
    pruneSelection();

    // Shapes are drawn for the screen and for export alike. What follows the interactive test
    // reads mouse and hover state and may clear hints, so an export neither shows nor changes
    // them.
    paintShapeLayer(ctx, skipTransient);
    if (!interactive) return;

    paintSelectionChrome(ctx);
    // The marquee appears only once the drag has moved, so a plain click on empty space shows no
    // frame.
    if (marquee.active && dragMoved && validRect(marquee.rect)) {
        ensureBrush(ctx, paintKit.groupAccentBrush, kAccent);
        drawDashedFrame(ctx, D2D1::RectF(marquee.rect[0], marquee.rect[1], marquee.rect[2], marquee.rect[3]),
                        paintKit.groupAccentBrush.Get(), scale);
    }

    ToolId tool = currentTool();
    // styleBar() is tested here because paintNumberCursor uses it without a test of its own.
    if (numberCursorHidden && !mouseDown && tool == ToolId::Number && styleBar()) paintNumberCursor(ctx);

    // Hints that no longer fit the tool are cleared while painting: after a switch away from the
    // text tool, the next interactive pass drops the label spot. A spot that already has a label
    // is not uncovered.
    if (hints.label && tool != ToolId::Text) hints.label = hints.labelTaken = false;
    if (hints.label && !hints.labelTaken) uncoverLabelHintBox(ctx);

    // paintLinkHint and paintConnectorCross use these three brushes without creating them, so they
    // must be made before either call.
    ensureBrush(ctx, paintKit.hintWhiteBrush, kWhite);
    ensureBrush(ctx, paintKit.hintAccentBrush, kAccent);
    ensureBrush(ctx, paintKit.hintShadowBrush, kShadow);

    if (hints.link && tool != ToolId::Arrow) {
        hints.link = false;
        hints.linkTarget = nullptr;
    }
    // The target is held as a bare pointer, so it is checked against the store before the hint is
    // drawn.
    if (hints.linkTarget && !isLive(hints.linkTarget)) hints.linkTarget = nullptr;
    if (hints.link && hints.linkTarget) paintLinkHint(ctx);
    paintConnectorCross(ctx);
}

// The shapes in store order, highlights last as one overlay; labels first move to their connector's label point.
void AnnotHost::paintShapeLayer(ID2D1DeviceContext* ctx, bool skipTransient) {
    // This has to come before any shape is drawn. A connector's stroke leaves out its label's box,
    // and a connector may precede its label in the store, so placing labels on the way would cut
    // the gap at the old spot.
    placeLabels();
    std::vector<ShapeHighlight*> highlights;
    for (const auto& entry : shapeStore->entries) {
        ShapeBase* shape = entry.get();
        if (!shape || shape->undone || (skipTransient && shape->isTransient())) continue;
        // Highlights are set aside in store order and handed over together, so they lie above the
        // other shapes even when they are older.
        if (auto* highlight = dynamic_cast<ShapeHighlight*>(shape)) {
            highlights.push_back(highlight);
            continue;
        }
        shape->paint(ctx);
    }
    paintHighlightOverlay(ctx, this, highlights);
}

// An undone label is skipped and keeps its owner, so only labels in use are moved or set free. An
// owner that is neither an arrow nor a line, or that reports no label point, leaves the text where
// it is.
void AnnotHost::placeLabels() {
    if (!shapeStore) return;
    for (const auto& entry : shapeStore->entries) {
        auto* text = dynamic_cast<ShapeText*>(entry.get());
        if (!text || text->undone || !text->owner) continue;
        float lx, ly;
        // The owner's liveness is checked before the casts, because a dynamic_cast on a destroyed
        // shape is undefined. The coordinates are read only after labelPoint has returned true and
        // filled them.
        if (!isLive(text->owner)) text->owner = nullptr;
        else if (auto* arrow = dynamic_cast<ShapeArrow*>(text->owner); arrow && arrow->labelPoint(&lx, &ly))
            text->placeAt(lx, ly);
        else if (auto* line = dynamic_cast<ShapeLine*>(text->owner); line && line->labelPoint(&lx, &ly))
            text->placeAt(lx, ly);
    }
}

// The selected shape's fill and dragger, or the rotated dashed frame and corner handles of a multiple selection.
void AnnotHost::paintSelectionChrome(ID2D1DeviceContext* ctx) {
    float s = scale;
    // The selected shape's fill is painted with or without a multi-selection; its dragger belongs
    // to the single selection alone and is left out while the shape is still being drawn.
    if (selected) selected->paintSelectedFill(ctx);
    if (multiSelection.empty()) {
        if (selected && isLive(selected) && !selected->isUnselectable() && selected != drawing)
            selected->paintDragger(ctx);
    } else {
        // A frame whose edges are the wrong way round counts as not computed and is worked out
        // again. If it is still inverted afterwards, neither frame nor handles are drawn.
        if (group.frame.left > group.frame.right || group.frame.top > group.frame.bottom) refreshGroupFrame();
        const D2D1_RECT_F& f = group.frame;
        if (f.left <= f.right && f.top <= f.bottom) {
            ensureBrush(ctx, paintKit.groupAccentBrush, kAccent);
            ensureBrush(ctx, paintKit.groupWhiteBrush, kWhite);
            ensureBrush(ctx, paintKit.groupShadowBrush, kShadow);
            D2D1_POINT_2F c = D2D1::Point2F((f.left + f.right) / 2, (f.top + f.bottom) / 2);
            D2D1_MATRIX_3X2_F saved;
            ctx->GetTransform(&saved);
            // Direct2D multiplies row vectors, so the rotation on the left applies first, about
            // the frame's centre in content points, and the caller's transform second. The reverse
            // order would turn the frame about the wrong point.
            ctx->SetTransform(D2D1::Matrix3x2F::Rotation(group.angle * 180 / kPi, c) * saved);
            drawDashedFrame(ctx, f, paintKit.groupAccentBrush.Get(), s);
            ctx->SetTransform(saved);
            // The handles are drawn under the restored transform, so their centres are rotated by
            // hand to meet the frame's corners. For a frame from (0, 0) to (100, 40) at 90 degrees
            // the centre is (50, 20), and the corner (0, 0) goes to (50 + 20, 20 - 50) = (70,
            // -30).
            float cs = std::cos(group.angle), sn = std::sin(group.angle);
            const D2D1_POINT_2F corners[4] = {{f.left, f.top}, {f.right, f.top}, {f.right, f.bottom}, {f.left, f.bottom}};
            for (const D2D1_POINT_2F& k : corners) {
                float dx = k.x - c.x, dy = k.y - c.y;
                paintHandleDisc(ctx, D2D1::Point2F(c.x + dx * cs - dy * sn, c.y + dx * sn + dy * cs), s,
                                paintKit.groupShadowBrush.Get(), paintKit.groupAccentBrush.Get(),
                                paintKit.groupWhiteBrush.Get());
            }
        }
    }
}

// The number tool's preview under a hidden cursor: a disc of the number's size and colour, or its emoji.
void AnnotHost::paintNumberCursor(ID2D1DeviceContext* ctx) {
    HWND input = inputHwnd();
    POINT p{};
    GetCursorPos(&p);
    RECT client{};
    // The pointer is read in screen pixels and must be turned into client pixels before the test.
    // A pointer outside the input window draws nothing.
    if (input && ScreenToClient(input, &p) && GetClientRect(input, &client) && PtInRect(&client, p)) {
        POINT c = windowToContentPoint(p);
        float x = static_cast<float>(c.x), y = static_cast<float>(c.y);
        // The preview radius has a floor of 10, so a width of 4 at style scale 1 still shows a
        // disc of radius 10.
        float r = std::max(style.currentWidth * styleBar()->styleScale(), 10.0f);
        D2D1_COLOR_F color = style.currentColor();
        if (style.numberForm == NumberForm::Emoji) {
            // The layout box has half-side 1.2 r and is centred on the pointer, with the glyph at
            // font size r. For r = 20 it is 48 by 48, which leaves room for glyphs wider than
            // their font size.
            float u = r * 1.2f;
            std::wstring symbol = style.numberEmoji.empty() ? std::wstring(L"\U0001F92A") : style.numberEmoji;
            IDWriteFactory* write = annotWriteFactory();
            IDWriteTextFormat* format = annotTextFormat(L"Segoe UI Emoji");
            ComPtr<IDWriteTextLayout> layout;
            ComPtr<ID2D1SolidColorBrush> ink;
            if (write && format &&
                SUCCEEDED(write->CreateTextLayout(symbol.c_str(), static_cast<UINT32>(symbol.size()), format,
                                                  2 * u, 2 * u, &layout)) &&
                SUCCEEDED(ctx->CreateSolidColorBrush(D2D1::ColorF(0, 0, 0, 0.9f), &ink))) {
                // Text ranges count UTF-16 units, as size() does, so an emoji made of a surrogate
                // pair has length 2 and is covered whole.
                DWRITE_TEXT_RANGE all{0, static_cast<UINT32>(symbol.size())};
                layout->SetFontSize(r, all);
                layout->SetTextAlignment(DWRITE_TEXT_ALIGNMENT_CENTER);
                layout->SetParagraphAlignment(DWRITE_PARAGRAPH_ALIGNMENT_CENTER);
                // With the colour font option, colour glyphs keep their own colours; the ink
                // serves glyphs that have none.
                ctx->DrawTextLayout(D2D1::Point2F(x - u, y - u), layout.Get(), ink.Get(),
                                    D2D1_DRAW_TEXT_OPTIONS_ENABLE_COLOR_FONT);
            }
        } else {
            ComPtr<ID2D1SolidColorBrush> fill, ring;
            ctx->CreateSolidColorBrush(withAlpha(color, 0.28f), &fill);
            ctx->CreateSolidColorBrush(withAlpha(color, 0.55f), &ring);
            D2D1_ELLIPSE e = D2D1::Ellipse(D2D1::Point2F(x, y), r, r);
            if (fill) ctx->FillEllipse(e, fill.Get());
            if (ring) ctx->DrawEllipse(e, ring.Get(), 1.5f);
        }
    }
}

// The box a new label will take shows the base image, so the connector's stroke no longer crosses it.
void AnnotHost::uncoverLabelHintBox(ID2D1DeviceContext* ctx) {
    // The bitmap is drawn stretched over the client size and the clip lets only the label box
    // through, so the uncovered part lines up with an image shown that way. Without a base bitmap
    // the stroke stays visible.
    if (ID2D1Bitmap* base = baseBitmap()) {
        SIZE size = clientSize(inputHwnd());
        ctx->PushAxisAlignedClip(D2D1::RectF(hints.labelBox[0], hints.labelBox[1], hints.labelBox[2], hints.labelBox[3]),
                                 D2D1_ANTIALIAS_MODE_ALIASED);
        ctx->DrawBitmap(base, D2D1::RectF(0, 0, static_cast<float>(size.cx), static_cast<float>(size.cy)), 1,
                        D2D1_BITMAP_INTERPOLATION_MODE_LINEAR);
        ctx->PopAxisAlignedClip();
    }
}

// The snap point an arrow end would link to and, while no button is held, the "drag to link" tip beside it.
void AnnotHost::paintLinkHint(ID2D1DeviceContext* ctx) {
    float s = scale;
    D2D1_POINT_2F snap = D2D1::Point2F(hints.snapPoint[0], hints.snapPoint[1]);
    paintHandleDisc(ctx, snap, s, paintKit.hintShadowBrush.Get(), paintKit.hintAccentBrush.Get(), paintKit.hintWhiteBrush.Get());
    // GetKeyState sets the high bit for a held key, which makes the result negative. With a button
    // down only the disc is shown.
    bool buttonDown = GetKeyState(VK_LBUTTON) < 0 || GetKeyState(VK_RBUTTON) < 0 || GetKeyState(VK_MBUTTON) < 0;
    if (buttonDown) return;
    std::wstring text = tr(L"cap.dragToLink");
    ComPtr<IDWriteTextLayout> layout;
    // The huge layout bounds and the no-wrap setting keep the tip on one line, so the metrics give
    // its natural size.
    layout = Nimb::createTextLayout(text, 12 * s, 100000, 100000);
    ensureBrush(ctx, paintKit.tipBackBrush, kTipBack);
    ensureBrush(ctx, paintKit.tipTextBrush, kWhite);
    DWRITE_TEXT_METRICS m{};
    if (layout && SUCCEEDED(layout->SetWordWrapping(DWRITE_WORD_WRAPPING_NO_WRAP)) &&
        SUCCEEDED(layout->GetMetrics(&m))) {
        SIZE size = clientSize(inputHwnd());
        // The padding is 8 on the left and right and 5 above and below, times the scale; the text
        // is later drawn at the same offsets.
        float bw = m.width + 2 * 8 * s, bh = m.height + 2 * 5 * s;
        float bx = snap.x + 10 * s, by = snap.y + 10 * s;
        // A tip that would cross the right or bottom edge flips to the other side of the snap
        // point. With a client width of 800, snap.x = 760, bw = 100 and s = 1, 770 + 100 is too
        // far, so bx becomes 760 - 10 - 100 = 650.
        if (bx + bw > size.cx) bx = snap.x - 10 * s - bw;
        if (by + bh > size.cy) by = snap.y - 10 * s - bh;
        // The inner maximum keeps the upper bound from falling below zero, where std::clamp would
        // be undefined. A tip larger than the window then starts at 0.
        bx = std::clamp(bx, 0.0f, std::max(0.0f, size.cx - bw));
        by = std::clamp(by, 0.0f, std::max(0.0f, size.cy - bh));
        ctx->FillRoundedRectangle(D2D1::RoundedRect(D2D1::RectF(bx, by, bx + bw, by + bh), 6 * s, 6 * s),
                                  paintKit.tipBackBrush.Get());
        ctx->DrawTextLayout(D2D1::Point2F(bx + 8 * s, by + 5 * s), layout.Get(), paintKit.tipTextBrush.Get());
    }
}

// The cross on the link midpoint of the connector under the pointer; a connector without one is forgotten.
void AnnotHost::paintConnectorCross(ID2D1DeviceContext* ctx) {
    float s = scale;
    D2D1_POINT_2F mid;
    // Liveness is tested before the connector is asked for its midpoint; when any test fails, the
    // pointer is cleared so later passes do not touch it.
    if (hints.connector && isLive(hints.connector) && hints.connector->linkMidpoint(&mid)) {
        // h is the cross's half-extent along each axis: 4.05 at scale 1. Its arms end about 5.7
        // from the centre, inside the disc of radius 9.
        float r = 9 * s, h = 0.45f * 9 * s;
        ctx->FillEllipse(D2D1::Ellipse(mid, r, r), paintKit.hintWhiteBrush.Get());
        ctx->DrawEllipse(D2D1::Ellipse(mid, r, r), paintKit.hintAccentBrush.Get(), 1.5f * s);
        ctx->DrawLine(D2D1::Point2F(mid.x - h, mid.y - h), D2D1::Point2F(mid.x + h, mid.y + h),
                      paintKit.hintAccentBrush.Get(), 1.6f * s);
        ctx->DrawLine(D2D1::Point2F(mid.x + h, mid.y - h), D2D1::Point2F(mid.x - h, mid.y + h),
                      paintKit.hintAccentBrush.Get(), 1.6f * s);
    } else {
        hints.connector = nullptr;
    }
}

// The corners are the end points moved by half the width along the segment's normal, listed round
// the outline so that the polygon does not cross itself. bounds may have been written even when
// the result is false, so callers must test the result first.
bool markerBand(D2D1_POINT_2F p0, D2D1_POINT_2F p1, float width, D2D1_SIZE_U imageSize, float dpiX, float dpiY,
                D2D1_POINT_2F band[4], D2D1_RECT_F& bounds) {
    // At 96 DPI one Direct2D unit is one bitmap pixel, so the band's coordinates can serve
    // directly as pixel bounds.
    if (std::fabs(dpiX - 96) > 0.5f || std::fabs(dpiY - 96) > 0.5f) return false;
    float dx = p1.x - p0.x, dy = p1.y - p0.y, len = std::hypot(dx, dy);
    // This also protects the division by len below.
    if (len <= 0.5f) return false;
    float h = std::max(width / 2, 0.5f);
    // For p0 (10, 10), p1 (30, 10) and width 8, n is (0, 4). The corners become (10, 14), (30,
    // 14), (30, 6) and (10, 6), and the bounds 10, 6, 30, 14.
    D2D1_POINT_2F n = D2D1::Point2F(-dy / len * h, dx / len * h);
    band[0] = {p0.x + n.x, p0.y + n.y};
    band[1] = {p1.x + n.x, p1.y + n.y};
    band[2] = {p1.x - n.x, p1.y - n.y};
    band[3] = {p0.x - n.x, p0.y - n.y};
    float left = band[0].x, top = band[0].y, right = band[0].x, bottom = band[0].y;
    for (int i = 1; i < 4; ++i) {
        left = std::min(left, band[i].x);
        top = std::min(top, band[i].y);
        right = std::max(right, band[i].x);
        bottom = std::max(bottom, band[i].y);
    }
    // Edges round outward so partly covered pixels are included, then are cut to the image. A band
    // wholly outside it ends with an extent of zero or less and fails the test below.
    bounds = D2D1::RectF(std::max(std::floor(left), 0.0f), std::max(std::floor(top), 0.0f),
                         std::min(std::ceil(right), static_cast<float>(imageSize.width)),
                         std::min(std::ceil(bottom), static_cast<float>(imageSize.height)));
    return bounds.right - bounds.left >= 1 && bounds.bottom - bounds.top >= 1;
}

// The colour is blended in hard light with the base image, not with what ctx already shows, and
// the result is drawn through a layer shaped like the band. Every false return comes before the
// layer is pushed, so the caller can draw its ordinary line without doubling anything.
bool AnnotHost::paintMarkerStroke(ID2D1DeviceContext* ctx, D2D1_POINT_2F p0, D2D1_POINT_2F p1, float width,
                                  D2D1_COLOR_F rgba) {
    ID2D1Bitmap* base = baseBitmap();
    if (!ctx || !hasBaseBitmap() || !base) return false;
    float dpiX = 0, dpiY = 0;
    base->GetDpi(&dpiX, &dpiY);
    D2D1_POINT_2F band[4];
    D2D1_RECT_F bounds;
    if (!markerBand(p0, p1, width, base->GetPixelSize(), dpiX, dpiY, band, bounds)) return false;
    ID2D1Factory1* factory = annotFactory();
    if (!annotContext() || !factory) return false;

    // Effects belong to the context that created them, so another context needs its own set. An
    // empty markerBlend also means that none is ready.
    if (paintKit.markerEffectContext != ctx || !paintKit.markerBlend) {
        paintKit.markerCrop.Reset();
        paintKit.markerFlood.Reset();
        paintKit.markerFloodCrop.Reset();
        paintKit.markerBlend.Reset();
        paintKit.markerEffectContext = nullptr;
        if (FAILED(ctx->CreateEffect(CLSID_D2D1Crop, &paintKit.markerCrop)) ||
            FAILED(ctx->CreateEffect(CLSID_D2D1Flood, &paintKit.markerFlood)) ||
            FAILED(ctx->CreateEffect(CLSID_D2D1Crop, &paintKit.markerFloodCrop)) ||
            FAILED(ctx->CreateEffect(CLSID_D2D1Blend, &paintKit.markerBlend))) {
            // A partly built set is dropped whole, so the next call starts again instead of using
            // effects without inputs.
            paintKit.markerCrop.Reset();
            paintKit.markerFlood.Reset();
            paintKit.markerFloodCrop.Reset();
            paintKit.markerBlend.Reset();
            return false;
        }
        // The base image goes through its crop to blend input 0, the destination; the flood goes
        // through its own crop to input 1, the source. A flood has no edges of its own, hence its
        // crop. Hard light is not symmetric: the source decides between darkening and lightening,
        // so the inputs cannot be swapped.
        paintKit.markerCrop->SetInput(0, base);
        paintKit.markerFloodCrop->SetInputEffect(0, paintKit.markerFlood.Get());
        paintKit.markerBlend->SetInputEffect(0, paintKit.markerCrop.Get());
        paintKit.markerBlend->SetInputEffect(1, paintKit.markerFloodCrop.Get());
        paintKit.markerBlend->SetValue(D2D1_BLEND_PROP_MODE, D2D1_BLEND_MODE_HARD_LIGHT);
        paintKit.markerEffectContext = ctx;
    }
    // Only the rectangle and the colour differ from stroke to stroke; both crops must get the same
    // rectangle so that image and colour cover the same pixels.
    D2D1_VECTOR_4F cropRect{bounds.left, bounds.top, bounds.right, bounds.bottom};
    paintKit.markerCrop->SetValue(D2D1_CROP_PROP_RECT, cropRect);
    paintKit.markerFloodCrop->SetValue(D2D1_CROP_PROP_RECT, cropRect);
    // The flood stays opaque because the stroke's opacity is applied by the layer; using rgba.a
    // here too would apply it twice.
    D2D1_VECTOR_4F flood{std::clamp(rgba.r, 0.0f, 1.0f), std::clamp(rgba.g, 0.0f, 1.0f), std::clamp(rgba.b, 0.0f, 1.0f),
                         1};
    paintKit.markerFlood->SetValue(D2D1_FLOOD_PROP_COLOR, flood);

    ComPtr<ID2D1PathGeometry> path;
    ComPtr<ID2D1GeometrySink> sink;
    if (FAILED(factory->CreatePathGeometry(&path)) || FAILED(path->Open(&sink))) return false;
    sink->BeginFigure(band[0], D2D1_FIGURE_BEGIN_FILLED);
    sink->AddLines(band + 1, 3);
    sink->EndFigure(D2D1_FIGURE_END_CLOSED);
    if (FAILED(sink->Close())) return false;
    ComPtr<ID2D1Layer> layer;
    if (FAILED(ctx->CreateLayer(nullptr, &layer))) return false;
    // The geometry cuts the whole-pixel bounds down to the slanted band with smooth edges. Opacity
    // is held to at least 0.05, so a stroke with alpha 0 still shows faintly.
    ctx->PushLayer(D2D1::LayerParameters1(D2D1::InfiniteRect(), path.Get(), D2D1_ANTIALIAS_MODE_PER_PRIMITIVE,
                                          D2D1::IdentityMatrix(), std::clamp(rgba.a, 0.05f, 1.0f)),
                   layer.Get());
    ComPtr<ID2D1Image> output;
    paintKit.markerBlend->GetOutput(&output);
    // Cropping keeps image coordinates, so drawing without an offset puts the blended pixels
    // exactly over their originals.
    ctx->DrawImage(output.Get());
    ctx->PopLayer();
    return true;
}

// The first live label of this owner with ownerForm set and a box at least 1 by 1 makes the gap;
// otherwise draw runs once, unclipped. With a label it runs four times, so it must draw the same
// each time and leave no effects that add up.
void AnnotHost::paintWithLabelGap(ID2D1DeviceContext* ctx, ShapeBase* owner, const std::function<void()>& draw) {
    ShapeText* label = nullptr;
    if (ctx && owner && shapeStore && annotFactory())
        for (const auto& e : shapeStore->entries)
            if (auto* t = dynamic_cast<ShapeText*>(e.get()); t && t->owner == owner && isLive(t) && t->ownerForm &&
                                                             t->box.right - t->box.left >= 1 &&
                                                             t->box.bottom - t->box.top >= 1) {
                label = t;
                break;
            }
    if (!label) {
        draw();
        return;
    }
    // The label's box is axis-aligned, so the plane without it is four axis-aligned bands: the stroke is drawn
    // once inside each. Same pixels as a layer masked by the plane less the box, where layers are not supported.
    float g = 2 * label->dpi();
    // The gap extends 2 * dpi() beyond the box. With dpi() = 1, a box from (100, 50) to (180, 70)
    // leaves out 98 to 182 across and 48 to 72 down.
    const D2D1_RECT_F b = D2D1::RectF(label->box.left - g, label->box.top - g, label->box.right + g, label->box.bottom + g);
    const float reach = 1e7f;
    const D2D1_RECT_F bands[4] = {D2D1::RectF(-reach, -reach, reach, b.top), D2D1::RectF(-reach, b.bottom, reach, reach),
                                  D2D1::RectF(-reach, b.top, b.left, b.bottom), D2D1::RectF(b.right, b.top, reach, b.bottom)};
    for (const D2D1_RECT_F& band : bands) {
        // Aliased clipping gives each pixel to one side of a shared edge. Smoothed edges would
        // blend the stroke twice where bands meet and could show a seam.
        ctx->PushAxisAlignedClip(band, D2D1_ANTIALIAS_MODE_ALIASED);
        draw();
        ctx->PopAxisAlignedClip();
    }
}

// The variant counts as a change only while showing, and hiding keeps the stored one. Repeated
// calls with the same state ask for no repaint.
void AnnotHost::setStylePreview(bool show, int variant) {
    bool changed = show != stylePreviewShown || (show && static_cast<uint8_t>(variant) != stylePreviewVariant);
    stylePreviewShown = show;
    if (show) stylePreviewVariant = static_cast<uint8_t>(variant);
    if (changed) repaint();
}

// paintStylePreview compares the deadline with the tick count, so the sample goes away by time
// even though stylePreviewShown is untouched. A new flash moves the deadline forward.
void AnnotHost::flashStylePreview(int variant) {
    stylePreviewVariant = static_cast<uint8_t>(variant);
    stylePreviewDeadline = GetTickCount64() + kStyleSampleMs;
    setTimer(kStyleSampleMs, StyleSampleEnd);
    repaint();
}

void AnnotHost::paintStylePreview(ID2D1DeviceContext* ctx) {
    if (!styleBar() || !ctx) return;
    // Either reason is enough to draw: the sample is held on, or a flash has not yet run out.
    if (!stylePreviewShown && GetTickCount64() >= stylePreviewDeadline) return;
    ToolId t = currentTool();
    for (ToolId none : {ToolId::None, ToolId::Eraser, ToolId::Mosaic, ToolId::Patina, ToolId::Watermark,
                        ToolId::Highlight, ToolId::Number, ToolId::Opacity})
        if (t == none) return;
    if (selectionMatchesTool()) return;
    // size is a half-extent: the samples reach about that far to each side of (x, y). The 40 holds
    // unless the anchor replaces it.
    float x = 0, y = 0, size = 40;
    if (!stylePreviewAnchor(&x, &y, &size)) return;

    // The member is used through sub because a local stroke style further down is also called
    // style and hides it.
    ShapeStyle& sub = style;
    float s = scale;
    // The sample is drawn at 55 % opacity; each element is one drawing call, so the brush's opacity gives
    // the same pixels as a layer would.
    D2D1_COLOR_F color = sub.currentColor();
    // Only the marker pen brings its own opacity, which multiplies with the brush's 0.55: a
    // markerOpacity of 40 is drawn at 0.4 * 0.55 = 0.22.
    color.a = t == ToolId::Pen && sub.marker ? std::clamp(sub.markerOpacity / 100.0f, 0.05f, 1.0f) : 1.0f;
    ComPtr<ID2D1SolidColorBrush> brush;
    if (FAILED(ctx->CreateSolidColorBrush(color, &brush))) return;
    brush->SetOpacity(0.55f);

    if (t == ToolId::Text) {
        std::wstring sample = L"Korvane 墨川";
        ComPtr<IDWriteTextLayout> layout;
        layout = Nimb::createTextLayout(sample, std::max(sub.currentWidth * s, 8.0f), 100000, 100000);
        if (!layout) return;
        DWRITE_TEXT_RANGE all{0, static_cast<UINT32>(sample.size())};
        layout->SetWordWrapping(DWRITE_WORD_WRAPPING_NO_WRAP);
        if (sub.textBold) layout->SetFontWeight(DWRITE_FONT_WEIGHT_BOLD, all);
        if (sub.textItalic) layout->SetFontStyle(DWRITE_FONT_STYLE_ITALIC, all);
        DWRITE_TEXT_METRICS m{};
        layout->GetMetrics(&m);
        ctx->DrawTextLayout(D2D1::Point2F(x - m.width / 2, y - m.height / 2), layout.Get(), brush.Get());
        return;
    }

    // The figure sample is for a non-zero variant. When the style target is a rectangle that
    // already has the chosen form, the wave is drawn instead.
    bool sameRect = false;
    if (auto* target = dynamic_cast<ShapeRect*>(styleTargetShape()))
        sameRect = target->form == knownRectForm(sub.rectForm);
    if (t == ToolId::Rect && stylePreviewVariant != 0 && !sameRect) {
        float L = size * 0.86f, w = sub.currentWidth * s;
        D2D1_RECT_F box = D2D1::RectF(x - L, y - L, x + L, y + L);
        bool polygon = sub.rectForm == RectForm::Polygon || sub.rectForm == RectForm::Star;
        int count = sub.rectForm == RectForm::Star ? sub.starPoints : sub.polygonSides;
        // Forms other than polygon and star are sampled as a rounded box. The star takes its point
        // count from starPoints and the polygon its sides from polygonSides.
        std::vector<D2D1_POINT_2F> outline = rectFormOutline(box, polygon ? sub.rectForm : RectForm::Rounded, count, sub.cornerRadius);
        ComPtr<ID2D1PathGeometry> figure = outlineGeometry(outline);
        if (!figure) return;
        // Fill takes precedence over dashes, so a filled style with rectDash set shows a solid
        // figure.
        if (sub.rectFill) {
            ctx->FillGeometry(figure.Get(), brush.Get());
        } else if (sub.rectDash) {
            drawDashedOutline(ctx, outline, brush.Get(), w, 10, 8);
        } else {
            ctx->DrawGeometry(figure.Get(), brush.Get(), w);
        }
        return;
    }

    // The wave sample of pens, arrows and the rectangle's plain variant.
    bool marker = t == ToolId::Pen && sub.marker;
    // The marker is sampled seven times as wide: a width of 3 at scale 1 gives 21.
    float w = std::max(sub.currentWidth * s, 1.0f) * (marker ? 7 : 1);
    bool dashed = (t == ToolId::Pen && sub.penDash && !marker) || (t == ToolId::Arrow && sub.lineDash) ||
                  (t == ToolId::Rect && sub.rectDash);
    bool roundCaps = (t == ToolId::Pen && !marker) || (t == ToolId::Arrow && sub.roundCap);
    bool soft = t == ToolId::Pen && sub.softPen && !marker && !sub.fadingInk;
    // The wave grows with the stroke but stays within 0.55 of size. For size 40, w = 3 gives m =
    // 7.2 and that amplitude; w = 50 gives m = 30, cut to 22. For very small sizes the floor of 6
    // can exceed that limit, a case std::clamp does not allow.
    float m = std::max(0.6f * w, 0.18f * size);
    float amplitude = 0.55f * size < m ? 0.55f * size : std::max(m, 6.0f);
    std::vector<D2D1_POINT_2F> points(33);
    std::vector<int64_t> times(33);
    double clock = 0;
    // The 33 points make one sine period, rising first because y grows downward. The time steps
    // are long at the ends and short in the middle, from 72 down to about 12.4, like a pen that is
    // fastest halfway; the soft stroke is built from these times.
    for (int i = 0; i <= 32; ++i) {
        points[i] = D2D1::Point2F((x - size) + 2 * size * i / 32, y - std::sin(2 * kPi * i / 32) * amplitude);
        if (i > 0) clock += std::max(18 / (1.2 * std::sin(kPi * i / 32) + 0.25), 4.0);
        times[i] = static_cast<int64_t>(clock);
    }
    ID2D1Factory1* factory = annotFactory();
    if (!factory) return;
    // The soft stroke is an outline to fill, not a line to stroke. It returns before the dash
    // test, so a soft pen is sampled without dashes.
    if (soft && roundCaps) {
        if (ComPtr<ID2D1PathGeometry> g = buildPenStrokeGeometry(factory, points, w, true, times))
            ctx->FillGeometry(g.Get(), brush.Get());
        return;
    }
    if (dashed) {
        // Dashes of 8 and gaps of 6 pixels (for strokes of at least one pixel).
        float k = w / std::max(w, 1.0f);
        // w was raised to at least 1 above, so k is 1 here and the lengths stay 8 and 6.
        drawDashedOutline(ctx, points, brush.Get(), w, 8 * k, 6 * k, false);
        return;
    }
    D2D1_CAP_STYLE cap = roundCaps ? D2D1_CAP_STYLE_ROUND : D2D1_CAP_STYLE_FLAT;
    ComPtr<ID2D1StrokeStyle> style;
    // If creation fails, style stays null and DrawGeometry falls back to a plain solid stroke.
    factory->CreateStrokeStyle(D2D1::StrokeStyleProperties(cap, cap, cap, D2D1_LINE_JOIN_ROUND, 10), nullptr, 0,
                               &style);
    ComPtr<ID2D1PathGeometry> path;
    ComPtr<ID2D1GeometrySink> sink;
    if (FAILED(factory->CreatePathGeometry(&path)) || FAILED(path->Open(&sink))) return;
    // Hollow and open: the wave is only stroked, and no line joins its end back to its start.
    sink->BeginFigure(points[0], D2D1_FIGURE_BEGIN_HOLLOW);
    sink->AddLines(points.data() + 1, static_cast<UINT32>(points.size() - 1));
    sink->EndFigure(D2D1_FIGURE_END_OPEN);
    if (SUCCEEDED(sink->Close())) ctx->DrawGeometry(path.Get(), brush.Get(), w, style.Get());
}
