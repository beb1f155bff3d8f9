#pragma once
// The recording controller that the capture window owns while it records, and its tool bar. What the capture
// window reads of them; the recorder itself comes with the screen recording.
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

class WinCap;

class ToolVideo {
public:
    HWND hwnd = nullptr;
    bool recording = false, paused = false;
};

// One running output of the recorder (MP4 or animated image).
struct RecordingStream {
    bool cursorHidden = false;
    bool lensOverlay = false;
    bool overlayEnabled = false;
    float lensZoom = 1.5f;
};

class CapVideo {
public:
    explicit CapVideo(WinCap* owner);
    ~CapVideo();

    WinCap* owner;
    ToolVideo* bar = nullptr;
    std::unique_ptr<RecordingStream> mp4, animated;
    // The monitor the MP4 stream failed to move its duplication to (left in the high 32 bits, top in the low).
    bool mp4MarkedOutput = false;
    int64_t mp4MarkedCorner = 0;
    std::vector<RECT> monitors;

    bool running() const { return mp4 || animated; }
    void syncOverlay();
    // Stops the recording (window hidden, discarded) and deletes the produced file.
    void discard();
};
