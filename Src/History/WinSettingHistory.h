#pragma once
// The History page of the settings centre: six tabs over a paged grid of cards (captures, recordings, pins,
// untracked files of the output folders and clipboard items), card actions, per-tab clearing, the filter panel and
// the window blacklist view of the Clipboard tab. A node of the settings window; everything runs on the UI thread.
#include <windows.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Core/Setting.h"
#include "History/BlacklistSection.h"
#include "History/FilterPanel.h"
#include "History/HistoryFilterState.h"
#include "Nimb/Button.h"
#include "Nimb/Label.h"
#include "Nimb/Node.h"
#include "Nimb/SettingUi.h"

namespace Nimb {
class ScrollerBox;
}
class ShotPreviewWindow;
class Tip;

// One shown card: what the hover test and the hover preview need of it.
struct CardRecord {
    Nimb::Node* hitArea = nullptr;    // the preview box
    Nimb::Node* headerRow = nullptr;  // hovering it shows the star
    Nimb::Button* favoriteButton = nullptr;
    std::vector<Nimb::Button*> actionButtons;
    std::wstring imagePath;
    int width = 0, height = 0;
    std::wstring text;
    std::vector<std::wstring> files;
    bool hasPreview() const { return !imagePath.empty() || !text.empty() || !files.empty(); }
};

// What a card's actions need, copied when the card is built (never a pointer to the grid item).
struct CardAction {
    Setting::HistoryItem item;
    bool clip = false, clipText = false, clipImage = false, svgText = false, imageLike = false, link = false;
    bool animatedRecording = false;
    std::wstring text;
    Nimb::Node* previewBox = nullptr;  // the toast's place; the box outlives the click on its own button

    void pinToScreen() const;  // clipboard items
    void pinHistory() const;   // other items
    void reveal() const;
    void open() const;
};

// The star's colours for a favourite or an ordinary item.
void styleFavoriteButton(Nimb::Button* star, bool favourite);

// The filter state (current tab, date, tag, search, the number of cards to show, the clipboard query) is the
// page's own: it derives from it.
class WinSettingHistory : public Nimb::Node, public HistoryUi::HistoryFilterState {
public:
    // Window timers (the timer event delivers them less 0x8000).
    static constexpr UINT CopyToastTimer = 55834, ReorderTimer = 55835, HoverPreviewTimer = 55836;
    // Ticks of the grid's fade-in after a move to the top.
    static constexpr UINT kFadeTimer = 55837;
    static constexpr int kFirstCards = 9;
    static constexpr int kTabCount = 6;

    explicit WinSettingHistory(Nimb::WinBase* window);
    ~WinSettingHistory() override;

    // ---- page
    Nimb::Node* headerRow = nullptr;
    SettingUi::SegmentedPillsRef tabPills;
    Nimb::Node* headerScrim = nullptr;
    Nimb::Node* filterButtonHolder = nullptr;
    Nimb::Button* filterButton = nullptr;
    Nimb::Label* emptyLabel = nullptr;
    Nimb::ScrollerBox* gridScroller = nullptr;
    Nimb::Node* grid = nullptr;
    Nimb::Button* openFolderButton = nullptr;
    Nimb::Button* blacklistButton = nullptr;
    Nimb::Button* clearButton = nullptr;
    Nimb::Label* countLabel = nullptr;
    Tip* pageTip = nullptr;

    // ---- the filter panel over the page, and the window blacklist view of the Clipboard tab
    std::unique_ptr<HistoryUi::FilterPanel> filterPanel;
    HistoryUi::BlacklistSection blacklist;

    // ---- grid
    bool forceRebuild = false;
    bool fillCheckPending = false;
    float lastScrollOffset = -1;
    std::vector<std::wstring> shownIds;
    std::vector<CardRecord> cardRecords;
    Nimb::Node* currentRow = nullptr;
    int cardsInRow = 0;
    std::vector<Nimb::Node*> rowFillers;
    std::wstring gridKey;
    int64_t seenClipboardChangeCount = -1;
    std::deque<Setting::ClipboardItem> clipboardPageBuffer;
    uint64_t clipboardOffset = 0;
    int64_t clipboardTotal = 0;
    bool clipboardHasMore = false;
    bool clipboardPaged = false;
    std::map<std::wstring, std::wstring> recordingThumbs;

    // ---- card actions and hover
    int hoveredCard = -1;
    ShotPreviewWindow* previewWindow = nullptr;
    Nimb::Node* copyToast = nullptr;
    std::wstring pendingTopId;
    ULONGLONG fadeStart = 0;

    // ---- page operations
    void selectTab(int id);
    void clearCurrentTab();
    void openHistoryFolder();
    void onClearClicked();

    // ---- grid
    void refreshGrid(bool reload);
    void scheduleFillCheck();
    void fillCheck();
    void collectItems(std::vector<Setting::HistoryItem>& out, bool refresh);
    bool loadClipboardPage();
    void resetClipboardPaging();
    void resetGridState();
    Setting::HistoryItem clipboardItemAsHistoryItem(const Setting::ClipboardItem& clip);

    // ---- filter panel and blacklist view
    void closeFilterPanel(bool keepView);
    void rebuildFilterPanel();
    bool filterPanelOpen() const;
    void handleOutsidePress(POINT p);
    void closeBlacklistPanel();
    void toggleBlacklistPanel();

    // ---- card actions
    bool isIdle() const;
    void updateHover(POINT p);
    void showHoverPreview(const CardRecord& record);
    void hideHoverPreview();
    void removeCopyToast();
    void showCopyToast(Nimb::Node* previewBox);
    void applyReorderToTop();
    void fadeInGrid();
    void fadeTick();
    void showTagDialog(const Setting::HistoryItem& item);
    void showTagDialogFor(const std::wstring& key, std::vector<std::wstring> tags,
                          std::function<void(const std::vector<std::wstring>&)> onSave);

    void copyCard(const CardAction& action);
    void deleteCard(const CardAction& action);
    void toggleFavorite(Nimb::Button* star, const Setting::HistoryItem& item);
    void editCardTags(const CardAction& action);

    // Runs a step on the UI thread later (at once without a dispatcher queue), only while the page lives.
    void postStep(std::function<void(WinSettingHistory*)> step);

private:
    void appendCard(const Setting::HistoryItem& item);
    Nimb::Node* addCardFrame();
    void addCardHeader(Nimb::Node* card, const Setting::HistoryItem& item, const std::wstring& kindGlyph,
                       const std::wstring& timeLine, CardRecord& record);
    void addCardActions(Nimb::Node* box, const CardAction& action, bool recording, bool openable,
                        CardRecord& record);
    void addCardTags(Nimb::Node* card, const Setting::HistoryItem& item, bool untracked, const CardAction& action);
    void onWindowTimer(unsigned id);
    void onScrollMaybeChanged();
    void buildFooter();
    void buildHeader(float scale);
    void buildGrid();
    void followClipboardChanges(Setting& setting);
    void connectFilterPanelAndBlacklist();
    void subscribeWindowEvents();

    struct Tokens;
    std::unique_ptr<Tokens> tokens_;
};

CardAction cardActionFor(const Setting::HistoryItem& item, const std::wstring& text, int textKind, bool svgText,
                         bool imageLike, bool animatedRecording, Nimb::Node* previewBox);

// The tab's language keys.
const wchar_t* historyTabLabelKey(int tab);
const wchar_t* historyClearConfirmKey(int tab);
const wchar_t* historyEmptyKey(int tab);
