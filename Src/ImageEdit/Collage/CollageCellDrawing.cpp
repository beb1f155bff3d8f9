// The cells of the collage: each cell's polygon (rounded by the collage radius) filled with its image or the
// empty-cell colour, and the images themselves: decoded once per path and target, turned, mirrored and clipped.
//
// A cell's clip is drawn without layers (Wine's Direct2D has none): the part of the cell's outline that the image
// covers is filled with a bitmap brush carrying the image's transform, which gives the same pixels as a layer.
#include <algorithm>
#include <cmath>

#include "Core/AnimatedImage.h"
#include "ImageEdit/Collage/CollageDrawing.h"
#include "ImageEdit/Collage/CollageGeometry.h"
#include "ImageEdit/Collage/CollageOutlineGeometry.h"
#include "ImageEdit/EditorPalette.h"
#include "ImageEdit/ImageEditCollage.h"

using Microsoft::WRL::ComPtr;

namespace {

// Bitmaps above this side are reduced on load so every bitmap fits the device's texture limit.
constexpr UINT kMaxBitmapSide = 8192;

// The part of the polygon inside the convex quadrilateral (corners in order).
CollageOutline clipToQuad(CollageOutline polygon, const D2D1_POINT_2F quad[4]) {
    // The mean of the four corners lies inside a convex quadrilateral, so it can tell which side
    // of each edge is the inner one.
    D2D1_POINT_2F centre{0, 0};
    for (int i = 0; i < 4; ++i) {
        centre.x += quad[i].x / 4;
        centre.y += quad[i].y / 4;
    }
    // Each pass cuts off what lies beyond one edge. Cutting stops once fewer than three points are
    // left, so an image that misses the polygon yields an outline without area.
    for (int i = 0; i < 4 && polygon.size() >= 3; ++i) {
        const D2D1_POINT_2F a = quad[i], b = quad[(i + 1) % 4];
        // The sign of the cross product puts the centre on one side of the edge, and that side is
        // kept. It is worked out anew because mirroring reverses the corner order: for a 10 x 10
        // square, edge (0,0) to (10,0) gives 10 * 5 = 50, while the same edge from (10,0) to (0,0)
        // gives -50.
        const bool positive = (b.x - a.x) * (centre.y - a.y) - (b.y - a.y) * (centre.x - a.x) >= 0;
        polygon = clipOutline(polygon, a, b, positive);
    }
    return polygon;
}

// The brush transform takes bitmap units into the space of the geometry. The target's current
// transform then applies to both, so callers set it before the call. Without a brush nothing is
// painted.
void fillWithBitmap(ID2D1RenderTarget* ctx, ID2D1Geometry* geometry, ID2D1Bitmap* bitmap,
                    const D2D1_MATRIX_3X2_F& brushTransform, float opacity) {
    ComPtr<ID2D1BitmapBrush> brush;
    if (SUCCEEDED(ctx->CreateBitmapBrush(bitmap,
                                         D2D1::BitmapBrushProperties(D2D1_EXTEND_MODE_CLAMP, D2D1_EXTEND_MODE_CLAMP,
                                                                     D2D1_BITMAP_INTERPOLATION_MODE_LINEAR),
                                         D2D1::BrushProperties(opacity, brushTransform), &brush)))
        ctx->FillGeometry(geometry, brush.Get());
}

// Invert works in place, so the matrix is taken by value and the caller's view stays as it was.
D2D1::Matrix3x2F inverted(D2D1::Matrix3x2F m) {
    m.Invert();
    return m;
}

}  // namespace

