// The stitcher against ground truth: frames are windows of a known page, so every canvas row must equal the page
// row it stands for and every placed step must report the scroll it saw. Then the scroll engine over a text
// editor's window of another process whose lines carry colour codes, at normal speed and slowed down.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Capture/CaptureTestSupport.h"
#include "Core/Setting.h"
#include "Nimb/Util.h"
#include "Support/TestUtil.h"
#include "Tool/ToolCap.h"
#include "Scroll/FrameHash.h"
#include "Scroll/LongCapture.h"
#include "Scroll/LongStitcher.h"
#include "Scroll/CodedLines.h"
#include "Scroll/TestPage.h"

namespace {

constexpr int kWidth = 640, kFrame = 720;

const TestPage& page() {
    static const TestPage p(kWidth, 8000, 20240601);
    return p;
}

int lastTop() {
    return page().height - kFrame;
}

std::vector<uint8_t> frameAt(int top) {
    return page().frame(std::clamp(top, 0, lastTop()), kFrame);
}

// Every frame row averaged with the row two below (the last rows with the last row).
std::vector<uint8_t> blurred(std::vector<uint8_t> frame) {
    const std::vector<uint8_t> sharp = frame;
    const int rowBytes = kWidth * 4;
    for (int r = 0; r < kFrame; ++r) {
        const uint8_t* a = &sharp[size_t(r) * rowBytes];
        const uint8_t* b = &sharp[size_t(std::min(r + 2, kFrame - 1)) * rowBytes];
        for (int i = 0; i < rowBytes; ++i) frame[size_t(r) * rowBytes + i] = uint8_t((a[i] + b[i]) >> 1);
    }
    return frame;
}

// The first canvas row from `from` on that differs from page row (row + pageRowOfCanvasTop), or -1.
int firstWrongRow(const LongStitcher& s, int pageRowOfCanvasTop, int from = 0) {
    const int rowBytes = kWidth * 4;
    for (int r = std::max(from, 0); r < s.canvasRows(); ++r) {
        const int y = r + pageRowOfCanvasTop;
        if (y < 0 || y >= page().height ||
            std::memcmp(s.canvasPixels() + size_t(r) * rowBytes, page().row(y), rowBytes))
            return r;
    }
    return -1;
}

struct Started {
    LongStitcher stitcher;
    explicit Started(int top, int maxRows = 36000) {
        const std::vector<uint8_t> first = frameAt(top);
        EXPECT_TRUE(stitcher.start(first.data(), kWidth, kFrame, kWidth * 4, maxRows));
    }
    LongStitchStep add(const std::vector<uint8_t>& frame) { return stitcher.addFrame(frame.data(), kWidth * 4); }
};

TEST(LongStitcher, StartRefusesSmallOrMissingFramesAndLeavesNothing) {
    const std::vector<uint8_t> big = frameAt(0);
    struct Case {
        const char* name;
        const uint8_t* pixels;
        int width, height;
    } cases[] = {
        {"width 7", big.data(), 7, kFrame}, {"height 23", big.data(), kWidth, 23}, {"null", nullptr, kWidth, kFrame}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LongStitcher s;
        ASSERT_TRUE(s.start(big.data(), kWidth, kFrame, kWidth * 4, 36000));
        EXPECT_FALSE(s.start(c.pixels, c.width, c.height, kWidth * 4, 36000));
        EXPECT_FALSE(s.started());
        EXPECT_EQ(s.canvasRows(), 0);
        EXPECT_TRUE(s.canvas().empty());
        // Frames after a refused start are ignored.
        const LongStitchStep step = s.addFrame(big.data(), kWidth * 4);
        EXPECT_FALSE(step.placed || step.grew || step.full);
    }
}

TEST(LongStitcher, DownwardRunMatchesThePageAndReportsEveryScroll) {
    Started run(0);
    int pos = 0;
    for (int step : {120, 240, 360, 420, 60, 33, 1, 3, 2, 200}) {
        pos += step;
        const LongStitchStep r = run.add(frameAt(pos));
        SCOPED_TRACE(pos);
        EXPECT_TRUE(r.placed);
        EXPECT_TRUE(r.grew);
        EXPECT_FALSE(r.grewAtTop);
        EXPECT_NEAR(r.delta, -step, 1);
        EXPECT_EQ(run.stitcher.position(), pos);
    }
    EXPECT_EQ(run.stitcher.canvasRows(), pos + kFrame);
    EXPECT_EQ(firstWrongRow(run.stitcher, 0), -1);
}

TEST(LongStitcher, ScrollingUpFromTheMiddleGrowsAtTheTop) {
    Started run(800);
    int pos = 800;
    for (int step : {-100, -200, -300, -200}) {
        pos += step;
        const LongStitchStep r = run.add(frameAt(pos));
        SCOPED_TRACE(pos);
        EXPECT_TRUE(r.placed);
        EXPECT_TRUE(r.grewAtTop);
        EXPECT_EQ(r.delta, -step);
    }
    EXPECT_EQ(run.stitcher.canvasRows(), 1520);
    EXPECT_EQ(firstWrongRow(run.stitcher, 0), -1);
}

TEST(LongStitcher, BackOverCapturedRowsAddsNothing) {
    Started run(0);
    int pos = 0;
    for (int step : {300, 300, -200, 400, -100, -250}) {
        pos += step;
        const LongStitchStep r = run.add(frameAt(pos));
        EXPECT_TRUE(r.placed);
        EXPECT_NEAR(r.delta, -step, 1);
        if (step < 0) {
            EXPECT_FALSE(r.grew);
        }
    }
    EXPECT_EQ(run.stitcher.canvasRows(), 800 + kFrame);  // the lowest position reached
    EXPECT_EQ(firstWrongRow(run.stitcher, 0), -1);
}

TEST(LongStitcher, FixedHeaderAndFooterStayOutOfTheMiddle) {
    constexpr int kHeader = 50, kFooter = 40;
    auto withBars = [](int top) {
        std::vector<uint8_t> f = frameAt(top);
        const int rowBytes = kWidth * 4;
        for (int y = 0; y < kHeader; ++y)
            for (int x = 0; x < kWidth; ++x) {
                uint8_t* p = &f[size_t(y) * rowBytes + x * 4];
                p[0] = uint8_t(x % 50 < 25 ? 180 : 60), p[1] = 90, p[2] = uint8_t(30 + y);
            }
        for (int y = kFrame - kFooter; y < kFrame; ++y)
            for (int x = 0; x < kWidth; ++x) {
                uint8_t* p = &f[size_t(y) * rowBytes + x * 4];
                p[0] = 40, p[1] = uint8_t(x % 36 < 18 ? 200 : 70), p[2] = 120;
            }
        return f;
    };
    LongStitcher s;
    const std::vector<uint8_t> first = withBars(0);
    ASSERT_TRUE(s.start(first.data(), kWidth, kFrame, kWidth * 4, 36000));
    int pos = 0;
    for (int step : {120, 240, 360, 400, 180}) {
        pos += step;
        const std::vector<uint8_t> f = withBars(pos);
        EXPECT_TRUE(s.addFrame(f.data(), kWidth * 4).placed);
    }
    EXPECT_EQ(s.headerRows(), kHeader);
    EXPECT_EQ(s.footerRows(), kFooter);
    EXPECT_NEAR(s.canvasRows(), pos + kFrame - kFooter, 2);
    EXPECT_EQ(std::memcmp(s.canvasPixels(), first.data(), size_t(kHeader) * kWidth * 4), 0);
    // Below the header the canvas is the page, with no footer rows in between.
    EXPECT_EQ(firstWrongRow(s, 0, kHeader), -1);
}

TEST(LongStitcher, FramesThatShowNoScrollAreNotWritten) {
    {
        SCOPED_TRACE("same picture (differing only between the sampled columns)");
        Started run(0);
        std::vector<uint8_t> again = frameAt(0);
        for (int y = 0; y < kFrame; ++y) again[(size_t(y) * kWidth + 0) * 4] ^= 0x55;  // column 0 is never sampled
        const LongStitchStep r = run.add(again);
        EXPECT_FALSE(r.placed || r.grew || r.moved);
        EXPECT_EQ(run.stitcher.canvasRows(), kFrame);
        EXPECT_EQ(std::memcmp(run.stitcher.canvasPixels(), frameAt(0).data(), size_t(kFrame) * kWidth * 4), 0);
    }
    {
        SCOPED_TRACE("a frame four screen heights away");
        Started run(0);
        const LongStitchStep r = run.add(frameAt(2880));
        EXPECT_FALSE(r.grew);
        EXPECT_FALSE(r.placed);
        EXPECT_EQ(run.stitcher.canvasRows(), kFrame);
        EXPECT_EQ(firstWrongRow(run.stitcher, 0), -1);
    }
    {
        SCOPED_TRACE("a local animation only");
        Started run(0);
        std::vector<uint8_t> f = frameAt(0);
        for (int grey : {20, 240, 20}) {
            for (int y = 300; y < 380; ++y)
                for (int x = 100; x < 260; ++x) memset(&f[(size_t(y) * kWidth + x) * 4], grey, 3);
            EXPECT_FALSE(run.add(f).grew);
        }
        EXPECT_EQ(run.stitcher.canvasRows(), kFrame);
    }
}

TEST(LongStitcher, SharpFrameAfterMotionBlurRewritesTheTail) {
    LongStitcher s;
    const std::vector<uint8_t> first = blurred(frameAt(0));
    ASSERT_TRUE(s.start(first.data(), kWidth, kFrame, kWidth * 4, 36000));
    int pos = 0;
    for (int top : {220, 480, 720}) {
        const std::vector<uint8_t> f = blurred(frameAt(top));
        const LongStitchStep r = s.addFrame(f.data(), kWidth * 4);
        EXPECT_TRUE(r.placed);
        EXPECT_NEAR(r.delta, pos - top, 1);
        pos = top;
    }
    ASSERT_EQ(s.canvasRows(), 1440);
    EXPECT_NE(firstWrongRow(s, 0, s.canvasRows() - 300), -1);  // still blurred
    const std::vector<uint8_t> sharp = frameAt(720);
    EXPECT_TRUE(s.refreshTail(sharp.data(), kWidth * 4));
    EXPECT_EQ(firstWrongRow(s, 0, s.canvasRows() - 300), -1);
    // A frame from elsewhere does not match the tail and changes nothing.
    const std::vector<uint8_t> before = s.canvas();
    const std::vector<uint8_t> elsewhere = frameAt(3000);
    EXPECT_FALSE(s.refreshTail(elsewhere.data(), kWidth * 4));
    EXPECT_EQ(s.canvas(), before);
}

TEST(LongStitcher, RowCapSetsFullAndKeepsTheCanvas) {
    Started run(0, 1000);
    int pos = 0;
    bool sawFull = false;
    for (int i = 0; i < 8; ++i) {
        pos += 200;
        const LongStitchStep r = run.add(frameAt(pos));
        EXPECT_LE(run.stitcher.canvasRows(), 1000);
        if (sawFull) {
            EXPECT_TRUE(r.full);
            EXPECT_FALSE(r.placed || r.grew || r.grewAtTop || r.moved || r.delta);
        }
        sawFull = sawFull || r.full;
    }
    EXPECT_TRUE(sawFull);
    EXPECT_TRUE(run.stitcher.full());
    EXPECT_EQ(firstWrongRow(run.stitcher, 0), -1);
    // A new run clears the limit.
    const std::vector<uint8_t> first = frameAt(0);
    ASSERT_TRUE(run.stitcher.start(first.data(), kWidth, kFrame, kWidth * 4, 1000));
    EXPECT_FALSE(run.stitcher.full());
}

// Random scrolling in both directions, each step under half a frame: a frame may stay unplaced, but no row that is
// written may be wrong, and a placed frame lies where the page says.
TEST(LongStitcher, RandomRunsNeverWriteAWrongRow) {
    for (uint32_t seed : {11u, 12u, 13u, 14u, 15u}) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        std::uniform_int_distribution<int> stepOf(-(kFrame / 2 - 1), kFrame / 2 - 1);
        int pos = 2500, lastPlaced = pos, canvasTop = pos, placed = 0;
        Started run(pos);
        for (int i = 0; i < 30; ++i) {
            pos = std::clamp(pos + stepOf(rng), 0, lastTop());
            const LongStitchStep r = run.add(frameAt(pos));
            if (r.grewAtTop) canvasTop = pos;
            if (r.placed) {
                ++placed;
                EXPECT_NEAR(r.delta, lastPlaced - pos, 1) << "step " << i;
                EXPECT_EQ(pos - run.stitcher.position(), canvasTop) << "step " << i;
                lastPlaced = pos;
            }
            ASSERT_EQ(firstWrongRow(run.stitcher, canvasTop), -1) << "step " << i;
        }
        EXPECT_GT(placed, 20);
    }
}

