// How a pin's view changes: zoom with its limits, the wheel, opacity, the zoom modes, the thumbnail, animation
// playback, rotating and flipping, and the OCR panel that follows the pin.
#include <algorithm>
#include <cmath>

#include "Annot/ShapeText.h"
#include "Core/ImageFile.h"
#include "Ocr/ToolOcr.h"
#include "Pin/PinFeatures.h"
#include "Pin/PinImage.h"
#include "Pin/WinPin.h"
#include "Tool/ToolCap.h"

namespace {
constexpr unsigned kHudMs = 800, kOcrShowMs = 200;

// GetKeyState sets the top bit while the key is down, which makes the result negative.
bool keyHeld(int vk) {
    return GetKeyState(vk) < 0;
}
}  // namespace

// Keeps the longer side within 16000 pixels, but the limit stays between 1 and 10. A side of 4000
// allows 4, 800 would allow 20 and gets 10, and 20000 would allow 0.8 and gets 1.
float WinPin::maxZoomFor(int bw, int bh) {
    int longest = std::max(bw, bh);
    if (longest <= 0) return 1;
    return std::max(1.f, std::min(10.f, 16000.f / float(longest)));
}

// Changes only the size, without redrawing; the caller corrects the position and repaints.
void WinPin::applyZoomSize() {
    D2D1_SIZE_U size = bitmapSize();
    int w = std::max(1, int(std::lround(float(size.width) * zoom)));
    int h = std::max(1, int(std::lround(float(size.height) * zoom)));
    width = float(w);
    height = float(h);
    if (hwnd)
        SetWindowPos(hwnd, nullptr, 0, 0, w, h, SWP_NOMOVE | SWP_NOZORDER | SWP_NOREDRAW | SWP_NOACTIVATE);
}

