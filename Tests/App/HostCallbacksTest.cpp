// The host callback table as the test plug-in sees it through its own declaration of the layout: theme colours,
// settings, state in local.json, menus drawn by the program's popup menu, and the image editor.
#include "PluginFixture.h"

#include "Clipboard/ClipboardStore.h"
#include "Core/ImageFile.h"
#include "Nimb/Theme.h"
#include "Nimb/Util.h"
#include "Plugin/HostCallbacks.h"

// Each test loads the plug-in, fetches its exports by name as typed function pointers through
// pluginFn, calls them, and checks the result on the program's side: in `setting`,
// PinMenu::openMenu(), the clipboard or WinImageEdit::instance. The signatures are written out by
// hand here, so they have to change together with the plug-in's exports. Menu picks come back the
// other way, as lines the plug-in logs and calls() reads.
TEST_F(PluginTest, ThemeColoursFollowTheConfiguredTheme) {
    loadPlugin();
    auto color = pluginFn<uint32_t (*)(int)>("TestThemeColor");
    struct Case {
        int index;
        uint32_t light, dark;
    };
    // The last two rows, 15 and -1, expect 0 under both themes: the answer for an index that
    // stands for no colour.
    for (const Case& c : {Case{0, 0x09090BFF, 0xFAFAFAFF}, Case{8, 0x5EC322FF, 0x4ADE80FF}, Case{9, 0xFFFFFFFF, 0x262626FF},
                          Case{12, 0x18181BFF, 0xFAFAFAFF}, Case{14, 0xEEEEEEFF, 0x262626FF}, Case{15, 0, 0},
                          Case{-1, 0, 0}}) {
        SCOPED_TRACE(c.index);
        // The theme changes between two calls through the same pointer, so the colour has to be
        // looked up on each call. A value remembered from loading would fail one of the two
        // checks.
        applyAppTheme(1);
        EXPECT_EQ(color(c.index), c.light);
        applyAppTheme(2);
        EXPECT_EQ(color(c.index), c.dark);
    }
    // The theme is set by a free function and not through the fixture, so 1 is put back for the
    // tests that follow.
    applyAppTheme(1);
}

TEST_F(PluginTest, SettingsAndStateThroughTheTable) {
    loadPlugin();
    auto getBool = pluginFn<BOOLEAN (*)(const wchar_t*, BOOLEAN)>("TestGetBool");
    auto setInt = pluginFn<void (*)(const wchar_t*, int)>("TestSetInt");
    // A null name gives back the caller's default, here 1.
    EXPECT_EQ(getBool(nullptr, 1), 1);
    // The stored value and the default passed below differ, so a result of 1 can only come from
    // the setting.
    setting->setFeatureBool(L"dorn.hide_basket", true);
    EXPECT_EQ(getBool(L"dorn.hide_basket", 0), 1);
    // A null name must be ignored; the test only needs the call to return and the next write to
    // work.
    setInt(nullptr, 5);
    setInt(L"dorn.size", 3);
    EXPECT_EQ(setting->getFeatureInt(L"dorn.size", 0), 3);

    auto setState = pluginFn<int (*)(const wchar_t*, const wchar_t*)>("TestSetState");
    auto getState = pluginFn<int (*)(const wchar_t*, wchar_t*, int)>("TestGetState");
    EXPECT_EQ(setState(L"dorn.window", L"[1]"), 0);  // no object
    ASSERT_EQ(setState(L"dorn.window", L"{\"x\":12}"), 1);
    const std::wstring stored = L"{\"x\":12}";
    // A null buffer asks for the size: 8 characters plus the terminator, so 9.
    EXPECT_EQ(getState(L"dorn.window", nullptr, 0), int(stored.size()) + 1);
    // Filled with '?' so that the terminator must come from the call. Four places hold three
    // characters and the terminator, and the result is still 9, which tells the caller that the
    // text was cut.
    wchar_t small[4] = {L'?', L'?', L'?', L'?'};
    EXPECT_EQ(getState(L"dorn.window", small, 4), int(stored.size()) + 1);
    EXPECT_EQ(std::wstring(small), L"{\"x");
    // A missing key gives 0, which stored text cannot give because its count includes the
    // terminator.
    EXPECT_EQ(getState(L"dorn.missing", nullptr, 0), 0);
}

