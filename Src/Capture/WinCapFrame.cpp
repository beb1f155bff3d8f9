// How the capture window's frame is put together. The frozen screen and its dimmed copy stay on the CPU: where
// the frame changed, its background is copied from them, and the chrome (frame, handles, information bar,
// magnifier, captured cursor) is drawn over it on the CPU in the rectangles that changed. Chrome only Direct2D
// draws (rounded corners, the drop shadow, code boxes, key chips, guide lines) is drawn there and read back once
// per frame. What cannot be told apart by rectangles (shapes, the demo canvas, recording effects, scrolling
// capture, a rounded or fractional selection under the dim) is drawn by Direct2D with its background: while
// annotating a selection, only where shapes changed, were or are when nothing else changed; else whole.
#include <windows.h>

#include <algorithm>
#include <utility>
#include <cmath>
#include <cstring>
#include <emmintrin.h>

#include "Annot/AnnotDevice.h"
#include "Annot/ShapeArea.h"
#include "Annot/ShapePen.h"
#include "Annot/ShapeStore.h"
#include "Annot/ShapeText.h"
#include "Capture/ChromePixels.h"
#include "Capture/DemoCanvasMode.h"
#include "Capture/Magnifier.h"
#include "Capture/SelectionChrome.h"
#include "Capture/WinCap.h"
#include "Core/Setting.h"
#include "Core/SystemInfo.h"
#include "Nimb/FrameTrace.h"
#include "Nimb/GraphicsDevice.h"
#include "Nimb/Runtime/KeptThreads.h"
#include "Scroll/LongCapture.h"
#include "Video/CapVideo.h"

namespace {

RECT intersect(const RECT& a, const RECT& b) {
    RECT r{};
    IntersectRect(&r, &a, &b);
    return r;
}

void unite(RECT& into, const RECT& r) {
    UnionRect(&into, &into, &r);
}

// The pixels a float rectangle grown by margin touches.
RECT outerPixels(const D2D1_RECT_F& r, float margin) {
    return RECT{static_cast<LONG>(std::floor(r.left - margin)), static_cast<LONG>(std::floor(r.top - margin)),
                static_cast<LONG>(std::ceil(r.right + margin)), static_cast<LONG>(std::ceil(r.bottom + margin))};
}

bool integral(const D2D1_RECT_F& r) {
    return std::floor(r.left) == r.left && std::floor(r.top) == r.top && std::floor(r.right) == r.right &&
           std::floor(r.bottom) == r.bottom;
}

// The window pixels a shape may paint on, its selection frame and handles included: its bounds grown by its
// stroke, padding and handles, and by a tenth of its size for rings drawn just outside them. Empty for entries
// that paint nothing; false when it cannot be told.
bool shapeReach(ShapeBase* shape, float scale, RECT& out) {
    out = RECT{};
    if (dynamic_cast<ShapeEditStep*>(shape) || dynamic_cast<ShapeEditGroupStep*>(shape) ||
        dynamic_cast<ShapeBoardResize*>(shape))
        return true;
    D2D1_RECT_F b = shape->bounds();
    if (auto* pen = dynamic_cast<ShapePen*>(shape)) {
        // Fading ink changes with time; a stroke being drawn has its frame fitted only at its end.
        if (pen->fading) return false;
        const float g = pen->width / 2 + 4;
        for (const D2D1_POINT_2F& p : pen->points) b = unionRects(b, D2D1::RectF(p.x - g, p.y - g, p.x + g, p.y + g));
    }
    if (!std::isfinite(b.left) || !std::isfinite(b.top) || !std::isfinite(b.right) || !std::isfinite(b.bottom) ||
        b.left > b.right || b.top > b.bottom)
        return false;
    const float size = std::max(b.right - b.left, b.bottom - b.top);
    const float margin = 12 * scale + std::max(shape->strokeWidth(), 0.0f) + std::max(shape->boxPadding(), 0.0f) +
                         0.1f * size + 1;
    out = outerPixels(b, margin);
    return true;
}

// The value of a channel under black at 0.46, as Direct2D blends the capture window's dim.
struct DimTable {
    uint8_t value[256];
    DimTable() {
        for (int i = 0; i < 256; ++i) value[i] = static_cast<uint8_t>(std::lround(i * 0.54));
    }
};

}  // namespace

