// The scroll engine: runs, pause and manual mode, the automatic scrolling with its stop rules and speed adaptation,
// the status tick and the final status.
#include "Scroll/LongCapture.h"

#include <dwmapi.h>

#include <algorithm>
#include <cmath>

#include "Annot/AnnotDevice.h"
#include "Grab/ScreenGrab.h"
#include "Nimb/CaptureExclusion.h"
#include "Tool/CaptureSurface.h"
#include "Tool/ToolbarWindow.h"
#include "Scroll/FrameHash.h"

std::mutex AppScrollMemory::mutex;
std::unordered_map<std::wstring, AppScrollMemory::Record> AppScrollMemory::records;

bool AppScrollMemory::find(const std::wstring& exe, Record& out) {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = records.find(exe);
    if (it == records.end()) return false;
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

constexpr unsigned kScrollTick = kLongScrollTimer - 0x8000, kStatusTick = kLongStatusTimer - 0x8000,
                   kEdgeTick = kLongEdgeTimer - 0x8000;

// The stop rules of the automatic scroll (ms). For this long after the first wheel none applies, nor the switch
// to injected input:
constexpr uint64_t kStartGrace = 450;
// No new frame from the grab for this long: the run ends, not at the bottom.
constexpr uint64_t kNoFrameStop = 1500;
// The wheels have moved nothing for this long, and at least kWheelsToJudge of them have been handled...
constexpr uint64_t kUnmovedLimit = 900;
// ...and the picture has not changed for this long either: the bottom is reached.
constexpr uint64_t kUnchangedAtBottom = 900;
// ...but the picture keeps changing in place for this long: the run ends, not at the bottom.
constexpr uint64_t kStallStop = 3000;
// The scrolled window's thread has not come back to its messages for this long: the run ends, not at the bottom.
constexpr uint64_t kTargetSilentStop = 5000;
// ...and for this long: no more wheels meanwhile (they would pile up and land at once, further than a frame).
constexpr uint64_t kTargetBehind = 50;
// Wheels that moved nothing for this long (at least kWheelsToJudge of them handled) switch to injected input.
constexpr uint64_t kUnmovedToSendInput = 420;
// Handled wheels without movement that tell something: a window adds parts of a notch up (a notch in about twelve
// wheels at the first pace), and a starved UI thread sends few wheels in the time the rules count.
constexpr int kWheelsToJudge = 20;
// A wheel waits for the grab and the stitcher to catch up at most this long.
constexpr uint64_t kWheelHoldLimit = 400;
// The speed adaptation measures over windows this long: short ones while warming up, then longer ones.
constexpr uint64_t kWarmupWindow = 48, kAdaptWindow = 320;
// In manual mode the user's wheel and the rows it scrolled are compared over windows this long.
constexpr uint64_t kLearningWindow = 300;
// The preview strip is rebuilt at most this often while the canvas grows.
constexpr uint64_t kPreviewRebuildGap = 130;

double clampd(double v, double lo, double hi) {
    return std::min(std::max(v, lo), hi);
}

// How long ago then was, as of now; 0 for a time after now (the grab and stitch threads stamp their times while a
// tick that read now earlier is still running).
uint64_t since(uint64_t now, uint64_t then) {
    return now > then ? now - then : 0;
}

}  // namespace

LongCapture::LongCapture(CaptureSurface* window) : owner(window) {
    createBrushes(annotContext());
}

LongCapture::~LongCapture() {
    removeHook();
    stopThreads();
    if (bar) {
        if (bar->hwnd && IsWindow(bar->hwnd)) {
            SetWindowLongPtrW(bar->hwnd, GWLP_USERDATA, 0);
            DestroyWindow(bar->hwnd);
        }
        bar->hwnd = nullptr;
        delete bar;
        bar = nullptr;
    }
}

RECT LongCapture::selectionClient() const {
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
    bar->engineRunning = running;
    bar->enginePaused = paused;
    bar->engineFinished = finished;
    bar->engineAutomatic = !manual;
    bar->refreshStartButton();
}

void LongCapture::setCaptureExclusion(bool on) {
    if (on == exclusionOn) return;
    exclusionOn = on;
    if (owner && owner->hwnd && supportsExcludeFromCapture())
        SetWindowDisplayAffinity(owner->hwnd, on ? WDA_EXCLUDEFROMCAPTURE : WDA_NONE);
}