// ---- a text editor's window over coded lines

constexpr int kEditorWidth = 480, kEditorRows = 400, kNotch = 3 * CodedLines::kLineHeight;

const CodedLines& codedPage() {
    static const CodedLines p(kEditorWidth, 200);
    return p;
}

// The editor's window as a grab sees it: a scroll moves the pixels and leaves the uncovered rows as they were
// (or erased to the paper) until the window paints them.
struct EditorScreen {
    explicit EditorScreen(bool erase) : erase(erase), pixels(codedPage().frame(0, kEditorRows)), dirty(kEditorRows) {}
    int lastTop() const { return codedPage().height - kEditorRows; }
    void scroll(int by) {
        by = std::clamp(offset + by, 0, lastTop()) - offset;
        const size_t rowBytes = kEditorWidth * 4;
        const int n = std::abs(by);
        if (n == 0) return;
        if (by > 0) {
            std::memmove(pixels.data(), pixels.data() + n * rowBytes, (kEditorRows - n) * rowBytes);
            std::move(dirty.begin() + n, dirty.end(), dirty.begin());
        } else {
            std::memmove(pixels.data() + n * rowBytes, pixels.data(), (kEditorRows - n) * rowBytes);
            std::move_backward(dirty.begin(), dirty.end() - n, dirty.end());
        }
        const int from = by > 0 ? kEditorRows - n : 0;
        for (int r = from; r < from + n; ++r) {
            dirty[r] = true;
            if (erase) std::memset(&pixels[r * rowBytes], 255, rowBytes);
        }
        offset += by;
    }
    void paint() {
        for (int r = 0; r < kEditorRows; ++r)
            if (dirty[r]) {
                std::memcpy(&pixels[size_t(r) * kEditorWidth * 4], codedPage().row(offset + r), kEditorWidth * 4);
                dirty[r] = false;
            }
    }
    bool erase;
    int offset = 0;
    std::vector<uint8_t> pixels;
    std::vector<bool> dirty;
};

