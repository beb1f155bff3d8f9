// The visual layer that windows draw: opacity, transforms about the centre point, clips and surface brushes,
// read back from the frame.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "Nimb/CpuDrawing.h"
#include "Nimb/GraphicsDevice.h"
#include "Nimb/TextCoverage.h"
#include "ToolkitFixture.h"

using namespace Nimb;
using ToolkitTest::TestWindow;

class VisualTest : public ToolkitTest::WindowTest {
protected:
    std::unique_ptr<TestWindow> win;
    Compositor* c = nullptr;
    Visual* root = nullptr;

    void SetUp() override {
        win = open(200, 120, [](TestWindow& w) { w.root->setBackground(Color::opaque(0xFFFFFF)); });
        c = win->compositor.get();
        root = win->root->visual.get();
    }
    std::shared_ptr<Visual> box(float x, float y, float w, float h, uint32_t rgb) {
        auto v = c->createSpriteVisual();
        v->setOffset(Vec3{x, y, 0});
        v->setSize(Vec2{w, h});
        v->setBrush(c->createColorBrush(Color::opaque(rgb)));
        return v;
    }
    static bool similar(uint32_t a, uint32_t b) {
        for (int shift = 0; shift < 32; shift += 8)
            if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 2) return false;
        return true;
    }
    uint32_t at(int x, int y) {
        paint(*win);
        return win->framePixel(x, y);
    }
};

TEST_F(VisualTest, OpacityBlendsTheWholeSubtree) {
    auto parent = box(10, 10, 40, 40, 0xFF0000);
    parent->children().insertAtTop(box(10, 10, 10, 10, 0x0000FF));
    parent->setOpacity(0.5f);
    root->children().insertAtTop(parent);
    EXPECT_PRED2(similar, at(15, 15), 0xFFFF8080u);  // red at half over white
    EXPECT_PRED2(similar, at(25, 25), 0xFF8080FFu);  // the child is faded with it, not over its parent
    parent->setOpacity(0);
    EXPECT_EQ(at(15, 15), 0xFFFFFFFFu);
    parent->setOpacity(1);
    parent->setIsVisible(false);
    EXPECT_EQ(at(15, 15), 0xFFFFFFFFu);
}

TEST_F(VisualTest, RotationAndMirrorTurnAboutTheCentrePoint) {
    // Left half red, right half blue, 40 x 20 at (60, 40): centre (80, 50).
    auto v = c->createContainerVisual();
    v->setOffset(Vec3{60, 40, 0});
    v->setSize(Vec2{40, 20});
    v->children().insertAtTop(box(0, 0, 20, 20, 0xFF0000));
    v->children().insertAtTop(box(20, 0, 20, 20, 0x0000FF));
    v->setCenterPoint(Vec3{20, 10, 0});
    root->children().insertAtTop(v);
    EXPECT_EQ(at(65, 50), 0xFFFF0000u);
    v->setScale(Vec3{-1, 1, 1});  // mirrored: blue on the left
    EXPECT_EQ(at(65, 50), 0xFF0000FFu);
    EXPECT_EQ(at(95, 50), 0xFFFF0000u);
    v->setScale(Vec3{1, 1, 1});
    v->setRotationAngleInDegrees(-90);  // the left half now points down
    EXPECT_EQ(at(80, 65), 0xFFFF0000u);
    EXPECT_EQ(at(80, 35), 0xFF0000FFu);
    EXPECT_EQ(at(65, 50), 0xFFFFFFFFu);
}

TEST_F(VisualTest, ClipsCutChildrenToTheVisual) {
    auto inset = box(10, 10, 50, 50, 0x00FF00);
    inset->children().insertAtTop(box(30, 30, 60, 60, 0xFF0000));  // overflows to (100, 100)
    auto clip = c->createInsetClip();
    clip->setRightInset(10);
    inset->setClip(clip);
    root->children().insertAtTop(inset);
    EXPECT_EQ(at(45, 45), 0xFFFF0000u);
    EXPECT_EQ(at(55, 45), 0xFFFFFFFFu);  // cut by the right inset
    EXPECT_EQ(at(45, 65), 0xFFFFFFFFu);  // below the visual

    auto rounded = box(100, 10, 60, 60, 0x0000FF);
    rounded->children().insertAtTop(box(0, 0, 60, 10, 0xFF00FF));
    auto geometry = c->createRoundedRectangleGeometry();
    geometry->setSize(Vec2{60, 60});
    geometry->setCornerRadius(Vec2{20, 20});
    rounded->setClip(c->createGeometricClip(geometry));
    root->children().insertAtTop(rounded);
    EXPECT_EQ(at(101, 11), 0xFFFFFFFFu);  // the corner is cut, child included
    EXPECT_EQ(at(130, 12), 0xFFFF00FFu);
    EXPECT_EQ(at(130, 40), 0xFF0000FFu);
}