// ---- start

void LongCapture::begin(bool manualRun) {
    if (running || finished) return;
    manual = manualRun;
    running = true;
    paused = false;
    if (!bar) createToolbar();
    if (owner) owner->cutOutSelection();
    setCaptureExclusion(true);
    raiseToolbar();

    view.fraction = 1;
    view.atEnd = true;
    view.atStart = false;
    scroll.sendInputMode = false;
    scroll.exeName.clear();
    scroll.lastTargetLookup = 0;
    scroll.target = targetWindow();
    scroll.exeName = exeNameOfWindow(scroll.target);
    scroll.userWheelSum = 0;
    scroll.lastLearning = clock();
    if (useThreads) {
        DwmFlush();
        releaseDxgiSessions();
    }
    {
        std::lock_guard<std::mutex> lock(stitch.canvasMutex);
        stitch.stitcher.reset();
        stitch.frames = 0;
        stitch.rows = 0;
        stitch.position = 0;
        reachedBottom = false;
        stitch.tooLong = false;
        stitch.lost = false;
        crop.top = crop.bottom = 0;
        crop.drag = -1;
        view.lastPreviewRebuild = 0;
        stitch.viewDirty = false;
    }
    grab.mailbox.clear();
    grab.hasPreviousHash = false;
    grab.unchangedFrames = 0;
    stitch.unplacedStreak = 0;
    stitch.tooFastUntil = 0;
    grab.changedGrabStart = stitch.stitchedGrabStart = stitch.observedUntil = clock();
    stitch.inStep = true;

    const RECT sel = selectionClient();
    width = sel.right - sel.left;
    rowsInView = sel.bottom - sel.top;
    if (width <= 0 || rowsInView <= 0) {
        reachedBottom = false;
        stop();
        return;
    }
    const POINT origin = clientOrigin();
    grab.rect = RECT{sel.left + origin.x, sel.top + origin.y, sel.right + origin.x, sel.bottom + origin.y};
    const int maxRows = std::min(std::max(0x10000000 / (4 * std::max(width, 1)), 2 * rowsInView), rowCap);

    std::vector<uint8_t> frame, previous;
    uint64_t previousFrameHash = 0;
    bool havePrevious = false;
    const size_t full = size_t(width) * rowsInView * 4;
    for (int attempt = 0; attempt < 6; ++attempt) {
        if (attempt > 0 && grab.firstFrameDelay > 0) Sleep(grab.firstFrameDelay);
        std::vector<uint8_t> shot = grabSelection();
        if (shot.size() < full) continue;
        shot.resize(full);
        const uint64_t hash = hashFrame(shot);
        const bool same = havePrevious && hash == previousFrameHash;
        previousFrameHash = hash;
        havePrevious = true;
        frame = std::move(shot);
        if (same) break;
    }
    if (frame.empty()) {
        reachedBottom = false;
        stop();
        return;
    }
    bool started;
    {
        std::lock_guard<std::mutex> lock(stitch.canvasMutex);
        started = stitch.stitcher.start(frame.data(), width, rowsInView, 4 * width, maxRows);
        if (started) {
            stitch.rows = stitch.stitcher.canvasRows();
            stitch.position = stitch.stitcher.position();
        }
    }
    if (!started) {
        stop();
        return;
    }
    grab.previousHash = hashFrame(frame);
    grab.hasPreviousHash = true;
    view.fraction = 1;
    view.atEnd = true;
    rebuildPreview();
    if (owner && owner->hwnd) owner->setTimer(60, kStatusTick);
    if (!manual) {
        findScrollPattern();
        startAutoScroll();
    }
    if (!finished) {
        installHook();
        startThreads();
    }
    syncToolbar();
    repaint();
}