std::string readCanvas(const LongStitcher& s, int rows, CodedLines::Reading* out = nullptr) {
    const CodedLines::Reading r = CodedLines::read(s.canvasPixels(), kEditorWidth, rows, kEditorWidth * 4);
    if (out) *out = r;
    return r.fault;
}

// The window scrolls by three lines a notch; frames are grabbed between the notches, some before the window
// painted the rows it uncovered. Every canvas row must stay a row of the page in its place: lines once, whole and
// in order; once the last, settled frame is in, the canvas holds the whole page.
TEST(LongStitcher, EditorScrollingKeepsEveryLineOnceAndInOrder) {
    struct Case {
        const char* name;
        bool erase;        // the window erases the uncovered rows to the paper at once
        int notches;       // notches between two grabs
        const char* paint; // per grab, cycling: 'p' painted before the grab, '-' grabbed before painting
    } cases[] = {
        {"painted before every grab", false, 1, "p"},
        {"uncovered rows still show the old ones", false, 1, "-p"},
        {"uncovered rows erased", true, 1, "-p"},
        {"two notches before painting", false, 2, "-p"},
        {"two notches erased", true, 2, "-p"},
        {"four notches between grabs", false, 4, "p"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditorScreen screen(c.erase);
        LongStitcher s;
        ASSERT_TRUE(s.start(screen.pixels.data(), kEditorWidth, kEditorRows, kEditorWidth * 4, 36000));
        bool lost = false;
        for (int grab = 0; screen.offset < screen.lastTop() && grab < 400; ++grab) {
            for (int n = 0; n < c.notches; ++n) screen.scroll(kNotch);
            if (c.paint[grab % std::strlen(c.paint)] == 'p') screen.paint();
            const LongStitchStep step = s.addFrame(screen.pixels.data(), kEditorWidth * 4);
            lost = lost || step.lost;
            // Rows a later frame may still rewrite aside, the canvas holds page rows in their places.
            ASSERT_EQ(readCanvas(s, std::max(s.canvasRows() - kEditorRows, 0)), "") << "grab " << grab;
        }
        screen.paint();
        s.addFrame(screen.pixels.data(), kEditorWidth * 4);
        const bool settled = s.refreshTail(screen.pixels.data(), kEditorWidth * 4);
        if (!settled) s.dropUnconfirmed();
        CodedLines::Reading reading;
        EXPECT_EQ(readCanvas(s, s.canvasRows(), &reading), "");
        EXPECT_FALSE(lost);
        EXPECT_TRUE(settled);
        EXPECT_EQ(reading.first, 0);
        EXPECT_EQ(reading.last, codedPage().lines - 1);
    }
}

// Frames that come from too far away (the window scrolled on while the stitcher was busy) cannot be placed by
// matching: they are not placed by guessing either. After ten in a row the stitcher says it lost the page, and
// the canvas keeps only rows in their places.
TEST(LongStitcher, FramesBeyondReachAreNotPlacedOnAGuess) {
    struct Case {
        const char* name;
        int jump;  // rows between the last placed frame and the next
    } cases[] = {
        {"nine tenths of a frame", kEditorRows * 9 / 10},
        {"just past the canvas", kEditorRows + 20},
        {"far below", 5 * kEditorRows},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LongStitcher s;
        std::vector<uint8_t> frame = codedPage().frame(0, kEditorRows);
        ASSERT_TRUE(s.start(frame.data(), kEditorWidth, kEditorRows, kEditorWidth * 4, 36000));
        frame = codedPage().frame(kNotch, kEditorRows);
        ASSERT_TRUE(s.addFrame(frame.data(), kEditorWidth * 4).placed);
        int top = kNotch + c.jump, lostAt = -1;
        for (int i = 0; i < 12 && lostAt < 0; ++i, top += kNotch) {
            frame = codedPage().frame(std::min(top, codedPage().height - kEditorRows), kEditorRows);
            const LongStitchStep step = s.addFrame(frame.data(), kEditorWidth * 4);
            EXPECT_FALSE(step.placed || step.grew) << "frame " << i;
            if (step.lost) lostAt = i;
        }
        EXPECT_GE(lostAt, 9);
        EXPECT_TRUE(s.lost());
        EXPECT_EQ(s.canvasRows(), kEditorRows + kNotch);
        EXPECT_EQ(readCanvas(s, s.canvasRows()), "");
        EXPECT_TRUE(s.addFrame(frame.data(), kEditorWidth * 4).lost);
    }
}

// A plain text file as an editor shows it: "Line N of 160: " and a run of x whose length comes round every 37 lines,
// drawn by GDI in a small font, 14 rows a line. Only the numbers tell most lines apart, and a line a few rows off
// looks like any other. Scrolled by one to eleven lines between frames, every frame finds its place and the canvas
// is the page.
TEST(LongStitcher, PlainTextLinesThatLookAlikeAreAllPlaced) {
    constexpr int kW = 580, kH = 420, kLine = 14, kLines = 160;
    const int pageRows = kLines * kLine + 8;
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), kW, -pageRows, 1, 32, BI_RGB};
    void* bits = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_TRUE(bitmap && bits);
    HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
    HFONT font = CreateFontW(-11, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, ANTIALIASED_QUALITY, 0, L"Tahoma");
    HGDIOBJ oldFont = SelectObject(dc, font);
    RECT all{0, 0, kW, pageRows};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    for (int n = 1; n <= kLines; ++n) {
        const std::wstring line = L"Line " + std::to_wstring(n) + L" of 160: " + std::wstring(size_t(n % 37 + 3), L'x');
        TextOutW(dc, 4, 4 + (n - 1) * kLine, line.c_str(), int(line.size()));
    }
    GdiFlush();
    std::vector<uint8_t> text(static_cast<uint8_t*>(bits), static_cast<uint8_t*>(bits) + size_t(kW) * pageRows * 4);
    SelectObject(dc, oldFont);
    DeleteObject(font);
    SelectObject(dc, oldBitmap);
    DeleteObject(bitmap);
    DeleteDC(dc);
    for (size_t i = 3; i < text.size(); i += 4) text[i] = 0xFF;
    const int lastTop = pageRows - kH;
    auto frame = [&](int top) {
        return std::vector<uint8_t>(text.begin() + size_t(top) * kW * 4, text.begin() + size_t(top + kH) * kW * 4);
    };

    for (int lines : {1, 2, 3, 4, 7, 11}) {
        SCOPED_TRACE("lines a frame: " + std::to_string(lines));
        LongStitcher s;
        std::vector<uint8_t> f = frame(0);
        ASSERT_TRUE(s.start(f.data(), kW, kH, kW * 4, 36000));
        for (int top = lines * kLine; top - lines * kLine < lastTop; top += lines * kLine) {
            f = frame(std::min(top, lastTop));
            EXPECT_TRUE(s.addFrame(f.data(), kW * 4).placed) << "frame at row " << std::min(top, lastTop);
        }
        ASSERT_EQ(s.canvasRows(), pageRows);
        EXPECT_EQ(std::memcmp(s.canvasPixels(), text.data(), text.size()), 0);
    }
}

