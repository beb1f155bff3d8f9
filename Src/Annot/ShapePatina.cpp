// The aged-repost area: what lies under it is captured, aged on a small work copy and scaled back into a bitmap.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "Annot/AnnotDevice.h"
#include "Annot/AnnotHost.h"
#include "Annot/ShapeArea.h"
#include "Annot/ShapeStore.h"
#include "Nimb/Pixels.h"

using Microsoft::WRL::ComPtr;

namespace {

// Whether a shape below the patina shows in what it takes in.
bool paintsBelow(ShapePatina& patina) {
    if (patina.host->shapeStore)
        for (const auto& e : patina.host->shapeStore->entries) {
            // Entries are walked from the bottom up, so the patina itself marks the end of what
            // lies below it.
            if (e.get() == &patina) break;
            if (e && !e->undone && !e->isUnselectable()) return true;
        }
    return false;
}

// The pixels under the area with their pitch: in the host's kept pixels, or in a buffer of their own.
struct Below {
    // Points either into the host's pixels or into own, so it must be used while its source lives,
    // and own must not be resized after it is set.
    const uint8_t* pixels = nullptr;
    UINT32 pitch = 0;
    std::vector<uint8_t> own;
};

// The area in the base image's pixels the host keeps, when they are all it shows there at their own size: the
// same pixels the device would draw, without the wait for it to read them back.
void keptBelow(const uint8_t* pixels, D2D1_SIZE_U px, int left, int top, int w, int h, Below& out) {
    if (left >= 0 && top >= 0 && left + w <= int(px.width) && top + h <= int(px.height)) {
        out.pitch = px.width * 4;
        // An area wholly inside the image is borrowed without a copy; the pitch is that of the
        // full image, not of the area.
        out.pixels = pixels + size_t(top) * out.pitch + size_t(left) * 4;
        return;
    }
    out.pitch = UINT32(w) * 4;
    out.own.assign(size_t(out.pitch) * h, 255);  // white where the area leaves the image
    // Copies just the overlap: an area at left -10 and 100 wide takes image columns 0 to 89 and
    // writes them from column 10. With no overlap x1 is not above x0 and the buffer stays white.
    const int x0 = std::max(left, 0), x1 = std::min(left + w, int(px.width));
    for (int y = std::max(top, 0); y < std::min(top + h, int(px.height)) && x1 > x0; ++y)
        std::memcpy(&out.own[size_t(y - top) * out.pitch + size_t(x0 - left) * 4],
                    pixels + (size_t(y) * px.width + x0) * 4, size_t(x1 - x0) * 4);
    out.pixels = out.own.data();
}

// The area and the shapes below the patina, on white.
bool captureBelow(ShapePatina& patina, int left, int top, int w, int h, Below& out) {
    AnnotHost* host = patina.host;
    ID2D1Bitmap* base = host->baseBitmap();
    if (!base) return false;
    D2D1_SIZE_U px = base->GetPixelSize();
    float W = float(px.width), H = float(px.height);
    // W and H are the size at which the base image is drawn. Unless the area matches the bitmap's
    // pixel size within 2 on both axes, the host's width and height are used.
    if (std::fabs(W - w) > 2 || std::fabs(H - h) > 2) {
        W = host->width;
        H = host->height;
    }
    const uint8_t* kept = host->baseBitmapPixels();
    // The kept pixels serve only if the image is drawn one to one and no shape shows below. A
    // bitmap of 800 by 600 drawn at 400 by 300 has to go through the device.
    if (kept && W == float(px.width) && H == float(px.height) && !paintsBelow(patina)) {
        keptBelow(kept, px, left, top, w, h, out);
        return true;
    }
    ID2D1DeviceContext* dc = effectContext();
    if (!dc) return false;
    ComPtr<ID2D1Bitmap1> target, readback;
    if (FAILED(dc->CreateBitmap(D2D1::SizeU(w, h), nullptr, 0, bgraBitmapProps(D2D1_BITMAP_OPTIONS_TARGET), &target)))
        return false;
    ComPtr<ID2D1Image> previous;
    // The context is shared with other effects, so its target is remembered and put back before
    // the result of EndDraw is looked at; a failed drawing then still leaves the old target in
    // place.
    dc->GetTarget(&previous);
    dc->SetTarget(target.Get());
    dc->BeginDraw();
    // Moves the area's top left corner to the origin of the target, which is only as large as the
    // area.
    dc->SetTransform(D2D1::Matrix3x2F::Translation(float(-left), float(-top)));
    dc->Clear(D2D1::ColorF(1, 1, 1, 1));
    dc->DrawBitmap(base, D2D1::RectF(0, 0, W, H), 1, D2D1_BITMAP_INTERPOLATION_MODE_LINEAR);
    if (host->shapeStore)
        for (const auto& e : host->shapeStore->entries) {
            if (e.get() == &patina) break;
            if (e && !e->undone && !e->isUnselectable()) e->paint(dc);
        }
    HRESULT hr = dc->EndDraw();
    dc->SetTransform(D2D1::Matrix3x2F::Identity());
    dc->SetTarget(previous.Get());
    if (FAILED(hr)) return false;
    // Direct2D cannot map a render target, so the pixels go through a second bitmap made for CPU
    // reading.
    if (FAILED(dc->CreateBitmap(D2D1::SizeU(w, h), nullptr, 0,
                                bgraBitmapProps(D2D1_BITMAP_OPTIONS_CPU_READ | D2D1_BITMAP_OPTIONS_CANNOT_DRAW), &readback)))
        return false;
    D2D1_POINT_2U origin{0, 0};
    D2D1_RECT_U all{0, 0, UINT32(w), UINT32(h)};
    D2D1_MAPPED_RECT mapped;
    if (FAILED(readback->CopyFromBitmap(&origin, target.Get(), &all)) ||
        FAILED(readback->Map(D2D1_MAP_OPTIONS_READ, &mapped)))
        return false;
    // The mapped rows may be padded beyond w * 4 bytes, so the pitch is handed on with them. The
    // copy has to be finished before Unmap.
    out.pitch = mapped.pitch;
    out.own.assign(mapped.bits, mapped.bits + size_t(out.pitch) * h);
    out.pixels = out.own.data();
    readback->Unmap();
    return true;
}

}  // namespace

