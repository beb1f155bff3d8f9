/*
 * Places and paints a small panel near the pointer that shows the grabbed screen enlarged around a
 * sample point, with its coordinates and colour. placeAt() fixes the scale, origin and sample
 * point that the other methods read; call it before painting. paint() draws through Direct2D from
 * baseImage and needs createBrushes() first, while paintOnCpu() draws into a pixel canvas from the
 * grab kept in memory. Both take their layout from PanelGeometry and ZoomSource and their texts
 * from the same row and hint methods, so a change there reaches both.
 */
#include "Capture/Magnifier.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Annot/AnnotDevice.h"
#include "Capture/CaptureLinks.h"
#include "Capture/ChromePixels.h"
#include "Capture/WinCap.h"
#include "Nimb/GraphicsDevice.h"
#include "Nimb/Tip.h"
#include "Tool/ToolbarChrome.h"

using Microsoft::WRL::ComPtr;

// Tries the four sides of the pointer in order: below right, below left, above right, above left.
// Returns the index of the first that fits whole, or -1 after clamping. Example: pointer (1900,
// 500), box 128 x 190, gap 12, area 1920 x 1080. Below right would end at x 2040, so it fails;
// below left starts at (1760, 512) and fits, giving 1.
int placeMagnifier(float x, float y, float width, float height, float gap, float left, float top, float right,
                   float bottom, D2D1_POINT_2F* out) {
    const D2D1_POINT_2F candidates[4] = {{x + gap, y + gap},
                                         {x - gap - width, y + gap},
                                         {x + gap, y - gap - height},
                                         {x - gap - width, y - gap - height}};
    for (int i = 0; i < 4; ++i) {
        const D2D1_POINT_2F& c = candidates[i];
        if (left <= c.x && top <= c.y && c.x + width <= right && c.y + height <= bottom) {
            if (out) *out = c;
            return i;
        }
    }
    if (out) {
        // The inner max keeps the upper bound from falling below the lower one, which std::clamp
        // requires. A box wider or higher than the area therefore starts at its left or top edge
        // and runs over the other side.
        out->x = std::clamp(x + gap, left, std::max(right - width, left));
        out->y = std::clamp(y + gap, top, std::max(bottom - height, top));
    }
    return -1;
}

Magnifier::Magnifier(WinCap& window) : window_(window) {}

Magnifier::~Magnifier() = default;

// Both painters ask this first. Without a grabbed image or a cut mask the panel stays hidden;
// otherwise it shows while picking a point, while dragging out a selection, and while an existing
// selection is moved or resized by a drag mode above 1.
bool Magnifier::visible() {
    WinCap& w = window_;
    if ((!w.baseImage && w.screenGrab.image.empty()) || !w.cutMask) return false;
    if (w.stage == WinCap::Selecting && !w.press.held && !w.demo) return true;
    if (w.stage == WinCap::Selecting && w.press.held && w.press.dragStarted) return true;
    if (w.cutMask->dragMode > 1 &&
        (w.press.selectionDrag || (w.press.held && (w.stage == WinCap::Selected || w.recordingAreaPending()))))
        return true;
    // Reached with these conditions only in demo mode, since the first Selecting test already
    // returned true otherwise: there the panel shows just as long as the copy notice lasts.
    return w.stage == WinCap::Selecting && !w.press.held && colorCopiedUntil > GetTickCount64();
}