void prepareScreenImages(const uint8_t* grab, size_t bytes, uint8_t* opaque, uint8_t* dimmed, uint8_t* alsoInto) {
    // Four pixels at a time: each channel v becomes (54 v + 50) / 100, the table's value, with the division done
    // as a multiplication (exact for these values); the alpha of both copies is made opaque. Each block is read
    // before any is written, so an output may be the grab itself.
    const __m128i opaqueAlpha = _mm_set1_epi32(static_cast<int>(0xFF000000u)), zero = _mm_setzero_si128();
    const __m128i k54 = _mm_set1_epi16(54), k50 = _mm_set1_epi16(50), k5243 = _mm_set1_epi16(5243);
    auto dim = [&](__m128i v) {
        return _mm_srli_epi16(_mm_mulhi_epu16(_mm_add_epi16(_mm_mullo_epi16(v, k54), k50), k5243), 3);
    };
    auto prepareBlocks = [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; i += 16) {
            const __m128i p = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(grab + i)), opaqueAlpha);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(opaque + i), p);
            const __m128i d = _mm_packus_epi16(dim(_mm_unpacklo_epi8(p, zero)), dim(_mm_unpackhi_epi8(p, zero)));
            const __m128i out = _mm_or_si128(d, opaqueAlpha);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dimmed + i), out);
            if (alsoInto) _mm_storeu_si128(reinterpret_cast<__m128i*>(alsoInto + i), out);
        }
    };
    // A screen's worth is split over four threads.
    const size_t blocks = bytes & ~size_t(15);
    const int parts = blocks >= (size_t(4) << 20) ? 4 : 1;
    auto edge = [&](int part) { return part == parts ? blocks : blocks / parts * part & ~size_t(15); };
    Rt::runOnKeptThreads(parts, [&](int part) { prepareBlocks(edge(part), edge(part + 1)); });
    static const DimTable table;
    for (size_t i = blocks; i + 3 < bytes; i += 4) {
        const uint8_t b = grab[i], g = grab[i + 1], r = grab[i + 2];
        const uint8_t pixel[4] = {b, g, r, 255}, under[4] = {table.value[b], table.value[g], table.value[r], 255};
        memcpy(opaque + i, pixel, 4);
        memcpy(dimmed + i, under, 4);
        if (alsoInto) memcpy(alsoInto + i, under, 4);
    }
}

std::vector<uint8_t> prepareScreenImages(std::vector<uint8_t>& pixels, uint8_t* alsoInto) {
    std::vector<uint8_t> dimmed(pixels.size());
    prepareScreenImages(pixels.data(), pixels.size(), pixels.data(), dimmed.data(), alsoInto);
    return dimmed;
}

void WinCap::updateMaskFlags() {
    CutMask* mask = cutMask.get();
    if (!mask || demo || selectionChrome) return;
    const bool pressHeld = press.held && (stage == Selected || press.selectionDrag || recordingAreaPending() ||
                                        stage == Selecting);
    const bool longEditing = longCapture && longCapture->bar && longCapture->bar->editing;
    const bool longIdle = longCapture && !longCapture->running && !longCapture->paused;
    mask->showDim = !(startOptions.recordOnSelect || stage == Recording) && !(stage == Selecting && !press.held);
    mask->showHandles = !pressHeld && !longEditing &&
                        (stage == Selected || recordingAreaPending() || (stage == Scrolling && longIdle));
    if (stage == Scrolling) mask->fixed = longCapture && (longCapture->running || longCapture->paused);
    mask->showBorder = true;
}

