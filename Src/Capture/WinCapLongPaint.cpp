// The scrolling capture's layers of the capture window's paint: the preview strip of the whole stitched canvas
// with the thumb of the shown part, the view of the canvas over the selection, the shapes over both and the hint,
// too-fast and status chips. The geometry comes from the engine (layoutPreview, thumbHeight, viewRange, chipBox).
#include <windows.h>

#include <algorithm>
#include <cmath>

#include "Capture/WinCapLongPaint.h"

#include "Capture/WinCap.h"
#include "Scroll/LongCapture.h"

using Microsoft::WRL::ComPtr;

namespace {

// The magnified view around the dragged crop line, in a box beside the pointer.
void paintCropLoupe(WinCap& window, LongCapture& engine, ID2D1DeviceContext* dc) {
    const D2D1_SIZE_U size = engine.paint.viewBitmap->GetPixelSize();
    if (size.width < 1 || size.height < 1) return;
    const float viewW = float(size.width), viewH = float(size.height);
    // The line's row in the bitmap, whose pixels are the view's scale times the canvas rows.
    float k;
    int first, rows;
    if (!engine.viewRange(k, first, rows)) return;
    // crop.bottom counts rows from the canvas end, so it is turned into a row from the top. With
    // 5000 rows, a bottom crop of 300, a bitmap starting at row 4400 and k = 0.5, the line is row
    // 4700 and r is 150.
    const int row = engine.crop.drag == 1 ? engine.stitch.rows - engine.crop.bottom : engine.crop.top;
    const float r = float(row - engine.paint.viewBitmapFirst) * k;
    // A line outside the bitmap has no pixels to magnify, so no loupe is drawn.
    if (r < 0 || r > viewH) return;
    engine.createCropResources(dc);
    // The brushes are tested after the create call because creation may have left one of them
    // empty.
    if (!engine.paint.accentBrush || !engine.paint.loupeBrush || !engine.paint.loupeShadowBrush) return;
    const D2D1_RECT_F& sel = window.cutMask->selection;
    POINT pointer{};
    GetCursorPos(&pointer);
    ScreenToClient(window.hwnd, &pointer);
    const float o = window.scale > 0 ? window.scale : 1;
    const float B = 136 * o, I = B - 8 * o, h = I / 8;
    const float px = float(pointer.x), py = float(pointer.y);

    // The source: 2h square around the line under the pointer, cut to the bitmap keeping at least 2 pixels.
    D2D1_RECT_F source{};
    // Column 0 of the bitmap lies at the selection's left edge, so subtracting sel.left gives the
    // bitmap column under the pointer. Near an edge the source is cut on one side only and is then
    // no longer square.
    source.left = std::clamp(px - sel.left - h, 0.0f, std::max(viewW - 2, 0.0f));
    source.right = std::clamp(px - sel.left + h, source.left + 2, viewW);
    source.top = std::clamp(r - h, 0.0f, std::max(viewH - 2, 0.0f));
    source.bottom = std::clamp(r + h, source.top + 2, viewH);

    // The box goes above and to the left of the pointer with a gap of 18. Each axis flips on its
    // own to the other side when the box would pass the selection's left or top edge.
    float left = px - B - 18 * o, top = py - B - 18 * o;
    if (left < sel.left) left = px + 18 * o;
    if (top < sel.top) top = py + 18 * o;
    const D2D1_RECT_F box = D2D1::RectF(left, top, left + B, top + B);
    dc->FillRoundedRectangle(D2D1::RoundedRect(D2D1::RectF(left, top + o, left + B, top + B + o), 6 * o, 6 * o),
                             engine.paint.loupeShadowBrush.Get());
    dc->FillRoundedRectangle(D2D1::RoundedRect(box, 6 * o, 6 * o), engine.paint.loupeBrush.Get());

    const D2D1_RECT_F inner = D2D1::RectF(box.left + 4 * o, box.top + 4 * o, box.right - 4 * o, box.bottom - 4 * o);
    const float radius = std::max(2 * o, 1.0f);
    ComPtr<ID2D1RoundedRectangleGeometry> rounded;
    ComPtr<ID2D1Layer> layer;
    ID2D1Factory* factory = nullptr;
    // GetFactory hands out a counted reference in a raw pointer, so it has to be released below on
    // both the success and the failure path.
    dc->GetFactory(&factory);
    const bool layered = factory &&
                         SUCCEEDED(factory->CreateRoundedRectangleGeometry(D2D1::RoundedRect(inner, radius, radius),
                                                                           &rounded)) &&
                         SUCCEEDED(dc->CreateLayer(nullptr, &layer));
    if (factory) factory->Release();
    // If the rounded geometry or the layer can't be created, a plain rectangular clip still keeps
    // the picture inside the box, just with square corners.
    if (layered)
        dc->PushLayer(D2D1::LayerParameters(D2D1::InfiniteRect(), rounded.Get()), layer.Get());
    else
        dc->PushAxisAlignedClip(inner, D2D1_ANTIALIAS_MODE_ALIASED);
    dc->DrawBitmap(engine.paint.viewBitmap.Get(), inner, 1, D2D1_BITMAP_INTERPOLATION_MODE_NEAREST_NEIGHBOR, source);
    // The line's place is measured within the cut source, so it stays right near an edge. For r =
    // 5 and h = 16 the source runs from 0 to 21, and at scale 1 the line sits about 30 below
    // inner.top instead of at the middle, 64.
    const float lineY = inner.top + I * (r - source.top) / std::max(source.bottom - source.top, 1.0f);
    dc->DrawLine(D2D1::Point2F(inner.left, lineY), D2D1::Point2F(inner.right, lineY), engine.paint.accentBrush.Get(),
                 std::max(1.5f * o, 1.5f));
    // Direct2D requires the pop to match the kind of push; a mismatch makes the drawing fail at
    // EndDraw.
    if (layered)
        dc->PopLayer();
    else
        dc->PopAxisAlignedClip();
}

// One paint of the scrolling stage, layer by layer; later layers read where the strip and the view went.
class LongPaintPass {
public:
    // The pass borrows the window, engine, context and mask for one paint and owns none of them.
    // The mask may be null, so the layers test it, and editing is read once so that all layers
    // agree within the paint.
    LongPaintPass(WinCap& window, LongCapture& engine, ID2D1DeviceContext* dc)
        : window(window), engine(engine), dc(dc), mask(window.cutMask.get()),
          s(window.scale > 0 ? window.scale : 1), editing(engine.bar && engine.bar->editing) {}

