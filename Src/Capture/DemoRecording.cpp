// Demo recording of the canvas's area: started, paused and stopped from the demo-recording row and its commands,
// framed by the selection chrome with the keystroke display, and saved where the user chooses with a history item.
#include <windows.h>

#include <string>

#include "Capture/CaptureLinks.h"
#include "Capture/CutMask.h"
#include "Capture/DemoCanvasMode.h"
#include "Capture/SelectionChrome.h"
#include "Capture/WinCap.h"
#include "Core/ClipboardTransfer.h"
#include "Core/FileNames.h"
#include "Core/Setting.h"
#include "Grab/ScreenGrab.h"
#include "Nimb/CaptureExclusion.h"
#include "Tool/ToolCap.h"
#include "Tool/ToolSub.h"
#include "Video/CapVideo.h"

namespace {


// Both directions come through here. Excluding does nothing where the system lacks the feature,
// while lifting it runs regardless. A bar without a window is passed over.
void setBarsExcluded(WinCap& cap, bool excluded) {
    if (excluded && !supportsExcludeFromCapture()) return;
    const DWORD affinity = excluded ? WDA_EXCLUDEFROMCAPTURE : WDA_NONE;
    if (cap.toolCap && cap.toolCap->hwnd) SetWindowDisplayAffinity(cap.toolCap->hwnd, affinity);
    if (cap.toolSub && cap.toolSub->hwnd) SetWindowDisplayAffinity(cap.toolSub->hwnd, affinity);
}

// Only writers that already exist take the flag, so this has to follow the start of a recording.
void setWritersLens(CapVideo& video, bool on) {
    if (video.mp4) video.mp4->lens = on;
    if (video.animated) video.animated->lens = on;
}

// Runs at both ends of a recording, so marks and trail from one never show in the next. The point
// (-1, -1) stands for no highlight.
void resetPointerEffects(WinCap& cap) {
    cap.effects.clickMarks.clear();
    cap.effects.mouseTrail = TimedTrail{{}, 4.0f, 600};
    cap.effects.highlightPoint = POINT{-1, -1};
}

std::wstring extensionOf(const std::wstring& path) {
    const size_t slash = path.find_last_of(L"\\/"), dot = path.find_last_of(L'.');
    if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash)) return {};
    return path.substr(dot + 1);
}

}  // namespace

// Does nothing while a recording runs or without a cut mask. The bars are excluded before the
// capture starts, so that its first frames already lack them.
void DemoCanvasMode::startDemoRecording() {
    if (demoRecording || !window_.cutMask) return;
    if (!window_.capVideo) window_.capVideo = std::make_unique<CapVideo>(&window_);
    setBarsExcluded(window_, true);
    showSelectionChrome(window_, false);
    window_.cutMask->fixed = true;
    if (demoRecordGif) window_.capVideo->startGif();
    else window_.capVideo->startMp4(demoRecordSystemAudio, demoRecordMic);
    // Position 2 is the one setting that goes without the hooks; with no settings loaded they are
    // installed.
    if (!Setting::instance || Setting::instance->getKeyOverlayPos() != 2) window_.installInputDisplayHooks();
    resetPointerEffects(window_);
    const int buttons[3] = {VK_LBUTTON, VK_RBUTTON, VK_MBUTTON};
    // A negative GetAsyncKeyState means the button is down now. The real state is taken so that
    // nothing left over from an earlier recording is compared against.
    for (int i = 0; i < 3; ++i) window_.effects.buttonWasDown[i] = GetAsyncKeyState(buttons[i]) < 0;
    demoRecording = true;
    setWritersLens(*window_.capVideo, window_.lensEffectActive());
    demoRecordingPaused = false;
    demoRecordSeconds = 0;
    window_.setTimer(kDemoClockMs, DemoRecordingClock);
    if (window_.toolCap) window_.toolCap->setExtraActive(true);
    if (window_.toolSub) window_.toolSub->refreshDemoRecTools();
    window_.repaint();
}

