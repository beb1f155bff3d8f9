// The clipboard panel's tabs and categories as stored in local.json "clipCategories".
#include "Clipboard/ClipboardStore.h"
#include "Clipboard/PanelFixture.h"

namespace {

std::wstring shownTabs(const WinClipboard& panel) {
    std::wstring out;
    for (auto& tab : panel.tabs.items)
        if (!tab.hidden) out += (out.empty() ? L"" : L",") + categoryKey(tab, tab.id);
    return out;
}

std::wstring allTabs(const WinClipboard::Tabs& tabs) {
    std::wstring out;
    for (auto& tab : tabs.items)
        out += (out.empty() ? L"" : L",") + categoryKey(tab, tab.id) + (tab.hidden ? L"-" : L"");
    return out;
}

TEST_F(PanelTest, StoredCategoriesGiveTabsInOrder) {
    struct Case {
        const wchar_t* stored;  // empty: no object
        const wchar_t* all;     // every tab in order, hidden ones marked "-"
        int current;
    } cases[] = {
        {L"", L"all,screenshot,text,image,files,favorite-,record-,other-,pin-", 0},
        {LR"({"order":"text,all"})", L"favorite-,text,all,screenshot,image,files,record-,other-,pin-", 1},
        {LR"({"order":"text,image,favorite","hidden":""})",
         L"all,text,image,favorite,screenshot,files,record,other,pin", 0},
        {LR"({"order":"text,all,image","hidden":"text"})",
         L"text-,favorite-,all,image,screenshot,files,record,other,pin", 2},
        {LR"({"hidden":"all,screenshot,text,image,files,favorite,record,other,pin,Work","custom":"Work"})",
         L"all,screenshot-,text-,image-,files-,favorite-,record-,other-,pin-,Work-", 0},
        {LR"({"custom":"Work,Home","order":"Home,all","hidden":"Work"})",
         L"favorite-,Home,all,screenshot,text,image,files,record,other,pin,Work-", 1},
        {LR"({"custom":"A,B,,A"})", L"all,screenshot,text,image,files,favorite-,record-,other-,pin-,A,B,A", 0},
    };
    for (auto& c : cases) {
        if (*c.stored) ASSERT_TRUE(setting->setLocalJson(L"clipCategories", c.stored));
        WinClipboard panel;
        panel.loadCategories();
        EXPECT_EQ(allTabs(panel.tabs), c.all) << testing::PrintToString(std::wstring(c.stored));
        EXPECT_EQ(panel.tabs.current, c.current) << testing::PrintToString(std::wstring(c.stored));
    }
}

// A chip dropped in the category manager: before or after the tab it was dropped on, or at the end of the area
// without one; the current tab stays current while it is shown, and one tab is always shown.
TEST_F(PanelTest, MovedTabLandsBesideItsDropTab) {
    struct Case {
        const char* hide;  // indexes hidden before the move
        int current, from, drop;
        bool after, hidden;
        const wchar_t* all;
        int currentAfter;
    } cases[] = {
        {"", 2, 2, 3, true, false, L"all,screenshot,image,text,files,favorite-,record-,other-,pin-", 3},
        {"", 2, 4, 0, false, false, L"files,all,screenshot,text,image,favorite-,record-,other-,pin-", 3},
        {"", 2, 1, 6, false, true, L"all,text,image,files,favorite-,screenshot-,record-,other-,pin-", 1},
        {"", 2, 2, -1, false, true, L"all,screenshot,image,files,favorite-,record-,other-,pin-,text-", 0},
        {"1234", 0, 0, -1, false, true, L"screenshot,text-,image-,files-,favorite-,record-,other-,pin-,all-", 0},
    };
    for (auto& c : cases) {
        WinClipboard::Tabs tabs;
        tabs.build();
        for (const char* i = c.hide; *i; ++i) tabs.items[*i - '0'].hidden = true;
        tabs.current = c.current;
        tabs.move(c.from, c.drop, c.after, c.hidden);
        EXPECT_EQ(allTabs(tabs), c.all) << c.from << " to " << c.drop;
        EXPECT_EQ(tabs.current, c.currentAfter) << c.from << " to " << c.drop;
    }
}

// Deleting the current category's tag from the filter popup (Enter confirms it) leaves a shown tab current, also
// when the first tab is hidden (a stored order without the favourites tab puts it, hidden, first).
TEST_F(PanelTest, DeletingTheCurrentCategorysTagSelectsAShownTab) {
    ASSERT_TRUE(setting->setLocalJson(L"clipCategories", LR"({"custom":"Work","order":"Work,all"})"));
    store().saveClipboardItems({textItem(L"x", L"tagged", now, {L"Work"})});
    WinClipboard panel;
    panel.loadCategories();
    panel.reloadAll();
    ASSERT_EQ(allTabs(panel.tabs), L"favorite-,Work,all,screenshot,text,image,files,record-,other-,pin-");
    ASSERT_EQ(panel.tabs.current, 1);
    panel.filterPopup.open = true;
    panel.filterPopup.pendingDelete = L"Work";
    EXPECT_TRUE(panel.onHookKey(VK_RETURN, true));
    EXPECT_EQ(allTabs(panel.tabs), L"favorite-,all,screenshot,text,image,files,record-,other-,pin-");
    ASSERT_TRUE(panel.tabs.valid(panel.tabs.current));
    EXPECT_EQ(categoryKey(panel.tabs.items[panel.tabs.current], panel.tabs.items[panel.tabs.current].id), L"all");
    EXPECT_TRUE(store().clipboardItemTags(L"x").empty());
}

TEST_F(PanelTest, DefaultTabsShowTheirEnglishLabels) {
    WinClipboard panel;
    panel.loadCategories();
    std::vector<std::wstring> labels;
    for (auto& tab : panel.tabs.items)
        if (!tab.hidden) labels.push_back(tab.label);
    EXPECT_EQ(labels, (std::vector<std::wstring>{L"All", L"Screenshots", L"Text", L"Image", L"File"}));
}

TEST_F(PanelTest, AddSaveAndDeleteCategories) {
    WinClipboard panel;
    panel.loadCategories();
    panel.addCategory(L"  Text ");      // the Text tab's label
    panel.addCategory(L" \t ");
    panel.addCategory(L"a,b");          // split into two at the next opening
    panel.addCategory(L" Work ");
    EXPECT_EQ(panel.tabs.custom, (std::vector<std::wstring>{L"a,b", L"Work"}));
    {
        WinClipboard again;
        again.loadCategories();
        EXPECT_EQ(again.tabs.custom, (std::vector<std::wstring>{L"a", L"b", L"Work"}));
        EXPECT_EQ(shownTabs(again), L"all,screenshot,text,image,files,a,b,Work");
    }
    // Deleting the category before the current one keeps the current tab; deleting the current one selects the
    // first visible tab. The category's tag leaves the loaded rows.
    store().saveClipboardItems({textItem(L"x", L"tagged", now, {L"Work", L"keep"})});
    panel.loadCategories();
    panel.reloadAll();
    int work = int(panel.tabs.items.size()) - 1, b = work - 1;
    panel.tabs.current = work;
    panel.deleteCategory(b);
    EXPECT_EQ(panel.tabs.items[panel.tabs.current].label, L"Work");
    panel.deleteCategory(panel.tabs.current);
    EXPECT_EQ(panel.tabs.current, 0);
    EXPECT_EQ(store().clipboardItemTags(L"x"), (std::vector<std::wstring>{L"keep"}));
    EXPECT_EQ(shownTabs(panel), L"all,screenshot,text,image,files,a");
    panel.deleteCategory(1);  // a built-in tab is never deleted
    EXPECT_EQ(shownTabs(panel), L"all,screenshot,text,image,files,a");
}

}  // namespace