// Both points are relative to the capture window. The monitor under the pointer limits where the
// panel may go, while the monitor under the sample point sets its scale; the two can differ.
void Magnifier::placeAt(POINT pointer, POINT samplePoint) {
    WinCap& w = window_;
    POINT pointerScreen = pointer, sampleScreen = samplePoint;
    if (w.hwnd) {
        ClientToScreen(w.hwnd, &pointerScreen);
        if (!ClientToScreen(w.hwnd, &sampleScreen)) sampleScreen = pointerScreen;
    } else {
        pointerScreen = POINT{pointer.x + w.x, pointer.y + w.y};
        sampleScreen = POINT{samplePoint.x + w.x, samplePoint.y + w.y};
    }
    const float s = monitorScale(MonitorFromPoint(sampleScreen, MONITOR_DEFAULTTONEAREST));
    scale = s;
    const float boxW = 128 * s, boxH = 190 * s, gap = 12 * s;
    float left = 0, top = 0, right = w.width, bottom = w.height;
    MONITORINFO info{sizeof info};
    if (GetMonitorInfoW(MonitorFromPoint(pointerScreen, MONITOR_DEFAULTTONEAREST), &info)) {
        // Monitor edges are in screen pixels, so the window's position is subtracted to bring them
        // into the space of pointer and origin. With w.x = -1920, a monitor starting at screen x 0
        // starts at 1920 here.
        left = static_cast<float>(info.rcMonitor.left - w.x);
        top = static_cast<float>(info.rcMonitor.top - w.y);
        right = std::min(static_cast<float>(info.rcMonitor.right - w.x), std::round(w.width));
        bottom = std::min(static_cast<float>(info.rcMonitor.bottom - w.y), std::round(w.height));
    }
    // When the part of the monitor that the window covers cannot hold the panel, the whole window
    // becomes the area, even if the panel then reaches onto another monitor.
    if (right - left < boxW || bottom - top < boxH) {
        left = top = 0;
        right = w.width;
        bottom = w.height;
    }
    D2D1_POINT_2F at{0, 0};
    placeMagnifier(static_cast<float>(pointer.x), static_cast<float>(pointer.y), boxW, boxH, gap, left, top, right,
                   bottom, &at);
    // Rounded to whole pixels, so the panel edges do not fall between pixels as the pointer moves.
    origin = POINT{std::lround(at.x), std::lround(at.y)};
    sample = samplePoint;
}

// Uses the scale stored by placeAt() when it is positive; before that it asks the monitor under
// the sample point, or falls back to the window's own scale.
float Magnifier::panelScale() {
    if (scale > 0) return scale;
    POINT screen = sample;
    return window_.hwnd && ClientToScreen(window_.hwnd, &screen)
               ? monitorScale(MonitorFromPoint(screen, MONITOR_DEFAULTTONEAREST))
               : window_.scale;
}

// Covers the panel and its shadow, which ends at 191 units, plus a margin for soft edges: one
// pixel at the left and top, two at the right and bottom. At scale 1 and origin (100, 100) this is
// (99, 99, 230, 293).
RECT Magnifier::bounds() {
    const float s = panelScale();
    return RECT{origin.x - 1, origin.y - 1, origin.x + static_cast<LONG>(std::ceil(128 * s)) + 2,
                origin.y + static_cast<LONG>(std::ceil(191 * s)) + 2};
}

// Leaves the colour under the sample point in pixelColor and remembers the point, so repeated
// paints without movement read nothing. A failed read keeps the old colour and the old
// pixelReadPoint, and the next call tries again.
void Magnifier::readPixel() {
    WinCap& win = window_;
    const int w = std::max(static_cast<int>(win.width), 1), h = std::max(static_cast<int>(win.height), 1);
    // The sample point may lie outside the window; the nearest edge pixel is read then, which also
    // keeps the index and the copy rectangle below in range.
    const POINT p{std::clamp<LONG>(sample.x, 0, w - 1), std::clamp<LONG>(sample.y, 0, h - 1)};
    if (p.x == pixelReadPoint.x && p.y == pixelReadPoint.y) return;
    // From the grab kept on the CPU when there is one.
    if (win.screenGrab.image.size() == static_cast<size_t>(w) * h * 4) {
        const uint8_t* px = &win.screenGrab.image[(static_cast<size_t>(p.y) * w + p.x) * 4];
        // Source bytes are blue, green, red; the packed value holds red in the lowest byte. Bytes
        // 0x10, 0x20, 0xFF become 0x1020FF. colorText() and colorCopyText() unpack in this order,
        // and the GPU path must pack the same way.
        pixelColor = px[2] | px[1] << 8 | px[0] << 16;
        pixelReadPoint = p;
        return;
    }
    ID2D1Bitmap* image = win.baseImage.Get();
    ID2D1DeviceContext* dc = annotContext();
    if (!image || !dc) return;
    // A single-pixel bitmap the CPU can map, created once and kept until releaseDeviceObjects().
    // It takes the image's pixel format because CopyFromBitmap needs matching formats.
    if (!pixelReadback_) {
        FLOAT dpiX = 96, dpiY = 96;
        image->GetDpi(&dpiX, &dpiY);
        const D2D1_BITMAP_PROPERTIES1 props = D2D1::BitmapProperties1(
            D2D1_BITMAP_OPTIONS_CPU_READ | D2D1_BITMAP_OPTIONS_CANNOT_DRAW, image->GetPixelFormat(), dpiX, dpiY);
        if (FAILED(dc->CreateBitmap(D2D1::SizeU(1, 1), nullptr, 0, props, &pixelReadback_))) return;
    }
    const D2D1_POINT_2U at{0, 0};
    const D2D1_RECT_U source{static_cast<UINT32>(p.x), static_cast<UINT32>(p.y), static_cast<UINT32>(p.x + 1),
                             static_cast<UINT32>(p.y + 1)};
    D2D1_MAPPED_RECT mapped{};
    if (FAILED(pixelReadback_->CopyFromBitmap(&at, image, &source)) ||
        FAILED(pixelReadback_->Map(D2D1_MAP_OPTIONS_READ, &mapped)))
        return;
    pixelColor = mapped.bits[2] | mapped.bits[1] << 8 | mapped.bits[0] << 16;
    // Must be unmapped before the next read, as a mapped bitmap cannot be the target of another
    // copy.
    pixelReadback_->Unmap();
    pixelReadPoint = p;
}

