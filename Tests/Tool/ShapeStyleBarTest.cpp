// Shapes with the tool bars' style bar: a new shape takes the bar's style and scale, the wheel and a restyle go
// through it, and a restyled copy leaves its original alone.
#include <gtest/gtest.h>

#include <typeinfo>

#include "Annot/ShapeArea.h"
#include "Annot/ShapeBox.h"
#include "Annot/ShapeConnector.h"
#include "Annot/ShapeNumber.h"
#include "Annot/ShapePen.h"
#include "Annot/TestShapes.h"
#include "Support/Pixels.h"
#include "Support/TestApp.h"
#include "Tool/ToolSub.h"

namespace {

// Fixture for shapes meeting the bar's style. The tests set fields of host.style directly, or go
// through the bar's setters, then build or restyle a shape and read its fields and brushes back.
class ShapeStyleBar : public ShapeHostTest {};

// Everything goes in through the style, so each expected value is the result of a conversion or a
// limit in shape creation.
TEST_F(ShapeStyleBar, BoxCreationFollowsTheStyleBar) {
    ToolSub& sub = *host.toolSub;
    host.style.currentWidth = 3;
    // The bar's scale multiplies the stroke width, so 3 becomes 6 below.
    sub.scale = 2;
    host.style.rectFill = true;
    host.style.rectDash = true;
    // Percent becomes a fraction and has a floor: 5 gives 0.1, not 0.05.
    host.style.rectOpacity = 5;
    host.style.rectForm = RectForm::Star;
    // Out of range on purpose: 25 points are cut to 20, and the corner radius of 140 to 100
    // percent.
    host.style.starPoints = 25;
    host.style.cornerRadius = 140;
    auto shape = createRectToolShape(&host);
    auto* star = dynamic_cast<ShapeRect*>(shape.get());
    ASSERT_NE(star, nullptr);
    EXPECT_EQ(star->form, RectForm::Star);
    EXPECT_EQ(star->count, 20);
    EXPECT_FLOAT_EQ(star->radiusPercent, 100);
    EXPECT_TRUE(star->radiusByPercent);
    EXPECT_FLOAT_EQ(star->width, 6);
    EXPECT_TRUE(star->filled);
    EXPECT_FALSE(star->dashed);  // never dashed and filled
    EXPECT_FLOAT_EQ(star->opacity, 0.1f);

    host.style.rectForm = RectForm(7);  // unknown forms draw rectangles
    // rectDash is still set from above; with the fill gone it takes effect, which shows that fill
    // only overrides dash and doesn't clear it.
    host.style.rectFill = false;
    host.style.rectOpacity = 60;
    shape = createRectToolShape(&host);
    auto* rect = dynamic_cast<ShapeRect*>(shape.get());
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->form, RectForm::Rounded);
    EXPECT_TRUE(rect->dashed);
    EXPECT_FLOAT_EQ(rect->opacity, 0.6f);

    // The ellipse flag wins over rectForm, which still holds the unknown form, and the result is
    // another class.
    host.style.ellipse = true;
    shape = createRectToolShape(&host);
    auto* ellipse = dynamic_cast<ShapeEllipse*>(shape.get());
    ASSERT_NE(ellipse, nullptr);
    EXPECT_TRUE(ellipse->dashed);
    EXPECT_EQ(ellipse->packedColor(), host.style.palette[host.style.colorIndex]);
}

TEST_F(ShapeStyleBar, BoxStyleExchangeAndCopies) {
    ToolSub& sub = *host.toolSub;
    // First direction, shape to bar: storeToolStyle copies the shape's own values into the host's
    // style, turning the opacity of 0.5 back into 50 percent.
    ShapeRect* poly = add<ShapeRect>(D2D1::RectF(0, 0, 100, 100));
    poly->form = RectForm::Polygon;
    poly->count = 7;
    poly->radiusPercent = 30;
    poly->width = 6;
    poly->opacity = 0.5f;
    poly->storeToolStyle();
    EXPECT_EQ(host.style.rectForm, RectForm::Polygon);
    EXPECT_EQ(host.style.polygonSides, 7);
    EXPECT_FLOAT_EQ(host.style.cornerRadius, 30);
    EXPECT_FLOAT_EQ(host.style.lastCornerRadius, 30);
    EXPECT_EQ(host.style.rectOpacity, 50);
    EXPECT_FALSE(host.style.ellipse);
    EXPECT_FLOAT_EQ(host.style.widthByTool[L"rect"], 6);

    // The style bar restyles the shape but never its form.
    host.style.rectForm = RectForm::Star;
    host.style.cornerRadius = 60;
    // Colours are packed as red, green, blue, alpha from the high byte down. Second direction, bar
    // to shape: applyToolStyle picks up this colour and the new radius.
    sub.setColor(0x1677ffff);
    poly->applyToolStyle();
    EXPECT_EQ(poly->form, RectForm::Polygon);
    EXPECT_FLOAT_EQ(poly->radiusPercent, 60);
    EXPECT_EQ(poly->packedColor(), 0x1677ffffu);

    // A copy recoloured leaves the original's colour.
    auto copy = poly->cloneForHost(&host);
    auto* copied = static_cast<ShapeRect*>(copy.get());
    sub.setColor(0xffcc00ff);
    copied->applyToolStyle();
    EXPECT_EQ(copied->packedColor(), 0xffcc00ffu);
    // Would fail if the clone shared a colour brush with its original, since recolouring one would
    // then recolour both.
    EXPECT_EQ(poly->packedColor(), 0x1677ffffu);
}