void LongCapture::toggle() {
    if (finished) {
        if (!owner || !owner->hasSelection()) return;
        finished = false;
        reachedBottom = false;
        scroll.stallStart = 0;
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
    scroll.timeAccumulator = 0;
    scroll.lastTick = 0;
    scroll.rowsAccumulator = 0;
    stitch.rowsScrolled = 0;
    stitch.framesPlaced = 0;
    stitch.framesUnplaced = 0;
    scroll.autoStart = scroll.adaptStart = now;
    stitch.lastMovement = now;
    grab.lastGrab = now;
    grab.lastChange = now;
    scroll.stallStart = 0;
    scroll.lastWheel = scroll.firstWheelSinceMove = 0;
    scroll.reachedUntil = scroll.reachedSeenAt = scroll.lastAnswerAsked = scroll.unmovedFrom = 0;
    scroll.targetBackAt = scroll.judgeWheelAt = 0;
    scroll.wheelsSinceMove = 0;
    scroll.targetBehind = false;
    scroll.probe = std::make_unique<TargetProbe>();
    scroll.sendInputMode = false;
    scroll.started = false;
    scroll.wheelPeriod = 8;
    scroll.warmupWindows = 2;
    scroll.wheelStep = clampd(std::max(rowsInView, 60) / 0.45 * 8 / 1000, 1, 64);
    AppScrollMemory::Record memory;
    if (!scroll.exeName.empty() && AppScrollMemory::find(scroll.exeName, memory) && memory.step >= 1 &&
        memory.period >= 8) {
        scroll.wheelStep = memory.step;
        scroll.wheelPeriod = memory.period;
        scroll.warmupWindows = 0;
    }
    if (owner && owner->hwnd) owner->setTimer(8, kScrollTick);
}

// ---- the automatic-scroll tick

void LongCapture::autoScrollTick() {
    if (!running || paused || finished || manual) return;
    const uint64_t now = clock();
    if (userHoldsView()) {
        scroll.lastTick = now;
        return;
    }
    const double dt = tickSeconds(now);
    const uint64_t unmoved = unmovedTime(now);
    if (stopRuleEnds(now, unmoved)) return;
    if (scrollPatternStep(now, dt)) return;
    adapt(now);
    if (!scroll.sendInputMode && since(now, scroll.autoStart) > kStartGrace && unmoved > kUnmovedToSendInput &&
        enoughWheelsHandled())
        scroll.sendInputMode = true;
    paceWheel(now, dt);
    probeTarget(now);
}

void LongCapture::probeTarget(uint64_t now) {
    if (!scroll.probe) return;
    uint64_t asked = 0;
    if (scroll.probe->takeAnswer(asked)) {
        // The question before this one was answered before this one was asked: the wheels sent before it have
        // been taken and handled.
        if (scroll.lastAnswerAsked && scroll.lastAnswerAsked > scroll.reachedUntil) {
            scroll.reachedUntil = scroll.lastAnswerAsked;
            scroll.reachedSeenAt = now;
        }
        scroll.lastAnswerAsked = asked;
    }
    if (scroll.lastWheel > scroll.reachedUntil) {
        HWND window = targetWindow();
        if (!window) {
            scroll.reachedUntil = scroll.lastWheel;
            scroll.reachedSeenAt = now;
        } else {
            // An injected wheel reaches the window only after this thread has run the low-level mouse hook, that
            // is after this tick: a question asked now covers the wheels of the earlier ticks only.
            scroll.probe->ask(window, scroll.sendInputMode ? now - 1 : now);
        }
    }
}

bool LongCapture::userHoldsView() const {
    return view.browse || view.thumbDrag || view.panDrag || view.autoScrollDrag;
}

double LongCapture::tickSeconds(uint64_t now) {
    const double dt = scroll.lastTick ? clampd((now - scroll.lastTick) / 1000.0, 0.002, 0.05) : 0.002;
    scroll.lastTick = now;
    return dt;
}

uint64_t LongCapture::unmovedTime(uint64_t now) {
    // "No movement" is what the engine has seen of the wheels sent since the last movement: time in which the UI
    // thread sent nothing, or the grab and the stitcher had not caught up, does not count. It counts from when the
    // first of those wheels is known handled by the target's thread (on a busy machine a window may take a wheel
    // long after it was sent), and starts again after the target's thread kept a question waiting.
    if (scroll.firstWheelSinceMove && stitch.lastMovement.load() >= scroll.firstWheelSinceMove)
        scroll.firstWheelSinceMove = scroll.unmovedFrom = 0;
    uint64_t asked = 0;
    if (scroll.probe && scroll.probe->waiting(asked) && now > asked + kTargetBehind) {
        scroll.unmovedFrom = 0;
        scroll.targetBehind = true;
        return 0;
    }
    if (scroll.targetBehind) {
        scroll.targetBehind = false;
        scroll.targetBackAt = now;
    }
    if (!scroll.firstWheelSinceMove) return 0;
    if (!scroll.unmovedFrom) {
        if (scroll.reachedUntil < scroll.firstWheelSinceMove) return 0;
        scroll.unmovedFrom = std::max({scroll.firstWheelSinceMove, scroll.reachedSeenAt, scroll.targetBackAt});
    }
    const uint64_t seen = stitch.observedUntil.load();
    return seen > scroll.unmovedFrom ? seen - scroll.unmovedFrom : 0;
}

bool LongCapture::stopRuleEnds(uint64_t now, uint64_t unmoved) {
    // The rules count from the first wheel: a busy UI thread that ticks late must not end a run that has not
    // scrolled yet.
    if (!scroll.started || since(now, scroll.autoStart) <= kStartGrace) return false;
    if (since(now, grab.lastGrab.load()) > kNoFrameStop) return endRun(false);
    uint64_t asked = 0;
    if (scroll.probe && scroll.probe->waiting(asked) && now > asked + kTargetSilentStop) return endRun(false);
    if (unmoved <= kUnmovedLimit || !enoughWheelsHandled()) {
        scroll.stallStart = 0;
        return false;
    }
    if (since(now, grab.lastChange.load()) > kUnchangedAtBottom) return endRun(true);
    if (!scroll.stallStart) scroll.stallStart = now;
    if (now - scroll.stallStart > kStallStop) return endRun(false);
    return false;
}

bool LongCapture::endRun(bool atBottom) {
    reachedBottom = atBottom;
    stop();
    return true;
}

void LongCapture::paceWheel(uint64_t now, double dt) {
    scroll.timeAccumulator += dt * 1000;
    if (scroll.timeAccumulator < scroll.wheelPeriod) return;
    scroll.timeAccumulator -= scroll.wheelPeriod;
    if (scroll.timeAccumulator > 3 * scroll.wheelPeriod) scroll.timeAccumulator = 0;
    uint64_t asked = 0;
    const bool targetBehind = scroll.probe && scroll.probe->waiting(asked) && now > asked + kTargetBehind;
    if (caughtUp(now) && !targetBehind) sendOneWheel();
}

bool LongCapture::caughtUp(uint64_t now) const {
    // While a changed picture waits for the stitcher, or the last one did not find its place with its rows
    // painted, the wheel waits: the window paints the rows it uncovered before it is scrolled on, and the
    // scrolling never runs ahead of the grab and the stitcher. A picture that keeps changing in place holds each
    // wheel kWheelHoldLimit at most.
    if (!scroll.lastWheel || since(now, scroll.lastWheel) > kWheelHoldLimit) return true;
    return stitch.stitchedGrabStart.load() >= grab.changedGrabStart.load() && stitch.inStep.load();
}

void LongCapture::adapt(uint64_t now) {
    const uint64_t window = scroll.warmupWindows > 0 ? kWarmupWindow : kAdaptWindow;
    if (now - scroll.adaptStart < window) return;
    const double seconds = (now - scroll.adaptStart) / 1000.0;
    const int R = stitch.rowsScrolled.exchange(0), P = stitch.framesPlaced.exchange(0),
              U = stitch.framesUnplaced.exchange(0);
    scroll.adaptStart = now;
    if (scroll.warmupWindows > 0) --scroll.warmupWindows;
    const double h = std::max(rowsInView, 60);
    if (U >= 2) {
        scroll.wheelStep = clampd(scroll.wheelStep * 0.8, 1, 64);
        scroll.wheelPeriod = clampd(scroll.wheelPeriod / 0.8, 8, 80);
        stitch.tooFastUntil = now + kTooFastChipTime;
        return;
    }
    if (P < 1 || R < 9) return;
    const double speed = std::max(R / std::max(seconds, 0.005), 1.0);
    const double f = clampd(h / speed, 2.0 / 3, 1.5);
    const double g = clampd(f, 1 / scroll.wheelStep, 64 / scroll.wheelStep);
    scroll.wheelStep = clampd(scroll.wheelStep * g, 1, 64);
    scroll.wheelPeriod = clampd(g / f * scroll.wheelPeriod, 8, 80);
    const double rate = scroll.wheelStep * 1000 / scroll.wheelPeriod;
    if (rate > 1200) scroll.wheelStep = std::max(1200 / rate * scroll.wheelStep, 1.0);
    if (!scroll.exeName.empty() && f > 0.85 && f < 1.2 && R >= 0.7 * h)
        AppScrollMemory::store(scroll.exeName, scroll.wheelStep, scroll.wheelPeriod);
}

void LongCapture::noteScrollSent(bool handled) {
    scroll.lastWheel = clock();
    if (handled) scroll.reachedUntil = scroll.reachedSeenAt = scroll.lastWheel;
    if (!scroll.firstWheelSinceMove) {
        scroll.firstWheelSinceMove = scroll.lastWheel;
        scroll.wheelsSinceMove = 0;
        scroll.judgeWheelAt = 0;
    }
    if (++scroll.wheelsSinceMove == kWheelsToJudge) scroll.judgeWheelAt = scroll.lastWheel;
    noteScrollingStarted();
}

bool LongCapture::enoughWheelsHandled() const {
    return scroll.judgeWheelAt && scroll.reachedUntil >= scroll.judgeWheelAt;
}

void LongCapture::noteScrollingStarted() {
    if (scroll.started) return;
    scroll.started = true;
    const uint64_t now = clock();
    scroll.autoStart = scroll.adaptStart = now;
    stitch.lastMovement = now;
    grab.lastGrab = now;
    grab.lastChange = now;
}

void LongCapture::sendOneWheel() {
    const int delta = -std::max(int(std::lround(scroll.wheelStep)), 1);
    ++scroll.wheelsSent;
    noteScrollSent(false);
    if (!scroll.sendInputMode) {
        HWND window = targetWindow();
        if (window && PostMessageW(window, WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(short(delta))),
                                   MAKELPARAM(WORD(short(scroll.point.x)), WORD(short(scroll.point.y)))))
            return;
        scroll.sendInputMode = true;
    }
    wheelAtCentre(delta);
}