// ---- the scroll engine over an editor's window

constexpr int kEditorW = 320, kEditorH = 240, kEditorLines = 80;
constexpr RECT kEditorRect{240, 160, 240 + kEditorW, 160 + kEditorH};

// Helper mode: a window at (argv[2], argv[3]) that shows the coded lines as a text editor does. The wheel scrolls
// three lines a notch (120 units, parts of a notch add up); the window moves its pixels and paints the uncovered
// rows later, on WM_PAINT, after argv[5] ms of work. Once its scrolling has passed line argv[6] (when given), its
// thread is held up for argv[7] ms, as a starved or hung program's is, and takes the wheels sent meanwhile late.
// Sets the event argv[4] once shown.
struct EditorWindow {
    static inline CodedLines* page = nullptr;
    static inline int offset = 0, wheelRest = 0, paintMs = 0, holdUpAtLine = -1, holdUpMs = 0;
    static LRESULT CALLBACK proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
        if (m == WM_MOUSEWHEEL) {
            wheelRest += GET_WHEEL_DELTA_WPARAM(wp);
            const int notches = wheelRest / 120;
            wheelRest -= notches * 120;
            const int to = std::clamp(offset - notches * 3 * CodedLines::kLineHeight, 0, page->height - kEditorH);
            if (to != offset) {
                ScrollWindowEx(w, 0, offset - to, nullptr, nullptr, nullptr, nullptr, SW_INVALIDATE);
                offset = to;
            }
            if (holdUpAtLine >= 0 && offset >= holdUpAtLine * CodedLines::kLineHeight) {
                holdUpAtLine = -1;
                Sleep(holdUpMs);
            }
            return 0;
        }
        if (m == WM_PAINT) {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(w, &ps);
            if (paintMs) Sleep(paintMs);
            BITMAPINFO info{};
            info.bmiHeader = {sizeof(BITMAPINFOHEADER), kEditorW, -kEditorH, 1, 32, BI_RGB};
            const std::vector<uint8_t> rows = page->frame(offset, kEditorH);
            SetDIBitsToDevice(dc, 0, 0, kEditorW, kEditorH, 0, 0, 0, kEditorH, rows.data(), &info, DIB_RGB_COLORS);
            EndPaint(w, &ps);
            return 0;
        }
        if (m == WM_ERASEBKGND) return 1;
        return DefWindowProcW(w, m, wp, lp);
    }
};