// The text shown in the panel. A pixelColor of 0x1020FF gives "255,32,16" in RGB mode and
// "#FF2010" otherwise.
std::wstring Magnifier::colorText() {
    const int r = pixelColor & 0xFF, g = (pixelColor >> 8) & 0xFF, b = (pixelColor >> 16) & 0xFF;
    wchar_t text[32];
    if (pixelFormatRgb) swprintf(text, 32, L"%d,%d,%d", r, g, b);
    else swprintf(text, 32, L"#%02X%02X%02X", r, g, b);
    return text;
}

// The clipboard form differs from the shown one only in RGB mode, where it is wrapped as
// "rgb(255,32,16)"; hex is copied as shown.
std::wstring Magnifier::colorCopyText() {
    if (!pixelFormatRgb) return colorText();
    wchar_t text[32];
    swprintf(text, 32, L"rgb(%d,%d,%d)", pixelColor & 0xFF, (pixelColor >> 8) & 0xFF, (pixelColor >> 16) & 0xFF);
    return text;
}

Magnifier::Row Magnifier::coordinateRow() {
    wchar_t coords[48];
    swprintf(coords, 48, L"%ld, %ld", sample.x, sample.y);
    return Row{L"坐标", coords};
}

Magnifier::Row Magnifier::colorRow() {
    return Row{pixelFormatRgb ? L"RGB" : L"色值", colorText()};
}

// Sets copied alongside the text, so the painters can colour the notice without comparing strings
// or reading the clock a second time, which might give a different result.
std::wstring Magnifier::hintText(bool& copied) {
    copied = colorCopiedUntil > GetTickCount64();
    return copied ? L"色值复制成功！" : L"按 Ctrl+C 复制色值";
}