TEST_F(PluginTest, PluginMenusReportPicksOfEnabledRowsOnly) {
    loadPlugin();
    pluginFn<void (*)(int, int)>("TestShowMenu")(300, 200);
    PinMenu* menu = PinMenu::openMenu();
    ASSERT_TRUE(menu && menu->hwnd);
    EXPECT_EQ(pluginFn<int (*)()>("TestIsMenuOpen")(), 1);
    ASSERT_EQ(menu->items.size(), 4u);
    EXPECT_TRUE(menu->items[1].separator);
    EXPECT_FALSE(menu->items[2].enabled);
    ASSERT_EQ(menu->items[3].children.size(), 1u);
    EXPECT_EQ(menu->items[3].children[0].text, L"Child");
    menu->render();

    // Rows from the top padding of 4: Alpha 28 high, the separator 11, then the disabled row.
    SendMessageW(menu->hwnd, WM_LBUTTONDOWN, 0, MAKELPARAM(60, 4 + 28 + 11 + 14));
    // The predicate never holds, so messages are pumped for the full 200 ms. That gives the click
    // at y = 57, the middle of the disabled row, time to close the menu or log a pick if it were
    // wrongly accepted.
    TestUtil::pumpUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(PinMenu::openMenu(), menu);
    // y = 18 is 4 of padding plus half of Alpha's 28.
    SendMessageW(menu->hwnd, WM_LBUTTONDOWN, 0, MAKELPARAM(60, 18));
    ASSERT_TRUE(TestUtil::pumpUntil([&] { return countCalls("pick 77 1") == 1; }));
    for (const auto& line : calls()) EXPECT_NE(line, "pick 77 2");

    // A menu of the program's own is not the plug-in's.
    PinMenu::show({PinMenu::Item{L"Own"}}, POINT{100, 100}, false);
    EXPECT_EQ(pluginFn<int (*)()>("TestIsMenuOpen")(), 0);
    // Closing is not limited to the plug-in's menu: TestIsMenuOpen has just answered 0, yet the
    // program's own menu goes too.
    pluginFn<void (*)()>("TestCloseMenu")();
    EXPECT_EQ(PinMenu::openMenu(), nullptr);
}

TEST_F(PluginTest, ClipboardMenuOfAnEmptyHistoryShowsEmptyCategories) {
    loadPlugin();
    pluginFn<void (*)(int, int)>("TestOpenClipboardPanel")(200, 200);
    PinMenu* menu = PinMenu::openMenu();
    ASSERT_TRUE(menu);
    EXPECT_TRUE(menu->callerFlag);
    ASSERT_EQ(menu->items.size(), 6u);
    EXPECT_EQ(menu->items[0].text, L"剪切板");
    EXPECT_FALSE(menu->items[0].enabled);
    EXPECT_TRUE(menu->items[1].separator);
    const wchar_t* categories[] = {L"全部", L"图片", L"文本", L"文件"};
    // The caption and the separator take rows 0 and 1, so category i is row i + 2.
    for (size_t i = 0; i < 4; ++i) {
        const PinMenu::Item& row = menu->items[i + 2];
        EXPECT_EQ(row.text, categories[i]);
        ASSERT_EQ(row.children.size(), 1u);
        EXPECT_EQ(row.children[0].text, L"（空）");
        EXPECT_FALSE(row.children[0].enabled);
    }
}

