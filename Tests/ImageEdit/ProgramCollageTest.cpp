// The collage board as a new user meets it: Korvane.exe's image editor driven with the real pointer and keyboard
// through the X server, checked by what the screen shows.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <functional>
#include <map>
#include <sstream>

#include "Support/ClipboardData.h"
#include "Support/ProgramRun.h"

using namespace ProgramRun;

namespace {

// Image files of one colour, made by ImageMagick.
class Images {
public:
    std::wstring make(int w, int h, uint32_t rgb) {
        char colour[8];
        snprintf(colour, sizeof colour, "%06X", unsigned(rgb));
        const std::wstring path = dir_.file(L"i" + std::to_wstring(++count_) + L".png");
        shell("convert -size " + std::to_string(w) + "x" + std::to_string(h) + " 'xc:#" + colour + "' " + quoted(path));
        return path;
    }

private:
    TestUtil::TempDir dir_;
    int count_ = 0;
};

// The editor window of the run: its client area on the screen and the places of its controls there (scale 1).
struct Editor {
    RECT client{};
    RECT canvas{};  // the canvas panel

    POINT layoutCard(int index) const { return {client.right - 16 - 206 + 1 + 71 * index + 30, client.top + 524}; }
    // A button of the tool capsule before its first separator (0 split, 1 layout).
    POINT tool(int index) const {
        const LONG left = (canvas.left + canvas.right) / 2 - 721 / 2;
        return {left + 20 + 42 * index + 21, canvas.bottom - 19 - 21};
    }
    // Where the empty board's hint is written: a row through the middle of the canvas.
    RECT hint() const {
        const POINT c{(canvas.left + canvas.right) / 2, (canvas.top + canvas.bottom) / 2};
        return {c.x - 120, c.y - 6, c.x + 120, c.y + 7};
    }
};

std::optional<Editor> openEditor(Korvane& korvane) {
    auto window = korvane.waitWindow([](const Window& w) { return w.title == L"Image Edit"; });
    if (!window) return std::nullopt;
    Editor e;
    RECT r{};
    GetClientRect(window->hwnd, &r);
    POINT o{0, 0};
    ClientToScreen(window->hwnd, &o);
    e.client = {o.x, o.y, o.x + r.right, o.y + r.bottom};
    e.canvas = {o.x + 19, o.y + 19, e.client.right - 16 - 206 - 18, e.client.bottom - 19};
    return e;
}

// Pixels of the shot (taken of the whole screen) in the rectangle that pass the test.
int count(const LoadedImage& shot, const RECT& r, const std::function<bool(uint32_t)>& test) {
    int n = 0;
    for (LONG y = r.top; y < r.bottom; ++y)
        for (LONG x = r.left; x < r.right; ++x) n += test(at(shot, x, y));
    return n;
}

// The colour most pixels of the rectangle have (the board's faint grid crosses aside).
uint32_t usualColour(const LoadedImage& shot, const RECT& r) {
    std::map<uint32_t, int> seen;
    for (LONG y = r.top; y < r.bottom; ++y)
        for (LONG x = r.left; x < r.right; ++x) ++seen[at(shot, x, y)];
    return std::max_element(seen.begin(), seen.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
}

RECT around(POINT p, int half) {
    return {p.x - half, p.y - half, p.x + half, p.y + half};
}

const RECT kScreen{0, 0, 1920, 1080};

bool alike(uint32_t a, uint32_t b) {
    return channelDistance(a, b) <= 24;
}

class ProgramCollage : public testing::Test {
protected:
    void SetUp() override { xdotool("mousemove 1900 1060"); }
};

}  // namespace

// A layout card only chooses the kind of frame the Layout tool draws; with that tool a drag on the empty board makes
// the frame, whose two empty cells replace the board's hint.
TEST_F(ProgramCollage, ALayoutCardSetsTheFrameThatTheLayoutToolDraws) {
    Korvane korvane(L"", L"--enter=edit");
    ASSERT_TRUE(korvane.started());
    std::optional<Editor> e = openEditor(korvane);
    ASSERT_TRUE(e) << "no image editor";
    LoadedImage shot;
    uint32_t background = 0;  // the screen is black before the window shows
    auto ink = [&](const LoadedImage& s, const RECT& r) {
        return count(s, r, [&](uint32_t p) { return channelDistance(p, background) > 60; });
    };
    ASSERT_TRUE(waitScreen(kScreen, [&](const LoadedImage& s) {
        background = usualColour(s, around({e->canvas.left + 200, e->canvas.top + 130}, 20));
        return background != 0 && ink(s, e->hint()) > 30;
    })) << "no hint";

    // Top-Bottom: its card turns dark; the board stays empty.
    const POINT card = e->layoutCard(1);
    const RECT cardGlyph{card.x - 20, card.y - 20, card.x + 20, card.y + 20};
    ASSERT_TRUE(click(card));
    ASSERT_TRUE(waitScreen(kScreen, [&](const LoadedImage& s) {
        shot = s;
        return count(s, cardGlyph, [](uint32_t p) { return (p >> 16 & 0xFF) < 0x60; }) > 40;
    })) << "the card was not chosen";
    EXPECT_GT(ink(shot, e->hint()), 30) << "the hint went without a frame";

    // The Layout tool turns green; a drag left of the hint draws a top and a bottom cell.
    const POINT tool = e->tool(1);
    ASSERT_TRUE(click(tool));
    ASSERT_TRUE(waitScreen(kScreen, [&](const LoadedImage& s) {
        return count(s, {tool.x - 12, tool.y - 12, tool.x + 12, tool.y + 12},
                     [](uint32_t p) { return alike(p, 0x34C759); }) > 10;
    })) << "the Layout tool was not chosen";
    const POINT from{e->canvas.left + 60, e->canvas.top + 100}, to{e->canvas.left + 330, e->canvas.top + 420};
    ASSERT_TRUE(drag(from, to));
    const POINT top{from.x + 20, from.y + 20}, bottom{from.x + 20, to.y - 20};
    EXPECT_TRUE(waitScreen(kScreen, [&](const LoadedImage& s) {
        shot = s;
        const uint32_t a = usualColour(s, around(top, 6)), b = usualColour(s, around(bottom, 6));
        // Each cell writes its own hint around its middle (80 below the top of a 160 high cell); one cell over
        // the whole frame would write it 160 below the top.
        const LONG mid = (from.x + to.x) / 2;
        const int upper = ink(s, {mid - 40, from.y + 55, mid + 40, from.y + 100}),
                  lower = ink(s, {mid - 40, from.y + 215, mid + 40, from.y + 260}),
                  whole = ink(s, {mid - 40, from.y + 130, mid + 40, from.y + 150});
        return channelDistance(a, background) > 8 && a == b && upper > 20 && lower > 20 && whole == 0 &&
               ink(s, e->hint()) == 0;
    })) << "no frame of two cells, or the hint stayed";
    // The cells end where the drag ended.
    EXPECT_EQ(usualColour(shot, around({to.x + 15, top.y}, 6)), background);
}

// Pasted files on an empty board are laid out and the view fitted to them; pasted onto an occupied board they land
// at the pointer at their own size, each further one 24 pixels on. Each paste shows without any further input.
TEST_F(ProgramCollage, PastedImagesAreFittedOnAnEmptyBoardAndLandAtThePointerOnAnOccupiedOne) {
    Images images;
    const uint32_t colours[] = {0xD04040, 0x40A040, 0x4040D0};
    std::vector<std::wstring> first;
    for (uint32_t c : colours) first.push_back(images.make(800, 450, c));
    const std::wstring yellow = images.make(100, 100, 0xE0C020), magenta = images.make(100, 100, 0xC040C0);

    Korvane korvane(L"", L"--enter=edit");
    ASSERT_TRUE(korvane.started());
    std::optional<Editor> e = openEditor(korvane);
    ASSERT_TRUE(e) << "no image editor";
    const RECT& canvas = e->canvas;
    ASSERT_TRUE(waitScreen(kScreen, [&](const LoadedImage& s) {
        return count(s, e->hint(), [](uint32_t p) { return (p & 0xFF) < 0xC0; }) > 30;
    })) << "the editor did not show";

    ASSERT_TRUE(ClipboardData::put({{CF_HDROP, ClipboardData::dropBytes(first)}}));
    ASSERT_TRUE(xdotool("mousemove " + std::to_string(canvas.left + 400) + " " + std::to_string(canvas.top + 300)));
    ASSERT_TRUE(key("ctrl+v"));
    // The box of the three colours on the canvas.
    RECT box{};
    auto fitted = [&](const LoadedImage& s) {
        box = {LONG_MAX, LONG_MAX, LONG_MIN, LONG_MIN};
        bool seen[3] = {};
        for (LONG y = canvas.top; y < canvas.bottom; y += 2)
            for (LONG x = canvas.left; x < canvas.right; x += 2)
                for (int i = 0; i < 3; ++i)
                    if (alike(at(s, x, y), colours[i])) {
                        seen[i] = true;
                        box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 2),
                               std::max(box.bottom, y + 2)};
                    }
        return seen[0] && seen[1] && seen[2];
    };
    ASSERT_TRUE(waitScreen(kScreen, fitted)) << "the pasted images did not show";
    EXPECT_GE(box.left, canvas.left + 30);
    EXPECT_LE(box.right, canvas.right - 30);
    EXPECT_GE(box.top, canvas.top + 30);
    EXPECT_LE(box.bottom, canvas.bottom - 30);
    EXPECT_GE(box.right - box.left, canvas.right - canvas.left - 100) << "the view was not fitted to the board";

    // Two more above the board: the first at the pointer, the second 24 pixels right and down, over it.
    ASSERT_GT(box.top - canvas.top, 60);
    const POINT p{canvas.left + 150, canvas.top + 50};
    ASSERT_LT(p.y + 8, box.top);
    ASSERT_TRUE(ClipboardData::put({{CF_HDROP, ClipboardData::dropBytes({yellow, magenta})}}));
    ASSERT_TRUE(xdotool("mousemove " + std::to_string(p.x) + " " + std::to_string(p.y)));
    ASSERT_TRUE(key("ctrl+v"));
    EXPECT_TRUE(waitScreen(kScreen, [&](const LoadedImage& s) {
        return alike(at(s, p.x + 8, p.y + 8), 0xE0C020) && alike(at(s, p.x + 24 + 8, p.y + 24 + 8), 0xC040C0) &&
               !alike(at(s, p.x - 8, p.y - 8), 0xE0C020);
    })) << "the second paste did not show at the pointer";
}