// The cache owns the returned bitmap, so the pointer holds only while its entry stands. The cache
// must already belong to ctx, which drawCellImage sees to before calling. A failed load returns
// null and leaves no entry, so the next draw tries again.
ID2D1Bitmap* ImageEditCollage::cellBitmap(ID2D1RenderTarget* ctx, const std::wstring& path) {
    if (auto it = images.bitmaps.find(path); it != images.bitmaps.end()) return it->second.bitmap.Get();
    ComPtr<IWICImagingFactory> factory;
    factory = wicFactory();  // shared for the process: the ComPtr takes a reference of its own
    ComPtr<IWICBitmapDecoder> decoder;
    ComPtr<IWICBitmapFrameDecode> frame;
    ComPtr<IWICFormatConverter> converter;
    UINT w = 0, h = 0;
    // The order matters, as each step uses what the one before it produced and the first failure
    // ends the chain. Only frame 0 is read, so an animated file shows its first picture.
    if (!factory ||
        FAILED(factory->CreateDecoderFromFilename(path.c_str(), nullptr, GENERIC_READ, WICDecodeMetadataCacheOnLoad,
                                                  &decoder)) ||
        FAILED(decoder->GetFrame(0, &frame)) || FAILED(frame->GetSize(&w, &h)) || w == 0 || h == 0 ||
        FAILED(factory->CreateFormatConverter(&converter)) ||
        FAILED(converter->Initialize(frame.Get(), GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone, nullptr, 0,
                                     WICBitmapPaletteTypeCustom)))
        return nullptr;
    ComPtr<IWICBitmapSource> source = converter;
    if (w > kMaxBitmapSide || h > kMaxBitmapSide) {
        // One factor for both sides keeps the proportions: 16384 x 4096 gives min(0.5, 2) = 0.5
        // and so 8192 x 2048. The floor of 1 matters for very thin images: 20000 x 1 would
        // otherwise round to a height of 0.
        const double f = std::min(double(kMaxBitmapSide) / w, double(kMaxBitmapSide) / h);
        w = std::max<UINT>(UINT(std::lround(w * f)), 1);
        h = std::max<UINT>(UINT(std::lround(h * f)), 1);
        ComPtr<IWICBitmapScaler> scaler;
        if (FAILED(factory->CreateBitmapScaler(&scaler)) ||
            FAILED(scaler->Initialize(converter.Get(), w, h, WICBitmapInterpolationModeFant)))
            return nullptr;
        source = scaler;
    }
    ComPtr<ID2D1Bitmap> bitmap;
    if (FAILED(ctx->CreateBitmapFromWicBitmap(source.Get(), nullptr, &bitmap))) return nullptr;
    // The entry is added only after every step has succeeded. Its width and height are those of
    // the bitmap after any reduction, not those of the file.
    CollageImageCache::CachedBitmap& entry = images.bitmaps[path];
    entry.bitmap = bitmap;
    entry.width = int(w);
    entry.height = int(h);
    return bitmap.Get();
}

