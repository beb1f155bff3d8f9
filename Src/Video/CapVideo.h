#pragma once
// The recording controller that the capture window owns while it records, and its tool bar. It holds the state
// of at most one MP4 and one animated session, which the recording thread reads; starting, stopping and the
// overlay feed come with the recording mode.
#include <windows.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Video/AnimRecording.h"
#include "Video/LensTap.h"
#include "Video/VideoMp4.h"

class WinCap;

class ToolVideo {
public:
    HWND hwnd = nullptr;
    bool recording = false, paused = false;
};

class CapVideo {
public:
    explicit CapVideo(WinCap* owner);
    ~CapVideo();
    CapVideo(const CapVideo&) = delete;
    CapVideo& operator=(const CapVideo&) = delete;

    WinCap* owner;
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
    void syncOverlay();
    // Stops the recording (window hidden, discarded) and deletes the produced file.
    void discard();
};