// The document road up to the save: the Merge Document tab, two images chosen through the Add Images dialog, the
// red page left of the blue one. The press on Add Images ends inside the dialog: afterwards the pointer moving over
// the second card with no button held selects nothing (else Delete would drop that page).
class ProgramDocument : public testing::Test {
protected:
    void SetUp() override {
        xdotool("mousemove 1900 1060");
        red = images.make(480, 360, 0xD04040);
        blue = images.make(360, 480, 0x4040D0);
        korvane.emplace(L"", L"--enter=edit");
        ASSERT_TRUE(korvane->started());
        e = openEditor(*korvane);
        ASSERT_TRUE(e) << "no image editor";
        const RECT& canvas = e->canvas;
        const POINT centre{(canvas.left + canvas.right) / 2, (canvas.top + canvas.bottom) / 2};
        ASSERT_TRUE(waitScreen(kScreen, [&](const LoadedImage& s) {
            return count(s, e->hint(), [](uint32_t p) { return (p & 0xFF) < 0xC0; }) > 30;
        })) << "the editor did not show";
        ASSERT_TRUE(click({e->client.right - 75, e->client.top + 40}));  // Merge Document

        // The Add Images button stands right of the empty list's hint (its grey face shows once the tab has
        // switched); its dialog takes both files.
        const POINT add{centre.x + 80, centre.y};
        ASSERT_TRUE(waitScreen({add.x - 16, add.y - 8, add.x + 16, add.y + 8}, [](const LoadedImage& s) {
            return count(s, {0, 0, s.width, s.height}, [](uint32_t p) { return channelDistance(p, 0xE5E5E5) <= 8; }) >
                   s.width * s.height / 4;
        })) << "no Add Images button";
        ASSERT_TRUE(click(add));
        std::optional<Window> open = korvane->waitWindow([](const Window& w) { return w.cls == L"#32770"; });
        ASSERT_TRUE(open) << "no dialog from Add Images";
        enter(*open, L"\"" + red + L"\" \"" + blue + L"\"");

        const RECT card1{canvas.left + 30, canvas.top + 31, canvas.left + 160, canvas.top + 191},
            card2{canvas.left + 195, canvas.top + 31, canvas.left + 326, canvas.top + 191};
        ASSERT_TRUE(waitScreen(kScreen, [&](const LoadedImage& s) {
            return count(s, card1, [](uint32_t p) { return alike(p, 0xD04040); }) > 2000 &&
                   count(s, card2, [](uint32_t p) { return alike(p, 0x4040D0); }) > 2000;
        })) << "the two pages did not show";
        // The press that opened the dialog left no selection band's dot where it was made (the pointer still rests
        // there).
        const RECT pressed = around(add, 3);
        EXPECT_EQ(count(screenshot(pressed), {0, 0, 6, 6}, [](uint32_t p) { return alike(p, 0x34C759); }), 0)
            << "a dot of the selection band stayed where Add Images was pressed";
        ASSERT_TRUE(xdotool("mousemove " + std::to_string(card2.left + 60) + " " + std::to_string(card2.top + 60)));
        ASSERT_TRUE(key("Delete"));
    }

