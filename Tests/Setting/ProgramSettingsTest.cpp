// The settings centre of Korvane.exe as a person meets it through the X server: it shows only with its first frame
// drawn, and its language is chosen on the Appearance page, both ways, with what config.json holds read by jq. In
// English the controls of the Appearance, History and System Keys pages show whole on screen.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Core/SingleInstance.h"
#include "Nimb/Util.h"
#include "Support/ComponentTestSupport.h"
#include "Support/ProcessTestSupport.h"
#include "Support/TextInk.h"

using namespace ProcessTest;

namespace {

const wchar_t kConfig[] = LR"({"common":{"autoStart":false,"runAsAdmin":false,"language":"en-US",)"
                          LR"("languageAuto":false,"updateCheckFreq":3}})";

// Pixels of a screenshot sorted into boxes, for controls drawn as rings and outlines on the white page.
using TextInk::distance;
using TextInk::rgbAt;

bool whitish(uint32_t rgb) { return distance(rgb, 0xFFFFFF) <= 12; }

struct Box {
    int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;  // inclusive
    void add(int x, int y) {
        left = std::min(left, x), top = std::min(top, y), right = std::max(right, x), bottom = std::max(bottom, y);
    }
    bool empty() const { return right < left; }
    int width() const { return empty() ? 0 : right - left + 1; }
    int height() const { return empty() ? 0 : bottom - top + 1; }
    // Twice the centre, so that a 16-pixel ring's centre between two pixels stays whole.
    int x2() const { return left + right; }
    int y2() const { return top + bottom; }
};

std::string describe(const Box& b) {
    return b.empty() ? "nothing" : std::to_string(b.width()) + "x" + std::to_string(b.height()) + " at " +
                                       std::to_string(b.left) + "," + std::to_string(b.top);
}

// A full disc of about the diameter (antialiased edges may add or take a pixel).
bool disc(const Box& b, int diameter) {
    return std::abs(b.width() - diameter) <= 1 && std::abs(b.height() - diameter) <= 1;
}

// What is wrong with the radio whose ring lies around c: the ring is the non-white ink that the white around it
// touches, the inside what that ink encloses (the white disc with the dot on it). The ring must be a whole
// 16-pixel disc and its inside a disc of about 12 around the same centre; a dot, when shown (accent), in the
// middle. A dot pushed down leaves an open crescent with nothing inside.
std::string radioFault(const LoadedImage& shot, POINT c, bool chosen) {
    const int reach = 11, side = 2 * reach + 1;
    enum : uint8_t { Unseen, Outside, Ring };
    std::vector<uint8_t> mark(size_t(side) * side, Unseen);
    auto pixel = [&](int i, int j) { return rgbAt(shot, c.x - reach + i, c.y - reach + j); };
    using Points = std::vector<std::pair<int, int>>;
    auto flood = [&](uint8_t kind, const std::function<bool(uint32_t)>& passes, Points todo) {
        while (!todo.empty()) {
            auto [i, j] = todo.back();
            todo.pop_back();
            if (i < 0 || j < 0 || i >= side || j >= side || mark[size_t(j) * side + i] != Unseen ||
                !passes(pixel(i, j)))
                continue;
            mark[size_t(j) * side + i] = kind;
            todo.insert(todo.end(), {{i + 1, j}, {i - 1, j}, {i, j + 1}, {i, j - 1}});
        }
    };
    Points edge;
    for (int k = 0; k < side; ++k) edge.insert(edge.end(), {{k, 0}, {k, side - 1}, {0, k}, {side - 1, k}});
    flood(Outside, whitish, edge);
    // The ring starts at the ink next to the white outside within its radius of c (a cell's rounded border may
    // reach into the square's corners).
    Points touching;
    for (int j = 0; j < side; ++j)
        for (int i = 0; i < side; ++i)
            if (mark[size_t(j) * side + i] == Outside &&
                (i - reach) * (i - reach) + (j - reach) * (j - reach) <= 100)
                touching.insert(touching.end(), {{i + 1, j}, {i - 1, j}, {i, j + 1}, {i, j - 1}});
    flood(Ring, [](uint32_t rgb) { return !whitish(rgb); }, touching);
    Box ring, inside, dot;
    for (int j = 0; j < side; ++j)
        for (int i = 0; i < side; ++i)
            if (mark[size_t(j) * side + i] == Ring) ring.add(c.x - reach + i, c.y - reach + j);
    for (int y = ring.top; y <= ring.bottom; ++y)
        for (int x = ring.left; x <= ring.right; ++x) {
            const int i = x - c.x + reach, j = y - c.y + reach;
            if (mark[size_t(j) * side + i] != Unseen) continue;
            inside.add(x, y);
            if (distance(pixel(i, j), 0x34C759) <= 40) dot.add(x, y);
        }
    if (!disc(ring, 16)) return "the ring is not a whole disc: " + describe(ring);
    if (inside.width() < 10 || inside.height() < 10 || std::abs(inside.x2() - ring.x2()) > 2 ||
        std::abs(inside.y2() - ring.y2()) > 2)
        return "the dot's disc is not in the middle of the ring (" + describe(ring) + "): " + describe(inside);
    if (chosen && (dot.width() < 4 || dot.height() < 4 || std::abs(dot.x2() - ring.x2()) > 2 ||
                   std::abs(dot.y2() - ring.y2()) > 2))
        return "the chosen dot is not in the middle of the ring (" + describe(ring) + "): " + describe(dot);
    return "";
}

// What is wrong with the colour swatch around c: its colour must be a whole 14-pixel disc in the middle of its
// 16-pixel ring.
std::string swatchFault(const LoadedImage& shot, POINT c, uint32_t colour) {
    Box ink, fill;
    // Neighbouring swatches lie 20 apart: the box stays clear of them sideways and reaches 13 up and down.
    for (int y = c.y - 13; y <= c.y + 13; ++y)
        for (int x = c.x - 9; x <= c.x + 9; ++x) {
            const uint32_t rgb = rgbAt(shot, x, y);
            if (!whitish(rgb)) ink.add(x, y);
            if (distance(rgb, colour) <= 40) fill.add(x, y);
        }
    if (!disc(ink, 16)) return "the swatch and its ring are not one disc: " + describe(ink);
    if (!disc(fill, 14) || std::abs(fill.x2() - ink.x2()) > 2 || std::abs(fill.y2() - ink.y2()) > 2)
        return "the colour is not a whole disc in the middle of its ring (" + describe(ink) + "): " + describe(fill);
    return "";
}

// The straight lines of borders crossing the rows [top, bottom) between the columns left and right: columns alike
// down the band and not white, neighbours joined. A text drawn over a border breaks its line there.
std::vector<TextInk::Span> borderLines(const LoadedImage& shot, int top, int bottom, int left, int right) {
    std::vector<TextInk::Span> out;
    for (int x = left; x < right; ++x) {
        if (distance(rgbAt(shot, x, top), 0xFFFFFF) <= 16 || TextInk::inkColumn(shot, x, top, bottom, 8)) continue;
        if (!out.empty() && out.back().right == x) out.back().right = x + 1;
        else out.push_back({x, x + 1});
    }
    return out;
}

// What is wrong with the filter button at the right end of the header row: the rows [top, bottom) cross the
// straight part of its sides, the row below runs white to the card's edge. Its outline must show both sides, 32
// apart with its glyph between, clear of the card's edge by the card's padding.
std::string filterButtonFault(const LoadedImage& shot, int top, int bottom, int below) {
    int edge = shot.width - 1;
    while (edge > 0 && distance(rgbAt(shot, edge, below), 0xFFFFFF) > 2) --edge;
    const std::vector<TextInk::Span> sides = borderLines(shot, top, bottom, edge - 80, edge + 1);
    if (sides.size() != 2)
        return std::to_string(sides.size()) + " sides of a button left of the card's edge at " + std::to_string(edge);
    const int width = sides[1].right - sides[0].left, gap = edge + 1 - sides[1].right;
    if (std::abs(width - 32) > 1) return "the button is " + std::to_string(width) + " wide";
    if (gap < 16) return "the button ends " + std::to_string(gap) + " from the card's edge";
    if (TextInk::spans(shot, top, bottom, sides[0].right, sides[1].left, 2).size() != 1)
        return "no glyph in the button";
    return "";
}

// What is wrong with the box of a fixed key: the rows [top, bottom) cross the straight part of its sides, the
// columns [left, right) hold the box and nothing else that is not white. Its two sides must stand whole, with the
// key's name between them and clear of both.
std::string keyBoxFault(const LoadedImage& shot, int top, int bottom, int left, int right) {
    const std::vector<TextInk::Span> sides = borderLines(shot, top, bottom, left, right);
    if (sides.size() != 2) return std::to_string(sides.size()) + " whole sides of the box (the name crosses them)";
    const std::vector<TextInk::Span> name = TextInk::spans(shot, top, bottom, left, right, 8);
    if (name.size() != 1) return std::to_string(name.size()) + " runs of text";
    if (name[0].left - sides[0].right < 3 || sides[1].left - name[0].right < 3)
        return "the name (" + std::to_string(name[0].left) + ".." + std::to_string(name[0].right) +
               ") touches a side (" + std::to_string(sides[0].left) + ", " + std::to_string(sides[1].left) + ")";
    return "";
}

// What is wrong with the toolbar tab's action buttons (restore, tool defaults, preview) at the right of the header
// row: the rows 42..58 cross the straight part of their sides, the columns from 570 to the card's edge at 858 lie
// right of the tab strip. All three must stand whole inside the page, which ends at 838.
std::string actionButtonsFault(const LoadedImage& shot) {
    const std::vector<TextInk::Span> sides = borderLines(shot, 42, 58, 570, 858);
    if (sides.size() != 6) return std::to_string(sides.size()) + " sides of the three buttons inside the card";
    if (sides.back().right > 839) return "the last button ends at " + std::to_string(sides.back().right);
    return "";
}

// What is wrong with the text in the rows [top, bottom) and columns [left, right), the caption of a drop-down
// between its border and its chevron: it must be one line (ink no taller than a line of 13-DIP text).
std::string oneLineFault(const LoadedImage& shot, int left, int top, int right, int bottom) {
    Box ink;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
            if (distance(rgbAt(shot, x, y), rgbAt(shot, left, y)) > 60) ink.add(x, y);
    if (ink.empty()) return "no text";
    if (ink.height() > 18) return "the text takes more than one line: " + describe(ink);
    return "";
}

// The two columns of a settings grid in the row whose middle is y: the sides of the left cell's right border and the
// right cell's left border between the cells' controls (client columns 519..545), as "left|right".
std::string gridColumns(const LoadedImage& shot, int y) {
    const std::vector<TextInk::Span> sides = borderLines(shot, y - 5, y + 6, 519, 546);
    if (sides.size() != 2) return std::to_string(sides.size()) + " borders between the cells";
    return std::to_string(sides[0].left) + "|" + std::to_string(sides[1].left);
}

class ProgramSettings : public ProgramInDesktop {
protected:
    // A second start asks the running one for its settings centre.
    void openCentre(const ExeCopy& copy, DWORD firstPid) {
        ASSERT_TRUE(waitFor([&] { return desktop.find(firstPid, L"KorvaneInstance").has_value(); }, 60000));
        Process second(copy.exe(), L"", desktop.name());
        ASSERT_EQ(second.waitExit(60000), std::optional<DWORD>(0));
    }
    // Until the part of the window (window coordinates) is almost all of the dark fill of a chosen pill.
    bool waitDark(const RECT& window, RECT part) {
        OffsetRect(&part, window.left, window.top);
        const int area = (part.right - part.left) * (part.bottom - part.top);
        return waitFor([&] { return countNear(desktop.screenshot(part), 0x18181B) > area * 9 / 10; }, 30000);
    }
    // The other visible toolkit window of the process (a drop-down list), once it shows.
    std::optional<WindowInfo> waitPopup(DWORD pid, HWND besides) {
        std::optional<WindowInfo> popup;
        waitFor([&] {
            for (const auto& w : desktop.windows(pid))
                if (w.cls == L"Nimb" && w.visible && w.hwnd != besides) popup = w;
            return popup.has_value();
        }, 20000);
        return popup;
    }
};

}  // namespace

