// Graphics device: text formats by family, the private icon font, fallback fonts, and release and re-creation.
#include "ToolkitFixture.h"

#include "Nimb/Canvas.h"
#include "Nimb/TextCoverage.h"

using namespace Nimb;
using ToolkitTest::TestWindow;

class GraphicsDeviceTest : public ToolkitTest::WindowTest {};

namespace {

float layoutWidth(IDWriteTextFormat* format, const std::wstring& text) {
    auto* device = GraphicsDevice::instance();
    ComPtr<IDWriteTextLayout> layout;
    if (FAILED(device->dwriteFactory->CreateTextLayout(text.c_str(), UINT32(text.size()), format, 1000, 1000,
                                                       &layout)))
        return -1;
    DWRITE_TEXT_METRICS m{};
    if (FAILED(layout->GetMetrics(&m))) return -1;
    return m.width;
}

}  // namespace

TEST_F(GraphicsDeviceTest, TextFormatsAreCachedByFamilyInAnyCase) {
    auto* device = GraphicsDevice::instance();
    ASSERT_TRUE(device->defaultFormat);
    EXPECT_EQ(device->textFormat(L""), device->defaultFormat.Get());
    IDWriteTextFormat* upper = device->textFormat(L"DEJAVU SANS");
    EXPECT_EQ(device->textFormat(L"dejavu sans"), upper);
    EXPECT_NE(upper, device->defaultFormat.Get());
}

TEST_F(GraphicsDeviceTest, MissingFamiliesFallBackToAnInstalledChineseFont) {
    auto* device = GraphicsDevice::instance();
    // The default family is not installed under Wine; layouts in it and in unknown families still measure.
    EXPECT_GT(layoutWidth(device->defaultFormat.Get(), L"你好 Hello"), 10);
    EXPECT_GT(layoutWidth(device->textFormat(L"No Such Family 123"), L"中文 English"), 10);
    ComPtr<IDWriteTextLayout> layout(createTextLayout(L"截图 Capture", 16, 500, 100));
    ASSERT_TRUE(layout);
    DWRITE_TEXT_METRICS m{};
    ASSERT_HRESULT_SUCCEEDED(layout->GetMetrics(&m));
    EXPECT_GT(m.height, 16);
}

TEST_F(GraphicsDeviceTest, IconFontIsFoundByItsFamilyInAnyCase) {
    auto* device = GraphicsDevice::instance();
    ASSERT_TRUE(device->fontCollection);
    auto it = device->privateFormats.find(L"font_family");
    ASSERT_NE(it, device->privateFormats.end());
    EXPECT_EQ(device->textFormat(L"Font_Family"), it->second.Get());
    EXPECT_EQ(device->textFormat(L"FONT_FAMILY"), it->second.Get());
    EXPECT_GT(layoutWidth(it->second.Get(), L"\xE603"), 0);
}

TEST_F(GraphicsDeviceTest, ReleaseAndRecreateKeepsThePrivateFonts) {
    GraphicsDevice::release();
    GraphicsDevice* light = GraphicsDevice::getWithoutDevice();
    EXPECT_FALSE(light->d2dContext);
    EXPECT_TRUE(light->dwriteFactory);
    GraphicsDevice* full = GraphicsDevice::instance();
    EXPECT_EQ(full, light);
    EXPECT_TRUE(full->d2dContext);
    EXPECT_TRUE(full->dxgiFactory);
    EXPECT_EQ(GraphicsDevice::getWithoutDevice(), full);

    GraphicsDevice::release();
    GraphicsDevice* again = GraphicsDevice::instance();
    ASSERT_TRUE(again->d2dContext);
    EXPECT_TRUE(again->fontCollection);
    ASSERT_EQ(again->privateFormats.count(L"font_family"), 1u);
    EXPECT_GT(layoutWidth(again->textFormat(L"font_family"), L"\xE603"), 0);
}

