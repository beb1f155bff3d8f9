/*
 * Prepares a recording session from the capture window's selection and the settings, hands it to a
 * recording thread, and steers it from outside until its file is done. The session object is the
 * link between the two sides: pause and stop flags, the moved origin and the pointer overlays are
 * written into it while the thread runs. A session must therefore exist before syncOverlay or
 * updateOrigin can have an effect, and it may be freed only after the thread has been joined. The
 * lens tap is shared with the session and serves the magnifier through a callback.
 */
#include "Video/CapVideo.h"

#include <dxgi.h>
#include <mfapi.h>
#include <wrl/client.h>

#include <algorithm>
#include <cmath>
#include <system_error>

#include "Core/ImageFile.h"
#include "Core/Setting.h"
#include "Nimb/CaptureExclusion.h"
#include "Nimb/Lang.h"
#include "Tool/CaptureSurface.h"
#include "Tool/PointerEffects.h"
#include "Video/MagLens.h"
#include "Video/RecordingParams.h"

using Microsoft::WRL::ComPtr;

namespace {

bool hasSelection(const CaptureSurface* window) {
    return window && window->hasSelection();
}

D2D1_RECT_F selectionOf(const CaptureSurface* window) {
    return window ? window->selectionRect() : D2D1_RECT_F{};
}

// The lens values a session starts with, taken from the capture window.
template <typename Session>
void setLensValues(Session& session, CaptureSurface* window) {
    // Without a window, or with a value of zero or less, the scale falls back to 1 and the zoom to
    // 1.5.
    const float scale = window && window->scale > 0 ? window->scale : 1.0f;
    const float zoom = window && window->pointerEffects().lensZoom > 0 ? window->pointerEffects().lensZoom : 1.5f;
    session.lens = window && window->lensEffectActive();
    session.lensZoom = zoom;
    // The lens size grows with the window's scale: 230 at 1.0, 345 at 1.5, and never below 32.
    session.lensSize = std::max(32, static_cast<int>(std::lround(scale * 230)));
}

// A file that holds nothing is no recording.
bool isEmptyOrMissing(const std::wstring& path) {
    // A file whose attributes cannot be read counts as missing.
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return true;
    return data.nFileSizeHigh == 0 && data.nFileSizeLow == 0;
}

}  // namespace

CapVideo::CapVideo(CaptureSurface* window) : owner(window) {}

// The stop flags go up before the join, since the thread works on the session objects that are
// freed afterwards. Unlike stop(), this does not delete a recorded file.
CapVideo::~CapVideo() {
    if (thread.joinable()) {
        thread.request_stop();
        if (mp4) mp4->stopRequested = true;
        if (animated) animated->requestStop();
        thread.join();
    }
    tap.reset();
    outputs.clear();
    animated.reset();
    mp4.reset();
    delete bar;
}

void CapVideo::prepareTap() {
    if (!tap) tap = std::make_shared<LensScene::Tap>();
    tap->active = true;
    // The callback outlives a single session, so it holds the tap weakly: once the tap is gone,
    // lock() gives null and the callback returns false instead of keeping the tap alive.
    std::weak_ptr<LensScene::Tap> weak = tap;
    MagLensHost::instance().setFrameSource(
        [weak](const RECT& wanted, int& x, int& y, std::vector<uint8_t>& out) {
            std::shared_ptr<LensScene::Tap> t = weak.lock();
            return t && t->read(wanted, x, y, out);
        });
}

