/*
 * Passes pixels from the recording to the magnifier without either side calling the other. A read
 * leaves a widened rectangle as its request and answers from what was published last, so the first
 * read normally fails and a later one succeeds. Publishing copies just the requested part of a
 * frame, and both sides work under the same lock.
 */
#include "Video/LensTap.h"

#include <algorithm>
#include <cstring>

namespace LensScene {

bool Tap::read(const RECT& wanted, int& x, int& y, std::vector<uint8_t>& out) {
    if (!active) return false;
    const int wantedWidth = wanted.right - wanted.left, wantedHeight = wanted.bottom - wanted.top;
    // A rectangle 157 pixels wide is requested with 157 more on each side, so the lens can move
    // that far before the published pixels stop covering it.
    const int margin = std::max(64, wantedWidth);
    std::lock_guard guard(lock);
    requestRect = RECT{wanted.left - margin, wanted.top - margin, wanted.right + margin, wanted.bottom + margin};
    requested = true;
    requestTime = GetTickCount64();
    RECT overlap{};
    // The request is already stored here, so a failed read still makes the next frame deliver. A
    // partial overlap is enough to succeed; the rest of the output stays 0.
    if (!hasData || IsRectEmpty(&wanted) || !IntersectRect(&overlap, &wanted, &dataRect)) return false;
    out.assign(size_t(wantedWidth) * wantedHeight * 4, 0);
    const int dataWidth = dataRect.right - dataRect.left;
    const size_t rowBytes = size_t(overlap.right - overlap.left) * 4;
    for (int row = overlap.top; row < overlap.bottom; ++row)
        std::memcpy(&out[(size_t(row - wanted.top) * wantedWidth + (overlap.left - wanted.left)) * 4],
                    &pixels[(size_t(row - dataRect.top) * dataWidth + (overlap.left - dataRect.left)) * 4], rowBytes);
    x = wanted.left;
    y = wanted.top;
    return true;
}

void Tap::publish(const uint8_t* frame, int width, int height, int originX, int originY, bool bottomUp) {
    if (!frame || width <= 0 || height <= 0 || !active) return;
    std::lock_guard guard(lock);
    // One request serves every frame until it expires, so the recording stops copying soon after
    // the magnifier stops reading.
    if (!requested || GetTickCount64() - requestTime > kRequestLifetimeMs) return;
    const RECT frameRect{originX, originY, originX + width, originY + height};
    RECT area{};
    if (!IntersectRect(&area, &requestRect, &frameRect)) return;
    const int w = area.right - area.left, h = area.bottom - area.top;
    pixels.resize(size_t(w) * h * 4);
    for (int row = 0; row < h; ++row) {
        const int y = area.top - originY + row;
        // In a bottom-up frame 1080 rows high, screen row 0 of the frame is stored as row 1079.
        const int frameRow = bottomUp ? height - 1 - y : y;
        std::memcpy(&pixels[size_t(row) * w * 4], frame + (size_t(frameRow) * width + (area.left - originX)) * 4,
                    size_t(w) * 4);
    }
    dataRect = area;
    hasData = true;
    dataTime = GetTickCount64();
}

// The request survives, so the next frame fills the data again if the request is still fresh.
void Tap::clearData() {
    std::lock_guard guard(lock);
    hasData = false;
    pixels.clear();
    dataRect = RECT{};
}

}  // namespace LensScene
