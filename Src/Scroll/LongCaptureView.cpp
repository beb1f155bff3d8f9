// The long-screenshot view: the preview strip with its thumb, the view of the canvas in the selection, browsing,
// the edge scroll, the crop handles, edit mode and the composed result.
#include <algorithm>
#include <cmath>
#include <vector>

#include "Annot/AnnotDevice.h"
#include "Tool/CaptureSurface.h"
#include "Scroll/LongCapture.h"

namespace {

// The least gap setCrop leaves between the two crop handles. On a canvas of fewer rows both
// handles stay pinned to its edges and nothing can be cropped.
constexpr int kMinKeptRows = 40;

// When the bounds cross, hi wins, where std::clamp would be undefined.
float clampf(float v, float lo, float hi) {
    return std::min(std::max(v, lo), hi);
}

bool inside(const RECT& r, POINT p) {
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

// An opaque bitmap of w x h pixels sampled from the canvas from row first on, k bitmap pixels per canvas pixel.
Microsoft::WRL::ComPtr<ID2D1Bitmap> sampledBitmap(const uint8_t* canvas, size_t rowBytes, int canvasWidth, int rows,
                                                  int first, int w, int h, float k) {
    Microsoft::WRL::ComPtr<ID2D1Bitmap> bitmap;
    ID2D1DeviceContext* dc = annotContext();
    // A null bitmap is the answer to missing input, an empty size or a failed creation, so callers
    // store a result that may be null.
    if (!dc || !canvas || w < 1 || h < 1 || k <= 0) return bitmap;
    std::vector<uint32_t> pixels(size_t(w) * h);
    std::vector<int> columns(w);
    // Nearest-pixel sampling: with k = 0.5, bitmap column 3 reads canvas column 6. The source
    // columns are worked out once and shared by all rows; the clamps here and on the row repeat
    // the last column or row instead of reading past the canvas.
    for (int j = 0; j < w; ++j) columns[j] = std::min(int(j / k), canvasWidth - 1);
    for (int i = 0; i < h; ++i) {
        const auto* src = reinterpret_cast<const uint32_t*>(canvas + size_t(std::min(first + int(i / k), rows - 1)) *
                                                                         rowBytes);
        uint32_t* dst = &pixels[size_t(i) * w];
        // The alpha byte is forced to 255, because the bitmap is declared premultiplied and a
        // captured pixel may carry any alpha.
        for (int j = 0; j < w; ++j) dst[j] = src[columns[j]] | 0xFF000000u;
    }
    const D2D1_BITMAP_PROPERTIES props =
        D2D1::BitmapProperties(D2D1::PixelFormat(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED), 96, 96);
    if (FAILED(dc->CreateBitmap(D2D1::SizeU(w, h), pixels.data(), w * 4, props, &bitmap))) bitmap.Reset();
    return bitmap;
}

}  // namespace

// ---- preview strip

bool LongCapture::rebuildPreview() {
    if (!bar || width < 1) return false;
    // The lock is only tried, so that the caller does not wait for whoever is working on the
    // canvas. When it is taken, the old preview stays as it was and the result is false.
    std::unique_lock<std::mutex> lock(stitch.canvasMutex, std::try_to_lock);
    if (!lock.owns_lock()) return false;
    if (!stitch.stitcher.started()) return false;
    const int R = stitch.stitcher.canvasRows();
    bool built = false;
    if (R > 0) {
        const float barScale = bar->barScale > 0 ? bar->barScale : scale();
        // The strip is 210 scaled pixels wide until its height would pass 8192. At bar scale 1, a
        // canvas 1000 wide gets k = 0.21; with 50000 rows the height limit gives 0.164 instead, a
        // strip of 164 by 8192.
        const float k = std::min(8192.0f / R, 210 * barScale / width);
        view.previewWidth = std::max(std::round(k * width), 1.0f);
        view.previewHeight = std::max(std::round(k * R), 1.0f);
        paint.previewBitmap = sampledBitmap(stitch.stitcher.canvasPixels(), stitch.stitcher.rowBytes(), width, R, 0,
                                            int(view.previewWidth), int(view.previewHeight), k);
        built = true;
    } else {
        view.previewWidth = view.previewHeight = 0;
        paint.previewBitmap.Reset();
    }
    // Must come before refreshViewBitmap below, which tries the same mutex: a std::mutex may not
    // be locked again by the thread that holds it.
    lock.unlock();
    layoutPreview();
    if (paused || finished || (bar && bar->editing)) refreshViewBitmap();
    return built;
}

// Places the strip above the toolbar and beside the selection, working in screen coordinates and
// storing client ones. The rectangle and visible height are cleared first, so after an early
// return hitPreview finds nothing.
void LongCapture::layoutPreview() {
    view.previewRect = RECT{};
    view.previewVisible = 0;
    if (view.previewHeight <= 0 || !bar || !bar->hwnd || !owner || !owner->hwnd) return;
    const float s = scale();
    const float border = owner->selectionBorderWidth();
    const float g = 2 * s + border;
    RECT barRect{};
    GetWindowRect(bar->hwnd, &barRect);
    MONITORINFO info{sizeof info};
    GetMonitorInfoW(MonitorFromWindow(bar->hwnd, MONITOR_DEFAULTTONEAREST), &info);
    const RECT& work = info.rcWork;
    const float P = view.previewHeight;
    // The strip gets the room between the work area's top and the toolbar, at least 80 pixels but
    // no more than its own height. With the bar at 900, g = 4, scale 1 and a work area from 0,
    // that is 884 for a 2000 pixel preview and 300 for one of 300.
    view.previewVisible = std::min(std::max(barRect.top - g - work.top - 12 * s, 80.0f), P);
    // While the pointer is on the strip, the offset it has set is kept and merely clamped.
    // Otherwise the offset is derived from the fraction, which would make the strip jump under the
    // pointer.
    if (view.browse || view.thumbDrag) {
        view.previewOffset = clampf(view.previewOffset, 0, std::max(P - view.previewVisible, 0.0f));
        view.fraction = clampf(view.fraction, 0, 1);
    } else {
        if (running && !paused && !finished) {
            view.fraction = clampf(view.fraction, 0, 1);
        } else if (view.atStart) {
            view.fraction = 0;
            view.atEnd = false;
        } else if (view.atEnd) {
            view.fraction = 1;
        } else {
            view.fraction = clampf(view.fraction, 0, 1);
        }
        syncPreviewOffset(view.fraction);
    }
    const RECT sel = selectionClient();
    const POINT origin = clientOrigin();
    const float w = view.previewWidth;
    float x = sel.right + origin.x + g;
    // Without room to the right of the selection the strip moves to its left; the clamp then keeps
    // it in the work area, over the selection if need be.
    if (x + w > work.right) x = sel.left + origin.x - w - g;
    x = clampf(x, float(work.left), std::max(float(work.right) - w, float(work.left)));
    const float y = std::max(barRect.top - view.previewVisible - g, float(work.top));
    view.previewRect =
        RECT{LONG(x) - origin.x, LONG(y) - origin.y, LONG(x + w) - origin.x, LONG(y + view.previewVisible) - origin.y};
}

float LongCapture::previewScale() const {
    return stitch.rows > 0 ? view.previewHeight / stitch.rows : 0;
}

float LongCapture::thumbHeight() const {
    if (view.previewHeight <= 0 || stitch.rows <= 0) return 0;
    // The thumb is the visible share of the canvas: 800 of 4000 rows on a 1000 pixel preview give
    // 200. The floor of 4 scaled pixels keeps it visible on very long canvases.
    const float d = float(rowsInView) / stitch.rows * view.previewHeight;
    return d > view.previewHeight ? view.previewHeight : std::max(d, 4 * scale());
}

void LongCapture::syncPreviewOffset(float f) {
    const float P = view.previewHeight, V = view.previewVisible, c = std::max(P - V, 0.0f);
    if (c <= 0.5f || f <= 0.001f) view.previewOffset = 0;
    else if (f >= 0.999f) view.previewOffset = c;
    else {
        const float t = thumbHeight();
        // Scrolls the strip so that the thumb sits in the middle of its visible part. With P =
        // 1000, V = 400, t = 200 and f = 0.5 the offset is 400 - 100 = 300, and the thumb, at 400
        // in the preview, shows at 100. Near the ends the clamp lets the thumb leave the middle.
        view.previewOffset = clampf(std::max(P - t, 0.0f) * f - std::max(V - t, 0.0f) * 0.5f, 0, c);
    }
}

float LongCapture::positionFraction() const {
    const int R = stitch.rows, shown = std::min(R, rowsInView);
    // Position 1000 of 4000 rows with 800 shown gives 1000 / 3200 = 0.3125. The divisor is at
    // least 1, so a canvas that fits entirely gives 0.
    return float(std::clamp(stitch.position, 0, std::max(R - shown, 0))) / std::max(R - shown, 1);
}

// ---- the view

bool LongCapture::viewRange(float& viewScale, int& first, int& rows) const {
    // Finds which canvas rows the selection shows. On false the outputs may be unset, so callers
    // must leave before using them.
    const RECT sel = selectionClient();
    const int R = stitch.rows;
    if (sel.right <= sel.left || R <= 0 || width <= 0) return false;
    viewScale = float(sel.right - sel.left) / width;
    if (viewScale <= 0) return false;
    const int H = sel.bottom - sel.top;
    rows = std::min(std::max(int(std::ceil(H / viewScale + 0.001f)), 1), R);
    // Shown one to one, the rounding up above asks for a row too many: 600 pixels at scale 1 give
    // ceil(600.001) = 601. Taking the height itself avoids squeezing 601 rows into 600 pixels.
    if (std::abs(H - rows) <= 1) rows = std::min(R, H);
    // The fraction runs over the rows that can scroll, not over the whole canvas: 4000 rows with
    // 600 shown at 0.25 start at row 850.
    first = int(std::lround(std::max(R - rows, 0) * clampf(view.fraction, 0, 1)));
    first = std::clamp(first, 0, std::max(R - rows, 0));
    return true;
}

POINT LongCapture::viewToCanvas(POINT client) const {
    float s;
    int first, rows;
    if (!viewRange(s, first, rows)) return client;
    const RECT sel = selectionClient();
    // At scale 0.5 with first = 850, a point 100 pixels below the selection's top lies on row 200
    // + 850 = 1050. The result is not limited to the canvas, so a point outside the selection can
    // give a row outside it.
    return POINT{LONG(std::lround((client.x - sel.left) / s)), LONG(std::lround((client.y - sel.top) / s)) + first};
}

void LongCapture::refreshViewBitmap() {
    if (stitch.rows <= 0 || width <= 0) return;
    std::unique_lock<std::mutex> lock(stitch.canvasMutex, std::try_to_lock);
    if (!lock.owns_lock() || !stitch.stitcher.started()) return;
    float k;
    int first, rows;
    if (!viewRange(k, first, rows)) return;
    // The row count kept in stitch and the stitcher's own can differ for a while; the smaller one
    // bounds the sampling.
    const int R = std::min(stitch.rows, stitch.stitcher.canvasRows());
    const int w = std::clamp(int(std::lround(width * k)), 1, 8192);
    const int shown = std::max(std::min(rows, R - first), 1);
    const int h = std::clamp(int(std::lround(shown * k)), 1, 8192);
    if (paint.viewBitmap) {
        const D2D1_SIZE_U size = paint.viewBitmap->GetPixelSize();
        // The bitmap is reused only if size, first row, row count and frame count all agree. The
        // frame count matters because a new frame can rewrite rows without changing the canvas
        // length. After a failed creation the bitmap is null, so the next call tries again.
        if (int(size.width) == w && int(size.height) == h && paint.viewBitmapFirst == first &&
            paint.viewBitmapRows == R && paint.viewBitmapFrames == stitch.frames)
            return;
    }
    paint.viewBitmap =
        sampledBitmap(stitch.stitcher.canvasPixels(), stitch.stitcher.rowBytes(), width, R, first, w, h, k);
    paint.viewBitmapFirst = first;
    paint.viewBitmapRows = R;
    paint.viewBitmapFrames = stitch.frames;
}

bool LongCapture::viewShown() const {
    return stitch.rows >= 1 &&
           (paused || finished || view.browse || view.thumbDrag || view.panDrag || (bar && bar->editing));
}

bool LongCapture::isViewInteractive() {
    return viewShown();
}

bool LongCapture::hitView(POINT client) {
    return isViewInteractive() && inside(selectionClient(), client);
}

bool LongCapture::hitPreview(POINT client) {
    return view.previewVisible > 0 && inside(view.previewRect, client);
}

// Sets the view position together with what depends on it. The two end flags must follow the
// fraction, as layoutPreview would otherwise snap the view back to an end it has left.
void LongCapture::setViewFraction(float f) {
    view.fraction = clampf(f, 0, 1);
    view.atStart = view.fraction <= 0.001f;
    view.atEnd = view.fraction >= 0.999f;
    syncPreviewOffset(view.fraction);
    refreshViewBitmap();
    repaint();
}

void LongCapture::scrollViewBy(float d) {
    const float R = float(std::max(stitch.rows, 1));
    // The step is measured against the thumb's height, so long canvases move by a larger fraction.
    // With 800 of 4000 rows on a 1000 pixel preview, d = 44 moves the fraction by 44 * 0.28 / (200
    // * 2.2) = 0.028.
    setViewFraction(view.fraction + d * 0.28f / (std::max(rowsInView / R * view.previewHeight, 1.0f) * 2.2f));
}

void LongCapture::dragThumbTo(float y) {
    layoutPreview();
    const float V = view.previewVisible, P = view.previewHeight, t = thumbHeight();
    if (V <= 0 || P <= 0 || stitch.rows < 1 || t <= 0) return;
    const float c = std::max(P - V, 0.0f), top = float(view.previewRect.top);
    float f;
    if (t < V - 0.5f) {
        // Keeps the thumb's middle under the pointer while the strip scrolls the other way. With P
        // = 1000, V = 400 and t = 200, a pointer 200 below the top gives q = 100, f = 0.5 and
        // offset 400 - 100 = 300; at 300 it gives f = 1 and offset 600, the end.
        const float q = clampf(y - top - t / 2, 0, V - t);
        f = V - t > 0.5f ? q / (V - t) : 0;
        view.previewOffset = clampf(std::max(P - t, 0.0f) * f - q, 0, c);
    } else {
        // The thumb fills the visible part and cannot travel in it, so the pointer's place along
        // the strip is taken as the fraction directly.
        f = clampf((y - top) / std::max(V, 1.0f), 0, 1);
        view.previewOffset = clampf(c * f, 0, c);
    }
    // Set here rather than through setViewFraction, whose syncPreviewOffset would centre the thumb
    // and pull it away from the pointer.
    view.fraction = f;
    view.atStart = f <= 0.001f;
    view.atEnd = f >= 0.999f;
    refreshViewBitmap();
    repaint();
}

void LongCapture::armEdgeScroll() {
    // setTimer is given the id less 0x8000, while KillTimer is called with the full id; the two
    // forms must be kept apart.
    if (owner && owner->hwnd) owner->setTimer(16, kLongEdgeTimer - 0x8000);
}

void LongCapture::thumbFollows(float y) {
    const float P = view.previewHeight, t = thumbHeight();
    if (P <= 0 || t <= 0) return;
    // The counterpart of dragThumbTo: the offset is fixed and the fraction follows. With offset
    // 300, P = 1000 and t = 200, a pointer 200 below the strip's top gives q = 300 + 200 - 100 =
    // 400 and fraction 0.5. The caller has already set atEnd from the offset.
    const float q = clampf(y - float(view.previewRect.top) + view.previewOffset - t / 2, 0, std::max(P - t, 0.0f));
    view.fraction = P - t > 0.5f ? q / (P - t) : 0;
    view.atStart = view.fraction <= 0.001f;
    refreshViewBitmap();
    repaint();
}

void LongCapture::edgeScrollTick() {
    // Each tick stops the timer and arms it again at the end only if the thumb is still held, so
    // the scrolling ends with the drag.
    if (owner && owner->hwnd) KillTimer(owner->hwnd, kLongEdgeTimer);
    if (!view.thumbDrag) return;
    POINT p{};
    GetCursorPos(&p);
    const POINT origin = clientOrigin();
    layoutPreview();
    const float c = std::max(view.previewHeight - view.previewVisible, 0.0f), V = view.previewVisible, s = scale();
    if (c >= 0.5f && V > 0 && stitch.rows > rowsInView) {
        const float y = float(p.y - origin.y - view.previewRect.top);
        const float b = std::max(36 * s, 0.22f * V);
        float speed = 0;
        // The speed per tick grows from 1.575 scaled pixels at the inner limit of the edge zone to
        // 4.5 at the strip's edge, and stays there when the pointer goes beyond it. For V = 400 at
        // scale 1 the zone is 88 pixels deep.
        if (y < b) speed = -((1 - clampf(y / b, 0, 1)) * 0.65f + 0.35f) * 4.5f * s;
        else if (y > V - b) speed = ((1 - clampf((V - y) / b, 0, 1)) * 0.65f + 0.35f) * 4.5f * s;
        if (std::abs(speed) >= 0.05f) {
            const float next = clampf(view.previewOffset + speed, 0, c);
            if (std::abs(next - view.previewOffset) >= 0.05f) {
                view.previewOffset = next;
                view.atEnd = view.previewOffset >= c - 0.5f;
                thumbFollows(float(p.y - origin.y));
            }
        }
    }
    armEdgeScroll();
}

// ---- crop handles

void LongCapture::keptRows(int& first, int& end) const {
    const int R = stitch.rows;
    // The kept rows run from first up to but not including end, with at least one row while the
    // canvas has any. With 1000 rows, top 100 and bottom 200 they are 100 to 799.
    first = std::clamp(crop.top, 0, R >= 2 ? R - 1 : 0);
    end = std::min(R, std::max(R - crop.bottom, first + 1));
}

// Takes a canvas row and stores it as rows cut off: crop.top from the start, crop.bottom from the
// end. With 1000 rows and top 100, pulling the bottom handle to row 120 stops it at 140, so
// crop.bottom becomes 860.
void LongCapture::setCrop(int handle, int row) {
    const int R = stitch.rows;
    if (handle == 0) crop.top = std::clamp(row, 0, std::max(R - crop.bottom - kMinKeptRows, 0));
    else crop.bottom = R - std::clamp(row, std::min(R, crop.top + kMinKeptRows), R);
}

int LongCapture::hitPreviewHandle(POINT p) {
    if (!bar || !bar->editing || view.previewHeight <= 0 || view.previewVisible <= 0 || rowsInView >= stitch.rows ||
        !hitPreview(p))
        return -1;
    const float k = previewScale(), s = scale();
    const float top = float(view.previewRect.top), bottom = float(view.previewRect.bottom);
    const float lo = top + 2 * s, hi = std::max(bottom - 2 * s, lo);
    // A handle whose row is scrolled out of the strip is held at the strip's edge, where it can
    // still be grabbed. Where both are within reach, the top one wins.
    const float topHandle = clampf(crop.top * k + top - view.previewOffset, lo, hi);
    const float bottomHandle = clampf((stitch.rows - crop.bottom) * k + top - view.previewOffset, lo, hi);
    const float reach = std::max(8 * s, 6.0f);
    if (std::abs(p.y - topHandle) <= reach) return 0;
    if (std::abs(p.y - bottomHandle) <= reach) return 1;
    return -1;
}

int LongCapture::hitViewHandle(POINT p) {
    // With a drawing tool chosen, presses belong to the tool; with nothing cropped the view has no
    // handles, and cropping starts from the strip.
    if ((owner && owner->currentTool() != ToolId::None) || (crop.top == 0 && crop.bottom == 0)) return -1;
    float s;
    int first, rows;
    if (!viewRange(s, first, rows)) return -1;
    const RECT sel = selectionClient();
    if (p.x < sel.left - 4 || p.x > sel.right + 4) return -1;
    const float perRow = float(sel.bottom - sel.top) / rows;
    const float reach = std::max(6 * scale(), 5.0f);
    for (int handle = 0; handle < 2; ++handle) {
        const int row = handle == 0 ? crop.top : stitch.rows - crop.bottom;
        const float y = (row - first) * perRow + sel.top;
        // Unlike in the strip, a handle outside the visible rows is skipped, not held at the edge.
        if (y < sel.top - 2 || y > sel.bottom + 2) continue;
        if (std::abs(p.y - y) <= reach) return handle;
    }
    return -1;
}

bool LongCapture::beginViewHandleDrag(POINT p) {
    const int handle = hitViewHandle(p);
    if (handle < 0) return false;
    crop.drag = handle;
    // Tells onMouseMove which conversion to use: view and strip have different scales and origins.
    // The mouse capture keeps the moves coming outside the window.
    crop.dragInView = true;
    crop.edited = true;
    if (owner && owner->hwnd) SetCapture(owner->hwnd);
    return true;
}

void LongCapture::dragPreviewHandle(int handle, float y) {
    const float k = previewScale();
    if (k <= 0) return;
    setCrop(handle, int(std::lround((y - view.previewRect.top + view.previewOffset) / k)));
    const int R = stitch.rows, shown = std::min(R, rowsInView);
    const int edge = handle == 0 ? crop.top : R - crop.bottom;
    const float range = float(std::max(R - shown, 1));
    // Centres the view on the moved edge so that the cut can be seen: edge 1400 with 800 of 4000
    // rows shown gives (1400 - 400) / 3200 = 0.3125. The end flags are cleared below so that
    // layoutPreview does not override this.
    view.fraction = clampf(float(edge - shown / 2), 0, float(std::max(R - shown, 1))) / range;
    view.atStart = view.atEnd = false;
    refreshViewBitmap();
    repaint();
}

void LongCapture::dragViewHandle(int handle, float y) {
    float s;
    int first, rows;
    if (!viewRange(s, first, rows)) return;
    const RECT sel = selectionClient();
    const float perRow = std::max(float(sel.bottom - sel.top) / rows, 0.0001f);
    setCrop(handle, int(std::lround((y - sel.top) / perRow)) + first);
    crop.edited = true;
    repaint();
}

// ---- browsing and pointer

void LongCapture::beginBrowse() {
    // Halts the grabbing while the user looks through the canvas. The flag makes a second call do
    // nothing and tells endBrowse that there is something to resume.
    if (!running || view.browseSuspended) return;
    view.browseSuspended = true;
    if (owner && owner->hwnd) {
        KillTimer(owner->hwnd, kLongScrollTimer);
        KillTimer(owner->hwnd, kLongStatusTimer);
    }
    settleTail();
    stopThreads();
    if (owner) owner->restoreWindowInput();
    view.fraction = positionFraction();
    refreshViewBitmap();
    rebuildPreview();
}

void LongCapture::endBrowse() {
    if (!view.browseSuspended) return;
    view.browseSuspended = false;
    view.browse = view.thumbDrag = view.panDrag = false;
    if (owner && owner->hwnd) KillTimer(owner->hwnd, kLongEdgeTimer);
    // The threads and timers that beginBrowse stopped start again only if the capture was not
    // paused or finished meanwhile. Automatic scrolling resumes only outside manual mode.
    if (running && !paused && !finished) {
        if (owner) owner->cutOutSelection();
        setCaptureExclusion(true);
        raiseToolbar();
        startThreads();
        if (owner && owner->hwnd) owner->setTimer(60, kLongStatusTimer - 0x8000);
        if (!manual) startAutoScroll();
    }
    repaint();
}

void LongCapture::updateWindowRegion() {
    if (!running || paused || finished || !owner) return;
    owner->cutOutSelection();
    raiseToolbar();
}

bool LongCapture::pressView(POINT client) {
    return beginViewHandleDrag(client);
}

bool LongCapture::onMouseDown(POINT p) {
    layoutPreview();
    // The strip's handles are tested before its thumb because they lie on the same area; otherwise
    // a press on one would drag the thumb.
    const int handle = hitPreviewHandle(p);
    if (handle >= 0) {
        crop.drag = handle;
        crop.dragInView = false;
        crop.edited = true;
        if (owner && owner->hwnd) SetCapture(owner->hwnd);
        return true;
    }
    if (beginViewHandleDrag(p)) return true;
    if (hitPreview(p) && stitch.rows > rowsInView) {
        const bool grabbingNow = running && !paused && !finished;
        // Has to precede the drag: beginBrowse sets the fraction from the capture position, and
        // dragThumbTo below then replaces it with the pointer's.
        if (grabbingNow && !(bar && bar->editing)) beginBrowse();
        view.thumbDrag = view.browse = true;
        view.atStart = view.atEnd = false;
        if (owner && owner->hwnd) SetCapture(owner->hwnd);
        armEdgeScroll();
        if (!view.browseSuspended) updateWindowRegion();
        dragThumbTo(float(p.y));
        return true;
    }
    return false;
}

void LongCapture::onMouseMove(POINT p) {
    // The button can come up without onMouseUp being called, for instance after the capture was
    // lost. The drag is then dropped here, and the move goes on as plain hovering.
    if (!(GetKeyState(VK_LBUTTON) & 0x8000) && (crop.drag >= 0 || view.thumbDrag || view.panDrag)) {
        crop.drag = -1;
        if (view.thumbDrag && owner && owner->hwnd) KillTimer(owner->hwnd, kLongEdgeTimer);
        view.thumbDrag = view.panDrag = false;
        if (owner && owner->hwnd && GetCapture() == owner->hwnd) ReleaseCapture();
        repaint();
    }
    if (crop.drag >= 0) {
        if (crop.dragInView) dragViewHandle(crop.drag, float(p.y));
        else dragPreviewHandle(crop.drag, float(p.y));
        return;
    }
    if (view.panDrag) {
        const float dy = float(p.y - view.lastPan.y);
        if (std::abs(dy) > 0.01f) scrollViewBy(-dy);
        view.lastPan = p;
        return;
    }
    if (view.thumbDrag) {
        dragThumbTo(float(p.y));
        return;
    }
    const bool over = hitPreview(p);
    const bool grabbingNow = running && !paused && !finished;
    // Hovering over the strip is enough to suspend a running capture; leaving it resumes the
    // capture through endBrowse below.
    if (over && grabbingNow && !(bar && bar->editing) && !view.browseSuspended) {
        view.browse = true;
        beginBrowse();
        repaint();
        return;
    }
    if (!over && view.browseSuspended) {
        endBrowse();
        return;
    }
    if (over != view.browse) {
        view.browse = over;
        if (grabbingNow) view.fraction = positionFraction();
        syncPreviewOffset(view.fraction);
        updateWindowRegion();
        repaint();
    }
}

void LongCapture::onMouseUp(POINT p) {
    const bool captured = owner && owner->hwnd && GetCapture() == owner->hwnd;
    if (crop.drag >= 0) {
        crop.drag = -1;
        if (captured) ReleaseCapture();
    } else if (view.panDrag) {
        view.panDrag = false;
    } else if (view.thumbDrag) {
        view.thumbDrag = false;
        if (owner && owner->hwnd) KillTimer(owner->hwnd, kLongEdgeTimer);
        if (captured) ReleaseCapture();
        // Released over the strip, the browsing goes on; released elsewhere, a suspended capture
        // resumes.
        if (hitPreview(p)) updateWindowRegion();
        else if (view.browseSuspended) endBrowse();
    }
    repaint();
}

void LongCapture::updateCursor() {
    POINT p{};
    GetCursorPos(&p);
    const POINT origin = clientOrigin();
    const POINT client{p.x - origin.x, p.y - origin.y};
    LPCWSTR cursor = IDC_ARROW;
    if (hitViewHandle(client) >= 0 || view.browse || view.thumbDrag || view.panDrag ||
        (bar && bar->editing && stitch.rows > rowsInView && hitView(client))) {
        cursor = IDC_SIZENS;
    } else if (!running && !finished && owner) {
        cursor = owner->selectionCursorAt(client);
    }
    SetCursor(LoadCursorW(nullptr, cursor));
}

// ---- edit mode and the result

void LongCapture::setEditing(bool on) {
    if (on) {
        if (running && !paused) setPaused(true);
        if (owner) owner->restoreWindowInput();
        raiseToolbar();
        if (stitch.rows > 0) rebuildPreview();
    } else if (bar) {
        bar->clearTool();
    }
    // The toolbar is rebuilt only when the mode really changes; a repeated call just raises it and
    // repaints.
    if (bar && bar->editing != on) {
        bar->editing = on;
        bar->currentTool.clear();
        bar->buildBar();
        placeToolbar();
    }
    raiseToolbar();
    repaint();
}

bool LongCapture::composeResult(std::vector<uint8_t>& out, int* height) {
    if (!running && !finished) return false;
    settleTail();
    // Waits for the lock, unlike the preview and view: a skipped repaint can be made up later, but
    // a result has to be complete. It is held to the end because rows points into the canvas.
    std::lock_guard<std::mutex> lock(stitch.canvasMutex);
    const int R = stitch.stitcher.canvasRows();
    if (!stitch.stitcher.started() || R < 1) return false;
    // keptRows reads this count, so it is brought level with the canvas first; a stale one would
    // crop the wrong rows.
    stitch.rows = R;
    int first, end;
    keptRows(first, end);
    const uint8_t* rows = stitch.stitcher.canvasPixels() + size_t(first) * stitch.stitcher.rowBytes();
    // The first kept row is passed along as well, since the pixels handed over no longer start at
    // canvas row 0.
    bool ok = owner ? owner->composeShapesOver(rows, width, end - first, out, first) : false;
    if (!owner) {
        out.assign(rows, rows + size_t(end - first) * stitch.stitcher.rowBytes());
        ok = true;
    }
    if (ok && height) *height = end - first;
    return ok;
}
