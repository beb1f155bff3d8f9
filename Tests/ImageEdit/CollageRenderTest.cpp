// The collage on disk and on screen: the exported board's pixels (compared with ImageMagick's own cover crops),
// and the canvas of a toolkit window read back from its frame.
#include <zlib.h>

#include <memory>
#include <string>

#include "Annot/AnnotHost.h"
#include "Annot/ShapeBox.h"
#include "Annot/ShapeStore.h"
#include "CollageFixture.h"
#include "Core/ImageFile.h"
#include "ImageEdit/Collage/CollageDrawing.h"
#include "ImageEdit/EditorPalette.h"
#include "Nimb/GraphicsDevice.h"
#include "Support/Pixels.h"
#include "Support/TestUtil.h"

using namespace CollageTest;

namespace {

class CollageRender : public CollageFixture {
protected:
    bool render() { return c->renderToPixels(px, w, h); }
    // 0xAARRGGBB (premultiplied) of an exported pixel.
    uint32_t exported(int x, int y) const { return Pixels::pixel(px, w, x, y); }
    // 0xAARRGGBB of the window frame where a document point is drawn.
    uint32_t shown(float x, float y) {
        const POINT p = clientAt(x, y);
        return win->framePixel(p.x, p.y);
    }
    uint32_t shownAt(float cx, float cy) { return win->framePixel(int(cx), int(cy)); }

    int cellWithImage(float l, float t, float r, float b, const std::wstring& path) {
        const int i = addCell(l, t, r, b, path);
        c->coverImage(c->board.cells[i]);
        return i;
    }

    // Straight colour a at opacity k over opaque white, as 0xFFRRGGBB.
    static uint32_t overWhite(uint32_t rgb, float k) {
        uint32_t out = 0xFF000000;
        for (int shift : {0, 8, 16})
            out |= uint32_t(std::lround(((rgb >> shift) & 0xFF) * k + 255 * (1 - k))) << shift;
        return out;
    }

    std::vector<uint8_t> px;
    int w = 0, h = 0;
};

// A PNG of one colour as a one-bit palette image, written here: ImageMagick takes seconds over 50 million pixels.
std::wstring solidPng(int width, int height, uint32_t rgb) {
    static TestUtil::TempDir folder;
    auto bigEndian = [](uint32_t v) {
        return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    };
    auto chunk = [&](const std::string& type, const std::string& data) {
        const std::string body = type + data;
        return bigEndian(uint32_t(data.size())) + body +
               bigEndian(uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
    };
    const std::string rows(size_t(height) * (1 + (width + 7) / 8), '\0');  // filter 0, every pixel index 0
    std::string packed(compressBound(uLong(rows.size())), '\0');
    uLongf packedSize = uLongf(packed.size());
    compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(rows.data()),
              uLong(rows.size()), Z_BEST_SPEED);
    packed.resize(packedSize);
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) +
                            chunk("IHDR", bigEndian(uint32_t(width)) + bigEndian(uint32_t(height)) +
                                              std::string{1, 3, 0, 0, 0}) +
                            chunk("PLTE", std::string{char(rgb >> 16), char(rgb >> 8), char(rgb)}) +
                            chunk("IDAT", packed) + chunk("IEND", "");
    const std::wstring path = folder.file(L"solid" + std::to_wstring(width) + L"x" + std::to_wstring(height) + L".png");
    TestUtil::writeFileBytes(path, png);
    return path;
}

TEST_F(CollageRender, ExportIsTheBoardAloneInPremultipliedPixels) {
    EXPECT_FALSE(render());  // no cells, no fixed size
    c->board.fixedWidthOn = c->board.fixedHeightOn = true;
    c->board.fixedWidth = 800;
    c->board.fixedHeight = 600;
    const struct {
        uint32_t background, argb;
    } cases[] = {{0x3080C0FF, 0xFF3080C0}, {0xFF000080, 0x80800000}, {0x00000000, 0x00000000}};
    for (const auto& k : cases) {
        c->board.background = k.background;
        ASSERT_TRUE(render());
        ASSERT_EQ(w, 800);
        ASSERT_EQ(h, 600);
        ASSERT_EQ(px.size(), size_t(800 * 600 * 4));
        for (POINT p : {POINT{0, 0}, POINT{799, 0}, POINT{400, 300}, POINT{0, 599}, POINT{799, 599}})
            EXPECT_TRUE(Pixels::close(exported(p.x, p.y), k.argb, 1))
                << std::hex << exported(p.x, p.y) << " for " << k.background;
    }
}