// The thread is started last, when the session is complete. The session is created first, because
// syncOverlay and updateOrigin pass over one that does not exist.
void CapVideo::startMp4(bool systemAudio, bool microphone) {
    mp4 = std::make_unique<VideoMp4::DESKTOPCAPTUREPARAMS>();
    VideoMp4::DESKTOPCAPTUREPARAMS& p = *mp4;
    setLensValues(p, owner);
    syncOverlay();
    prepareTap();
    p.tap = tap;
    const D2D1_RECT_F s = selectionOf(owner);
    const int x = owner ? owner->x : 0, y = owner ? owner->y : 0;
    originX = static_cast<int>(std::lround(x + double(s.left)));
    originY = static_cast<int>(std::lround(y + double(s.top)));
    // Gives the session its first follow point before the thread runs; without a selection nothing
    // is set.
    updateOrigin();

    p.region = mp4CaptureRegion(x, y, owner ? owner->width : 0, owner ? owner->height : 0, s);
    // If the monitor or its adapter cannot be found the list stays empty, which acceptsMonitor
    // takes as no restriction.
    outputs.clear();
    if (HMONITOR monitor = MonitorFromRect(&p.region, MONITOR_DEFAULTTONEAREST)) {
        MONITORINFO info{sizeof info};
        if (GetMonitorInfoW(monitor, &info)) outputs = adapterOutputsOf(info.rcMonitor);
    }
    p.outputPath = recordingTempPath(L"mp4");
    p.timeLimitMs = 0;

    const Mp4Settings settings = readMp4Settings();
    p.fps = settings.fps;
    p.maxHeight = settings.maxHeight;
    p.bitrateKbps = static_cast<uint32_t>(mp4BitrateKbps(p.region.right - p.region.left,
                                                         p.region.bottom - p.region.top, settings.bitsPerPixel,
                                                         settings.fps));
    p.quality = settings.quality;
    p.rateControl = 1;
    p.qualityVsSpeed = 0;
    p.hwAccel = settings.hwAccel;
    p.stopRequested = false;
    // The microphone is recorded only if the caller asks for it and the settings do not switch it
    // off.
    p.addDefaultAudioDevices(systemAudio, microphone && !settings.microphoneOff);

    RecordingThreadContext context;
    context.controller = this;
    context.hevcRequested = settings.hevc;
    context.videoSubtype = settings.hevc ? MFVideoFormat_HEVC : MFVideoFormat_H264;
    // The texts of the failure report, in the language of the start.
    context.caption = tr(L"about.sysTip");
    context.hevcUnavailable = tr(L"video.hevcUnavailable");
    context.failedCapture = tr(L"video.recordFailedCapture");
    context.failedFile = tr(L"video.recordFailedFile");
    context.failedEncoder = tr(L"video.recordFailedEncoder");
    context.failedOther = tr(L"video.recordFailedOther");
    // The thread owns the context through the lambda. It is mutable because the context is moved
    // on into runMp4Recording.
    thread = std::jthread([context = std::move(context)](std::stop_token stop) mutable {
        context.stop = stop;
        runMp4Recording(std::move(context));
    });
}

// Same order as startMp4: session, overlays, tap, region and settings, then the thread. No
// updateOrigin is needed, as dx and dy begin at 0.
void CapVideo::startGif() {
    animated = std::make_unique<AnimRecordState>();
    AnimRecordState& a = *animated;
    setLensValues(a, owner);
    syncOverlay();
    prepareTap();
    a.tap = tap;
    const D2D1_RECT_F s = selectionOf(owner);
    const int x = owner ? owner->x : 0, y = owner ? owner->y : 0;
    // The unadjusted start point is kept because updateOrigin measures the later shift from it.
    // Whatever animCaptureRegion does to the region thus stays out of dx and dy.
    originX = static_cast<int>(std::lround(x + double(s.left)));
    originY = static_cast<int>(std::lround(y + double(s.top)));
    const RECT region = animCaptureRegion(x, y, s);
    a.x = region.left;
    a.y = region.top;
    a.width = region.right - region.left;
    a.height = region.bottom - region.top;

    const AnimSettings settings = readAnimSettings();
    a.format = settings.format;
    a.path = recordingTempPath(animExtension(settings.format));
    a.fps = settings.fps;
    const SIZE out = animOutputSize(a.width, a.height, settings.heightCap);
    a.outWidth = out.cx;
    a.outHeight = out.cy;
    // A thread that cannot be started throws std::system_error to the caller.
    thread = std::jthread([this](std::stop_token stop) { runAnimatedRecording(stop, this); });
}

// The animated session is told through its own setPaused, which also ends the thread's wait
// between frames. The tap is switched off for the pause and cleared, so no picture from before it
// stays there.
void CapVideo::setPaused(bool pause) {
    paused = pause;
    if (mp4) mp4->paused = pause;
    if (animated) animated->setPaused(pause);
    if (tap) {
        tap->active = !pause;
        if (pause) tap->clearData();
    }
}

