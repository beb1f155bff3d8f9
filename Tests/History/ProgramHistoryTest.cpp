// Korvane.exe itself: the History page of the settings centre, opened by its chord, with captures seeded in
// local.json.
#include <gtest/gtest.h>

#include <windows.h>

#include <ctime>
#include <optional>

#include "Core/ImageFile.h"
#include "Nimb/Files.h"
#include "Support/ProcessTestSupport.h"
#include "Support/ProgramRun.h"
#include "Support/TestUtil.h"
#include "Support/TextInk.h"

using namespace ProcessTest;
using ProgramRun::jsonEscaped;

namespace {
// Middle x of the pixels near the colour within the rows top..bottom of the image; -1 when there are none.
double middleOf(const LoadedImage& image, uint32_t rgb, int top, int bottom) {
    int left = image.width, right = -1;
    for (int y = std::max(0, top); y < std::min(bottom, image.height); ++y)
        for (int x = 0; x < image.width; ++x)
            if (TextInk::distance(TextInk::rgbAt(image, x, y), rgb) <= 24) left = std::min(left, x), right = std::max(right, x);
    return right < 0 ? -1 : (left + right) / 2.0;
}
}  // namespace

class ProgramHistory : public ProgramInDesktop {};

// Four captures, 1 hour, 1, 10 and 40 days old, as two rows of cards. The lone card of the second row lines up with
// the card above it. "Last 7 days" in the filter panel keeps the first two.
TEST_F(ProgramHistory, ShortRowLinesUpAndADatePresetKeepsTheLastWeek) {
    ExeCopy copy(LR"({"common":{"autoStart":false,"runAsAdmin":false,"language":"en-US","languageAuto":false,)"
                 LR"("updateCheckFreq":3},"shortcutKey":{"open_history":"Ctrl+Alt+H"}})");
    const uint32_t colors[] = {0xD03030, 0x3050D0, 0xC0A020, 0x30A030};
    const int64_t hour = 3600000, day = 24 * hour, now = int64_t(time(nullptr)) * 1000;
    const int64_t ages[] = {hour, day, 10 * day, 40 * day};
    std::wstring items;
    for (int i = 0; i < 4; ++i) {
        std::vector<uint8_t> pixels(300 * 200 * 4, 0xFF);
        for (size_t p = 0; p < pixels.size(); p += 4)
            pixels[p] = uint8_t(colors[i]), pixels[p + 1] = uint8_t(colors[i] >> 8), pixels[p + 2] = uint8_t(colors[i] >> 16);
        const std::wstring png = copy.folder() + L"\\shot" + std::to_wstring(i) + L".png";
        ASSERT_TRUE(saveImageFile(png, 300, 200, pixels.data(), 0));
        items += std::wstring(i ? L"," : L"") + L"{\"id\":\"c" + std::to_wstring(i) + L"\",\"filePath\":\"" +
                 jsonEscaped(png) + L"\",\"source\":\"capture\",\"width\":300,\"height\":200,\"createdAt\":" +
                 std::to_wstring(now - ages[i]) + L"}";
    }
    HistoryPageRun run(desktop, copy, L"{\"history\":{\"items\":[" + items + L"]}}");
    ASSERT_EQ(run.failure(), "");
    const RECT client = run.client();
    // Client coordinates at scale 1: the preview boxes of the first row span 120..194, of the second 274..348; the
    // filter button's middle is at 823, 49, and the bubble's "Last 7 days" pill 592..668 x 87..119 below it. The
    // empty grid below the second row is dimmed while the panel is open.
    auto shot = [&] { return desktop.screenshot(client); };
    auto click = [&](int x, int y) { return desktop.click(client.left + x, client.top + y, 1); };
    auto panelOpen = [&] {
        const LoadedImage below = desktop.screenshot(
            RECT{client.left + 447, client.top + 420, client.left + 497, client.top + 460});
        return below.width == 50 && countNear(below, 0xFFFFFF) == 0;
    };
    auto shows = [&](const LoadedImage& image, uint32_t rgb) { return middleOf(image, rgb, 100, 420) >= 0; };

    LoadedImage grid;
    ASSERT_TRUE(waitFor([&] {
        grid = shot();
        return middleOf(grid, colors[0], 120, 194) >= 0 && middleOf(grid, colors[3], 274, 348) >= 0;
    })) << "the four cards never showed";
    EXPECT_NEAR(middleOf(grid, colors[3], 274, 348), middleOf(grid, colors[0], 120, 194), 1)
        << "the lone card of the second row is not as wide as the card above it";

    ASSERT_TRUE(click(823, 49));
    ASSERT_TRUE(waitFor(panelOpen)) << "the filter panel did not open";
    ASSERT_TRUE(click(630, 103));
    ASSERT_TRUE(waitFor([&] {
        grid = shot();
        return !panelOpen() && shows(grid, colors[0]) && shows(grid, colors[1]) && !shows(grid, colors[2]) &&
               !shows(grid, colors[3]);
    })) << "Last 7 days did not keep only the captures of the last week";

    EXPECT_EQ(quit(run.process()), std::optional<DWORD>(0));
}