// ---- manual mode, pause, resume, stop

void LongCapture::switchToManual() {
    if (!running || finished || manual) return;
    manual = true;
    paused = false;
    if (owner && owner->hwnd) KillTimer(owner->hwnd, kLongScrollTimer);
    scroll.userWheelSum = 0;
    scroll.lastLearning = clock();
    if (scroll.exeName.empty()) {
        scroll.target = targetWindow();
        scroll.exeName = exeNameOfWindow(scroll.target);
    }
    if (owner && owner->hwnd) owner->setTimer(60, kStatusTick);
    if (owner) owner->cutOutSelection();
    setCaptureExclusion(true);
    raiseToolbar();
    startThreads();
    stitch.viewDirty = true;
    syncToolbar();
}

void LongCapture::resumeAuto() {
    if (!running || finished) return;
    manual = false;
    paused = false;
    if (owner) owner->cutOutSelection();
    setCaptureExclusion(true);
    installHook();
    startThreads();
    if (owner && owner->hwnd) owner->setTimer(60, kStatusTick);
    if (!scroll.pattern) findScrollPattern();
    startAutoScroll();
    syncToolbar();
    repaint();
}

void LongCapture::setPaused(bool pause) {
    if (!running || finished || pause == paused) return;
    if (pause) {
        paused = true;
        if (owner && owner->hwnd) {
            KillTimer(owner->hwnd, kLongScrollTimer);
            KillTimer(owner->hwnd, kLongStatusTimer);
        }
        settleTail();
        stopThreads();
        if (owner) owner->restoreWindowInput();
        raiseToolbar();
        if (!view.browse && !view.thumbDrag && !view.panDrag) view.fraction = positionFraction();
        rebuildPreview();
    } else {
        paused = false;
        view.browse = view.thumbDrag = view.panDrag = false;
        if (owner && owner->hwnd) KillTimer(owner->hwnd, kLongEdgeTimer);
        if (owner) owner->cutOutSelection();
        setCaptureExclusion(true);
        raiseToolbar();
        startThreads();
        if (owner && owner->hwnd) owner->setTimer(60, kStatusTick);
        if (!manual) {
            if (!scroll.pattern) findScrollPattern();
            startAutoScroll();
        }
    }
    syncToolbar();
    repaint();
}

