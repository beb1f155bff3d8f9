// The long-screenshot view: the preview strip with its thumb, the view of the canvas in the selection, browsing,
// the edge scroll, the crop handles, edit mode and the composed result.
#include <algorithm>
#include <cmath>
#include <vector>

#include "Annot/AnnotDevice.h"
#include "Tool/CaptureSurface.h"
#include "Scroll/LongCapture.h"

namespace {

constexpr int kMinKeptRows = 40;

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
    if (!dc || !canvas || w < 1 || h < 1 || k <= 0) return bitmap;
    std::vector<uint32_t> pixels(size_t(w) * h);
    std::vector<int> columns(w);
    for (int j = 0; j < w; ++j) columns[j] = std::min(int(j / k), canvasWidth - 1);
    for (int i = 0; i < h; ++i) {
        const auto* src = reinterpret_cast<const uint32_t*>(canvas + size_t(std::min(first + int(i / k), rows - 1)) *
                                                                         rowBytes);
        uint32_t* dst = &pixels[size_t(i) * w];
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
    std::unique_lock<std::mutex> lock(canvasMutex, std::try_to_lock);
    if (!lock.owns_lock()) return false;
    if (!stitcher.started()) return false;
    const int R = stitcher.canvasRows();
    bool built = false;
    if (R > 0) {
        const float barScale = bar->barScale > 0 ? bar->barScale : scale();
        const float k = std::min(8192.0f / R, 210 * barScale / width);
        previewWidth = std::max(std::round(k * width), 1.0f);
        previewHeight = std::max(std::round(k * R), 1.0f);
        previewBitmap = sampledBitmap(stitcher.canvasPixels(), stitcher.rowBytes(), width, R, 0, int(previewWidth),
                                      int(previewHeight), k);
        built = true;
    } else {
        previewWidth = previewHeight = 0;
        previewBitmap.Reset();
    }
    lock.unlock();
    layoutPreview();
    if (paused || finished || (bar && bar->editing)) refreshViewBitmap();
    return built;
}

void LongCapture::layoutPreview() {
    previewRect = RECT{};
    previewVisible = 0;
    if (previewHeight <= 0 || !bar || !bar->hwnd || !owner || !owner->hwnd) return;
    const float s = scale();
    const float border = owner->selectionBorderWidth();
    const float g = 2 * s + border;
    RECT barRect{};
    GetWindowRect(bar->hwnd, &barRect);
    MONITORINFO info{sizeof info};
    GetMonitorInfoW(MonitorFromWindow(bar->hwnd, MONITOR_DEFAULTTONEAREST), &info);
    const RECT& work = info.rcWork;
    const float P = previewHeight;
    previewVisible = std::min(std::max(barRect.top - g - work.top - 12 * s, 80.0f), P);
    if (browse || thumbDrag) {
        previewOffset = clampf(previewOffset, 0, std::max(P - previewVisible, 0.0f));
        viewFraction = clampf(viewFraction, 0, 1);
    } else {
        if (running && !paused && !finished) {
            viewFraction = clampf(viewFraction, 0, 1);
        } else if (atStart) {
            viewFraction = 0;
            atEnd = false;
        } else if (atEnd) {
            viewFraction = 1;
        } else {
            viewFraction = clampf(viewFraction, 0, 1);
        }
        syncPreviewOffset(viewFraction);
    }
    const RECT sel = selectionClient();
    const POINT origin = clientOrigin();
    const float w = previewWidth;
    float x = sel.right + origin.x + g;
    if (x + w > work.right) x = sel.left + origin.x - w - g;
    x = clampf(x, float(work.left), std::max(float(work.right) - w, float(work.left)));
    const float y = std::max(barRect.top - previewVisible - g, float(work.top));
    previewRect = RECT{LONG(x) - origin.x, LONG(y) - origin.y, LONG(x + w) - origin.x, LONG(y + previewVisible) - origin.y};
}

float LongCapture::previewScale() const {
    return rowsStitched > 0 ? previewHeight / rowsStitched : 0;
}

float LongCapture::thumbHeight() const {
    if (previewHeight <= 0 || rowsStitched <= 0) return 0;
    const float d = float(rowsInView) / rowsStitched * previewHeight;
    return d > previewHeight ? previewHeight : std::max(d, 4 * scale());
}

void LongCapture::syncPreviewOffset(float f) {
    const float P = previewHeight, V = previewVisible, c = std::max(P - V, 0.0f);
    if (c <= 0.5f || f <= 0.001f) previewOffset = 0;
    else if (f >= 0.999f) previewOffset = c;
    else {
        const float t = thumbHeight();
        previewOffset = clampf(std::max(P - t, 0.0f) * f - std::max(V - t, 0.0f) * 0.5f, 0, c);
    }
}

float LongCapture::positionFraction() const {
    const int R = rowsStitched, shown = std::min(R, rowsInView);
    return float(std::clamp(lastPosition, 0, std::max(R - shown, 0))) / std::max(R - shown, 1);
}

// ---- the view

bool LongCapture::viewRange(float& viewScale, int& first, int& rows) const {
    const RECT sel = selectionClient();
    const int R = rowsStitched;
    if (sel.right <= sel.left || R <= 0 || width <= 0) return false;
    viewScale = float(sel.right - sel.left) / width;
    if (viewScale <= 0) return false;
    const int H = sel.bottom - sel.top;
    rows = std::min(std::max(int(std::ceil(H / viewScale + 0.001f)), 1), R);
    if (std::abs(H - rows) <= 1) rows = std::min(R, H);
    first = int(std::lround(std::max(R - rows, 0) * clampf(viewFraction, 0, 1)));
    first = std::clamp(first, 0, std::max(R - rows, 0));
    return true;
}

POINT LongCapture::viewToCanvas(POINT client) const {
    float s;
    int first, rows;
    if (!viewRange(s, first, rows)) return client;
    const RECT sel = selectionClient();
    return POINT{LONG(std::lround((client.x - sel.left) / s)), LONG(std::lround((client.y - sel.top) / s)) + first};
}

void LongCapture::refreshViewBitmap() {
    if (rowsStitched <= 0 || width <= 0) return;
    std::unique_lock<std::mutex> lock(canvasMutex, std::try_to_lock);
    if (!lock.owns_lock() || !stitcher.started()) return;
    float k;
    int first, rows;
    if (!viewRange(k, first, rows)) return;
    const int R = std::min(rowsStitched, stitcher.canvasRows());
    const int w = std::clamp(int(std::lround(width * k)), 1, 8192);
    const int shown = std::max(std::min(rows, R - first), 1);
    const int h = std::clamp(int(std::lround(shown * k)), 1, 8192);
    if (viewBitmap) {
        const D2D1_SIZE_U size = viewBitmap->GetPixelSize();
        if (int(size.width) == w && int(size.height) == h && viewBitmapFirst == first && viewBitmapRows == R &&
            viewBitmapFrames == stitchedFrames)
            return;
    }
    viewBitmap = sampledBitmap(stitcher.canvasPixels(), stitcher.rowBytes(), width, R, first, w, h, k);
    viewBitmapFirst = first;
    viewBitmapRows = R;
    viewBitmapFrames = stitchedFrames;
}

bool LongCapture::viewShown() const {
    return rowsStitched >= 1 && (paused || finished || browse || thumbDrag || viewDrag || (bar && bar->editing));
}

bool LongCapture::isViewInteractive() {
    return viewShown();
}

bool LongCapture::hitView(POINT client) {
    return isViewInteractive() && inside(selectionClient(), client);
}

bool LongCapture::hitPreview(POINT client) {
    return previewVisible > 0 && inside(previewRect, client);
}

void LongCapture::setViewFraction(float f) {
    viewFraction = clampf(f, 0, 1);
    atStart = viewFraction <= 0.001f;
    atEnd = viewFraction >= 0.999f;
    syncPreviewOffset(viewFraction);
    refreshViewBitmap();
    repaint();
}

void LongCapture::scrollViewBy(float d) {
    const float R = float(std::max(rowsStitched, 1));
    setViewFraction(viewFraction + d * 0.28f / (std::max(rowsInView / R * previewHeight, 1.0f) * 2.2f));
}

void LongCapture::dragThumbTo(float y) {
    layoutPreview();
    const float V = previewVisible, P = previewHeight, t = thumbHeight();
    if (V <= 0 || P <= 0 || rowsStitched < 1 || t <= 0) return;
    const float c = std::max(P - V, 0.0f), top = float(previewRect.top);
    float f;
    if (t < V - 0.5f) {
        const float q = clampf(y - top - t / 2, 0, V - t);
        f = V - t > 0.5f ? q / (V - t) : 0;
        previewOffset = clampf(std::max(P - t, 0.0f) * f - q, 0, c);
    } else {
        f = clampf((y - top) / std::max(V, 1.0f), 0, 1);
        previewOffset = clampf(c * f, 0, c);
    }
    viewFraction = f;
    atStart = f <= 0.001f;
    atEnd = f >= 0.999f;
    refreshViewBitmap();
    repaint();
}

void LongCapture::armEdgeScroll() {
    if (owner && owner->hwnd) owner->setTimer(16, kLongEdgeTimer - 0x8000);
}

void LongCapture::thumbFollows(float y) {
    const float P = previewHeight, t = thumbHeight();
    if (P <= 0 || t <= 0) return;
    const float q = clampf(y - float(previewRect.top) + previewOffset - t / 2, 0, std::max(P - t, 0.0f));
    viewFraction = P - t > 0.5f ? q / (P - t) : 0;
    atStart = viewFraction <= 0.001f;
    refreshViewBitmap();
    repaint();
}

void LongCapture::edgeScrollTick() {
    if (owner && owner->hwnd) KillTimer(owner->hwnd, kLongEdgeTimer);
    if (!thumbDrag) return;
    POINT p{};
    GetCursorPos(&p);
    const POINT origin = clientOrigin();
    layoutPreview();
    const float c = std::max(previewHeight - previewVisible, 0.0f), V = previewVisible, s = scale();
    if (c >= 0.5f && V > 0 && rowsStitched > rowsInView) {
        const float y = float(p.y - origin.y - previewRect.top);
        const float b = std::max(36 * s, 0.22f * V);
        float speed = 0;
        if (y < b) speed = -((1 - clampf(y / b, 0, 1)) * 0.65f + 0.35f) * 4.5f * s;
        else if (y > V - b) speed = ((1 - clampf((V - y) / b, 0, 1)) * 0.65f + 0.35f) * 4.5f * s;
        if (std::abs(speed) >= 0.05f) {
            const float next = clampf(previewOffset + speed, 0, c);
            if (std::abs(next - previewOffset) >= 0.05f) {
                previewOffset = next;
                atEnd = previewOffset >= c - 0.5f;
                thumbFollows(float(p.y - origin.y));
            }
        }
    }
    armEdgeScroll();
}

// ---- crop handles

void LongCapture::keptRows(int& first, int& end) const {
    const int R = rowsStitched;
    first = std::clamp(cropTop, 0, R >= 2 ? R - 1 : 0);
    end = std::min(R, std::max(R - cropBottom, first + 1));
}

void LongCapture::setCrop(int handle, int row) {
    const int R = rowsStitched;
    if (handle == 0) cropTop = std::clamp(row, 0, std::max(R - cropBottom - kMinKeptRows, 0));
    else cropBottom = R - std::clamp(row, std::min(R, cropTop + kMinKeptRows), R);
}

int LongCapture::hitPreviewHandle(POINT p) {
    if (!bar || !bar->editing || previewHeight <= 0 || previewVisible <= 0 || rowsInView >= rowsStitched ||
        !hitPreview(p))
        return -1;
    const float k = previewScale(), s = scale();
    const float top = float(previewRect.top), bottom = float(previewRect.bottom);
    const float lo = top + 2 * s, hi = std::max(bottom - 2 * s, lo);
    const float topHandle = clampf(cropTop * k + top - previewOffset, lo, hi);
    const float bottomHandle = clampf((rowsStitched - cropBottom) * k + top - previewOffset, lo, hi);
    const float reach = std::max(8 * s, 6.0f);
    if (std::abs(p.y - topHandle) <= reach) return 0;
    if (std::abs(p.y - bottomHandle) <= reach) return 1;
    return -1;
}

int LongCapture::hitViewHandle(POINT p) {
    if ((owner && owner->currentTool() != ToolId::None) || (cropTop == 0 && cropBottom == 0)) return -1;
    float s;
    int first, rows;
    if (!viewRange(s, first, rows)) return -1;
    const RECT sel = selectionClient();
    if (p.x < sel.left - 4 || p.x > sel.right + 4) return -1;
    const float perRow = float(sel.bottom - sel.top) / rows;
    const float reach = std::max(6 * scale(), 5.0f);
    for (int handle = 0; handle < 2; ++handle) {
        const int row = handle == 0 ? cropTop : rowsStitched - cropBottom;
        const float y = (row - first) * perRow + sel.top;
        if (y < sel.top - 2 || y > sel.bottom + 2) continue;
        if (std::abs(p.y - y) <= reach) return handle;
    }
    return -1;
}

bool LongCapture::beginViewHandleDrag(POINT p) {
    const int handle = hitViewHandle(p);
    if (handle < 0) return false;
    cropDrag = handle;
    cropDragInView = true;
    cropEdited = true;
    if (owner && owner->hwnd) SetCapture(owner->hwnd);
    return true;
}

void LongCapture::dragPreviewHandle(int handle, float y) {
    const float k = previewScale();
    if (k <= 0) return;
    setCrop(handle, int(std::lround((y - previewRect.top + previewOffset) / k)));
    const int R = rowsStitched, shown = std::min(R, rowsInView);
    const int edge = handle == 0 ? cropTop : R - cropBottom;
    const float range = float(std::max(R - shown, 1));
    viewFraction = clampf(float(edge - shown / 2), 0, float(std::max(R - shown, 1))) / range;
    atStart = atEnd = false;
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
    cropEdited = true;
    repaint();
}

// ---- browsing and pointer

void LongCapture::beginBrowse() {
    if (!running || browseSuspended) return;
    browseSuspended = true;
    if (owner && owner->hwnd) {
        KillTimer(owner->hwnd, kLongScrollTimer);
        KillTimer(owner->hwnd, kLongStatusTimer);
    }
    settleTail();
    stopThreads();
    if (owner) owner->restoreWindowInput();
    viewFraction = positionFraction();
    refreshViewBitmap();
    rebuildPreview();
}

void LongCapture::endBrowse() {
    if (!browseSuspended) return;
    browseSuspended = false;
    browse = thumbDrag = viewDrag = false;
    if (owner && owner->hwnd) KillTimer(owner->hwnd, kLongEdgeTimer);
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
    const int handle = hitPreviewHandle(p);
    if (handle >= 0) {
        cropDrag = handle;
        cropDragInView = false;
        cropEdited = true;
        if (owner && owner->hwnd) SetCapture(owner->hwnd);
        return true;
    }
    if (beginViewHandleDrag(p)) return true;
    if (hitPreview(p) && rowsStitched > rowsInView) {
        const bool grabbingNow = running && !paused && !finished;
        if (grabbingNow && !(bar && bar->editing)) beginBrowse();
        thumbDrag = browse = true;
        atStart = atEnd = false;
        if (owner && owner->hwnd) SetCapture(owner->hwnd);
        armEdgeScroll();
        if (!browseSuspended) updateWindowRegion();
        dragThumbTo(float(p.y));
        return true;
    }
    return false;
}

void LongCapture::onMouseMove(POINT p) {
    if (!(GetKeyState(VK_LBUTTON) & 0x8000) && (cropDrag >= 0 || thumbDrag || viewDrag)) {
        cropDrag = -1;
        if (thumbDrag && owner && owner->hwnd) KillTimer(owner->hwnd, kLongEdgeTimer);
        thumbDrag = viewDrag = false;
        if (owner && owner->hwnd && GetCapture() == owner->hwnd) ReleaseCapture();
        repaint();
    }
    if (cropDrag >= 0) {
        if (cropDragInView) dragViewHandle(cropDrag, float(p.y));
        else dragPreviewHandle(cropDrag, float(p.y));
        return;
    }
    if (viewDrag) {
        const float dy = float(p.y - lastPan.y);
        if (std::abs(dy) > 0.01f) scrollViewBy(-dy);
        lastPan = p;
        return;
    }
    if (thumbDrag) {
        dragThumbTo(float(p.y));
        return;
    }
    const bool over = hitPreview(p);
    const bool grabbingNow = running && !paused && !finished;
    if (over && grabbingNow && !(bar && bar->editing) && !browseSuspended) {
        browse = true;
        beginBrowse();
        repaint();
        return;
    }
    if (!over && browseSuspended) {
        endBrowse();
        return;
    }
    if (over != browse) {
        browse = over;
        if (grabbingNow) viewFraction = positionFraction();
        syncPreviewOffset(viewFraction);
        updateWindowRegion();
        repaint();
    }
}

void LongCapture::onMouseUp(POINT p) {
    const bool captured = owner && owner->hwnd && GetCapture() == owner->hwnd;
    if (cropDrag >= 0) {
        cropDrag = -1;
        if (captured) ReleaseCapture();
    } else if (viewDrag) {
        viewDrag = false;
    } else if (thumbDrag) {
        thumbDrag = false;
        if (owner && owner->hwnd) KillTimer(owner->hwnd, kLongEdgeTimer);
        if (captured) ReleaseCapture();
        if (hitPreview(p)) updateWindowRegion();
        else if (browseSuspended) endBrowse();
    }
    repaint();
}

void LongCapture::updateCursor() {
    POINT p{};
    GetCursorPos(&p);
    const POINT origin = clientOrigin();
    const POINT client{p.x - origin.x, p.y - origin.y};
    LPCWSTR cursor = IDC_ARROW;
    if (hitViewHandle(client) >= 0 || browse || thumbDrag || viewDrag ||
        (bar && bar->editing && rowsStitched > rowsInView && hitView(client))) {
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
        if (rowsStitched > 0) rebuildPreview();
    } else if (bar) {
        bar->clearTool();
    }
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
    std::lock_guard<std::mutex> lock(canvasMutex);
    const int R = stitcher.canvasRows();
    if (!stitcher.started() || R < 1) return false;
    rowsStitched = R;
    int first, end;
    keptRows(first, end);
    const uint8_t* rows = stitcher.canvasPixels() + size_t(first) * stitcher.rowBytes();
    bool ok = owner ? owner->composeShapesOver(rows, width, end - first, out, first) : false;
    if (!owner) {
        out.assign(rows, rows + size_t(end - first) * stitcher.rowBytes());
        ok = true;
    }
    if (ok && height) *height = end - first;
    return ok;
}
