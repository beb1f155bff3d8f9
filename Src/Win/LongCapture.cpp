// The scroll engine: runs, pause and manual mode, the automatic scrolling with its stop rules and speed adaptation,
// the status tick and the final status.
#include "Win/LongCapture.h"

#include <dwmapi.h>

#include <algorithm>
#include <cmath>

#include "Annot/AnnotDevice.h"
#include "Grab/ScreenGrab.h"
#include "Nimb/CaptureExclusion.h"
#include "Tool/CaptureSurface.h"
#include "Tool/ToolbarWindow.h"
#include "Win/FrameHash.h"

// Scroll speeds by program name, shared by every capture in the process. Both statics are touched
// only under the mutex.
std::mutex AppScrollMemory::mutex;
std::unordered_map<std::wstring, AppScrollMemory::Record> AppScrollMemory::records;

bool AppScrollMemory::find(const std::wstring& exe, Record& out) {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = records.find(exe);
    if (it == records.end()) return false;
    // The record is copied out under the lock, so a later store or clear cannot change what the
    // caller holds.
    out = it->second;
    return true;
}

void AppScrollMemory::store(const std::wstring& exe, double step, double period) {
    std::lock_guard<std::mutex> lock(mutex);
    records[exe] = Record{step, period};
}

void AppScrollMemory::clear() {
    std::lock_guard<std::mutex> lock(mutex);
    records.clear();
}

namespace {

// Timer ids come in two forms, 0x8000 apart: owner->setTimer takes these short ones, KillTimer on
// the window takes the full kLong...Timer ones. Mixing them up leaves a timer running.
constexpr unsigned kScrollTick = kLongScrollTimer - 0x8000, kStatusTick = kLongStatusTimer - 0x8000,
                   kEdgeTick = kLongEdgeTimer - 0x8000;

// The stop rules of the automatic scroll (ms). For this long after the first wheel none applies, nor the switch
// to injected input:
constexpr uint64_t kStartGrace = 450;
// No new frame from the grab for this long: the run ends, not at the bottom.
constexpr uint64_t kNoFrameStop = 1500;
// The wheels have moved nothing for this long...
constexpr uint64_t kUnmovedLimit = 900;
// ...and the picture has not changed for this long either: the bottom is reached.
constexpr uint64_t kUnchangedAtBottom = 900;
// ...but the picture keeps changing in place for this long: the run ends, not at the bottom.
constexpr uint64_t kStallStop = 3000;
// Wheels that moved nothing for this long switch to injected input.
constexpr uint64_t kUnmovedToSendInput = 420;

double clampd(double v, double lo, double hi) {
    return std::min(std::max(v, lo), hi);
}

}  // namespace

LongCapture::LongCapture(CaptureSurface* window) : owner(window) {
    createBrushes(annotContext());
}

LongCapture::~LongCapture() {
    // The hook and the threads go first, so neither can reach the object while it is taken apart.
    removeHook();
    stopThreads();
    if (bar) {
        if (bar->hwnd && IsWindow(bar->hwnd)) {
            // DestroyWindow sends its messages before it returns. With the user data at 0, they
            // find no pointer to the bar, which is deleted just after.
            SetWindowLongPtrW(bar->hwnd, GWLP_USERDATA, 0);
            DestroyWindow(bar->hwnd);
        }
        bar->hwnd = nullptr;
        delete bar;
        bar = nullptr;
    }
}

RECT LongCapture::selectionClient() const {
    // Without a selection the rectangle is empty, which begin sees as zero width and answers with
    // stop.
    if (!owner || !owner->hasSelection()) return RECT{};
    const D2D1_RECT_F s = owner->selectionRect();
    return RECT{LONG(std::lround(s.left)), LONG(std::lround(s.top)), LONG(std::lround(s.right)),
                LONG(std::lround(s.bottom))};
}

POINT LongCapture::clientOrigin() const {
    POINT origin{};
    if (owner && owner->hwnd) ClientToScreen(owner->hwnd, &origin);
    return origin;
}

float LongCapture::scale() const {
    const float s = owner && owner->hwnd ? windowDpiScale(owner->hwnd) : 0;
    return s > 0 ? s : 1.0f;
}

void LongCapture::repaint() {
    if (owner && owner->hwnd) owner->repaint();
}

