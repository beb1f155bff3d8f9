// The collage canvas painted whole from the model: backdrop grid, board, cells, annotations and the overlays of
// the pointer gestures (selection frames, dividers, cut lines, action bar, hover outline, snap guides, rubber band,
// tool previews, zoom badge, reorder marker).
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>

#include "Annot/AnnotHost.h"
#include "ImageEdit/Collage/CollageDrawing.h"
#include "ImageEdit/Collage/CollageGeometry.h"
#include "ImageEdit/EditorPalette.h"
#include "ImageEdit/ImageEditCollage.h"
#include "Nimb/GraphicsDevice.h"

using Microsoft::WRL::ComPtr;

namespace {

constexpr uint32_t kGreen = 0x34C759FF;
constexpr uint32_t kHoverGreen = 0x34C75966;
constexpr uint32_t kIdleDivider = 0x7A7A7AFF;
constexpr uint32_t kBadgeFill = 0x00000075;
constexpr uint32_t kBadgeText = 0xFFFFFFFF;
constexpr wchar_t kActionGlyphs[5] = {0xE692, 0xE68F, 0xE691, 0xE690, 0xE695};

// Accepts two opposite corners in either order, as a drag up or to the left delivers them.
D2D1_RECT_F ordered(D2D1_POINT_2F a, D2D1_POINT_2F b) {
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

// Draws nothing when no brush can be made. Without a style Direct2D strokes a solid line.
void strokeRect(ID2D1RenderTarget* ctx, const D2D1_RECT_F& r, uint32_t rgba, float width,
                ID2D1StrokeStyle* style = nullptr) {
    if (auto brush = solidBrush(ctx, rgba)) ctx->DrawRectangle(r, brush.Get(), width, style);
}

void line(ID2D1RenderTarget* ctx, D2D1_POINT_2F a, D2D1_POINT_2F b, uint32_t rgba, float width,
          ID2D1StrokeStyle* style = nullptr) {
    if (auto brush = solidBrush(ctx, rgba)) ctx->DrawLine(a, b, brush.Get(), width, style);
}

// The five glyph layouts of the action bar, kept for the device and scale they were made for.
struct ActionGlyphs {
    Nimb::GraphicsDevice* device = nullptr;
    float scale = 0;
    ComPtr<IDWriteTextLayout> layouts[5];
};

// The layouts are held in one static object and reused from paint to paint. A new device or scale
// rebuilds them, and so does a missing first layout, so that a failed attempt is repeated at the
// next call.
ActionGlyphs& actionGlyphs(float d) {
    static ActionGlyphs glyphs;
    auto* device = Nimb::GraphicsDevice::instance();
    if (glyphs.device == device && glyphs.scale == d && glyphs.layouts[0]) return glyphs;
    glyphs = {};
    glyphs.device = device;
    glyphs.scale = d;
    IDWriteTextFormat* format = device ? device->textFormat(L"font_family") : nullptr;
    if (!format || !device->dwriteFactory) return glyphs;
    for (int i = 0; i < 5; ++i) {
        ComPtr<IDWriteTextLayout> layout;
        // A glyph that fails leaves its slot null, and drawActionBar passes over it.
        if (FAILED(device->dwriteFactory->CreateTextLayout(&kActionGlyphs[i], 1, format, 28 * d, 28 * d, &layout)))
            continue;
        layout->SetFontSize(16 * d, DWRITE_TEXT_RANGE{0, 1});
        // The glyph is centred inside its 28 * d square, which lets drawActionBar place the layout
        // by a button's top left corner without measuring it.
        layout->SetTextAlignment(DWRITE_TEXT_ALIGNMENT_CENTER);
        layout->SetParagraphAlignment(DWRITE_PARAGRAPH_ALIGNMENT_CENTER);
        glyphs.layouts[i] = layout;
    }
    return glyphs;
}

// A wrapping brush of one step-sized tile holding one backdrop cross, its centre moved by the phase (fx, fy).
ComPtr<ID2D1BitmapBrush> gridTileBrush(ID2D1RenderTarget* ctx, float step, float d, float fx, float fy,
                                       uint32_t colour) {
    ComPtr<ID2D1BitmapRenderTarget> tile;
    if (FAILED(ctx->CreateCompatibleRenderTarget(D2D1::SizeF(step, step), &tile))) return nullptr;
    // drawBackdropGrid subtracts the same floored half step when it places the brush, so the two
    // expressions have to stay equal.
    const float c = std::floor(step / 2);
    tile->BeginDraw();
    tile->Clear(D2D1::ColorF(0, 0, 0, 0));
    if (auto brush = solidBrush(tile.Get(), colour)) {
        tile->DrawLine({c + fx - 2 * d, c + fy}, {c + fx + 2 * d, c + fy}, brush.Get(), d);
        tile->DrawLine({c + fx, c + fy - 2 * d}, {c + fx, c + fy + 2 * d}, brush.Get(), d);
    }
    ComPtr<ID2D1Bitmap> bitmap;
    ComPtr<ID2D1BitmapBrush> tiled;
    // The bitmap is fetched only after the tile's drawing has ended without error. On failure the
    // brush stays null, and the caller draws the crosses one by one.
    if (SUCCEEDED(tile->EndDraw()) && SUCCEEDED(tile->GetBitmap(&bitmap)))
        ctx->CreateBitmapBrush(bitmap.Get(),
                               D2D1::BitmapBrushProperties(D2D1_EXTEND_MODE_WRAP, D2D1_EXTEND_MODE_WRAP,
                                                           D2D1_BITMAP_INTERPOLATION_MODE_NEAREST_NEIGHBOR),
                               &tiled);
    return tiled;
}

}  // namespace

// Paints from back to front, so a later step covers an earlier one. Most steps convert document
// points to view coordinates themselves and draw under the identity transform; the annotations are
// drawn under a scaling transform that is reset afterwards. The exporting flag suppresses the
// board outline, selection, action bar, hover frame, guides, tool previews, zoom badge and reorder
// marker.
void ImageEditCollage::paint(ID2D1DeviceContext* ctx) {
    if (!ctx) return;
    const EditorPalette& palette = editorPalette();
    const float d = dpiScale(), s = viewScale();
    const D2D1_RECT_F b = contentBounds();
    float ox = 0, oy = 0;
    viewOrigin(ox, oy);
    ctx->SetTransform(D2D1::Matrix3x2F::Identity());
    ctx->Clear(D2D1::ColorF(0, 0, 0, 0));
    drawBackdropGrid(ctx);

    if (b.right - b.left > 0 && b.bottom - b.top > 0) {
        // The view origin is where the top left corner of the content bounds appears, and the size
        // is the bounds' size times the view scale.
        const D2D1_RECT_F boardRect{ox, oy, ox + s * (b.right - b.left), oy + s * (b.bottom - b.top)};
        if (auto fill = solidBrush(ctx, board.background)) ctx->FillRectangle(boardRect, fill.Get());
        if (!exporting) {
            // A transparent board, or a white one under a light palette, would hardly show its
            // edge, so these two get an outline. Other backgrounds are drawn without one.
            if (board.background == 0x00000000)
                strokeRect(ctx, boardRect, palette.transparentBackdrop, d, dashedStroke());
            else if (board.background == 0xFFFFFFFF && !palette.dark)
                strokeRect(ctx, boardRect, palette.whiteBackdropOutline, d);
        }
    }
    // The offset is set so that a document x lands at ox + s * (x - b.left). With b.left at -50, s
    // at 2 and ox at 100 the offset is 200, and x = -50 appears at 100.
    drawCells(ctx, ox - s * b.left, oy - s * b.top, s, true);

    if (annotHost && (annotHost->hasShapes() || annotHost->currentTool() != ToolId::None)) {
        // Scaling comes first and the shift second, so the shift is not scaled. The content
        // bounds' corner is not subtracted as it is for the cells: annotation point (0, 0) falls
        // on the view origin itself.
        ctx->SetTransform(D2D1::Matrix3x2F::Scale(s, s) * D2D1::Matrix3x2F::Translation(ox, oy));
        if (annotHost->shapeStore) {
            annotHost->scale = d;
            annotHost->paintShapes(ctx, true, false);
        }
        ctx->SetTransform(D2D1::Matrix3x2F::Identity());
    }
    drawSelection(ctx);

    if (!exporting) {
        drawActionBar(ctx);
        // The frame shows what the cell belongs to: the bounds of its layout group or the outline
        // of its split group, and the cell's own box when it is in neither. A cell that is already
        // selected gets no hover frame.
        if (isValidCell(hover.cell) && !isCellSelected(hover.cell)) {
            const int id = board.cells[hover.cell].groupId;
            D2D1_RECT_F r = outlineBounds(board.cells[hover.cell]);
            if (isLayoutGroup(id)) r = layoutGroupBounds(id);
            else if (id >= 0 && board.splitGroups.count(id)) r = outlineBounds(board.splitGroups.at(id).outline);
            strokeRect(ctx, ordered(docToView({r.left, r.top}), docToView({r.right, r.bottom})), kHoverGreen, d);
        }
        // A guide stores one document coordinate, which is converted to the view by hand; the line
        // then spans the whole canvas, not just the board.
        for (const CollageGuide& g : gesture.guides) {
            if (g.vertical) {
                const float x = ox + s * (g.position - b.left);
                line(ctx, {x, 0}, {x, height}, palette.guideLine, d);
            } else {
                const float y = oy + s * (g.position - b.top);
                line(ctx, {0, y}, {width, y}, palette.guideLine, d);
            }
        }
    }
    if (gesture.marquee)
        strokeRect(ctx, ordered(docToView(gesture.marqueeStart), docToView(gesture.marqueeEnd)), palette.rubberBand, d);
    ctx->SetTransform(D2D1::Matrix3x2F::Identity());

    if (!exporting && gesture.dragging && (tool == CollageTool::Split || tool == CollageTool::Layout)) {
        ComPtr<ID2D1Factory> factory;
        // The dash style has to come from the context's own factory, because Direct2D does not
        // allow resources of different factories to be mixed.
        ctx->GetFactory(&factory);
        ComPtr<ID2D1StrokeStyle> dash;
        factory->CreateStrokeStyle(D2D1::StrokeStyleProperties(D2D1_CAP_STYLE_FLAT, D2D1_CAP_STYLE_FLAT,
                                                               D2D1_CAP_STYLE_FLAT, D2D1_LINE_JOIN_MITER, 10,
                                                               D2D1_DASH_STYLE_DASH, 0),
                                   nullptr, 0, &dash);
        const D2D1_POINT_2F a = docToView(gesture.anchorPoint), c = docToView(gesture.currentPoint);
        if (tool == CollageTool::Layout && gesture.drawingLayoutRect) {
            const D2D1_RECT_F r = ordered(a, c);
            strokeRect(ctx, r, kGreen, d, dash.Get());
            // The inner lines divide the drawn rectangle evenly: three columns in a width of 300
            // give lines at 100 and 200. The board's gap is not part of this preview.
            for (int i = 1; i < board.secondCount; ++i) {
                const float x = r.left + (r.right - r.left) * i / board.secondCount;
                line(ctx, {x, r.top}, {x, r.bottom}, kGreen, d, dash.Get());
            }
            for (int j = 1; j < board.firstCount; ++j) {
                const float y = r.top + j * (r.bottom - r.top) / board.firstCount;
                line(ctx, {r.left, y}, {r.right, y}, kGreen, d, dash.Get());
            }
            // Counts below 1 are raised to 1, which keeps the divisions below away from zero and
            // leaves one hint filling the rectangle.
            const int rows = std::max(board.firstCount, 1), cols = std::max(board.secondCount, 1);
            const float cw = (r.right - r.left) / cols, ch = (r.bottom - r.top) / rows;
            for (int row = 0; row < rows; ++row)
                for (int col = 0; col < cols; ++col)
                    drawEmptyCellHint(ctx,
                                      {r.left + col * cw, r.top + row * ch, r.left + (col + 1) * cw,
                                       r.top + (row + 1) * ch},
                                      d);
        } else if (tool == CollageTool::Split) {
            line(ctx, a, c, kGreen, 1.5f * d);
            D2D1_POINT_2F enter{}, leave{};
            const int cell = cellForCut(gesture.anchorPoint, gesture.currentPoint);
            // The cut is tested in document coordinates, and the points where it enters and leaves
            // the cell are converted for drawing afterwards. When no cell is crossed, the bare
            // line is all that appears.
            if (cell >= 0 && cellCrossedByCut(cell, gesture.anchorPoint, gesture.currentPoint, enter, leave)) {
                const D2D1_POINT_2F e = docToView(enter), l = docToView(leave);
                drawHandleDot(ctx, e.x, e.y, d);
                drawHandleDot(ctx, l.x, l.y, d);
            }
        }
    }

    if (!exporting) {
        wchar_t text[16];
        // Rounded to the nearest whole percent, so a zoom of 1.254 reads 125%.
        std::swprintf(text, 16, L"%ld%%", std::lround(view.zoom * 100));
        ComPtr<IDWriteTextLayout> layout;
        // The layout box is far larger than the text, so nothing wraps and the metrics give the
        // text's own size.
        layout = Nimb::createTextLayout(text, 12 * d, 100000, 100000);
        DWRITE_TEXT_METRICS m{};
        if (layout && SUCCEEDED(layout->GetMetrics(&m))) {
            const float bw = m.width + 14 * d, bh = m.height + 6 * d, top = 12 * d;
            // The badge sits 12 * d from the right edge. With d at 1, a canvas width of 800 and a
            // text width of 30 it is 44 wide and starts at 744. On a very narrow canvas the left
            // margin wins, and the badge may run past the right edge.
            const float left = std::max(width - 12 * d - bw, 12 * d);
            if (auto fill = solidBrush(ctx, kBadgeFill))
                ctx->FillRoundedRectangle(D2D1::RoundedRect({left, top, left + bw, top + bh}, bh / 2, bh / 2),
                                          fill.Get());
            if (auto ink = solidBrush(ctx, kBadgeText))
                ctx->DrawTextLayout({left + 7 * d, top + 3 * d}, layout.Get(), ink.Get());
        }
    }

    if (!exporting && reorder.active && reorder.markerValid) {
        // The marker's rectangle is read as a line segment, with left and top as one end and right
        // and bottom as the other.
        const D2D1_POINT_2F a = docToView({reorder.marker.left, reorder.marker.top});
        const D2D1_POINT_2F e = docToView({reorder.marker.right, reorder.marker.bottom});
        line(ctx, a, e, kGreen, 3 * d);
        drawHandleDot(ctx, a.x, a.y, d);
        drawHandleDot(ctx, e.x, e.y, d);
    }
}

// The crosses are anchored to the view origin and therefore move with the board when it is panned.
// Their spacing depends on the DPI scale but not on the zoom.
void ImageEditCollage::drawBackdropGrid(ID2D1RenderTarget* ctx) {
    const float d = dpiScale(), g = 40 * d;
    const uint32_t colour = editorPalette().canvasGrid;
    float ox = 0, oy = 0;
    viewOrigin(ox, oy);
    ctx->SetTransform(D2D1::Matrix3x2F::Identity());
    // fmod keeps the sign, so a negative remainder is moved up by one step: an origin of -15 with
    // a step of 40 gives 25. Both start values thus begin within the first step.
    float x0 = std::fmod(ox, g), y0 = std::fmod(oy, g);
    if (x0 < 0) x0 += g;
    if (y0 < 0) y0 += g;
    // One cross drawn into a tile of one step, at the sub-pixel phase of the origin, then tiled by a brush:
    // hundreds of lines per paint cost far more than one fill.
    const float step = std::round(g), fx = x0 - std::floor(x0), fy = y0 - std::floor(y0);
    // A bitmap tile repeats correctly only when the step is a whole number. A DPI scale of 1.25
    // gives 50 and qualifies; 1.33 gives 53.2 and goes to the line loop, because a rounded tile
    // would drift further with each repeat.
    if (std::fabs(g - step) < 1e-3f && step >= 8) {
        CollageGridTile& t = gridTile;
        // The brush belongs to the context that made it, and the colour, scale and phase are drawn
        // into its tile, so a change in any of them calls for a new one. Panning by whole units
        // leaves the phase alone and reuses the brush.
        if (!t.brush || t.context != ctx || t.scale != d || t.colour != colour || t.phaseX != fx || t.phaseY != fy)
            t = {gridTileBrush(ctx, step, d, fx, fy, colour), ctx, d, fx, fy, colour};
        if (t.brush) {
            const float c = std::floor(step / 2);
            // Moves the tile by whole units, as the fraction is already inside it. For x0 = 25.3
            // and a step of 40 the shift is 5, and the cross drawn at 20.3 in the tile appears at
            // 25.3.
            t.brush->SetTransform(D2D1::Matrix3x2F::Translation(std::floor(x0) - c, std::floor(y0) - c));
            ctx->FillRectangle({0, 0, width, height}, t.brush.Get());
            return;
        }
    }
    auto brush = solidBrush(ctx, colour);
    if (!brush) return;
    // Reached when the step is unsuitable or no tile brush could be made; it produces the same
    // crosses with two lines each.
    for (float y = y0; y < height; y += g)
        for (float x = x0; x < width; x += g) {
            ctx->DrawLine({x - 2 * d, y}, {x + 2 * d, y}, brush.Get(), d);
            ctx->DrawLine({x, y - 2 * d}, {x, y + 2 * d}, brush.Get(), d);
        }
}

// The cached brush is tied to its device context and has to go together with the base class's
// resources. The next paint finds the cache empty and builds it again.
void ImageEditCollage::releaseDeviceResources() {
    gridTile = {};
    Nimb::Canvas::releaseDeviceResources();
}

// An image being adjusted shows its own frame and nothing else. Otherwise the main selection gets
// a frame around its group or cell, followed by plain frames for the extra cells and the cut
// lines. The early return also ensures that a selection exists before it is used as an index.
void ImageEditCollage::drawSelection(ID2D1RenderTarget* ctx) {
    if (!hasSelection() || exporting || reorder.active) return;
    const float d = dpiScale();
    ctx->SetTransform(D2D1::Matrix3x2F::Identity());
    if (adjustingCellIndex() >= 0) {
        drawImageFrame(ctx);
        return;
    }
    const int id = selectedGroupId();
    if (isLayoutGroup(id)) {
        drawGroupFrame(ctx, id);
    } else {
        D2D1_RECT_F box = outlineBounds(board.cells[selected]);
        // A cell of a split group is represented by the outline of the whole group, not by its own
        // piece.
        if (id >= 0 && board.splitGroups.count(id)) box = outlineBounds(board.splitGroups.at(id).outline);
        const D2D1_RECT_F r = ordered(docToView({box.left, box.top}), docToView({box.right, box.bottom}));
        strokeRect(ctx, r, kGreen, d);
        for (D2D1_POINT_2F p : {D2D1_POINT_2F{r.left, r.top}, D2D1_POINT_2F{r.right, r.top},
                                D2D1_POINT_2F{r.right, r.bottom}, D2D1_POINT_2F{r.left, r.bottom}})
            drawHandleDot(ctx, p.x, p.y, d);
    }
    for (int i : extraSelected) {
        // Cells of the selected group already lie within its frame. The test for id >= 0 is needed
        // because a free cell has the group number -1: without it, a free main selection would
        // hide the frames of the other free cells.
        if (!isValidCell(i) || i == selected || (id >= 0 && board.cells[i].groupId == id)) continue;
        const D2D1_RECT_F box = outlineBounds(board.cells[i]);
        strokeRect(ctx, ordered(docToView({box.left, box.top}), docToView({box.right, box.bottom})), kGreen, d);
    }
    // Layout groups have a number too, but drawCutLines returns when the number is not found among
    // the split groups.
    if (id >= 0) drawCutLines(ctx);
}

void ImageEditCollage::drawImageFrame(ID2D1RenderTarget* ctx) {
    if (!hasSelection()) return;
    const CollageImagePlacement pl = imagePlacement(board.cells[selected]);
    if (!pl.valid) return;
    const float d = dpiScale(), c = std::cos(pl.angle), s = std::sin(pl.angle);
    D2D1_POINT_2F corners[4];
    const float local[4][2] = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}};
    for (int i = 0; i < 4; ++i) {
        // Each corner is half the drawn size away from the centre, turned by the image's angle and
        // then converted to the view. For an image of 200 by 100 turned by 90 degrees, the corner
        // (-100, -50) goes to (50, -100) relative to the centre.
        const float lx = local[i][0] * pl.drawWidth, ly = local[i][1] * pl.drawHeight;
        corners[i] = docToView({pl.centerX + lx * c - ly * s, pl.centerY + lx * s + ly * c});
    }
    for (int i = 0; i < 4; ++i) line(ctx, corners[i], corners[(i + 1) % 4], kGreen, d, dashedStroke());
    for (const auto& p : corners) drawHandleDot(ctx, p.x, p.y, d);
}

