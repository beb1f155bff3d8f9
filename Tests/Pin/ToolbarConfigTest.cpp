// What the tool bars read from config.json: saved layouts with their repair, the palette and the colour table,
// the sizes per "toolbarSize", the forms of tools and the members of tool groups, and how a bar merges a layout.
#include <gtest/gtest.h>

#include "Pin/WinPin.h"
#include "Tool/ToolCap.h"
#include "Tool/ToolForms.h"
#include "Tool/ToolbarLayout.h"
#include "Tool/ToolbarMetrics.h"
#include "Tool/ToolbarPalette.h"
#include "Tool/ToolTestSupport.h"

namespace {

using Keys = std::vector<std::wstring>;

// Each case stores a layout, loads it and checks the lists returned, then reads the stored strings
// again. Loading can rewrite the config, so the stored text is checked in both directions:
// repaired layouts are saved, others stay untouched. In the first case "rect,pen,reset-canvas"
// gains whiteboard in front and snapshot and extra before reset-canvas.
TEST(ToolbarLayoutConfig, LoadRepairsAndWritesBackOnlyWhenChanged) {
    struct Case {
        const char* name;
        int kind;
        const wchar_t* shown;
        const wchar_t* hidden;  // null: not stored
        Keys expectShown, expectHidden;
        bool written;
    } cases[] = {
        {"demo items restored", 2, L"rect,pen,reset-canvas", nullptr,
         {L"whiteboard", L"rect", L"pen", L"snapshot", L"extra", L"reset-canvas"}, {L"split-extra"}, true},
        {"hidden demo items stay hidden", 2, L"rect,pen", L"whiteboard,extra,snapshot", {L"rect", L"pen"},
         {L"whiteboard", L"extra", L"snapshot"}, false},
        {"ellipse alone", 0, L"ellipse", nullptr, defaultToolbarLayout(0).shown, {L"split-extra"}, false},
        {"ellipse removed", 0, L"rect,ellipse", nullptr, {L"rect"}, {L"split-extra"}, true},
        {"only commas", 0, L",,,", nullptr, defaultToolbarLayout(0).shown, {L"split-extra"}, false},
        {"whiteboard after mouse-through", 2, L"mouse-through,rect,extra,snapshot", L"split-extra",
         {L"mouse-through", L"whiteboard", L"rect", L"extra", L"snapshot"}, {L"split-extra"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The kind number prefixes both keys: kind 2 reads its shown items from "2a" and its
        // hidden ones from "2i".
        std::wstring k = std::to_wstring(c.kind);
        std::wstring json = LR"({"toolPin":{"toolbarLayout":{")" + k + L"a\":\"" + c.shown + L"\"";
        if (c.hidden) json += L",\"" + k + L"i\":\"" + c.hidden + L"\"";
        json += L"}}}";
        ToolTest::resetConfig(json);
        // Asked before loading, because loading may write the keys itself. Even ",,," counts as a
        // stored layout here, although it yields no items and the default is used.
        EXPECT_TRUE(hasToolbarLayout(c.kind));
        ToolbarLayout layout = loadToolbarLayout(c.kind);
        EXPECT_EQ(layout.shown, c.expectShown);
        EXPECT_EQ(layout.hidden, c.expectHidden);
        std::wstring hiddenStored = ToolTest::storedLayout(k + L"i");
        if (c.written) {
            // A repair saves both lists, so the hidden key appears even where the case stored
            // none: "rect,ellipse" becomes "rect", with "split-extra" as the hidden list.
            EXPECT_EQ(ToolTest::storedLayout(k + L"a"), joinLayoutList(c.expectShown));
            EXPECT_EQ(hiddenStored, joinLayoutList(c.expectHidden));
        } else {
            EXPECT_EQ(ToolTest::storedLayout(k + L"a"), c.shown);
            EXPECT_EQ(hiddenStored, c.hidden ? c.hidden : L"<none>");
        }
    }
    ToolTest::resetConfig(LR"({"toolPin":{"toolbarLayout":{"0a":7}}})");
    EXPECT_FALSE(hasToolbarLayout(0));  // not a string
    EXPECT_EQ(loadToolbarLayout(0).shown, defaultToolbarLayout(0).shown);
    EXPECT_EQ(defaultToolbarLayout(1).shown.size(), 21u);
    // A kind without a layout of its own, such as 9, gets that of kind 3.
    EXPECT_EQ(defaultToolbarLayout(9).shown, defaultToolbarLayout(3).shown);
    // Empty parts are dropped but blanks are kept, so "b " does not become "b".
    EXPECT_EQ(splitLayoutList(L",a,,b ,"), (Keys{L"a", L"b "}));
    EXPECT_EQ(toolbarItemGlyph(L"mouse-through"), toolbarItemGlyph(L"show-cursor"));
    EXPECT_EQ(toolbarItemGlyph(L"snapshot"), L"\uE698");
    EXPECT_EQ(toolbarItemGlyph(L"record-time"), L"");
}

// Colours are written as RGBA with alpha in the lowest byte. The config holds them as decimal
// numbers: 305419896 is 0x12345678. 4294967295 is 0xFFFFFFFF, which a signed 32-bit read could not
// hold. Modes -1, 7 and 3 all take the custom "c0".
TEST(ToolbarPaletteConfig, ModesPickThePaletteAndTheOverrideWins) {
    struct Case {
        const wchar_t* json;
        uint32_t background;
    } cases[] = {
        {LR"({})", 0xFFFFFFFF},  // follow the system: Wine has no "AppsUseLightTheme", which reads as light
        {LR"({"toolPin":{"toolbarPalette":{"mode":1}}})", 0x1E1E1FFF},
        {LR"({"toolPin":{"toolbarPalette":{"mode":2}}})", 0xFFFFFFFF},
        {LR"({"toolPin":{"toolbarPalette":{"mode":-1,"c0":305419896}}})", 0x12345678},
        {LR"({"toolPin":{"toolbarPalette":{"mode":7,"c0":4294967295}}})", 0xFFFFFFFF},
        {LR"({"toolPin":{"toolbarPalette":{"mode":3,"c0":"red"}}})", 0x1E1E1FFF},  // not a number: the default
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::string(c.json, c.json + wcslen(c.json)));
        ToolTest::resetConfig(c.json);
        // Changing the config does not by itself update the shared toolbarColors, so each change
        // here is followed by a refresh before the colours are compared.
        refreshToolbarColors();
        EXPECT_EQ(toolbarColors.background, Nimb::Color::fromRgba(c.background));
    }
    // 3772835327 is 0xE0E0E5FF. Border, dimmed and muted text keep its red, green and blue and
    // differ in alpha alone: 0x26, 0x66 and 0x80.
    ToolTest::resetConfig(LR"({"toolPin":{"toolbarPalette":{"mode":3,"c3":3772835327}}})");
    refreshToolbarColors();
    EXPECT_EQ(toolbarColors.border, Nimb::Color::fromRgba(0xE0E0E526));
    EXPECT_EQ(toolbarColors.dimmedText, Nimb::Color::fromRgba(0xE0E0E566));
    EXPECT_EQ(toolbarColors.mutedText, Nimb::Color::fromRgba(0xE0E0E580));
    toolbarColorOverride = true;
    toolbarOverridePalette = kLightToolbarPalette;
    refreshToolbarColors();
    EXPECT_EQ(toolbarColors.text, Nimb::Color::fromRgba(0x515151FF));
    // The override is a global that outlives this test, so it must be cleared. The config was not
    // touched meanwhile, and the next refresh brings its custom text colour back.
    toolbarColorOverride = false;
    refreshToolbarColors();
    EXPECT_EQ(toolbarColors.text, Nimb::Color::fromRgba(0xE0E0E5FF));
}

// Size 0 is the largest, 2 the smallest and 1 lies between. An unknown size such as 5 gives the
// values of 1.
TEST(ToolbarMetricsConfig, SizesPerToolbarSize) {
    struct Case {
        int size;
        ToolbarMetrics::Sizes expect;
    } cases[] = {{0, {48, 40, 24, 12, 18}}, {2, {39, 31, 21, 9, 14}}, {1, {42, 34, 22, 10, 16}}, {5, {42, 34, 22, 10, 16}}};
    for (const auto& c : cases) {
        ToolbarMetrics::apply(c.size);
        EXPECT_EQ(ToolbarMetrics::buttonSize, c.expect.buttonSize) << c.size;
        EXPECT_EQ(ToolbarMetrics::innerButtonSize, c.expect.innerButtonSize) << c.size;
        EXPECT_EQ(ToolbarMetrics::iconSize, c.expect.iconSize) << c.size;
        EXPECT_EQ(ToolbarMetrics::sidePadding, c.expect.sidePadding) << c.size;
        EXPECT_EQ(ToolbarMetrics::smallSize, c.expect.smallSize) << c.size;
    }
    // The metrics are shared by the whole process, so the test leaves them at size 1 whatever case
    // ran last.
    ToolbarMetrics::apply(1);
}

TEST(ToolLookups, FormGlyphsAndGroupMembersFollowTheConfiguration) {
    // The form of "serial-number" is stored under "number", so the item id and the config key
    // differ.
    ToolTest::resetConfig(LR"({"features":{"toolDesign":{"number":{"form":2},"mosaic":{"form":1}}}})");
    EXPECT_EQ(toolFormGlyph(L"serial-number"), L"\uE638");
    EXPECT_EQ(toolFormGlyph(L"highlight"), L"");
    EXPECT_EQ(toolFormGlyph(L"text"), L"");
    EXPECT_EQ(toolFormGlyph(L"Laser"), L"");
    EXPECT_TRUE(isMosaicBlurForm());
    // A string where an object belongs must give the default forms, and the lookups must leave the
    // config text as it was.
    ToolTest::resetConfig(LR"({"features":{"toolDesign":"rect"}})");
    EXPECT_FALSE(isMosaicBlurForm());
    EXPECT_EQ(toolFormGlyph(L"rect"), L"\uE632");
    EXPECT_EQ(ToolTest::setting().configDoc.Stringify(), LR"({"features":{"toolDesign":"rect"}})");

    // A pick outside the enabled members gives way to the first of them: "patina,highlight" with
    // "watermark" resolves to patina, not to the fallback "mosaic". A filter that is empty or
    // names no member enables the whole group.
    struct Case {
        const wchar_t* filter;  // "bubble" of the mosaic group
        const wchar_t* pick;
        Keys members;
        const wchar_t* resolved;
    } cases[] = {
        {L"patina,highlight", L"watermark", {L"patina", L"highlight"}, L"patina"},
        {L"patina", L"watermark", {L"patina"}, L"patina"},
        {L"nothing", L"watermark", {L"mosaic", L"patina", L"watermark", L"highlight"}, L"watermark"},
        {L"", L"", {L"mosaic", L"patina", L"watermark", L"highlight"}, L"mosaic"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::string(c.filter, c.filter + wcslen(c.filter)));
        ToolTest::resetConfig(LR"({"features":{"toolDesign":{"mosaic":{"bubble":")" + std::wstring(c.filter) +
                              L"\",\"pick\":\"" + c.pick + L"\"}}}}");
        const auto* enabled = enabledGroupMembers(L"mosaic");
        // A tool that is no group yields null, as "rect" does below, so the pointer is checked
        // before the loop dereferences it.
        ASSERT_NE(enabled, nullptr);
        Keys ids;
        for (const ToolGroupMember* m : *enabled) ids.push_back(m->id);
        EXPECT_EQ(ids, c.members);
        EXPECT_EQ(savedGroupPick(L"mosaic", L"mosaic"), c.resolved);
    }
    // Without a group there is nothing to pick from, and the caller's fallback comes back
    // unchanged.
    EXPECT_EQ(enabledGroupMembers(L"rect"), nullptr);
    EXPECT_EQ(savedGroupPick(L"rect", L"x"), L"x");
}

