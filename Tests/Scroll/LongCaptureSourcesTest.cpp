// The scroll engine reads every grab method through its source: a synthetic source takes a real one's place and
// feeds the stitcher like the screen, and the methods Wine lacks fail cleanly.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Scroll/FrameHash.h"
#include "Scroll/LongCapture.h"
#include "Scroll/LongStitcher.h"
#include "TestPage.h"

namespace {

// A page scrolled by a fixed number of rows at every grab, in place of the screen.
class ScrollingPageSource : public ScrollFrameSource {
public:
    ScrollingPageSource(const TestPage& page, std::vector<int> offsets) : page(page), offsets(std::move(offsets)) {}
    std::vector<uint8_t> grab(const RECT& r, const std::vector<HWND>&) override {
        if (r.right - r.left != page.width || next >= offsets.size()) return {};
        return page.frame(offsets[next++], r.bottom - r.top);
    }
    const TestPage& page;
    std::vector<int> offsets;
    size_t next = 0;
};

TEST(LongCaptureSources, SyntheticSourceFeedsTheStitcherLikeTheScreen) {
    const TestPage page(480, 3000, 77);
    // Unchanged grabs in between, as while the window below has not scrolled yet.
    auto source =
        std::make_shared<ScrollingPageSource>(page, std::vector<int>{0, 0, 150, 150, 150, 330, 400, 400, 610});
    LongCapture engine(nullptr);
    engine.grab.rect = {0, 0, 480, 500};
    engine.grab.sources[kGrabGdi] = source;
    std::vector<uint8_t> frame;
    ASSERT_TRUE(engine.grabWith(frame, kGrabGdi));
    LongStitcher stitcher;
    ASSERT_TRUE(stitcher.start(frame.data(), 480, 500, 480 * 4, 36000));
    uint64_t lastHash = hashFrame(frame);
    int changed = 0;
    while (engine.grabWith(frame, kGrabGdi)) {
        const uint64_t hash = hashFrame(frame);
        if (hash == lastHash) continue;
        lastHash = hash;
        ++changed;
        EXPECT_TRUE(stitcher.addFrame(frame.data(), 480 * 4).placed);
    }
    EXPECT_EQ(changed, 4);
    ASSERT_EQ(stitcher.canvasRows(), 610 + 500);
    EXPECT_EQ(std::memcmp(stitcher.canvasPixels(), page.row(0), size_t(stitcher.canvasRows()) * 480 * 4), 0);
}

TEST(LongCaptureSources, MethodsWineLacksGiveNothing) {
    LongCapture engine(nullptr);
    engine.grab.rect = {100, 100, 500, 400};
    std::vector<uint8_t> pixels{1, 2, 3};
    EXPECT_FALSE(engine.grabWith(pixels, kGrabWgc));
    EXPECT_TRUE(pixels.empty());
    EXPECT_FALSE(engine.grabWith(pixels, kGrabDxgi));
    EXPECT_FALSE(engine.grabWith(pixels, 3));
    EXPECT_FALSE(engine.grabWith(pixels, -1));
}

}  // namespace