// Draws the cell's image within the outline of clip, or whole when clip is null or has fewer than
// three points. Cell and clip are separate so that the same image can be shown both ways. Once
// something is drawn, ctx is left with the view transform.
void ImageEditCollage::drawCellImage(ID2D1RenderTarget* ctx, CollageCell& cell, const D2D1_MATRIX_3X2_F& view,
                                     float opacity, const CollageCell* clip) {
    if (!ctx || cell.imagePath.empty()) return;
    // Bitmaps can be used only with the target that made them, so a change of target empties the
    // cache before the lookup.
    if (ctx != images.context) {
        images.bitmaps.clear();
        images.context = ctx;
    }
    ID2D1Bitmap* bitmap = cellBitmap(ctx, cell.imagePath);
    if (!bitmap) return;
    const CollageImagePlacement pl = imagePlacement(cell);
    if (!pl.valid) return;
    // The upright image box in document units, before any turn or mirroring.
    const D2D1_RECT_F dest{pl.centerX - pl.drawWidth / 2, pl.centerY - pl.drawHeight / 2,
                           pl.centerX + pl.drawWidth / 2, pl.centerY + pl.drawHeight / 2};
    const D2D1_POINT_2F centre{pl.centerX, pl.centerY};
    // Turned about the image centre, then mirrored about it in canvas axes.
    const D2D1::Matrix3x2F image = D2D1::Matrix3x2F::Rotation(cell.rotation, centre) *
                                   D2D1::Matrix3x2F::Scale(cell.flipX ? -1.0f : 1.0f, cell.flipY ? -1.0f : 1.0f,
                                                           centre);
    const D2D1::Matrix3x2F& viewMatrix = *D2D1::Matrix3x2F::ReinterpretBaseType(&view);
    if (!clip || clip->outline.size() < 3) {
        ctx->SetTransform(image * viewMatrix);
        ctx->DrawBitmap(bitmap, dest, opacity, D2D1_BITMAP_INTERPOLATION_MODE_LINEAR, nullptr);
        ctx->SetTransform(viewMatrix);
        return;
    }
    // The image's corners after turning and mirroring, still in document units like the cell
    // outline, so the two can be intersected.
    D2D1_POINT_2F quad[4] = {{dest.left, dest.top}, {dest.right, dest.top}, {dest.right, dest.bottom},
                             {dest.left, dest.bottom}};
    for (auto& q : quad) q = image.TransformPoint(q);
    // Rounding comes before clipping: the radius belongs to the cell's corners, and corners made
    // by the image's own edge stay sharp.
    const CollageOutline covered = clipToQuad(roundedOutlinePoints(clip->outline, board.radius), quad);
    ComPtr<ID2D1Factory> factory;
    ctx->GetFactory(&factory);
    ComPtr<ID2D1PathGeometry> geometry = polygonGeometry(factory.Get(), covered);
    if (!geometry) return;
    ctx->SetTransform(viewMatrix);
    // Whole turns such as 360 or -720 leave a remainder of 0 and take the direct way too.
    if (std::fmod(cell.rotation, 360.0f) == 0) {
        // Unturned (perhaps mirrored): the brush carries the bitmap onto the image box directly.
        const D2D1_SIZE_F size = bitmap->GetSize();
        // Scales the bitmap to the drawn size, moves it to the box and then mirrors it. A bitmap
        // 400 wide drawn 200 wide at left 50 has factor 0.5, so its right edge goes 400, 200, 250.
        // The view is left out because ctx already applies it.
        const D2D1::Matrix3x2F brushTransform =
            D2D1::Matrix3x2F::Scale(pl.drawWidth / std::max(size.width, 1.0f),
                                    pl.drawHeight / std::max(size.height, 1.0f)) *
            D2D1::Matrix3x2F::Translation(dest.left, dest.top) * image;
        fillWithBitmap(ctx, geometry.Get(), bitmap, brushTransform, opacity);
        return;
    }
    // Turned: Wine's bitmap brushes do not turn, so the turned image is drawn into a bitmap of the covered part's
    // box (device pixels) first, and that bitmap fills the covered part.
    D2D1_RECT_F box = emptyBounds();
    // The box is measured after the view transform, so the intermediate bitmap has the resolution
    // at which it is shown.
    for (const auto& q : covered) {
        const D2D1_POINT_2F v = viewMatrix.TransformPoint(q);
        box = unionBounds(box, {v.x, v.y, v.x, v.y});
    }
    // Rounded outwards to whole pixels: 10.3 to 20.6 gives x0 = 10 and a width of 21 - 10 = 11.
    // The whole-number origin keeps the pixels of both targets aligned, and the minimum of 1
    // avoids an empty bitmap.
    const float x0 = std::floor(box.left), y0 = std::floor(box.top);
    const UINT32 w = UINT32(std::max(std::ceil(box.right) - x0, 1.0f)),
                 h = UINT32(std::max(std::ceil(box.bottom) - y0, 1.0f));
    ComPtr<ID2D1BitmapRenderTarget> offscreen;
    ComPtr<ID2D1Bitmap> turned;
    if (FAILED(ctx->CreateCompatibleRenderTarget(D2D1::SizeF(float(w), float(h)), D2D1::SizeU(w, h),
                                                 D2D1::PixelFormat(DXGI_FORMAT_B8G8R8A8_UNORM,
                                                                   D2D1_ALPHA_MODE_PREMULTIPLIED),
                                                 D2D1_COMPATIBLE_RENDER_TARGET_OPTIONS_NONE, &offscreen)))
        return;
    offscreen->BeginDraw();
    offscreen->Clear(D2D1::ColorF(0, 0, 0, 0));
    // The same mapping as on ctx, shifted so that (x0, y0) becomes the bitmap's top-left corner.
    offscreen->SetTransform(image * viewMatrix * D2D1::Matrix3x2F::Translation(-x0, -y0));
    // Drawn at full opacity because the brush applies the caller's value later; applying 0.45
    // twice would leave about 0.2.
    offscreen->DrawBitmap(bitmap, dest, 1, D2D1_BITMAP_INTERPOLATION_MODE_LINEAR, nullptr);
    if (FAILED(offscreen->EndDraw()) || FAILED(offscreen->GetBitmap(&turned))) return;
    // Undoes the view that ctx will apply again. With scale 2, offset 10 and x0 = 30, bitmap pixel
    // 0 goes to 30, back to document 10, and lands on view pixel 30.
    fillWithBitmap(ctx, geometry.Get(), turned.Get(),
                   D2D1::Matrix3x2F::Translation(x0, y0) * inverted(viewMatrix), opacity);
}