void LongCapture::syncToolbar() {
    if (!bar) return;
    // State is copied one way, from engine to bar, so each change of these flags needs a call here
    // before the button shows it.
    bar->engineRunning = running;
    bar->enginePaused = paused;
    bar->engineFinished = finished;
    bar->engineAutomatic = !manual;
    bar->refreshStartButton();
}

void LongCapture::setCaptureExclusion(bool on) {
    // Callers may ask for the same state repeatedly; only a change reaches the system. While on,
    // the capture window's own drawing stays out of screen grabs.
    if (on == exclusionOn) return;
    exclusionOn = on;
    if (owner && owner->hwnd && supportsExcludeFromCapture())
        SetWindowDisplayAffinity(owner->hwnd, on ? WDA_EXCLUDEFROMCAPTURE : WDA_NONE);
}

// ---- start

void LongCapture::begin(bool manualRun) {
    // A finished run is refused here as well: toggle clears finished before it calls begin again.
    if (running || finished) return;
    manual = manualRun;
    running = true;
    paused = false;
    if (!bar) createToolbar();
    if (owner) owner->cutOutSelection();
    setCaptureExclusion(true);
    raiseToolbar();

    viewFraction = 1;
    atEnd = true;
    atStart = false;
    sendInputMode = false;
    exeName.clear();
    lastTargetLookup = 0;
    target = targetWindow();
    exeName = exeNameOfWindow(target);
    userWheelSum = 0;
    lastLearning = clock();
    if (useThreads) {
        // Waits for the compositor, so that the cut-out selection and the capture exclusion have
        // taken effect on screen before the first grab.
        DwmFlush();
        releaseDxgiSessions();
    }
    {
        std::lock_guard<std::mutex> lock(canvasMutex);
        stitcher.reset();
        stitchedFrames = 0;
        rowsStitched = 0;
        lastPosition = 0;
        reachedBottom = false;
        tooLong = false;
        stitchLost = false;
        cropTop = cropBottom = 0;
        cropDrag = -1;
        lastPreviewRebuild = 0;
        viewDirty = false;
    }
    {
        std::lock_guard<std::mutex> lock(mailboxMutex);
        pending.clear();
        newFrame = false;
    }
    hasPreviousHash = false;
    unchangedFrames = 0;
    unplacedStreak = 0;
    tooFastUntil = 0;
    // Equal stamps together with inStep mean that no changed picture is waiting for the stitcher.
    changedGrabStart = stitchedGrabStart = observedUntil = clock();
    inStep = true;

    const RECT sel = selectionClient();
    width = sel.right - sel.left;
    rowsInView = sel.bottom - sel.top;
    if (width <= 0 || rowsInView <= 0) {
        reachedBottom = false;
        stop();
        return;
    }
    const POINT origin = clientOrigin();
    // Grabs work in screen coordinates, the selection in client coordinates, hence the shift by
    // the window's origin.
    grabRect = RECT{sel.left + origin.x, sel.top + origin.y, sel.right + origin.x, sel.bottom + origin.y};
    // The canvas may take 0x10000000 bytes at 4 bytes a pixel, but at least two views, and rowCap
    // limits both. A width of 1000 gives 268435456 / 4000 = 67108 rows.
    const int maxRows = std::min(std::max(0x10000000 / (4 * std::max(width, 1)), 2 * rowsInView), rowCap);

    std::vector<uint8_t> frame, previous;
    uint64_t previousFrameHash = 0;
    bool havePrevious = false;
    const size_t full = size_t(width) * rowsInView * 4;
    // Grabs until two successive full pictures have the same hash, so that a window still
    // repainting does not supply the first frame. If grabs 1 and 2 differ and 3 equals 2, the loop
    // ends at the third. After six tries the last full grab is used, still or not.
    for (int attempt = 0; attempt < 6; ++attempt) {
        if (attempt > 0 && firstFrameDelay > 0) Sleep(firstFrameDelay);
        std::vector<uint8_t> grab = grabSelection();
        if (grab.size() < full) continue;
        grab.resize(full);
        const uint64_t hash = hashFrame(grab);
        const bool same = havePrevious && hash == previousFrameHash;
        previousFrameHash = hash;
        havePrevious = true;
        frame = std::move(grab);
        if (same) break;
    }
    // Empty only when all six grabs came back short.
    if (frame.empty()) {
        reachedBottom = false;
        stop();
        return;
    }
    bool started;
    {
        std::lock_guard<std::mutex> lock(canvasMutex);
        started = stitcher.start(frame.data(), width, rowsInView, 4 * width, maxRows);
        if (started) {
            rowsStitched = stitcher.canvasRows();
            lastPosition = stitcher.position();
        }
    }
    if (!started) {
        stop();
        return;
    }
    previousHash = hashFrame(frame);
    hasPreviousHash = true;
    viewFraction = 1;
    atEnd = true;
    rebuildPreview();
    if (owner && owner->hwnd) owner->setTimer(60, kStatusTick);
    if (!manual) {
        findScrollPattern();
        startAutoScroll();
    }
    // The hook and the threads start last, when the canvas holds its first frame, and only if the
    // run has not ended in the steps above.
    if (!finished) {
        installHook();
        startThreads();
    }
    syncToolbar();
    repaint();
}