namespace {

// The panel's colours, as straight-alpha colours and as Direct2D colours.
constexpr Nimb::Color kPanelColor{255, 30, 30, 31}, kShadowColor{61, 0, 0, 0}, kValueColor{255, 255, 255, 255},
    kLabelColor{191, 255, 255, 255}, kHintColor{115, 255, 255, 255}, kAccentColor{255, 52, 199, 89};

// A text in a box, aligned horizontally as asked and centred vertically, or null.
ComPtr<IDWriteTextLayout> boxLayout(const std::wstring& text, float fontSize, const D2D1_RECT_F& box,
                                    DWRITE_TEXT_ALIGNMENT align) {
    ComPtr<IDWriteTextLayout> layout;
    layout = Nimb::createTextLayout(text, fontSize, box.right - box.left, box.bottom - box.top);
    if (!layout) return nullptr;
    layout->SetTextAlignment(align);
    layout->SetParagraphAlignment(DWRITE_PARAGRAPH_ALIGNMENT_CENTER);
    // Keeps a value too long for its row on one line instead of letting it wrap into the row
    // below.
    layout->SetWordWrapping(DWRITE_WORD_WRAPPING_NO_WRAP);
    return layout;
}

void drawBoxText(ID2D1DeviceContext* dc, const std::wstring& text, float fontSize, const D2D1_RECT_F& box,
                 DWRITE_TEXT_ALIGNMENT align, ID2D1Brush* brush) {
    if (!brush) return;
    if (ComPtr<IDWriteTextLayout> layout = boxLayout(text, fontSize, box, align))
        dc->DrawTextLayout(D2D1::Point2F(box.left, box.top), layout.Get(), brush);
}

// The parts of the panel at (X, Y) and scale s.
struct PanelGeometry {
    // All sizes are design units times s, on a panel of 128 x 190. The shadow has the panel's
    // shape moved down by one unit, so only a thin strip shows below. The zoom square is 120 units
    // wide; paint() builds its clip geometry with that same number, so change both together.
    D2D1_RECT_F shadow, panel, zoom, row1, row2, hint;
    float radius, zoomRadius;
    PanelGeometry(float X, float Y, float s)
        : shadow(D2D1::RectF(X, Y + s, X + 128 * s, Y + 191 * s)),
          panel(D2D1::RectF(X, Y, X + 128 * s, Y + 190 * s)),
          zoom(D2D1::RectF(X + 4 * s, Y + 4 * s, X + 124 * s, Y + 124 * s)),
          row1(D2D1::RectF(X + 6 * s, Y + 130 * s, X + 122 * s, Y + 148 * s)),
          row2(D2D1::RectF(X + 6 * s, Y + 150 * s, X + 122 * s, Y + 168 * s)),
          hint(D2D1::RectF(X + 6 * s, Y + 170 * s, X + 122 * s, Y + 186 * s)),
          radius(6 * s),
          zoomRadius(std::max(2 * s, 1.0f)) {}
};

// The grab around the sample point shown 9x in the zoom square: its left top in grab pixels, and where the grab
// lies inside the square (outside it the square stays panel-coloured).
struct ZoomSource {
    float left, top, factor;
    D2D1_RECT_F inside;
    ZoomSource(const D2D1_RECT_F& zoom, POINT sample, float grabWidth, float grabHeight) {
        // Half the number of grab pixels across the square at 9x. At scale 1 the square is 120
        // wide: half is 6.67, and 13.3 grab pixels are visible. At scale 1.5 it is 180 wide and
        // shows 20, so a higher scale shows more pixels, not larger ones.
        const float half = (zoom.right - zoom.left) / 18;
        left = sample.x - half;
        top = sample.y - half;
        factor = (zoom.right - zoom.left) / (2 * half);
        // Maps the grab's edges into the square and cuts them to it. With sample.x = 2 at scale 1,
        // left is -4.67, so the grab begins 42 pixels right of the square's left edge.
        inside = D2D1::RectF(std::max(zoom.left, zoom.left + (0 - left) * factor),
                             std::max(zoom.top, zoom.top + (0 - top) * factor),
                             std::min(zoom.right, zoom.left + (grabWidth - left) * factor),
                             std::min(zoom.bottom, zoom.top + (grabHeight - top) * factor));
    }
    // False when the grab lies wholly outside the square, as then the cut edges meet or cross.
    bool shows() const { return inside.right > inside.left && inside.bottom > inside.top; }
};

}  // namespace

void Magnifier::createBrushes(ID2D1DeviceContext* dc) {
    if (!dc) return;
    dc->CreateSolidColorBrush(kValueColor.toD2D(), &valueBrush_);
    dc->CreateSolidColorBrush(kLabelColor.toD2D(), &labelBrush_);
    dc->CreateSolidColorBrush(kHintColor.toD2D(), &hintBrush_);
    dc->CreateSolidColorBrush(kPanelColor.toD2D(), &panelBrush_);
    dc->CreateSolidColorBrush(kShadowColor.toD2D(), &shadowBrush_);
    dc->CreateSolidColorBrush(kAccentColor.toD2D(), &accentBrush_);
}

