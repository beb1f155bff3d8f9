// The style bar's style model and its per-tool persistence: the variant key, tool widths, the readers and writers
// of "toolDesign" and "toolLast", the variants' order, the number input's text and the cancelable options.
#include <gtest/gtest.h>

#include <memory>

#include "Annot/AnnotHost.h"
#include "Annot/ShapeNumber.h"
#include "Annot/ShapeStore.h"
#include "Tool/ToolStyleConfig.h"
#include "Tool/ToolSub.h"
#include "ToolTestSupport.h"

namespace {

// A window-less annotation host with its style bar (at scale 1).
struct Host {
    // Must stay declared before sub: members are initialised in declaration order, and sub's
    // initialiser uses host.
    AnnotHost host;
    ToolSub& sub;
    Host() : sub(make(host)) {}
    // Runs ensureAnnotation first, since toolSub is dereferenced right after it. Scale 1 keeps
    // style widths and pixel widths equal.
    static ToolSub& make(AnnotHost& h) {
        h.ensureAnnotation();
        h.toolSub->scale = 1;
        return *h.toolSub;
    }
};

// The configuration outlives a single test, so it is reset after each one; tests also start by
// setting the configuration they need.
class StyleModel : public ::testing::Test {
protected:
    void TearDown() override { ToolTest::resetConfig(); }
};

TEST_F(StyleModel, VariantKeyAndEmojiNumberWidth) {
    ToolTest::resetConfig();
    Host h;
    h.sub.shapeStyle().toolId = ToolId::Pen;
    // Both pen flags are on together, and the pair still has to give one key.
    h.sub.shapeStyle().marker = h.sub.shapeStyle().fadingInk = true;
    EXPECT_EQ(h.sub.variantKey(), 5005);
    h.sub.shapeStyle().toolId = ToolId::Arrow;
    h.sub.shapeStyle().lineMode = true;
    h.sub.shapeStyle().lineForm = LineForm::Dimension;
    EXPECT_EQ(h.sub.variantKey(), 1004);
    // lineForm is still Dimension here, but outside line mode the key follows the arrow head
    // instead.
    h.sub.shapeStyle().lineMode = false;
    h.sub.shapeStyle().arrowHead = 2;
    EXPECT_EQ(h.sub.variantKey(), 2002);

    // Emoji markers: 20..240 under "numberEmoji"; the decimal marker width stays.
    h.sub.shapeStyle().toolId = ToolId::Number;
    // A known value under the plain key, to prove further down that emoji widths are stored apart
    // from it.
    h.sub.shapeStyle().widthByTool[L"number"] = 30;
    h.sub.shapeStyle().numberForm = NumberForm::Emoji;
    // The clamped width is returned as well as stored: 500 gives 240, and 5 gives 20 below.
    // currentWidth follows too.
    EXPECT_FLOAT_EQ(h.sub.setToolWidth(ToolId::Number, 500), 240);
    EXPECT_FLOAT_EQ(h.sub.shapeStyle().widthByTool[L"numberEmoji"], 240);
    EXPECT_FLOAT_EQ(h.sub.setToolWidth(ToolId::Number, 5), 20);
    EXPECT_FLOAT_EQ(h.sub.shapeStyle().widthByTool[L"number"], 30);
    EXPECT_FLOAT_EQ(h.sub.shapeStyle().currentWidth, 20);
    // A tool without a width range: the pixel width comes back and nothing is stored.
    EXPECT_FLOAT_EQ(h.sub.setToolWidth(ToolId::Eraser, 17), 17);
    // Uses count because operator[] would insert the missing key and so hide the result.
    EXPECT_EQ(h.sub.shapeStyle().widthByTool.count(L"eraser"), 0u);
}

TEST_F(StyleModel, SetColorFindsSlotsAndRecordsPerTool) {
    ToolTest::resetConfig();
    Host h;
    h.sub.setColor(0x1677ffff);  // before any row: nothing recorded per tool
    // The colour is found in the palette, so only the slot index changes.
    EXPECT_EQ(h.sub.shapeStyle().colorIndex, 2);
    EXPECT_TRUE(h.sub.shapeStyle().colorByTool.empty());
    h.sub.shapeStyle().toolId = ToolId::Rect;
    // Not a palette colour: it goes into customColor, and slot 6 is selected. With a tool now set,
    // that slot is recorded under the tool's name as well.
    h.sub.setColor(0x123456ff);
    EXPECT_EQ(h.sub.shapeStyle().colorIndex, 6);
    EXPECT_EQ(h.sub.shapeStyle().customColor, 0x123456ffu);
    EXPECT_EQ(h.sub.shapeStyle().colorByTool[L"rect"], 6);
    // Zero is not taken as a colour. Slot 6 stays selected, and the last check shows that
    // customColor was not overwritten either.
    h.sub.setColor(0);
    EXPECT_EQ(h.sub.shapeStyle().colorIndex, 6);
    // White is a palette colour, slot 5. Moving to it keeps the custom colour, so slot 6 still has
    // something to show.
    h.sub.setColor(0xffffffff);
    EXPECT_EQ(h.sub.shapeStyle().colorIndex, 5);
    EXPECT_EQ(h.sub.shapeStyle().customColor, 0x123456ffu);
}

TEST_F(StyleModel, SavedWidthsAndDefaultWidth) {
    // "toolLast" counts only while rememberToolStyle is on, and an unusable one falls through to
    // "toolDesign". Widths are clamped to 1 to 64, so 500 gives 64 and 0 gives 1, but a negative
    // width counts as not found.
    struct Case {
        const char* name;
        const wchar_t* config;
        bool found;
        float width;
    } cases[] = {
        {"last 500", LR"({"features":{"rememberToolStyle":true,"toolLast":{"rect":{"width":500}}}})", true, 64},
        {"design 0", LR"({"features":{"toolDesign":{"rect":{"width":0}}}})", true, 1},
        {"design -3", LR"({"features":{"toolDesign":{"rect":{"width":-3}}}})", false, 0},
        {"last ignored while not remembering", LR"({"features":{"toolLast":{"rect":{"width":9}}}})", false, 0},
        {"last of another type", LR"({"features":{"rememberToolStyle":true,"toolLast":"x","toolDesign":{"rect":{"width":7}}}})",
         true, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ToolTest::resetConfig(c.config);
        // A marker value: when nothing is found, the reader must leave the output as it was.
        float out = -1;
        EXPECT_EQ(readSavedWidth(L"rect", L"width", L"width", 1, 64, &out), c.found);
        EXPECT_FLOAT_EQ(out, c.found ? c.width : -1);
    }

    // For the rectangle the setting is held to 1 to 10, so 0 gives 1 and 25 gives 10. The number
    // and text tools give 24, the value passed as the second argument.
    struct Width {
        int setting;
        ToolId tool;
        float expected;
    } widths[] = {{0, ToolId::Rect, 1},  {25, ToolId::Rect, 10},   {25, ToolId::Highlight, 10},
                  {7, ToolId::Pen, 7},   {25, ToolId::Number, 24}, {25, ToolId::Text, 24}};
    for (const Width& w : widths) {
        ToolTest::resetConfig(L"{\"features\":{\"toolDefaultWidth\":" + std::to_wstring(w.setting) + L"}}");
        EXPECT_FLOAT_EQ(defaultToolWidth(w.tool, 24), w.expected) << w.setting;
    }
}

TEST_F(StyleModel, RowWidthOrderAndPersistence) {
    // With remembering on, a row starts at the width saved last and leaves its own width there when it ends.
    Setting& s = ToolTest::resetConfig(
        LR"({"features":{"rememberToolStyle":true,"toolDefaultWidth":6,"toolLast":{"pen":{"width":12}}}})");
    // Puts the configuration on disk, since the second half compares the file's bytes.
    s.saveConfig();
    Host h;
    // "toolLast" has an entry for the pen only, so the rectangle starts at the default width of 6.
    h.sub.beginRow(ToolId::Rect);
    EXPECT_FLOAT_EQ(h.sub.shapeStyle().currentWidth, 6);  // "toolDefaultWidth"
    h.sub.sizeRow(1, false, 0);
    h.sub.shapeStyle().currentWidth = 9.4f;
    // Starting the pen's row ends the rectangle's, which saves its width first. It is stored as an
    // integer, so 9.4 reads back as 9, while the pen gets its saved 12.
    h.sub.beginRow(ToolId::Pen);
    EXPECT_FLOAT_EQ(h.sub.shapeStyle().currentWidth, 12);
    EXPECT_EQ(readToolLastInt(L"rect", L"width", -1), 9);
    EXPECT_EQ(h.sub.shapeStyle().widthKey, L"width");

    // With it off, neither the writers nor the row's end touch config.json, and "toolLast" reads as missing.
    s.setFeatureBool(L"rememberToolStyle", false);
    // Taken after the option is switched off, so that anything the switch itself writes is already
    // part of the snapshot.
    std::string before = TestUtil::readFileBytes(s.configFilePath);
    // Two empty reads would compare equal and prove nothing.
    ASSERT_FALSE(before.empty());
    writeToolLastInt(L"rect", L"form", 3);
    h.sub.sizeRow(1, false, 0);
    // Differs from the pen's saved 12, so a write by persistWidth or closeRow would show up in the
    // file.
    h.sub.shapeStyle().currentWidth = 30;
    h.sub.persistWidth();
    h.sub.closeRow();
    EXPECT_EQ(TestUtil::readFileBytes(s.configFilePath), before);
    // The caller's default comes back even though a pen width was saved earlier.
    EXPECT_EQ(readToolLastInt(L"pen", L"width", -1), -1);
}

TEST_F(StyleModel, LoadDefaultStyleReadsConfigAndKeepsItsOwnFields) {
    // Mixes both sources: rectangle, arrow and number come from "toolLast", the others from
    // "toolDesign".
    ToolTest::resetConfig(LR"({"features":{"rememberToolStyle":true,
        "toolLast":{"rect":{"form":3},"arrow":{"head":2},"number":{"form":1}},
        "toolDesign":{"marker":{"opacity":5},"text":{"form":3},"highlight":{"border":1,"form":1},"mosaic":{"form":1}}}})");
    Host h;
    ToolSub& sub = h.sub;
    // These five fields, from fadingInk to customColor, are not part of the saved style and must
    // survive the load.
    sub.shapeStyle().fadingInk = true;
    sub.shapeStyle().polygonSides = 7;
    sub.shapeStyle().lastCornerRadius = 33;
    sub.shapeStyle().currentWidth = 11;
    sub.shapeStyle().customColor = 0x123456ff;
    // These, down to widthByTool, must be reset. The configuration doesn't mention fill, dash or
    // colour, so leftovers would otherwise pass for loaded values.
    sub.shapeStyle().rectFill = sub.shapeStyle().penDash = true;
    sub.shapeStyle().colorIndex = 3;
    sub.shapeStyle().widthByTool[L"rect"] = 5;
    sub.loadDefaultStyle();
    EXPECT_EQ(sub.shapeStyle().rectForm, RectForm::Star);
    EXPECT_FALSE(sub.shapeStyle().ellipse);
    EXPECT_EQ(sub.shapeStyle().arrowHead, 2);
    EXPECT_EQ(sub.shapeStyle().lineForm, LineForm::Dimension);
    EXPECT_EQ(sub.shapeStyle().numberForm, NumberForm::Letters);
    // The configured 5 is raised to the lowest opacity, 10.
    EXPECT_EQ(sub.shapeStyle().markerOpacity, 10);
    // One form number can set several flags: text form 3 turns on both bold and italic.
    EXPECT_TRUE(sub.shapeStyle().textBold && sub.shapeStyle().textItalic && sub.shapeStyle().highlightBorder &&
                sub.shapeStyle().highlightEllipse && sub.shapeStyle().mosaicBlur);
    EXPECT_FALSE(sub.shapeStyle().rectFill || sub.shapeStyle().penDash);
    EXPECT_EQ(sub.shapeStyle().colorIndex, 0);
    EXPECT_TRUE(sub.shapeStyle().widthByTool.empty());
    EXPECT_TRUE(sub.shapeStyle().fadingInk);
    EXPECT_EQ(sub.shapeStyle().polygonSides, 7);
    EXPECT_FLOAT_EQ(sub.shapeStyle().lastCornerRadius, 33);
    EXPECT_FLOAT_EQ(sub.shapeStyle().currentWidth, 11);
    EXPECT_EQ(sub.shapeStyle().customColor, 0x123456ffu);
}

