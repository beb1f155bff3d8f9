#pragma once
// The clipboard-history panel: a borderless topmost tool window of 360 x 520 DIPs shown near the cursor without
// taking the focus, listing clipboard items merged with captures, recordings and pins, filtered by tab, category,
// tag and search text. The whole panel is painted with Direct2D from its state on every paint; input hit-tests
// against the rectangles recorded by the last paint.
#include <windows.h>
#include <d2d1_1.h>
#include <dwrite.h>
#include <wrl/client.h>

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Core/Setting.h"
#include "Nimb/CursorPopup.h"

namespace Nimb {
class Canvas;
class Label;
class Node;
class TextBox;
}  // namespace Nimb
class ClipTipWindow;
class PanelPen;
class ShotPreviewWindow;
class ClipTagWindow;

// One row of the panel, made from a clipboard item or a history item.
struct ClipRow {
    Setting::HistoryItem item;  // source "clipboard" for clipboard rows, file list = the item's files
    const Setting::ClipboardItem* clipItem = nullptr;
    std::wstring kind;  // "text", "image", "files", "screenshot" or "record"
    std::wstring label;
    std::wstring previewPath;
    std::wstring mediaInfo;
    std::vector<std::wstring> tags;
    bool fromClipboard = false;
    bool isColor = false;
    uint32_t color = 0;  // 0xRRGGBB
    bool colorIsRgb = false;
    float textHeight = -1;
    // A file found in the output folders that the history never recorded (not named like the program's files).
    bool untracked = false;
    // The label may still become "Animated" ("Animated recording"): the file is looked at when the row is first
    // painted, so that opening the panel does not read every history file.
    bool animationUnknown = false;

    const std::wstring& text() const { return clipItem ? clipItem->text : item.text; }
};

// One tab of the strip: a built-in tab (id 0..8) or a custom category (id -1).
struct ClipTab {
    std::wstring label;
    int32_t id = 0;
    bool hidden = false;
};

// Tab ids.
namespace ClipTabId {
constexpr int All = 0, Screenshot = 1, Text = 2, Image = 3, Files = 4, Record = 5, Other = 6, Pin = 7,
              Favorite = 8, Custom = -1;
}

// The stored key of a tab: the built-in key of the id, else its label.
std::wstring categoryKey(const ClipTab& tab, int id);
// Row height in DIPs.
float clipRowHeight(const ClipRow& row, float textHeight);
// Estimated height in DIPs of a text row's text block (1 to 3 lines of 18).
float estimateTextHeight(const std::wstring& text);

// Puts the row on the clipboard in the richest form that works (a picture, a file list, else text), records the
// clipboard sequence number and moves a clipboard item to the top of the store.
bool copyRowToClipboard(const ClipRow& row);
// The image file's first frame as a top-down 32-bit CF_DIB, the only format offered.
bool copyImageFileAsDib(const std::wstring& path);
// The paths that exist as CF_HDROP; false when none exists.
bool copyPathsAsHdrop(const std::vector<std::wstring>& paths);
// Pins the row to the screen (an image, an animated image, a text or a file list).
bool pinRow(const ClipRow& row);
// An animated image file as an image pin centred in the work area; false when the file is not animated.
bool pinAnimatedImageFile(const std::wstring& path);

// Two presses on the same custom category less than this many milliseconds apart make a double click (rename).
constexpr uint64_t kCategoryDoubleClickMs = 450;
inline bool isCategoryDoubleClick(uint64_t previousPress, uint64_t press) {
    return press - previousPress < kCategoryDoubleClickMs;
}

// Translated kind labels and a cache of source labels, built for each load.
struct ClipKindLabels {
    ClipKindLabels();
    std::wstring image, text, file, video, color;
    const std::wstring& sourceLabel(const std::wstring& source);
    std::unordered_map<std::wstring, std::wstring> sources;
};