void LongCapture::toggle() {
    // One command, four meanings: a finished run starts over in its last mode, a manual run
    // (paused or not) turns automatic, an automatic run pauses or resumes, and an idle engine
    // starts automatically.
    if (finished) {
        if (!owner || !owner->hasSelection()) return;
        finished = false;
        reachedBottom = false;
        stallStart = 0;
        statusKey.clear();
        begin(manual);
        return;
    }
    if (running && manual) resumeAuto();
    else if (running) setPaused(!paused);
    else begin(false);
}

void LongCapture::startAutoScroll() {
    if (owner && owner->hwnd) KillTimer(owner->hwnd, kLongScrollTimer);
    const uint64_t now = clock();
    timeAccumulator = 0;
    // Zero marks the first tick, which then counts 2 ms instead of the time since an earlier run.
    lastTick = 0;
    rowsAccumulator = 0;
    rowsScrolled = 0;
    framesPlaced = 0;
    framesUnplaced = 0;
    autoStart = adaptStart = now;
    lastMovement = now;
    lastGrab = now;
    lastChange = now;
    stallStart = 0;
    lastWheel = firstWheelSinceMove = 0;
    sendInputMode = false;
    scrollingStarted = false;
    wheelPeriod = 8;
    warmupWindows = 2;
    // Starts at a speed of one view in 0.45 s, taking one wheel unit as one row: 900 rows give 900
    // / 0.45 * 8 / 1000 = 16 units every 8 ms. The clamp to 64 bites from 3600 rows.
    wheelStep = clampd(std::max(rowsInView, 60) / 0.45 * 8 / 1000, 1, 64);
    AppScrollMemory::Record memory;
    // A remembered speed replaces the estimate and skips the two short warm-up windows of adapt.
    // Values below the smallest step or period are ignored.
    if (!exeName.empty() && AppScrollMemory::find(exeName, memory) && memory.step >= 1 && memory.period >= 8) {
        wheelStep = memory.step;
        wheelPeriod = memory.period;
        warmupWindows = 0;
    }
    if (owner && owner->hwnd) owner->setTimer(8, kScrollTick);
}

// ---- the automatic-scroll tick