bool WinCap::frameBackground(FrameBackground& out) {
    const int w = static_cast<int>(width), h = static_cast<int>(height);
    if (demo || screenGrab.absent || stage == Scrolling || longCapture ||
        screenGrab.image.size() != static_cast<size_t>(w) * h * 4)
        return false;
    // Shapes may blend with what is under them: they are drawn with their background.
    if (annotating || (stage == Recording && hasShapes())) return false;
    out = FrameBackground{};
    CutMask* mask = cutMask.get();
    if (!mask || selectionChrome) return true;
    updateMaskFlags();
    if (stage == Selecting && !mask->hasSelection() && !startOptions.recordOnSelect) {
        out.kind = FrameBackground::AllDimmed;
        return true;
    }
    if (!mask->hasSelection() || !mask->showDim) return true;
    const D2D1_RECT_F& r = mask->selection;
    const float sw = r.right - r.left, sh = r.bottom - r.top;
    if (sw <= 1 || sh <= 1) {
        out.kind = FrameBackground::AllDimmed;
        return true;
    }
    const float radius = std::min(mask->cornerRadius * mask->selectionScale(), std::min(sw, sh) * 0.5f);
    if (radius > 0.5f || !integral(r)) return false;
    out.kind = FrameBackground::DimmedOutside;
    out.selection = RECT{static_cast<LONG>(r.left), static_cast<LONG>(r.top), static_cast<LONG>(r.right),
                         static_cast<LONG>(r.bottom)};
    return true;
}

bool WinCap::recordingFrameEmpty() {
    return stage == Recording && !demo && !longCapture && selectionChrome && capVideo && capVideo->running() &&
           !annotating && !hasShapes() && keystrokes.texts.empty() && !magnifier->visible() &&
           !(Setting::instance && Setting::instance->getFeatureBool(L"captureGuideLines", false));
}

bool WinCap::chromeRects(std::vector<RECT>& out) {
    out.clear();
    if (Setting::instance && Setting::instance->getFeatureBool(L"captureGuideLines", false)) return false;
    if (!cleanSnapshotPaint()) {
        // Recording effects and key chips may lie anywhere.
        if (stage == Recording || (demo && demo->demoRecording) || !effects.clickMarks.empty()) return false;
        if (!keystrokes.texts.empty() && GetTickCount64() < keystrokes.expiry) return false;
        if (magnifier->visible()) out.push_back(magnifier->bounds());
        if (!effects.cursorHidden && effects.showCursor && effects.cursorValid && effects.cursorWidth > 0 && effects.cursorHeight > 0) {
            POINT at = press.cursorScreenPos;
            if (hwnd) ScreenToClient(hwnd, &at);
            else at = POINT{at.x - x, at.y - y};
            out.push_back(RECT{at.x - effects.cursorHotspotX - 1, at.y - effects.cursorHotspotY - 1,
                               at.x - effects.cursorHotspotX + effects.cursorWidth + 1, at.y - effects.cursorHotspotY + effects.cursorHeight + 1});
        }
    }
    CutMask* mask = cutMask.get();
    if (mask && !demo && !selectionChrome && mask->hasSelection()) {
        // Frame and handles lie on the selection's edges: four strips around them.
        // The drop shadow reaches its size (plus its 1.5-pixel drop) beyond the edges.
        float reach = mask->borderWidth + 6 * mask->selectionScale() + 2;
        if (mask->shadowSize > 0) reach = std::max(reach, static_cast<float>(mask->shadowSize) + 4);
        RECT outer = outerPixels(mask->selection, reach);
        RECT inner = outerPixels(mask->selection, -reach);
        inner = RECT{inner.left + 1, inner.top + 1, inner.right - 1, inner.bottom - 1};
        if (IsRectEmpty(&inner)) {
            out.push_back(outer);
        } else {
            out.push_back(RECT{outer.left, outer.top, outer.right, inner.top});
            out.push_back(RECT{outer.left, inner.bottom, outer.right, outer.bottom});
            out.push_back(RECT{outer.left, inner.top, inner.left, inner.bottom});
            out.push_back(RECT{inner.right, inner.top, outer.right, inner.bottom});
        }
        const float s = mask->selectionScale();
        for (const CodeBox& box : mask->codeBoxes) out.push_back(outerPixels(box.buttonRect, 6 * s + 2));
        const D2D1_RECT_F& bar = mask->infoBarRect;
        if (bar.right > bar.left && bar.bottom > bar.top) out.push_back(outerPixels(bar, 2 * s + 2));
    }
    return true;
}