TEST_F(ShapeStyleBar, BoxWheelChangesWidthOrRounding) {
    ShapeRect* outlined = add<ShapeRect>(D2D1::RectF(0, 0, 100, 100));
    outlined->width = 4;
    // 120 is one wheel notch. On an outlined box it adds 1 to the width and also records the new
    // width for the tool.
    outlined->onWheel(0, 0, 120);
    EXPECT_FLOAT_EQ(outlined->width, 5);
    EXPECT_FLOAT_EQ(host.style.widthByTool[L"rect"], 5);
    outlined->width = 64;
    outlined->onWheel(0, 0, 120);
    EXPECT_FLOAT_EQ(outlined->width, 64);  // the tool's largest width

    ShapeRect* filled = add<ShapeRect>(D2D1::RectF(0, 0, 100, 100));
    filled->filled = true;
    filled->width = 4;
    // A filled box has its rounding changed instead, by 5 percent a notch: 98 stops at 100, and
    // the notch back gives 95. The width stays 4.
    filled->radiusPercent = 98;
    filled->onWheel(0, 0, 120);
    EXPECT_FLOAT_EQ(filled->radiusPercent, 100);
    filled->onWheel(0, 0, -120);
    EXPECT_FLOAT_EQ(filled->radiusPercent, 95);
    EXPECT_FLOAT_EQ(filled->width, 4);
    // With absolute radii the four corners are brought together: 0, 0, 6, 0 becomes 5 for each
    // after one notch down.
    filled->radiusByPercent = false;
    std::fill(filled->radii, filled->radii + 4, 0.0f);
    filled->radii[2] = 6;
    filled->onWheel(0, 0, -120);
    for (float radius : filled->radii) EXPECT_FLOAT_EQ(radius, 5);

    // A filled ellipse has neither a visible outline nor corners, so the wheel leaves its width
    // alone.
    ShapeEllipse* disc = add<ShapeEllipse>(D2D1::RectF(0, 0, 100, 100));
    disc->filled = true;
    disc->width = 4;
    disc->onWheel(0, 0, 120);
    EXPECT_FLOAT_EQ(disc->width, 4);
}

TEST_F(ShapeStyleBar, MarkerBandIsSevenWidthsAndStepsBySeven) {
    // The band is 7 times the style width, 2 * 7 = 14, and one notch moves it by 7, to 21 and
    // back.
    host.style.currentWidth = 2;
    host.style.markerOpacity = 30;
    host.style.toolId = ToolId::Pen;
    ShapeLine* marker = draw<ShapeLine>(host, true, 0);
    EXPECT_EQ(marker->width, 14);
    EXPECT_FLOAT_EQ(marker->color.a, 0.3f);
    EXPECT_EQ(marker->packedColor() & 0xFF, 0xFFu);  // reported opaque
    marker->onWheel(0, 0, 120);
    EXPECT_EQ(marker->width, 21);
    marker->onWheel(0, 0, -120);
    EXPECT_EQ(marker->width, 14);
    // A marker refuses to turn into a freehand stroke.
    EXPECT_FALSE(marker->beginFreehand(0, 0));
}

TEST_F(ShapeStyleBar, RestylingAPastedCopyLeavesTheOriginalsColour) {
    host.style.colorIndex = 0;
    std::vector<ShapeBase*> originals = {draw<ShapeArrow>(host, 0, false), draw<ShapeLine>(host, false, 0),
                                         draw<ShapeNumber>(host), draw<ShapePen>(host)};
    // Reads the brush itself, because a shared brush is what this test must catch. The last branch
    // casts to ShapePen unchecked, so another type added to the list above needs its own branch
    // before it.
    auto colourOf = [](ShapeBase* s) -> D2D1_COLOR_F {
        if (auto* a = dynamic_cast<ShapeArrow*>(s)) return a->brush->GetColor();
        if (auto* l = dynamic_cast<ShapeLine*>(s)) return l->brush->GetColor();
        if (auto* n = dynamic_cast<ShapeNumber*>(s)) return n->fillBrush->GetColor();
        return static_cast<ShapePen*>(s)->brush->GetColor();
    };
    host.style.colorIndex = 2;  // blue
    for (ShapeBase* original : originals) {
        // Taken by value before the copy exists, so later changes to the brush can't reach it.
        D2D1_COLOR_F before = colourOf(original);
        std::unique_ptr<ShapeBase> copy = original->cloneForHost(&host);
        ASSERT_TRUE(copy);
        copy->applyToolStyle();
        EXPECT_EQ(ShapeBase::packColor(colourOf(copy.get())), 0x1677ffffu);
        EXPECT_EQ(ShapeBase::packColor(colourOf(original)), ShapeBase::packColor(before)) << typeid(*original).name();
    }
}

