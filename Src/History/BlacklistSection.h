#pragma once
// The window blacklist view of the history page's Clipboard tab: an input with an Add button, suggestions of
// installed programs from the Start-menu shortcuts while typing, and the rules two per row, each with a remove
// button. It replaces the page's header and grid while open. Rules live in config.json features.windowBlacklist.
#include <windows.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "Nimb/Button.h"

namespace Nimb {
class ScrollerBox;
class TextBox;
class Label;
}  // namespace Nimb

namespace HistoryUi {

class BlacklistSection {
public:
    // The page's nodes hidden while the view is open, and its hooks; set by the page.
    Nimb::Node* headerRow = nullptr;
    Nimb::Node* filterButtonHolder = nullptr;
    Nimb::Node* clearButton = nullptr;
    Nimb::Node* countLabel = nullptr;
    Nimb::Node* openFolderButton = nullptr;
    Nimb::Node* emptyLabel = nullptr;
    Nimb::Node* gridScroller = nullptr;
    Nimb::Button* blacklistButton = nullptr;
    std::function<int()> currentTab;
    std::function<void()> closeFilterPanel;  // closeFilterPanel(false)
    std::function<void()> refreshGrid;       // refreshGrid(true)

    bool blacklistOpen = false;
    bool blacklistPressConsumed = false;
    bool suppressSuggestions = false;
    bool shortcutsGathered = false;
    std::vector<std::wstring> suggestionList;  // shortcut names, sorted ignoring case
    // Start-menu folders scanned at the first typing (the user's and the common programs folders).
    std::vector<GUID> shortcutFolders;

    Nimb::Node* blacklistSection = nullptr;
    Nimb::TextBox* input = nullptr;
    Nimb::Button* addButton = nullptr;
    Nimb::Node* suggestionBox = nullptr;
    Nimb::Node* ruleList = nullptr;
    Nimb::ScrollerBox* ruleScroller = nullptr;
    Nimb::Label* emptyText = nullptr;

    BlacklistSection();
    // Makes the view (hidden) as a child of the page's content.
    void build(Nimb::Node* parent);
    void open();
    void close();
    void toggle();
    void setButtonActive(bool pressed);
    void refreshWindowBlacklist();
    void refreshBlacklistSuggestions(const std::wstring& typed);
    void addTypedRule();
    void removeRule(const std::wstring& rule);
    void hideSuggestions();
    // A press in the settings window (client pixels): inside the view it only hides the suggestions (unless on
    // them or the input); elsewhere it marks the press consumed and closes the view.
    void handleOutsidePress(POINT p);
    // Escape closes the view; true when it was open.
    bool handleEscape();

private:
    void setInputText(const std::wstring& text);
};

// Adds the stems of the .lnk files under the known folder (recursively) to names, skipping blank names and
// names already in seen (lower-cased); an unreadable folder ends the walk of that folder.
void collectStartMenuShortcuts(const GUID& folder, std::vector<std::wstring>& names, std::set<std::wstring>& seen);

}  // namespace HistoryUi