const bool kEditorHelper = TestUtil::registerHelper(L"--coded-editor", [](int argc, wchar_t** argv) {
    static CodedLines page(kEditorW, kEditorLines);
    EditorWindow::page = &page;
    EditorWindow::paintMs = _wtoi(argv[5]);
    EditorWindow::holdUpAtLine = argc > 7 ? _wtoi(argv[6]) : -1;
    EditorWindow::holdUpMs = argc > 7 ? _wtoi(argv[7]) : 0;
    TestUtil::runHelperWindow(L"KorvaneTestCodedEditor", EditorWindow::proc, IDC_IBEAM, _wtoi(argv[2]),
                              _wtoi(argv[3]), kEditorW, kEditorH, argv[4]);
});

class LongEditorRun : public CaptureSettingTest {
protected:
    void SetUp() override {
        CaptureSettingTest::SetUp();
        AppScrollMemory::clear();
    }
    void TearDown() override {
        CaptureSettingTest::TearDown();
        if (helper) {
            TerminateProcess(helper, 0);
            WaitForSingleObject(helper, 5000);
            CloseHandle(helper);
            helper = nullptr;
        }
    }
    void startEditor(int paintMs, int holdUpAtLine, int holdUpMs) {
        const std::wstring event = TestUtil::uniqueEventName(L"coded-editor");
        helper = TestUtil::startHelper(L"--coded-editor " + std::to_wstring(kEditorRect.left) + L" " +
                                           std::to_wstring(kEditorRect.top) + L" " + event + L" " +
                                           std::to_wstring(paintMs) + L" " + std::to_wstring(holdUpAtLine) + L" " +
                                           std::to_wstring(holdUpMs),
                                       event);
        CaptureTest::xdotool("mousemove " + std::to_string(kEditorRect.left + 60) + " " +
                             std::to_string(kEditorRect.top + 60));
    }
    HANDLE helper = nullptr;
};