bool LongCapture::settleTail() {
    if (!running || finished || !stitch.stitcher.started()) return false;
    bool matched = false;
    stopThreads();
    if (useThreads) Sleep(90);
    std::vector<uint8_t> frame = grabSelection();
    const size_t full = size_t(width) * rowsInView * 4;
    if (frame.size() >= full) {
        frame.resize(full);
        std::lock_guard<std::mutex> lock(stitch.canvasMutex);
        matched = stitch.stitcher.refreshTail(frame.data(), 4 * width);
        if (matched) {
            stitch.rows = stitch.stitcher.canvasRows();
            stitch.position = stitch.stitcher.position();
            ++stitch.frames;
            stitch.viewDirty = true;
        }
    }
    if (running && !paused && !view.browseSuspended && !finished) startThreads();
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
    if (!settled && stitch.stitcher.started()) {
        reachedBottom = false;
        std::lock_guard<std::mutex> lock(stitch.canvasMutex);
        stitch.stitcher.dropUnconfirmed();
        stitch.rows = stitch.stitcher.canvasRows();
        stitch.position = stitch.stitcher.position();
    }
    scroll.pattern.reset();
    scroll.probe.reset();
    finished = true;
    paused = false;
    running = false;
    tooFastShown = false;
    statusKey = stitch.tooLong ? L"long.tooLong" : reachedBottom ? L"long.reachedBottom" : L"long.stitchStopped";
    setCaptureExclusion(false);
    if (owner) owner->restoreWindowInput();
    raiseToolbar();
    view.browse = view.thumbDrag = view.panDrag = false;
    view.browseSuspended = false;
    if (owner && owner->hwnd && GetCapture() == owner->hwnd) ReleaseCapture();
    view.previewOffset = 0;
    view.fraction = 0;
    rebuildPreview();
    syncToolbar();
    repaint();
}