TEST_F(CollageRender, GridOfTurnedAndMirroredImagesMatchesImageMagickCrops) {
    ASSERT_TRUE(HostTools::available());
    // Pictures whose orientation shows: gradients and coloured blocks.
    const std::wstring a = madeImage("a", "-size 300x200 gradient:'#ff0000-#0000ff'");
    const std::wstring b = madeImage("b", "-size 300x200 xc:'#ffff00' -fill '#008000' -draw 'rectangle 0,0 149,99'");
    const std::wstring m = madeImage("m", "-size 320x240 gradient:'#ffffff-#000000' -fill '#800080' "
                                          "-draw 'rectangle 0,0 99,239'");
    const std::wstring d = madeImage("d", "-size 200x300 gradient:'#00ffff-#ff8000'");
    // A 2 x 2 grid with border 20 and gap 10: cells of 200 x 150 on a 450 x 350 board.
    c->board.border = 20;
    c->board.gap = 10;
    cellWithImage(20, 20, 220, 170, a);
    const int turned = addCell(230, 20, 430, 170, b);
    c->board.cells[turned].rotation = 90;  // its own 300 x 200 box, turned, covers the cell: 200 x 300 on the board
    c->board.cells[turned].scaleX = 300.0f / 200;
    c->board.cells[turned].scaleY = 200.0f / 150;
    const int mirrored = cellWithImage(20, 180, 220, 330, m);
    c->board.cells[mirrored].flipX = true;
    cellWithImage(230, 180, 430, 330, d);
    ASSERT_TRUE(render());
    ASSERT_EQ(w, 450);
    ASSERT_EQ(h, 350);
    TestUtil::TempDir folder;
    const std::wstring ours = folder.file(L"ours.png"), reference = folder.file(L"reference.png"),
                       unturned = folder.file(L"unturned.png");
    ASSERT_TRUE(saveImageFile(ours, w, h, px.data(), 0));

    auto crop = [](const std::wstring& path, const std::string& change, int x, int y) {
        return " \\( " + HostTools::shellPath(path) + change +
               " -resize '200x150^' -gravity center -extent 200x150 \\) -gravity northwest -geometry +" +
               std::to_string(x) + "+" + std::to_string(y) + " -composite";
    };
    auto compose = [&](const std::string& turn, const std::wstring& out) {
        auto r = HostTools::run("convert -size 450x350 xc:white" + crop(a, "", 20, 20) + crop(b, turn, 230, 20) +
                                crop(m, " -flop", 20, 180) + crop(d, "", 230, 180) + " " + HostTools::shellPath(out));
        ASSERT_EQ(r.code, 0) << r.output;
    };
    compose(" -rotate 90", reference);
    compose("", unturned);
    // The number of pixels that differ by more than 10 % (edges and resampling filters differ a little).
    auto differing = [&](const std::wstring& other) {
        auto r = HostTools::run("compare -metric AE -fuzz 10% " + HostTools::shellPath(ours) + " " +
                                HostTools::shellPath(other) + " null: 2>&1");
        return std::atof(r.output.c_str());
    };
    const double same = differing(reference), wrong = differing(unturned);
    EXPECT_LT(same, 450 * 350 / 100) << "pixels off the reference";
    EXPECT_GT(wrong, 5000) << "the comparison does not see an unturned cell";
}