TEST_F(StyleModel, VariantOrder) {
    // The arrow's forms in table order are 0, 1, 4, 2, 3.
    struct Case {
        // Listed ids come first, then the rest in table order. In "3,,1,3" the empty entry and the
        // second 3 are dropped, giving 3, 1 and then 0, 4, 2. Entries that aren't numbers, such as
        // x, are skipped.
        const wchar_t* order;
        // This form is left out of the result wherever it would have stood; -1 leaves out none.
        int excluded;
        std::vector<int> forms;
    } cases[] = {
        {L"3,,1,3", -1, {3, 1, 0, 4, 2}},
        {L"3,,1,3", 1, {3, 0, 4, 2}},
        {L"", -1, {0, 1, 4, 2, 3}},
        {L"x,2", 4, {2, 0, 1, 3}},
    };
    for (const Case& c : cases) {
        // The order is pasted into the JSON unescaped, so a case must not contain quotes or
        // backslashes.
        ToolTest::resetConfig(std::wstring(LR"({"features":{"toolDesign":{"arrow":{"order":")") + c.order + L"\"}}}}");
        std::vector<int> forms;
        for (const ToolForm& f : toolVariantsExcept(ToolId::Arrow, c.excluded)) forms.push_back(f.id);
        EXPECT_EQ(forms, c.forms) << std::string(c.order, c.order + wcslen(c.order)) << " / " << c.excluded;
    }
    EXPECT_TRUE(toolVariantsExcept(toolIdFromName(L"serial-number"), -1).empty());  // exact ids only
    EXPECT_TRUE(toolVariantsExcept(ToolId::Text, -1).empty());
}