class WinClipboard : public Nimb::CursorPopup<WinClipboard> {
public:
    template <class T>
    using ComPtr = Microsoft::WRL::ComPtr<T>;
    using Rect = D2D1_RECT_F;

    // Timer ids (SetTimer id less 0x8000).
    static constexpr unsigned kHideTimer = 32779;
    static constexpr unsigned kFlashTimer = 32775;
    static constexpr unsigned kFlashPaintTimer = 32778;
    static constexpr unsigned kPasteTimer = 32776;
    // How long a copied row's green outline and a pasted value's flash last, and how often they repaint (ms).
    static constexpr unsigned kFlashMs = 300, kFlashInMs = 50, kFlashHoldMs = 200;
    static constexpr unsigned kFlashFrameMs = 16;
    // After a paste the panel waits this long before it sends Ctrl+V, and again while it still has the focus (ms).
    static constexpr unsigned kPasteDelayMs = 80;
    static constexpr unsigned kPasteRetryMs = 240;
    // A paste hides an unpinned panel after this delay (ms).
    static constexpr unsigned kHideDelayMs = 300;
    // Focus changes this soon after the tag editor opened or closed do not close the panel (ms).
    static constexpr unsigned kFocusSettleMs = 300;
    // The next page of clipboard items is loaded when the list is scrolled this close to its end (DIPs).
    static constexpr float kLoadMoreMargin = 900;
    // The count badge's height and its distances to the list's bottom and to the row above it (DIPs).
    static constexpr float kCountBadgeRoom = 18 + 4 + 6;

    // The rows: clipboard items (paged from the store) merged with the history's files, and which of them the
    // current tab, tag filter and search text show, with their heights and the list's scroll and selection.
    struct List {
        std::vector<ClipRow> rows;
        std::deque<Setting::ClipboardItem> clipItems;
        std::vector<ClipRow> historyRows;
        std::unordered_map<std::wstring, std::wstring> sourceByPath;  // lower-case path -> history source
        ClipboardFilter filter;
        int64_t totalCount = 0;
        int64_t loadedCount = 0;
        int64_t shownCount = 0;
        bool paged = false;
        bool hasMore = false;
        bool loadingMore = false;
        bool historyOnlyTab = false;
        std::wstring searchText;
        std::wstring tagFilter;
        // Indexes into rows of the rows shown, with their tops and heights (DIPs, in list order).
        std::vector<int> visibleRows;
        std::vector<float> rowTops;
        std::vector<float> rowHeights;
        std::vector<float> rowTextHeights;
        float scrollY = 0;  // pixels
        int selectedRow = -1;

        // Height of the shown rows in DIPs, with room below the last one for the count badge.
        float contentHeight() const;
    };

    // The tab strip's tabs (built-in tabs and custom categories, in their stored order) and its scroll.
    struct Tabs {
        std::vector<ClipTab> items;
        std::vector<std::wstring> custom;  // the custom categories' names
        int current = 0;
        float scroll = 0, scrollMax = 0;  // pixels
        // The custom category pressed last in the manager and when (a second press soon after renames it).
        int lastClicked = -1;
        uint64_t lastClickTime = 0;

        // The built-in tabs in their default order and the custom categories after them.
        void build();
        bool valid(int index) const { return index >= 0 && index < int(items.size()); }
        int firstVisible() const;
        // Shows the first tab when all are hidden.
        void keepOneShown();
        // Moves a tab before or after the drop tab (to the end without one), shown or hidden; the current tab
        // stays current while it is shown.
        void move(int from, int dropTab, bool after, bool hidden);
    };

    // What the pointer is over (the last paint's areas); a control shows its hover look from this.
    struct Hover {
        int row = -1, action = 0, tab = -1, managerChip = -1, tagChip = -1, addTag = -1, entry = -1, popupChip = -1;
        bool pin = false, close = false, manager = false, filter = false, searchArea = false, addCategory = false,
             managerDelete = false;
        // The button of the name dialog or of a delete confirmation under the pointer (1 cancel, 2 confirm).
        int nameDialogButton = 0, deleteConfirmButton = 0, tagConfirmButton = 0;