    // Save, and the path typed into the save dialog.
    void save(const std::wstring& path) {
        ASSERT_TRUE(click({e->client.right - 57, e->client.bottom - 37}));
        std::optional<Window> dialog = korvane->waitWindow([](const Window& w) { return w.cls == L"#32770"; });
        ASSERT_TRUE(dialog) << "no save dialog";
        enter(*dialog, path);
    }

    static void enter(const Window& dialog, const std::wstring& text) {
        SetWindowTextW(GetDlgItem(dialog.hwnd, 1152), text.c_str());
        PostMessageW(dialog.hwnd, WM_COMMAND, IDOK, 0);
    }

    Images images;
    std::wstring red, blue;
    TestUtil::TempDir out;
    std::optional<Korvane> korvane;
    std::optional<Editor> e;
};

// The PDF holds both pages at their own sizes, each showing its own image in the list's order.
TEST_F(ProgramDocument, ImagesAddedThroughTheDialogAreSavedAsAPdfOfTheirPages) {
    const std::wstring pdf = out.file(L"pages.pdf");
    save(pdf);
    ASSERT_TRUE(ProcessTest::waitFor([&] { return shell("pdfinfo " + quoted(pdf) + " | grep Pages") != ""; }))
        << "no PDF";
    EXPECT_EQ(shell("pdfinfo -f 1 -l 9 " + quoted(pdf) + " | grep -E '^(Pages|Page +[0-9]+ size)' | tr -s ' '"),
              "Pages: 2\nPage 1 size: 360 x 270 pts\nPage 2 size: 270 x 360 pts");
    // Each page shows its own image, in the list's order: the middle pixel of each page as pdftoppm draws it.
    for (int page = 1; page <= 2; ++page) {
        const std::wstring picture = out.file(L"page" + std::to_wstring(page));
        const std::string middle =
            shell("pdftoppm -f " + std::to_string(page) + " -l " + std::to_string(page) + " -r 18 -png -singlefile " +
                  quoted(pdf) + " " + quoted(picture) + " && convert " + quoted(picture + L".png") +
                  " -gravity center -crop 1x1+0+0 -format '%[hex:p{0,0}]' info:");
        ASSERT_EQ(middle.size(), 6u) << "page " << page << " was not drawn: '" << middle << "'";
        EXPECT_TRUE(alike(std::stoul(middle, nullptr, 16), page == 1 ? 0xD04040 : 0x4040D0))
            << "page " << page << " shows #" << middle;
    }
}