// Every line once and in order, or the run says why it stopped: at normal speed the run reaches the bottom with
// the whole page, also when the editor's thread is held up for longer than the page must stand still at its end
// (it takes the wheels late: the still picture meanwhile is no bottom); an editor that stops answering for longer
// ends the run without the bottom; slowed down (every reading of the engine's clock costs time, so grabbing,
// stitching and the ticks all lag, and the window paints late) whatever it keeps is still the page's lines in
// order, and "reached the bottom" comes only with the last line.
TEST_F(LongEditorRun, EveryLineOnceAndInOrderOrTheRunSaysWhy) {
    enum Ending { Bottom, BottomOrWhy, Stopped };
    struct Case {
        const char* name;
        int clockCostMs, paintMs, holdUpAtLine, holdUpMs;
        Ending ending;
    } cases[] = {
        {"normal speed", 0, 0, -1, 0, Bottom},
        {"editor held up mid-page", 0, 0, 20, 2000, Bottom},
        {"editor silent mid-page", 0, 0, 20, 7000, Stopped},
        {"slowed down", 3, 25, -1, 0, BottomOrWhy},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startEditor(c.paintMs, c.holdUpAtLine, c.holdUpMs);
        ASSERT_NE(helper, nullptr);
        WinCap* window = CaptureTest::openWithSelection(kEditorRect);
        ASSERT_NE(window, nullptr);
        window->stage = WinCap::Scrolling;
        if (window->toolCap) window->toolCap->hide();
        window->longCapture = std::make_unique<LongCapture>(window);
        LongCapture* engine = window->longCapture.get();
        if (c.clockCostMs)
            engine->clock = [cost = c.clockCostMs] {
                Sleep(cost);
                return GetTickCount64();
            };
        engine->createToolbar();
        engine->begin(false);
        ASSERT_TRUE(engine->running);
        uint64_t lastScroll = 0, lastStatus = 0;
        ASSERT_TRUE(TestUtil::pumpUntil(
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
                return engine->finished;
            },
            std::chrono::seconds(150)));
        const std::wstring status = engine->statusKey;
        CodedLines::Reading reading;
        {
            std::lock_guard<std::mutex> lock(engine->stitch.canvasMutex);
            reading = CodedLines::read(engine->stitch.stitcher.canvasPixels(), kEditorW,
                                       engine->stitch.stitcher.canvasRows(), kEditorW * 4);
        }
        EXPECT_EQ(reading.fault, "");
        EXPECT_EQ(reading.first, 0);
        if (c.ending == Stopped) {
            EXPECT_EQ(status, L"long.stitchStopped");
        } else if (status == L"long.reachedBottom" || c.ending == Bottom) {
            EXPECT_EQ(status, L"long.reachedBottom");
            EXPECT_EQ(reading.last, kEditorLines - 1)
                << "wheels " << engine->scroll.wheelsSent << " input " << engine->scroll.sendInputMode << " target "
                << (engine->scroll.target == FindWindowW(L"KorvaneTestCodedEditor", nullptr)) << " step "
                << engine->scroll.wheelStep << " stitched " << engine->stitch.frames << " rows " << engine->stitch.rows;
        } else {
            EXPECT_TRUE(status == L"long.stitchStopped" || status == L"long.tooLong") << Nimb::toUtf8(status);
        }
        TearDown();
        SetUp();
    }
}