ShapePatina::ShapePatina(AnnotHost* h) : ShapeArea(h) {
    fallbackBrush = annotBrush(D2D1::ColorF(0.2f, 0.2f, 0.2f, 0.25f));
    applyToolStyle();
}

std::unique_ptr<ShapeBase> ShapePatina::cloneForHost(AnnotHost* target) {
    return copyForHost(*this, target);
}

int ShapePatina::generations(int strength) {
    // At least one generation and at most 40: strength 0 gives 1, 60 gives 27, and from 88 upwards
    // the result stays at 40.
    return std::clamp(static_cast<int>(std::lround(std::clamp(strength, 0, 100) * 0.45)), 1, 40);
}

void ShapePatina::applyToolStyle() {
    if (!host || !host->styleBar()) return;
    ShapeStyle& sub = host->style;
    float barScale = host->styleBar()->styleScale();
    // Divides the display scale out again so that strength is independent of it; the lower bound
    // prevents a division by zero.
    int s = static_cast<int>(std::lround(styleWidthOf(sub, ToolId::Patina) * barScale / std::max(dpi(), 0.01f)));
    // The costly rebuild runs only when a setting differs from the one last used, or when the area
    // was already dirty.
    if (s != strength || sub.patinaGreen != greenTint || sub.patinaWatermark != stamp ||
        sub.patinaWmPos != stampPlacement || sub.patinaWmSize != stampSize)
        dirty = true;
    strength = s;
    greenTint = sub.patinaGreen;
    stamp = sub.patinaWatermark;
    stampPlacement = sub.patinaWmPos;
    stampSize = sub.patinaWmSize;
    if (dirty) rebuild();
    host->repaint();
}