// The text engine's factory is one for the process; what a device and the texts drawn with it made of the engine
// (formats, private and system fonts, layouts, kept masks, the bitmap target of texts drawn on the CPU) goes with each
// release, so releases and new devices leave nothing of it behind.
TEST_F(GraphicsDeviceTest, EachReleaseGivesBackWhatWasMadeOfTheTextEngine) {
    auto drawTexts = [] {
        GraphicsDevice* device = GraphicsDevice::instance();
        ComPtr<IDWriteTextLayout> layout = createTextLayout(L"截图 1280×720", 16, 300, 40);
        ASSERT_TRUE(layout);
        EXPECT_FALSE(textCoverage(device->dwriteFactory.Get(), layout.Get(), 300, 40).empty());
        EXPECT_GT(layoutWidth(device->textFormat(L"DejaVu Sans"), L"Capture"), 0);
        EXPECT_GT(layoutWidth(device->textFormat(L"font_family"), L"\xE603"), 0);
        EXPECT_GT(textWidth(L"Capture", 14), 0);
    };
    auto references = [](IDWriteFactory* factory) {
        factory->AddRef();
        return factory->Release();
    };
    drawTexts();
    const ComPtr<IDWriteFactory5> factory = GraphicsDevice::getWithoutDevice()->dwriteFactory;
    GraphicsDevice::release();
    const ULONG afterFirst = references(factory.Get());
    for (int i = 0; i < 3; ++i) {
        drawTexts();
        EXPECT_EQ(GraphicsDevice::getWithoutDevice()->dwriteFactory.Get(), factory.Get());
        GraphicsDevice::release();
        EXPECT_EQ(references(factory.Get()), afterFirst) << "after release " << i + 2;
    }
}

TEST_F(GraphicsDeviceTest, WindowsDrawAgainAfterTheDeviceWasReleasedWhileNoneWasOpen) {
    GraphicsDevice::release();
    auto win = open(40, 30, [](TestWindow& w) { w.root->setBackground(Color::opaque(0x123456)); });
    EXPECT_EQ(win->framePixel(10, 10), 0xFF123456u);
}

TEST_F(GraphicsDeviceTest, ALostDeviceIsMadeAgainWithTheWindowsSurfaces) {
    // A window whose own render draws a canvas, as the capture window does.
    struct PaintedWindow : TestWindow {
        Canvas* canvas = nullptr;
        void render() override {
            TestWindow::render();
            if (!canvas) return;
            if (auto* dc = canvas->beginDraw()) {
                dc->Clear(D2D1::ColorF(0x33CC66));
                canvas->endDraw();
            }
        }
    };
    PaintedWindow win;
    win.build = [](TestWindow& w) {
        auto* canvas = w.root->add<Canvas>();
        canvas->setSizePercent(100, 100);
        static_cast<PaintedWindow&>(w).canvas = canvas;
    };
    win.setPosition(40, 40);
    win.width = 60;
    win.height = 40;
    win.create(WS_EX_TOOLWINDOW, WS_POPUP);
    ShowWindow(win.hwnd, SW_SHOWNOACTIVATE);
    paint(win);
    auto other = open(40, 30, [](TestWindow& w) { w.root->setBackground(Color::opaque(0x123456)); }, 140, 40);
    ASSERT_EQ(win.framePixel(10, 10), 0xFF33CC66u);
    ID2D1Device* lost = GraphicsDevice::instance()->d2dDevice.Get();
    const uint64_t generation = GraphicsDevice::generation();

    GraphicsDevice::failNextFrame(HRESULT(D2DERR_RECREATE_TARGET));
    win.root->setBackground(Color::opaque(0x654321));
    paint(win);
    ID2D1Device* made = GraphicsDevice::instance()->d2dDevice.Get();
    EXPECT_EQ(GraphicsDevice::generation(), generation + 1);
    ASSERT_NE(made, nullptr);
    EXPECT_NE(made, lost);
    ASSERT_TRUE(win.graphicsDevice);
    EXPECT_EQ(win.graphicsDevice->device(), made);
    EXPECT_EQ(win.framePixel(10, 10), 0xFF33CC66u) << "the canvas was not drawn again";

    // A window that did not meet the loss itself moves to the new device with its next frame.
    other->root->setBackground(Color::opaque(0x2468AC));
    paint(*other);
    EXPECT_EQ(other->graphicsDevice->device(), made);
    EXPECT_EQ(other->framePixel(10, 10), 0xFF2468ACu);

    // Results that are no loss leave the device alone.
    for (HRESULT hr : {E_FAIL, E_OUTOFMEMORY, HRESULT(D2DERR_WRONG_RESOURCE_DOMAIN)})
        EXPECT_FALSE(GraphicsDevice::reportDeviceLoss(hr));
    EXPECT_EQ(GraphicsDevice::instance()->d2dDevice.Get(), made);
}