        // Over something that is clicked (the pointer shows a hand).
        bool overControl() const;
        bool any() const { return overControl() || searchArea || managerDelete; }
    };

    // Where the last paint put the panel's controls, tabs and rows, for hit-testing.
    struct Areas {
        Rect search{}, filterButton{}, managerButton{}, pin{}, close{}, tabStrip{}, scrollBar{};
        float listTop = 0, listBottom = 0;
        float thumbTop = 0, thumbBottom = 0;
        std::vector<Rect> tabRects;
        std::vector<int> tabRectTabs;
        std::vector<Rect> rowRects;
        std::vector<int> rowRectRows;
        std::array<Rect, 4> actionRects{};  // copy, favourite, pin, delete of the hovered row
        std::vector<Rect> addTagRects;      // one per painted row
        std::vector<Rect> tagChipRects;
        std::vector<int> tagChipRows;
        std::vector<std::wstring> tagChipTexts;
        // A colour row's values (hex, rgb), which paste themselves when clicked.
        std::vector<Rect> entryRects;
        std::vector<std::wstring> entryTexts;
        std::vector<int> entryRows;

        void forgetRows();
        int rowAt(POINT p) const;
        int valueEntryAt(POINT p) const;
        int tabAt(POINT p) const;
        Rect addTagButton(int visibleRow) const;
    };

    // The category manager: the shown and the hidden categories as chips in two scrolling areas, and the
    // confirmation that deletes a used category.
    struct Manager {
        bool open = false;
        Rect upperRect{}, hiddenRect{}, addRect{};
        std::vector<Rect> chipRects;
        std::vector<int> chipTabs;
        // Vertical offsets (pixels) of the two areas and the heights of their content recorded by the last paint.
        float upperScroll = 0, upperContent = 0;
        float hiddenScroll = 0, hiddenContent = 0;
        int deleteTab = -1;  // the category whose deletion waits for confirmation
        std::array<Rect, 3> deleteRects{};  // the box, cancel, delete

        int chipAt(POINT p) const;
        void forgetAreas();
    };

    // The tag filter popup: the tags with their row counts as chips, and the confirmation that deletes a tag.
    struct FilterPopup {
        bool open = false;
        Rect rect{};
        std::vector<std::wstring> tags;
        std::vector<int> tagCounts;
        std::vector<Rect> chipRects;  // painted chips
        std::vector<int> chipTags;    // index into tags of each painted chip
        float scroll = 0, contentHeight = 0;  // pixels
        std::wstring pendingDelete;           // the tag whose deletion waits for confirmation
        std::array<Rect, 3> confirmRects{};   // the box, cancel, delete

        int chipAt(POINT p) const;
        // Drops the popup's area and chips (it is closed).
        void forgetChips();
    };

    // The dialog that names a new custom category or renames one.
    struct NameDialog {
        int open = 0;
        Nimb::TextBox* box = nullptr;
        std::array<Rect, 5> rects{};  // the box, title, input, cancel, create
        int renameTab = -1;           // the tab renamed; -1 makes a new category
    };

    // The tip of the control under the pointer.
    struct Tip {
        ClipTipWindow* window = nullptr;
        std::wstring text;
        Rect anchor{};
        std::wstring suppressed;  // the tip under a press stays hidden until the pointer leaves it
        uint64_t notBefore = 0;
    };

    // The hover preview of a row.
    struct Preview {
        ShotPreviewWindow* window = nullptr;
        int row = -1;
    };

    // A category chip dragged in the manager, with the ghost chip under the pointer and where it would drop.
    struct TabDrag {
        int tab = -1;
        bool started = false;
        POINT pressPoint{};
        int dropTab = -1;
        bool dropAfter = false;
        bool dropHidden = false;
        Nimb::Node* ghost = nullptr;
        Nimb::Label* ghostLabel = nullptr;
        float ghostWidth = 0;
    };

