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

// Two presses on the same custom category this many milliseconds apart make a double click (rename).
inline bool isCategoryDoubleClick(uint64_t previousPress, uint64_t press) { return press - previousPress < 450; }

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

    WinClipboard();
    ~WinClipboard();

    void render() override;
    void onCreated() override;

    // ---- window (open, place, fade, close)
    static void toggle();
    void show();
    void placeNearCursor();
    void activateForTyping();
    void refocusPrevious();
    void scheduleHide();
    void fadeClose(bool refocusPrevious);
    void closeNow(bool refocusPrevious);
    void fadedOut() { closeNow(refocusOnClose); }
    void onKillFocus();

    // ---- list
    void reloadAll();
    void reloadClipboardItems();
    void rebuildRows();
    void loadMore();
    void layoutRows();
    float measureTextRow(int visibleIndex);
    int measureTextLines(const std::wstring& text, float* sumOut);
    float contentHeight() const;
    int rowAt(POINT p) const;
    int valueEntryAt(POINT p) const;
    std::wstring fileSourceLabel(const std::wstring& path, const std::wstring& fallback);
    bool rowPassesTab(const ClipRow& row, int tabId) const;

    // ---- tabs and categories
    void buildTabs();
    int firstVisibleTab() const;
    void loadCategories();
    void saveCategories();
    void addCategory(const std::wstring& name);
    void deleteCategory(int tabIndex);
    int tabAt(POINT p) const;
    void scrollTabIntoView(int tabIndex);
    void updateTabDropTarget(POINT p);
    void moveDragGhost(POINT p);
    void endTabDrag();

    // ---- copy and paste-back
    bool copyRow(int visibleIndex);
    void pasteRow(int visibleIndex);
    void pasteSnippet(const std::wstring& text, int visibleIndex, int entryIndex);
    void deleteRow(int visibleIndex);
    void toggleFavorite(int visibleIndex);
    float entryFlashLevel() const;
    void onPasteTimer();
    void onFlashPaintTimer();

    // ---- commands
    void applySearchText(const std::wstring& text);
    void moveSelection(int delta);
    void scrollSelectionIntoView();
    void scrollListBy(float pixels);
    void layoutNameDialog();
    void openNameDialog();
    void confirmNameDialog();
    void closeNameDialog();
    void OpenTagEditor(int visibleRow);
    void closeTagEditor(bool refocus);
    bool isTagEditorOpen() const;
    void setFilterPopupOpen(bool open);
    void rebuildTagList();
    void deleteTag(const std::wstring& tag);
    void toggleCategoryManager();
    int countRowsInTab(int tab) const;
    void closeDeleteConfirm();
    void hidePreview();
    // Stores a row's tags: a clipboard item by id, another row by its file path.
    void storeRowTags(const ClipRow& row, const std::vector<std::wstring>& tags);
    void repaint();

    // ---- painting
    void paint();
    bool tipAt(std::wstring& text, Rect& anchor);
    ID2D1Bitmap* thumbnail(ID2D1DeviceContext* context, const std::wstring& path, int& width, int& height);
    float measureText(const std::wstring& text, IDWriteTextFormat* format);
    void drawIcon(ID2D1DeviceContext* context, wchar_t glyph, const Rect& rect, ID2D1Brush* brush, float size);
    void drawIcon(PanelPen& pen, wchar_t glyph, const Rect& rect, uint32_t rgba, float size);
    Rect addTagButtonRect(int visibleRow) const;
    int managerChipAt(POINT p) const;
    bool isOverManagerDeleteMark(int tab, POINT p) const;
    int filterChipAt(POINT p) const;
    int filterChipDeleteAt(POINT p) const;
    // Shows the tip for the control under the pointer, or hides it.
    void showTip(const std::wstring& text, const Rect& anchor);
    void hideTip();

    // Colours of one paint (0xRRGGBBAA), chosen by the dark flag.
    struct Palette {
        uint32_t background, border, card, text, secondary, selected, hover, idle, red, thumb, green, squareIdle,
            squareHover;
    };
    static Palette palette();
    // The state the CPU draws: no overlay open, no picture or file row in the list.
    bool paintsOnCpu() const;
    // Draws the frame with the pen (paint chooses it).
    void paintFrame(PanelPen& pen);
    // Brushes of the palette, for the overlays.
    struct Brushes {
        ComPtr<ID2D1SolidColorBrush> background, border, card, text, secondary, selected, hover, idle, red, thumb,
            green, squareIdle, squareHover;
    };
    void paintTitleBar(PanelPen& pen, const Palette& c);
    void paintTabStrip(PanelPen& pen, const Palette& c);
    void paintRows(PanelPen& pen, const Palette& c);
    // Drops where the last paint put the rows, their buttons, tag chips and value entries.
    void forgetRowAreas();
    void paintRow(PanelPen& pen, const Palette& c, int k, const Rect& r);
    void paintScrollBar(PanelPen& pen, const Palette& c);
    // The overlays of the panel's modes (category manager, filter popup, name dialog, delete confirmations).
    void paintManager(ID2D1DeviceContext* context, Brushes& b);
    void paintFilterPopup(ID2D1DeviceContext* context, Brushes& b);
    void paintNameDialog(ID2D1DeviceContext* context, Brushes& b);
    void paintDeleteConfirm(ID2D1DeviceContext* context, Brushes& b);
    std::wstring emptyStateText() const;
    // Gives a history row its animated label once its file was looked at.
    static void resolveAnimatedLabel(ClipRow& row);
    float tabChipWidth(const ClipTab& tab);

    // ---- input (the panel's handlers, PanelInput.cpp)
    void onKeyDown(unsigned vk);
    void onSearchChanged(const std::wstring& text);
    void onMouseDown(POINT p, bool right);
    void onMouseMove(POINT p);
    void onMouseUp(POINT p, bool right);
    void onCaptureLost();
    void onWheel(POINT p, float delta);
    void onSetCursorEvent(bool* handled);
    void onInputTimer(unsigned id);
    void onDpiChangedEvent();
    // The low-level hooks' events (installed while the panel is shown); true swallows the event.
    bool onMouseHook(WPARAM message, const MSLLHOOKSTRUCT& event);
    bool onKeyboardHook(WPARAM message, const KBDLLHOOKSTRUCT& event);
    // A key seen by the keyboard hook while another window has the focus; true swallows it.
    bool onHookKey(unsigned vk, bool down);
    // A button press seen by the mouse hook at a screen point.
    void onHookButton(POINT screen);
    bool isImeComposing() const;
    void pointerHover(POINT p);
    void updateTip();
    void updatePreview();
    void chooseTab(int tab);
    void onTagEditorSaved(int visibleRow, const std::vector<std::wstring>& tags);
    // Timer ids (SetTimer id less 0x8000).
    static constexpr unsigned kHideTimer = 32779;
    static constexpr unsigned kFlashTimer = 32775;
    static constexpr unsigned kFlashPaintTimer = 32778;
    static constexpr unsigned kPasteTimer = 32776;
    static constexpr int kPageSize = 1000;
    // The count badge's height and its distances to the list's bottom and to the row above it (DIPs).
    static constexpr float kCountBadgeRoom = 18 + 4 + 6;

    int64_t serial = 0;
    bool created = false;  // the constructor has finished (the window made and laid out once)
    Nimb::Canvas* canvas = nullptr;
    Nimb::TextBox* searchBox = nullptr;
    Nimb::Node* dragGhost = nullptr;
    Nimb::Label* dragGhostLabel = nullptr;
    float dragGhostWidth = 0;
    int nameDialogOpen = 0;
    Nimb::TextBox* nameBox = nullptr;
    std::array<Rect, 5> nameDialogRects{};
    int nameDialogHover = 0;
    std::vector<int> visibleRows;
    std::vector<float> rowHeights;
    std::vector<float> rowTops;
    std::vector<float> rowTextHeights;
    std::vector<ClipRow> rows;
    std::deque<Setting::ClipboardItem> clipItems;
    std::vector<ClipRow> historyRows;
    std::unordered_map<std::wstring, std::wstring> sourceByPath;
    ClipboardFilter filter;
    int64_t totalCount = 0;
    int64_t loadedCount = 0;
    int64_t shownCount = 0;
    bool paged = false;
    bool hasMore = false;
    bool loadingMore = false;
    bool historyOnlyTab = false;
    std::vector<ClipTab> tabs;
    std::vector<std::wstring> customCategories;
    int currentTab = 0;
    std::wstring searchText;
    bool searchTextGuard = false;
    float scrollY = 0;
    int selectedRow = -1;
    int hoveredRow = -1;
    bool pastePending = false;
    bool refocusOnClose = false;
    int flashRow = -1;
    int hoveredAction = 0;
    int hoveredTab = -1;
    float tabScroll = 0, tabScrollMax = 0;
    Rect tabStripRect{};
    int lastClickedTab = -1;
    int renameTab = -1;
    uint64_t lastClickTime = 0;
    bool stripPressed = false, stripDragging = false;
    POINT stripPressPoint{};
    float stripScrollAtPress = 0;
    // Hover state of the filter popup, the category manager and its chips.
    int hoveredManagerChip = -1;
    int hoveredPopupChip = -1;
    int hoveredTagChip = -1;
    int hoveredAddTag = -1;
    int hoveredEntry = -1;
    bool addCategoryHovered = false;
    bool managerDeleteHovered = false;
    int deleteConfirmTab = -1;
    std::array<Rect, 3> deleteConfirmRects{};
    int deleteConfirmHover = 0;
    int dragTab = -1;
    bool dragStarted = false;
    POINT dragPressPoint{};
    int dropTab = -1;
    bool dropAfter = false;
    bool dropHidden = false;
    bool pinHovered = false, closeHovered = false;
    bool managerHovered = false, filterHovered = false, searchAreaHovered = false;
    bool managerOpen = false;
    bool pinned = false;
    bool closing = false;
    bool hidePending = false;
    uint64_t ignoreFocusLossUntil = 0;
    std::array<bool, 256> swallowedKeys{};
    Rect searchAreaRect{}, filterButtonRect{}, managerButtonRect{};
    bool filterPopupOpen = false;
    std::wstring tagFilter;
    std::vector<std::wstring> popupTags;
    std::vector<int> popupTagCounts;
    std::vector<Rect> popupChipRects;
    std::vector<int> popupChipTags;
    Rect popupRect{};
    int popupHover = -1;
    std::wstring pendingTagDelete;
    std::array<Rect, 3> tagConfirmRects{};
    int tagConfirmHover = 0;
    Rect pinRect{}, closeRect{};
    Rect hiddenListRect{};
    Rect managerUpperRect{};
    Rect addCategoryRect{};
    float listTop = 0, listBottom = 0;
    std::vector<Rect> tabRects;
    std::vector<int> tabRectTabs;
    std::vector<Rect> managerRects;
    std::vector<int> managerRectTabs;
    std::vector<Rect> rowRects;
    std::vector<int> rowRectRows;
    std::vector<Rect> addTagRects;
    std::vector<Rect> tagChipRects;
    std::vector<int> tagChipRows;
    std::vector<std::wstring> tagChipTexts;
    std::vector<Rect> entryRects;
    std::vector<std::wstring> entryTexts;
    std::vector<int> entryRows;
    ClipTipWindow* tipWindow = nullptr;
    ShotPreviewWindow* previewWindow = nullptr;
    int previewRow = -1;
    ClipTagWindow* tagEditor = nullptr;
    std::wstring tipText;
    Rect tipAnchor{};
    std::wstring suppressedTipText;
    uint64_t tipNotBefore = 0;
    uint64_t flashStart = 0;
    int entryFlash = -1;
    uint64_t entryFlashStart = 0;
    std::array<Rect, 4> actionRects{};
    // Vertical offsets (pixels) of the filter popup's chip list and the manager's two areas, with the heights of
    // their content recorded by the last paint.
    float popupScroll = 0, popupContentHeight = 0;
    float managerUpperScroll = 0, managerUpperContent = 0;
    float managerHiddenScroll = 0, managerHiddenContent = 0;
    Rect scrollBarRect{};
    float thumbTop = 0, thumbBottom = 0;
    bool thumbDragging = false;
    float thumbGrabOffset = 0;
    bool windowDragging = false;
    POINT windowDragCursor{}, windowDragOrigin{};
    struct Thumb {
        ComPtr<ID2D1Bitmap> bitmap;
        int width = 0, height = 0;
    };
    std::unordered_map<std::wstring, Thumb> bitmapCache;
    ComPtr<IDWriteTextFormat> titleFormat, bodyFormat, smallFormat, chipFormat, badgeFormat;
    IDWriteTextFormat* iconFormat = nullptr;  // owned by the graphics device
    float formatScale = 0;

    // Makes the text formats for the current scale when missing or made for another scale.
    void ensureTextFormats();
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