void LongCapture::autoScrollTick() {
    if (!running || paused || finished || manual) return;
    const uint64_t now = clock();
    if (browse || thumbDrag || viewDrag || autoScrollDrag) {
        // Moving lastTick along keeps the time spent browsing or dragging out of the next step.
        lastTick = now;
        return;
    }
    // Real tick distances vary, so the time is measured, within 2 to 50 ms: after a hang of 300 ms
    // the step still counts 50 ms and no burst of wheels follows.
    const double dt = lastTick ? clampd((now - lastTick) / 1000.0, 0.002, 0.05) : 0.002;
    lastTick = now;

    // The rules count from the first wheel: a busy UI thread that ticks late must not end a run that has not
    // scrolled yet. "No movement" is what the engine has seen of the wheels sent since the last movement: time in
    // which the UI thread sent nothing, or the grab and the stitcher had not caught up, does not count.
    if (firstWheelSinceMove && lastMovement.load() >= firstWheelSinceMove) firstWheelSinceMove = 0;
    const uint64_t seen = observedUntil.load();
    // Example: first wheel without movement at 1000, engine has seen up to 1950: unmoved is 950,
    // over the 900 limit, even if the clock already shows 2400.
    const uint64_t unmoved = firstWheelSinceMove && seen > firstWheelSinceMove ? seen - firstWheelSinceMove : 0;
    if (scrollingStarted && now - autoStart > kStartGrace) {
        if (now - lastGrab.load() > kNoFrameStop) {
            reachedBottom = false;
            stop();
            return;
        }
        if (unmoved > kUnmovedLimit) {
            if (now - lastChange.load() > kUnchangedAtBottom) {
                reachedBottom = true;
                stop();
                return;
            }
            // Set once when the stall begins and kept while it lasts; a tick with unmoved back
            // within the limit clears it.
            if (!stallStart) stallStart = now;
            if (now - stallStart > kStallStop) {
                reachedBottom = false;
                stop();
                return;
            }
        } else {
            stallStart = 0;
        }
    }

    // When the pattern step has handled the tick, neither adaptation nor a wheel follows in it.
    if (scrollPatternStep(now, dt)) return;
    adapt(now);
    // The switch comes at 420 ms, well before the 900 ms bottom rule, so injected input gets about
    // 480 ms to move the window before the run is taken as ended. It holds until the next
    // automatic start.
    if (!sendInputMode && now - autoStart > kStartGrace && unmoved > kUnmovedToSendInput) sendInputMode = true;

    timeAccumulator += dt * 1000;
    if (timeAccumulator >= wheelPeriod) {
        // At most one wheel goes out per tick and a large backlog is dropped: 50 ms at a period of
        // 8 leaves 42, over 24, so it becomes 0. The period is used up even if caughtUp holds the
        // wheel back, so held wheels do not pile up.
        timeAccumulator -= wheelPeriod;
        if (timeAccumulator > 3 * wheelPeriod) timeAccumulator = 0;
        if (caughtUp(now)) sendOneWheel();
    }
}

bool LongCapture::caughtUp(uint64_t now) const {
    // While a changed picture waits for the stitcher, or the last one did not find its place with its rows
    // painted, the wheel waits: the window paints the rows it uncovered before it is scrolled on, and the
    // scrolling never runs ahead of the grab and the stitcher. A picture that keeps changing in place holds each
    // wheel 400 ms at most.
    if (!lastWheel || now - lastWheel > 400) return true;
    return stitchedGrabStart.load() >= changedGrabStart.load() && inStep.load();
}

void LongCapture::adapt(uint64_t now) {
    const uint64_t window = warmupWindows > 0 ? 48 : 320;
    if (now - adaptStart < window) return;
    const double seconds = (now - adaptStart) / 1000.0;
    // Each exchange reads and clears in one step, so counts added meanwhile fall into the next
    // window. statusTick also empties rowsScrolled, but only in manual mode, when adapt does not
    // run.
    const int R = rowsScrolled.exchange(0), P = framesPlaced.exchange(0), U = framesUnplaced.exchange(0);
    adaptStart = now;
    if (warmupWindows > 0) --warmupWindows;
    const double h = std::max(rowsInView, 60);
    // Two unplaced frames mean the picture moved too far between grabs. Step 20 at period 8
    // becomes 16 at 10, which is 64 % of the speed, and statusTick shows the warning for 1600 ms.
    if (U >= 2) {
        wheelStep = clampd(wheelStep * 0.8, 1, 64);
        wheelPeriod = clampd(wheelPeriod / 0.8, 8, 80);
        tooFastUntil = now + 1600;
        return;
    }
    if (P < 1 || R < 9) return;
    const double speed = std::max(R / std::max(seconds, 0.005), 1.0);
    // The aim is one view per second, approached by a factor of at most 1.5 either way: 900 rows
    // at 750 rows per second give 1.2.
    const double f = clampd(h / speed, 2.0 / 3, 1.5);
    // The step takes as much of f as fits into 1 to 64, the period takes the rest. With step 50,
    // period 80 and f 1.5, g is 1.28: step 64, period 68.3, together 1.5 times the speed.
    const double g = clampd(f, 1 / wheelStep, 64 / wheelStep);
    wheelStep = clampd(wheelStep * g, 1, 64);
    wheelPeriod = clampd(g / f * wheelPeriod, 8, 80);
    const double rate = wheelStep * 1000 / wheelPeriod;
    // Caps the rate at 1200 units, ten wheel notches, per second by shortening the step only: 16
    // units every 8 ms are 2000 per second, so the step becomes 9.6.
    if (rate > 1200) wheelStep = std::max(1200 / rate * wheelStep, 1.0);
    if (!exeName.empty() && f > 0.85 && f < 1.2 && R >= 0.7 * h) AppScrollMemory::store(exeName, wheelStep, wheelPeriod);
}

