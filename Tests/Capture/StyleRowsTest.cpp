// The style bar's tool rows as real windows over a capture window with a selection: each row opened by the main
// bar under its button with its controls, clicks on row controls restyling a selected rectangle in its exported
// pixels, and the edge cases of the rows' options and configuration reads.
#include <gtest/gtest.h>

#include <functional>

#include "Annot/ShapeBox.h"
#include "Annot/ShapeStore.h"
#include "Capture/CaptureTestSupport.h"
#include "Capture/WinCap.h"
#include "Nimb/InputDriver.h"
#include "Nimb/Lang.h"
#include "Tool/ToolCap.h"
#include "Tool/ToolNestedPanel.h"
#include "Tool/ToolSub.h"
#include "Tool/ToolbarMetrics.h"
#include "CaptureBarFixture.h"
#include "Tool/ToolTestSupport.h"

namespace {

// Opens tool rows of the style bar through the main bar of a real capture window and checks what
// the rows show and change. One test walks a table of tools for button counts and placement,
// another clicks row controls and reads the selected rectangle back as exported pixels, and the
// last feeds odd option and configuration values to the rows. Rows read the configuration and the
// shape style as they open, so a case sets both before it opens its row. Within a test, the cases
// share one window and one style state, so values set by one case can reach the next.
const RECT kSelection{400, 300, 800, 600};

// The base fixture supplies cap and bar. The ToolSub pointer that open() hands out belongs to cap,
// so it is good for as long as that window lives.
class StyleRows : public ToolTest::CaptureBarTest {
protected:
    // The capture window with its main bar placed at (450, 620) and its style bar made.
    ToolSub* open() { return openCapture(kSelection) ? cap->toolSub.get() : nullptr; }
    // Opens a tool's row as the main bar does and places it under the item's button.
    void openRow(const std::wstring& item, const std::wstring& tool) {
        // Closing first makes the wait below about the new row, not the one already showing. The
        // item and the tool are separate because several tools share a main bar button: the line
        // tool opens under "arrow", so currentTool must name the button before placeNearAnchor
        // looks for its anchor. The result of the wait is dropped, and a row that never draws
        // shows up in the caller's checks.
        ToolSub* sub = cap->toolSub.get();
        sub->closeRow();
        bar->currentTool = item;
        bar->openToolSub(toolIdFromName(tool));
        sub->placeNearAnchor(RECT{0, 0, 1920, 1080});
        TestUtil::pumpUntil([sub] { return sub->visible && !sub->layoutDirty; });
    }
    // Null for an index past the end, so a row with too few controls fails a comparison with a
    // real button instead of reading out of bounds. Two nulls compare equal, so a check against a
    // button pointer is weak if that button was not made either.
    static Nimb::Node* child(ToolSub* sub, size_t i) {
        return i < sub->barNode->children.size() ? sub->barNode->children[i].get() : nullptr;
    }
};

TEST_F(StyleRows, EachToolOpensItsRowUnderItsButton) {
    ToolSub* sub = open();
    ASSERT_NE(sub, nullptr);
    struct Case {
        const wchar_t* item;
        const wchar_t* tool;
        // The id the row reports, which can differ from the tool asked for: line is expected to
        // report arrow, yet with 7 buttons where arrow has 8.
        const wchar_t* rowId;
        int buttons;  // glyph buttons, colour trigger included
        bool trigger;
    } cases[] = {
        {L"rect", L"rect", L"rect", 8, true},          {L"arrow", L"arrow", L"arrow", 8, true},
        {L"arrow", L"line", L"arrow", 7, true},        {L"pen", L"pen", L"pen", 4, true},
        {L"number", L"number", L"number", 4, true},    {L"text", L"text", L"text", 4, true},
        {L"mosaic", L"mosaic", L"mosaic", 1, false},   {L"mosaic", L"highlight", L"highlight", 3, true},
        {L"mosaic", L"patina", L"patina", 2, false},   {L"mosaic", L"watermark", L"watermark", 3, true},
    };
    for (const Case& c : cases) {
        // Copies wide characters one by one into a narrow string, which holds up because the tool
        // names are plain ASCII.
        SCOPED_TRACE(testing::Message() << std::string(c.tool, c.tool + wcslen(c.tool)));
        openRow(c.item, c.tool);
        EXPECT_EQ(sub->shapeStyle().toolId, toolIdFromName(c.rowId));
        EXPECT_TRUE(IsWindowVisible(sub->hwnd));
        EXPECT_EQ(buttonCount(sub), c.buttons);
        EXPECT_EQ(sub->colorTrigger.button != nullptr, c.trigger);
        ASSERT_NE(sub->slider, nullptr);
        RECT r = windowRect(sub->hwnd), b = windowRect(bar->hwnd);
        EXPECT_EQ(r.top, b.bottom + 2);
        Nimb::Button* anchor = bar->findButton(c.item);
        ASSERT_NE(anchor, nullptr);
        // caretX counts from the style bar's left edge and anchor->left from the main bar's, so
        // both are moved to screen coordinates first. Two pixels of slack absorb rounding.
        EXPECT_NEAR(r.left + sub->chrome.caretX, b.left + anchor->left + anchor->width / 2, 2);
    }
    // The eraser and tools without a row close it.
    bar->openToolSub(ToolId::Eraser);
    EXPECT_FALSE(IsWindowVisible(sub->hwnd));
}

TEST_F(StyleRows, RowClicksRestyleTheSelectedRectangle) {
    ToolSub* sub = open();
    ASSERT_NE(sub, nullptr);
    auto shape = std::make_unique<ShapeRect>(cap);
    shape->box = D2D1::RectF(420, 350, 520, 450);
    shape->width = 4;
    shape->setColor(D2D1::ColorF(1, 0, 0, 1));
    // Taken before the move, since the store owns the shape afterwards and the test still needs to
    // reach it.
    ShapeRect* rect = shape.get();
    cap->shapeStore->append(std::move(shape));
    // Selected before the row opens, so the clicks below act on this rectangle as well as on the
    // tool's style.
    cap->selected = rect;
    openRow(L"rect", L"rect");
    ASSERT_TRUE(waitDrawn(*sub));
    // The pixel in the middle of the rectangle, exported with the shapes.
    auto centre = [this] {
        std::vector<uint8_t> bgra;
        SIZE size{};
        D2D1_RECT_F crop = D2D1::RectF(420, 350, 520, 450);
        if (!cap->renderToPixels(bgra, size, &crop, true)) return 0u;
        // Four bytes a pixel, rows from the top. For a 100 by 100 export the middle is (50 * 100 +
        // 50) * 4 = 20200. The bytes lie as blue, green, red, and the return packs them as
        // 0xRRGGBB. A failed export gives 0, the same as black.
        size_t i = (size_t(size.cy / 2) * size_t(size.cx) + size_t(size.cx / 2)) * 4;
        return uint32_t(bgra[i + 2]) << 16 | uint32_t(bgra[i + 1]) << 8 | bgra[i];
    };
    // The rectangle is still unfilled, so this is the picture behind it, the value expected again
    // once the fill is gone.
    uint32_t before = centre();

    clickOn(*sub, sub->toggles.fill);
    EXPECT_TRUE(sub->shapeStyle().rectFill);
    EXPECT_TRUE(rect->filled);
    // packedColor keeps alpha in the low byte, so the shift leaves 0xRRGGBB to match centre():
    // opaque red 0xFF0000FF becomes 0xFF0000.
    uint32_t colour = rect->packedColor() >> 8;
    EXPECT_NE(colour, before);
    EXPECT_EQ(centre(), colour);

    // Dash and fill exclude each other: turning dash on must clear the fill in the style, in the
    // shape and in the pixels, and return the fill button to its normal text colour.
    clickOn(*sub, sub->toggles.dash);
    EXPECT_TRUE(sub->shapeStyle().rectDash);
    EXPECT_FALSE(sub->shapeStyle().rectFill);
    EXPECT_FALSE(rect->filled);
    EXPECT_EQ(centre(), before);
    EXPECT_EQ(sub->toggles.fill->textColor, toolbarColors.text);

    // The polygon button makes it a polygon and opens the sides popup; a second click closes it and returns to the
    // plain rectangle.
    clickOn(*sub, sub->popupButtons.polygon);
    EXPECT_EQ(sub->shapeStyle().rectForm, RectForm::Polygon);
    EXPECT_TRUE(sub->nestedPanel->shown);
    EXPECT_EQ(sub->nestedPanel->mode, ToolNestedPanel::ShapeSides);
    clickOn(*sub, sub->popupButtons.polygon);
    EXPECT_EQ(sub->shapeStyle().rectForm, RectForm::Rounded);
    EXPECT_FALSE(sub->nestedPanel->shown);
}

TEST_F(StyleRows, RowEdgeCases) {
    ToolSub* sub = open();
    ASSERT_NE(sub, nullptr);
    // Goes in front of the "toolLast" fragments, hence the trailing comma. The remembered values
    // below are tested with this switch on.
    const std::wstring remember = L"\"rememberToolStyle\":true,";
    struct Case {
        const char* name;
        std::wstring features;  // inside "features"
        std::function<void()> act;
        std::function<void()> check;
    } cases[] = {
        {"rect row without remembering", L"",
         [&] { openRow(L"rect", L"rect"); },
         [&] {
             // With nothing remembered the row has no plain rectangle button, so the ellipse
             // toggle moves up to first place.
             EXPECT_EQ(sub->rectBtn, nullptr);
             EXPECT_EQ(child(sub, 0), sub->toggles.ellipse);
             EXPECT_EQ(child(sub, 1), sub->popupButtons.polygon);
             EXPECT_EQ(child(sub, 2), sub->popupButtons.star);
         }},
        {"rect form 3, sides 1, points 25",
         remember + L"\"toolLast\":{\"rect\":{\"form\":3,\"sides\":1,\"points\":25}}",
         [&] { openRow(L"rect", L"rect"); },
         [&] {
             // Form 3 makes the star the row's starting form. Its own button is then left out and
             // the plain rectangle button leads the row. Sides 1 rises to the minimum of 3 and
             // points 25 drops to the maximum of 20.
             EXPECT_EQ(sub->popupButtons.star, nullptr);
             EXPECT_EQ(child(sub, 0), sub->rectBtn);
             EXPECT_EQ(child(sub, 1), sub->toggles.ellipse);
             EXPECT_EQ(child(sub, 2), sub->popupButtons.polygon);
             EXPECT_EQ(sub->shapeStyle().rectForm, RectForm::Star);
             EXPECT_FALSE(sub->shapeStyle().ellipse);
             EXPECT_EQ(sub->shapeStyle().polygonSides, 3);
             EXPECT_EQ(sub->shapeStyle().starPoints, 20);
         }},
        {"arrow head 7", remember + L"\"toolLast\":{\"arrow\":{\"head\":7}}",
         [&] { openRow(L"arrow", L"arrow"); }, [&] { EXPECT_EQ(sub->shapeStyle().arrowHead, 4); }},
        {"arrow head -3", remember + L"\"toolLast\":{\"arrow\":{\"head\":-3}}",
         [&] { openRow(L"arrow", L"arrow"); }, [&] { EXPECT_EQ(sub->shapeStyle().arrowHead, 0); }},
        {"line form 0 and 9", remember + L"\"toolLast\":{\"line\":{\"form\":9}}",
         [&] {
             // Form 9 is past the range and ends as Dimension. The stored 0 is then read by a
             // second showLineTools call, which must leave Dimension in place.
             openRow(L"arrow", L"line");
             EXPECT_EQ(sub->shapeStyle().lineForm, LineForm::Dimension);
             ToolTest::setting().setToolLastInt(L"line", L"form", 0);
             sub->showLineTools(std::nullopt);
         },
         [&] {
             EXPECT_EQ(sub->shapeStyle().lineForm, LineForm::Dimension);
             EXPECT_TRUE(sub->shapeStyle().lineMode);
             ASSERT_EQ(sub->lineFormButtons.size(), 4u);
             // The current form has no button of its own; the four buttons offer the other forms.
             for (auto& [button, form] : sub->lineFormButtons) EXPECT_NE(form, LineForm::Dimension);
         }},
        {"pen form 2, marker opacity 5",
         L"\"toolDesign\":{\"pen\":{\"form\":2},\"marker\":{\"opacity\":5}}",
         [&] {
             // Starts from the pen, so that setMarker(true) in the check is a real switch. That
             // switch brings the stored opacity 5 up to 10, drops the dash that pen form 2 had
             // set, and dims the dash button.
             sub->shapeStyle().marker = false;
             openRow(L"pen", L"pen");
         },
         [&] {
             EXPECT_EQ(sub->toggles.plainPen, nullptr);
             EXPECT_EQ(child(sub, 0), sub->toggles.marker);
             EXPECT_EQ(child(sub, 1), sub->toggles.softPen);
             EXPECT_TRUE(sub->shapeStyle().penDash);
             sub->setMarker(true);
             EXPECT_EQ(sub->shapeStyle().markerOpacity, 10);
             EXPECT_FALSE(sub->shapeStyle().penDash);
             EXPECT_EQ(sub->toggles.dash->textColor, toolbarColors.dimmedText);
         }},
        {"marker opacity 150", L"\"toolDesign\":{\"marker\":{\"opacity\":150}}",
         [&] {
             sub->shapeStyle().marker = false;
             openRow(L"pen", L"pen");
             sub->setMarker(true);
         },
         [&] { EXPECT_EQ(sub->shapeStyle().markerOpacity, 100); }},
        {"number input", L"",
         [&] {
             sub->shapeStyle().numberForm = NumberForm::Digits;
             openRow(L"number", L"number");
         },
         [&] {
             ASSERT_NE(sub->numberInput, nullptr);
             // Typed text is trimmed and held to 1 to 9999: "0" gives 1, "12345" gives 9999 and "
             // 7 " gives 7.
             const std::pair<const wchar_t*, int> typed[] = {{L"0", 1}, {L"12345", 9999}, {L" 7 ", 7}};
             for (auto& [text, next] : typed) {
                 sub->numberInput->setText(text);
                 EXPECT_EQ(sub->shapeStyle().nextNumber, next) << std::string(text, text + wcslen(text));
                 EXPECT_TRUE(sub->shapeStyle().numberLabel.empty());
             }
             sub->numberInput->setText(L"c");
             EXPECT_EQ(sub->shapeStyle().numberLabel, L"c");  // a letter is a label in decimal form
         }},
        {"letter input", L"",
         [&] {
             sub->shapeStyle().numberForm = NumberForm::Letters;
             // Rebuilds just the input and opens no row, so this case relies on following the
             // number case, whose row was the last one opened.
             sub->buildNumberInput();
         },
         [&] {
             ASSERT_NE(sub->numberInput, nullptr);
             sub->numberInput->setText(L"c");
             // In letter form a single letter is a position in the alphabet, so "c" is 3 with no
             // label. Two letters are kept as a label instead, with the next number at 0.
             EXPECT_EQ(sub->shapeStyle().nextNumber, 3);
             EXPECT_TRUE(sub->shapeStyle().numberLabel.empty());
             sub->numberInput->setText(L"ab");
             EXPECT_EQ(sub->shapeStyle().nextNumber, 0);
             EXPECT_EQ(sub->shapeStyle().numberLabel, L"ab");
             sub->numberInput->setText(L"");
             EXPECT_TRUE(sub->shapeStyle().numberLabel.empty());
         }},
        {"text form 3, opened fresh", L"\"toolDesign\":{\"text\":{\"form\":3}}",
         [&] {
             // Stroke values left over from earlier use. Opening the row must replace them with
             // stroke off, width 2 and colour 5, while form 3 turns on both bold and italic.
             sub->shapeStyle().textStroke = true;
             sub->shapeStyle().textStrokeWidth = 6;
             sub->shapeStyle().textStrokeColor = 1;
             openRow(L"text", L"text");
         },
         [&] {
             EXPECT_TRUE(sub->shapeStyle().textBold);
             EXPECT_TRUE(sub->shapeStyle().textItalic);
             EXPECT_FALSE(sub->shapeStyle().textStroke);
             EXPECT_FLOAT_EQ(sub->shapeStyle().textStrokeWidth, 2);
             EXPECT_EQ(sub->shapeStyle().textStrokeColor, 5);
             // Cancel steps: italic before bold.
             EXPECT_TRUE(sub->cancelLatestOption());
             EXPECT_FALSE(sub->shapeStyle().textItalic);
             EXPECT_TRUE(sub->shapeStyle().textBold);
         }},
        {"mosaic form 1", L"\"toolDesign\":{\"mosaic\":{\"form\":1}}",
         [&] { openRow(L"mosaic", L"mosaic"); },
         [&] {
             EXPECT_EQ(buttonCount(sub), 1);
             EXPECT_TRUE(sub->overlayLayers.empty());
             ASSERT_NE(sub->toggles.mosaicForm, nullptr);
             EXPECT_TRUE(sub->shapeStyle().mosaicBlur);
             clickOn(*sub, sub->toggles.mosaicForm);
             EXPECT_FALSE(sub->shapeStyle().mosaicBlur);
             // Cancelling undoes the click by going back to blur, the form the configuration asked
             // for.
             EXPECT_TRUE(sub->cancelLatestOption());
             EXPECT_TRUE(sub->shapeStyle().mosaicBlur);
         }},
        {"highlight border and ellipse", L"\"toolDesign\":{\"highlight\":{\"border\":1}}",
         [&] {
             sub->shapeStyle().highlightEllipse = true;
             openRow(L"mosaic", L"highlight");
         },
         [&] {
             EXPECT_TRUE(sub->shapeStyle().highlightBorder);
             // Cancel takes one option per call, border before ellipse, and returns true when it
             // had something to undo.
             EXPECT_TRUE(sub->cancelLatestOption());
             EXPECT_FALSE(sub->shapeStyle().highlightBorder);
             EXPECT_TRUE(sub->shapeStyle().highlightEllipse);
             EXPECT_TRUE(sub->cancelLatestOption());
             EXPECT_FALSE(sub->shapeStyle().highlightEllipse);
         }},
        {"watermark text", L"",
         [&] {
             sub->shapeStyle().wmText.clear();
             openRow(L"mosaic", L"watermark");
         },
         [&] {
             ASSERT_NE(sub->wmTextBox, nullptr);
             // Divided by the scale because the minimum of 96 is in unscaled units; the half unit
             // allows for rounding.
             EXPECT_GE(sub->wmTextBox->width / sub->scale, 96 - 0.5f);
             float narrow = sub->width;
             // One character over the limit of 20. The cut must reach both the stored text and the
             // box, or the two would disagree.
             std::wstring typed(21, L'W');
             sub->wmTextBox->setText(typed);
             EXPECT_EQ(sub->shapeStyle().wmText, std::wstring(20, L'W'));
             EXPECT_EQ(sub->wmTextBox->text(), std::wstring(20, L'W'));
             EXPECT_GT(sub->width, narrow);  // the bar grows with the box
             EXPECT_LE(watermarkBoxWidth(std::wstring(200, L'W')), 280);
         }},
        {"patina form 7, size 5", L"\"toolDesign\":{\"patina\":{\"form\":7}}",
         [&] {
             sub->shapeStyle().patinaWmSize = 5;
             openRow(L"mosaic", L"patina");
         },
         [&] {
             // Values out of range on both sides: form 7 ends at position 2, and size 5 rises to
             // 8.
             EXPECT_EQ(sub->shapeStyle().patinaWmPos, 2);
             EXPECT_EQ(sub->shapeStyle().patinaWmSize, 8);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The configuration must be replaced before act(), since opening the row reads it. An
        // ASSERT inside a lambda leaves just that lambda, so the remaining cases still run after a
        // failure.
        ToolTest::resetConfig(L"{\"features\":{" + c.features + L"}}");
        c.act();
        c.check();
    }
}

}  // namespace