TEST_F(CollageRender, RoundedCornersAndHugeImagesStillFillTheirCells) {
    const std::wstring colour = image(64, 64, "#c03020"), huge = solidPng(10000, 5000, 0x3080C0);
    c->board.border = 10;
    cellWithImage(10, 10, 40, 110, colour);  // 30 wide: its corners are rounded by 15, not by the radius 20
    cellWithImage(60, 10, 260, 110, huge);
    c->board.radius = 20;
    ASSERT_TRUE(render());
    ASSERT_EQ(w, 270);
    ASSERT_EQ(h, 120);
    const uint32_t red = 0xFFC03020, white = 0xFFFFFFFF, blue = 0xFF3080C0;
    // Pixels near the first cell's top-left corner at (10, 10): the curve with r = 15 crosses the diagonal at
    // x + y = 7.5 from the corner; with r = 20 it would at 10.
    const struct {
        int x, y;
        uint32_t argb;
    } corner[] = {{11, 11, white}, {14, 14, red}, {10, 60, red}, {25, 12, red}, {11, 108, white}, {45, 60, white}};
    for (const auto& k : corner)
        EXPECT_TRUE(Pixels::close(exported(k.x, k.y), k.argb, 24))
            << k.x << "," << k.y << " " << std::hex << exported(k.x, k.y);
    // The reduced image (nearest-neighbour under Wine) still covers its whole cell, corners rounded by 20.
    for (POINT p : {POINT{160, 60}, POINT{62, 60}, POINT{258, 60}, POINT{160, 11}, POINT{160, 108}})
        EXPECT_TRUE(Pixels::close(exported(p.x, p.y), blue, 24)) << p.x << "," << p.y;
    EXPECT_TRUE(Pixels::close(exported(61, 11), white, 24));
    c->board.radius = 0;
    ASSERT_TRUE(render());
    EXPECT_TRUE(Pixels::close(exported(10, 10), red, 24));

    // On screen the huge file is held as an 8192 x 4096 bitmap.
    c->redraw();
    paint();
    ASSERT_TRUE(c->images.bitmaps.count(huge));
    EXPECT_EQ(c->images.bitmaps[huge].width, 8192);
    EXPECT_EQ(c->images.bitmaps[huge].height, 4096);
}

TEST_F(CollageRender, OverlaysShowOnScreenButNeverInTheExport) {
    AnnotHost host;
    host.ensureAnnotation();
    auto shape = std::make_unique<ShapeRect>(&host);
    shape->box = {2, 2, 200, 100};  // over the border and the cell, relative to the board's corner
    host.shapeStore->entries.push_back(std::move(shape));
    c->annotHost = &host;
    c->board.background = 0x00000000;
    c->board.border = 20;
    cellWithImage(0, 0, 200, 150, image(300, 200));
    c->selectCell(0);
    c->gesture.guides = {{true, 100}, {false, 75}};
    c->gesture.marquee = true;
    c->gesture.marqueeStart = {10, 10};
    c->gesture.marqueeEnd = {150, 120};
    c->redraw();
    paint();

    // On screen: the transparent board's outline, the green frame with white handle dots.
    int outline = 0;
    for (float y = -15; y < 165; ++y) {
        const POINT edge = clientAt(-20, y);
        uint32_t plain = win->framePixel(edge.x - 8, edge.y);
        for (int x : {edge.x - 1, edge.x}) outline += Pixels::channelDistance(win->framePixel(x, edge.y), plain) > 30;
    }
    EXPECT_GT(outline, 20);
    auto greenish = [](uint32_t p) {
        const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
        return g > r + 0x30 && g > b + 0x10;
    };
    const POINT top = clientAt(100, 0), corner = clientAt(200, 0);
    EXPECT_TRUE(greenish(win->framePixel(top.x, top.y - 1)) || greenish(win->framePixel(top.x, top.y)));
    EXPECT_TRUE(Pixels::close(win->framePixel(corner.x, corner.y), 0xFFFFFFFF, 30));  // the dot's centre
    EXPECT_TRUE(greenish(win->framePixel(corner.x, corner.y + 4)) || greenish(win->framePixel(corner.x, corner.y + 3)));

    // The export: the image inside the cell, nothing at all in the border.
    ASSERT_TRUE(render());
    ASSERT_EQ(w, 240);
    ASSERT_EQ(h, 190);
    int stray = 0, wrongImage = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool inside = x >= 20 && x < 220 && y >= 20 && y < 170;
            if (!inside && exported(x, y) != 0) ++stray;
            if (inside && !Pixels::close(exported(x, y), 0xFF3080C0, 2)) ++wrongImage;
        }
    EXPECT_EQ(stray, 0);
    EXPECT_EQ(wrongImage, 0);
    c->annotHost = nullptr;
}

