// The scroll engine's frames: the grab method choice with the black-frame rule, and the grab and stitch workers
// that hand frames over through a single-slot mailbox.
#include <windows.h>
#include <objbase.h>
#include <timeapi.h>

#include <algorithm>
#include <cstdlib>

#include "Tool/CaptureSurface.h"
#include "Win/FrameHash.h"
#include "Win/LongCapture.h"

// Reads an even sample instead of the whole frame: 1920 x 1080 has 2073600 pixels, so the step is
// 506 and 4099 pixels are read. An empty frame counts as black.
bool isBlackFrame(const std::vector<uint8_t>& bgra) {
    const size_t pixels = bgra.size() / 4;
    if (pixels == 0) return true;
    const size_t step = std::max<size_t>(pixels / 4096, 1);
    int largest = 0;
    uint64_t sum = 0, count = 0;
    for (size_t i = 0; i < pixels; i += step) {
        const uint8_t* p = &bgra[i * 4];
        const int luma = (77 * p[2] + 150 * p[1] + 29 * p[0]) >> 8;
        largest = std::max(largest, luma);
        sum += luma;
        ++count;
    }
    // Both limits must hold. One sample of luma 16 already makes the frame a picture, and so does
    // a uniform grey of 8, whose mean is above 7.
    return largest <= 15 && sum <= 7 * count;
}

std::vector<HWND> LongCapture::ownWindows() const {
    std::vector<HWND> windows;
    if (owner && owner->hwnd) windows.push_back(owner->hwnd);
    if (bar && bar->hwnd) windows.push_back(bar->hwnd);
    return windows;
}