// Returns an empty path when no session exists, so a second call does nothing. Otherwise it raises
// the stop flags, waits for the thread, judges the file and only then frees the session.
std::wstring CapVideo::stop(bool hideWindow, bool discardFile) {
    if (!mp4 && !animated) return {};
    // The magnifier is cut off from the tap before the tap is emptied.
    MagLensHost::instance().setFrameSource({});
    if (tap) {
        tap->active = false;
        tap->clearData();
    }
    if (hideWindow && owner && owner->hwnd) ShowWindow(owner->hwnd, SW_HIDE);
    std::wstring path;
    if (mp4) {
        // Set ahead of stopRequested, so that the thread is not told to stop before it can know
        // that the file is to be discarded.
        mp4->silent = discardFile;
        mp4->stopRequested = true;
        path = mp4->outputPath;
    }
    if (animated) {
        animated->requestStop();
        path = animated->path;
    }
    // The checks below need the thread's final results and a file it no longer writes, so they
    // must come after the join.
    if (thread.joinable()) thread.join();
    if (mp4 && (mp4->framesWritten == 0 || mp4->failed)) {
        DeleteFileW(path.c_str());
        path.clear();
    }
    // An animated writer that failed leaves no file or an empty one: nothing was recorded.
    if (animated && !path.empty() && isEmptyOrMissing(path)) {
        DeleteFileW(path.c_str());
        path.clear();
    }
    mp4.reset();
    animated.reset();
    return path;
}

// An empty path means that stop() kept no file, so there is nothing left to delete.
void CapVideo::discard() {
    const std::wstring path = stop(true, true);
    if (!path.empty()) DeleteFileW(path.c_str());
}

// Does nothing without a selection, which leaves the last published position in force.
void CapVideo::updateOrigin() {
    if (!hasSelection(owner)) return;
    const D2D1_RECT_F s = owner->selectionRect();
    const int a = static_cast<int>(std::lround(owner->x + double(s.left)));
    const int b = static_cast<int>(std::lround(owner->y + double(s.top)));
    if (mp4) {
        // Both coordinates go into one 64-bit value, x in the upper half and y in the lower. x is
        // rounded up to a multiple of 4 and y to an even number: (101, 51) becomes (104, 52). The
        // unsigned cast keeps the sign bits of a negative y out of the upper half.
        const int64_t word = static_cast<int64_t>((a + 3) & ~3) << 32 | static_cast<uint32_t>((b + 1) & ~1);
        // The point is stored before the flag that tells the thread to follow it.
        mp4->followPoint = word;
        mp4->followMouse = true;
    }
    if (animated) {
        // The shift counts from the start and not from the last call: a start at 100 and a
        // selection now at 130 give 30.
        animated->dx = a - originX;
        animated->dy = b - originY;
    }
}

