// The mouse cursor drawn into recorded frames: grabbed once per cursor handle, scaled by nearest neighbour.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "Grab/CursorBitmap.h"
#include "Video/Overlays.h"

// Takes the centre of the box around all pixels with alpha, relative to the hotspot. Columns 2 to
// 11 with the hotspot at 0 give dx = 6.5. A fully transparent or incomplete picture gives 0, 0.
void CursorImage::visualCenter(float& dx, float& dy) const {
    dx = dy = 0;
    int minX = width, minY = height, maxX = -1, maxY = -1;
    if (pixels.size() < size_t(width) * height * 4) return;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (pixels[(size_t(y) * width + x) * 4 + 3]) {
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                minY = std::min(minY, y);
                maxY = std::max(maxY, y);
            }
    if (maxX < 0) return;
    dx = (minX + maxX) * 0.5f - hotspotX;
    dy = (minY + maxY) * 0.5f - hotspotY;
}

// Position and showing are already set when a later step fails; the picture fields and valid are
// written only on success.
bool grabCursorImage(CursorImage& image) {
    CURSORINFO info{sizeof info};
    if (!GetCursorInfo(&info) || !info.hCursor) return false;
    image.position = info.ptScreenPos;
    image.showing = (info.flags & CURSOR_SHOWING) != 0;
    ICONINFO icon{};
    if (!GetIconInfo(info.hCursor, &icon)) return false;
    bool ok = false;
    int w = 0, h = 0;
    HDC screen = GetDC(nullptr);
    HDC memory = screen ? CreateCompatibleDC(screen) : nullptr;
    std::vector<uint8_t> pixels, marks;
    if (memory && cursorBitmapSize(icon, &w, &h)) {
        cursorBitmapPixels(memory, icon, w, h, pixels, &marks);
        ok = pixels.size() >= size_t(w) * h * 4;
    }
    // GetIconInfo hands over bitmaps that the caller must delete, so everything is released here
    // before the result is tested.
    if (memory) DeleteDC(memory);
    if (screen) ReleaseDC(nullptr, screen);
    if (icon.hbmColor) DeleteObject(icon.hbmColor);
    if (icon.hbmMask) DeleteObject(icon.hbmMask);
    if (!ok) return false;
    image.handle = info.hCursor;
    image.width = w;
    image.height = h;
    image.hotspotX = int(icon.xHotspot);
    image.hotspotY = int(icon.yHotspot);
    image.pixels = std::move(pixels);
    image.invertMarks = std::move(marks);
    image.valid = true;
    return true;
}

// The picture is read again only when the cursor handle changes, while position and visibility are
// refreshed on each call. The returned pointer leads into the cache, so a later call can change
// what it shows. A failure empties the cache, and the next call tries afresh.
const CursorImage* CursorCache::current() {
    CURSORINFO info{sizeof info};
    auto clear = [&]() -> const CursorImage* {
        handle_ = nullptr;
        image_ = CursorImage{};
        hasOffset = false;
        offsetX = offsetY = 0;
        return nullptr;
    };
    if (!GetCursorInfo(&info) || !info.hCursor) return clear();
    if (info.hCursor != handle_ || !image_.valid) {
        CursorImage fresh;
        // The cursor can change between the two queries; a picture of another handle is refused,
        // or it would be kept under the wrong one.
        if (!grabCursorImage(fresh) || fresh.handle != info.hCursor) return clear();
        image_ = std::move(fresh);
        image_.visualCenter(offsetX, offsetY);
        hasOffset = true;
        handle_ = info.hCursor;
    }
    image_.position = info.ptScreenPos;
    image_.showing = (info.flags & CURSOR_SHOWING) != 0;
    return image_.valid ? &image_ : nullptr;
}

// x and y are the desktop point of the hotspot. Parts outside the frame are skipped, and a scale
// of zero or less counts as 1.
void drawCursorImage(OverlayFrame& frame, int x, int y, const CursorImage& image, float scale) {
    if (!frame.usable() || !image.valid || image.width < 1 || image.height < 1 ||
        image.pixels.size() < size_t(image.width) * image.height * 4)
        return;
    if (scale <= 0) scale = 1;
    const int dw = std::max(int(std::lround(image.width * scale)), 1);
    const int dh = std::max(int(std::lround(image.height * scale)), 1);
    const int left = x - frame.originX - int(std::lround(image.hotspotX * scale));
    const int top = y - frame.originY - int(std::lround(image.hotspotY * scale));
    const bool marks = image.invertMarks.size() >= size_t(image.width) * image.height;
    for (int j = 0; j < dh; ++j) {
        const int fy = top + j;
        if (fy < 0 || fy >= frame.height) continue;
        // Nearest source row: with 32 rows drawn as 48, row 47 reads 32 * 47 / 48 = 31.
        const int sy = std::min(int(int64_t(image.height) * j / dh), image.height - 1);
        for (int l = 0; l < dw; ++l) {
            const int fx = left + l;
            if (fx < 0 || fx >= frame.width) continue;
            const int sx = std::min(int(int64_t(image.width) * l / dw), image.width - 1);
            const size_t index = size_t(sy) * image.width + sx;
            const uint8_t* src = &image.pixels[index * 4];
            uint8_t* dst = frame.at(fx, fy);
            if (src[3] == 0) continue;
            // A marked pixel inverts the frame beneath it and ignores its own colour. Pixels with
            // alpha 0 were skipped before, so a mark has no effect on them.
            if (marks && image.invertMarks[index]) {
                for (int k = 0; k < 3; ++k) dst[k] = uint8_t(255 - dst[k]);
            } else if (src[3] == 255) {
                std::copy_n(src, 3, dst);
            } else {
                // Mixes by alpha and rounds down: 100 at alpha 128 over 200 gives 149.
                const int w = src[3];
                for (int k = 0; k < 3; ++k) dst[k] = uint8_t(((255 - w) * dst[k] + w * src[k]) / 255);
            }
            dst[3] = 255;
        }
    }
}

// A pulse starts when the state goes from no button held to any held, so a second button pressed
// meanwhile does not restart it. The first call only notes the state, and a button already down
// then starts no pulse.
float ClickPulse::update(uint64_t now) {
    // The high bit tells that the button is down now; the other bits are masked out.
    const bool down = (GetAsyncKeyState(VK_LBUTTON) | GetAsyncKeyState(VK_RBUTTON) | GetAsyncKeyState(VK_MBUTTON)) &
                      0x8000;
    if (first_) {
        first_ = false;
    } else if (down && !down_) {
        since_ = now;
        pulsing_ = true;
    }
    down_ = down;
    if (!pulsing_ || now - since_ > 319) return 1.0f;
    // Same curve as the popped cursor: about 1.57 at 80 ms and 1.8 at 160 ms.
    return float(1 + 0.8 * std::sin(std::numbers::pi * double(now - since_) / 320));
}