TEST_F(ShapeStyleBar, RestylingAPastedHighlightLeavesTheOriginalsBorderColour) {
    host.style.colorIndex = 0;
    ShapeHighlight* original = draw<ShapeHighlight>(host);
    original->box = D2D1::RectF(10, 10, 30, 30);
    // copySelection works on the selected shape. This test takes the copy and paste route rather
    // than calling cloneForHost directly.
    host.selected = original;
    ASSERT_TRUE(host.copySelection());
    ASSERT_TRUE(host.pasteShapes());
    auto* pasted = dynamic_cast<ShapeHighlight*>(host.shapeStore->entries.back().get());
    ASSERT_NE(pasted, nullptr);
    // Guards the checks below: had nothing been appended, the last entry could be the original
    // itself.
    ASSERT_NE(pasted, original);
    uint32_t red = original->packedColor();
    host.style.colorIndex = 2;
    pasted->applyToolStyle();
    EXPECT_EQ(pasted->packedColor(), 0x1677FFFFu);
    EXPECT_EQ(original->packedColor(), red);
}

TEST_F(ShapeStyleBar, WatermarkStyle) {
    // Opacity is held to 5 to 50 percent (1 gives 0.05, 80 gives 0.50) and the font size has a
    // floor of 12. Without text the placeholder is drawn and hasText stays false.
    struct Case {
        int opacity;
        float width;
        const wchar_t* text;
        float alpha, fontSize;
        bool hasText;
    } cases[] = {
        {1, 5, L"", 0.05f, 12, false},
        {30, 40, L"机密", 0.30f, 40, true},
        {80, 12, L"x", 0.50f, 12, true},
    };
    for (const Case& c : cases) {
        host.style.wmOpacity = c.opacity;
        host.style.widthByTool[L"watermark"] = c.width;
        host.style.wmText = c.text;
        ShapeWatermark w(&host);
        EXPECT_FLOAT_EQ(w.brush->GetColor().a, c.alpha);
        EXPECT_FLOAT_EQ(w.fontSize, c.fontSize);
        EXPECT_EQ(w.hasText, c.hasText);
        EXPECT_EQ(w.text, c.hasText ? std::wstring(c.text) : std::wstring(ShapeWatermark::kPlaceholder));
        EXPECT_NE(w.textFormat, nullptr);
    }
}

TEST_F(ShapeStyleBar, WatermarkTilesTheWholeAreaAtAnyAngleAndNothingOutside) {
    host.style.wmText.clear();
    host.style.wmOpacity = 50;
    host.style.colorIndex = 4;  // black
    host.style.widthByTool[L"watermark"] = 12;
    const D2D1_RECT_F area = D2D1::RectF(20, 20, 180, 120);
    for (float degrees : {0.0f, 45.0f, 90.0f, 137.0f}) {
        SCOPED_TRACE(degrees);
        // Set before the watermark is built, as its constructor takes the style from the host.
        host.style.wmAngle = degrees;
        ShapeWatermark w(&host);
        w.box = area;
        // The bitmap is 20 pixels larger than the area on each side, so ink that spills over is
        // seen.
        std::vector<uint8_t> px = Pixels::render(200, 140, [&](ID2D1DeviceContext* dc) { w.paint(dc); });
        ASSERT_FALSE(px.empty());
        int outside = 0;
        // Ink per cell of a 3 by 2 grid over the 160 by 100 area. Cells are 54 by 50, so x = 74
        // falls in column 1, and the last column is 52 wide.
        int cells[3][2] = {};
        for (int y = 0; y < 140; ++y)
            for (int x = 0; x < 200; ++x) {
                // The top byte is alpha; fully transparent pixels carry no ink.
                if (!(Pixels::pixel(px, 200, x, y) >> 24)) continue;
                if (x < 20 || x >= 180 || y < 20 || y >= 120) ++outside;
                else ++cells[std::min((x - 20) / 54, 2)][(y - 20) / 50];
            }
        EXPECT_EQ(outside, 0);
        // An empty cell would mean that the rotated tiling leaves part of the area bare.
        for (auto& column : cells)
            for (int ink : column) EXPECT_GT(ink, 0);
    }
}

}  // namespace