// Builds both overlays in local objects and then copies them into the sessions. Their coordinates
// are desktop coordinates; the drawing code subtracts the frame's origin.
void CapVideo::syncOverlay() {
    if (!owner || (!mp4 && !animated)) return;
    CaptureSurface& w = *owner;
    Setting* setting = Setting::instance;
    // Without settings both effects are 2, a value that selects no ripple, pop, highlight or trail
    // below.
    const int clickEffect = setting ? setting->getMouseClickEffect() : 2;
    const int trailEffect = setting ? setting->getMouseTrailEffect() : 2;
    const uint32_t colour = setting ? setting->getMouseHighlightColor() : 0;
    const float scale = w.scale > 0 ? w.scale : 1.0f;
    // Once the recording's chrome exists, no window of the program shows in the recorded area (it is excluded from
    // capture, or the stage leaves the area out), so the effects are drawn into the frames here.
    const bool enabled = w.hasSelectionChrome();
    POINT cursor{};
    GetCursorPos(&cursor);

    ClickOverlay clicks;
    clicks.enabled = enabled;
    // Effect 0 is the ripple, 1 the popped cursor and 3 both. The pop also needs the window to
    // have hidden the cursor.
    clicks.ripple = clickEffect == 0 || clickEffect == 3;
    clicks.cursorPop = (clickEffect == 1 || clickEffect == 3) && w.pointerEffects().cursorHidden;
    clicks.colour = colour;
    clicks.scale = scale;
    for (const PointerEffects::ClickMark& mark : w.pointerEffects().clickMarks) {
        POINT p = mark.point;
        // Click marks are kept in client coordinates of the window and turned into screen
        // coordinates here.
        if (w.hwnd) ClientToScreen(w.hwnd, &p);
        clicks.clicks.push_back(ClickMark{p.x, p.y, mark.tick});
    }
    clicks.popCursorX = cursor.x;
    clicks.popCursorY = cursor.y;
    // Without a valid cursor picture popImage is not set here, and drawClickEffects draws the pop
    // only when it is.
    if (clicks.cursorPop && w.pointerEffects().cursorValid) {
        clicks.popImage = true;
        clicks.popPixels = w.pointerEffects().cursorPixels;
        clicks.popWidth = w.pointerEffects().cursorWidth;
        clicks.popHeight = w.pointerEffects().cursorHeight;
        clicks.hotspotX = w.pointerEffects().cursorHotspotX;
        clicks.hotspotY = w.pointerEffects().cursorHotspotY;
    }

    PointerOverlay pointer;
    pointer.enabled = enabled;
    pointer.highlight = trailEffect == 0;
    // A trail needs at least two points and must still be alive at this moment.
    pointer.trail = trailEffect == 1 && w.pointerEffects().mouseTrail.points.size() >= 2 &&
                    w.pointerEffects().mouseTrail.isAlive(static_cast<int64_t>(GetTickCount64()));
    pointer.colour = colour;
    pointer.scale = scale;
    if (pointer.highlight) {
        float dx = 0, dy = 0;
        cursorVisualCenterOffset(dx, dy);
        // The cast drops the fraction, so an offset of 7.5 moves the centre by 7 pixels.
        pointer.centerX = cursor.x + static_cast<int32_t>(dx);
        pointer.centerY = cursor.y + static_cast<int32_t>(dy);
    }
    if (pointer.trail) {
        pointer.trailPoints = w.pointerEffects().mouseTrail;
        // The points are relative to the window; adding its position makes them desktop
        // coordinates like the cursor's.
        for (auto& point : pointer.trailPoints.points) {
            point.x += static_cast<float>(w.x);
            point.y += static_cast<float>(w.y);
        }
    }

    // Generic because the two session types share only the field names. The click lock is released
    // before the pointer lock is taken, so the two are never held together here.
    auto copyInto = [&](auto& session) {
        {
            std::lock_guard guard(session.clickOverlayLock);
            session.clickOverlay = clicks;
        }
        std::lock_guard guard(session.pointerOverlayLock);
        session.pointerOverlay = pointer;
    };
    if (mp4) copyInto(*mp4);
    if (animated) copyInto(*animated);
}

// Animated sessions accept every monitor, and so does a controller without a session.
bool CapVideo::acceptsMonitor(const RECT& monitor) const {
    if (animated || !mp4) return true;
    if (mp4->monitorChanged) {
        // Packed as left in the upper half and top in the lower, to compare with monitorOrigin.
        // The unsigned cast keeps a negative top such as -1080 from overwriting left.
        const int64_t corner = static_cast<int64_t>(monitor.left) << 32 | static_cast<uint32_t>(monitor.top);
        if (corner == mp4->monitorOrigin) return false;
    }
    // An empty list means that the adapter's outputs are not known, so no monitor is refused for
    // them.
    if (outputs.empty()) return true;
    for (const RECT& r : outputs)
        if (EqualRect(&r, &monitor)) return true;
    return false;
}

// Goes through the adapters until one has an output with exactly this rectangle. A failing factory
// gives an empty list.
std::vector<RECT> CapVideo::adapterOutputsOf(const RECT& monitorRect) {
    ComPtr<IDXGIFactory1> factory;
    if (FAILED(CreateDXGIFactory1(IID_PPV_ARGS(&factory)))) return {};
    ComPtr<IDXGIAdapter1> adapter;
    for (UINT a = 0; SUCCEEDED(factory->EnumAdapters1(a, &adapter)); ++a, adapter.Reset()) {
        std::vector<RECT> rects;
        bool matches = false;
        ComPtr<IDXGIOutput> output;
        for (UINT o = 0; SUCCEEDED(adapter->EnumOutputs(o, &output)); ++o, output.Reset()) {
            DXGI_OUTPUT_DESC desc{};
            // An output that cannot be described is left out of the list, and the search goes on.
            if (FAILED(output->GetDesc(&desc))) continue;
            rects.push_back(desc.DesktopCoordinates);
            matches = matches || EqualRect(&desc.DesktopCoordinates, &monitorRect);
        }
        // Tested only after all outputs of the adapter are collected, so the list also holds those
        // that come after the matching one.
        if (matches) return rects;
    }
    return {};
}