// Zooms so that the image point under anchor, in window coordinates, stays put on the screen. From
// zoom 1 to 2 with x = 500 and anchor.x = 100, the new x is 500 + 100 - 200 = 400, and the point
// remains at 600.
void WinPin::zoomTo(float requested, POINT anchor) {
    D2D1_SIZE_U size = bitmapSize();
    if (size.width == 0 || size.height == 0) return;
    float z = std::clamp(requested, 0.1f, maxZoomFor(int(size.width), int(size.height)));
    // At a limit the clamped value equals the current zoom, so further wheel steps end here
    // without moving the window or showing the HUD.
    if (std::fabs(z - zoom) < 0.0001f) return;
    // Text editing is finished while the old zoom and window size still hold.
    if (ShapeText* text = editingText()) text->finishEdit(true);
    float old = zoom;
    zoom = z;
    applyZoomSize();
    int nx = x + anchor.x - int(std::lround(float(anchor.x) / old * z));
    int ny = y + anchor.y - int(std::lround(float(anchor.y) / old * z));
    if (hwnd) SetWindowPos(hwnd, nullptr, nx, ny, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    x = nx;
    y = ny;
    hudMode = 0;
    updateHud();
    if (hwnd) setTimer(kHudMs, kPinHudTimer);
    if (editMode) layoutToolWindows();
    repaint();
    hideOcrPanelBriefly();
}

// Ctrl always zooms the window at the pointer. Otherwise edit mode hands the wheel to the selected
// shape, and outside it the setting decides: 2 changes opacity, 0 zooms at the pointer, other
// values zoom from the nearest edge.
void WinPin::onWheel(POINT p, float delta) {
    if (locked || thumbnail) return;
    if (keyHeld(VK_CONTROL)) {
        // 0.9090909 is 1 / 1.1, so a step up and a step down cancel out.
        zoomTo(zoom * (delta > 0 ? 1.1f : 0.9090909f), p);
        return;
    }
    if (editMode) {
        if (selected) {
            D2D1_POINT_2F c = windowToContent(float(p.x), float(p.y));
            selected->onWheel(c.x, c.y, delta > 0 ? 120 : -120);
            repaint();
        }
        return;
    }
    int action = Setting::instance ? Setting::instance->getPinWheelAction() : 0;
    if (action == 2) {
        // At scale 1 a delta of 60 changes the opacity by 5 percent.
        int step = int(std::lround(delta / (scale * 60) * 5));
        // Makes render use the chosen opacity although the pointer is on the pin.
        opacityAdjusting = true;
        setOpacity(std::clamp(opacity + step, 10, 100));
        hudMode = 1;
        updateHud();
        setTimer(kHudMs, kPinHudTimer);
        repaint();
        return;
    }
    float factor = std::pow(1.1f, delta / 60);
    if (zoomMode == 1) {
        // In the crop view the window keeps its size and only the visible part of the image
        // changes.
        cropZoom = std::clamp(cropZoom * factor, 1.f, 10.f);
        repaint();
        return;
    }
    if (action == 0) {
        zoomTo(zoom * factor, p);
        return;
    }
    int W = int(std::lround(width)), H = int(std::lround(height));
    // Left, right, top, bottom, in the same order as anchors. At (10, 50) in a 200 x 100 pin the
    // left edge is nearest, so the anchor is (0, 50) and that edge stays still.
    int distances[4] = {p.x, W - p.x, p.y, H - p.y};
    int nearest = int(std::min_element(distances, distances + 4) - distances);
    POINT anchors[4] = {{0, p.y}, {W, p.y}, {p.x, 0}, {p.x, H}};
    zoomTo(zoom * factor, anchors[nearest]);
}

void WinPin::setOpacity(int percent) {
    percent = std::clamp(percent, 10, 100);
    if (percent == opacity) return;
    opacity = percent;
    if (Setting::instance) Setting::instance->setFeatureInt(L"pinOpacity", percent);
    repaint();
}

void WinPin::setZoomMode(int mode) {
    if (mode == zoomMode) return;
    if (mode == 1) pauseAnimation();
    // Must be set before resumeAnimation, which does nothing unless zoomMode is 0.
    zoomMode = mode;
    cropZoom = 1;
    if (mode == 1) ocrPanel.reset();
    else resumeAnimation();
    repaint();
}

// ---- thumbnail

void WinPin::enterThumbnail(POINT p) {
    if (thumbnail) return;
    endEdit(true);
    // exitThumbnail restores this place, size and zoom, so moving the thumbnail does not move the
    // full pin. The lock is not remembered.
    thumbMemory.x = x;
    thumbMemory.y = y;
    thumbMemory.width = int(std::lround(width));
    thumbMemory.height = int(std::lround(height));
    thumbMemory.zoom = zoom;
    thumbnail = true;
    locked = false;
    hoveredButton = 0;
    hoverOnPin = false;
    int side = std::max(16, int(std::lround(50 * scale)));
    int nx = x + p.x - side / 2, ny = y + p.y - side / 2;
    ScreenRect screen = virtualScreenRect();
    // Clamped only when the screen can hold the thumbnail; otherwise the bounds would be reversed.
    if (screen.width >= side) nx = std::clamp(nx, screen.x, screen.x + screen.width - side);
    if (screen.height >= side) ny = std::clamp(ny, screen.y, screen.y + screen.height - side);
    width = height = float(side);
    x = nx;
    y = ny;
    if (hwnd) SetWindowPos(hwnd, nullptr, nx, ny, side, side, SWP_NOZORDER | SWP_NOACTIVATE);
    repaint();
    // The window's timer ids are the toolkit's ids plus 0x8000. With the pending show cancelled,
    // the flag must be cleared too, or placeOcrPanel would keep returning early.
    if (hwnd) KillTimer(hwnd, 0x8000 + kPinOcrShowTimer);
    ocrPanelHiddenForMove = false;
    if (ocrWindowOpen()) ShowWindow(ocrPanel->hwnd, SW_HIDE);
    pauseAnimation();
}

void WinPin::exitThumbnail() {
    if (!thumbnail) return;
    // Cleared first, because placeOcrPanel and resumeAnimation both return while it is set.
    thumbnail = false;
    zoom = thumbMemory.zoom;
    x = thumbMemory.x;
    y = thumbMemory.y;
    width = float(thumbMemory.width);
    height = float(thumbMemory.height);
    if (hwnd)
        SetWindowPos(hwnd, nullptr, x, y, thumbMemory.width, thumbMemory.height, SWP_NOZORDER | SWP_NOACTIVATE);
    repaint();
    if (ocrWindowOpen()) {
        placeOcrPanel();
        InvalidateRect(ocrPanel->hwnd, nullptr, FALSE);
        ShowWindow(ocrPanel->hwnd, SW_SHOWNOACTIVATE);
    }
    resumeAnimation();
}

// ---- animation

void WinPin::showFrame(size_t index) {
    if (!animated() || index >= animation->frames.size()) return;
    if (!hwnd) {
        frameIndex = index;  // the bitmap is made from it after the first frame
        return;
    }
    makeDeviceResources();
    const PinAnimationFrame& frame = animation->frames[index];
    // On failure frameIndex keeps naming the frame shown before.
    if (!createBitmap(frame.bgra.data(), animation->width, animation->height)) return;
    frameIndex = index;
    repaint();
}

void WinPin::startAnimation() {
    if (!animated() || animationPaused || !hwnd) return;
    // Waits for the current frame's own delay, at least 1 ms.
    setTimer(unsigned(std::max(1, animation->frames[frameIndex].delayMs)), kPinAnimationTimer);
}

void WinPin::pauseAnimation() {
    if (!animated() || animationPaused) return;
    animationPaused = true;
    if (hwnd) KillTimer(hwnd, 0x8000 + kPinAnimationTimer);
}

void WinPin::resumeAnimation() {
    // Leaving one state is not enough: playback stays paused while edit mode, the thumbnail or
    // another zoom mode still holds.
    if (!animated() || !animationPaused || editMode || thumbnail || zoomMode != 0) return;
    animationPaused = false;
    startAnimation();
}

// ---- rotate and flip

void WinPin::transformImage(int rotate, bool flipH, bool flipV) {
    makeDeviceResources();
    if (rotate == 0 && !flipH && !flipV) return;
    if (hwnd) KillTimer(hwnd, 0x8000 + kPinAnimationTimer);
    // The result is a still image, so the animation and its timer go first.
    animation.reset();
    animationPaused = false;
    if (editMode) endEdit(true);
    std::vector<uint8_t> pixels;
    SIZE size{};
    if (!renderToPixels(pixels, size, nullptr, true) || size.cx <= 0 || size.cy <= 0) return;
    int w = size.cx, h = size.cy;
    if (rotate != 0) {
        std::vector<uint8_t> turned(pixels.size());
        auto* src = reinterpret_cast<const uint32_t*>(pixels.data());
        auto* dst = reinterpret_cast<uint32_t*>(turned.data());
        for (int sy = 0; sy < h; ++sy)
            for (int sx = 0; sx < w; ++sx) {
                // A positive rotate turns clockwise, a negative one the other way. In a 3 x 2
                // image turned clockwise, pixel (0, 0) goes to (1, 0) of the 2 x 3 result.
                int dx = rotate > 0 ? h - 1 - sy : sy, dy = rotate > 0 ? sx : w - 1 - sx;
                dst[size_t(dy) * h + dx] = src[size_t(sy) * w + sx];
            }
        pixels.swap(turned);
        std::swap(w, h);
    }
    auto* px = reinterpret_cast<uint32_t*>(pixels.data());
    if (flipH)
        for (int row = 0; row < h; ++row) std::reverse(px + size_t(row) * w, px + size_t(row + 1) * w);
    // Rows swap in pairs; with 5 rows, row 2 stays in place.
    if (flipV)
        for (int row = 0; row < h / 2; ++row)
            std::swap_ranges(px + size_t(row) * w, px + size_t(row + 1) * w, px + size_t(h - 1 - row) * w);
    // The hash, shapes and window change only once the new bitmap exists.
    if (!createBitmap(pixels.data(), w, h)) return;
    contentHash = hashPinPixels(unsigned(w), unsigned(h), pixels.data(), pixels.size());
    clearShapes(false);
    // The centre comes from the old size, so the pin turns in place: 300 x 100 at (0, 0) becomes
    // 100 x 300 at (100, -100).
    int cx = x + int(std::lround(width / 2)), cy = y + int(std::lround(height / 2));
    int nw = std::max(1, int(std::lround(float(w) * zoom))), nh = std::max(1, int(std::lround(float(h) * zoom)));
    x = cx - nw / 2;
    y = cy - nh / 2;
    width = float(nw);
    height = float(nh);
    if (hwnd) SetWindowPos(hwnd, nullptr, x, y, nw, nh, SWP_NOZORDER | SWP_NOACTIVATE);
    repaint();
    ocrPanel.reset();
}

// ---- the OCR panel over the pin

void WinPin::hideOcrPanelBriefly() {
    // While the flag is set, further zoom steps neither hide the panel again nor restart the
    // timer.
    if (thumbnail || !ocrWindowOpen() || ocrPanelHiddenForMove) return;
    ocrPanelHiddenForMove = true;
    ShowWindow(ocrPanel->hwnd, SW_HIDE);
    setTimer(kOcrShowMs, kPinOcrShowTimer);
}

void WinPin::placeOcrPanel() {
    if (ocrPanelHiddenForMove || thumbnail || !ocrWindowOpen()) return;
    ocrPanel->placeOver(D2D1::RectF(0, 0, width, height), x, y);
}

void WinPin::raiseOcrPanel() {
    if (!ocrWindowOpen() || thumbnail) return;
    SetWindowPos(ocrPanel->hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}
