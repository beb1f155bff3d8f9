#pragma once
// The scrolling-capture engine that the capture window owns in its scrolling stage. It finds the window under the
// selection, scrolls it (automatically, or lets the user scroll), grabs the selection on a grab thread, stitches the
// frames on a stitch thread, decides when to stop and why, and keeps the stitched canvas for the view, the crop and
// the composed result. Its tool bar is ToolLong.
#include <d2d1_1.h>
#include <dwrite.h>
#include <windows.h>
#include <wrl/client.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "Core/UiAutomationClient.h"
#include "Grab/ScrollFrameSource.h"
#include "Scroll/LongStitcher.h"
#include "Scroll/ToolLong.h"

class CaptureSurface;

// The marker in the extra information of the engine's own synthetic wheel input.
constexpr ULONG_PTR kLongWheelMarker = 0x4B4C4F4E;

// Timers of the capture window in scrolling mode (the window procedure hands handlers the id less 0x8000).
constexpr UINT kLongScrollTimer = 32786, kLongStatusTimer = 32787, kLongEdgeTimer = 32788;

// How long the too-fast chip stays after the stitcher lost frames to a scrolling that ran ahead (ms).
constexpr uint64_t kTooFastChipTime = 1600;

// Wheel step and period per executable (lower-case file name), kept in memory for the life of the process.
class AppScrollMemory {
public:
    struct Record {
        double step = 0, period = 0;
    };
    static bool find(const std::wstring& exe, Record& out);
    static void store(const std::wstring& exe, double step, double period);
    static void clear();

private:
    static std::mutex mutex;
    static std::unordered_map<std::wstring, Record> records;
};

// One input of MOUSEEVENTF_WHEEL with the engine's marker.
bool sendWheel(int delta);
// Lower-case file name of the window's process image; empty on failure.
std::wstring exeNameOfWindow(HWND window);
// A frame whose sampled luma is at most 15 everywhere and at most 7 on average.
bool isBlackFrame(const std::vector<uint8_t>& bgra);

// Asks the thread of the scrolled window, one question at a time, whether it came back to its messages. A wheel
// posted before one question, whose answer came before the next question was asked, has been handled once that
// next question is answered (a window thread answers sent messages before it takes its posted ones).
class TargetProbe {
public:
    TargetProbe();
    ~TargetProbe();
    TargetProbe(const TargetProbe&) = delete;
    TargetProbe& operator=(const TargetProbe&) = delete;
    // Asks the window's thread; the question carries when it was asked. False while a question is out.
    bool ask(HWND window, uint64_t askedAt);
    // When the question answered since the last call was asked; false when none was.
    bool takeAnswer(uint64_t& askedAt);
    // Whether a question is out, and since when.
    bool waiting(uint64_t& askedAt) const;

private:
    mutable std::mutex mutex;
    std::condition_variable wake;
    HWND window = nullptr;
    uint64_t asked = 0, answeredAsk = 0;
    bool out = false, hasAnswer = false, quit = false;
    std::thread thread;
};

// The scroll pattern of the element under the selection: the automatic scrolling sets its vertical percent instead
// of sending wheels while it works.
struct ScrollPatternContext {
    Microsoft::WRL::ComPtr<IUIAutomation> automation;
    Microsoft::WRL::ComPtr<IUIAutomationScrollPattern> pattern;
    double extent = 0;                  // content pixels per 100 percent
    double current = -1, initial = -1;  // vertical percents, -1 before the first reading
    bool verified = false, failed = false;
};

// The single slot through which the grab thread hands its newest changed picture to the stitch thread; a newer
// picture replaces one not yet taken.
class FrameMailbox {
public:
    void post(std::vector<uint8_t> frame, uint64_t grabStart) {
        std::lock_guard<std::mutex> lock(mutex);
        pending = std::move(frame);
        pendingGrabStart = grabStart;
        full = true;
    }
    // The waiting picture and when its grab began; false when none waits.
    bool take(std::vector<uint8_t>& frame, uint64_t& grabStart) {
        std::lock_guard<std::mutex> lock(mutex);
        if (!full) return false;
        frame.swap(pending);
        grabStart = pendingGrabStart;
        full = false;
        return true;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex);
        pending.clear();
        full = false;
    }

private:
    std::mutex mutex;
    std::vector<uint8_t> pending;
    uint64_t pendingGrabStart = 0;
    bool full = false;
};