// The items a bar shows, in order, with "|" for separators.
Keys shownItems(const ToolCap& bar) {
    Keys out;
    // The mask runs parallel to itemIds, one flag for each index.
    std::vector<bool> mask = bar.visibleItemMask();
    for (size_t i = 0; i < bar.itemIds.size(); ++i)
        if (mask[i]) out.push_back(bar.itemIds[i]);
    return out;
}

TEST(ToolCapItems, SavedLayoutsMergeIntoTheBuiltInItems) {
    // These are the bar's own ids, which differ from the layout names in places: "serial-number"
    // shows as "number", "fixed" as "pin", "scroll-screenshot" as "long", "cancel" as "close" and
    // "confirm" as "clipboard".
    Keys builtInCapture = {L"show-cursor", L"rect", L"arrow", L"pen",  L"text", L"number", L"mosaic",
                           L"eraser",      L"|",    L"undo",  L"|",    L"extra", L"pin",   L"ocr",
                           L"translate",   L"long", L"save",  L"close", L"clipboard"};
    // Hiding every other item leaves just the layout's own. Items in neither list are put in front
    // of the saved ones, as the third case shows.
    Keys allOthers;
    for (const wchar_t* key : {L"show-border", L"opacity", L"show-cursor", L"arrow", L"pen", L"text",
                               L"serial-number", L"mosaic", L"eraser", L"extra", L"fixed", L"ocr", L"translate",
                               L"scroll-screenshot", L"save", L"cancel", L"confirm"})
        allOthers.push_back(key);
    // In "rect,split-0,split-1,undo,split-2" the two adjacent splits make one separator and the
    // last one goes, as nothing follows it.
    struct Case {
        const char* name;
        const wchar_t* shown;
        std::wstring hidden;
        Keys expect;
    } cases[] = {
        {"built-in", nullptr, L"", builtInCapture},
        {"doubled and trailing splits dropped", L"rect,split-0,split-1,undo,split-2", joinLayoutList(allOthers),
         {L"rect", L"|", L"undo"}},
        {"unknown items first", L"rect,split-0,split-1,undo,split-2", L"",
         {L"show-cursor", L"arrow", L"pen", L"text", L"number", L"mosaic", L"eraser", L"extra", L"pin", L"ocr",
          L"translate", L"long", L"save", L"close", L"clipboard", L"rect", L"|", L"undo"}},
        {"nothing known", L"split-0,no-such-item", L"", builtInCapture},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::wstring json = L"{}";
        if (c.shown)
            json = LR"({"toolPin":{"toolbarLayout":{"0a":")" + std::wstring(c.shown) + L"\",\"0i\":\"" + c.hidden +
                   L"\"}}}";
        ToolTest::resetConfig(json);
        // The cast chooses the constructor for a capture bar, since a bare nullptr would fit the
        // pin overload too. The config must be set before this point.
        ToolCap bar(static_cast<CaptureSurface*>(nullptr));
        EXPECT_EQ(shownItems(bar), c.expect);
    }
    ToolTest::resetConfig();
    // Declared before the bar that points to it, so the pin is destroyed after the bar.
    WinPin pin;
    ToolCap pinBar(&pin);
    EXPECT_EQ(shownItems(pinBar), (Keys{L"border", L"opacity", L"|", L"rect", L"arrow", L"pen", L"text", L"number",
                                        L"mosaic", L"eraser", L"|", L"undo", L"|", L"save", L"close", L"clipboard"}));
}

}  // namespace