    // The tab strip pressed (a drag scrolls it), the scroll bar's thumb and the window dragged by its title bar.
    struct Drags {
        bool stripPressed = false, stripDragging = false;
        POINT stripPressPoint{};
        float stripScrollAtPress = 0;
        bool thumbDragging = false;
        float thumbGrabOffset = 0;
        bool windowDragging = false;
        POINT windowDragCursor{}, windowDragOrigin{};
    };

    // A copy or paste: the Ctrl+V still to send and the flashes of the copied row and the pasted value.
    struct Paste {
        bool pending = false;
        int flashRow = -1;
        uint64_t flashStart = 0;
        int entryFlash = -1;
        uint64_t entryFlashStart = 0;

        // Strength 0..1 now of a flash started at that tick (0: none): eased in, held, eased out by kFlashMs.
        static float flashLevel(uint64_t start);
        // Strength 0..1 of the pasted value's flash now.
        float entryFlashLevel() const;
    };

    // How the panel goes away: closing once it is being destroyed, a hide that a paste scheduled, whether the
    // fade-out gives the focus back, and until when a lost focus does not close it.
    struct Dismiss {
        bool closing = false;
        bool hidePending = false;
        bool refocusOnClose = false;
        uint64_t ignoreFocusLossUntil = 0;
    };

    WinClipboard();
    ~WinClipboard();

    void render() override;
    void onCreated() override;

    // ---- window (open, place, fade, close)
    static void toggle();
    void show();
    void fadeClose(bool refocusPrevious);
    void closeNow(bool refocusPrevious);
    void fadedOut() { closeNow(dismiss.refocusOnClose); }

    // ---- list
    void reloadAll();
    void reloadClipboardItems();
    void rebuildRows();
    void loadMore();
    void layoutRows();

    // ---- tabs and categories
    void loadCategories();
    void addCategory(const std::wstring& name);
    void deleteCategory(int tabIndex);
    void endTabDrag();

    // ---- copy and paste-back
    bool copyRow(int visibleIndex);
    void pasteRow(int visibleIndex);
    void deleteRow(int visibleIndex);
    void toggleFavorite(int visibleIndex);

    // ---- commands
    void applySearchText(const std::wstring& text);
    void openNameDialog();
    void confirmNameDialog();
    void OpenTagEditor(int visibleRow);
    bool isTagEditorOpen() const;
    void setFilterPopupOpen(bool open);
    void rebuildTagList();
    void toggleCategoryManager();

    // ---- painting
    // The state the CPU draws: no overlay open, no picture or file row in the list.
    bool paintsOnCpu() const;
    std::wstring emptyStateText() const;

    // ---- input (the panel's handlers, PanelInput.cpp)
    void onMouseDown(POINT p, bool right);
    void onMouseMove(POINT p);
    void onMouseUp(POINT p, bool right);
    void onWheel(POINT p, float delta);
    // The low-level hooks' events (installed while the panel is shown); true swallows the event.
    bool onMouseHook(WPARAM message, const MSLLHOOKSTRUCT& event);
    bool onKeyboardHook(WPARAM message, const KBDLLHOOKSTRUCT& event);
    // A key seen by the keyboard hook while another window has the focus; true swallows it.
    bool onHookKey(unsigned vk, bool down);

    int64_t serial = 0;
    bool pinned = false;
    Nimb::Canvas* canvas = nullptr;
    Nimb::TextBox* searchBox = nullptr;
    List list;
    Tabs tabs;
    Areas areas;
    Manager manager;
    FilterPopup filterPopup;
    NameDialog nameDialog;
    ClipTagWindow* tagEditor = nullptr;
    Tip tip;
    Preview preview;
    TabDrag tabDrag;
    Drags drags;
    Paste paste;
    Dismiss dismiss;

private:
    // Colours of one paint (0xRRGGBBAA), chosen by the dark flag.
    struct Palette {
        uint32_t background, border, card, text, secondary, selected, hover, idle, red, thumb, green, squareIdle,
            squareHover;
    };
    // Brushes of the palette, for the overlays.
    struct Brushes {
        ComPtr<ID2D1SolidColorBrush> background, border, card, text, secondary, selected, hover, idle, red, thumb,
            green, squareIdle, squareHover;
    };
    // The panel's text formats, made for one scale.
    struct Formats {
        ComPtr<IDWriteTextFormat> title, body, detail, chip, badge;
        IDWriteTextFormat* icon = nullptr;  // owned by the graphics device
        float scale = 0;

