#pragma once
// Animated image recording: the selected screen region as an animated GIF (cgif), WebP (each frame a WebP still
// assembled into one container here) or APNG (each frame a PNG of the imaging component, assembled here).
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "Video/LensTap.h"
#include "Video/Overlays.h"

class CapVideo;

enum AnimFormat { AnimGif = 0, AnimWebp = 1, AnimApng = 2 };

struct AnimRecordState {
    AnimRecordState() = default;
    ~AnimRecordState();
    AnimRecordState(const AnimRecordState&) = delete;
    AnimRecordState& operator=(const AnimRecordState&) = delete;
    // Ask the recording thread to end, or to pause or go on; its wait between frames ends at once.
    void requestStop();
    void setPaused(bool pause);
    // The recording thread's wait: at most ms, ended early by requestStop or setPaused.
    void waitForChange(DWORD ms);

    std::atomic<bool> stop{false};
    std::atomic<bool> paused{false};
    HANDLE changed = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    std::atomic<int> framesTaken{0};  // frames added to the file so far
    std::wstring path;
    int x = 0, y = 0;
    int width = 0, height = 0;
    std::atomic<int> dx{0}, dy{0};  // shift of the region since the start
    int outWidth = 0, outHeight = 0;  // 0: the region's size
    int fps = 10;
    AnimFormat format = AnimGif;
    std::atomic<bool> lens{false};
    std::atomic<int32_t> lensSize{150};
    std::atomic<float> lensZoom{1.5f};
    std::shared_ptr<LensScene::Tap> tap;
    std::atomic<bool> hideCursor{false};
    std::mutex clickOverlayLock;
    ClickOverlay clickOverlay;
    std::mutex pointerOverlayLock;
    PointerOverlay pointerOverlay;
    std::atomic<float> cursorScale{1.0f};
    bool clickPulse = false;  // animated recordings do not enlarge the cursor at clicks
    // What the capture window draws over the region (the user's shapes), premultiplied BGRA of the region's size, put
    // over every frame: a copy of the screen leaves layered windows out (always without CAPTUREBLT, and under Wine
    // whatever the flags), so the shapes would be missing. Empty when the window has not drawn since the start.
    std::mutex stageLock;
    std::vector<uint32_t> stagePixels;
};

// Puts the capture window's pixels (premultiplied BGRA, w x h) over a frame of the same size.
void blendStagePixels(uint8_t* frame, const std::vector<uint32_t>& stage, int w, int h);

// The recording thread; reads controller->animated.
int runAnimatedRecording(std::stop_token stop, CapVideo* controller);
// The same on a state of its own (the thread body).
int recordAnimated(AnimRecordState& state);

void writePngChunk(FILE* file, const char type[4], const uint8_t* data, uint32_t length);
void appendRiffChunk(std::vector<uint8_t>& out, const char fourcc[4], const uint8_t* data, uint32_t size);
// cgif's write callback: 0 when every byte was written, -1 otherwise.
int writeToFile(void* context, const uint8_t* data, size_t length);
uint32_t pngCrc(const uint8_t* type, const uint8_t* data, uint32_t length);

// GIF delay in hundredths of a second, and WebP/APNG frame interval in milliseconds.
int gifDelayOf(int fps);
int frameIntervalMsOf(int fps);
// The image chunks of a WebP still ("ALPH" + "VP8 ", "VP8 " or "VP8L"); empty when the file is not usable.
std::vector<uint8_t> extractWebpFrameChunks(const std::vector<uint8_t>& file);
std::vector<uint8_t> assembleAnimatedWebp(const std::vector<std::vector<uint8_t>>& frames, int outW, int outH,
                                          int fps);
bool writeApngFile(const std::wstring& path, const std::vector<uint8_t>& ihdr,
                   const std::vector<std::vector<uint8_t>>& frames, int outW, int outH, int fps);