// Texts drawn on the CPU are composed of glyphs drawn alone and kept: the result matches the runs drawn whole, for
// Latin and Chinese text, a fraction of a pixel off the grid, kerned pairs, a cut text with its sign, two lines and
// a large size.
TEST_F(GraphicsDeviceTest, TextsComposedOfKeptGlyphsMatchTheRunsDrawnWhole) {
    struct Case {
        const wchar_t* text;
        float size, x, y;
        bool wrap;
    };
    const Case cases[] = {
        {L"a copied note number 47", 13, 0, 0, false},
        {L"AVATAR Wave, To; fi ff", 16, 0.3f, 0.6f, false},
        {L"截图 1280×720 剪切板", 12, 0.75f, 0.25f, false},
        {L"A long line that is cut short at the edge of its box with the sign", 11, 0.5f, 0, false},
        {L"two lines wrapped in a narrow box of text", 13, 0.1f, 0.9f, true},
        {L"Korvane Clipboard", 30, 0.4f, 0, false},
    };
    IDWriteFactory* factory = GraphicsDevice::getWithoutDevice()->dwriteFactory.Get();
    for (const Case& c : cases) {
        ComPtr<IDWriteTextLayout> layout = createTextLayout(c.text, c.size, 200, 80);
        ASSERT_TRUE(layout);
        layout->SetWordWrapping(c.wrap ? DWRITE_WORD_WRAPPING_WRAP : DWRITE_WORD_WRAPPING_NO_WRAP);
        DWRITE_TRIMMING trimming{DWRITE_TRIMMING_GRANULARITY_CHARACTER, 0, 0};
        ComPtr<IDWriteInlineObject> sign;
        if (SUCCEEDED(factory->CreateEllipsisTrimmingSign(layout.Get(), &sign))) layout->SetTrimming(&trimming, sign.Get());
        setTextCoverageFromGlyphs(false);
        const std::vector<uint8_t> whole = textCoverage(factory, layout.Get(), 210, 90, 4 + c.x, 4 + c.y);
        setTextCoverageFromGlyphs(true);
        const std::vector<uint8_t> composed = textCoverage(factory, layout.Get(), 210, 90, 4 + c.x, 4 + c.y);
        ASSERT_EQ(whole.size(), composed.size()) << c.text;
        int ink = 0, differ = 0, worst = 0;
        for (size_t i = 0; i < whole.size(); ++i) {
            ink += whole[i] > 0;
            const int d = std::abs(int(whole[i]) - int(composed[i]));
            differ += d > 0;
            worst = std::max(worst, d);
        }
        EXPECT_GT(ink, 20) << c.text;
        // Where the trimming sign's run meets the text's last glyph, the two blends may round a step apart; a glyph a
        // pixel off differs by most of its ink.
        EXPECT_LE(worst, 24) << c.text << ": " << differ << " differ of " << ink << " inked";
        EXPECT_LE(differ, ink / 100) << c.text << ": worst " << worst;
    }
}