TEST_F(ProgramSettings, TheCentreShowsOnlyWithItsFirstFrameDrawn) {
    ExeCopy copy(kConfig);
    Process korvane(copy.exe(), L"", desktop.name());
    openCentre(copy, korvane.pid());
    // The first picture of the screen once the window is visible: its grey sidebar and white page, nothing black.
    std::optional<WindowInfo> centre = waitShown(korvane.pid(), L"Korvane Settings");
    ASSERT_TRUE(centre) << "no settings centre";
    const RECT client = desktop.clientRect(centre->hwnd);
    LoadedImage shot = desktop.screenshot(client);
    const int pixels = shot.width * shot.height;
    ASSERT_GT(pixels, 400 * 300);
    EXPECT_LT(countNear(shot, 0x000000), pixels / 50) << "the centre showed black";
    EXPECT_GT(countNear(shot, 0xF3F3F3), pixels / 8);
    EXPECT_GT(countNear(shot, 0xFFFFFF), pixels / 3);
    EXPECT_EQ(quit(korvane), std::optional<DWORD>(0));
}

TEST_F(ProgramSettings, TheLanguageIsChosenBothWaysOnTheAppearancePage) {
    ExeCopy copy(kConfig);
    Process korvane(copy.exe(), L"", desktop.name());
    openCentre(copy, korvane.pid());
    const std::string config = "iconv -f UTF-16 -t UTF-8 '" + unixPath(copy.folder() + L"\\config.json") +
                               "' | jq -c '[.common.language, .common.languageAuto]'";
    // Window coordinates of the centre (880 x 600 with its frame): the Appearance entry, the dark pill of the
    // toolbar tab, the App tab (after the first tab, whose text is wider in English), the language list. The
    // drop-down (142 x 110) shows the choice, then the two entries that are not chosen: the other language last.
    const struct {
        const wchar_t* from;
        const wchar_t* to;
        int appTab, appTabEnd;  // the tab's centre, and a point of its fill right of its text
        const char* stored;
    } steps[] = {
        {L"Korvane Settings", L"Korvane 设置中心", 478, 498, "[\"zh-CN\",false]\n"},
        {L"Korvane 设置中心", L"Korvane Settings", 388, 408, "[\"en-US\",false]\n"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(Nimb::toUtf8(step.to));
        std::optional<WindowInfo> centre = waitShown(korvane.pid(), step.from);
        ASSERT_TRUE(centre) << "no settings centre titled " << Nimb::toUtf8(step.from);
        const RECT& r = centre->rect;
        ASSERT_TRUE(desktop.click(r.left + 97, r.top + 247, 1));
        ASSERT_TRUE(waitDark(r, RECT{228, 66, 234, 78})) << "the Appearance page did not show";
        ASSERT_TRUE(desktop.click(r.left + step.appTab, r.top + 72, 1));
        ASSERT_TRUE(waitDark(r, RECT{step.appTabEnd - 4, 66, step.appTabEnd + 4, 78})) << "the App tab did not open";
        ASSERT_TRUE(desktop.click(r.left + 762, r.top + 126, 1));
        std::optional<WindowInfo> list = waitPopup(korvane.pid(), centre->hwnd);
        ASSERT_TRUE(list) << "the language list did not open";
        ASSERT_TRUE(desktop.click(list->rect.left + 37, list->rect.top + 87, 1));

        // The centre is built again in the chosen language; config.json holds its code.
        EXPECT_TRUE(waitShown(korvane.pid(), step.to)) << "the centre did not change its language";
        EXPECT_EQ(runShell(config).value_or(""), step.stored);
    }
    EXPECT_EQ(quit(korvane), std::optional<DWORD>(0));
}

// English, where labels run longest: on the Appearance page (with the test plug-in, for its tab) each radio shows its
// dot in the middle of its ring and each custom toolbar colour is a whole disc in its ring; on the History page the
// filter button shows whole inside the card; on the System Keys page "Right Mouse Button" stays inside its box; on the
// Features page the grids of two cells keep one pair of columns and the Other tab's titles one line each. Read on
// screenshots of the centre.
TEST_F(ProgramSettings, EnglishPagesShowTheirControlsWhole) {
    // The custom toolbar colours (c0, c1, c3, c4, c5), each one of its own; config.json holds them as RGBA numbers.
    const uint32_t custom[] = {0xD02020, 0x2040D0, 0xC020C0, 0x20A0C0, 0xC08020};
    ExeCopy copy(LR"({"common":{"autoStart":false,"runAsAdmin":false,"language":"en-US","languageAuto":false,)"
                 LR"("updateCheckFreq":3},"toolPin":{"toolbarPalette":{"c0":3491766527,"c1":541118719,)"
                 LR"("c3":3223372031,"c4":547406079,"c5":3229622527}},"features":{"dorn.install_seen":true}})");
    // The test plug-in beside the program, for the Appearance page's plug-in tab.
    const std::wstring dorn = copy.folder() + L"\\plugin\\dorn";
    ASSERT_EQ(SHCreateDirectoryExW(nullptr, dorn.c_str(), nullptr), ERROR_SUCCESS);
    ASSERT_TRUE(CopyFileW((TestUtil::moduleDir() + L"\\test_dorn.dll").c_str(), (dorn + L"\\dorn.dll").c_str(), FALSE));
    TestUtil::sealComponents(dorn);  // Korvane.exe runs elevated under Wine
    Process korvane(copy.exe(), L"", desktop.name());
    openCentre(copy, korvane.pid());
    std::optional<WindowInfo> centre = waitShown(korvane.pid(), L"Korvane Settings");
    ASSERT_TRUE(centre) << "no settings centre";
    const RECT client = desktop.clientRect(centre->hwnd);
    // Client coordinates (scale 1): the sidebar's entries 40 apart, the pages right of it.
    auto openPage = [&](int entry) { return desktop.click(client.left + 98, client.top + 104 + 40 * entry, 1); };
    // Until no check finds anything wrong on one screenshot of the client area (a page comes in over a few frames);
    // then what each found on the last one, named.
    using Check = std::pair<std::string, std::function<std::string(const LoadedImage&)>>;
    auto expectWhole = [&](const std::vector<Check>& checks) {
        std::vector<std::string> found(checks.size(), "no screenshot");
        waitFor([&] {
            const LoadedImage shot = desktop.screenshot(client);
            if (shot.width != client.right - client.left) return false;
            for (size_t i = 0; i < checks.size(); ++i) found[i] = checks[i].second(shot);
            return std::all_of(found.begin(), found.end(), [](const std::string& f) { return f.empty(); });
        }, 20000);
        for (size_t i = 0; i < checks.size(); ++i) EXPECT_EQ(found[i], "") << checks[i].first;
    };

    // Toolbar theme: four options of five swatches and a radio, the first chosen; the custom one's swatches last.
    // Above, the tab's action buttons.
    ASSERT_TRUE(openPage(3));
    std::vector<Check> checks{{"action buttons", actionButtonsFault}};
    const POINT themeRadios[] = {{511, 446}, {804, 446}, {511, 486}, {804, 486}};
    for (int i = 0; i < 4; ++i)
        checks.push_back({"toolbar theme radio " + std::to_string(i),
                          [&, i](const LoadedImage& s) { return radioFault(s, themeRadios[i], i == 0); }});
    for (int i = 0; i < 5; ++i)
        checks.push_back({"custom colour " + std::to_string(i), [&, i](const LoadedImage& s) {
                              return swatchFault(s, POINT{547 + 20 * i, 486}, custom[i]);
                          }});
    expectWhole(checks);
    // The App tab's tray icon radios, the second chosen.
    ASSERT_TRUE(desktop.click(client.left + 474, client.top + 49, 1));
    checks.clear();
    const POINT trayRadios[] = {{505, 399}, {798, 399}, {505, 457}, {798, 457}};
    for (int i = 0; i < 4; ++i)
        checks.push_back({"tray icon radio " + std::to_string(i),
                          [&, i](const LoadedImage& s) { return radioFault(s, trayRadios[i], i == 1); }});
    expectWhole(checks);

    // The plug-in tab's theme radios, the first chosen.
    ASSERT_TRUE(desktop.click(client.left + 533, client.top + 49, 1));
    checks.clear();
    const POINT dornRadios[] = {{499, 153}, {814, 153}, {499, 237}, {814, 237}};
    for (int i = 0; i < 4; ++i)
        checks.push_back({"plug-in theme radio " + std::to_string(i),
                          [&, i](const LoadedImage& s) { return radioFault(s, dornRadios[i], i == 0); }});
    // The display mode's drop-down, 140 x 32 from 377,426: its chosen text on one line.
    checks.push_back({"display mode", [](const LoadedImage& s) { return oneLineFault(s, 381, 428, 490, 456); }});
    expectWhole(checks);

    // Features, Basic tab: the drop-downs of "After capture" and "Double-click action", 140 x 32 from 692,275
    // and 692,410.
    ASSERT_TRUE(openPage(4));
    expectWhole({{"after capture", [](const LoadedImage& s) { return oneLineFault(s, 696, 277, 800, 305); }},
                 {"double-click action", [](const LoadedImage& s) { return oneLineFault(s, 696, 412, 800, 440); }}});
    // Every grid of two cells on the Features tabs keeps the columns of the Launch row (the Basic tab's first, two
    // switches), whatever its cells hold: a switch beside a list, two lists. Rows 44 high; their middles.
    std::string launch;
    expectWhole({{"launch row", [&](const LoadedImage& s) {
                      launch = gridColumns(s, 99);
                      return launch.find('|') == std::string::npos ? launch : std::string();
                  }}});
    const struct {
        int tab;  // the pill's centre on the tab strip at 49
        const char* rows;
        std::vector<int> middles;
    } grids[] = {
        {251, "Basic: capture, pin, demo canvas", {178, 234, 290, 369, 425, 504}},
        {328, "Recording: quality, exclude toolbar", {99, 379}},
        {410, "Output: file retention", {99}},
        {581, "Other: tips, clipboard", {99, 323}},
    };
    for (const auto& grid : grids) {
        ASSERT_TRUE(desktop.click(client.left + grid.tab, client.top + 49, 1));
        // Its pill dark above its text: the tab shows, not the one before it.
        checks = {{std::string(grid.rows) + ": the tab", [&](const LoadedImage& s) {
                       return distance(rgbAt(s, grid.tab, 38), 0x18181B) <= 12 ? "" : "the tab did not show";
                   }}};
        for (int y : grid.middles)
            checks.push_back({std::string(grid.rows) + ", row at " + std::to_string(y), [&, y](const LoadedImage& s) {
                                  const std::string columns = gridColumns(s, y);
                                  return columns == launch ? "" : columns + " against the Launch row's " + launch;
                              }});
        expectWhole(checks);
    }
    // Other tab: the titles beside a tip and a list stay on one line (they wrapped: "Clipboard retention",
    // "Toolbar alignment", "Capture backtrack"); rows from 302 and 358.
    expectWhole({{"keep clipboard", [](const LoadedImage& s) { return oneLineFault(s, 232, 306, 372, 342); }},
                 {"align toolbar", [](const LoadedImage& s) { return oneLineFault(s, 547, 306, 688, 342); }},
                 {"backtrack", [](const LoadedImage& s) { return oneLineFault(s, 547, 362, 688, 398); }}});

    // Quick Translate: the provider picker, 100 x 36 from 230,495 at the input's bottom left.
    ASSERT_TRUE(openPage(1));
    expectWhole({{"translation provider", [](const LoadedImage& s) { return oneLineFault(s, 236, 497, 300, 529); }}});

    // History: the header row's pills and filter button, 32 high from 34; white below it down to the cards.
    ASSERT_TRUE(openPage(5));
    expectWhole({{"filter button", [](const LoadedImage& s) { return filterButtonFault(s, 42, 58, 75); }}});

    // System Keys: "Exit Level", the General group's last row on the left; its key box 32 high from 422, the
    // row's own border at 522.
    ASSERT_TRUE(openPage(2));
    expectWhole({{"Right Mouse Button", [](const LoadedImage& s) { return keyBoxFault(s, 430, 446, 300, 521); }}});

    EXPECT_EQ(quit(korvane), std::optional<DWORD>(0));
}