TEST_F(StyleModel, NumberInputTextAndLetters) {
    ToolTest::resetConfig();
    Host h;
    // With letter markers 1 and 3 present, the next is one past the highest, 4, shown as D. The
    // gap at 2 is not filled.
    for (int value : {1, 3}) {
        auto marker = std::make_unique<ShapeNumber>(&h.host);
        marker->value = value;
        marker->form = NumberForm::Letters;
        h.host.shapeStore->append(std::move(marker));
    }
    auto undone = std::make_unique<ShapeNumber>(&h.host);
    undone->value = 9;
    undone->form = NumberForm::Letters;
    // Undone markers don't count; otherwise the 9 would make the next one J.
    undone->undone = true;
    h.host.shapeStore->append(std::move(undone));
    h.sub.shapeStyle().toolId = ToolId::Number;
    h.sub.shapeStyle().numberForm = NumberForm::Letters;
    EXPECT_EQ(h.sub.numberInputText(), L"D");
    // Each form counts its own markers, so the letters above don't move the digits on.
    h.sub.shapeStyle().numberForm = NumberForm::Digits;
    EXPECT_EQ(h.sub.numberInputText(), L"1");  // no decimal markers yet
    h.sub.shapeStyle().numberForm = NumberForm::Letters;
    // A number set here replaces the one worked out from the markers: 26 is Z, 27 is AA, 28 is AB.
    h.sub.shapeStyle().nextNumber = 28;
    EXPECT_EQ(h.sub.numberInputText(), L"AB");
    // A label being shown comes before the number, and is given back as it stands, even if it is
    // no valid marker.
    h.sub.showNumberLabel(L"x7");
    EXPECT_EQ(h.sub.numberInputText(), L"x7");
    h.sub.clearNumberLabel();
    // A label in the style also beats nextNumber, which is still 28.
    h.sub.shapeStyle().numberLabel = L"Q";
    EXPECT_EQ(h.sub.numberInputText(), L"Q");
    EXPECT_EQ(numberLetters(26), L"Z");
    // Letters count in base 26 without a zero digit: 702 = 26 * 26 + 26, the last two-letter
    // value. Zero is treated like 1 and gives A.
    EXPECT_EQ(numberLetters(702), L"ZZ");
    EXPECT_EQ(numberLetters(0), L"A");
    EXPECT_EQ(formatWide(L"%02d:%02d", 3, 7), L"03:07");
}

