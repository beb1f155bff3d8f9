// The scroll engine on a real capture window: stop rules, speed adaptation, crops and composing with a fake clock
// and a scripted frame source; and a real run over a scrolling window of another process under Wine, saved through
// the bar's save dialog.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <cstdio>
#include <cstring>
#include <thread>

#include "Annot/ShapeBox.h"
#include "Annot/ShapeStore.h"
#include "Capture/CaptureTestSupport.h"
#include "Core/Setting.h"
#include "Nimb/Util.h"
#include "Support/DialogDriver.h"
#include "Support/Pixels.h"
#include "Support/TestUtil.h"
#include "Tool/ToolCap.h"
#include "Scroll/LongCapture.h"
#include "Scroll/TestPage.h"

namespace {

constexpr int kW = 320, kH = 240;
constexpr RECT kSelection{200, 150, 200 + kW, 150 + kH};

// Frames of a page at a scripted offset; "animate" changes a small patch on every grab without scrolling.
class ScriptedSource : public ScrollFrameSource {
public:
    explicit ScriptedSource(const TestPage* page) : page(page) {}
    std::vector<uint8_t> grab(const RECT& r, const std::vector<HWND>&) override {
        if (r.right - r.left != page->width || r.bottom - r.top != kH) return {};
        std::vector<uint8_t> frame = page->frame(offset, kH);
        if (animate) {
            ++counter;
            for (int y = 100; y < 116; ++y)
                for (int x = 150; x < 166; ++x) {
                    uint8_t* p = &frame[(size_t(y) * page->width + x) * 4];
                    p[0] = uint8_t(counter * 37), p[1] = uint8_t(counter * 91), p[2] = uint8_t(counter * 13);
                }
        }
        return frame;
    }
    const TestPage* page;
    int offset = 0;
    bool animate = false;
    int counter = 0;
};

class LongCaptureRun : public CaptureSettingTest {
protected:
    void SetUp() override {
        CaptureSettingTest::SetUp();
        AppScrollMemory::clear();
        // The pointer away from the selection and its strip: one left over the strip by an earlier test hovers it.
        SetCursorPos(1500, 900);
    }
    // A capture window with the selection, in scrolling mode with a new engine (as starting a scrolling capture
    // does); fake clock, no worker threads, the scripted source for every grab method.
    LongCapture* openEngine(RECT selection = kSelection, bool scripted = true) {
        window = CaptureTest::openWithSelection(selection);
        if (!window) return nullptr;
        window->stage = WinCap::Scrolling;
        if (window->toolCap) window->toolCap->hide();
        window->longCapture = std::make_unique<LongCapture>(window);
        LongCapture* engine = window->longCapture.get();
        if (scripted) {
            source = std::make_shared<ScriptedSource>(&page);
            engine->grab.sources = {source, source, source};
            engine->useThreads = false;
            engine->grab.firstFrameDelay = 0;
            engine->clock = [this] { return now; };
        }
        engine->createToolbar();
        return engine;
    }
    // One 16 ms step: a grab, a stitch, the scroll tick, and the status tick every 60 ms.
    void step(LongCapture* engine, int ms = 16) {
        now += ms;
        engine->grabRound();
        engine->stitchRound();
        engine->autoScrollTick();
        if (now - lastStatus >= 60) {
            lastStatus = now;
            engine->statusTick();
        }
    }
    // Steps until the engine finishes or the fake time limit passes; the page scrolls by rowsPerStep until its end.
    void runUntilFinished(LongCapture* engine, int rowsPerStep, uint64_t limitMs = 20000) {
        const uint64_t end = now + limitMs;
        while (!engine->finished && now < end) {
            if (rowsPerStep) {
                const int before = source->offset;
                source->offset = std::min(source->offset + rowsPerStep, page.height - kH);
                if (source->offset != before) lastScroll = now + 16;
            }
            step(engine);
        }
    }