TEST_F(VisualTest, SurfacesAreDrawnWhereTheirBrushPlacesThem) {
    auto surface = win->createDrawingSurface(20, 10);
    ASSERT_TRUE(surface);
    POINT offset{};
    auto ctx = surface->beginDraw(&offset);
    ASSERT_TRUE(ctx);
    EXPECT_FALSE(surface->beginDraw());  // one drawing at a time
    ctx->Clear(D2D1::ColorF(0x00FF00));
    ASSERT_TRUE(surface->endDraw());

    auto v = c->createSpriteVisual();
    v->setOffset(Vec3{10, 10, 0});
    v->setSize(Vec2{60, 40});
    auto brush = c->createSurfaceBrush(surface);
    v->setBrush(brush);
    root->children().insertAtTop(v);
    EXPECT_EQ(at(12, 12), 0xFF00FF00u);  // stretched over the visual by default
    EXPECT_EQ(at(68, 48), 0xFF00FF00u);
    brush->setStretch(Stretch::None);  // natural size, centred
    EXPECT_EQ(at(12, 12), 0xFFFFFFFFu);
    EXPECT_EQ(at(31, 26), 0xFF00FF00u);
    EXPECT_EQ(at(29, 26), 0xFFFFFFFFu);
    brush->setHorizontalAlignmentRatio(0);
    brush->setVerticalAlignmentRatio(0);
    EXPECT_EQ(at(10, 10), 0xFF00FF00u);
    EXPECT_EQ(at(31, 10), 0xFFFFFFFFu);
}

// A window drawn on the CPU shows the tree as Direct2D does, within the rounding of antialiased edges, and makes
// no graphics device for it.
TEST_F(VisualTest, TheCpuPainterDrawsWhatDirect2DDraws) {
    auto scene = [](TestWindow& w) {
        Compositor* k = w.compositor.get();
        w.root->setBackground(Color::opaque(0xFFFFFF));
        auto add = [k](Visual* parent, float x, float y, float width, float height, Color color) {
            auto v = k->createSpriteVisual();
            v->setOffset(Vec3{x, y, 0});
            v->setSize(Vec2{width, height});
            v->setBrush(k->createColorBrush(color));
            parent->children().insertAtTop(v);
            return v.get();
        };
        Visual* top = w.root->visual.get();
        // A rounded clip over children that reach its corners and beyond, one of them faded.
        Visual* card = add(top, 10, 10, 80, 60, Color::opaque(0x3060C0));
        auto geometry = k->createRoundedRectangleGeometry();
        geometry->setSize(Vec2{80, 60});
        geometry->setCornerRadius(Vec2{16, 16});
        card->setClip(k->createGeometricClip(geometry));
        add(card, 0, 0, 80, 20, Color::opaque(0xFF8000));
        add(card, 40, 30, 60, 40, Color::opaque(0x00A000))->setOpacity(0.5f);
        // A faded group: the child is faded with its parent, not over it.
        Visual* group = add(top, 100, 10, 60, 50, Color::opaque(0xFF0000));
        add(group, 10, 10, 20, 20, Color::opaque(0x0000FF));
        group->setOpacity(0.6f);
        // Shapes: a half-transparent rounded rectangle with a stroke, a stroked circle.
        auto shapes = k->createShapeVisual();
        shapes->setOffset(Vec3{100, 65, 0});
        shapes->setSize(Vec2{90, 50});
        auto rounded = k->createRoundedRectangleGeometry();
        rounded->setOffset(Vec2{4, 4});
        rounded->setSize(Vec2{50, 30});
        rounded->setCornerRadius(Vec2{8, 8});
        auto box = k->createSpriteShape(rounded);
        box->setFillBrush(k->createColorBrush(Color{128, 255, 255, 0}));
        box->setStrokeBrush(k->createColorBrush(Color::opaque(0x202020)));
        box->setStrokeThickness(2);
        shapes->appendShape(box);
        auto ellipse = k->createEllipseGeometry();
        ellipse->setCenter(Vec2{70, 25});
        ellipse->setRadius(Vec2{15, 15});
        auto circle = k->createSpriteShape(ellipse);
        circle->setFillBrush(k->createColorBrush(Color::opaque(0x00C0C0)));
        circle->setStrokeBrush(k->createColorBrush(Color::opaque(0x800080)));
        circle->setStrokeThickness(3);
        shapes->appendShape(circle);
        top->children().insertAtTop(shapes);
        // Premultiplied pixels whose alpha grows to the right, and a half-transparent fill.
        std::vector<uint32_t> pixels(40 * 30);
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) {
                const uint32_t a = uint32_t(x * 255 / 39), c = a * uint32_t(y * 255 / 29) / 255;
                pixels[size_t(y) * 40 + x] = a << 24 | c << 16 | (a / 2) << 8 | (a - c);
            }
        auto image = k->createSpriteVisual();
        image->setOffset(Vec3{10, 80, 0});
        image->setSize(Vec2{40, 30});
        image->setBrush(std::make_shared<PixelBrush>(k->weak_from_this(), 40, 30, std::move(pixels)));
        top->children().insertAtTop(image);
        add(top, 60, 75, 30, 30, Color{128, 0, 0, 255});
    };

    GraphicsDevice::release();
    auto onCpu = open(200, 120, [&](TestWindow& w) {
        setDrawsOnCpu(&w);
        scene(w);
    }, 40, 200);
    paint(*onCpu);
    EXPECT_FALSE(GraphicsDevice::getWithoutDevice()->d2dContext) << "the window made the graphics device";
    auto onDevice = open(200, 120, scene, 260, 200);
    paint(*onDevice);

    // Edges may differ (Wine's Direct2D does not antialias shapes), but only along them.
    int differing = 0;
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 200; ++x)
            if (!similar(onCpu->framePixel(x, y), onDevice->framePixel(x, y))) ++differing;
    EXPECT_LT(differing, 200 * 120 / 50) << "pixels that differ beyond rounding";
    // Away from edges the pixels agree: the card's strip and body, its cut corners and the faded child cut at its
    // edge, the faded group and its child, the fills of the shapes, the pixels and the half-transparent fill.
    for (POINT p : {POINT{50, 15}, POINT{20, 50}, POINT{11, 11}, POINT{88, 68}, POINT{95, 45}, POINT{70, 50},
                    POINT{105, 15}, POINT{115, 25}, POINT{120, 85}, POINT{170, 90}, POINT{30, 95}, POINT{70, 90}})
        EXPECT_PRED2(similar, onCpu->framePixel(p.x, p.y), onDevice->framePixel(p.x, p.y)) << p.x << "," << p.y;
}

