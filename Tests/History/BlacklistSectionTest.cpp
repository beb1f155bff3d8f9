// The window blacklist view in a window: adding trims and ignores letter case, the rules show two per row, and
// typing offers at most 8 Start-menu shortcuts from both folders, each name once.
#include "HistoryWidgetFixture.h"

#include <shlobj.h>

#include "Core/TextFile.h"
#include "History/BlacklistSection.h"
#include "Nimb/Files.h"
#include "Nimb/TextBox.h"

using namespace HistoryUi;

// The view is a member wired by build() to nodes of the fixture's window, and its grid refresh is
// replaced by a counter. The tests drive it through its input, buttons and outside presses, then
// compare the widgets with the stored settings.
class BlacklistSectionTest : public HistoryWidgetTest {
protected:
    BlacklistSection view;
    int refreshes = 0;

    void build() {
        open();
        view.headerRow = window->headerRow;
        view.filterButtonHolder = window->filterButtonHolder;
        view.currentTab = [] { return 5; };
        view.refreshGrid = [this] { ++refreshes; };
        view.blacklistButton = SettingUi::outlineBtn(window->page, L"Window blacklist", [this] { view.toggle(); });
        window->body->setMarginTop(60);  // room outside the view for an outside press
        view.build(window->body);
        view.open();
        layOut();
    }
    // Reads the file on disk rather than the setting object, so a test can tell that a rule was
    // really saved.
    std::wstring configText() {
        std::wstring text;
        readTextFile(setting->configFilePath, text);
        return text;
    }
    std::vector<std::wstring> suggestions() {
        std::vector<std::wstring> names;
        // The cast is unchecked: it relies on the suggestion box holding nothing but buttons.
        for (auto& child : view.suggestionBox->children) names.push_back(static_cast<Nimb::Button*>(child.get())->text());
        return names;
    }
};

TEST_F(BlacklistSectionTest, AddTrimsIgnoresCaseAndLaysRulesOutTwoPerRow) {
    build();
    EXPECT_FALSE(window->headerRow->visual->isVisible()) << "the view replaces the header";
    ASSERT_TRUE(view.emptyText->visual->isVisible());
    view.input->setText(L" Notepad ");
    click(view.addButton);
    EXPECT_EQ(setting->getWindowBlacklist(), (std::vector<std::wstring>{L"Notepad"}));
    std::wstring config = configText();
    EXPECT_NE(config.find(L"windowBlacklist"), std::wstring::npos);
    EXPECT_NE(config.find(L"\"Notepad\""), std::wstring::npos) << config;
    EXPECT_TRUE(view.input->text().empty());

    view.input->setText(L"NOTEPAD");
    click(view.addButton);
    EXPECT_EQ(setting->getWindowBlacklist().size(), 1u) << "the same name in other letter case adds nothing";
    EXPECT_TRUE(view.input->text().empty());

    // With Notepad these make three rules, so the list must hold one row of two and one row of
    // one.
    for (const wchar_t* rule : {L"calc", L"Paint"}) {
        view.input->setText(rule);
        click(view.addButton);
    }
    layOut();
    ASSERT_EQ(view.ruleList->children.size(), 2u);
    Nimb::Node* first = view.ruleList->children[0].get();
    Nimb::Node* second = view.ruleList->children[1].get();
    EXPECT_EQ(first->children.size(), 2u);
    EXPECT_EQ(second->children.size(), 1u);
    EXPECT_NEAR(second->children[0]->width, first->width / 2, 1.5) << "a lone rule keeps half the width";
    EXPECT_NEAR(second->top - (first->top + first->height), 12, 1.5);
    EXPECT_FALSE(view.emptyText->visual->isVisible());

    // The point (2, 2) lies in the margin that build() leaves above the view, so it counts as
    // outside.
    view.handleOutsidePress(POINT{2, 2});
    EXPECT_TRUE(view.blacklistPressConsumed);
    EXPECT_FALSE(view.blacklistOpen);
    // The count covers the whole test: closing refreshes the grid once, while opening the view and
    // adding rules leave it alone.
    EXPECT_EQ(refreshes, 1);
    EXPECT_TRUE(window->headerRow->visual->isVisible());
}

TEST_F(BlacklistSectionTest, SuggestionsComeFromBothStartMenuFoldersAtMostEight) {
    std::wstring user = knownFolderPath(FOLDERID_Programs), common = knownFolderPath(FOLDERID_CommonPrograms);
    ASSERT_FALSE(user.empty());
    ASSERT_FALSE(common.empty());
    SHCreateDirectoryExW(nullptr, (user + L"\\Zq Suite").c_str(), nullptr);
    SHCreateDirectoryExW(nullptr, common.c_str(), nullptr);
    std::vector<std::wstring> made;
    auto lnk = [&](const std::wstring& path) {
        makeFile(path);
        made.push_back(path);
    };
    // The files are made from 9 down to 1, so the ascending list expected below cannot come from
    // creation order.
    for (int i = 9; i >= 1; --i) lnk(user + L"\\Zq Tool " + std::to_wstring(i) + L".lnk");
    // This shortcut sits in a subfolder and has an upper-case extension, and it must be found all
    // the same. The common folder holds the same name in other letter case; the two merge, and the
    // user folder's spelling is the one shown.
    lnk(user + L"\\Zq Suite\\zq both.LNK");
    lnk(common + L"\\Zq Both.lnk");
    lnk(common + L"\\Zq Alpha.lnk");
    // It matches the typed text but is no shortcut, so it must not be offered.
    lnk(common + L"\\Zq Readme.txt");

    build();
    view.input->setText(L"zq");
    // Eleven different names match: Alpha, both and Tool 1 to 9. The limit of 8 cuts the sorted
    // list after Tool 6.
    EXPECT_EQ(suggestions(), (std::vector<std::wstring>{L"Zq Alpha", L"zq both", L"Zq Tool 1", L"Zq Tool 2",
                                                         L"Zq Tool 3", L"Zq Tool 4", L"Zq Tool 5", L"Zq Tool 6"}));
    EXPECT_TRUE(view.suggestionBox->visual->isVisible());

    layOut();
    click(view.suggestionBox->children[0].get());
    EXPECT_EQ(view.input->text(), L"Zq Alpha");
    EXPECT_FALSE(view.suggestionBox->visual->isVisible()) << "choosing fills the input without new suggestions";
    EXPECT_TRUE(setting->getWindowBlacklist().empty()) << "only Add stores";
    // The shortcuts were put into the real Start menu folders, not a temporary one, so they have
    // to be removed here.
    for (const auto& path : made) DeleteFileW(path.c_str());
}
