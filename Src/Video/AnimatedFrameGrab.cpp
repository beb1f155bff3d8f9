// The frame grab of the animated writer: a GDI copy of the region, the capture window's shapes and the overlays on
// the top-down frame, then 24-bit RGB at the output size.
#include <algorithm>

#include "Video/AnimRecording.h"
#include "Video/RecordingFrameSource.h"

// Source-over for premultiplied pixels: the stage colour plus what its alpha leaves of the frame,
// rounded. With alpha 128, a stage channel of 128 over a frame value of 200 gives 128 + (200 * 127
// + 127) / 255 = 228. A stage of another size, such as the empty one, leaves the frame as it is.
void blendStagePixels(uint8_t* frame, const std::vector<uint32_t>& stage, int w, int h) {
    if (stage.size() != size_t(w) * h) return;
    for (size_t i = 0, n = stage.size(); i < n; ++i) {
        const uint32_t s = stage[i], a = s >> 24;
        if (a == 0) continue;
        uint8_t* d = frame + i * 4;
        for (int c = 0; c < 3; ++c)
            d[c] = uint8_t(std::min<uint32_t>(((s >> (8 * c)) & 255) + (d[c] * (255 - a) + 127) / 255, 255));
    }
}

// On false, neither frame nor rgb has been touched. Otherwise frame holds the finished BGRA
// picture at the region's size, and rgb the same picture at the output size.
bool grabAnimatedFrame(AnimatedGrab& grab, AnimRecordState& state, std::vector<uint8_t>& frame,
                       std::vector<uint8_t>& rgb, int outW, int outH) {
    const int w = state.width, h = state.height;
    const int left = state.x + state.dx, top = state.y + state.dy;
    if (grab.screen.width() != w || grab.screen.height() != h || !grab.screen.copy(left, top, SRCCOPY)) return false;
    const uint64_t now = GetTickCount64();
    state.cursorScale = state.clickPulse ? grab.pulse.update(now) : 1.0f;
    frame.assign(grab.screen.pixels(), grab.screen.pixels() + size_t(w) * h * 4);

    const CursorImage* cursor = state.hideCursor ? nullptr : grab.cursors.current();
    // Without a cursor image the overlays still get the mouse position, asked from the system.
    POINT position{};
    if (cursor) position = cursor->position;
    else GetCursorPos(&position);
    {
        std::lock_guard guard(state.stageLock);
        blendStagePixels(frame.data(), state.stagePixels, w, h);
    }
    // Published after the shapes and before the overlays, so the tap's pixels do not contain the
    // cursor or click effects drawn below.
    if (state.tap) state.tap->publish(frame.data(), w, h, left, top, false);

    OverlayInputs inputs;
    inputs.lens = state.lens;
    inputs.lensSize = state.lensSize;
    inputs.lensZoom = state.lensZoom;
    inputs.hideCursor = state.hideCursor;
    inputs.cursorScale = state.cursorScale;
    {
        // Copied under the lock that syncOverlay takes, so the lock is free again before the
        // drawing starts.
        std::lock_guard guard(state.clickOverlayLock);
        inputs.click = state.clickOverlay;
    }
    {
        std::lock_guard guard(state.pointerOverlayLock);
        inputs.pointer = state.pointerOverlay;
    }
    OverlayFrame overlay{frame.data(), frame.size(), w, h, left, top, false};
    drawRecordingOverlays(overlay, inputs, cursor, position, grab.cursors.offsetX, grab.cursors.offsetY);

    rgb.resize(size_t(outW) * outH * 3);
    if (outW == w && outH == h) {
        for (size_t i = 0, n = size_t(w) * h; i < n; ++i) {
            rgb[i * 3 + 0] = frame[i * 4 + 2];
            rgb[i * 3 + 1] = frame[i * 4 + 1];
            rgb[i * 3 + 2] = frame[i * 4 + 0];
        }
        return true;
    }
    // The area average of boxDownscale, red, green and blue only.
    std::vector<int> x0(outW), x1(outW);
    // Source columns of each output column, start rounded down and end rounded up. With w = 5 and
    // outW = 2 the ranges are 0 to 3 and 2 to 5, ends excluded, so column 2 counts in both. Each
    // range holds at least one column, which keeps the divisor below from being zero.
    for (int j = 0; j < outW; ++j) {
        x0[j] = int(int64_t(w) * j / outW);
        x1[j] = std::min(std::max(int((int64_t(w) * (j + 1) + outW - 1) / outW), x0[j] + 1), w);
    }
    for (int i = 0; i < outH; ++i) {
        const int y0 = int(int64_t(h) * i / outH);
        const int y1 = std::min(std::max(int((int64_t(h) * (i + 1) + outH - 1) / outH), y0 + 1), h);
        for (int j = 0; j < outW; ++j) {
            uint32_t sum[3] = {};
            for (int y = y0; y < y1; ++y) {
                const uint8_t* p = &frame[(size_t(y) * w + x0[j]) * 4];
                for (int x = x0[j]; x < x1[j]; ++x, p += 4) {
                    sum[0] += p[2];
                    sum[1] += p[1];
                    sum[2] += p[0];
                }
            }
            const uint32_t count = uint32_t(y1 - y0) * uint32_t(x1[j] - x0[j]);
            uint8_t* out = &rgb[(size_t(i) * outW + j) * 3];
            for (int k = 0; k < 3; ++k) out[k] = uint8_t(sum[k] / count);
        }
    }
    return true;
}