// To be called before the device behind these objects goes away. The readback bitmap and the
// geometry come back on demand, but paint() draws nothing until createBrushes() has run again.
void Magnifier::releaseDeviceObjects() {
    panelBrush_.Reset();
    shadowBrush_.Reset();
    valueBrush_.Reset();
    labelBrush_.Reset();
    hintBrush_.Reset();
    accentBrush_.Reset();
    pixelReadback_.Reset();
    clipGeometry_.Reset();
    clipTarget_ = nullptr;
}

void Magnifier::paint(ID2D1DeviceContext* dc) {
    ID2D1Bitmap* image = window_.baseImage.Get();
    if (!dc || !image || !visible() || !panelBrush_) return;
    const float s = panelScale();
    const PanelGeometry g(static_cast<float>(origin.x), static_cast<float>(origin.y), s);

    // 1. Shadow and panel.
    if (shadowBrush_) dc->FillRoundedRectangle(D2D1::RoundedRect(g.shadow, g.radius, g.radius), shadowBrush_.Get());
    dc->FillRoundedRectangle(D2D1::RoundedRect(g.panel, g.radius, g.radius), panelBrush_.Get());

    // 2-3. The zoom square: the grab around the sample point, 9x, nearest neighbour, in a rounded square. Layers
    // are not used: the square is filled with a bitmap brush through the rounded geometry (same pixels).
    const D2D1_RECT_F& zoom = g.zoom;
    // Rebuilt when the target, radius or scale changes. If creation fails the pointer stays null,
    // so the next paint tries again and this one uses the rectangular fallback.
    if (!clipGeometry_ || clipTarget_ != dc || clipRadius_ != g.zoomRadius || clipScale_ != s) {
        clipGeometry_.Reset();
        ComPtr<ID2D1RoundedRectangleGeometry> rounded;
        ID2D1Factory1* factory = annotFactory();
        // The geometry is made at the origin and moved with the square, so it stays valid while the panel moves.
        if (factory && SUCCEEDED(factory->CreateRoundedRectangleGeometry(
                           D2D1::RoundedRect(D2D1::RectF(0, 0, 120 * s, 120 * s), g.zoomRadius, g.zoomRadius),
                           &rounded)))
            clipGeometry_ = rounded;
        clipTarget_ = dc;
        clipRadius_ = g.zoomRadius;
        clipScale_ = s;
    }
    const D2D1_SIZE_F grab = image->GetSize();
    const ZoomSource source(zoom, sample, grab.width, grab.height);
    D2D1_MATRIX_3X2_F kept;
    dc->GetTransform(&kept);
    ComPtr<ID2D1BitmapBrush> imageBrush;
    // Grab pixels to the square's own coordinates (the geometry's space, before the world transform).
    const D2D1_MATRIX_3X2_F toSquare = D2D1::Matrix3x2F::Translation(-source.left, -source.top) *
                                       D2D1::Matrix3x2F::Scale(source.factor, source.factor);
    if (clipGeometry_ && source.shows() &&
        SUCCEEDED(dc->CreateBitmapBrush(image,
                                        D2D1::BitmapBrushProperties(D2D1_EXTEND_MODE_CLAMP, D2D1_EXTEND_MODE_CLAMP,
                                                                    D2D1_BITMAP_INTERPOLATION_MODE_NEAREST_NEIGHBOR),
                                        D2D1::BrushProperties(1, toSquare), &imageBrush))) {
        // The geometry starts at (0, 0), so the translation to the square is applied first and the
        // caller's transform after it. The same holds for the second fill below.
        dc->SetTransform(D2D1::Matrix3x2F::Translation(zoom.left, zoom.top) * kept);
        // Panel colour first, over the whole rounded square, so the parts beyond the grab's edge
        // do not show stretched edge pixels from the clamped brush.
        dc->FillGeometry(clipGeometry_.Get(), panelBrush_.Get());
        dc->SetTransform(kept);
        // Pushed with the caller's transform restored, because source.inside is in panel
        // coordinates; under the moved transform the clip would be shifted twice.
        dc->PushAxisAlignedClip(source.inside, D2D1_ANTIALIAS_MODE_ALIASED);
        dc->SetTransform(D2D1::Matrix3x2F::Translation(zoom.left, zoom.top) * kept);
        dc->FillGeometry(clipGeometry_.Get(), imageBrush.Get());
        dc->SetTransform(kept);
        dc->PopAxisAlignedClip();
    } else {
        // Without the rounded geometry: a rectangular clip to the square.
        const float span = (zoom.right - zoom.left) / source.factor;
        dc->PushAxisAlignedClip(zoom, D2D1_ANTIALIAS_MODE_ALIASED);
        dc->FillRectangle(zoom, panelBrush_.Get());
        dc->DrawBitmap(image, zoom, 1, D2D1_BITMAP_INTERPOLATION_MODE_NEAREST_NEIGHBOR,
                       D2D1::RectF(source.left, source.top, source.left + span, source.top + span));
        dc->PopAxisAlignedClip();
    }

    // 4. Cross-hair (it never reaches the rounded corners, so a rectangular clip gives the same pixels).
    if (accentBrush_) {
        dc->PushAxisAlignedClip(zoom, D2D1_ANTIALIAS_MODE_ALIASED);
        const float cx = (zoom.left + zoom.right) / 2, cy = (zoom.top + zoom.bottom) / 2;
        dc->DrawLine(D2D1::Point2F(cx, zoom.top), D2D1::Point2F(cx, zoom.bottom), accentBrush_.Get(), 1.5f * s);
        dc->DrawLine(D2D1::Point2F(zoom.left, cy), D2D1::Point2F(zoom.right, cy), accentBrush_.Get(), 1.5f * s);
        dc->PopAxisAlignedClip();
    }

    // 5. Coordinates and colour.
    readPixel();
    // Relies on readPixel() having run just before, since colorRow() formats the pixelColor it
    // leaves.
    const Row coords = coordinateRow(), color = colorRow();
    drawBoxText(dc, coords.label, 12 * s, g.row1, DWRITE_TEXT_ALIGNMENT_LEADING, labelBrush_.Get());
    drawBoxText(dc, coords.value, 12 * s, g.row1, DWRITE_TEXT_ALIGNMENT_TRAILING, valueBrush_.Get());
    drawBoxText(dc, color.label, 12 * s, g.row2, DWRITE_TEXT_ALIGNMENT_LEADING, labelBrush_.Get());
    drawBoxText(dc, color.value, 12 * s, g.row2, DWRITE_TEXT_ALIGNMENT_TRAILING, valueBrush_.Get());

    // 6. Hint, or the notice after a colour copy.
    bool copied = false;
    const std::wstring hint = hintText(copied);
    drawBoxText(dc, hint, 11 * s, g.hint, DWRITE_TEXT_ALIGNMENT_LEADING, copied ? accentBrush_.Get() : hintBrush_.Get());
}