    // The order is both the stacking and the data flow. paintStrip sets strip and stripShown for
    // the thumb, the strip crop and the shapes; paintView refreshes the view bitmap that the loupe
    // magnifies and sets viewShown for the shapes and the frame.
    void run() {
        engine.createBrushes(dc);
        paintStrip();
        paintThumb();
        paintStripCrop();
        paintView();
        paintViewCrop();
        paintLoupe();
        paintShapes();
        paintSelectionFrame();
        paintChips();
    }

private:
    void paintStrip();
    void paintThumb();
    void paintStripCrop();
    void paintView();
    void paintViewCrop();
    void paintLoupe();
    void paintShapes();
    void paintSelectionFrame();
    void paintChips();

    WinCap& window;
    LongCapture& engine;
    ID2D1DeviceContext* dc;
    CutMask* mask;
    const float s;
    const bool editing;
    // Meaningful only while stripShown is true. It may already hold a rectangle when the picture
    // brush could not be created.
    D2D1_ROUNDED_RECT strip{};
    bool stripShown = false;
    // Says that the view is due and a selection exists, not that a bitmap was drawn; paintView
    // sets it before testing the bitmap.
    bool viewShown = false;
};

// The preview strip, its picture filled through a rounded rectangle and shifted up by the offset.
void LongPaintPass::paintStrip() {
    if (engine.paint.previewBitmap && engine.bar) {
        // The layout has to run first, since the rectangle, visible height and offset used below
        // are read from engine.view after it.
        engine.layoutPreview();
        const RECT& r = engine.view.previewRect;
        if (engine.view.previewVisible > 0 && r.right > r.left && r.bottom > r.top) {
            // Limiting the radius to half the shorter side keeps the corners from overlapping on a
            // strip that is still very small.
            const float radius = std::min(10 * s, std::min(r.right - r.left, r.bottom - r.top) * 0.5f);
            strip = D2D1::RoundedRect(D2D1::RectF(float(r.left), float(r.top), float(r.right), float(r.bottom)), radius,
                                      radius);
            ComPtr<ID2D1BitmapBrush> picture;
            if (SUCCEEDED(dc->CreateBitmapBrush(engine.paint.previewBitmap.Get(), &picture))) {
                picture->SetInterpolationMode(D2D1_BITMAP_INTERPOLATION_MODE_LINEAR);
                // The brush is placed in the context's coordinates, not relative to the filled
                // shape. With the strip's top at 100 and an offset of 250 the picture starts at
                // -150, so its row 250 appears at the strip's top.
                picture->SetTransform(D2D1::Matrix3x2F::Translation(float(r.left), r.top - engine.view.previewOffset));
                dc->FillRoundedRectangle(strip, picture.Get());
                stripShown = true;
            }
        }
    }
}

// The thumb of the shown rows.
void LongPaintPass::paintThumb() {
    // A thumb makes sense only when part of the canvas is out of view, and it is shown only when
    // paused, finished, browsing or dragging the thumb.
    if (stripShown && engine.paint.accentHalfBrush && mask && engine.rowsInView < engine.stitch.rows &&
        (engine.paused || engine.finished || engine.view.browse || engine.view.thumbDrag)) {
        const D2D1_RECT_F& r = strip.rect;
        const float T = engine.thumbHeight();
        // The fraction runs over the free travel, the preview height less the thumb. For a strip
        // top of 100, a preview height of 2000, T = 200, a fraction of 0.5 and an offset of 700,
        // the thumb starts at 100 + 900 - 700 = 300.
        float top = r.top +
                    std::max(engine.view.previewHeight - T, 0.0f) * std::clamp(engine.view.fraction, 0.0f, 1.0f) -
                    engine.view.previewOffset;
        // The bottom is taken from the top before that is clamped. In the other order a thumb
        // partly above the strip would keep its full height instead of being cut off.
        float bottom = std::clamp(top + T, r.top, r.bottom);
        top = std::clamp(top, r.top, r.bottom);
        if (bottom - top >= 1) {
            const float sw = std::max(1.5f, 1.5f * s);
            const float radius = std::min(std::min(r.right - r.left - sw, bottom - top - sw) * 0.5f,
                                          std::max(strip.radiusX - sw / 2, 0.0f));
            // The brush is shared through engine.paint, so its colour is saved here and put back
            // after the drawing; otherwise the changed opacity would leak into later uses.
            const D2D1_COLOR_F half = engine.paint.accentHalfBrush->GetColor();
            engine.paint.accentHalfBrush->SetColor(D2D1::ColorF(half.r, half.g, half.b, editing ? 0.5f : 0.95f));
            dc->PushAxisAlignedClip(r, D2D1_ANTIALIAS_MODE_ALIASED);
            // A stroke is centred on its path, so the rectangle is inset by half the width to stay
            // inside the clip. The radius can turn negative for a thumb thinner than the stroke,
            // hence the floor of 0.
            dc->DrawRoundedRectangle(
                D2D1::RoundedRect(D2D1::RectF(r.left + sw / 2, top + sw / 2, r.right - sw / 2, bottom - sw / 2),
                                  std::max(radius, 0.0f), std::max(radius, 0.0f)),
                engine.paint.accentHalfBrush.Get(), sw);
            dc->PopAxisAlignedClip();
            engine.paint.accentHalfBrush->SetColor(half);
        }
    }
}

// The crop on the strip while editing: the cut rows shaded, each line with a knob.
void LongPaintPass::paintStripCrop() {
    const int R = engine.stitch.rows;
    if (stripShown && editing && engine.rowsInView < R) {
        engine.createCropResources(dc);
        const D2D1_RECT_F& r = strip.rect;
        const float k = engine.previewScale();
        // The floor on hi keeps the range valid for std::clamp when the strip is lower than 4 * s.
        const float lo = r.top + 2 * s, hi = std::max(r.bottom - 2 * s, lo);
        // Canvas rows become strip positions through k. For a strip top of 100, k = 0.1, crop.top
        // = 500 and an offset of 20 the line is at 130. A line scrolled out of the strip is held
        // at its edge, so its knob stays visible.
        const float y1 = std::clamp(r.top + k * engine.crop.top - engine.view.previewOffset, lo, hi);
        const float y2 = std::clamp(r.top + k * (R - engine.crop.bottom) - engine.view.previewOffset, lo, hi);
        if (engine.paint.cutBrush && engine.paint.accentBrush) {
            const float stroke = std::max(2 * s, 2.0f);
            dc->PushAxisAlignedClip(r, D2D1_ANTIALIAS_MODE_ALIASED);
            dc->FillRectangle(D2D1::RectF(r.left, r.top, r.right, y1), engine.paint.cutBrush.Get());
            dc->FillRectangle(D2D1::RectF(r.left, y2, r.right, r.bottom), engine.paint.cutBrush.Get());
            for (float y : {y1, y2}) {
                // The second clamp keeps the full thickness of the line inside the clip when y is
                // near an edge.
                const float at = std::clamp(y, r.top + stroke / 2, r.bottom - stroke / 2);
                dc->DrawLine(D2D1::Point2F(r.left, at), D2D1::Point2F(r.right, at), engine.paint.accentBrush.Get(),
                             stroke);
                const float cx = (r.left + r.right) / 2;
                dc->FillRoundedRectangle(
                    D2D1::RoundedRect(D2D1::RectF(cx - 14 * s, at - 5 * s, cx + 14 * s, at + 5 * s), 5 * s, 5 * s),
                    engine.paint.accentBrush.Get());
            }
            dc->PopAxisAlignedClip();
        }
    }
}

// The view of the stitched canvas over the selection.
void LongPaintPass::paintView() {
    viewShown = engine.viewShown() && mask && mask->hasSelection();
    if (viewShown) {
        // The refresh may create or replace the bitmap, so the pointer is tested only afterwards.
        engine.refreshViewBitmap();
        if (engine.paint.viewBitmap && engine.paint.viewBackBrush) {
            const D2D1_RECT_F& sel = mask->selection;
            // The back colour covers the whole selection first, because the bitmap can be smaller
            // than the selection.
            dc->FillRectangle(sel, engine.paint.viewBackBrush.Get());
            const D2D1_SIZE_U size = engine.paint.viewBitmap->GetPixelSize();
            if (size.width >= 1 && size.height >= 1) {
                dc->PushAxisAlignedClip(sel, D2D1_ANTIALIAS_MODE_ALIASED);
                // The target has the bitmap's own size, so nothing is scaled here; the clip cuts
                // off what reaches beyond the selection.
                dc->DrawBitmap(engine.paint.viewBitmap.Get(),
                               D2D1::RectF(sel.left, sel.top, sel.left + size.width, sel.top + size.height), 1,
                               D2D1_BITMAP_INTERPOLATION_MODE_NEAREST_NEIGHBOR);
                dc->PopAxisAlignedClip();
            }
        }
    }
}

// The crop in the view: the cut rows shaded and each line dashed across the selection.
void LongPaintPass::paintViewCrop() {
    const int R = engine.stitch.rows;
    const bool cropSet = engine.crop.top >= 1 || engine.crop.bottom >= 1;
    float viewScale;
    int first, rows;
    // viewRange comes last in the condition, so it is asked only when there are rows and a crop to
    // show, and the body runs only with the values it filled in.
    if (mask && mask->hasSelection() && R >= 1 && engine.rowsInView >= 1 && cropSet &&
        engine.viewRange(viewScale, first, rows)) {
        engine.createCropResources(dc);
        const D2D1_RECT_F& sel = mask->selection;
        // Spreads the shown rows evenly over the selection. With a height of 600, 1200 rows, first
        // = 1000 and crop.top = 1400, perRow is 0.5 and the line lies 200 below sel.top.
        const float perRow = (sel.bottom - sel.top) / std::max(rows, 1);
        const float y1 = sel.top + perRow * (engine.crop.top - first);
        const float y2 = sel.top + perRow * (R - engine.crop.bottom - first);
        if (engine.paint.cutBrush && engine.paint.accentBrush) {
            dc->PushAxisAlignedClip(sel, D2D1_ANTIALIAS_MODE_ALIASED);
            // Clamping the line to the selection covers both extremes: a cut that ends above the
            // view gives an empty rectangle, and one that reaches past its end shades the whole
            // view.
            if (engine.crop.top >= 1)
                dc->FillRectangle(D2D1::RectF(sel.left, sel.top, sel.right, std::clamp(y1, sel.top, sel.bottom)),
                                  engine.paint.cutBrush.Get());
            if (engine.crop.bottom >= 1)
                dc->FillRectangle(D2D1::RectF(sel.left, std::clamp(y2, sel.top, sel.bottom), sel.right, sel.bottom),
                                  engine.paint.cutBrush.Get());
            // Unlike on the strip, a line outside the visible rows is skipped instead of being
            // held at the edge. The margin of 1 keeps a line that lies right on the border.
            for (float y : {y1, y2})
                if (y >= sel.top - 1 && y <= sel.bottom + 1)
                    dc->DrawLine(D2D1::Point2F(sel.left, y), D2D1::Point2F(sel.right, y),
                                 engine.paint.accentBrush.Get(), std::max(2 * s, 2.0f), engine.paint.dashStyle.Get());
            dc->PopAxisAlignedClip();
        }
    }
}

// The loupe over the dragged crop line: the view bitmap around the line at four times its size, beside the
// pointer.
void LongPaintPass::paintLoupe() {
    // A negative crop.drag means no loupe. paintCropLoupe dereferences the view bitmap and the
    // mask without tests of its own, so both are checked here.
    if (engine.crop.drag >= 0 && engine.paint.loupeEnabled && engine.paint.viewBitmap && mask && mask->hasSelection())
        paintCropLoupe(window, engine, dc);
}

// The shapes live in canvas rows: over the view at the view's scale and over the strip at the strip's.
void LongPaintPass::paintShapes() {
    if ((window.annotating || window.hasShapes()) && mask && mask->hasSelection()) {
        // The caller's transform is kept and multiplied in last, so scaling and shifting happen
        // within its coordinates; it is restored after each of the two drawings.
        D2D1_MATRIX_3X2_F kept;
        dc->GetTransform(&kept);
        // Strip units per canvas column, used for rows as well. A preview 120 wide for a canvas
        // 1200 wide gives 0.1, which puts row 3000 at 300 below the strip's top, less the offset.
        // A canvas without width gives 0 and skips the strip.
        const float k = engine.width >= 1 ? engine.view.previewWidth / engine.width : 0;
        if (stripShown && k > 0) {
            // The clip is pushed before the transform is changed, because Direct2D maps the clip
            // rectangle with the transform in force at the push.
            dc->PushAxisAlignedClip(strip.rect, D2D1_ANTIALIAS_MODE_ALIASED);
            dc->SetTransform(
                D2D1::Matrix3x2F::Scale(k, k) *
                D2D1::Matrix3x2F::Translation(strip.rect.left, strip.rect.top - engine.view.previewOffset) * kept);
            window.paintShapes(dc, false, false);
            dc->SetTransform(kept);
            dc->PopAxisAlignedClip();
        }
        float viewScale;
        int first, rows;
        if (viewShown && engine.viewRange(viewScale, first, rows)) {
            const D2D1_RECT_F& sel = mask->selection;
            dc->PushAxisAlignedClip(sel, D2D1_ANTIALIAS_MODE_ALIASED);
            // Subtracting viewScale * first brings the first shown row to sel.top. With a scale of
            // 0.5 and first = 1000, row 1200 is drawn 100 below it.
            dc->SetTransform(D2D1::Matrix3x2F::Scale(viewScale, viewScale) *
                             D2D1::Matrix3x2F::Translation(sel.left, sel.top - viewScale * first) * kept);
            window.paintShapes(dc, true, false);
            dc->SetTransform(kept);
            dc->PopAxisAlignedClip();
        }
    }
}

// The selection's frame and handles stay above the view.
void LongPaintPass::paintSelectionFrame() {
    // No test of mask is needed, since viewShown is true only with a mask that has a selection.
    if (viewShown && (engine.running || engine.paused) && !window.demo) {
        if (mask->showBorder) mask->paintBorder(dc, false);
        if (mask->showHandles) mask->paintHandles(dc);
    }
}

// Chips: the start hint before a run, the too-fast warning while running, the reason after a stop.
void LongPaintPass::paintChips() {
    if (!mask || !mask->hasSelection()) return;
    const float h = engine.hintScale();
    // For a positive scale the second value is the smaller one: at h = 1 it is 6 against 14.5.
    const float chipRadius = std::min(29 * h / 2, 6 * h);
    // The branches exclude each other, so at most one chip is drawn per paint. The start hint also
    // gives way when the bars are hidden.
    if (!engine.running && !engine.paused && !engine.finished && !engine.barsHidden) {
        // The warning lasts until the engine's clock reaches the stored deadline. That is tested
        // only while painting, so the chip disappears with the first paint after it.
        engine.drawChip(dc, engine.chipLayout(engine.paint.hintText, L"long.hintStart"), chipRadius);
    } else if (engine.running && !engine.paused && engine.clock() < engine.stitch.tooFastUntil.load()) {
        engine.drawChip(dc, engine.chipLayout(engine.paint.tooFastText, L"long.tooFast"), chipRadius);
    } else if ((engine.finished || engine.paused) && !engine.statusKey.empty()) {
        engine.drawChip(dc, engine.chipLayout(engine.paint.statusText, engine.statusKey.c_str()), 4 * h,
                        &engine.paint.statusRect, &engine.paint.statusOrigin);
    }
}

}  // namespace

// Each call builds a new pass, so the strip and view flags start out false and nothing is carried
// over from an earlier paint. Without a scrolling capture nothing is drawn.
void paintLongCapture(WinCap& window, ID2D1DeviceContext* dc) {
    if (!window.longCapture) return;
    LongPaintPass(window, *window.longCapture, dc).run();
}