TEST_F(PluginTest, ClipboardMenuListsItemsByCategoryWithPreviews) {
    const std::wstring three = std::wstring(40, L'p');
    std::vector<Setting::ClipboardItem> items(3);
    // Saved newest first already, so the test shows that this order is kept, not that the menu
    // sorts.
    items[0] = {L"c3", L"text", L"newest note", L"", {}, 0, 0, 3000};
    items[1] = {L"c2", L"files", L"", L"", {three, L"C:\\b", L"C:\\c"}, 0, 0, 2000};
    items[2] = {L"c1", L"text", L"line one\nline two\t ", L"", {}, 0, 0, 1000};
    ClipboardStore::of(*setting).saveClipboardItems(items);
    loadPlugin();
    pluginFn<void (*)(int, int)>("TestOpenClipboardPanel")(200, 200);
    PinMenu* menu = PinMenu::openMenu();
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->items.size(), 6u);
    // Only the first path is shown, cut from 40 characters to 36, followed by an ellipsis and the
    // number of files.
    const std::wstring filesPreview = std::wstring(36, L'p') + L"\u2026  \u7B49 3 \u4E2A";
    struct Category {
        const wchar_t* caption;
        std::vector<std::wstring> rows;  // newest first; none: the one disabled "empty" row
    } categories[] = {
        {L"\u5168\u90E8", {L"newest note", filesPreview, L"line one line two"}},
        {L"\u56FE\u7247", {}},
        {L"\u6587\u672C", {L"newest note", L"line one line two"}},
        {L"\u6587\u4EF6", {filesPreview}},
    };
    for (size_t i = 0; i < 4; ++i) {
        const PinMenu::Item& row = menu->items[i + 2];
        SCOPED_TRACE(i);
        EXPECT_EQ(row.text, categories[i].caption);
        if (categories[i].rows.empty()) {
            ASSERT_EQ(row.children.size(), 1u);
            EXPECT_EQ(row.children[0].text, L"\uFF08\u7A7A\uFF09");
            EXPECT_FALSE(row.children[0].enabled);
            continue;
        }
        ASSERT_EQ(row.children.size(), categories[i].rows.size());
        for (size_t k = 0; k < row.children.size(); ++k) {
            EXPECT_EQ(row.children[k].text, categories[i].rows[k]);
            EXPECT_TRUE(row.children[k].enabled);
        }
    }
    // Picking a row copies its item, as it was when the menu was built.
    ClipboardStore::of(*setting).saveClipboardItems({});
    // Row 4 is the text category (2 + 2) and its child 1 is the older note. The history has just
    // been emptied, so the action must hold its own copy of the item.
    ASSERT_TRUE(menu->items[4].children[1].action);
    menu->items[4].children[1].action();
    // The clipboard gets the original text with its line break and trailing blanks, not the
    // flattened preview.
    EXPECT_EQ(Nimb::getClipboardText(), L"line one\nline two\t ");
    // The ellipsis comes on top of the limit: 300 characters become 240 plus one.
    EXPECT_EQ(flattenForPreview(std::wstring(300, L'a'), 240), std::wstring(240, L'a') + L"\u2026");
}

TEST_F(PluginTest, OpenImageInEditorNeedsAPath) {
    loadPlugin();
    auto open = pluginFn<int (*)(const wchar_t*)>("TestOpenImageInEditor");
    EXPECT_EQ(open(L""), 0);
    EXPECT_EQ(open(nullptr), 0);
    EXPECT_EQ(WinImageEdit::instance, nullptr);
    std::wstring png = root.file(L"edit.png");
    // Four bytes for each of the 8 × 8 pixels.
    std::vector<uint8_t> pixels(8 * 8 * 4, 0x40);
    ASSERT_TRUE(saveImageFile(png, 8, 8, pixels.data(), 0));
    EXPECT_EQ(open(png.c_str()), 1);
    ASSERT_NE(WinImageEdit::instance, nullptr);
    EXPECT_TRUE(IsWindowVisible(WinImageEdit::instance->hwnd));
}