// Captures, shrinks, ages and enlarges the area in one go. Any failure on the way leaves result
// empty, and paint then shows the fallback fill.
void ShapePatina::rebuild() {
    if (effectContextBusy) return;  // painted into another effect's rendering: stays dirty for the next paint
    // Cleared before the work starts, so a failed build is not tried again at each paint but waits
    // until something marks the area dirty.
    dirty = false;
    result.Reset();
    lastGenerations = 0;
    // Rounds outwards to whole pixels: a box from 10.4 to 20.2 starts at 10 and is 11 wide.
    int left = static_cast<int>(std::floor(box.left)), top = static_cast<int>(std::floor(box.top));
    int w = static_cast<int>(std::ceil(box.right)) - left, h = static_cast<int>(std::ceil(box.bottom)) - top;
    if (w <= 1 || h <= 1 || !host || !host->baseBitmap()) return;
    // Capturing paints the shapes below on the same context. A dirty patina among them sees the
    // flag and skips its own rebuild, which would otherwise interrupt this drawing.
    effectContextBusy = true;
    Below below;
    bool captured = captureBelow(*this, left, top, w, h, below);
    effectContextBusy = false;
    if (!captured) return;

    PatinaWork work;
    work.greenTint = greenTint;
    work.stamp = stamp;
    work.stampPlacement = stampPlacement;
    work.stampSize = stampSize;
    // The longer side is cut to 480 and small areas are not enlarged: 1200 by 300 becomes 480 by
    // 120. The lower bound of 1 keeps a very thin strip from vanishing.
    double v = std::min(480.0 / std::max(w, h), 1.0);
    work.width = std::max(static_cast<uint32_t>(std::lround(w * v)), 1u);
    work.height = std::max(static_cast<uint32_t>(std::lround(h * v)), 1u);
    work.pitch = 4 * work.width;
    const uint32_t ww = work.width, wh = work.height;
    std::vector<uint8_t> buffer(size_t(work.pitch) * wh);
    resizeBilinear(below.pixels, below.pitch, w, h, buffer.data(), work.pitch, ww, wh);
    work.state = patinaSeed();

    // Applied once up front and again at the start of each generation, so even strength 0 gets two
    // passes.
    applyPatinaExtras(work, buffer.data());
    // Each generation is shifted by a pixel or two into the other buffer; both live through the whole build.
    std::vector<uint8_t> next(buffer.size());
    std::vector<uint32_t> cols(ww), rows(wh);
    for (int n = generations(strength); n > 0; --n) {
        applyPatinaExtras(work, buffer.data());
        int quality = std::clamp(static_cast<int>(std::lround(68 + 8 * patinaFraction(work.state))), 5, 100);
        // A failed round trip leaves the pixels as they were: the generations end there.
        if (!patinaRoundTrip(buffer.data(), work.pitch, ww, wh, quality)) break;
        int dx = patinaRandInt(work.state, -2, 2), dy = patinaRandInt(work.state, -2, 2);
        // Stretches or squeezes about the middle by up to two pixels: with ww 480 and dx 2, column
        // 0 reads source 1 and column 479 reads 478. Clamping repeats the edge when dx is
        // negative, and the divisor is kept at 1 or more for widths of 1 or 2.
        for (uint32_t i = 0; i < ww; ++i)
            cols[i] = static_cast<uint32_t>(std::clamp<long>(
                std::lround((i + dx / 2.0) * ww / std::max<int>(int(ww) + dx, 1)), 0, long(ww) - 1));
        for (uint32_t j = 0; j < wh; ++j)
            rows[j] = static_cast<uint32_t>(std::clamp<long>(
                std::lround((j + dy / 2.0) * wh / std::max<int>(int(wh) + dy, 1)), 0, long(wh) - 1));
        for (uint32_t j = 0; j < wh; ++j) {
            const uint8_t* src = buffer.data() + size_t(rows[j]) * work.pitch;
            uint8_t* dst = next.data() + size_t(j) * work.pitch;
            for (uint32_t i = 0; i < ww; ++i) {
                uint32_t pixel;
                std::memcpy(&pixel, src + 4 * cols[i], 4);
                // The top byte is alpha in this layout; forcing it keeps the aged picture opaque.
                pixel |= 0xFF000000u;
                std::memcpy(dst + 4 * i, &pixel, 4);
            }
        }
        // The shifted picture becomes the input of the next generation, and the old buffer is
        // overwritten in full.
        buffer.swap(next);
        ++lastGenerations;
    }
    std::vector<uint8_t> scaled(size_t(w) * 4 * h);
    resizeBilinear(buffer.data(), work.pitch, ww, wh, scaled.data(), w * 4, w, h);
    ComPtr<ID2D1Bitmap1> bitmap;
    if (ID2D1DeviceContext* dc = effectContext();
        dc && SUCCEEDED(dc->CreateBitmap(D2D1::SizeU(w, h), scaled.data(), w * 4,
                                         bgraBitmapProps(D2D1_BITMAP_OPTIONS_NONE), &bitmap)))
        result = bitmap;
}

void ShapePatina::paint(ID2D1DeviceContext* dc) {
    if (!dc) return;
    // Building is put off until here. If another effect is rendering, the rebuild returns at once
    // and the previous result, or the fallback, is drawn.
    if (dirty) rebuild();
    if (result) dc->DrawBitmap(result.Get(), box, 1, D2D1_BITMAP_INTERPOLATION_MODE_LINEAR);
    else if (fallbackBrush) dc->FillRectangle(box, fallbackBrush.Get());
}
