#pragma once
// The main tool bar: one row of icon buttons beside a capture selection, a pin being annotated or the demo canvas.
// It holds its host's current tool; the three group items (arrow, mosaic, OCR) stand for the member picked in
// them, offered by the member picker.
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Annot/AnnotBars.h"
#include "Nimb/Button.h"
#include "Tool/ToolPicker.h"
#include "Tool/ToolbarWindow.h"

class AnnotHost;
class CaptureSurface;
class PinBarLink;

bool isDrawingToolId(const std::wstring& id);
bool isCaptureOnlyItem(const std::wstring& id);
bool isToolGroupId(const std::wstring& id);
// The key a saved layout names an item by, and the item of a layout key ("|" for separators).
std::wstring layoutItemKey(const std::wstring& id);
std::wstring layoutKeyItem(const std::wstring& key);

// The members of a group, in order; empty for any other id.
const std::vector<ToolGroupMember>& toolGroupMembers(const std::wstring& groupId);
// The members the "toolDesign" filter ("bubble") of the group enables (all when it enables none); null for an id
// without members.
const std::vector<const ToolGroupMember*>* enabledGroupMembers(const std::wstring& groupId);
// The saved pick ("pick") of the group when it is enabled, else the first enabled member.
std::wstring savedGroupPick(const std::wstring& groupId, const std::wstring& defaultMember);

class ToolCap : public ToolbarWindow, public MainBarLink {
public:
    // The window is made by the host (WS_POPUP, 0x08000088), which then owns it.
    explicit ToolCap(CaptureSurface* host);
    explicit ToolCap(PinBarLink* host);
    ~ToolCap() override;

    void onCreated() override;
    void relayout() override;
    CaptureSurface* captureHost() override { return capHost; }
    void hideChildPopups() override;

    // One flag per item: shown or not.
    std::vector<bool> visibleItemMask() const;
    void applyItemVisibility();
    // Merges the saved layout of the kind (0 capture, 2 demo canvas, 3 pin) into the item lists.
    void applyToolbarLayout(int kind);
    void refreshPinState();
    // Button icons (colours 0xRRGGBBAA), item colours and tooltips.
    void renderButtonIcon(Nimb::Button* button, const std::wstring& toolId, const std::wstring& glyph, uint32_t color);
    void refreshLayeredIcon(Nimb::Button* button, const std::wstring& toolId, uint32_t color);
    void applyItemTextColor(Nimb::Button* button);
    void setButtonTip(Nimb::Button* button, const std::wstring& text, const ToolGroupMember* member);
    // The member picked for a group (and the tools behind "extra" and "laser"), else the id itself.
    std::wstring resolveGroupTool(const std::wstring& id) const;
    // The active and idle looks of a button, and the undo button's enabled or disabled look.
    void highlightButton(Nimb::Button* button);
    void unhighlightButton(Nimb::Button* button);
    void refreshUndoButton() override;
    // Opens the member picker for a group button above it (or, when it is shown for it, refreshes it).
    void openPicker(Nimb::Button* groupButton);
    // The first button of an item, or null; the item id of a button.
    Nimb::Button* findButton(const std::wstring& id) const;
    std::wstring buttonId(const Nimb::Button* button) const;
    void hideTooltip();

    // Clicks: every button's click handler, and its dispatch on a capture's and on a pin's bar.
    void handleClick(Nimb::Button* button);
    void handleCaptureClick(Nimb::Button* button);
    void handlePinClick(Nimb::Button* button);
    // Opens the style bar's row of a tool (closes it for a tool without one).
    void openToolSub(ToolId toolId);
    // Re-renders a group's button for its picked member.
    void refreshGroupButton(const std::wstring& groupId);
    // Drops the current tool: its button goes idle and the style bar's row closes.
    void clearCurrentTool(bool notifyHost);
    void refreshOcrTranslateButtons();
    void refreshToggleButtons();
    void showComingSoon();

    // Hovering, dragging, docking, closing and the demo canvas.
    void onHoverMove(POINT point);
    void onBarMouseDown(POINT point, bool right);
    void onBarMouseUp(POINT point, bool right);
    void onBarTimer(unsigned id);
    void onMemberPicked(const std::wstring& groupId, const std::wstring& memberId);
    void slideToEdge();
    void requestCaptureClose();
    void enterDemoMode();
    void setWhiteboardActive(bool on);
    void setExtraActive(bool on);
    void setMouseThroughActive(bool on);
    void setMouseThroughDimmed(bool on);

    // What the annotation host asks of its main bar.
    ToolId pickedTool() const override;
    void forgetCurrentTool() override;
    bool styleBarAnchor(SubToolbarAnchor& out) override;

    // The annotation host: the pin when set, else the capture window.
    AnnotHost* host() const;

    CaptureSurface* capHost = nullptr;
    PinBarLink* pinHost = nullptr;
    std::wstring currentTool;  // the item id of the picked tool or group button
    // The tool of the picked button itself (a group button is its group's first tool).
    ToolId currentToolId() const { return toolIdFromName(currentTool); }
    std::wstring anchorItem;  // when set, the style bar points at this item instead of the current tool
    bool demoMode = false;
    bool relayoutPending = false;
    bool dragging = false;
    POINT grabPoint{};
    bool docked = false;
    bool slidAway = false;
    int atBottom = 0;
    POINT shownPosition{};
    std::unique_ptr<ToolPicker> picker;
    std::map<std::wstring, std::wstring> groupPicks;
    Nimb::Button* pickerAnchor = nullptr;
    Nimb::Button* suppressedButton = nullptr;
    Nimb::Button* dragHandle = nullptr;
    std::vector<std::wstring> itemIds, itemGlyphs, itemTips;
    std::vector<Nimb::Button*> buttons;
    std::vector<std::wstring> buttonIds;  // the item id of each button
    std::vector<Nimb::Node*> separators;
    std::vector<std::pair<Nimb::Button*, Nimb::Node*>> layeredIcons;

private:
    void construct(Nimb::WinBase* hostWindow, int layoutKind);
    bool handleDemoClick(CaptureSurface* cap, const std::wstring& id);
    void toggleWhiteboard(CaptureSurface* cap);
    void toggleDemoSnapshotRow(CaptureSurface* cap);
};