// The returned file belongs to the caller, who has to move or delete it. The result is empty when
// nothing was recording, and with discard, which deletes the file here.
std::wstring DemoCanvasMode::stopDemoRecording(bool discard) {
    if (!demoRecording) return {};
    if (window_.hwnd) KillTimer(window_.hwnd, windowTimerId(DemoRecordingClock));
    window_.removeInputDisplayHooks();
    std::wstring file = window_.capVideo ? window_.capVideo->stop(false, false) : std::wstring();
    if (window_.selectionChrome && window_.selectionChrome->hwnd) ShowWindow(window_.selectionChrome->hwnd, SW_HIDE);
    demoRecording = demoRecordingPaused = false;
    demoRecordSeconds = 0;
    resetPointerEffects(window_);
    // ShowCursor keeps a counter, so it is raised once, and only if the flag says the cursor was
    // hidden; an extra call would upset the balance.
    if (window_.effects.cursorHidden) {
        ShowCursor(TRUE);
        window_.effects.cursorHidden = false;
    }
    setWritersCursorHidden(window_.capVideo.get(), false);
    // Comes after the capture has stopped, or the bars could appear in its last frames.
    setBarsExcluded(window_, false);
    // The row may still be showing after the stop, so the panel flag is worked out from the tool
    // bar's state and not simply cleared.
    demoRecPanelOpen = window_.toolSub && window_.toolSub->rowActive && window_.style.toolId == ToolId::DemoRec;
    if (window_.toolCap) window_.toolCap->setExtraActive(demoRecPanelOpen);
    if (window_.toolSub) window_.toolSub->refreshDemoRecTools();
    window_.repaint();
    if (discard && !file.empty()) {
        DeleteFileW(file.c_str());
        return {};
    }
    return discard ? std::wstring() : file;
}

// The first call starts a recording, showing its row first unless the toolbar is hidden or the row
// is already up. Later calls flip the pause and pass it to the capture.
void DemoCanvasMode::toggleDemoRecording() {
    if (!demoRecording) {
        ToolSub* sub = window_.toolSub.get();
        if (!window_.toolbarHidden && !(sub && sub->rowActive && window_.style.toolId == ToolId::DemoRec))
            openDemoRecTools();
        startDemoRecording();
        return;
    }
    demoRecordingPaused = !demoRecordingPaused;
    if (window_.capVideo) window_.capVideo->setPaused(demoRecordingPaused);
    if (window_.toolSub) window_.toolSub->refreshDemoRecTools();
    window_.repaint();
}

void DemoCanvasMode::saveDemoRecordingAs() {
    if (!demoRecording) return;
    // Read before stopping, because stopDemoRecording sets the seconds back to 0.
    const int seconds = demoRecordSeconds;
    const bool gif = demoRecordGif;
    const std::wstring temp = stopDemoRecording(false);
    if (temp.empty()) return;
    std::wstring extension = extensionOf(temp);
    // The format chosen for the recording decides only when the temporary file's own name has no
    // extension.
    if (extension.empty()) extension = gif ? L"gif" : L"mp4";
    const std::wstring nameTemplate =
        Setting::instance ? Setting::instance->getFeatureString(L"videoRecordFormat", L"") : std::wstring();
    std::wstring name = expandNameTemplate(nameTemplate, defaultVideoRecordFormat(), L"");
    // A template may expand to folders as well; the dialog gets only the last part, so
    // 2024/05/clip becomes clip.
    if (size_t slash = name.find_last_of(L'/'); slash != std::wstring::npos) name = name.substr(slash + 1);
    const std::wstring path = showSaveFileDialog(window_.hwnd, extension, name, getLastSaveDir(true));
    // The recording has already ended when the dialog opens, so cancelling it throws the recording
    // away.
    if (path.empty()) {
        DeleteFileW(temp.c_str());
    } else if (CopyFileW(temp.c_str(), path.c_str(), FALSE)) {
        setLastSaveDir(true, path);
        addDemoRecordingHistory(path, seconds);
        DeleteFileW(temp.c_str());
    } else {
        // The copy failed: the recording is kept as the row's finish keeps one (record folder, clipboard, history).
        const std::wstring kept = moveRecordingToRecordDir(temp);
        // If the move failed too, the clipboard refers to the temporary file, which therefore
        // stays on disk, and no history item is added.
        copyFileToClipboard(kept.empty() ? temp : kept);
        if (!kept.empty()) addDemoRecordingHistory(kept, seconds);
    }
    window_.repaint();
}

// The cover is grabbed from the screen at the time of this call, not taken from the recorded file.
// Without settings there is no history to add to.
void DemoCanvasMode::addDemoRecordingHistory(const std::wstring& path, int seconds) {
    if (path.empty() || !Setting::instance) return;
    std::vector<uint8_t> cover;
    int w = 0, h = 0;
    if (window_.cutMask && window_.cutMask->hasSelection()) {
        const D2D1_RECT_F& s = window_.cutMask->selection;
        w = int(s.right - s.left);
        h = int(s.bottom - s.top);
        // The selection is in window pixels, so the window's position is added to reach screen
        // coordinates.
        if (w >= 1 && h >= 1) cover = grabScreen(int(s.left) + window_.x, int(s.top) + window_.y, w, h);
        // A full grab has 4 bytes per pixel: 320 x 200 needs 256000. With any other size the item
        // is added without a cover, as 0 x 0.
        if (cover.size() != size_t(w) * h * 4) {
            cover.clear();
            w = h = 0;
        }
    }
    Setting::instance->addRecordingHistoryItem(path, w, h, L"record", seconds, cover);
}