// Draws the dividers first and the frame with its handles over them. The divider list is built by
// the same method that hitDivider uses, so the stored gesture and hover indices fit it.
void ImageEditCollage::drawGroupFrame(ID2D1RenderTarget* ctx, int groupId) {
    if (!isLayoutGroup(groupId)) return;
    const float d = dpiScale();
    const CollageLayoutGroup& group = board.layoutGroups.at(groupId);
    const auto dividers = groupDividers(group);
    const bool selectedGroup = groupId == selectedGroupId();
    int active = -1;
    // A running drag takes precedence over hovering, so the highlight stays on the dragged divider
    // even when the pointer is over another one. Groups other than the selected one show no
    // highlight.
    if (gesture.dividerDrag && gesture.dividerGroup == groupId) active = gesture.dividerIndex;
    else if (hover.dividerGroup == groupId) active = hover.dividerIndex;
    if (!selectedGroup) active = -1;
    for (int i = 0; i < int(dividers.size()); ++i) {
        const CollageDivider& v = dividers[i];
        // For a vertical divider the position is an x and from..to are y values; for a horizontal
        // one the roles are swapped.
        const D2D1_POINT_2F a =
            docToView(v.vertical ? D2D1_POINT_2F{v.position, v.from} : D2D1_POINT_2F{v.from, v.position});
        const D2D1_POINT_2F e =
            docToView(v.vertical ? D2D1_POINT_2F{v.position, v.to} : D2D1_POINT_2F{v.to, v.position});
        if (i == active) line(ctx, a, e, kGreen, 2 * d);
        else line(ctx, a, e, kIdleDivider, d);
    }
    const D2D1_RECT_F r = ordered(docToView({group.bounds.left, group.bounds.top}),
                                  docToView({group.bounds.right, group.bounds.bottom}));
    strokeRect(ctx, r, kGreen, d);
    for (D2D1_POINT_2F p : {D2D1_POINT_2F{r.left, r.top}, D2D1_POINT_2F{r.right, r.top},
                            D2D1_POINT_2F{r.right, r.bottom}, D2D1_POINT_2F{r.left, r.bottom}})
        drawHandleDot(ctx, p.x, p.y, d);
}

