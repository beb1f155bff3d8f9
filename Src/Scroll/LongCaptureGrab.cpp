// The scroll engine's frames: the grab method choice with the black-frame rule, and the grab and stitch workers
// that hand frames over through a single-slot mailbox.
#include <windows.h>
#include <objbase.h>
#include <timeapi.h>

#include <algorithm>
#include <cstdlib>

#include "Tool/CaptureSurface.h"
#include "Scroll/FrameHash.h"
#include "Scroll/LongCapture.h"

// Supplies the scroll engine with frames and joins them into the long picture. One worker fetches
// pixels from a capture session or through the chosen grab method, drops frames whose hash
// repeats, and posts the changed ones. The other takes them from the mailbox, adds them to the
// canvas under its mutex, and publishes position, row count and status. Both carry the time at
// which a grab began, so observedUntil moves forward only as far as the stitched picture vouches
// for.
bool isBlackFrame(const std::vector<uint8_t>& bgra) {
    const size_t pixels = bgra.size() / 4;
    if (pixels == 0) return true;
    // Samples about 4096 pixels whatever the size: 1920 x 1080 gives a step of 506 and 4099
    // samples. The minimum of 1 keeps the loop advancing on small frames.
    const size_t step = std::max<size_t>(pixels / 4096, 1);
    int largest = 0;
    uint64_t sum = 0, count = 0;
    for (size_t i = 0; i < pixels; i += step) {
        const uint8_t* p = &bgra[i * 4];
        // The bytes are in BGRA order and the weights add up to 256, so white gives exactly 255
        // after the shift.
        const int luma = (77 * p[2] + 150 * p[1] + 29 * p[0]) >> 8;
        largest = std::max(largest, luma);
        sum += luma;
        ++count;
    }
    // Both limits must hold: one sample of luma 16 makes the frame count as a picture, and so does
    // an even luma of 10, whose average exceeds 7.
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
    if (method < 0 || method >= static_cast<int>(grab.sources.size()) || !grab.sources[method]) return false;
    pixels = grab.sources[method]->grab(grab.rect, ownWindows());
    // The screen is opaque; a GDI copy leaves the fourth byte 0.
    for (size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;
    const size_t full = static_cast<size_t>(std::max<LONG>(grab.rect.right - grab.rect.left, 0)) *
                        std::max<LONG>(grab.rect.bottom - grab.rect.top, 0) * 4;
    // Only an exact fit counts: 800 x 600 needs 1,920,000 bytes. After a false return the buffer
    // may still hold pixels of the wrong size.
    return full > 0 && pixels.size() == full;
}

std::vector<uint8_t> LongCapture::grabSelection() {
    std::vector<uint8_t> pixels;
    static const int kOrder[] = {kGrabDxgi, kGrabGdi, kGrabWgc};
    // While no method is chosen, a black result moves on to the next one. If all fail, grab.method
    // stays negative and the next call searches again.
    if (grab.method < 0) {
        for (int method : kOrder)
            if (grabWith(pixels, method) && !isBlackFrame(pixels)) {
                grab.method = method;
                return pixels;
            }
        return {};
    }
    if (grab.method != kGrabWgc && grabWith(pixels, grab.method)) return pixels;
    for (int method : kOrder)
        if (grabWith(pixels, method)) {
            grab.method = method;
            return pixels;
        }
    return {};
}

void LongCapture::grabRound(ScrollFrameSession* session) {
    // Taken before the grab, because the frame cannot vouch for anything that happened on screen
    // after this moment.
    const uint64_t started = clock();
    const size_t full = size_t(width) * rowsInView * 4;
    std::vector<uint8_t> frame;
    if (session) {
        frame = session->grabFrame(grab.rect, 150);
        for (size_t i = 3; i < frame.size(); i += 4) frame[i] = 255;
    }
    // Without a session, or when its frame comes back short, the ordinary grab methods fill in for
    // this round.
    if (frame.size() < full) frame = grabSelection();
    if (full == 0 || frame.size() < full) return;
    frame.resize(full);
    const uint64_t now = clock();
    grab.lastGrab = now;
    const uint64_t hash = hashFrame(frame);
    if (grab.hasPreviousHash && hash == grab.previousHash) {
        ++grab.unchangedFrames;
        // The picture has not changed since the last changed frame: once that is stitched, this grab is seen too.
        if (stitch.stitchedGrabStart.load() >= grab.changedGrabStart.load()) stitch.observedUntil = started;
        return;
    }
    grab.previousHash = hash;
    grab.hasPreviousHash = true;
    grab.lastChange = now;
    // Unchanged grabs compare against this time. With a changed grab begun at 1000, one begun at
    // 1006 does not advance observedUntil until the stitcher has reached 1000.
    grab.changedGrabStart = started;
    grab.unchangedFrames = 0;
    grab.mailbox.post(std::move(frame), started);
}

// The result tells the worker whether a frame was taken, even one that is then dropped. False
// means an empty mailbox, and the worker sleeps briefly.
bool LongCapture::stitchRound() {
    std::vector<uint8_t> frame;
    uint64_t grabStart;
    if (!grab.mailbox.take(frame, grabStart)) return false;
    // The stitcher receives only a pointer and a stride, so the length has to be checked here.
    if (frame.size() < size_t(width) * rowsInView * 4) return true;
    LongStitchStep step;
    {
        std::lock_guard<std::mutex> lock(stitch.canvasMutex);
        if (!stitch.stitcher.started()) return true;
        const int rowsBefore = stitch.stitcher.canvasRows();
        step = stitch.stitcher.addFrame(frame.data(), 4 * width);
        stitch.position = stitch.stitcher.position();
        if (stitch.stitcher.canvasRows() != rowsBefore || step.grew) {
            stitch.rows = stitch.stitcher.canvasRows();
            ++stitch.frames;
            stitch.viewDirty = true;
        }
        if (step.full) stitch.tooLong = true;
        if (step.lost) stitch.lost = true;
    }
    const uint64_t now = clock();
    if (step.moved) stitch.lastMovement = now;
    // A picture that stands still counts as in step; one that moved without being placed does not.
    stitch.inStep = (step.placed || !step.moved) && !step.unpainted;
    stitch.stitchedGrabStart = grabStart;
    stitch.observedUntil = grabStart;
    if (step.placed) {
        // Distance counts in both directions: 120 rows one way and 80 back add 200.
        stitch.rowsScrolled += std::abs(step.delta);
        ++stitch.framesPlaced;
        stitch.unplacedStreak = 0;
    } else if (step.moved) {
        ++stitch.framesUnplaced;
        // Three moved but unplaced frames without a placed one between them raise the too-fast
        // chip. Frames without movement leave the streak as it is.
        if (++stitch.unplacedStreak >= 3) {
            stitch.unplacedStreak = 0;
            stitch.tooFastUntil = now + kTooFastChipTime;
        }
    }
    return true;
}

void LongCapture::startThreads() {
    if (!useThreads || threadsRunning()) return;
    // The flags must be set before the threads start, or their loops would end at once.
    grab.running = true;
    stitch.running = true;
    // With Windows.Graphics.Capture one session serves the whole run: a new one for every frame costs about 600 ms.
    const bool keepSession = grab.method == kGrabWgc && grab.newSession;
    grab.thread = std::thread([this, keepSession, own = ownWindows()] {
        const bool com = comInitMta();
        // A finer system timer keeps the 6 ms sleep from stretching to a coarse tick. The matching
        // timeEndPeriod below must stay paired with it.
        timeBeginPeriod(1);
        std::unique_ptr<ScrollFrameSession> session;
        if (keepSession) session = grab.newSession();
        if (session && session->start(grab.rect, own)) grab.ownWindowsExcluded = session->allExcluded();
        else session.reset();
        while (grab.running) {
            grabRound(session.get());
            // After 21 unchanged grabs in a row the pace drops from 6 to 40 ms; the next changed
            // frame resets the count.
            Sleep(grab.unchangedFrames >= 21 ? 40 : 6);
        }
        if (session) session->stop();
        grab.ownWindowsExcluded = false;
        timeEndPeriod(1);
        if (com) CoUninitialize();
    });
    stitch.thread = std::thread([this] {
        while (stitch.running)
            if (!stitchRound()) Sleep(2);
    });
}

// Both flags are cleared before either join, so the workers wind down together. It must run on
// neither worker, since a thread cannot join itself.
void LongCapture::stopThreads() {
    grab.running = false;
    stitch.running = false;
    if (grab.thread.joinable()) grab.thread.join();
    if (stitch.thread.joinable()) stitch.thread.join();
}
