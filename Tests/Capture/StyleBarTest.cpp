// The style bar as a real window over a capture window with a selection: a row assembled from the shared controls,
// its size and place under the main bar, the colour panel and the option popups opened by clicks, the hue wheel,
// the selection's style with mixed values, and the number input's wheel.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "Annot/ShapeBox.h"
#include "Annot/ShapeStore.h"
#include "Capture/CaptureTestSupport.h"
#include "Capture/WinCap.h"
#include "Nimb/InputDriver.h"
#include "Nimb/Lang.h"
#include "Nimb/Visual.h"
#include "Tool/ToolCap.h"
#include "Tool/ToolColorPanel.h"
#include "Tool/ToolNestedPanel.h"
#include "Tool/ToolSub.h"
#include "Tool/ToolbarMetrics.h"
#include "CaptureBarFixture.h"
#include "Tool/ToolTestSupport.h"

namespace {

const RECT kSelection{400, 300, 800, 600};

class StyleBar : public ToolTest::CaptureBarTest {
protected:
    // The capture window with its main bar at (barX, barY) and the rect tool current, and a rect row of the
    // colour trigger, six toggles and the width slider on its style bar, placed under the bar.
    ToolSub* openRow(int barX = 450, int barY = 620) {
        cap = CaptureTest::openWithSelection(kSelection);
        if (!cap || !cap->toolCap) return nullptr;
        ToolCap* bar = cap->toolCap.get();
        TestUtil::pumpUntil([bar] { return bar->shown() && !bar->layoutDirty; });
        bar->setPosition(barX, barY);
        cap->toolbarMoved = true;  // placed by hand: the bar keeps its place
        bar->currentTool = L"rect";
        cap->ensureAnnotation();
        ToolSub* sub = cap->toolSub.get();
        sub->beginRow(ToolId::Rect);
        sub->initColorTrigger();
        for (bool* flag : {&cap->style.rectFill, &cap->style.rectDash, &cap->style.ellipse, &cap->style.roundCap,
                           &cap->style.lineDash, &cap->style.marker})
            sub->makeToggleBtn(L"\uE632", flag, L"tool.rect");
        sub->toggles.fill = nullptr;
        sub->initSlider();
        sub->sizeRow(7, false, 0);
        sub->placeNearAnchor(RECT{0, 0, 1920, 1080});
        return sub->visible && waitDrawn(*sub) ? sub : nullptr;
    }
    ShapeRect* addRect(float width, uint32_t rgba, float left) {
        auto shape = std::make_unique<ShapeRect>(cap);
        shape->box = D2D1::RectF(left, 350, left + 60, 400);
        shape->width = width;
        shape->setColor(D2D1::ColorF(((rgba >> 24) & 0xFF) / 255.0f, ((rgba >> 16) & 0xFF) / 255.0f,
                                     ((rgba >> 8) & 0xFF) / 255.0f, 1));
        ShapeRect* raw = shape.get();
        cap->shapeStore->append(std::move(shape));
        return raw;
    }
};

TEST_F(StyleBar, RowSizesToToolbarSizeAndSitsUnderTheCurrentTool) {
    ToolTest::setting().setFeatureInt(L"toolbarSize", 0);
    ToolSub* sub = openRow();
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(GetWindowLongPtrW(sub->hwnd, GWL_EXSTYLE) & 0x08000088, 0x08000088);
    int buttons = 0;
    for (auto& child : sub->barNode->children) buttons += dynamic_cast<Nimb::Button*>(child.get()) != nullptr;
    EXPECT_EQ(buttons, 7);
    RECT r = windowRect(sub->hwnd);
    EXPECT_EQ(r.right - r.left, int(std::floor(463 * sub->scale)));
    EXPECT_EQ(r.bottom - r.top, int(std::floor(54 * sub->scale)));

    // Below the main bar, its caret on the rect button.
    ToolCap* bar = cap->toolCap.get();
    RECT b = windowRect(bar->hwnd);
    EXPECT_FALSE(sub->chrome.caretBelow);
    EXPECT_EQ(r.top, b.bottom + 2);
    Nimb::Button* rect = bar->findButton(L"rect");
    ASSERT_NE(rect, nullptr);
    EXPECT_NEAR(r.left + sub->chrome.caretX, b.left + rect->left + rect->width / 2, 2);
    EXPECT_GE(r.left, b.left);

    // A main bar just above the selection: below would cover the selection, above does not.
    bar->setPosition(450, 240);
    sub->placeNearAnchor(RECT{0, 0, 1920, 1080});
    r = windowRect(sub->hwnd);
    b = windowRect(bar->hwnd);
    EXPECT_TRUE(sub->chrome.caretBelow);
    EXPECT_EQ(r.bottom, b.top - 2);
    // Inside the selection near its bottom: above would cover more, so it stays below.
    bar->setPosition(450, 540);
    sub->placeNearAnchor(RECT{0, 0, 1920, 1080});
    r = windowRect(sub->hwnd);
    b = windowRect(bar->hwnd);
    EXPECT_FALSE(sub->chrome.caretBelow);
    EXPECT_EQ(r.top, b.bottom + 2);

    // Ending the row hides the bar; placing it again does nothing until a row starts.
    sub->closeRow();
    EXPECT_FALSE(IsWindowVisible(sub->hwnd));
    sub->placeNearAnchor(RECT{0, 0, 1920, 1080});
    EXPECT_FALSE(IsWindowVisible(sub->hwnd));
}

// The nearest shown window above the window, or null (the bars' hidden tooltip windows sit above their owners).
HWND shownWindowAbove(HWND window) {
    for (HWND above = GetWindow(window, GW_HWNDPREV); above; above = GetWindow(above, GW_HWNDPREV))
        if (IsWindowVisible(above)) return above;
    return nullptr;
}

// A tool pick on the main bar shows the style bar made ahead with its frame already drawn, stacked on top with the
// main bar right below it; picks of other tools show their rows in the same window.
TEST_F(StyleBar, APickShowsTheBarWithItsFrameOverTheMainBar) {
    cap = CaptureTest::openWithSelection(kSelection);
    ASSERT_NE(cap, nullptr);
    ToolCap* bar = cap->toolCap.get();
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(TestUtil::pumpUntil([&] { return bar->shown() && !bar->layoutDirty && cap->toolSub; }));
    ASSERT_TRUE(waitDrawn(*bar));
    ToolSub* sub = cap->toolSub.get();
    ASSERT_FALSE(IsWindowVisible(sub->hwnd));
    for (const wchar_t* tool : {L"rect", L"text"}) {
        SCOPED_TRACE(tool);
        Nimb::Button* button = bar->findButton(tool);
        ASSERT_NE(button, nullptr);
        const bool first = !IsWindowVisible(sub->hwnd);
        bar->handleClick(button);
        // No message ran since the click. (Later, Wine's own stacking order may drift from the screen's: the capture
        // window's input handling puts its tool windows back then.)
        ASSERT_TRUE(IsWindowVisible(sub->hwnd));
        EXPECT_EQ(sub->shapeStyle().toolId, toolIdFromName(tool));
        EXPECT_EQ(shownWindowAbove(sub->hwnd), nullptr);
        EXPECT_EQ(shownWindowAbove(bar->hwnd), sub->hwnd);
        // The first showing shows the frame drawn before it; a shown bar draws its new row with its next paint.
        if (first) EXPECT_FALSE(sub->layoutDirty);
        else EXPECT_TRUE(TestUtil::pumpUntil([sub] { return !sub->layoutDirty; }));
        const RECT r = windowRect(sub->hwnd);
        EXPECT_EQ(sub->framePixel((r.right - r.left) / 2, (r.bottom - r.top) - 4) >> 24, 0xFFu);
        EXPECT_TRUE(waitDrawn(*sub));
    }
}

TEST_F(StyleBar, ColourPanelOpensRecoloursAndCloses) {
    ToolSub* sub = openRow();
    ASSERT_NE(sub, nullptr);
    ShapeRect* shape = addRect(4, 0x000000ff, 420);
    sub->shapeStyle().colorIndex = 4;  // black, as the selection's style shows it
    cap->selected = shape;
    ToolColorPanel* panel = sub->colorPanel.get();

    clickOn(*sub, sub->colorTrigger.button);
    ASSERT_TRUE(TestUtil::pumpUntil([panel] { return panel->shown && IsWindowVisible(panel->hwnd); }));
    RECT p = windowRect(panel->hwnd), s = windowRect(sub->hwnd);
    EXPECT_EQ(p.right - p.left, 286);
    EXPECT_EQ(p.bottom - p.top, 48);
    EXPECT_EQ(p.top, s.bottom + 2);
    EXPECT_NEAR(p.left + panel->caretX, centreOf(*sub, sub->colorTrigger.button).x, 1);
    ASSERT_EQ(panel->buttons.size(), 7u);

    // The hue wheel: yellow-green at the top centre, blue at the bottom centre.
    ASSERT_TRUE(waitDrawn(*panel));
    Nimb::Canvas* hue = panel->hueCanvas;
    ASSERT_NE(hue, nullptr);
    auto rgb = [&](int px, int py) { return panel->framePixel(px, py) & 0xFFFFFF; };
    uint32_t top = rgb(int(hue->left + hue->width / 2), int(hue->top)),
             bottom = rgb(int(hue->left + hue->width / 2), int(hue->top + hue->height - 1));
    EXPECT_GT((top >> 8) & 0xFF, 200u) << std::hex << top;
    EXPECT_GT(top >> 16, 150u) << std::hex << top;
    EXPECT_LT(top & 0xFF, 60u) << std::hex << top;
    EXPECT_GT(bottom & 0xFF, 200u) << std::hex << bottom;
    EXPECT_LT(bottom >> 16, 60u) << std::hex << bottom;

    // The selected (black) swatch closes the panel and changes nothing.
    clickOn(*panel, panel->buttons[4]);
    EXPECT_TRUE(TestUtil::pumpUntil([panel] { return !panel->shown; }));
    EXPECT_EQ(shape->packedColor() & 0xFFFFFF00u, 0x00000000u);
    EXPECT_EQ(sub->shapeStyle().colorIndex, 4);

    // Green recolours the selected rectangle and closes the panel.
    clickOn(*sub, sub->colorTrigger.button);
    ASSERT_TRUE(TestUtil::pumpUntil([panel] { return panel->shown; }));
    clickOn(*panel, panel->buttons[1]);
    EXPECT_TRUE(TestUtil::pumpUntil([panel] { return !panel->shown; }));
    EXPECT_EQ(sub->shapeStyle().colorIndex, 1);
    EXPECT_EQ(sub->shapeStyle().colorByTool[L"rect"], 1);
    EXPECT_EQ(shape->packedColor() & 0xFFFFFF00u, 0x00ff4000u);
    EXPECT_EQ(sub->colorTrigger.swatch->background, Nimb::Color::fromRgba(0x00ff40ff));

    // A second click on the trigger closes it.
    clickOn(*sub, sub->colorTrigger.button);
    ASSERT_TRUE(TestUtil::pumpUntil([panel] { return panel->shown; }));
    clickOn(*sub, sub->colorTrigger.button);
    EXPECT_TRUE(TestUtil::pumpUntil([panel] { return !panel->shown && !IsWindowVisible(panel->hwnd); }));

    // At "toolbarSize" 2 the panel is smaller.
    ToolTest::setting().setFeatureInt(L"toolbarSize", 2);
    for (auto& listener : ToolTest::setting().toolbarSizeListeners) listener();
    clickOn(*sub, sub->colorTrigger.button);
    ASSERT_TRUE(TestUtil::pumpUntil([panel] { return panel->shown; }));
    p = windowRect(panel->hwnd);
    EXPECT_EQ(p.right - p.left, 263);
    EXPECT_EQ(p.bottom - p.top, 45);
}

TEST_F(StyleBar, OptionPopupSizesAndPlaces) {
    ToolSub* sub = openRow();
    ASSERT_NE(sub, nullptr);
    ToolNestedPanel* nested = sub->nestedPanel.get();
    Nimb::Button* anchor = sub->colorTrigger.button;
    struct Case {
        const char* name;
        std::function<void()> open;
        int mode, width;
    } cases[] = {
        {"rect opacity", [&] { nested->openRectOpacity(anchor); }, ToolNestedPanel::RectOpacity, 164},
        {"star points", [&] { nested->openShapeSides(anchor, true); }, ToolNestedPanel::ShapeSides, 164},
        {"text stroke", [&] { nested->openTextStroke(anchor); }, ToolNestedPanel::TextStroke, 202},
        {"patina watermark", [&] { nested->openPatinaWm(anchor); }, ToolNestedPanel::PatinaWm, 278},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.open();
        EXPECT_EQ(nested->mode, c.mode);
        RECT r = windowRect(nested->hwnd), s = windowRect(sub->hwnd);
        EXPECT_TRUE(IsWindowVisible(nested->hwnd));
        EXPECT_EQ(r.right - r.left, c.width);
        EXPECT_EQ(r.bottom - r.top, 48);
        EXPECT_EQ(r.top, s.bottom + 2);
    }
    // The star popup lines up with the bar's left edge; the others centre on their button.
    nested->openShapeSides(anchor, true);
    EXPECT_EQ(windowRect(nested->hwnd).left, windowRect(sub->hwnd).left);
    EXPECT_EQ(nested->title, tr(L"tool.starPoints"));
    nested->openShapeSides(anchor, false);
    EXPECT_EQ(nested->title, tr(L"tool.polygonSides"));

    // The watermark opacity popup clamps a stored 80 to 50 before its slider is built.
    sub->shapeStyle().wmOpacity = 80;
    nested->openWmOpacity(anchor);
    EXPECT_EQ(sub->shapeStyle().wmOpacity, 50);
    EXPECT_FLOAT_EQ(nested->slider->value, 50);
    // A patina position button moves the watermark and keeps the popup.
    sub->shapeStyle().patinaWatermark = false;
    nested->openPatinaWm(anchor);
    clickOn(*nested, nested->barNode->children[0].get());
    EXPECT_TRUE(TestUtil::pumpUntil([&] { return sub->shapeStyle().patinaWmPos == 2; }));
    EXPECT_EQ(sub->shapeStyle().patinaWmPos, 2);
    EXPECT_TRUE(sub->shapeStyle().patinaWatermark);
    EXPECT_EQ(nested->mode, ToolNestedPanel::PatinaWm);
    sub->closeNestedPopup();
    EXPECT_FALSE(IsWindowVisible(nested->hwnd));
    EXPECT_EQ(nested->mode, 0);
}

TEST_F(StyleBar, TwoSelectedRectanglesShowMixedValues) {
    ToolSub* sub = openRow();
    ASSERT_NE(sub, nullptr);
    sub->shapeStyle().colorIndex = 3;  // the tool's own style: yellow
    sub->shapeStyle().currentWidth = 6;
    sub->moveSliderQuietly();
    auto trackColor = [sub] {
        auto* brush = dynamic_cast<Nimb::ColorBrush*>(sub->slider->trackShape->fillBrush().get());
        return brush ? brush->color() : Nimb::Color{};
    };
    struct Case {
        float second;
        bool mixed;
    } cases[] = {{4.02f, true}, {4.005f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.second);
        ShapeRect* a = addRect(4, 0x1677ffff, 420);
        ShapeRect* b = addRect(c.second, 0x1677ffff, 520);
        cap->selected = a;
        cap->loadSelectionStyle();
        EXPECT_EQ(sub->shapeStyle().colorIndex, 2);
        cap->multiSelection = {b};
        cap->loadSelectionStyle();
        ASSERT_TRUE(sub->shapeStyle().selectionMode);
        EXPECT_EQ(sub->shapeStyle().mixedWidth, c.mixed);
        EXPECT_EQ(trackColor(), c.mixed ? Nimb::Color::fromRgba(0xE5E5E5FF) : toolbarColors.hover);
        EXPECT_EQ(sub->sliderLabel->textNode->text(), c.mixed ? L"\u2014" : L"4");
        cap->clearSelection(false);
        EXPECT_FALSE(sub->shapeStyle().selectionMode);
        EXPECT_EQ(sub->shapeStyle().colorIndex, 3);
        EXPECT_FLOAT_EQ(sub->shapeStyle().currentWidth, 6);
        EXPECT_EQ(sub->sliderLabel->textNode->text(), L"6");
    }

    // Mixed colours: a grey swatch, and the trigger ignores clicks.
    ShapeRect* a = addRect(4, 0xff272cff, 420);
    ShapeRect* b = addRect(4, 0x00ff40ff, 520);
    cap->selected = a;
    cap->multiSelection = {b};
    cap->loadSelectionStyle();
    ASSERT_TRUE(sub->shapeStyle().mixedColor);
    EXPECT_EQ(sub->colorTrigger.swatch->background, Nimb::Color::fromRgba(0x9A9A9AFF));
    clickOn(*sub, sub->colorTrigger.button);
    EXPECT_FALSE(sub->colorPanel->shown);
    // An edit of the width keeps each shape's colour.
    sub->slider->setValue(9);
    EXPECT_EQ(a->packedColor() & 0xFFFFFF00u, 0xff272c00u);
    EXPECT_EQ(b->packedColor() & 0xFFFFFF00u, 0x00ff4000u);
    EXPECT_FLOAT_EQ(b->width, 9);
    cap->clearSelection(false);
    EXPECT_EQ(sub->shapeStyle().colorIndex, 3);
    EXPECT_EQ(sub->colorTrigger.swatch->background, Nimb::Color::fromRgba(0xffcc00ff));
}

TEST_F(StyleBar, NumberInputTakesTheWheelOverIt) {
    ToolSub* sub = openRow();
    ASSERT_NE(sub, nullptr);
    sub->beginRow(ToolId::Number);
    Nimb::TextBox* input = sub->barNode->add<Nimb::TextBox>();
    styleTextBox(input);
    input->setWidth(40);
    sub->numberInput = input;
    sub->initSlider();
    sub->sizeRow(1, false, 48);
    sub->placeNearAnchor(RECT{0, 0, 1920, 1080});
    ASSERT_TRUE(waitDrawn(*sub));
    ASSERT_TRUE(InputDriver::hover(
        *sub, POINT{LONG(input->left + input->width / 2), LONG(input->top + input->height / 2)}));
    struct Case {
        const wchar_t* text;
        int delta;
        const wchar_t* after;
    } cases[] = {{L"C", 1, L"C"}, {L"9999", 1, L"9999"}, {L"41", 1, L"42"}, {L"1", -1, L"1"}};
    for (const Case& c : cases) {
        input->setText(c.text);
        EXPECT_TRUE(sub->wheelNumberInput(c.delta));
        EXPECT_EQ(input->text(), c.after);
    }
    InputDriver::moveTo(POINT{10, 10});
    ASSERT_TRUE(TestUtil::pumpUntil([] {
        POINT p{};
        return GetCursorPos(&p) && p.x == 10 && p.y == 10;
    }));
    EXPECT_FALSE(sub->wheelNumberInput(1));

}

}  // namespace