// Needs neither a device nor brushes, only a grab with exactly four bytes for each window pixel.
// The size test comes first because the pixel loop indexes the grab by the window's width and
// height.
void Magnifier::paintOnCpu(ChromePixels& canvas) {
    WinCap& win = window_;
    const int w = static_cast<int>(win.width), h = static_cast<int>(win.height);
    if (win.screenGrab.image.size() != static_cast<size_t>(w) * h * 4 || !visible()) return;
    const float s = panelScale();
    const PanelGeometry g(static_cast<float>(origin.x), static_cast<float>(origin.y), s);
    canvas.fillPolygon(ToolbarChrome::roundRectOutline(g.shadow, g.radius), kShadowColor);
    canvas.fillPolygon(ToolbarChrome::roundRectOutline(g.panel, g.radius), kPanelColor);

    // The zoom square: panel colour inside the rounded outline, and the grab's pixels (nearest neighbour at each
    // pixel's centre) where the grab lies.
    const D2D1_RECT_F& zoom = g.zoom;
    const ZoomSource source(zoom, sample, float(w), float(h));
    const RECT box = canvas.touched(zoom);
    const int bw = box.right - box.left, bh = box.bottom - box.top;
    if (bw > 0 && bh > 0) {
        // The outline is shifted to the box's left top, since coverage is a bw x bh array that
        // starts there; the loop subtracts the same offsets when it looks a pixel up.
        Nimb::Figure outline = ToolbarChrome::roundRectOutline(
            D2D1::RectF(zoom.left - box.left, zoom.top - box.top, zoom.right - box.left, zoom.bottom - box.top),
            g.zoomRadius);
        const std::vector<float> coverage = Nimb::polygonCoverage({&outline}, bw, bh);
        const auto* grab = reinterpret_cast<const uint32_t*>(win.screenGrab.image.data());
        canvas.forEachPixel(box, [&](LONG x, LONG y, uint32_t& pixel) {
            // Pixels at most half covered are left as they are and the others are replaced whole,
            // so the rounded corners are hard-edged here.
            if (coverage[size_t(y - box.top) * bw + (x - box.left)] <= 0.5f) return;
            Nimb::blendCoverage(pixel, kPanelColor, 1);
            const float cx = x + 0.5f, cy = y + 0.5f;
            if (cx < source.inside.left || cx >= source.inside.right || cy < source.inside.top ||
                cy >= source.inside.bottom)
                return;
            // Inverse of the mapping in ZoomSource. With zoom.left = 0, scale 1 and sample.x =
            // 100, left is 93.33: cx 60.5 to 68.5 give grab column 100 and 69.5 gives 101, nine
            // panel pixels for one. The clamp catches rounding at the grab's edges.
            const int sx = std::clamp(int(std::floor(source.left + (cx - zoom.left) / source.factor)), 0, w - 1);
            const int sy = std::clamp(int(std::floor(source.top + (cy - zoom.top) / source.factor)), 0, h - 1);
            // Forces full alpha, so the zoomed pixel is opaque whatever the grab holds in its
            // fourth byte.
            pixel = grab[size_t(sy) * w + sx] | 0xFF000000u;
        });
    }
    // The cross-hair.
    const float cx = (zoom.left + zoom.right) / 2, cy = (zoom.top + zoom.bottom) / 2, half = 0.75f * s;
    // Bars 1.5 units thick around the centre, matching the line width used in paint().
    canvas.fillRect(D2D1::RectF(cx - half, zoom.top, cx + half, zoom.bottom), kAccentColor);
    canvas.fillRect(D2D1::RectF(zoom.left, cy - half, zoom.right, cy + half), kAccentColor);

    // Coordinates, colour, and the hint or notice.
    readPixel();
    // The texts but the coordinates (new with every move) are kept from frame to frame.
    auto text = [&](const std::wstring& value, float size, const D2D1_RECT_F& at, DWRITE_TEXT_ALIGNMENT align,
                    Nimb::Color color, bool keep = true) {
        // The key holds what shapes the layout: text, size, box width and alignment. Position and
        // colour are left out because they are passed with each draw, so a kept text can move with
        // the panel.
        const std::wstring key = keep ? L"magnifier|" + value + L"|" + std::to_wstring(size) + L"|" +
                                            std::to_wstring(at.right - at.left) + L"|" + std::to_wstring(align)
                                      : std::wstring();
        if (keep && canvas.drawKeptText(key, at.left, at.top, color)) return;
        if (ComPtr<IDWriteTextLayout> layout = boxLayout(value, size, at, align))
            canvas.drawText(layout.Get(), at.left, at.top, color, key);
    };
    const Row coords = coordinateRow(), color = colorRow();
    text(coords.label, 12 * s, g.row1, DWRITE_TEXT_ALIGNMENT_LEADING, kLabelColor);
    text(coords.value, 12 * s, g.row1, DWRITE_TEXT_ALIGNMENT_TRAILING, kValueColor, false);
    text(color.label, 12 * s, g.row2, DWRITE_TEXT_ALIGNMENT_LEADING, kLabelColor);
    text(color.value, 12 * s, g.row2, DWRITE_TEXT_ALIGNMENT_TRAILING, kValueColor);
    bool copied = false;
    const std::wstring hint = hintText(copied);
    text(hint, 11 * s, g.hint, DWRITE_TEXT_ALIGNMENT_LEADING, copied ? kAccentColor : kHintColor);
}