// The same pages as a PPTX, picked in the File Format list and saved under a name typed without its extension. The
// package is read as a presentation reader reads it: a sound ZIP of well-formed parts, the slides in the order of
// the presentation's list, each slide's picture the page's image at its own size, the slide the first page's size
// and the upright blue picture fitted into its height and centred.
TEST_F(ProgramDocument, ImagesAddedThroughTheDialogAreSavedAsAPptxOfTheirPages) {
    // The format button of the document panel, then ".PPTX", the second entry of its list.
    ASSERT_TRUE(click({e->client.right - 120, e->client.top + 442}));
    auto list = korvane->waitWindow([](const Window& w) { return w.width() == 202 && w.height() == 5 * 24 + 8; });
    ASSERT_TRUE(list) << "no format list";
    ASSERT_TRUE(waitScreen(list->rect, [](const LoadedImage& s) {
        return count(s, {0, 0, s.width, s.height}, [](uint32_t p) { return alike(p, 0x34C759); }) > 20;
    })) << "the format list was not drawn";
    // The entry lights up once the list takes the pointer; only then does a click reach it.
    const POINT pptx{list->rect.left + 40, list->rect.top + 4 + 24 + 12};
    ASSERT_TRUE(xdotool("mousemove " + std::to_string(pptx.x) + " " + std::to_string(pptx.y)));
    const RECT entry{list->rect.left + 8, pptx.y - 8, list->rect.right - 8, pptx.y + 8};
    ASSERT_TRUE(waitScreen(entry, [](const LoadedImage& s) {
        return count(s, {0, 0, s.width, s.height}, [](uint32_t p) { return channelDistance(p, 0xD4D4D8) <= 8; }) >
               s.width * s.height / 2;
    })) << "the .PPTX entry does not light up under the pointer";
    ASSERT_TRUE(click(pptx));

    save(out.file(L"deck"));
    const std::wstring deck = out.file(L"deck.pptx"), parts = out.file(L"parts");
    // The file takes its name when it is complete.
    ASSERT_TRUE(ProcessTest::waitFor([&] { return GetFileAttributesW(deck.c_str()) != INVALID_FILE_ATTRIBUTES; }))
        << "no PPTX";
    ASSERT_EQ(shell("unzip -tq " + quoted(deck) + " >/dev/null && echo ok"), "ok")
        << shell("unzip -tq " + quoted(deck));
    ASSERT_EQ(shell("unzip -q " + quoted(deck) + " -d " + quoted(parts) + " && echo ok"), "ok");
    const std::string in = "cd " + quoted(parts) + " && ";
    EXPECT_EQ(shell(in + "xmllint --noout $(find . -name '*.xml' -o -name '*.rels') 2>&1 && echo ok"), "ok");

    // Slide by slide in the presentation's order: the picture's part, reached through the relationships.
    const std::string media = shell(
        in + "for r in $(xmllint --xpath \"//*[local-name()='sldId']/@*[local-name()='id' and namespace-uri()!='']\" "
             "ppt/presentation.xml | grep -o 'rId[0-9]*'); do "
             "s=$(xmllint --xpath \"string(//*[@Id='$r']/@Target)\" ppt/_rels/presentation.xml.rels); "
             "b=$(xmllint --xpath \"string(//*[local-name()='blip']/@*[local-name()='embed'])\" ppt/$s); "
             "echo ppt/slides/$(xmllint --xpath \"string(//*[@Id='$b']/@Target)\" ppt/slides/_rels/${s#slides/}.rels);"
             " done");
    std::vector<std::string> pictures;
    std::istringstream lines(media);
    for (std::string line; std::getline(lines, line);) pictures.push_back(line);
    ASSERT_EQ(pictures.size(), 2u) << media;
    const std::wstring sources[] = {red, blue};
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(shell(in + "identify -format '%m %wx%h' " + pictures[i]), i == 0 ? "JPEG 480x360" : "JPEG 360x480")
            << pictures[i];
        // Pixels further than a JPEG's error from the page's file.
        EXPECT_EQ(shell(in + "compare -metric AE -fuzz 6% " + quoted(sources[i]) + " " + pictures[i] + " null: 2>&1"),
                  "0")
            << "slide " << i + 1 << " does not show its page";
    }
    auto read = [&](const std::string& xpath, const std::string& part) {
        return shell(in + "xmllint --xpath \"" + xpath + "\" " + part);
    };
    EXPECT_EQ(read("string(//*[local-name()='sldSz']/@cx)", "ppt/presentation.xml") + " " +
                  read("string(//*[local-name()='sldSz']/@cy)", "ppt/presentation.xml"),
              "4572000 3429000");  // 480 x 360 pixels
    const std::string xfrm = "//*[local-name()='pic']//*[local-name()='xfrm']/*";
    EXPECT_EQ(read("concat(" + xfrm + "[1]/@x, ' ', " + xfrm + "[1]/@y, ' ', " + xfrm + "[2]/@cx, ' ', " + xfrm +
                       "[2]/@cy)",
                   "ppt/slides/slide2.xml"),
              "1000125 0 2571750 3429000");  // 270 x 360 pixels, 105 from the left
}