void LongCapture::shutdown() {
    removeHook();
    stopThreads();
    setCaptureExclusion(false);
    running = false;
}

// ---- the status tick

void LongCapture::statusTick() {
    if (finished) return;
    const uint64_t now = clock();
    if ((stitch.tooLong || stitch.lost) && running) {
        stop();
        return;
    }
    const bool fast = running && now < stitch.tooFastUntil.load();
    if (fast != tooFastShown) {
        tooFastShown = fast;
        repaint();
    }
    if (running && manual && !paused && now - scroll.lastLearning >= kLearningWindow) {
        scroll.lastLearning = now;
        const int W = scroll.userWheelSum.exchange(0), R = stitch.rowsScrolled.exchange(0);
        if (W >= 120 && R >= 17 && !scroll.exeName.empty()) {
            const double ratio = std::max(double(R) / W, 0.05);
            AppScrollMemory::store(scroll.exeName, clampd(std::max(rowsInView, 60) / ratio * 8 / 1000, 1, 64), 8);
        }
    }
    if (stitch.viewDirty.exchange(false)) {
        if (now - view.lastPreviewRebuild < kPreviewRebuildGap) {
            stitch.viewDirty = true;
        } else {
            if (!view.browse && !view.thumbDrag && !view.panDrag) {
                view.fraction = positionFraction();
                view.atEnd = view.fraction >= 0.999f;
                view.atStart = view.fraction <= 0.001f;
            }
            const RECT stripBefore = view.previewRect;
            if (!rebuildPreview()) {
                stitch.viewDirty = true;
            } else {
                view.lastPreviewRebuild = now;
                // While the run goes on only the strip changed: the window draws it alone (a whole frame costs
                // the UI thread, which also paces the wheel, far more).
                if (running && !paused && !(bar && bar->editing) && owner && owner->hwnd) {
                    RECT strip = view.previewRect;
                    UnionRect(&strip, &strip, &stripBefore);
                    InflateRect(&strip, 2, 2);
                    owner->repaintArea(strip);
                } else {
                    repaint();
                }
            }
        }
    }
}