// Paints in stacking order: the cells by index, then the group being dragged, then the cell under
// adjustment. Without interactive only images and empty-cell fills are drawn, which is what the
// export needs. The target is left with the identity transform.
void ImageEditCollage::drawCells(ID2D1RenderTarget* ctx, float offsetX, float offsetY, float scale,
                                 bool interactive) {
    if (!ctx) return;
    const D2D1::Matrix3x2F view =
        D2D1::Matrix3x2F::Scale(scale, scale) * D2D1::Matrix3x2F::Translation(offsetX, offsetY);
    ctx->SetTransform(view);
    ComPtr<ID2D1Factory> factory;
    ctx->GetFactory(&factory);
    const EditorPalette& palette = editorPalette();
    const float d = dpiScale();
    // Falls back to the sharp-cornered outline when there is no radius or the rounded geometry
    // cannot be made.
    auto geometryOf = [&](const CollageCell& cell) {
        ComPtr<ID2D1PathGeometry> g;
        if (board.radius > 0) g = roundedOutlineGeometry(factory.Get(), cell, board.radius);
        if (!g) g = outlineGeometry(factory.Get(), cell);
        return g;
    };
    auto emptyFill = solidBrush(ctx, palette.emptyCellFill);
    for (size_t i = 0; i < board.cells.size(); ++i) {
        CollageCell& cell = board.cells[i];
        if (cell.outline.size() < 3) continue;
        ComPtr<ID2D1PathGeometry> geometry = geometryOf(cell);
        if (!geometry) continue;
        if (!cell.imagePath.empty()) {
            drawCellImage(ctx, cell, view, 1, &cell);
            continue;
        }
        if (emptyFill) ctx->FillGeometry(geometry.Get(), emptyFill.Get());
        if (!interactive) continue;
        if (auto line = solidBrush(ctx, palette.emptyCellOutline)) ctx->DrawGeometry(geometry.Get(), line.Get(), 1);
        const D2D1_RECT_F r = outlineBounds(cell);
        // The hint is sized by the display scale and not by the zoom, so the cell box is converted
        // to view pixels by hand and drawn without a transform. The view must be set again for the
        // cells that follow.
        ctx->SetTransform(D2D1::Matrix3x2F::Identity());
        drawEmptyCellHint(ctx,
                          {r.left * scale + offsetX, r.top * scale + offsetY, r.right * scale + offsetX,
                           r.bottom * scale + offsetY},
                          d);
        ctx->SetTransform(view);
    }
    if (interactive) {
        if (reorder.active && reorder.dragged >= 0 && reorder.dragged < int(reorder.stripGroups.size())) {
            for (int m : reorder.stripGroups[reorder.dragged].members) {
                if (!isValidCell(m)) continue;
                // Only a copy is moved, so the board keeps its layout while the drag goes on. The
                // moved copy also serves as its own clip.
                CollageCell copy = board.cells[m];
                translateOutline(copy, reorder.offset.x, reorder.offset.y);
                if (!copy.imagePath.empty()) {
                    drawCellImage(ctx, copy, view, 0.45f, &copy);
                } else if (ComPtr<ID2D1PathGeometry> g = geometryOf(copy); g && emptyFill) {
                    ctx->FillGeometry(g.Get(), emptyFill.Get());
                }
            }
        }
        if (const int adjusted = adjustingCellIndex(); adjusted >= 0) {
            CollageCell& cell = board.cells[adjusted];
            // The faint whole image goes first and the clipped one over it at full strength, so
            // the parts outside the cell remain visible as a ghost.
            drawCellImage(ctx, cell, view, 0.42f, nullptr);
            drawCellImage(ctx, cell, view, 1, &cell);
        }
    }
    ctx->SetTransform(D2D1::Matrix3x2F::Identity());
}