TEST_F(StyleModel, CancelableOptionsGoLatestFirst) {
    ToolTest::resetConfig();
    Host h;
    ToolSub& sub = h.sub;
    sub.shapeStyle().toolId = ToolId::Rect;
    sub.shapeStyle().rectDash = sub.shapeStyle().rectFill = true;
    // Each option is a pair: a test of whether it is on, and an action that turns it off. Both
    // capture sub by reference, so it must outlive them.
    sub.addCancelableOption([&] { return sub.shapeStyle().rectDash; }, [&] { sub.shapeStyle().rectDash = false; });
    sub.addCancelableOption([&] { return sub.shapeStyle().rectFill; }, [&] { sub.shapeStyle().rectFill = false; });
    EXPECT_TRUE(sub.hasCancelableOption());
    // Fill was added last, so it goes first and dash stays on until the second call.
    EXPECT_TRUE(sub.cancelLatestOption());
    EXPECT_FALSE(sub.shapeStyle().rectFill);
    EXPECT_TRUE(sub.shapeStyle().rectDash);
    EXPECT_TRUE(sub.cancelLatestOption());
    EXPECT_FALSE(sub.shapeStyle().rectDash);
    EXPECT_FALSE(sub.hasCancelableOption());
    // With no option left on there is nothing to cancel, and the call says so by returning false.
    EXPECT_FALSE(sub.cancelLatestOption());
}

TEST_F(StyleModel, KeysReachTheHostUnlessTheNumberInputHasFocus) {
    ToolTest::resetConfig();
    // Records the keys that get through the bar to the host, in order.
    struct KeyHost : AnnotHost {
        std::vector<int> keys;
        void onKey(int vk) override { keys.push_back(vk); }
    } host;
    host.ensureAnnotation();
    ToolSub& sub = *host.toolSub;
    // No row is opened here, so the test supplies the number input itself.
    sub.numberInput = sub.barNode->add<Nimb::TextBox>();
    sub.keyDownEvent.invoke(unsigned('A'));
    sub.numberInput->focused = true;
    // While the input has focus, B belongs to its text and is held back from the host. Escape
    // still passes, so the recorded keys are A and Escape.
    sub.keyDownEvent.invoke(unsigned('B'));
    sub.keyDownEvent.invoke(unsigned(VK_ESCAPE));
    EXPECT_EQ(host.keys, (std::vector<int>{'A', VK_ESCAPE}));
    sub.numberInput->focused = false;
}

}  // namespace