// Exact area coverage: whole pixels inside, half pixels on half-covered edges, and the area of a slanted shape.
TEST(CpuCoverage, PolygonsCoverTheirArea) {
    const Figure square{D2D1::Point2F(2, 2.5f), D2D1::Point2F(8, 2.5f), D2D1::Point2F(8, 8), D2D1::Point2F(2, 8)};
    std::vector<float> c = polygonCoverage({&square}, 10, 10);
    ASSERT_EQ(c.size(), 100u);
    EXPECT_FLOAT_EQ(c[5 * 10 + 5], 1);
    EXPECT_FLOAT_EQ(c[2 * 10 + 5], 0.5f);  // the top edge halves its row
    EXPECT_FLOAT_EQ(c[5 * 10 + 1], 0);
    EXPECT_FLOAT_EQ(c[5 * 10 + 8], 0);
    // The same square backwards, and a triangle whose area the pixels add up to.
    const Figure backwards(square.rbegin(), square.rend());
    EXPECT_EQ(polygonCoverage({&backwards}, 10, 10), c);
    const Figure triangle{D2D1::Point2F(1, 1), D2D1::Point2F(9, 1), D2D1::Point2F(1, 7)};
    float area = 0;
    for (float v : polygonCoverage({&triangle}, 10, 10)) area += v;
    EXPECT_NEAR(area, 8 * 6 / 2.0f, 1e-3);
}

// The text engine's coverage lies where the layout was put, however large the boxes asked for before were.
TEST(CpuCoverage, TextInkLiesWhereTheLayoutIsDrawn) {
    auto* device = GraphicsDevice::getWithoutDevice();
    ASSERT_TRUE(device && device->dwriteFactory && device->defaultFormat);
    ComPtr<IDWriteTextLayout> layout;
    ASSERT_TRUE(SUCCEEDED(device->dwriteFactory->CreateTextLayout(L"\u2014", 1, device->defaultFormat.Get(), 200, 200,
                                                                  &layout)));
    layout->SetFontSize(40, DWRITE_TEXT_RANGE{0, 1});
    // The rows with ink: a dash lies in a narrow band.
    auto inkRows = [&](int w, int h, float y) {
        std::vector<uint8_t> c = textCoverage(device->dwriteFactory.Get(), layout.Get(), w, h, 0, y);
        std::pair<int, int> rows{-1, -1};
        for (int row = 0; row < h && !c.empty(); ++row)
            for (int col = 0; col < w; ++col)
                if (c[size_t(row) * w + col] > 128) {
                    if (rows.first < 0) rows.first = row;
                    rows.second = row;
                }
        return rows;
    };
    const auto small = inkRows(60, 60, 0);
    ASSERT_GE(small.first, 0) << "no ink";
    const auto lower = inkRows(60, 200, 100);  // a larger box, the text 100 pixels lower
    EXPECT_EQ(lower.first, small.first + 100);
    EXPECT_EQ(lower.second, small.second + 100);
    EXPECT_EQ(inkRows(60, 60, 0), small);  // the small box again, after the larger one
}