void LongCapture::noteScrollSent() {
    lastWheel = clock();
    // Only the first wheel since the last movement is stamped; later ones must not push the
    // no-movement time back.
    if (!firstWheelSinceMove) firstWheelSinceMove = lastWheel;
    noteScrollingStarted();
}

void LongCapture::noteScrollingStarted() {
    if (scrollingStarted) return;
    scrollingStarted = true;
    const uint64_t now = clock();
    autoStart = adaptStart = now;
    lastMovement = now;
    lastGrab = now;
    lastChange = now;
}

void LongCapture::sendOneWheel() {
    // Negative deltas scroll down. The step is rounded and is at least 1, so 14.4 goes out as -14.
    const int delta = -std::max(int(std::lround(wheelStep)), 1);
    ++wheelsSent;
    noteScrollSent();
    if (!sendInputMode) {
        // A posted wheel goes straight to the target window, with the screen point in lParam.
        // Success only means that it was queued, which is why autoScrollTick also watches for
        // movement. Without a window, or if posting fails, this and later wheels are injected.
        HWND window = targetWindow();
        if (window && PostMessageW(window, WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(short(delta))),
                                   MAKELPARAM(WORD(short(scrollPoint.x)), WORD(short(scrollPoint.y)))))
            return;
        sendInputMode = true;
    }
    wheelAtCentre(delta);
}

// ---- manual mode, pause, resume, stop

void LongCapture::switchToManual() {
    if (!running || finished || manual) return;
    // The canvas and the status timer carry on; only the automatic wheels end.
    manual = true;
    paused = false;
    if (owner && owner->hwnd) KillTimer(owner->hwnd, kLongScrollTimer);
    userWheelSum = 0;
    lastLearning = clock();
    if (exeName.empty()) {
        target = targetWindow();
        exeName = exeNameOfWindow(target);
    }
    if (owner && owner->hwnd) owner->setTimer(60, kStatusTick);
    if (owner) owner->cutOutSelection();
    setCaptureExclusion(true);
    raiseToolbar();
    startThreads();
    viewDirty = true;
    syncToolbar();
}

void LongCapture::resumeAuto() {
    if (!running || finished) return;
    // Works on the same canvas and also ends a pause. startAutoScroll then resets counters and
    // stop-rule times, so the manual phase does not count against the run.
    manual = false;
    paused = false;
    if (owner) owner->cutOutSelection();
    setCaptureExclusion(true);
    installHook();
    startThreads();
    if (owner && owner->hwnd) owner->setTimer(60, kStatusTick);
    if (!scrollPattern) findScrollPattern();
    startAutoScroll();
    syncToolbar();
    repaint();
}

void LongCapture::setPaused(bool pause) {
    if (!running || finished || pause == paused) return;
    if (pause) {
        // Must be set before settleTail, which would otherwise start the threads again at its end.
        paused = true;
        if (owner && owner->hwnd) {
            KillTimer(owner->hwnd, kLongScrollTimer);
            KillTimer(owner->hwnd, kLongStatusTimer);
        }
        settleTail();
        stopThreads();
        if (owner) owner->restoreWindowInput();
        raiseToolbar();
        if (!browse && !thumbDrag && !viewDrag) viewFraction = positionFraction();
        rebuildPreview();
    } else {
        paused = false;
        // autoScrollTick sends nothing while one of these is set, so resuming has to clear them.
        browse = thumbDrag = viewDrag = false;
        if (owner && owner->hwnd) KillTimer(owner->hwnd, kLongEdgeTimer);
        if (owner) owner->cutOutSelection();
        setCaptureExclusion(true);
        raiseToolbar();
        startThreads();
        if (owner && owner->hwnd) owner->setTimer(60, kStatusTick);
        if (!manual) {
            if (!scrollPattern) findScrollPattern();
            startAutoScroll();
        }
    }
    syncToolbar();
    repaint();
}