        // Makes the formats for the scale when missing or made for another scale.
        void ensure(float scale);
        void reset();
    };
    // The tab strip's band (DIPs from the window's top).
    static constexpr float kTabStripTop = 90, kTabStripBottom = 116;
    // A picture's or file icon's thumbnail with its pixel size; no bitmap when the file could not be read.
    struct Thumb {
        ComPtr<ID2D1Bitmap> bitmap;
        int width = 0, height = 0;
    };

    // ---- window
    void placeNearCursor();
    void activateForTyping();
    void refocusPrevious();
    void scheduleHide();
    void onKillFocus();

    // ---- list
    float measureTextRow(int visibleIndex);
    int measureTextLines(const std::wstring& text, float* sumOut);
    // Loads the next page when the list is scrolled near its end.
    void loadMoreIfNearEnd();
    std::wstring fileSourceLabel(const std::wstring& path, const std::wstring& fallback);
    bool rowPassesTab(const ClipRow& row, int tabId) const;

    // ---- tabs and categories
    void saveCategories();
    void scrollTabIntoView(int tabIndex);
    void updateTabDropTarget(POINT p);
    void moveDragGhost(POINT p);
    void startTabDrag(POINT p);

    // ---- copy and paste-back
    void pasteSnippet(const std::wstring& text, int visibleIndex, int entryIndex);
    void armPaste();
    void onPasteTimer();
    void onFlashPaintTimer();

    // ---- commands
    void moveSelection(int delta);
    void scrollSelectionIntoView();
    void scrollListBy(float pixels);
    void layoutNameDialog();
    void closeNameDialog();
    void closeTagEditor(bool refocus);
    void deleteTag(const std::wstring& tag);
    void cancelTagDelete();
    void toggleFilterPopup();
    int countRowsInTab(int tab) const;
    void closeDeleteConfirm();
    void hidePreview();
    // Stores a row's tags: a clipboard item by id, another row by its file path.
    void storeRowTags(const ClipRow& row, const std::vector<std::wstring>& tags);
    void repaint();

    // ---- painting
    void paint();
    static Palette palette();
    // Draws the frame with the pen (paint chooses it).
    void paintFrame(PanelPen& pen);
    void paintTitleBar(PanelPen& pen, const Palette& c);
    void paintTabStrip(PanelPen& pen, const Palette& c);
    void paintRows(PanelPen& pen, const Palette& c);
    // One row: its card with the copy flash, header, buttons, content and tag line.
    void paintRow(PanelPen& pen, const Palette& c, int k, const Rect& r);
    void paintRowHeader(PanelPen& pen, const Palette& c, const ClipRow& row, const Rect& r);
    void paintRowButtons(PanelPen& pen, const Palette& c, const ClipRow& row, const Rect& r);
    void paintPicture(PanelPen& pen, const Palette& c, const ClipRow& row, const Rect& r);
    void paintFiles(PanelPen& pen, const Palette& c, const ClipRow& row, const Rect& r);
    void paintColorValues(PanelPen& pen, const Palette& c, const ClipRow& row, int k, const Rect& r);
    void paintTagLine(PanelPen& pen, const Palette& c, const ClipRow& row, int k, const Rect& r);
    void paintScrollBar(PanelPen& pen, const Palette& c);
    // The overlays of the panel's modes (category manager, filter popup, name dialog, delete confirmations).
    void paintManager(ID2D1DeviceContext* context, Brushes& b);
    void paintFilterPopup(ID2D1DeviceContext* context, Brushes& b);
    void paintNameDialog(ID2D1DeviceContext* context, Brushes& b);
    void paintDeleteConfirm(ID2D1DeviceContext* context, Brushes& b);
    // Gives a history row its animated label once its file was looked at.
    static void resolveAnimatedLabel(ClipRow& row);
    float tabChipWidth(const ClipTab& tab);
    bool tipAt(std::wstring& text, Rect& anchor);
    ID2D1Bitmap* thumbnail(ID2D1DeviceContext* context, const std::wstring& path, int& width, int& height);
    float measureText(const std::wstring& text, IDWriteTextFormat* format);
    void drawIcon(ID2D1DeviceContext* context, wchar_t glyph, const Rect& rect, ID2D1Brush* brush, float size);
    void drawIcon(PanelPen& pen, wchar_t glyph, const Rect& rect, uint32_t rgba, float size);
    bool isOverManagerDeleteMark(int tab, POINT p) const;
    int filterChipDeleteAt(POINT p) const;
    // Shows the tip for the control under the pointer, or hides it.
    void showTip(const std::wstring& text, const Rect& anchor);
    void hideTip();