// A text of this kind: everything the coverage of a label depends on.
struct LabelText {
    std::wstring text = L"Paste 12";
    float size = 16;
    DWRITE_FONT_WEIGHT weight = DWRITE_FONT_WEIGHT_NORMAL;
    DWRITE_FONT_STYLE style = DWRITE_FONT_STYLE_NORMAL;
    std::wstring family;  // empty: the default format's
    float maxWidth = 120;
    DWRITE_TEXT_ALIGNMENT align = DWRITE_TEXT_ALIGNMENT_LEADING;
    int boxWidth = 120, boxHeight = 40;
    float y = 0;
};

std::vector<uint8_t> labelCoverage(const LabelText& t) {
    auto* device = GraphicsDevice::getWithoutDevice();
    ComPtr<IDWriteTextLayout> layout;
    if (!device || FAILED(device->dwriteFactory->CreateTextLayout(t.text.c_str(), UINT32(t.text.size()),
                                                                  device->defaultFormat.Get(), t.maxWidth, 40,
                                                                  &layout)))
        return {};
    const DWRITE_TEXT_RANGE all{0, UINT32(t.text.size())};
    layout->SetFontSize(t.size, all);
    layout->SetFontWeight(t.weight, all);
    layout->SetFontStyle(t.style, all);
    if (!t.family.empty()) layout->SetFontFamilyName(t.family.c_str(), all);
    layout->SetTextAlignment(t.align);
    return textCoverage(device->dwriteFactory.Get(), layout.Get(), t.boxWidth, t.boxHeight, 0, t.y);
}

// A text drawn again comes from the kept masks with the very pixels a fresh drawing gives (also after the idle
// release made a new text engine); any change of text, font, layout or box draws anew.
TEST(CpuCoverage, RepeatedTextsComeBackIdenticalAndAnyChangeDrawsAnew) {
    GraphicsDevice::release();
    EXPECT_EQ(textCoverageCacheStats().masks, 0u) << "the idle release forgets the kept masks";
    auto* device = GraphicsDevice::getWithoutDevice();
    ASSERT_TRUE(device && device->dwriteFactory && device->defaultFormat);

    const LabelText base;
    const auto before = textCoverageCacheStats();
    const std::vector<uint8_t> drawn = labelCoverage(base);
    ASSERT_EQ(drawn.size(), size_t(base.boxWidth) * base.boxHeight);
    ASSERT_GT(*std::max_element(drawn.begin(), drawn.end()), 200) << "no ink";
    EXPECT_EQ(labelCoverage(base), drawn);
    const auto after = textCoverageCacheStats();
    EXPECT_EQ(after.misses - before.misses, 1u);
    EXPECT_EQ(after.hits - before.hits, 1u);

    GraphicsDevice::release();
    EXPECT_EQ(labelCoverage(base), drawn) << "the kept mask differs from a fresh drawing";

    std::wstring otherFamily = GraphicsDevice::getWithoutDevice()->resolveFamily(L"DejaVu Serif");
    const std::vector<std::pair<const char*, LabelText>> changes = {
        {"text", [] { LabelText t; t.text = L"Paste 13"; return t; }()},
        {"size", [] { LabelText t; t.size = 17; return t; }()},
        {"weight", [] { LabelText t; t.weight = DWRITE_FONT_WEIGHT_BOLD; return t; }()},
        {"style", [] { LabelText t; t.style = DWRITE_FONT_STYLE_ITALIC; return t; }()},
        {"family", [&] { LabelText t; t.family = otherFamily; return t; }()},
        {"centred in a wider layout", [] { LabelText t; t.maxWidth = 160; t.align = DWRITE_TEXT_ALIGNMENT_CENTER;
                                           t.boxWidth = 160; return t; }()},
        {"box", [] { LabelText t; t.boxWidth = 121; return t; }()},
        {"lower", [] { LabelText t; t.y = 3; return t; }()},
    };
    for (const auto& [what, changed] : changes) {
        const auto was = textCoverageCacheStats();
        const std::vector<uint8_t> cached = labelCoverage(changed);
        EXPECT_EQ(textCoverageCacheStats().misses - was.misses, 1u) << what << " found the old mask";
        dropTextCoverageCache();
        EXPECT_EQ(labelCoverage(changed), cached) << what;
        if (changed.boxWidth == base.boxWidth) EXPECT_NE(cached, drawn) << what << " drew the same ink";
    }
}