TEST(FrameHash, IgnoresAlphaAndSamplesLargeFrames) {
    EXPECT_EQ(hashFrame(std::vector<uint8_t>{}), 0x14650fb0739d0383ULL);
    EXPECT_EQ(hashFrame(std::vector<uint8_t>{1, 2, 3}), 0x14650fb0739d0383ULL);
    for (size_t bytes : {size_t(64), size_t(1920) * 1080 * 4}) {
        SCOPED_TRACE(bytes);
        std::vector<uint8_t> a(bytes);
        for (size_t i = 0; i < bytes; ++i) a[i] = uint8_t(i * 2654435761u >> 13);
        std::vector<uint8_t> b = a;
        for (size_t i = 3; i < bytes; i += 4) b[i] = uint8_t(~b[i]);
        EXPECT_EQ(hashFrame(a), hashFrame(b));
        b[4 * (bytes / 0x4000 < 2 ? 1 : bytes / 0x4000)] ^= 1;  // the blue of the second sampled pixel
        EXPECT_NE(hashFrame(a), hashFrame(b));
    }
    // One pixel by hand: FNV-1a over blue, green, red.
    uint64_t h = 0x14650fb0739d0383ULL;
    for (uint8_t byte : {10, 20, 30}) h = (h ^ byte) * 0x100000001b3ULL;
    EXPECT_EQ(hashFrame(std::vector<uint8_t>{10, 20, 30, 99}), h);
}

}  // namespace