// The grab side of a run: where and how the selection is grabbed, the grab thread, the last picture it saw, and
// the single-slot mailbox that hands changed pictures to the stitch thread.
struct LongGrab {
    RECT rect{};  // the selection in screen coordinates
    // The frame sources by grab method (0 Windows.Graphics.Capture, 1 DXGI duplication, 2 GDI).
    FrameSources sources = defaultFrameSources();
    int method = -1;
    // The session the grab thread keeps for the run while the grab method is 0.
    FrameSessionFactory newSession = newWgcSession;
    // Set by the grab thread while its session hides the capture window and the bar from the capture.
    std::atomic<bool> ownWindowsExcluded{false};
    // Pause between the first-frame tries (ms); tests set 0.
    int firstFrameDelay = 6;
    std::atomic<bool> running{false};
    std::thread thread;
    // When the last grab ended, and when the picture last changed.
    std::atomic<uint64_t> lastGrab{0}, lastChange{0};
    // When the grab began whose picture was the last changed one.
    std::atomic<uint64_t> changedGrabStart{0};
    uint64_t previousHash = 0;
    bool hasPreviousHash = false;
    int unchangedFrames = 0;
    FrameMailbox mailbox;
};

// The stitch side of a run: the canvas, the stitch thread and what its placements tell the scrolling.
struct LongStitch {
    std::mutex canvasMutex;
    LongStitcher stitcher;
    int frames = 0;    // frames that changed the canvas
    int rows = 0;      // canvas rows R
    int position = 0;  // the stitcher's place of the last frame
    std::atomic<bool> tooLong{false};
    std::atomic<bool> lost{false};  // the stitcher could not place the frames any more
    std::atomic<bool> viewDirty{false};
    std::atomic<bool> running{false};
    std::thread thread;
    // Pacing against the grab and the stitcher: when the last grab began whose picture the stitcher has taken in
    // (a changed frame it stitched, or an unchanged picture after it), and whether that frame found its place
    // with every row painted.
    std::atomic<uint64_t> stitchedGrabStart{0};
    std::atomic<uint64_t> observedUntil{0};
    std::atomic<bool> inStep{true};
    std::atomic<uint64_t> lastMovement{0};
    // Counts since the last speed adaptation, and the too-fast chip's end.
    std::atomic<int> rowsScrolled{0}, framesPlaced{0}, framesUnplaced{0};
    std::atomic<int> unplacedStreak{0};
    std::atomic<uint64_t> tooFastUntil{0};
};

// The scrolling of a run: the target under the selection, the wheel pace and its adaptation, the clocks the stop
// rule reads, and the user's own wheel in manual mode.
struct LongScroll {
    double wheelStep = 8, wheelPeriod = 8, timeAccumulator = 0, rowsAccumulator = 0;
    int warmupWindows = 0;
    bool sendInputMode = false;
    bool started = false;  // the automatic run has sent its first wheel
    uint64_t lastWheel = 0, firstWheelSinceMove = 0;
    uint64_t autoStart = 0, adaptStart = 0, lastTick = 0, stallStart = 0, lastLearning = 0, lastTargetLookup = 0;
    HWND target = nullptr;
    std::wstring exeName;
    POINT point{};
    std::unique_ptr<ScrollPatternContext> pattern;  // absent when the element has none
    HHOOK hook = nullptr;
    bool inHook = false;
    int wheelsSent = 0;  // synthetic wheel events sent (posted or input) in this run
    // The wheels sent until reachedUntil have been handled by the target's thread; it was seen at reachedSeenAt.
    // The no-movement rules count from when the first wheel since the last movement was seen handled
    // (unmovedFrom): a window that has not yet run to take the wheel is not a page standing at its end.
    uint64_t reachedUntil = 0, reachedSeenAt = 0, lastAnswerAsked = 0, unmovedFrom = 0;
    // The target's thread kept a question waiting too long; when it answered again.
    bool targetBehind = false;
    uint64_t targetBackAt = 0;
    // Wheels sent since the last movement, and when the one was sent after which their lack of movement counts.
    int wheelsSinceMove = 0;
    uint64_t judgeWheelAt = 0;
    std::unique_ptr<TargetProbe> probe;
    std::atomic<int> userWheelSum{0};
};

// The view of the canvas: the preview strip and its thumb, browsing, and the pan and edge-scroll drags.
struct LongView {
    bool browse = false, thumbDrag = false, panDrag = false, autoScrollDrag = false, browseSuspended = false;
    POINT panDragStart{};
    POINT lastPan{};
    float fraction = 1;
    bool atStart = false, atEnd = true;
    float previewOffset = 0, previewHeight = 0, previewVisible = 0, previewWidth = 0;
    RECT previewRect{};  // client coordinates of the capture window; empty without a preview
    uint64_t lastPreviewRebuild = 0;
};