// The kept masks stay within their bound, the least recently used going first; a huge box is never kept.
TEST(CpuCoverage, KeptTextMasksStayWithinTheirBound) {
    dropTextCoverageCache();
    LabelText t;
    t.boxWidth = 400;
    t.boxHeight = 200;  // 80 000 bytes a mask
    const int count = int(kTextCoverageCacheBytes / 80000) + 10;
    for (int i = 0; i < count; ++i) {
        t.text = L"row " + std::to_wstring(i);
        ASSERT_FALSE(labelCoverage(t).empty());
    }
    auto stats = textCoverageCacheStats();
    EXPECT_LE(stats.bytes, kTextCoverageCacheBytes);
    EXPECT_LT(stats.masks, size_t(count));
    const size_t hits = stats.hits;
    labelCoverage(t);  // the latest is kept
    EXPECT_EQ(textCoverageCacheStats().hits, hits + 1);
    t.text = L"row 0";  // the first has gone
    labelCoverage(t);
    EXPECT_EQ(textCoverageCacheStats().hits, hits + 1);

    LabelText huge;
    huge.boxWidth = 1200;
    huge.boxHeight = 1000;
    const size_t bytes = textCoverageCacheStats().bytes;
    ASSERT_FALSE(labelCoverage(huge).empty());
    EXPECT_EQ(textCoverageCacheStats().bytes, bytes);
}

// A line cut short by an ellipsis trimming sign shows the sign: the ink is that of the characters kept followed by
// "…", as an untrimmed layout of them draws it.
TEST(CpuCoverage, TextCutShortEndsWithItsTrimmingSign) {
    auto* device = GraphicsDevice::getWithoutDevice();
    ASSERT_TRUE(device && device->dwriteFactory && device->defaultFormat);
    IDWriteFactory* factory = device->dwriteFactory.Get();
    const std::wstring text = L"abcdefghijklmnopqrstuvwxyz abcdefghijklmnopqrstuvwxyz";
    const int w = 160, h = 30;
    auto layoutOf = [&](const std::wstring& s, bool trimmed) {
        ComPtr<IDWriteTextLayout> layout;
        if (FAILED(factory->CreateTextLayout(s.c_str(), UINT32(s.size()), device->defaultFormat.Get(), float(w),
                                             float(h), &layout)))
            return layout;
        layout->SetWordWrapping(DWRITE_WORD_WRAPPING_NO_WRAP);
        if (trimmed) {
            ComPtr<IDWriteInlineObject> sign;
            const DWRITE_TRIMMING trimming{DWRITE_TRIMMING_GRANULARITY_CHARACTER, 0, 0};
            if (SUCCEEDED(factory->CreateEllipsisTrimmingSign(layout.Get(), &sign)))
                layout->SetTrimming(&trimming, sign.Get());
        }
        return layout;
    };
    auto trimmedLayout = layoutOf(text, true);
    ASSERT_TRUE(trimmedLayout);
    const std::vector<uint8_t> trimmed = textCoverage(factory, trimmedLayout.Get(), w, h);
    ASSERT_EQ(trimmed.size(), size_t(w) * h);
    // The ink of the kept characters with the sign after them, for the count of characters kept that fits best.
    auto apart = [&](const std::vector<uint8_t>& expected) {
        int count = 0;
        for (size_t i = 0; i < expected.size(); ++i) count += std::abs(int(expected[i]) - int(trimmed[i])) > 64;
        return count;
    };
    int best = w * h, bestKept = -1;
    for (size_t kept = 1; kept < text.size(); ++kept) {
        auto reference = layoutOf(text.substr(0, kept) + L"\u2026", false);
        ASSERT_TRUE(reference);
        const int d = apart(textCoverage(factory, reference.Get(), w, h));
        if (d < best) best = d, bestKept = int(kept);
    }
    EXPECT_LE(best, 4) << "no run of kept characters followed by the sign matches; best kept " << bestKept;
    EXPECT_LT(bestKept, int(text.size()) - 10) << "the line was not cut short";
}