TEST_F(CollageRender, ActionBarSitsAboveTheSelectionBelowItOrAtTheTop) {
    // Zoom 1 without pan: document (x, y) is drawn at canvas (x + 500, y + 350) in a 1000 x 700 canvas.
    const struct {
        D2D1_RECT_F cell;
        float x, y;
        bool below;
    } cases[] = {
        {{0, 0, 200, 150}, 522, 306, false},        // centred, 8 above
        {{0, -340, 200, -300}, 522, 58, true},      // near the top edge: 8 below
        {{-100, -345, 100, 345}, 422, 4, false},    // neither fits: 4 from the top
        {{400, 0, 495, 100}, 840, 306, false},      // kept 4 from the right edge
    };
    for (const auto& k : cases) {
        c->board.cells.clear();
        addCell(k.cell.left, k.cell.top, k.cell.right, k.cell.bottom);
        c->selectCell(0);
        float x, y, bw, bh;
        D2D1_RECT_F buttons[5];
        bool below = !k.below;
        ASSERT_TRUE(c->actionBarLayout(x, y, bw, bh, buttons, below));
        EXPECT_FLOAT_EQ(bw, 156);
        EXPECT_FLOAT_EQ(bh, 36);
        EXPECT_FLOAT_EQ(x, k.x);
        EXPECT_FLOAT_EQ(y, k.y);
        EXPECT_EQ(below, k.below);
        expectRect(buttons[0], x + 4, y + 4, x + 32, y + 32);
        expectRect(buttons[4], x + 124, y + 4, x + 152, y + 32);
    }
    // Drawn where it was placed: over a white board, the bar's fill with its hovered button.
    useLargeBoard();
    c->board.cells.clear();
    addCell(0, 0, 200, 150);
    c->selectCell(0);
    c->hover.button = 2;
    c->redraw();
    paint();
    const EditorPalette palette = EditorPalette::forTheme(false);
    EXPECT_TRUE(Pixels::close(shownAt(524, 324), 0xFF000000 | palette.floatingPanel >> 8, 6))
        << std::hex << shownAt(524, 324);
    EXPECT_TRUE(Pixels::close(shownAt(588, 312), 0xFF000000 | palette.floatingHover >> 8, 6))
        << std::hex << shownAt(588, 312);
    EXPECT_TRUE(Pixels::close(shownAt(522 + 78, 300), 0xFFFFFFFF, 4));  // above the bar: the board
    c->exporting = true;
    float x, y, bw, bh;
    D2D1_RECT_F buttons[5];
    bool below;
    EXPECT_FALSE(c->actionBarLayout(x, y, bw, bh, buttons, below));
    c->exporting = false;
}

TEST_F(CollageRender, ZoomBadgeShowsTheViewZoomInTheTopRightCorner) {
    useLargeBoard();
    c->view.zoom = 1.5f;
    c->redraw();
    paint();
    Microsoft::WRL::ComPtr<IDWriteTextLayout> text;
    text = Nimb::createTextLayout(L"150%", 12, 100000, 100000);
    ASSERT_TRUE(text);
    DWRITE_TEXT_METRICS m{};
    ASSERT_HRESULT_SUCCEEDED(text->GetMetrics(&m));
    const float bw = m.width + 14, bh = m.height + 6, left = 1000 - 12 - bw, mid = 12 + bh / 2;
    const uint32_t badge = overWhite(0x000000, 0x75 / 255.0f);
    EXPECT_TRUE(Pixels::close(shownAt(left + 3, mid), badge, 8)) << std::hex << shownAt(left + 3, mid);
    EXPECT_TRUE(Pixels::close(shownAt(left - 3, mid), 0xFFFFFFFF, 8));
    EXPECT_TRUE(Pixels::close(shownAt(left + bw - 3, mid), badge, 8));
    EXPECT_TRUE(Pixels::close(shownAt(left + bw + 3, mid), 0xFFFFFFFF, 8));
    int ink = 0;
    for (float y = 15; y < 12 + bh - 3; ++y)
        for (float x = left + 7; x < left + 7 + m.width; ++x) ink += (shownAt(x, y) & 0xFF) > 0xD0;
    EXPECT_GT(ink, 10) << "white digits in the badge";
}