bool LongCapture::grabWith(std::vector<uint8_t>& pixels, int method) {
    pixels.clear();
    if (method < 0 || method >= static_cast<int>(sources.size()) || !sources[method]) return false;
    pixels = sources[method]->grab(grabRect, ownWindows());
    // The screen is opaque; a GDI copy leaves the fourth byte 0.
    for (size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;
    // A reversed or empty rectangle is clamped to 0, which makes the result false. On a wrong size
    // pixels keeps what the source gave, so callers must go by the result.
    const size_t full = static_cast<size_t>(std::max<LONG>(grabRect.right - grabRect.left, 0)) *
                        std::max<LONG>(grabRect.bottom - grabRect.top, 0) * 4;
    return full > 0 && pixels.size() == full;
}

// While grabMethod is negative, a method is adopted only if its frame is not black; if none
// qualifies, it stays negative and the next call probes again. After that black frames are
// accepted, since the page itself may be dark.
std::vector<uint8_t> LongCapture::grabSelection() {
    std::vector<uint8_t> pixels;
    static const int kOrder[] = {kGrabDxgi, kGrabGdi, kGrabWgc};
    if (grabMethod < 0) {
        for (int method : kOrder)
            if (grabWith(pixels, method) && !isBlackFrame(pixels)) {
                grabMethod = method;
                return pixels;
            }
        return {};
    }
    // A chosen kGrabWgc skips this shortcut, so the loop below tries the other two methods first
    // and may switch to one of them.
    if (grabMethod != kGrabWgc && grabWith(pixels, grabMethod)) return pixels;
    for (int method : kOrder)
        if (grabWith(pixels, method)) {
            grabMethod = method;
            return pixels;
        }
    return {};
}

void LongCapture::grabRound(ScrollFrameSession* session) {
    const uint64_t started = clock();
    const size_t full = size_t(width) * rowsInView * 4;
    std::vector<uint8_t> frame;
    if (session) {
        frame = session->grabFrame(grabRect, 150);
        for (size_t i = 3; i < frame.size(); i += 4) frame[i] = 255;
    }
    // Without a session, or when its frame is short or empty, the one-shot methods supply the
    // frame.
    if (frame.size() < full) frame = grabSelection();
    if (full == 0 || frame.size() < full) return;
    frame.resize(full);
    const uint64_t now = clock();
    lastGrab = now;
    const uint64_t hash = hashFrame(frame);
    if (hasPreviousHash && hash == previousHash) {
        ++unchangedFrames;
        // The picture has not changed since the last changed frame: once that is stitched, this grab is seen too.
        if (stitchedGrabStart.load() >= changedGrabStart.load()) observedUntil = started;
        return;
    }
    previousHash = hash;
    hasPreviousHash = true;
    lastChange = now;
    // Set before the frame is handed over: until stitchRound() stores the same start time, later
    // unchanged grabs do not advance observedUntil.
    changedGrabStart = started;
    unchangedFrames = 0;
    std::lock_guard<std::mutex> lock(mailboxMutex);
    // A frame not yet collected is overwritten, so a slow stitcher gets the newest picture and no
    // queue builds up.
    pending = std::move(frame);
    pendingGrabStart = started;
    newFrame = true;
}

// Returns false only when the mailbox is empty, which is the stitch thread's cue to sleep; a frame
// that is dropped still returns true.
bool LongCapture::stitchRound() {
    std::vector<uint8_t> frame;
    uint64_t grabStart;
    {
        std::lock_guard<std::mutex> lock(mailboxMutex);
        if (!newFrame) return false;
        // Swapping keeps the mailbox lock short, so the grab thread does not wait while the frame
        // is stitched.
        frame.swap(pending);
        grabStart = pendingGrabStart;
        newFrame = false;
    }
    if (frame.size() < size_t(width) * rowsInView * 4) return true;
    LongStitchStep step;
    {
        std::lock_guard<std::mutex> lock(canvasMutex);
        if (!stitcher.started()) return true;
        const int rowsBefore = stitcher.canvasRows();
        step = stitcher.addFrame(frame.data(), 4 * width);
        lastPosition = stitcher.position();
        if (stitcher.canvasRows() != rowsBefore || step.grew) {
            rowsStitched = stitcher.canvasRows();
            ++stitchedFrames;
            viewDirty = true;
        }
        if (step.full) tooLong = true;
        if (step.lost) stitchLost = true;
    }
    const uint64_t now = clock();
    if (step.moved) lastMovement = now;
    inStep = (step.placed || !step.moved) && !step.unpainted;
    stitchedGrabStart = grabStart;
    observedUntil = grabStart;
    if (step.placed) {
        rowsScrolled += std::abs(step.delta);
        ++framesPlaced;
        unplacedStreak = 0;
    } else if (step.moved) {
        ++framesUnplaced;
        // Three moved but unplaced frames without a placed one between them raise the mark; the
        // streak then restarts, so three more are needed to extend it.
        if (++unplacedStreak >= 3) {
            unplacedStreak = 0;
            tooFastUntil = now + 1600;
        }
    }
    return true;
}

void LongCapture::startThreads() {
    if (!useThreads || threadsRunning()) return;
    grabbing = true;
    stitching = true;
    // With Windows.Graphics.Capture one session serves the whole run: a new one for every frame costs about 600 ms.
    const bool keepSession = grabMethod == kGrabWgc && newSession;
    // The own windows are copied in at the start, so the list stays fixed for the run. The thread
    // creates, uses and stops the session itself.
    grabThread = std::thread([this, keepSession, own = ownWindows()] {
        const bool com = comInitMta();
        timeBeginPeriod(1);
        std::unique_ptr<ScrollFrameSession> session;
        if (keepSession) session = newSession();
        // A session that fails to start is dropped, and grabRound() then gets null and uses
        // grabSelection().
        if (session && session->start(grabRect, own)) ownWindowsExcluded = session->allExcluded();
        else session.reset();
        while (grabbing) {
            grabRound(session.get());
            // After 21 unchanged grabs in a row the pause grows from 6 to 40 ms; the first changed
            // frame resets it.
            Sleep(unchangedFrames >= 21 ? 40 : 6);
        }
        if (session) session->stop();
        ownWindowsExcluded = false;
        timeEndPeriod(1);
        if (com) CoUninitialize();
    });
    stitchThread = std::thread([this] {
        while (stitching)
            if (!stitchRound()) Sleep(2);
    });
}

// Both flags fall before the first join, so the two loops wind down together. Call it from neither
// worker, as a thread cannot join itself, and without holding mailboxMutex or canvasMutex, which a
// worker may need to finish its round.
void LongCapture::stopThreads() {
    grabbing = false;
    stitching = false;
    if (grabThread.joinable()) grabThread.join();
    if (stitchThread.joinable()) stitchThread.join();
}