// The crop of the result (canvas rows cut at the top and the bottom) and the dragged crop line.
struct LongCrop {
    int top = 0, bottom = 0;
    int drag = -1;  // -1 none, 0 top, 1 bottom
    bool dragInView = false, edited = false;
};

// A chip text and the scale and text it was laid out for.
struct LongChipText {
    Microsoft::WRL::ComPtr<IDWriteTextLayout> layout;
    float scale = 0;
    std::wstring key;
};

// Paint resources, made on the graphics device and drawn by the capture window.
struct LongPaintKit {
    Microsoft::WRL::ComPtr<ID2D1Bitmap> previewBitmap;  // the whole canvas, previewWidth x previewHeight
    Microsoft::WRL::ComPtr<ID2D1Bitmap> viewBitmap;     // the rows of viewRange scaled to the selection width
    int viewBitmapFirst = -1, viewBitmapRows = -1, viewBitmapFrames = -1;
    Microsoft::WRL::ComPtr<ID2D1SolidColorBrush> whiteBrush, shadeBrush, viewBackBrush, accentHalfBrush;
    // The crop lines: opaque accent, the black 0.55 over cut rows and the dashes of the lines in the view.
    Microsoft::WRL::ComPtr<ID2D1SolidColorBrush> accentBrush, cutBrush;
    // The loupe over a dragged crop line: its dark box and its shadow.
    Microsoft::WRL::ComPtr<ID2D1SolidColorBrush> loupeBrush, loupeShadowBrush;
    bool loupeEnabled = true;
    Microsoft::WRL::ComPtr<ID2D1StrokeStyle> dashStyle;
    LongChipText hintText, tooFastText, statusText;
    D2D1_RECT_F statusRect{};
    D2D1_POINT_2F statusOrigin{};
};

class LongCapture {
public:
    using ChipText = LongChipText;
    explicit LongCapture(CaptureSurface* owner);
    ~LongCapture();

    ToolLong* bar = nullptr;
    bool running = false, finished = false, paused = false, manual = false;
    bool barsHidden = false;
    int rowsInView = 0;  // selection height H
    int width = 0;       // selection width
    // The clock (ms); tests put a fake one here.
    std::function<uint64_t()> clock = [] { return GetTickCount64(); };
    // Worker threads run the grab and stitch rounds; tests switch them off and call the rounds themselves.
    bool useThreads = true;
    // Most canvas rows of a run (the memory cap may allow fewer).
    int rowCap = 36000;
    std::wstring statusKey;  // language key of the final status, empty while none
    bool tooFastShown = false;

    LongGrab grab;
    LongStitch stitch;
    LongScroll scroll;
    LongView view;
    LongCrop crop;
    LongPaintKit paint;

    // ---- engine (LongCapture.cpp)
    void begin(bool manualRun);
    void toggle();
    void setPaused(bool pause);
    void resumeAuto();
    void switchToManual();
    void stop();
    // True when the settled frame matched the end of the canvas.
    bool settleTail();
    void setCaptureExclusion(bool on);
    void syncToolbar();
    // Stops grabbing and its threads, removes the mouse hook and gives the window back its display affinity.
    void shutdown();
    // Timer entry points.
    void autoScrollTick();
    void statusTick();
    void edgeScrollTick();
    // The capture window's wheel (toolkit delta) at a client point in the scrolling stage; true when consumed.
    bool onWheel(POINT client, float delta);
    // One frame of the grab rectangle with a grab method into pixels; true when it has the full size. Method 0
    // hides the capture window and the bar from the capture meanwhile.
    bool grabWith(std::vector<uint8_t>& pixels, int method);
    // The grab method choice with the black-frame rule; empty without a frame.
    std::vector<uint8_t> grabSelection();
    // One round of each worker; the threads loop over them. The grab round reads the session when there is one.
    void grabRound(ScrollFrameSession* session = nullptr);
    bool stitchRound();
    void startThreads();
    void stopThreads();
    bool threadsRunning() const { return grab.running.load() || stitch.running.load(); }
    HWND targetWindow();
    // The scroll pattern of the element at the scrolling point (or of one of its parents); none when not found.
    void findScrollPattern();
    // The tick's scrolling through the scroll pattern; false when there is none or it failed (the wheel scrolls).
    bool scrollPatternStep(uint64_t now, double dt);
    bool wheelAtCentre(int delta);
    void installHook();
    void removeHook();
    // A low-level mouse event that is not the engine's own (from the hook).
    void onUserMouse(WPARAM message, POINT screen, int wheelDelta);
    // The selection in client pixels of the capture window, and its top-left corner on the screen.
    RECT selectionClient() const;
    POINT clientOrigin() const;
    float scale() const;
    void repaint();