    TestPage page{kW, 2400, 0x5eed};
    std::shared_ptr<ScriptedSource> source;
    WinCap* window = nullptr;
    uint64_t now = 100000, lastStatus = 0, lastScroll = 0;
};

TEST_F(LongCaptureRun, StopRulesEndTheRunWithTheirStatus) {
    struct Case {
        const char* name;
        bool emptySelection, animate;
        int rowsPerStep, rowCap;
        const wchar_t* status;
    } cases[] = {
        {"selection of zero size", true, false, 0, 0, L"long.stitchStopped"},
        {"page stops scrolling", false, false, 24, 0, L"long.reachedBottom"},
        {"animation without scrolling", false, true, 0, 0, L"long.stitchStopped"},
        {"row cap reached", false, false, 24, 600, L"long.tooLong"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LongCapture* engine = openEngine();
        ASSERT_NE(engine, nullptr);
        if (c.emptySelection) window->cutMask->selection = D2D1::RectF(200, 150, 200, 150);
        if (c.rowCap) engine->rowCap = c.rowCap;
        source->animate = c.animate;
        const uint64_t start = now;
        lastScroll = now;
        engine->begin(false);
        if (c.emptySelection) {
            EXPECT_TRUE(engine->finished);
            EXPECT_FALSE(engine->running);
        }
        runUntilFinished(engine, c.rowsPerStep);
        EXPECT_TRUE(engine->finished);
        EXPECT_EQ(engine->statusKey, c.status);
        if (std::wstring(c.status) == L"long.reachedBottom") {
            // About 0.9 s after the last movement.
            EXPECT_GE(now - lastScroll, 900u);
            EXPECT_LE(now - lastScroll, 1100u);
        }
        if (c.animate) {
            // 0.9 s without movement, then 3 s of stall.
            EXPECT_GE(now - start, 3900u);
            EXPECT_LE(now - start, 4200u);
        }
        if (c.rowCap) {
            EXPECT_LE(engine->stitch.rows, c.rowCap);
        }
        TearDown();
        SetUp();
    }
}

TEST_F(LongCaptureRun, UnplacedMovedFramesWarnAndSlowTheScrollingDown) {
    TestPage other(kW, 1200, 0xbad);
    auto feedUnplaced = [&](LongCapture* engine, int frames) {
        // Frames of another page that move against each other but fit nowhere in the canvas.
        auto strange = std::make_shared<ScriptedSource>(&other);
        engine->grab.sources = {strange, strange, strange};
        for (int i = 0; i <= frames; ++i) {
            strange->offset = 30 * i;
            now += 4;
            engine->grabRound();
            engine->stitchRound();
        }
    };
    {
        SCOPED_TRACE("three in a row show the warning for 1.6 s");
        LongCapture* engine = openEngine();
        ASSERT_NE(engine, nullptr);
        engine->begin(true);
        ASSERT_TRUE(engine->running);
        feedUnplaced(engine, 3);
        const uint64_t warned = now;
        engine->statusTick();
        EXPECT_TRUE(engine->tooFastShown);
        now = warned + 1500;
        engine->statusTick();
        EXPECT_TRUE(engine->tooFastShown);
        now = warned + 1650;
        engine->statusTick();
        EXPECT_FALSE(engine->tooFastShown);
        TearDown();
        SetUp();
    }
    {
        SCOPED_TRACE("two in one adaptation window cut the step by 20 percent");
        LongCapture* engine = openEngine();
        ASSERT_NE(engine, nullptr);
        engine->begin(false);
        ASSERT_TRUE(engine->running);
        const double stepBefore = engine->scroll.wheelStep, periodBefore = engine->scroll.wheelPeriod;
        feedUnplaced(engine, 2);
        now += 50;  // past the first (48 ms) window
        engine->autoScrollTick();
        EXPECT_NEAR(engine->scroll.wheelStep, stepBefore * 0.8, 1e-9);
        EXPECT_NEAR(engine->scroll.wheelPeriod, std::min(periodBefore / 0.8, 80.0), 1e-9);
    }
}

// "Reached the bottom" only at the bottom, and a canvas of the page's rows in their places whatever the run met: a
// UI thread held up for a second (its tick comes before the grab and the stitcher have seen anything new), or a
// page that scrolls away faster than frames can follow (the stitcher loses it and the run says so).
TEST_F(LongCaptureRun, BottomIsSaidOnlyAtTheBottom) {
    struct Case {
        const char* name;
        int rowsPerStep, holdUpAtMs;
        const wchar_t* status;
    } cases[] = {
        {"ticks held up for a second", 6, 1200, L"long.reachedBottom"},
        {"page runs away from the frames", 300, 0, L"long.stitchStopped"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LongCapture* engine = openEngine();
        ASSERT_NE(engine, nullptr);
        const uint64_t start = now;
        engine->begin(false);
        ASSERT_TRUE(engine->running);
        bool heldUp = false;
        while (!engine->finished && now < start + 30000) {
            source->offset = std::min(source->offset + c.rowsPerStep, page.height - kH);
            if (c.holdUpAtMs && !heldUp && now - start >= uint64_t(c.holdUpAtMs)) {
                heldUp = true;
                now += 1000;
                engine->autoScrollTick();  // late, before the grab and the stitcher see the page move
            }
            step(engine);
        }
        ASSERT_TRUE(engine->finished);
        EXPECT_EQ(engine->statusKey, c.status);
        {
            // Let go of the engine's lock before the engine goes with the fixture.
            std::lock_guard<std::mutex> lock(engine->stitch.canvasMutex);
            const LongStitcher& s = engine->stitch.stitcher;
            for (int r = 0; r < s.canvasRows(); ++r)
                ASSERT_EQ(std::memcmp(s.canvasPixels() + size_t(r) * kW * 4, page.row(r), kW * 4), 0)
                    << "canvas row " << r;
            if (engine->statusKey == L"long.reachedBottom") EXPECT_EQ(s.canvasRows(), page.height);
        }
        TearDown();
        SetUp();
    }
}

// The grab and stitch threads stamp their times while a tick that read the clock before is still running: a frame
// stamped after the tick's time is no sign that frames stopped coming or that the picture stood still.
TEST_F(LongCaptureRun, AFrameStampedAfterTheTickReadTheClockEndsNothing) {
    LongCapture* engine = openEngine();
    ASSERT_NE(engine, nullptr);
    engine->begin(false);
    ASSERT_TRUE(engine->running);
    for (int i = 0; i < 60; ++i) {  // a second of scrolling
        source->offset += 6;
        step(engine);
    }
    ASSERT_FALSE(engine->finished);
    engine->grab.lastGrab = engine->grab.lastChange = now + 5;
    engine->autoScrollTick();
    EXPECT_FALSE(engine->finished) << Nimb::toUtf8(engine->statusKey);
}

// A finished engine whose canvas is the first rows of the page.
void loadCanvas(LongCapture* engine, const TestPage& page, int rows) {
    std::lock_guard<std::mutex> lock(engine->stitch.canvasMutex);
    ASSERT_TRUE(engine->stitch.stitcher.start(page.row(0), page.width, rows, page.rowBytes(), 36000));
    engine->stitch.rows = rows;
    engine->width = page.width;
    engine->rowsInView = kH;
    engine->finished = true;
}

TEST_F(LongCaptureRun, CropsKeepAtLeastFortyRowsAndTheResultIsTheKeptRows) {
    LongCapture* engine = openEngine();
    ASSERT_NE(engine, nullptr);
    loadCanvas(engine, page, 1000);
    struct Case {
        int top, bottomRow;  // the dragged rows of the two handles
        int keptFirst, keptRows;
    } cases[] = {
        {0, 1000, 0, 1000},    // no crop: every row
        {100, 950, 100, 850},  // n = 100, m = 50
        {700, 720, 700, 40},   // the bottom handle stops 40 rows below the top one
        {990, 1000, 960, 40},  // the top handle stops 40 rows above the end
        {-50, 2000, 0, 1000},  // outside the canvas
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.top << ".." << c.bottomRow);
        engine->crop.top = engine->crop.bottom = 0;
        engine->setCrop(0, c.top);
        engine->setCrop(1, c.bottomRow);
        std::vector<uint8_t> out;
        int height = 0;
        ASSERT_TRUE(engine->composeResult(out, &height));
        EXPECT_EQ(height, c.keptRows);
        ASSERT_EQ(out.size(), size_t(kW) * 4 * c.keptRows);
        EXPECT_TRUE(std::equal(out.begin(), out.end(), page.row(c.keptFirst)));
        EXPECT_GE(engine->stitch.rows - engine->crop.top - engine->crop.bottom, 40);
    }
}

TEST_F(LongCaptureRun, TallCanvasComposesWithItsShapesInBands) {
    LongCapture* engine = openEngine();
    ASSERT_NE(engine, nullptr);
    TestPage tall(kW, 20000, 0x7a11);
    loadCanvas(engine, tall, 20000);
    window->ensureAnnotation();
    auto rect = std::make_unique<ShapeRect>(window);
    rect->setBox(D2D1::RectF(40, 19900, 200, 19950));
    rect->setColor(D2D1::ColorF(0, 0, 1, 1));
    window->shapeStore->append(std::move(rect));

    std::vector<uint8_t> out;
    int height = 0;
    ASSERT_TRUE(engine->composeResult(out, &height));
    ASSERT_EQ(height, 20000);
    ASSERT_EQ(out.size(), tall.pixels.size());
    int firstChanged = -1, lastChanged = -1;
    for (int y = 0; y < 20000; ++y)
        if (!std::equal(tall.row(y), tall.row(y) + kW * 4, out.begin() + size_t(y) * kW * 4)) {
            if (firstChanged < 0) firstChanged = y;
            lastChanged = y;
        }
    // The rectangle's outline at its canvas rows, every other row the canvas.
    EXPECT_GE(firstChanged, 19890);
    EXPECT_LE(firstChanged, 19902);
    EXPECT_GE(lastChanged, 19948);
    EXPECT_LE(lastChanged, 19960);
    const uint8_t* edge = &out[(size_t(19900) * kW + 120) * 4];
    EXPECT_GT(edge[0], 200);  // blue
    EXPECT_LT(edge[2], 60);
}

TEST_F(LongCaptureRun, CanvasNotTallerThanTheSelectionHasNoThumbDragEdgeScrollOrCrop) {
    LongCapture* engine = openEngine();
    ASSERT_NE(engine, nullptr);
    loadCanvas(engine, page, kH);
    engine->bar->editing = true;
    ASSERT_TRUE(engine->rebuildPreview());
    ASSERT_GT(engine->view.previewVisible, 0);
    const RECT strip = engine->view.previewRect;
    const POINT centre{(strip.left + strip.right) / 2, (strip.top + strip.bottom) / 2};
    for (POINT p : {centre, POINT{centre.x, strip.top + 1}, POINT{centre.x, strip.bottom - 2}}) {
        EXPECT_EQ(engine->hitPreviewHandle(p), -1);
        EXPECT_FALSE(engine->onMouseDown(p));
        EXPECT_FALSE(engine->view.thumbDrag);
    }
    const float offset = engine->view.previewOffset;
    engine->view.thumbDrag = true;  // even a forced drag does not scroll the strip
    engine->edgeScrollTick();
    EXPECT_EQ(engine->view.previewOffset, offset);
    engine->view.thumbDrag = false;
}

TEST_F(LongCaptureRun, ToolBarSizesAndKeepsTheDraggedPlace) {
    LongCapture* engine = openEngine();
    ASSERT_NE(engine, nullptr);
    ToolLong* bar = engine->bar;
    ASSERT_TRUE(bar && bar->hwnd);
    ASSERT_TRUE(TestUtil::pumpUntil([&] { return IsWindowVisible(bar->hwnd); }, std::chrono::seconds(15)));
    const float s = bar->barScale;
    auto size = [&] {
        RECT r{};
        GetWindowRect(bar->hwnd, &r);
        return SIZE{r.right - r.left, r.bottom - r.top};
    };
    EXPECT_EQ(size().cx, LONG(std::floor(254 * s)));
    EXPECT_EQ(size().cy, LONG(std::floor(42 * s)));
    // Every place the bar takes on its way into edit mode, as the window system saw it: the wide bar never stands
    // where the narrow one stood, it takes its new width and place in one step.
    static HWND watched;
    static std::vector<RECT> places;
    watched = bar->hwnd;
    places.clear();
    HHOOK hook = SetWindowsHookExW(
        WH_CALLWNDPROC,
        [](int code, WPARAM wParam, LPARAM lParam) -> LRESULT {
            const auto* call = reinterpret_cast<const CWPSTRUCT*>(lParam);
            if (code == HC_ACTION && call->hwnd == watched && call->message == WM_WINDOWPOSCHANGED) {
                RECT r{};
                GetWindowRect(call->hwnd, &r);
                places.push_back(r);
            }
            return CallNextHookEx(nullptr, code, wParam, lParam);
        },
        nullptr, GetCurrentThreadId());
    RECT narrow{}, wide{};
    GetWindowRect(bar->hwnd, &narrow);
    engine->setEditing(true);
    UnhookWindowsHookEx(hook);
    GetWindowRect(bar->hwnd, &wide);
    ASSERT_FALSE(places.empty());
    for (const RECT& r : places)
        EXPECT_TRUE(EqualRect(&r, &narrow) || EqualRect(&r, &wide)) << r.left << "," << r.top << " " << r.right;
    EXPECT_EQ(size().cx, LONG(std::floor(540 * s)));
    EXPECT_EQ(size().cy, LONG(std::floor(42 * s)));
    engine->setEditing(false);
    EXPECT_EQ(size().cx, LONG(std::floor(254 * s)));

    // The user drags the bar by its handle.
    RECT before{};
    GetWindowRect(bar->hwnd, &before);
    const int hx = before.left + int(12 * s + 12 * s), hy = before.top + int(21 * s);
    ASSERT_TRUE(CaptureTest::pointAt(*bar, hx, hy));  // resized, the bar is drawn anew first
    CaptureTest::xdotool("mousedown 1");
    TestUtil::pumpUntil([&] { return bar->dragging; }, std::chrono::seconds(15));
    CaptureTest::xdotool("mousemove " + std::to_string(hx - 150) + " " + std::to_string(hy - 90));
    TestUtil::pumpUntil(
        [&] {
            RECT r{};
            GetWindowRect(bar->hwnd, &r);
            return r.left == before.left - 150;
        },
        std::chrono::seconds(15));
    CaptureTest::xdotool("mouseup 1");
    ASSERT_TRUE(TestUtil::pumpUntil([&] { return !bar->dragging; }, std::chrono::seconds(15)));
    RECT dragged{};
    GetWindowRect(bar->hwnd, &dragged);
    EXPECT_EQ(dragged.left, before.left - 150);
    EXPECT_EQ(dragged.top, before.top - 90);
    engine->placeToolbar();
    engine->setEditing(true);
    engine->setEditing(false);
    RECT after{};
    GetWindowRect(bar->hwnd, &after);
    EXPECT_EQ(after.left, dragged.left);
    EXPECT_EQ(after.top, dragged.top);
}

TEST_F(LongCaptureRun, ClipboardButtonKeepsTheWindowWhenNothingWasDelivered) {
    LongCapture* engine = openEngine();
    ASSERT_NE(engine, nullptr);
    // Rows counted but no canvas: composing fails.
    engine->finished = true;
    engine->stitch.rows = 10;
    engine->bar->onItemClick(L"clipboard");
    TestUtil::pumpUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_TRUE(WinCap::instance && IsWindow(window->hwnd));
}

// ---- scrolling through the element's scroll pattern

// A scroll pattern over the scripted page: the vertical percent moves the page; it can refuse the percent, take it
// without moving, or fail to report it.
class FakeScrollPattern final : public IUIAutomationScrollPattern {
public:
    enum Fault { None, SetFails, Ignores, ReadFails };
    FakeScrollPattern(ScriptedSource* source, int range, Fault fault) : source(source), range(range), fault(fault) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (iid != __uuidof(IUnknown) && iid != __uuidof(IUIAutomationScrollPattern)) {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        *out = this;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --refs;
        if (left == 0) delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE SetScrollPercent(double horizontal, double vertical) override {
        ++sets;
        if (horizontal != kUiaScrollPatternNoScroll) horizontalTouched = true;
        if (vertical <= percent || vertical > 100) backwards = true;
        if (fault == SetFails) return E_FAIL;
        if (fault == Ignores) return S_OK;
        percent = vertical;
        source->offset = int(std::lround(percent / 100 * range));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_CurrentVerticalScrollPercent(double* value) override {
        if (fault == ReadFails) return E_FAIL;
        *value = percent;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Scroll(UiaScrollAmount, UiaScrollAmount) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_CurrentHorizontalScrollPercent(double*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_CurrentHorizontalViewSize(double*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_CurrentVerticalViewSize(double*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_CurrentHorizontallyScrollable(BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_CurrentVerticallyScrollable(BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_CachedHorizontalScrollPercent(double*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_CachedVerticalScrollPercent(double*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_CachedHorizontalViewSize(double*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_CachedVerticalViewSize(double*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_CachedHorizontallyScrollable(BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_CachedVerticallyScrollable(BOOL*) override { return E_NOTIMPL; }

    ScriptedSource* source;
    int range;
    Fault fault;
    ULONG refs = 1;
    double percent = 0;
    int sets = 0;
    bool horizontalTouched = false, backwards = false;
};

TEST_F(LongCaptureRun, ScrollPatternStepOrTheWheelWhenItFails) {
    struct Case {
        const char* name;
        FakeScrollPattern::Fault fault;
    } cases[] = {
        {"the pattern scrolls the page to its end", FakeScrollPattern::None},
        {"setting the percent fails", FakeScrollPattern::SetFails},
        {"the percent is taken but nothing moves", FakeScrollPattern::Ignores},
        {"the percent cannot be read back", FakeScrollPattern::ReadFails},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LongCapture* engine = openEngine();
        ASSERT_NE(engine, nullptr);
        engine->begin(false);
        ASSERT_TRUE(engine->running);
        // Nothing under the selection offers the pattern here: the run scrolls with the wheel unless given one.
        EXPECT_FALSE(engine->scroll.pattern);
        const int range = page.height - kH;
        Microsoft::WRL::ComPtr<FakeScrollPattern> fake;
        fake.Attach(new FakeScrollPattern(source.get(), range, c.fault));
        auto context = std::make_unique<ScrollPatternContext>();
        context->pattern = fake;
        context->extent = range;
        context->current = context->initial = 0;
        engine->scroll.pattern = std::move(context);

        for (int i = 0; i < 25; ++i) step(engine);  // 400 ms
        EXPECT_FALSE(fake->horizontalTouched);
        EXPECT_FALSE(fake->backwards);
        if (c.fault == FakeScrollPattern::None) {
            EXPECT_TRUE(engine->scroll.pattern->verified);
            EXPECT_FALSE(engine->scroll.pattern->failed);
            EXPECT_EQ(engine->scroll.wheelsSent, 0);
            // About the selection's height in rows a second.
            EXPECT_NEAR(source->offset, 0.4 * kH, 12);
            runUntilFinished(engine, 0);
            EXPECT_EQ(engine->statusKey, L"long.reachedBottom");
            EXPECT_EQ(engine->stitch.rows, page.height);
            EXPECT_EQ(fake->percent, 100);
            EXPECT_EQ(engine->scroll.wheelsSent, 0);
        } else {
            ASSERT_TRUE(engine->scroll.pattern);
            EXPECT_TRUE(engine->scroll.pattern->failed);
            EXPECT_GT(engine->scroll.wheelsSent, 10) << "the wheel takes over";
            // Refused at once, or tried until the read-back after 160 ms.
            if (c.fault == FakeScrollPattern::SetFails) {
                EXPECT_EQ(fake->sets, 1);
            } else {
                EXPECT_GE(fake->sets, 10);
            }
            const int sets = fake->sets;
            step(engine);
            EXPECT_EQ(fake->sets, sets) << "a failed pattern is left alone";
        }
        engine->stop();
        EXPECT_FALSE(engine->scroll.pattern) << "released by the stop";
        TearDown();
        SetUp();
    }
}

// ---- the grab thread's capture session

// Frames of the page that move a few rows with every grab, whichever source takes it.
struct MovingPage {
    const TestPage* page;
    std::atomic<int> grabs{0};
    std::vector<uint8_t> next() { return page->frame(std::min(5 * grabs++, page->height - kH), kH); }
};

class CountingSource : public ScrollFrameSource {
public:
    CountingSource(MovingPage* page, bool works) : page(page), works(works) {}
    std::vector<uint8_t> grab(const RECT&, const std::vector<HWND>&) override {
        ++calls;
        return works ? page->next() : std::vector<uint8_t>{};
    }
    MovingPage* page;
    bool works;
    std::atomic<int> calls{0};
};

struct SessionLog {
    bool startWorks = true, framesWork = true;
    std::atomic<int> made{0}, starts{0}, stops{0}, frames{0};
    RECT rect{};
    std::vector<HWND> ownWindows;
};

class FakeSession : public ScrollFrameSession {
public:
    FakeSession(SessionLog* log, MovingPage* page) : log(log), page(page) {}
    bool start(const RECT& rectangle, const std::vector<HWND>& own) override {
        ++log->starts;
        log->rect = rectangle;
        log->ownWindows = own;
        return log->startWorks;
    }
    std::vector<uint8_t> grabFrame(const RECT&, int timeoutMs) override {
        EXPECT_EQ(timeoutMs, 150);
        if (!log->framesWork) return {};
        ++log->frames;
        return page->next();
    }
    void stop() override { ++log->stops; }
    bool allExcluded() const override { return true; }
    SessionLog* log;
    MovingPage* page;
};

TEST_F(LongCaptureRun, GrabThreadKeepsOneCaptureSessionForTheRun) {
    struct Case {
        const char* name;
        bool gdiWorks, sessionStarts, sessionFrames;
        int method;
        bool sessionFramesUsed;
    } cases[] = {
        {"capture chosen: one session gives every frame", false, true, true, kGrabWgc, true},
        {"the session does not start: a one-frame grab each round", false, false, true, kGrabWgc, false},
        {"the session gives no frames: a one-frame grab for those rounds", false, true, false, kGrabWgc, false},
        {"GDI chosen: no session", true, true, true, kGrabGdi, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LongCapture* engine = openEngine();
        ASSERT_NE(engine, nullptr);
        MovingPage moving{&page};
        auto wgcOnce = std::make_shared<CountingSource>(&moving, true);
        auto dxgi = std::make_shared<CountingSource>(&moving, false);
        auto gdi = std::make_shared<CountingSource>(&moving, c.gdiWorks);
        engine->grab.sources = {wgcOnce, dxgi, gdi};
        SessionLog log;
        log.startWorks = c.sessionStarts;
        log.framesWork = c.sessionFrames;
        engine->grab.newSession = [&] {
            ++log.made;
            return std::make_unique<FakeSession>(&log, &moving);
        };
        engine->useThreads = true;
        engine->clock = [] { return GetTickCount64(); };

        engine->begin(true);
        ASSERT_TRUE(engine->running);
        ASSERT_TRUE(engine->threadsRunning());
        EXPECT_EQ(engine->grab.method, c.method);
        const int onceAtStart = wgcOnce->calls, grabsAtStart = moving.grabs;
        ASSERT_TRUE(TestUtil::pumpUntil([&] { return moving.grabs >= grabsAtStart + 20; }, std::chrono::seconds(30)));
        const int onceWhileRunning = wgcOnce->calls;
        const bool excludedWhileRunning = engine->grab.ownWindowsExcluded;
        engine->setPaused(true);  // joins the grab thread
        ASSERT_FALSE(engine->threadsRunning());

        const int sessions = c.method == kGrabWgc ? 1 : 0;
        EXPECT_EQ(log.made.load(), sessions);
        EXPECT_EQ(log.starts.load(), sessions);
        EXPECT_EQ(log.stops.load(), c.sessionStarts ? sessions : 0);
        EXPECT_EQ(excludedWhileRunning, sessions && c.sessionStarts);
        EXPECT_FALSE(engine->grab.ownWindowsExcluded.load());
        if (sessions) {
            EXPECT_TRUE(EqualRect(&log.rect, &engine->grab.rect));
            EXPECT_EQ(log.ownWindows, (std::vector<HWND>{window->hwnd, engine->bar->hwnd}));
        }
        if (c.sessionFramesUsed) {
            EXPECT_GE(log.frames.load(), 20);
            EXPECT_EQ(onceWhileRunning, onceAtStart) << "no one-frame grabs beside the session";
            EXPECT_GT(engine->stitch.rows, kH) << "the session's frames reach the canvas";
        } else if (c.method == kGrabWgc) {
            EXPECT_EQ(log.frames.load(), 0);
            EXPECT_GE(onceWhileRunning, onceAtStart + 20);
        } else {
            EXPECT_EQ(wgcOnce->calls.load(), 0);
        }

        // Resuming starts the grab thread with a session of its own; the stop ends every session.
        engine->setPaused(false);
        ASSERT_TRUE(engine->threadsRunning());
        const int grabsAtResume = moving.grabs;
        ASSERT_TRUE(TestUtil::pumpUntil([&] { return moving.grabs >= grabsAtResume + 5; }, std::chrono::seconds(30)));
        EXPECT_EQ(log.made.load(), 2 * sessions);
        engine->stop();
        EXPECT_FALSE(engine->threadsRunning());
        EXPECT_EQ(log.stops.load(), c.sessionStarts ? log.starts.load() : 0);
        TearDown();
        SetUp();
    }
}

// ---- a real scrolling window of another process

constexpr int kPageRows = 900, kRowsPerNotch = 40;

// Helper mode: a window at (argv[2], argv[3]) whose client area (kW x kH) shows the rows of the test page from its
// scroll offset; WM_MOUSEWHEEL scrolls it by 40 rows a notch (120 units). Sets the event argv[4] once shown.
struct PageWindow {
    static inline TestPage* page = nullptr;
    static inline double offset = 0;
    static LRESULT CALLBACK proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
        if (m == WM_MOUSEWHEEL) {
            const double delta = -GET_WHEEL_DELTA_WPARAM(wp) / 120.0 * kRowsPerNotch;
            offset = std::clamp(offset + delta, 0.0, double(kPageRows - kH));
            InvalidateRect(w, nullptr, FALSE);
            UpdateWindow(w);  // as scrolling windows do: the new rows show at once
            return 0;
        }
        if (m == WM_PAINT) {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(w, &ps);
            BITMAPINFO info{};
            info.bmiHeader = {sizeof(BITMAPINFOHEADER), kW, -kH, 1, 32, BI_RGB};
            std::vector<uint8_t> rows = page->frame(int(offset), kH);
            SetDIBitsToDevice(dc, 0, 0, kW, kH, 0, 0, 0, kH, rows.data(), &info, DIB_RGB_COLORS);
            EndPaint(w, &ps);
            return 0;
        }
        if (m == WM_ERASEBKGND) return 1;
        return DefWindowProcW(w, m, wp, lp);
    }
};

const bool kPageHelper = TestUtil::registerHelper(L"--scroll-page", [](int, wchar_t** argv) {
    static TestPage page(kW, kPageRows, 0xfeed);
    PageWindow::page = &page;
    TestUtil::runHelperWindow(L"KorvaneTestScrollPage", PageWindow::proc, IDC_ARROW, _wtoi(argv[2]), _wtoi(argv[3]),
                              kW, kH, argv[4]);
});

// Runs the engine's timers as the capture window's timer handler does, until done or the time-out.
bool runTicks(LongCapture* engine, const std::function<bool()>& done, std::chrono::seconds timeout) {
    uint64_t lastStatus = 0, lastScroll = 0;
    return TestUtil::pumpUntil(
        [&] {
            const uint64_t t = GetTickCount64();
            if (t - lastScroll >= 8) {
                lastScroll = t;
                engine->autoScrollTick();
            }
            if (t - lastStatus >= 60) {
                lastStatus = t;
                engine->statusTick();
            }
            return done();
        },
        timeout);
}

class LongCaptureWine : public LongCaptureRun {
protected:
    void SetUp() override {
        LongCaptureRun::SetUp();
        const std::wstring event = TestUtil::uniqueEventName(L"scroll-page");
        helper = TestUtil::startHelper(L"--scroll-page " + std::to_wstring(kSelection.left) + L" " +
                                           std::to_wstring(kSelection.top) + L" " + event,
                                       event);
        // The pointer rests over the selection: Wine delivers a synthetic wheel where the pointer is when the
        // input is processed, after a parked pointer has already gone back.
        CaptureTest::xdotool("mousemove " + std::to_string(kSelection.left + 60) + " " +
                             std::to_string(kSelection.top + 60));
    }
    void TearDown() override {
        LongCaptureRun::TearDown();
        if (helper) {
            TerminateProcess(helper, 0);
            WaitForSingleObject(helper, 5000);
            CloseHandle(helper);
        }
    }
    HANDLE helper = nullptr;
};

// The engine's clock runs at a third of real time here: its stop and fall-back rules (wheels posted to the page
// give way to synthetic input when nothing moved for 420 ms) then hold on a loaded machine too, where Wine does not
// always hand synthetic wheels to the page. Everything else runs for real.
TEST_F(LongCaptureWine, AutomaticRunReachesTheBottomAndSavesThePage) {
    ASSERT_NE(helper, nullptr);
    LongCapture* engine = openEngine(kSelection, false);
    ASSERT_NE(engine, nullptr);
    engine->clock = [start = GetTickCount64()] { return start + (GetTickCount64() - start) / 3; };
    engine->begin(false);
    ASSERT_TRUE(engine->running) << "no first frame";
    EXPECT_FALSE(engine->scroll.pattern) << "no scroll pattern under Wine: the wheel scrolls the page";
    ASSERT_TRUE(runTicks(
        engine, [&] { return engine->finished; }, std::chrono::seconds(180)))
        << "running " << engine->running << " paused " << engine->paused << " manual " << engine->manual << " browse "
        << engine->view.browse << engine->view.thumbDrag << engine->view.panDrag << " rows " << engine->stitch.rows
        << " method " << engine->grab.method << " wheels " << engine->scroll.wheelsSent << " input "
        << engine->scroll.sendInputMode << " target " << (engine->scroll.target != nullptr) << " threads "
        << engine->threadsRunning();
    EXPECT_EQ(engine->statusKey, L"long.reachedBottom");
    EXPECT_GT(engine->scroll.wheelsSent, 0);
    EXPECT_EQ(engine->stitch.rows, kPageRows)
        << " wheels " << engine->scroll.wheelsSent << " input " << engine->scroll.sendInputMode << " target "
        << (engine->scroll.target == FindWindowW(L"KorvaneTestScrollPage", nullptr)) << " step "
        << engine->scroll.wheelStep << " method " << engine->grab.method << " stitched " << engine->stitch.frames;

    // Save through the bar; the dialog is driven from another thread.
    const std::wstring path = TestUtil::moduleDir() + L"\\long-" + TestUtil::processTag() + L".png";
    const DWORD thread = GetCurrentThreadId();
    std::thread driver = TestUtil::driveDialogOf(thread, [&](HWND dialog) {
        SetWindowTextW(GetDlgItem(dialog, 1152), path.c_str());
        PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    });
    engine->bar->onItemClick(L"save");
    driver.join();
    ASSERT_TRUE(TestUtil::pumpUntil([] { return WinCap::instance == nullptr; }, std::chrono::seconds(30)));
    const auto history = setting->loadHistoryItems();
    EXPECT_TRUE(std::any_of(history.begin(), history.end(), [&](const Setting::HistoryItem& item) {
        return item.filePath == path && item.source == L"long" && item.height == kPageRows;
    }));

    // The file holds exactly the page's rows.
    TestPage expected(kW, kPageRows, 0xfeed);
    const std::wstring reference = TestUtil::moduleDir() + L"\\page-" + TestUtil::processTag() + L".png";
    ASSERT_TRUE(saveImageFile(reference, kW, kPageRows, expected.pixels.data(), 0));
    const std::wstring diffFile = TestUtil::moduleDir() + L"\\long-diff-" + TestUtil::processTag() + L".txt";
    const std::string diff = CaptureTest::unixPath(diffFile);
    CaptureTest::runUnix("compare -metric AE '" + CaptureTest::unixPath(path) + "' '" +
                         CaptureTest::unixPath(reference) + "' null: 2> '" + diff + "'");
    EXPECT_EQ(TestUtil::readFileBytes(diffFile), "0");
    for (const std::wstring& f : {diffFile, path, reference}) DeleteFileW(f.c_str());

}

TEST_F(LongCaptureWine, UserWheelTurnsTheRunManualAndThePreviewStripPausesGrabbing) {
    ASSERT_NE(helper, nullptr);
    LongCapture* engine = openEngine(kSelection, false);
    ASSERT_NE(engine, nullptr);
    engine->begin(false);
    ASSERT_TRUE(engine->running);
    ASSERT_TRUE(engine->threadsRunning());
    // Paused, so that the page cannot reach its end meanwhile; a wheel still switches a paused automatic run.
    engine->setPaused(true);

    // The engine's own wheel over the selection leaves it automatic.
    for (int i = 0; i < 3; ++i) sendWheel(-120);
    runTicks(engine, [] { return false; }, std::chrono::seconds(1));
    EXPECT_FALSE(engine->manual);

    // A user's wheel (no marker) there makes the user the scroller.
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = MOUSEEVENTF_WHEEL;
    input.mi.mouseData = DWORD(-120);
    SendInput(1, &input, sizeof input);
    EXPECT_TRUE(runTicks(engine, [&] { return engine->manual; }, std::chrono::seconds(30)));
    EXPECT_TRUE(engine->running);
    EXPECT_FALSE(engine->paused);

    // The pointer on the preview strip stops the grab threads; leaving it starts them again.
    runTicks(engine, [&] { return engine->view.previewVisible > 0; }, std::chrono::seconds(30));
    const RECT strip = engine->view.previewRect;
    ASSERT_GT(strip.bottom, strip.top);
    const POINT origin = engine->clientOrigin();
    CaptureTest::xdotool("mousemove " + std::to_string((strip.left + strip.right) / 2 + origin.x) + " " +
                         std::to_string((strip.top + strip.bottom) / 2 + origin.y));
    EXPECT_TRUE(runTicks(engine, [&] { return !engine->threadsRunning(); }, std::chrono::seconds(30)));
    CaptureTest::xdotool("mousemove 1500 900");
    EXPECT_TRUE(runTicks(engine, [&] { return engine->threadsRunning(); }, std::chrono::seconds(30)));
}


// ---- the engine's ticks as the capture window routes its timers

void routeTimer(WinCap* window, UINT timer) {
    SendMessageW(window->hwnd, WM_TIMER, timer, 0);
}

TEST_F(LongCaptureWine, PacingStaysInItsBoundsThroughTheRoutedTicks) {
    ASSERT_NE(helper, nullptr);
    struct Case {
        const char* name;
        int rowsPer16ms;
        bool unplaced;  // the stitcher reports frames it could not place
        double endStep, endPeriod;  // 0: not checked
    } cases[] = {
        {"slow page: faster up to the cap", 1, false, 0, 0},
        {"fast page: slower", 120, false, 0, 0},
        {"frames not placed: slowest", 8, true, 1, 80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LongCapture* engine = openEngine();
        ASSERT_NE(engine, nullptr);
        engine->begin(false);
        ASSERT_TRUE(engine->running);
        double maxRate = 0;
        const uint64_t end = now + 4000;
        while (!engine->finished && now < end) {
            now += 8;
            if (now % 16 == 0) {
                source->offset = std::min(source->offset + c.rowsPer16ms, page.height - kH);
                engine->grabRound();
                engine->stitchRound();
            }
            if (c.unplaced) engine->stitch.framesUnplaced += 1;
            routeTimer(window, kLongScrollTimer);
            if (now % 64 == 0) routeTimer(window, kLongStatusTimer);
            ASSERT_GE(engine->scroll.wheelStep, 1.0);
            ASSERT_LE(engine->scroll.wheelStep, 64.0);
            ASSERT_GE(engine->scroll.wheelPeriod, 8.0);
            ASSERT_LE(engine->scroll.wheelPeriod, 80.0);
            const double rate = engine->scroll.wheelStep * 1000 / engine->scroll.wheelPeriod;
            ASSERT_LE(rate, 1200 + 1e-6) << "wheel units per second";
            maxRate = std::max(maxRate, rate);
        }
        EXPECT_GT(engine->scroll.wheelsSent, 0);
        if (c.rowsPer16ms == 1) EXPECT_NEAR(maxRate, 1200, 1);
        if (c.endStep) {
            EXPECT_DOUBLE_EQ(engine->scroll.wheelStep, c.endStep);
            EXPECT_DOUBLE_EQ(engine->scroll.wheelPeriod, c.endPeriod);
        }
        TearDown();
        SetUp();
    }
}

TEST_F(LongCaptureWine, PostingSwitchesToInjectedInputAbout450msAfterTheStart) {
    ASSERT_NE(helper, nullptr);
    LongCapture* engine = openEngine();
    ASSERT_NE(engine, nullptr);
    engine->begin(false);  // the page never moves
    ASSERT_TRUE(engine->running);
    const uint64_t start = now;
    int posted = 0;
    while (!engine->scroll.sendInputMode && now < start + 1000) {
        // The page answers the engine's question whether it took the wheels before the fake clock goes on.
        uint64_t asked = 0;
        ASSERT_TRUE(TestUtil::pumpUntil(
            [&] { return !engine->scroll.probe || !engine->scroll.probe->waiting(asked); }, std::chrono::seconds(10)));
        now += 8;
        if (now % 16 == 0) {
            engine->grabRound();
            engine->stitchRound();
        }
        routeTimer(window, kLongScrollTimer);
        if (!engine->scroll.sendInputMode) posted = engine->scroll.wheelsSent;
    }
    EXPECT_EQ(engine->scroll.target, FindWindowW(L"KorvaneTestScrollPage", nullptr));
    EXPECT_GT(posted, 10) << "wheels posted first";
    ASSERT_TRUE(engine->scroll.sendInputMode);
    EXPECT_GE(now - start, 450u);
    EXPECT_LE(now - start, 520u);
    EXPECT_FALSE(engine->finished);
}

TEST_F(LongCaptureRun, ThumbInTheTopBandScrollsTheStripFastestAtTheEdge) {
    LongCapture* engine = openEngine();
    ASSERT_NE(engine, nullptr);
    loadCanvas(engine, page, 2000);
    ASSERT_TRUE(engine->rebuildPreview());
    engine->view.thumbDrag = true;
    engine->layoutPreview();
    const float V = engine->view.previewVisible, range = engine->view.previewHeight - V, s = engine->scale();
    ASSERT_GT(V, 0);
    ASSERT_GT(range, 100);
    const float band = std::max(36 * s, 0.22f * V), base = 4.5f * s;
    const POINT origin = engine->clientOrigin();
    const RECT strip = engine->view.previewRect;
    struct Case {
        int depth;  // pointer below the strip's top
        float speed, tolerance;
    } cases[] = {
        {0, base, 1e-3f},                                   // the edge: full speed
        {int(band) - 1, 0.35f * base, 0.03f * base},       // the band's inner edge: 35 percent
        {int(V / 2), 0, 1e-6f},                             // the middle: none
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.depth);
        engine->view.previewOffset = 100;
        SetCursorPos(origin.x + strip.left + 2, origin.y + strip.top + c.depth);
        routeTimer(window, kLongEdgeTimer);
        EXPECT_NEAR(100 - engine->view.previewOffset, c.speed, c.tolerance);
        if (c.speed > 0) EXPECT_LT(engine->view.fraction, 0.5f) << "the thumb follows the pointer";
    }
    // Without the drag the tick changes nothing.
    engine->view.thumbDrag = false;
    engine->view.previewOffset = 100;
    SetCursorPos(origin.x + strip.left + 2, origin.y + strip.top);
    routeTimer(window, kLongEdgeTimer);
    EXPECT_EQ(engine->view.previewOffset, 100);
}

// The wheel as the capture window receives it (toolkit delta 60 x scale a notch).
void routeWheel(WinCap* window, POINT client, int notches) {
    POINT screen = client;
    ClientToScreen(window->hwnd, &screen);
    SetMessageExtraInfo(0);  // a user's wheel, not the engine's
    SendMessageW(window->hwnd, WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(short(notches * WHEEL_DELTA))),
                 MAKELPARAM(WORD(short(screen.x)), WORD(short(screen.y))));
}

TEST_F(LongCaptureRun, WheelScrollsTheViewOrStartsAManualRunByWhereItTurns) {
    {
        SCOPED_TRACE("over the selection of an idle engine: a manual run begins");
        LongCapture* engine = openEngine();
        ASSERT_NE(engine, nullptr);
        routeWheel(window, POINT{kSelection.left + 50, kSelection.top + 50}, -1);
        EXPECT_TRUE(engine->running);
        EXPECT_TRUE(engine->manual);
        TearDown();
        SetUp();
    }
    LongCapture* engine = openEngine();
    ASSERT_NE(engine, nullptr);
    loadCanvas(engine, page, 2000);
    ASSERT_TRUE(engine->rebuildPreview());
    const RECT strip = engine->view.previewRect;
    ASSERT_GT(strip.bottom, strip.top);
    const POINT overStrip{(strip.left + strip.right) / 2, (strip.top + strip.bottom) / 2};
    const POINT inside{kSelection.left + 50, kSelection.top + 50};
    const float s = std::max(engine->scale(), 1.0f);
    struct Case {
        const char* name;
        bool drawingTool;
        POINT at;
        int notches;
        float moved;  // expected change of the view fraction; NAN: unchanged
    } cases[] = {
        {"finished, over the strip: the strip scrolls down", false, overStrip, -1, 1},
        {"finished, over the selection: left to the annotation layer", false, inside, -1, NAN},
        {"drawing tool, over the selection", true, inside, -1, 0.8f * kH / (2000 - kH)},
        {"drawing tool, over the strip", true, overStrip, 1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine->setViewFraction(0.5f);
        engine->bar->setActiveTool(c.drawingTool ? L"rect" : L"");
        const float before = engine->view.fraction;
        routeWheel(window, c.at, c.notches);
        const float moved = engine->view.fraction - before;
        if (std::isnan(c.moved)) EXPECT_EQ(moved, 0);
        else if (std::abs(c.moved) == 1) EXPECT_GT(moved * c.moved, 0) << moved;  // the direction only
        else EXPECT_NEAR(moved, c.moved, 1e-4) << "at scale " << s;
    }
}

TEST_F(LongCaptureRun, PauseCommandAndEditingModeThroughTheWindow) {
    LongCapture* engine = openEngine();
    ASSERT_NE(engine, nullptr);
    engine->begin(false);
    ASSERT_TRUE(engine->running);
    EXPECT_TRUE(window->handleCommand(L"cmd_scroll_pause"));
    EXPECT_TRUE(engine->paused);
    EXPECT_TRUE(window->handleCommand(L"cmd_scroll_pause"));
    EXPECT_FALSE(engine->paused);

    window->toggleLongEditing();
    EXPECT_TRUE(engine->bar->editing);
    EXPECT_TRUE(window->annotating);
    EXPECT_TRUE(engine->paused) << "editing pauses grabbing";
    window->toggleLongEditing();
    EXPECT_FALSE(engine->bar->editing);
    EXPECT_FALSE(window->annotating);
}

// The capture window paints the engine's layers: the start hint, then after a run the view of the stitched rows
// over the selection, the preview strip of the canvas with its thumb, and the box with the reason of the stop.
// While the run goes on, the grown strip is drawn alone, as a whole frame would show it: a whole frame of the window
// each time (every 130 ms) took most of the UI thread, which also paces the wheel, and the run crawled on a busy
// machine.
TEST_F(LongCaptureRun, WhileTheRunGoesOnTheGrownStripIsDrawnAlone) {
    LongCapture* engine = openEngine();
    ASSERT_NE(engine, nullptr);
    engine->begin(false);
    ASSERT_TRUE(engine->running);
    auto scroll = [&](int steps) {
        for (int i = 0; i < steps; ++i) {
            source->offset += 24;
            step(engine);
        }
    };
    // Until the window has painted what was asked of it.
    auto settle = [&] {
        EXPECT_TRUE(TestUtil::pumpUntil(
            [&] { return !window->layoutDirty && !GetUpdateRect(window->hwnd, nullptr, FALSE); },
            std::chrono::seconds(10)))
            << "the window did not paint";
    };
    auto stripPixels = [&] {
        std::vector<uint32_t> out;
        const RECT& r = engine->view.previewRect;
        for (LONG y = r.top; y < r.bottom; y += 3)
            for (LONG x = r.left; x < r.right; x += 3) out.push_back(window->framePixel(x, y));
        return out;
    };
    scroll(24);
    ASSERT_FALSE(engine->finished);
    window->repaint();
    settle();
    // One more frame grows the canvas; the status tick rebuilds the strip.
    const int rowsBefore = engine->stitch.rows;
    source->offset += 24;
    now += 200;
    engine->grabRound();
    engine->stitchRound();
    ASSERT_GT(engine->stitch.rows, rowsBefore);
    engine->statusTick();
    settle();
    const uint64_t drawn = window->shownFrame.readbackPixels;
    const std::vector<uint32_t> alone = stripPixels();
    ASSERT_FALSE(alone.empty());
    window->repaint();
    settle();
    EXPECT_LT(drawn, uint64_t(window->width) * window->height / 2) << "the window was drawn whole for the strip";
    EXPECT_TRUE(alone == stripPixels()) << "the strip drawn alone differs from the whole frame's";
}

TEST_F(LongCaptureRun, WindowPaintsTheHintTheViewTheStripAndTheStatus) {
    LongCapture* engine = openEngine();
    ASSERT_NE(engine, nullptr);
    auto rgb = [&](float x, float y) { return window->framePixel(int(x), int(y)) & 0xFFFFFF; };
    auto painted = [&](const std::function<bool()>& shown) {
        window->repaint();
        return TestUtil::pumpUntil(shown, std::chrono::seconds(15));
    };
    // Black at 0.68 over anything leaves no channel above 0.32 x 255.
    auto shaded = [&](uint32_t c) { return Pixels::channelDistance(c, 0) <= 84; };
    // The chip's left padding is box colour; somewhere in its text there is white.
    auto isChip = [&](const D2D1_RECT_F& box) {
        if (!shaded(rgb(box.left + 3, (box.top + box.bottom) / 2))) return false;
        for (float x = box.left + 10; x < box.right - 10; x += 1)
            if (Pixels::channelDistance(rgb(x, (box.top + box.bottom) / 2), 0xFFFFFF) <= 40) return true;
        return false;
    };

    D2D1_RECT_F hint{};
    D2D1_POINT_2F origin{};
    ASSERT_TRUE(engine->chipBox(engine->chipLayout(engine->paint.hintText, L"long.hintStart"), hint, origin));
    EXPECT_TRUE(painted([&] { return isChip(hint); })) << "start hint";

    lastScroll = now;
    engine->begin(false);
    runUntilFinished(engine, 24);
    ASSERT_TRUE(engine->finished);
    ASSERT_EQ(engine->statusKey, L"long.reachedBottom");
    ASSERT_GT(engine->stitch.rows, kH);

    // The view: the canvas rows of viewRange at the selection (one canvas pixel per window pixel here).
    float viewScale;
    int first, rows;
    ASSERT_TRUE(engine->viewRange(viewScale, first, rows));
    ASSERT_EQ(viewScale, 1);
    auto pagePixel = [&](int x, int row) {
        const uint8_t* p = page.row(row) + x * 4;
        return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    };
    auto viewMatches = [&] {
        for (int y : {6, 50, 111, 170})
            for (int x : {8, 97, 203, 311})
                if (Pixels::channelDistance(rgb(kSelection.left + x, kSelection.top + y), pagePixel(x, first + y)) > 2)
                    return false;
        return true;
    };
    EXPECT_TRUE(painted(viewMatches)) << "view of rows " << first << ".." << first + rows;

    // The strip: the canvas sampled at the strip's factor, shifted by its offset.
    engine->layoutPreview();
    const RECT strip = engine->view.previewRect;
    ASSERT_GT(strip.right - strip.left, 0);
    ASSERT_GT(engine->view.previewVisible, 0);
    const float k = engine->previewScale();
    auto stripMatches = [&] {
        const float cx = (strip.left + strip.right) / 2.0f;
        for (float y = strip.top + 12.0f; y < strip.bottom - 12; y += 37) {
            const int row = std::min(int((y - strip.top + engine->view.previewOffset) / k), engine->stitch.rows - 1);
            if (Pixels::channelDistance(rgb(cx, y), pagePixel(std::min(int((cx - strip.left) / k), kW - 1), row)) >
                24)
                return false;
        }
        return true;
    };
    EXPECT_TRUE(painted(stripMatches)) << "strip at " << strip.left << "," << strip.top;

    // The thumb of the shown rows: an accent outline on the strip's left edge.
    const float T = engine->thumbHeight();
    const float thumbTop = strip.top + std::max(engine->view.previewHeight - T, 0.0f) * engine->view.fraction -
                           engine->view.previewOffset;
    const float thumbMiddle = std::clamp(thumbTop + T / 2, float(strip.top) + 2, float(strip.bottom) - 3);
    EXPECT_TRUE(painted([&] {
        const uint32_t c = rgb(float(strip.left), thumbMiddle);
        return Pixels::channelDistance(c, 0x34C759) <= 40;
    })) << std::hex << rgb(float(strip.left), thumbMiddle);

    // The reason of the stop in its box.
    EXPECT_TRUE(painted([&] { return engine->paint.statusRect.right > engine->paint.statusRect.left; }));
    EXPECT_TRUE(painted([&] { return isChip(engine->paint.statusRect); })) << "status box";

    // A top crop inside the view shades the cut rows (black at 0.55) and leaves the kept ones.
    engine->crop.top = first + 60;
    auto cutShown = [&] {
        const uint32_t page30 = pagePixel(97, first + 30);
        uint32_t shadedPage = 0;
        for (int shift : {0, 8, 16}) shadedPage |= uint32_t(std::lround(((page30 >> shift) & 0xFF) * 0.45)) << shift;
        return Pixels::channelDistance(rgb(kSelection.left + 97, kSelection.top + 30), shadedPage) <= 3 &&
               Pixels::channelDistance(rgb(kSelection.left + 97, kSelection.top + 111), pagePixel(97, first + 111)) <=
                   2;
    };
    EXPECT_TRUE(painted(cutShown));

    // Dragging that line in the view shows the loupe beside the pointer: the view around the line four times
    // larger, with the line across it.
    const POINT at{kSelection.left + 200, kSelection.top + 60};
    const POINT screen{at.x + engine->clientOrigin().x, at.y + engine->clientOrigin().y};
    CaptureTest::xdotool("mousemove " + std::to_string(screen.x) + " " + std::to_string(screen.y) + " mousedown 1");
    ASSERT_TRUE(TestUtil::pumpUntil([&] { return engine->crop.drag == 0; }, std::chrono::seconds(15)));
    const float o = window->scale > 0 ? window->scale : 1, B = 136 * o, h = (B - 8 * o) / 8;
    const float innerLeft = at.x - B - 18 * o + 4 * o, innerTop = at.y + 18 * o + 4 * o;  // no room above
    auto loupeShown = [&] {
        // The line may have scrolled in the view; the loupe is centred on it all the same (no bitmap edge near).
        const int r = engine->crop.top - engine->paint.viewBitmapFirst;
        if (r < h || r > kH - h) return false;
        for (int j : {2, 10})
            for (int i : {3, 17, 29}) {
                const uint32_t c = rgb(innerLeft + 4 * o * (i + 0.5f), innerTop + 4 * o * (j + 0.5f));
                if (Pixels::channelDistance(c, pagePixel(int(200 - h) + i, engine->crop.top - int(h) + j)) > 2)
                    return false;
            }
        const float lineY = innerTop + 4 * o * h;
        return Pixels::channelDistance(rgb(innerLeft + 40, lineY - 0.5f), 0x34C759) <= 70 ||
               Pixels::channelDistance(rgb(innerLeft + 40, lineY + 0.5f), 0x34C759) <= 70;
    };
    EXPECT_TRUE(painted(loupeShown)) << "loupe";
    engine->paint.loupeEnabled = false;
    EXPECT_TRUE(painted([&] { return !loupeShown(); })) << "the loupe off";
    CaptureTest::xdotool("mouseup 1");
    EXPECT_TRUE(TestUtil::pumpUntil([&] { return engine->crop.drag < 0; }, std::chrono::seconds(15)));
}

}  // namespace
