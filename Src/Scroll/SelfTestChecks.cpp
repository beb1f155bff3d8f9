// The self-test checks of the scrolling capture: the stitcher run over a synthetic text page with fixed bars,
// motion blur, noise, local animation and fixed backgrounds.
#include "Core/SelfTest.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <vector>

#include "Scroll/LongStitcher.h"

namespace {

constexpr int kPageWidth = 640, kPageHeight = 12000, kFrameHeight = 720;
constexpr int kRowBytes = kPageWidth * 4;
constexpr int kLastTop = kPageHeight - kFrameHeight;  // 11280
constexpr int kHeaderRows = 56, kFooterRows = 48;

template <class... Args>
std::wstring format(const wchar_t* pattern, Args... args) {
    wchar_t buffer[256];
    std::swprintf(buffer, 256, pattern, args...);
    return buffer;
}

void setGrey(uint8_t* p, int v) {
    p[0] = p[1] = p[2] = static_cast<uint8_t>(v);
    p[3] = 255;
}

// Text lines of 16 rows every 24 rows, with noise blocks and gradient bands in between.
int pageValue(uint32_t x, uint32_t y) {
    // One band is a text line with its gap: y = 50 is row 2 of band 2, while y = 70 is row 22 of
    // the same band and stays blank at 250.
    const uint32_t band = y / 24;
    int v = 250;
    if (y % 24 < 16 && x >= 31 && x <= 599) {
        // x / 3 makes marks three pixels wide, while y itself goes into the hash so that
        // neighbouring rows of one text line differ and a shift by a single row shows.
        uint32_t h = ((x / 3) * 0x9E37u) ^ band ^ (y * 0x9E3779B1u);
        h = ((h >> 13) ^ h) * 0x4BF19F61u;
        h = (h >> 16) ^ h;
        if (h % 5 < 2) v = static_cast<int>(h % 40 + 25);
    }
    // Bands 30 to 36 of each 37, first at rows 720 to 887, become noise from 40 to 209 over the
    // full width. This is tested before the gradient, so noise wins where both apply.
    if (band % 37 >= 30) {
        uint32_t g = (x * 0xC2B2AE3Du) ^ (y * 0x85EBCA77u);
        g = ((g >> 15) ^ g) * 0x27D4EB2Fu;
        g = (g >> 13) ^ g;
        v = static_cast<int>(g % 170 + 40);
    } else if (band % 53 >= 48) {
        // The grey climbs from 60 and restarts every 130 rows, and x adds at most 19, so
        // neighbouring rows are nearly or exactly alike except at the restart.
        v = static_cast<int>(((y % 130) * 120) / 130 + 60 + (x * 20) / 640);
    }
    return v;
}

// The page is painted on the first call and kept, about 30 MB. It is not resized afterwards, so
// pointers handed out by pageRow stay valid.
const std::vector<uint8_t>& selfTestPage() {
    static std::vector<uint8_t> page;
    if (page.empty()) {
        page.resize(static_cast<size_t>(kRowBytes) * kPageHeight);
        for (int y = 0; y < kPageHeight; ++y)
            for (int x = 0; x < kPageWidth; ++x) setGrey(&page[static_cast<size_t>(y) * kRowBytes + x * 4], pageValue(x, y));
    }
    return page;
}

// Rows outside the page repeat its first or last row, so a frame reaching over an edge still gets
// readable rows.
const uint8_t* pageRow(int y) {
    return selfTestPage().data() + static_cast<size_t>(std::clamp(y, 0, kPageHeight - 1)) * kRowBytes;
}

// Takes the position inside the bar, independent of scrolling; checkFixedBars calls it again to
// compare the canvas with what was drawn.
int headerValue(int x, int y) {
    if (y < 2 || y > 53) return 60;
    return (x / 40) % 2 == 0 ? 210 : 90;
}

int footerValue(int x, int y) {
    if (y < 2 || y > 45) return 70;
    return (x / 30) % 2 == 0 ? 200 : 110;
}

// Called with the row inside the frame instead of the page row, which makes the background stand
// still while the page moves.
uint32_t backgroundHash(uint32_t x, uint32_t y) {
    uint32_t h = (y * 0x9E3779B1u) ^ (x * 0x9E37u);
    h = ((h >> 13) ^ h) * 0x4BF19F61u;
    return (h >> 16) ^ h;
}

struct FrameOptions {
    bool fixedBars = false;
    int32_t blurRows = 0;
};

struct StitchRun {
    bool started = false;
    // pos is the top of the last frame and maxPos the furthest one reached; after scrolling back
    // they differ.
    int pos = 0, maxPos = 0;
    int rows = 0;
    std::vector<uint8_t> canvas;
    std::vector<int32_t> shifts;
};

std::vector<uint8_t> makeTestFrame(int top, FrameOptions options = {}) {
    std::vector<uint8_t> frame(static_cast<size_t>(kRowBytes) * kFrameHeight);
    for (int r = 0; r < kFrameHeight; ++r) std::memcpy(&frame[static_cast<size_t>(r) * kRowBytes], pageRow(top + r), kRowBytes);
    if (options.blurRows > 0) {
        const std::vector<uint8_t> sharp = frame;
        for (int r = 0; r < kFrameHeight; ++r) {
            const uint8_t* a = &sharp[static_cast<size_t>(r) * kRowBytes];
            // The partner row is held at the last frame row: with blurRows = 2, row 717 mixes with
            // 719, and so does row 718. Alpha stays 255, the mean of two equal values.
            const uint8_t* b = &sharp[static_cast<size_t>(std::min(r + options.blurRows, kFrameHeight - 1)) * kRowBytes];
            uint8_t* out = &frame[static_cast<size_t>(r) * kRowBytes];
            for (int i = 0; i < kRowBytes; ++i) out[i] = static_cast<uint8_t>((a[i] + b[i]) >> 1);
        }
    }
    if (options.fixedBars) {
        for (int y = 0; y < kHeaderRows; ++y)
            for (int x = 0; x < kPageWidth; ++x) setGrey(&frame[static_cast<size_t>(y) * kRowBytes + x * 4], headerValue(x, y));
        for (int y = 0; y < kFooterRows; ++y)
            for (int x = 0; x < kPageWidth; ++x)
                setGrey(&frame[static_cast<size_t>(kFrameHeight - kFooterRows + y) * kRowBytes + x * 4], footerValue(x, y));
    }
    return frame;
}

// A still background with the page's darker pixels drawn over it.
std::vector<uint8_t> overlayBackground(int top, bool light) {
    std::vector<uint8_t> frame(static_cast<size_t>(kRowBytes) * kFrameHeight);
    // The flag selects background greys from 30 to 189, otherwise 185 to 244. Blank page at 250 is
    // above both thresholds and lets the background through; text from 25 to 64 is below both and
    // covers it.
    const int threshold = light ? 200 : 150;
    for (int r = 0; r < kFrameHeight; ++r) {
        const uint8_t* page = pageRow(top + r);
        for (int x = 0; x < kPageWidth; ++x) {
            uint8_t* p = &frame[static_cast<size_t>(r) * kRowBytes + x * 4];
            const uint32_t h = backgroundHash(x, r);
            // With light false no background pixel falls below 150, so a pixel that dark must come
            // from the page; checkLongRunOverBackground relies on this.
            setGrey(p, light ? static_cast<int>(h % 160 + 30) : static_cast<int>(h % 60 + 185));
            if (page[x * 4] < threshold) std::memcpy(p, page + x * 4, 4);
        }
    }
    return frame;
}

std::vector<uint8_t> overlayLightBackground(int top) {
    return overlayBackground(top, true);
}

std::vector<uint8_t> overlayDarkBackground(int top) {
    return overlayBackground(top, false);
}

// Shifts the three colour bytes of a pixel together by -3 to 3 and leaves alpha alone. A seed
// reproduces its noise exactly, so checkNoise passes a different one for each frame.
std::vector<uint8_t> addFrameNoise(std::vector<uint8_t> frame, uint32_t seed) {
    uint32_t state = seed;
    for (size_t i = 0; i + 3 < frame.size(); i += 4) {
        state = state * 0x19660Du + 0x3C6EF35Fu;
        const int n = static_cast<int>((state >> 24) % 7);
        for (int c = 0; c < 3; ++c) frame[i + c] = static_cast<uint8_t>(std::clamp(frame[i + c] - 3 + n, 0, 255));
    }
    return frame;
}

// The first canvas row from firstRow on that differs from its page row, or -1.
int firstWrongRow(const std::vector<uint8_t>& canvas, int rows, int firstRow) {
    // A row past the end of the page counts as wrong, because pageRow would clamp it to the last
    // row. An empty range gives -1 too, so that result alone does not prove that any row exists.
    for (int i = std::max(firstRow, 0); i < rows; ++i)
        if (i >= kPageHeight || std::memcmp(&canvas[static_cast<size_t>(i) * kRowBytes], pageRow(i), kRowBytes) != 0)
            return i;
    return -1;
}

void verifyCanvasRows(const std::vector<uint8_t>& canvas, int rows, int firstRow, const wchar_t* name) {
    const int wrong = firstWrongRow(canvas, rows, firstRow);
    if (wrong < 0) selfTestReport(true, format(L"%ls：画面与页面逐行一致（%d 行）", name, rows));
    else selfTestReport(false, format(L"%ls：第 %d 行与页面对不上", name, wrong));
}

// Opens the canvas at page row 0, then feeds one frame per step with the position clamped to the
// page. If start refuses the first frame, nothing more is fed and shifts stays empty.
StitchRun runStitchScenario(const std::vector<int>& steps, FrameOptions options) {
    StitchRun run;
    LongStitcher stitcher;
    const std::vector<uint8_t> first = makeTestFrame(0, options);
    run.started = stitcher.start(first.data(), kPageWidth, kFrameHeight, kRowBytes, 36000);
    if (run.started) {
        for (int step : steps) {
            run.pos = std::clamp(run.pos + step, 0, kLastTop);
            run.maxPos = std::max(run.maxPos, run.pos);
            const std::vector<uint8_t> frame = makeTestFrame(run.pos, options);
            run.shifts.push_back(stitcher.addFrame(frame.data(), kRowBytes).delta);
        }
    }
    run.rows = stitcher.canvasRows();
    run.canvas = stitcher.canvas();
    return run;
}

bool stepOk(const LongStitchStep& result, int step) {
    // delta has the opposite sign of the scroll step, so a perfect match sums to 0: for a step of
    // 220, deltas from -221 to -219 pass.
    return result.placed && std::abs(step + result.delta) <= 1;
}

void checkMixedSteps() {
    // The steps add up to 1233, so 1953 rows are expected; the largest, 420, still leaves two
    // successive frames 300 rows in common.
    const std::vector<int> steps{120, 240, 360, 420, 60, 33};
    const StitchRun run = runStitchScenario(steps, {});
    selfTestReport(run.started && run.rows == run.maxPos + 720,
                   format(L"长截图拼接 大步小步混合：画布高度 %d（应为 %d）", run.rows, run.maxPos + 720));
    verifyCanvasRows(run.canvas, run.rows, 0, L"长截图拼接 大步小步混合");
    bool shiftsRight = run.shifts.size() == steps.size();
    for (size_t i = 0; shiftsRight && i < steps.size(); ++i) shiftsRight = std::abs(steps[i] + run.shifts[i]) <= 1;
    selfTestReport(shiftsRight, L"长截图拼接 每步位移都估对（误差 <= 1 行）");
}

void checkFixedBars() {
    const StitchRun run = runStitchScenario({120, 240, 360, 400, 180}, {true, 0});
    // The last top is 1300 and 672 rows lie above the footer, so 1972 rows are expected, with no
    // footer among them.
    selfTestReport(run.started && std::abs(run.rows - (run.pos + 672)) <= 2,
                   format(L"长截图拼接 固定栏：画布高度 %d（应为 %d）", run.rows, run.pos + 672));
    verifyCanvasRows(run.canvas, run.rows, kHeaderRows, L"长截图拼接 固定栏");
    // A canvas shorter than the header fails here, which keeps the pixel reads below inside the
    // buffer.
    bool headerKept = run.rows >= kHeaderRows;
    for (int y = 0; headerKept && y < kHeaderRows; ++y)
        for (int x = 0; headerKept && x < kPageWidth; ++x) {
            const uint8_t* p = &run.canvas[static_cast<size_t>(y) * kRowBytes + x * 4];
            const int v = headerValue(x, y);
            headerKept = p[0] == v && p[1] == v && p[2] == v && p[3] == 255;
        }
    selfTestReport(headerKept, L"长截图拼接 顶部固定栏保留在长图开头");
}

void checkBackAndForth() {
    // The tops are 300, 600, 400, 800 and 700. Steps back must add nothing, so the height follows
    // the furthest top and is 1520.
    const StitchRun run = runStitchScenario({300, 300, -200, 400, -100}, {});
    selfTestReport(run.started && run.rows == run.maxPos + 720,
                   format(L"长截图拼接 来回滚动：画布高度 %d（应为 %d）", run.rows, run.maxPos + 720));
    verifyCanvasRows(run.canvas, run.rows, 0, L"长截图拼接 来回滚动");
}

void checkMotionBlur() {
    LongStitcher stitcher;
    const FrameOptions blur{false, 2};
    const std::vector<uint8_t> first = makeTestFrame(0, blur);
    bool ok = stitcher.start(first.data(), kPageWidth, kFrameHeight, kRowBytes, 36000);
    int pos = 0;
    for (int top : {220, 480, 720}) {
        const std::vector<uint8_t> frame = makeTestFrame(top, blur);
        // stepOk stands before ok so that addFrame still runs after an earlier failure and the
        // later frames meet an unbroken sequence.
        ok = stepOk(stitcher.addFrame(frame.data(), kRowBytes), top - pos) && ok;
        pos = top;
    }
    selfTestReport(ok, L"长截图拼接 运动模糊帧仍能估对位移");
    // The sharp frame has the same top as the last blurred one, so refreshTail has to replace
    // pixels without a shift. Only the last 300 rows are compared, as rows higher up may still be
    // blurred.
    const std::vector<uint8_t> sharp = makeTestFrame(720);
    const bool refreshed = stitcher.refreshTail(sharp.data(), kRowBytes);
    const int rows = stitcher.canvasRows();
    const int wrong = firstWrongRow(stitcher.canvas(), rows, std::max(0, rows - 300));
    selfTestReport(refreshed && wrong < 0, format(L"长截图拼接 停稳帧刷新底部条带（首个不一致行 %d）", wrong));
}

void checkLightBackground() {
    LongStitcher stitcher;
    const std::vector<uint8_t> first = overlayLightBackground(0);
    bool ok = stitcher.start(first.data(), kPageWidth, kFrameHeight, kRowBytes, 36000);
    int pos = 0;
    // The page moves by 160, 220, 180 and 240 rows while the background stays put, so a match on
    // the background would report no movement and fail.
    for (int top : {160, 380, 560, 800}) {
        const std::vector<uint8_t> frame = overlayLightBackground(top);
        ok = stepOk(stitcher.addFrame(frame.data(), kRowBytes), top - pos) && ok;
        pos = top;
    }
    selfTestReport(ok, L"长截图拼接 固定背景下只靠滚动内容定位");
}

void checkStillAndFarFrames() {
    LongStitcher stitcher;
    const std::vector<uint8_t> first = makeTestFrame(0);
    const bool started = stitcher.start(first.data(), kPageWidth, kFrameHeight, kRowBytes, 36000);
    const LongStitchStep same = stitcher.addFrame(first.data(), kRowBytes);
    selfTestReport(started && !same.placed && !same.grew && stitcher.canvasRows() == 720,
                   L"长截图拼接 画面没动时不增长");
    // A top of 2880 is four frame heights away, so the two frames share no page row.
    const std::vector<uint8_t> farFrame = makeTestFrame(2880);
    const LongStitchStep jump = stitcher.addFrame(farFrame.data(), kRowBytes);
    selfTestReport(!jump.grew && stitcher.canvasRows() == 720, L"长截图拼接 跳太远的一帧不写入");
}

void checkNoise() {
    LongStitcher stitcher;
    const std::vector<uint8_t> first = addFrameNoise(makeTestFrame(0), 7);
    const bool started = stitcher.start(first.data(), kPageWidth, kFrameHeight, kRowBytes, 36000);
    int pos = 0, failed = 0;
    for (int step : {140, 260, 320, 190}) {
        pos += step;
        const std::vector<uint8_t> frame = addFrameNoise(makeTestFrame(pos), static_cast<uint32_t>(pos + 100));
        if (!stepOk(stitcher.addFrame(frame.data(), kRowBytes), step)) ++failed;
    }
    // Each step may be off by one row, yet the total must be exactly 1630.
    selfTestReport(started && failed == 0 && stitcher.canvasRows() == 910 + 720,
                   format(L"长截图拼接 帧间噪声下仍能定位（失败 %d 步）", failed));
}

void checkSlowScrolling() {
    const std::vector<int> steps{1, 2, 1, 3, 2, 3};
    LongStitcher stitcher;
    const std::vector<uint8_t> first = makeTestFrame(0);
    const bool started = stitcher.start(first.data(), kPageWidth, kFrameHeight, kRowBytes, 36000);
    int pos = 0, failed = 0;
    for (int step : steps) {
        pos += step;
        const std::vector<uint8_t> frame = makeTestFrame(pos);
        const LongStitchStep result = stitcher.addFrame(frame.data(), kRowBytes);
        // There is no tolerance here: an error of one row could be as large as the movement
        // itself. The steps total 12, hence 732 rows.
        if (!result.placed || result.delta != -step) ++failed;
    }
    selfTestReport(started && failed == 0 && stitcher.canvasRows() == 12 + 720,
                   format(L"长截图拼接 慢滚 1~3 行（失败 %d 步）", failed));
}

void checkLocalAnimation() {
    LongStitcher stitcher;
    std::vector<uint8_t> frame = makeTestFrame(0);
    const bool started = stitcher.start(frame.data(), kPageWidth, kFrameHeight, kRowBytes, 36000);
    bool grew = false;
    for (int grey : {20, 240, 20}) {
        // Only a block of 160 by 80 pixels changes, so growth would mean that the animation was
        // taken for scrolling. Setting three bytes per pixel leaves alpha as it was.
        for (int y = 300; y < 380; ++y)
            for (int x = 100; x < 260; ++x) std::memset(&frame[static_cast<size_t>(y) * kRowBytes + x * 4], grey, 3);
        grew = stitcher.addFrame(frame.data(), kRowBytes).grew || grew;
    }
    selfTestReport(started && !grew && stitcher.canvasRows() == 720, L"长截图拼接 只有局部动画时不增长");
}

void checkScrollingUp() {
    LongStitcher stitcher;
    const std::vector<uint8_t> first = makeTestFrame(800);
    bool ok = stitcher.start(first.data(), kPageWidth, kFrameHeight, kRowBytes, 36000);
    int pos = 800;
    for (int step : {-100, -200, -300, -200}) {
        pos += step;
        const std::vector<uint8_t> frame = makeTestFrame(pos);
        const LongStitchStep result = stitcher.addFrame(frame.data(), kRowBytes);
        ok = result.placed && result.delta == -step && result.grewAtTop && ok;
    }
    const int rows = stitcher.canvasRows();
    // The last top is 0, so canvas row 0 is page row 0 again and the comparison can start there;
    // 800 rows gained at the top plus 720 make 1520.
    const int wrong = firstWrongRow(stitcher.canvas(), rows, 0);
    selfTestReport(ok && rows == 1520 && wrong < 0,
                   format(L"长截图拼接 从中间往上滚：画布 %d 行（应为 %d），首个不一致行 %d", rows, 1520, wrong));
}

void checkLongRunOverBackground() {
    LongStitcher stitcher;
    const std::vector<uint8_t> first = overlayDarkBackground(0);
    const bool started = stitcher.start(first.data(), kPageWidth, kFrameHeight, kRowBytes, 36000);
    int pos = 0, failed = 0;
    for (int k = 0; k < 20; ++k) {
        // Uneven steps of 110 to 169 rows, beginning 110, 147, 124, end at top 2750, well before
        // the clamp; 3470 rows are expected.
        pos = std::clamp(pos + 110 + (37 * k) % 60, 0, kLastTop);
        const std::vector<uint8_t> frame = overlayDarkBackground(pos);
        const LongStitchStep result = stitcher.addFrame(frame.data(), kRowBytes);
        if (!result.placed || !result.grew) ++failed;
    }
    const int rows = stitcher.canvasRows();
    const std::vector<uint8_t>& canvas = stitcher.canvas();
    int bad = -1;
    for (int r = 0; r < rows && bad < 0; ++r) {
        const uint8_t* c = &canvas[static_cast<size_t>(r) * kRowBytes];
        const uint8_t* p = pageRow(std::min(r, kPageHeight - 1));
        int differing = 0;
        // The still background rules out a byte comparison, so each row is reduced to dark or not
        // dark at 212 columns. More than 4 differences mark the row as repeated or displaced.
        for (int x = 2; x < 638; x += 3) differing += (c[x * 4] < 150) != (p[x * 4] < 150);
        if (differing > 4) bad = r;
    }
    selfTestReport(started && failed == 0 && rows == pos + 720 && bad < 0,
                   format(L"长截图拼接 固定背景长串滚动：%d 行（应为 %d），失手 %d 步，首个重复/错位行 %d", rows, pos + 720,
                          failed, bad));
}

}  // namespace

// Each check has its own stitcher and shares only the page, which is not written again once
// painted, so the calls can stand in any order.
void selfTestLongStitch() {
    checkMixedSteps();
    checkFixedBars();
    checkBackAndForth();
    checkMotionBlur();
    checkLightBackground();
    checkStillAndFarFrames();
    checkNoise();
    checkSlowScrolling();
    checkLocalAnimation();
    checkScrollingUp();
    checkLongRunOverBackground();
}