// Works in two passes, so that the handle dots lie on top of all the lines, including those of
// later cuts.
void ImageEditCollage::drawCutLines(ID2D1RenderTarget* ctx) {
    const int id = selectedGroupId();
    auto it = board.splitGroups.find(id);
    if (id < 0 || it == board.splitGroups.end()) return;
    const float d = dpiScale();
    const D2D1_RECT_F box = outlineBounds(it->second.outline);
    for (const CollageCutLine& cut : it->second.cuts) {
        const float dx = cut.x2 - cut.x1, dy = cut.y2 - cut.y1;
        // Two points that practically coincide give no direction, so the line is left out. The
        // second pass still draws their handles.
        if (std::fabs(dx) < 0.001f && std::fabs(dy) < 0.001f) continue;
        // The cut as an infinite line, clipped to the group's box.
        float t0 = -FLT_MAX, t1 = FLT_MAX;
        // Narrows the range of t for which start + t * delta lies between low and high. A cut from
        // x = 20 to x = 60 in a box from 0 to 100 gives -0.5 to 2, so the line is extended beyond
        // both of its points to the box edges.
        auto slab = [&](float start, float delta, float low, float high) {
            // A line almost parallel to the box sides puts no limit on this axis, and dividing by
            // so small a delta would be useless. The check above ensures that at least one axis
            // does set limits, so t0 and t1 do not keep their extreme start values.
            if (std::fabs(delta) < 0.0001f) return;
            float a = (low - start) / delta, e = (high - start) / delta;
            if (a > e) std::swap(a, e);
            t0 = std::max(t0, a);
            t1 = std::min(t1, e);
        };
        slab(cut.x1, dx, box.left, box.right);
        slab(cut.y1, dy, box.top, box.bottom);
        // An empty range means that the extended line misses the box, and nothing is drawn for it.
        if (t0 < t1)
            line(ctx, docToView({cut.x1 + t0 * dx, cut.y1 + t0 * dy}), docToView({cut.x1 + t1 * dx, cut.y1 + t1 * dy}),
                 kGreen, d);
    }
    for (const CollageCutLine& cut : it->second.cuts) {
        const D2D1_POINT_2F a = docToView({cut.x1, cut.y1}), e = docToView({cut.x2, cut.y2});
        drawHandleDot(ctx, a.x, a.y, d);
        drawHandleDot(ctx, e.x, e.y, d);
    }
}

