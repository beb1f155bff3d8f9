// The clipboard panel's tabs and categories as stored in local.json "clipCategories".
#include "Clipboard/ClipboardStore.h"
#include "Clipboard/PanelFixture.h"

namespace {

std::wstring shownTabs(const WinClipboard& panel) {
    std::wstring out;
    for (auto& tab : panel.tabs)
        if (!tab.hidden) out += (out.empty() ? L"" : L",") + categoryKey(tab, tab.id);
    return out;
}

std::wstring allTabs(const WinClipboard& panel) {
    std::wstring out;
    for (auto& tab : panel.tabs) out += (out.empty() ? L"" : L",") + categoryKey(tab, tab.id) + (tab.hidden ? L"-" : L"");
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
        EXPECT_EQ(allTabs(panel), c.all) << testing::PrintToString(std::wstring(c.stored));
        EXPECT_EQ(panel.currentTab, c.current) << testing::PrintToString(std::wstring(c.stored));
    }
}

TEST_F(PanelTest, DefaultTabsShowTheirEnglishLabels) {
    WinClipboard panel;
    panel.loadCategories();
    std::vector<std::wstring> labels;
    for (auto& tab : panel.tabs)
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
    EXPECT_EQ(panel.customCategories, (std::vector<std::wstring>{L"a,b", L"Work"}));
    {
        WinClipboard again;
        again.loadCategories();
        EXPECT_EQ(again.customCategories, (std::vector<std::wstring>{L"a", L"b", L"Work"}));
        EXPECT_EQ(shownTabs(again), L"all,screenshot,text,image,files,a,b,Work");
    }
    // Deleting the category before the current one keeps the current tab; deleting the current one selects the
    // first visible tab. The category's tag leaves the loaded rows.
    store().saveClipboardItems({textItem(L"x", L"tagged", now, {L"Work", L"keep"})});
    panel.loadCategories();
    panel.reloadAll();
    int work = int(panel.tabs.size()) - 1, b = work - 1;
    panel.currentTab = work;
    panel.deleteCategory(b);
    EXPECT_EQ(panel.tabs[panel.currentTab].label, L"Work");
    panel.deleteCategory(panel.currentTab);
    EXPECT_EQ(panel.currentTab, 0);
    EXPECT_EQ(store().clipboardItemTags(L"x"), (std::vector<std::wstring>{L"keep"}));
    EXPECT_EQ(shownTabs(panel), L"all,screenshot,text,image,files,a");
    panel.deleteCategory(1);  // a built-in tab is never deleted
    EXPECT_EQ(shownTabs(panel), L"all,screenshot,text,image,files,a");
}

}  // namespace