bool WinCap::annotatingFrameArea(RECT& area) {
    const RECT all{0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
    area = all;
    const bool wholeAsked = std::exchange(wholeRepaintDue, false);
    CutMask* mask = cutMask.get();
    std::vector<RECT> chrome;
    // Only the plain annotating of a selection is bounded. What follows the pointer away from shapes (hints, the
    // number tool's preview), the group frame, the rubber band, the style sample and chrome that may lie anywhere
    // make whole frames, and so does the frame after them.
    bool eligible = annotating && shapeStore && stage == Selected && !demo && !longCapture && !selectionChrome &&
                    !screenGrab.absent && baseImage && zoom == 1 && mask && mask->hasSelection() &&
                    !startOptions.recordOnSelect && chromeRects(chrome) && multiSelection.empty() &&
                    !marquee.active && !hints.label && !hints.link && !hints.connector &&
                    !(numberCursorHidden && currentTool() == ToolId::Number) && !stylePreviewShown &&
                    GetTickCount64() >= stylePreviewDeadline;
    ShownFrame::ShapeRecord now;
    bool sampling = false;  // a shape made from the pixels under it (mosaic, highlight, ...)
    if (eligible) {
        // What painting settles first, so that the shapes are measured where they are drawn.
        editingText();
        pruneSelection();
        placeLabels();
        now.selection = mask->selection;
        now.base = baseImage.Get();
        now.width = width;
        now.height = height;
        now.scale = scale;
        for (const auto& entry : shapeStore->entries) {
            ShapeBase* shape = entry.get();
            if (!shape) continue;
            ShownFrame::ShapeTrace trace;
            trace.shape = shape;
            if (!shape->undone) {
                if (!shapeReach(shape, scale, trace.reach)) {
                    eligible = false;
                    break;
                }
                trace.state = shape->saveState();
                trace.active = shape == selected || shape == drawing || shape == editedText;
                sampling = sampling || dynamic_cast<ShapeArea*>(shape) != nullptr;
            }
            now.traces.push_back(std::move(trace));
        }
    }
    now.valid = eligible;
    ShownFrame::ShapeRecord was = std::exchange(shownFrame.shapes, std::move(now));
    const ShownFrame::ShapeRecord& is = shownFrame.shapes;
    if (!eligible || wholeAsked || !was.valid || memcmp(&was.selection, &is.selection, sizeof is.selection) != 0 ||
        was.base != is.base || was.width != is.width || was.height != is.height || was.scale != is.scale)
        return false;
    area = RECT{};
    std::vector<bool> matched(was.traces.size());
    for (const ShownFrame::ShapeTrace& trace : is.traces) {
        auto old = std::find_if(was.traces.begin(), was.traces.end(),
                                [&](const ShownFrame::ShapeTrace& t) { return t.shape == trace.shape; });
        if (old == was.traces.end()) {
            unite(area, trace.reach);
            continue;
        }
        matched[old - was.traces.begin()] = true;
        if (trace.active || old->active || sampling || !EqualRect(&trace.reach, &old->reach) ||
            trace.state != old->state) {
            unite(area, trace.reach);
            unite(area, old->reach);
        }
    }
    for (size_t i = 0; i < was.traces.size(); ++i)
        if (!matched[i]) unite(area, was.traces[i].reach);
    area = intersect(area, all);
    return true;
}

bool WinCap::scrollingFrameArea(RECT& area) {
    const RECT asked = std::exchange(areaRepaintDue, RECT{});
    if (wholeRepaintDue || stage != Scrolling || !longCapture || IsRectEmpty(&asked)) return false;
    area = intersect(asked, RECT{0, 0, static_cast<LONG>(width), static_cast<LONG>(height)});
    return true;
}

void WinCap::ensureDimmedImage() {
    std::vector<uint8_t>& image = screenGrab.image;
    if (screenGrab.dimmedImage.size() == image.size()) return;
    screenGrab.dimmedImage.resize(image.size());
    prepareScreenImages(image.data(), image.size(), image.data(), screenGrab.dimmedImage.data(), nullptr);
}

void WinCap::copyBackground(uint32_t* frame, const RECT& area, const FrameBackground& background) {
    const int w = static_cast<int>(width);
    const auto* screen = reinterpret_cast<const uint32_t*>(screenGrab.image.data());
    const auto* dimmed = reinterpret_cast<const uint32_t*>(screenGrab.dimmedImage.data());
    auto copy = [&](const uint32_t* from, LONG row, LONG left, LONG right) {
        if (right > left)
            memcpy(frame + static_cast<size_t>(row) * w + left, from + static_cast<size_t>(row) * w + left,
                   static_cast<size_t>(right - left) * 4);
    };
    for (LONG row = area.top; row < area.bottom; ++row) {
        if (background.kind == FrameBackground::Screen) {
            copy(screen, row, area.left, area.right);
        } else if (background.kind == FrameBackground::AllDimmed) {
            copy(dimmed, row, area.left, area.right);
        } else {
            const RECT& sel = background.selection;
            if (row < sel.top || row >= sel.bottom) {
                copy(dimmed, row, area.left, area.right);
                continue;
            }
            const LONG a = std::clamp(sel.left, area.left, area.right), b = std::clamp(sel.right, area.left, area.right);
            copy(dimmed, row, area.left, a);
            copy(screen, row, a, b);
            copy(dimmed, row, b, area.right);
        }
    }
}

bool WinCap::drawChrome(const std::vector<RECT>& rects, bool withBackground, uint32_t* frame) {
    if (rects.empty()) return false;
    Nimb::GraphicsDevice* device = Nimb::GraphicsDevice::instance();
    if (!device->d2dDevice) return false;
    if (shownFrame.device.Get() != device->d2dDevice.Get()) {
        shownFrame.context.Reset();
        shownFrame.chromeLayer.Reset();
        shownFrame.chromeReadback.Reset();
        shownFrame.device = device->d2dDevice;
    }
    // The context and the chrome layers stay with the device for the next capture window: each new set would
    // cost the software renderer memory that it gives back only with the device.
    auto& kept = device->keptObjects;
    if (!shownFrame.context &&
        (!kept.count("captureFrameContext") || FAILED(kept["captureFrameContext"].As(&shownFrame.context)))) {
        if (FAILED(shownFrame.device->CreateDeviceContext(D2D1_DEVICE_CONTEXT_OPTIONS_NONE, &shownFrame.context)))
            return false;
        shownFrame.context->SetDpi(96, 96);
        kept["captureFrameContext"] = shownFrame.context;
    }
    ID2D1DeviceContext* dc = shownFrame.context.Get();
    const int w = static_cast<int>(width), h = static_cast<int>(height);
    auto fits = [&](const Microsoft::WRL::ComPtr<ID2D1Bitmap1>& bitmap) {
        return bitmap && bitmap->GetPixelSize().width == static_cast<UINT32>(w) &&
               bitmap->GetPixelSize().height == static_cast<UINT32>(h);
    };
    if (!fits(shownFrame.chromeLayer) || !shownFrame.chromeReadback) {
        shownFrame.chromeLayer.Reset();
        shownFrame.chromeReadback.Reset();
        if (kept.count("captureChromeLayer") && kept.count("captureChromeReadback")) {
            kept["captureChromeLayer"].As(&shownFrame.chromeLayer);
            kept["captureChromeReadback"].As(&shownFrame.chromeReadback);
        }
    }
    if (!fits(shownFrame.chromeLayer) || !fits(shownFrame.chromeReadback)) {
        shownFrame.chromeLayer.Reset();
        shownFrame.chromeReadback.Reset();
        D2D1_BITMAP_PROPERTIES1 props = D2D1::BitmapProperties1(
            D2D1_BITMAP_OPTIONS_TARGET, D2D1::PixelFormat(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED));
        if (FAILED(dc->CreateBitmap(D2D1::SizeU(w, h), nullptr, 0, props, &shownFrame.chromeLayer))) return false;
        props.bitmapOptions = D2D1_BITMAP_OPTIONS_CPU_READ | D2D1_BITMAP_OPTIONS_CANNOT_DRAW;
        if (FAILED(dc->CreateBitmap(D2D1::SizeU(w, h), nullptr, 0, props, &shownFrame.chromeReadback))) {
            shownFrame.chromeLayer.Reset();
            return false;
        }
        kept["captureChromeLayer"] = shownFrame.chromeLayer;
        kept["captureChromeReadback"] = shownFrame.chromeReadback;
    }
    RECT box{};
    for (const RECT& r : rects) unite(box, r);
    dc->SetTarget(shownFrame.chromeLayer.Get());
    dc->BeginDraw();
    dc->SetTransform(D2D1::Matrix3x2F::Identity());
    dc->PushAxisAlignedClip(D2D1::RectF(static_cast<float>(box.left), static_cast<float>(box.top),
                                        static_cast<float>(box.right), static_cast<float>(box.bottom)),
                            D2D1_ANTIALIAS_MODE_ALIASED);
    dc->Clear(D2D1::ColorF(0, 0, 0, 0));
    paintLayers(dc, withBackground);
    dc->SetTransform(D2D1::Matrix3x2F::Identity());
    dc->PopAxisAlignedClip();
    HRESULT hr = dc->EndDraw();
    dc->SetTarget(nullptr);
    if (FAILED(hr)) return false;
    // What is drawn comes back through a CPU-readable bitmap: mapping reads the whole bitmap back from the renderer
    // (under Wine a texture read that waits for its thread), so a box uses the smallest square that holds it. Each
    // square is made once for the device, like the layers.
    ID2D1Bitmap1* readback = shownFrame.chromeReadback.Get();
    POINT origin{0, 0};
    for (const UINT32 side : {256u, 512u, 1024u}) {
        const UINT32 sw = std::min(side, static_cast<UINT32>(w)), sh = std::min(side, static_cast<UINT32>(h));
        const bool holds = box.right - box.left <= LONG(sw) && box.bottom - box.top <= LONG(sh);
        if (!holds || uint64_t(sw) * sh * 2 > uint64_t(w) * h) continue;
        const std::string name = "captureChromeReadback" + std::to_string(side);
        Microsoft::WRL::ComPtr<ID2D1Bitmap1> square;
        if (kept.count(name)) kept[name].As(&square);
        if (!square) {
            D2D1_BITMAP_PROPERTIES1 props = D2D1::BitmapProperties1(
                D2D1_BITMAP_OPTIONS_CPU_READ | D2D1_BITMAP_OPTIONS_CANNOT_DRAW,
                D2D1::PixelFormat(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED));
            if (FAILED(dc->CreateBitmap(D2D1::SizeU(sw, sh), nullptr, 0, props, &square))) break;
            kept[name] = square;
        }
        readback = square.Get();  // kept alive by the device's list
        origin = POINT{box.left, box.top};
        break;
    }
    for (const RECT& r : rects) {
        D2D1_POINT_2U at{static_cast<UINT32>(r.left - origin.x), static_cast<UINT32>(r.top - origin.y)};
        D2D1_RECT_U part{static_cast<UINT32>(r.left), static_cast<UINT32>(r.top), static_cast<UINT32>(r.right),
                         static_cast<UINT32>(r.bottom)};
        if (FAILED(readback->CopyFromBitmap(&at, shownFrame.chromeLayer.Get(), &part))) return false;
    }
    D2D1_MAPPED_RECT mapped{};
    if (FAILED(readback->Map(D2D1_MAP_OPTIONS_READ, &mapped))) return false;
    shownFrame.readbackPixels = uint64_t(readback->GetPixelSize().width) * readback->GetPixelSize().height;
    for (const RECT& r : rects)
        for (LONG row = r.top; row < r.bottom; ++row) {
            // The readback's row, from the frame's column r.left on.
            const auto* src = reinterpret_cast<const uint32_t*>(mapped.bits +
                                                                static_cast<size_t>(row - origin.y) * mapped.pitch) +
                              (r.left - origin.x);
            uint32_t* dst = frame + static_cast<size_t>(row) * w;
            if (withBackground) {
                memcpy(dst + r.left, src, static_cast<size_t>(r.right - r.left) * 4);
                continue;
            }
            // Premultiplied chrome over the opaque background.
            for (LONG col = r.left; col < r.right; ++col) {
                const uint32_t s = src[col - r.left];
                const uint32_t a = s >> 24;
                if (a == 0) continue;
                if (a == 255) {
                    dst[col] = s;
                    continue;
                }
                const uint32_t d = dst[col];
                uint32_t out = 0xFF000000u;
                for (int shift : {0, 8, 16}) {
                    const uint32_t c = ((s >> shift) & 0xFF) + (((d >> shift) & 0xFF) * (255 - a) + 127) / 255;
                    out |= std::min(c, 255u) << shift;
                }
                dst[col] = out;
            }
        }
    readback->Unmap();
    return true;
}

bool drawCaptureChromeOnCpu(WinCap& window, const std::vector<RECT>& rects, uint32_t* frame) {
    const int w = static_cast<int>(window.width), h = static_cast<int>(window.height);
    if (!frame || window.screenGrab.image.size() != static_cast<size_t>(w) * h * 4) return false;
    // What lies over shapes, the demo canvas, recordings and the scrolling capture is drawn by Direct2D, and so
    // are guide lines and key chips.
    if (window.annotating || window.demo || window.longCapture || window.stage == WinCap::Recording ||
        window.stage == WinCap::Scrolling || !window.effects.clickMarks.empty())
        return false;
    if (Setting::instance && Setting::instance->getFeatureBool(L"captureGuideLines", false)) return false;
    if (!window.keystrokes.texts.empty() && GetTickCount64() < window.keystrokes.expiry) return false;
    CutMask* mask = window.selectionChrome ? nullptr : window.cutMask.get();
    if (mask) {
        window.updateMaskFlags();
        if (!mask->canPaintOnCpu()) return false;
    }
    ChromePixels canvas(frame, w, h, rects);
    if (mask) mask->paintOnCpu(canvas);
    window.magnifier->paintOnCpu(canvas);
    // The captured cursor at its hotspot, its straight-alpha pixels over the frame.
    const PointerEffects& e = window.effects;
    if (!e.cursorHidden && e.showCursor && e.cursorValid && e.cursorWidth > 0 && e.cursorHeight > 0 &&
        e.cursorPixels.size() == static_cast<size_t>(e.cursorWidth) * e.cursorHeight * 4) {
        POINT at = window.press.cursorScreenPos;
        if (window.hwnd) ScreenToClient(window.hwnd, &at);
        else at = POINT{at.x - window.x, at.y - window.y};
        const LONG left = at.x - e.cursorHotspotX, top = at.y - e.cursorHotspotY;
        canvas.forEachPixel(RECT{left, top, left + e.cursorWidth, top + e.cursorHeight},
                            [&](LONG x, LONG y, uint32_t& pixel) {
                                const uint8_t* p = &e.cursorPixels[(size_t(y - top) * e.cursorWidth + (x - left)) * 4];
                                Nimb::blendCoverage(pixel, Nimb::Color{p[3], p[2], p[1], p[0]}, 1);
                            });
    }
    return true;
}

void WinCap::composeFrame() {
    // A frame the grab worker filled with the dimmed screen needs no background copy for its first showing.
    const bool dimmedAhead = std::exchange(shownFrame.dimmedAhead, false) && !shownFrame.record.valid;
    uint32_t* frame = ownFrameBits();
    if (!frame) return;
    const int w = static_cast<int>(width), h = static_cast<int>(height);
    const RECT all{0, 0, w, h};
    FrameBackground background;
    if (!frameBackground(background)) {
        // Through Direct2D, background included: where shapes or the scrolling capture's strip changed, or everything.
        RECT area = all;
        if (!scrollingFrameArea(area)) annotatingFrameArea(area);
        if (IsRectEmpty(&area)) return;
        if (recordingFrameEmpty()) {
            // The screen shows through everywhere: an empty region, and nothing to put over the recorder's frames.
            std::fill_n(frame, static_cast<size_t>(w) * h, 0u);
            applyDrawnRegion(frame);
            publishRecordingPixels(frame);
            addOwnFrameDirty(all);
            shownFrame.record = {};
            Nimb::traceStep("capture: empty recording frame");
            return;
        }
        if (!drawChrome({area}, true, frame)) {
            shownFrame.shapes.valid = false;
        } else if (!EqualRect(&area, &all) && !regionFollowsScrollingFrame()) {
            addOwnFrameDirty(area);
        } else {
            if (stage == Recording && !demo) {
                applyDrawnRegion(frame);
                publishRecordingPixels(frame);
            } else if (regionFollowsScrollingFrame()) {
                RECT hole{};
                if (shownFrame.selectionCut && cutMask && cutMask->hasSelection()) {
                    const D2D1_RECT_F& s = cutMask->selection;
                    hole = RECT{LONG(s.left), LONG(s.top), LONG(s.right), LONG(s.bottom)};
                }
                applyDrawnRegion(frame, hole);
            }
            addOwnFrameDirty(area);
        }
        shownFrame.record = {};
        return;
    }
    wholeRepaintDue = false;
    shownFrame.shapes.valid = false;
    std::vector<RECT> chrome;
    // Before the first frame is shown nothing waits for the graphics device: the frame is the background.
    const bool withChrome = shownFrame.firstShown;
    if (withChrome && !chromeRects(chrome)) chrome = {all};
    for (RECT& r : chrome) r = intersect(r, all);
    std::erase_if(chrome, [](const RECT& r) { return IsRectEmpty(&r) != FALSE; });

    std::vector<RECT> changed;
    const FrameBackground& was = shownFrame.record.background;
    if (!shownFrame.record.valid || was.kind != background.kind) {
        changed = {all};
    } else if (background.kind == FrameBackground::DimmedOutside && !EqualRect(&was.selection, &background.selection)) {
        // Only what lies in one selection but not the other turns from dim to screen or back.
        subtractRect(was.selection, background.selection, changed);
        subtractRect(background.selection, was.selection, changed);
    }
    changed.insert(changed.end(), shownFrame.record.chrome.begin(), shownFrame.record.chrome.end());
    changed.insert(changed.end(), chrome.begin(), chrome.end());
    changed = disjointRects(changed, all);
    if (!changed.empty()) {
        Nimb::traceStep("capture: frame area known");
        if (!(dimmedAhead && background.kind == FrameBackground::AllDimmed)) {
            ensureDimmedImage();
            for (const RECT& r : changed) copyBackground(frame, r, background);
        }
        Nimb::traceStep("capture: background copied");
        // The chrome lies inside what changed.
        if (!chrome.empty() && !drawCaptureChromeOnCpu(*this, chrome, frame) && !drawChrome(chrome, false, frame))
            chrome.clear();
        Nimb::traceStep("capture: chrome drawn");
        for (const RECT& r : changed) addOwnFrameDirty(r);
    }
    shownFrame.record.valid = true;
    shownFrame.record.background = background;
    shownFrame.record.chrome = std::move(chrome);
    shownFrame.firstShown = true;
}