// Takes the geometry from actionBarLayout and draws nothing when that reports no bar. The panel
// comes first, then the hover fill, then the glyphs, since each has to lie on top of the one
// before.
void ImageEditCollage::drawActionBar(ID2D1RenderTarget* ctx) {
    float x, y, w, h;
    D2D1_RECT_F buttons[5];
    bool below = false;
    if (!actionBarLayout(x, y, w, h, buttons, below)) return;
    const EditorPalette& palette = editorPalette();
    const float d = dpiScale();
    ctx->SetTransform(D2D1::Matrix3x2F::Identity());
    if (auto fill = solidBrush(ctx, palette.floatingPanel))
        ctx->FillRoundedRectangle(D2D1::RoundedRect({x, y, x + w, y + h}, 10 * d, 10 * d), fill.Get());
    // The range is checked before hover.button is used as an index, so a value outside 0 to 4
    // means no highlight.
    if (hover.button >= 0 && hover.button < 5)
        if (auto hoverFill = solidBrush(ctx, palette.floatingHover))
            ctx->FillRoundedRectangle(D2D1::RoundedRect(buttons[hover.button], 6 * d, 6 * d), hoverFill.Get());
    auto ink = solidBrush(ctx, palette.floatingText);
    if (!ink) return;
    ActionGlyphs& glyphs = actionGlyphs(d);
    for (int i = 0; i < 5; ++i)
        if (glyphs.layouts[i])
            ctx->DrawTextLayout({buttons[i].left, buttons[i].top}, glyphs.layouts[i].Get(), ink.Get());
}