bool LongCapture::settleTail() {
    // Needs running still set, so stop calls this before it clears the flag.
    if (!running || finished || !stitcher.started()) return false;
    bool matched = false;
    // No other frame may reach the stitcher between the last scroll and this grab; the pause below
    // gives the window time to finish painting.
    stopThreads();
    if (useThreads) Sleep(90);
    std::vector<uint8_t> frame = grabSelection();
    const size_t full = size_t(width) * rowsInView * 4;
    // A short grab leaves matched false, which makes stop drop the unconfirmed rows.
    if (frame.size() >= full) {
        frame.resize(full);
        std::lock_guard<std::mutex> lock(canvasMutex);
        matched = stitcher.refreshTail(frame.data(), 4 * width);
        if (matched) {
            rowsStitched = stitcher.canvasRows();
            lastPosition = stitcher.position();
            ++stitchedFrames;
            viewDirty = true;
        }
    }
    // The threads return only if the run goes on. During stop the run still counts as running, so
    // they may start here, and stop ends them again right afterwards.
    if (running && !paused && !browseSuspended && !finished) startThreads();
    return matched;
}

void LongCapture::stop() {
    if (finished) return;
    if (owner && owner->hwnd)
        for (UINT timer : {kLongScrollTimer, kLongStatusTimer, kLongEdgeTimer}) KillTimer(owner->hwnd, timer);
    removeHook();
    // The bottom is reached only when the still picture is the end of the canvas. Otherwise the canvas may end
    // in rows the window had not painted: they go.
    const bool settled = settleTail();
    stopThreads();
    if (!settled && stitcher.started()) {
        reachedBottom = false;
        std::lock_guard<std::mutex> lock(canvasMutex);
        stitcher.dropUnconfirmed();
        rowsStitched = stitcher.canvasRows();
        lastPosition = stitcher.position();
    }
    scrollPattern.reset();
    finished = true;
    paused = false;
    running = false;
    tooFastShown = false;
    // The length limit takes precedence over the bottom, and anything else reads as stopped
    // stitching.
    statusKey = tooLong ? L"long.tooLong" : reachedBottom ? L"long.reachedBottom" : L"long.stitchStopped";
    setCaptureExclusion(false);
    if (owner) owner->restoreWindowInput();
    raiseToolbar();
    browse = thumbDrag = viewDrag = false;
    browseSuspended = false;
    // ReleaseCapture sends WM_CAPTURECHANGED at once, so the drag flags are cleared before it.
    if (owner && owner->hwnd && GetCapture() == owner->hwnd) ReleaseCapture();
    previewOffset = 0;
    // 0 is the start of the canvas: the finished picture is shown from its top.
    viewFraction = 0;
    rebuildPreview();
    syncToolbar();
    repaint();
}

void LongCapture::shutdown() {
    // Unlike stop, this takes no last grab and leaves finished, the status and the preview as they
    // are.
    removeHook();
    stopThreads();
    setCaptureExclusion(false);
    running = false;
}

// ---- the status tick

void LongCapture::statusTick() {
    if (finished) return;
    const uint64_t now = clock();
    // These conditions are only flagged where they arise; the run ends here, on the next status
    // tick.
    if ((tooLong || stitchLost) && running) {
        stop();
        return;
    }
    const bool fast = running && now < tooFastUntil.load();
    if (fast != tooFastShown) {
        tooFastShown = fast;
        repaint();
    }
    if (running && manual && !paused && now - lastLearning >= 300) {
        lastLearning = now;
        // The user's own scrolling teaches the speed in windows of 300 ms. Both counts are emptied
        // even when too small to use, so slow scrolling does not add up over windows.
        const int W = userWheelSum.exchange(0), R = rowsScrolled.exchange(0);
        if (W >= 120 && R >= 17 && !exeName.empty()) {
            // Rows moved per wheel unit. 480 units that moved 240 rows give 0.5; a view of 900
            // rows then needs 900 / 0.5 * 8 / 1000 = 14.4 units every 8 ms to pass in a second.
            const double ratio = std::max(double(R) / W, 0.05);
            AppScrollMemory::store(exeName, clampd(std::max(rowsInView, 60) / ratio * 8 / 1000, 1, 64), 8);
        }
    }
    // The flag is cleared before the rebuild, so a change during it sets the flag again and is not
    // lost. It is put back when the last rebuild is under 130 ms old or this one fails, and a
    // later tick retries.
    if (viewDirty.exchange(false)) {
        if (now - lastPreviewRebuild < 130) {
            viewDirty = true;
        } else {
            if (!browse && !thumbDrag && !viewDrag) {
                viewFraction = positionFraction();
                atEnd = viewFraction >= 0.999f;
                atStart = viewFraction <= 0.001f;
            }
            if (!rebuildPreview()) {
                viewDirty = true;
            } else {
                lastPreviewRebuild = now;
                repaint();
            }
        }
    }
}
