#pragma once
// The recording controller that the capture window owns while it records. It owns the recording bar and the state
// of at most one MP4 and one animated session, which the recording thread reads; it starts, pauses and stops that
// thread and feeds it the live pointer effects of the capture window.
#include <windows.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Video/AnimRecording.h"
#include "Video/LensTap.h"
#include "Video/ToolVideo.h"
#include "Video/VideoMp4.h"

class CaptureSurface;

class CapVideo {
public:
    explicit CapVideo(CaptureSurface* owner);
    ~CapVideo();
    CapVideo(const CapVideo&) = delete;
    CapVideo& operator=(const CapVideo&) = delete;

    CaptureSurface* owner;
    ToolVideo* bar = nullptr;
    std::unique_ptr<VideoMp4::DESKTOPCAPTUREPARAMS> mp4;
    std::unique_ptr<AnimRecordState> animated;
    int originX = 0, originY = 0;
    // Desktop rectangles of the outputs of the adapter that drives the MP4 recording's monitor.
    std::vector<RECT> outputs;
    std::shared_ptr<LensScene::Tap> tap;
    std::jthread thread;
    bool paused = false;

    bool running() const { return mp4 || animated; }
    // Starts an MP4 recording of the capture window's selection; a failure is reported by the recording thread
    // in a message box.
    void startMp4(bool systemAudio, bool microphone);
    // Starts an animated recording (GIF, WebP or APNG by the gifFormat setting).
    void startGif();
    void setPaused(bool paused);
    // Copies the capture window's clicks, highlight and trail into the running sessions.
    void syncOverlay();
    // Publishes where the selection lies now, after it moved.
    void updateOrigin();
    // Stops the recording and waits for its file; the path of the recorded temporary file, empty when nothing was
    // recorded (an MP4 without frames, a failed MP4, a missing or empty animated file).
    std::wstring stop(bool hideWindow, bool discard);
    // Stops the recording (window hidden, discarded) and deletes the produced file.
    void discard();
    // Whether the selection may follow the mouse onto the monitor with this desktop rectangle: an MP4 session
    // stays on the outputs of its adapter and does not return to the monitor it just left.
    bool acceptsMonitor(const RECT& monitor) const;
    // The desktop rectangles of all outputs of the graphics adapter that shows monitorRect; empty when none does.
    static std::vector<RECT> adapterOutputsOf(const RECT& monitorRect);

private:
    // Makes the lens tap on first use, activates it and lets the magnifier read from it.
    void prepareTap();
};