    // ---- input
    void onKeyDown(unsigned vk);
    void onSearchChanged(const std::wstring& text);
    void onCaptureLost();
    void onSetCursorEvent(bool* handled);
    void onInputTimer(unsigned id);
    void onDpiChangedEvent();
    bool deleteConfirmKey(unsigned vk);
    bool hookNameDialogKey(unsigned vk);
    bool hookListKey(unsigned vk);
    // A button press seen by the mouse hook at a screen point.
    void onHookButton(POINT screen);
    bool isImeComposing() const;
    void pointerHover(POINT p);
    void updateTip();
    void updatePreview();
    void chooseTab(int tab);
    void onTagEditorSaved(int visibleRow, const std::vector<std::wstring>& tags);
    // The steps of a press, in order: each handles the press when the panel is in its mode or the point is on its
    // area, and says whether it did.
    bool pressModal(POINT p);  // the delete confirmation, the tag editor or the name dialog
    bool pressTitleBar(POINT p, bool right);
    bool pressManager(POINT p);
    bool pressToolbar(POINT p);
    bool pressFilterPopup(POINT p);
    bool pressTabStrip(POINT p);
    bool pressRowControls(POINT p);  // a row's buttons, tags and colour values
    bool pressScrollBar(POINT p);

    bool created = false;  // the constructor has finished (the window made and laid out once)
    bool searchTextGuard = false;
    Hover hover;
    std::array<bool, 256> swallowedKeys{};  // keys whose release the keyboard hook swallows too
    Formats formats;
    std::unordered_map<std::wstring, Thumb> thumbs;
};

// The single panel; null when none exists.
extern WinClipboard* clipboardPanel;
extern int64_t panelSerialCounter;
// The panel's text format: its Chinese UI family at a size in pixels, wrapping or on one line; null without
// DirectWrite.
Microsoft::WRL::ComPtr<IDWriteTextFormat> panelTextFormat(float pixels, bool wrap);
// Paint helper: the text laid out in the rectangle (alignments: text 0 leading, 2 centre; paragraph 0 near,
// 2 centre); nothing for an empty text, rectangle, format or brush.
void drawPanelText(ID2D1DeviceContext* context, const std::wstring& text, IDWriteTextFormat* format,
                   const D2D1_RECT_F& rect, ID2D1Brush* brush, int textAlign, int paragraphAlign, bool wrap,
                   float lineHeight, int weight);
void drawPanelText(PanelPen& pen, const std::wstring& text, IDWriteTextFormat* format, const D2D1_RECT_F& rect,
                   uint32_t rgba, int textAlign, int paragraphAlign, bool wrap, float lineHeight, int weight);