TEST_F(CollageRender, AdjustedImageAndReorderCopiesShowFaintly) {
    useLargeBoard();
    const uint32_t blue = 0x3080C0;
    const int cell = cellWithImage(0, 0, 200, 150, image(300, 200));
    c->selectCell(cell);
    c->imageAdjust = true;
    c->board.cells[cell].zoom = 1.5f;  // 337.5 x 225 about the cell centre: past the cell's sides
    c->redraw();
    paint();
    EXPECT_TRUE(Pixels::close(shown(100, 75), 0xFF000000 | blue, 3));
    EXPECT_TRUE(Pixels::close(shown(230, 75), overWhite(blue, 0.42f), 4)) << std::hex << shown(230, 75);
    EXPECT_TRUE(Pixels::close(shown(100, 170), overWhite(blue, 0.42f), 4)) << std::hex << shown(100, 170);
    EXPECT_TRUE(Pixels::close(shown(300, 75), 0xFFFFFFFF, 3));  // beyond the image

    // A reorder drag: the dragged cell shows at 45 % where it is dragged, its original stays.
    c->imageAdjust = false;
    c->board.cells[cell].zoom = 1;
    addCell(210, 0, 410, 150);
    c->reorder.mode = true;
    c->clearSelection();
    press(100, 75);
    ASSERT_TRUE(c->reorder.active);
    moveTo(100, 275);
    paint();
    EXPECT_TRUE(Pixels::close(shown(100, 75), 0xFF000000 | blue, 3));
    EXPECT_TRUE(Pixels::close(shown(100, 300), overWhite(blue, 0.45f), 4)) << std::hex << shown(100, 300);
    endGesture();
}

// The backdrop crosses as separate lines, one per arm: the tiled grid must give the same pixels.
void drawCrossesOneByOne(ID2D1RenderTarget* ctx, float ox, float oy, float d, float width, float height,
                         uint32_t rgba) {
    const float g = 40 * d;
    auto brush = solidBrush(ctx, rgba);
    ASSERT_TRUE(brush);
    float x0 = std::fmod(ox, g), y0 = std::fmod(oy, g);
    if (x0 < 0) x0 += g;
    if (y0 < 0) y0 += g;
    for (float y = y0; y < height; y += g)
        for (float x = x0; x < width; x += g) {
            ctx->DrawLine({x - 2 * d, y}, {x + 2 * d, y}, brush.Get(), d);
            ctx->DrawLine({x, y - 2 * d}, {x, y + 2 * d}, brush.Get(), d);
        }
}

TEST_F(CollageRender, BackdropGridMatchesCrossesDrawnOneByOne) {
    const EditorPalette saved = editorPalette();
    struct Case {
        bool dark;
        float scale, panX, panY;
    };
    for (const Case k : {Case{false, 1, 7.3f, -13.6f}, Case{true, 1, -21, 33.5f}, Case{false, 1.5f, 11.5f, 4.25f},
                         Case{true, 1.5f, -3.7f, -29}}) {
        SCOPED_TRACE(testing::Message() << "dark " << k.dark << " scale " << k.scale << " pan " << k.panX << ","
                                        << k.panY);
        editorPalette() = EditorPalette::forTheme(k.dark);
        win->scale = k.scale;
        c->view.panX = k.panX;
        c->view.panY = k.panY;
        float ox = 0, oy = 0;
        c->viewOrigin(ox, oy);
        const int W = int(c->width), H = int(c->height);
        const auto tiled = Pixels::render(W, H, [&](ID2D1DeviceContext* dc) { c->drawBackdropGrid(dc); });
        const auto lines = Pixels::render(W, H, [&](ID2D1DeviceContext* dc) {
            drawCrossesOneByOne(dc, ox, oy, k.scale, c->width, c->height, editorPalette().canvasGrid);
        });
        ASSERT_EQ(tiled.size(), size_t(W) * H * 4);
        ASSERT_EQ(lines.size(), tiled.size());
        // The lines leave out crosses cut by the left and top edges; the tiles draw them.
        const int margin = int(std::ceil(3 * k.scale)) + 1;
        int inked = 0, worst = 0, worstX = 0, worstY = 0;
        for (int y = margin; y < H - margin; ++y)
            for (int x = margin; x < W - margin; ++x) {
                const uint32_t a = Pixels::pixel(tiled, W, x, y), b = Pixels::pixel(lines, W, x, y);
                if ((b >> 24) > 2) ++inked;
                for (int shift = 0; shift < 32; shift += 8) {
                    const int diff = std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF));
                    if (diff > worst) worst = diff, worstX = x, worstY = y;
                }
            }
        EXPECT_GT(inked, 300);
        EXPECT_LE(worst, 2) << "at " << worstX << "," << worstY << ": " << std::hex
                            << Pixels::pixel(tiled, W, worstX, worstY) << " for "
                            << Pixels::pixel(lines, W, worstX, worstY);
    }
    editorPalette() = saved;
    win->scale = 1;
    c->view.panX = c->view.panY = 0;
}

}  // namespace
