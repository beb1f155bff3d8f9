#pragma once
// The recording controller that the capture window owns while it records, and its tool bar. It holds the state
// of at most one MP4 and one animated session, which the recording thread reads; starting, stopping and the
// overlay feed come with the recording mode.
#include <windows.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Tool/ToolbarWindow.h"
#include "Video/AnimRecording.h"
#include "Video/LensTap.h"
#include "Video/VideoMp4.h"

class WinCap;

namespace Nimb {
class Button;
}

// The recording tool bar: a tool-bar window owned by the capture window. Its items, clock and ends come with the
// recording mode.
class ToolVideo : public ToolbarWindow {
public:
    explicit ToolVideo(WinCap* owner = nullptr) : owner(owner) {}

    void onCreated() override;
    void relayout() override { fitSize(); }
    WinCap* captureHost() override { return owner; }

    // The bar's size for its items.
    void fitSize();
    // The bar's window timers (the clock and the parking delay), as the toolkit hands them on.
    void onBarTimer(unsigned id);
    void setButtonActive(Nimb::Button* button, bool active);
    void clearTool();

    WinCap* owner;
    bool recording = false, paused = false;
    bool mouseThrough = false;  // mirror of the capture window's mouse-through
    bool relayoutPending = false;
    Nimb::Button* pierce = nullptr;
    std::wstring currentTool;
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
    // Stops the recording; the path of the recorded temporary file, empty when none.
    std::wstring stop(bool hideWindow, bool discard);
    // Stops the recording (window hidden, discarded) and deletes the produced file.
    void discard();
    // Whether the selection may follow the mouse onto the monitor with this desktop rectangle: an MP4 session
    // stays on the outputs of its adapter and does not return to the monitor it just left.
    bool acceptsMonitor(const RECT& monitor) const;
    // The desktop rectangles of all outputs of the graphics adapter that shows monitorRect; empty when none does.
    static std::vector<RECT> adapterOutputsOf(const RECT& monitorRect);
};