    // ---- view and editing (LongCaptureView.cpp)
    bool onMouseDown(POINT client);
    bool pressView(POINT client);
    bool hitPreview(POINT client);
    bool hitView(POINT client);
    bool isViewInteractive();
    void onMouseMove(POINT client);
    void onMouseUp(POINT client);
    bool rebuildPreview();
    void layoutPreview();
    float previewScale() const;
    float thumbHeight() const;
    void syncPreviewOffset(float fraction);
    float positionFraction() const;
    bool viewRange(float& viewScale, int& first, int& rows) const;
    POINT viewToCanvas(POINT client) const;
    void refreshViewBitmap();
    void setViewFraction(float fraction);
    void scrollViewBy(float pixels);
    void dragThumbTo(float y);
    // The view fraction from the pointer's place in the strip at the current offset: the thumb follows it.
    void thumbFollows(float y);
    void armEdgeScroll();
    int hitPreviewHandle(POINT client);
    int hitViewHandle(POINT client);
    bool beginViewHandleDrag(POINT client);
    void dragPreviewHandle(int handle, float y);
    void dragViewHandle(int handle, float y);
    void setCrop(int handle, int row);
    void beginBrowse();
    void endBrowse();
    void updateWindowRegion();
    void updateCursor();
    void setEditing(bool on);
    // The result: the kept rows [first, end) of the canvas with the shapes drawn over them.
    bool composeResult(std::vector<uint8_t>& out, int* height);
    // The kept rows of the canvas.
    void keptRows(int& first, int& end) const;

    // ---- paint resources and chips (LongCapturePaint.cpp)
    void createBrushes(ID2D1DeviceContext* dc);
    void createCropResources(ID2D1DeviceContext* dc);
    // The monitor scale of the selection, for the chips.
    float hintScale() const;
    // The chip's text laid out for the key at the hint scale (kept while scale and key are unchanged).
    IDWriteTextLayout* chipLayout(ChipText& text, const wchar_t* key);
    // Where a chip with this text sits over the selection, and the origin of its text.
    bool chipBox(IDWriteTextLayout* layout, D2D1_RECT_F& box, D2D1_POINT_2F& origin) const;
    // A chip of the text in the 68 percent black with white text; false when it has no place.
    bool drawChip(ID2D1DeviceContext* dc, IDWriteTextLayout* layout, float radius, D2D1_RECT_F* box = nullptr,
                  D2D1_POINT_2F* origin = nullptr);
    // Whether the view of the canvas covers the selection.
    bool viewShown() const;

    // ---- tool bar (ToolLong.cpp)
    void createToolbar();
    void placeToolbar();
    void raiseToolbar();

private:
    CaptureSurface* owner;
    bool reachedBottom = false;  // the run ended because the page stood still at its end
    bool exclusionOn = false;

    void startAutoScroll();
    // The steps of the automatic-scroll tick: the user holding the view pauses it; the tick's length in seconds;
    // how long the wheels sent have moved nothing; the stop rule (true when it ended the run); the wheel's pace.
    bool userHoldsView() const;
    double tickSeconds(uint64_t now);
    uint64_t unmovedTime(uint64_t now);
    bool stopRuleEnds(uint64_t now, uint64_t unmoved);
    bool endRun(bool atBottom);
    void paceWheel(uint64_t now, double dt);
    // Whether the stitcher has taken in the pictures grabbed so far and placed the last, so that the next wheel
    // may follow.
    bool caughtUp(uint64_t now) const;
    void adapt(uint64_t now);
    void sendOneWheel();
    // A scroll was asked for (a wheel, or a scroll-pattern step): the no-movement rules count from the first since
    // the last movement. A scroll-pattern step is handled when asked; a posted or injected wheel once the target's
    // thread is known to have taken it.
    void noteScrollSent(bool handled = true);
    // Enough wheels (or scroll-pattern steps) since the last movement have been handled for their lack of movement
    // to tell something.
    bool enoughWheelsHandled() const;
    // Takes the target's answers and asks it again while wheels wait to be known handled.
    void probeTarget(uint64_t now);
    // The first scrolling of an automatic run: its rules count from here.
    void noteScrollingStarted();
    std::vector<HWND> ownWindows() const;
};
