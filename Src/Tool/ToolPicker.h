#pragma once
// The small popup of the main bar that offers the members of a tool group (arrow, mosaic, OCR) as a row of icon
// buttons above (or below) the group button, its caret pointing at the button. A click hands the member's id back
// to the bar and closes it.
#include <d2d1_1.h>
#include <wrl/client.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Nimb/Button.h"
#include "Nimb/Canvas.h"
#include "Nimb/Tip.h"
#include "Nimb/WinBase.h"

class ToolbarWindow;

// One member of a tool group: tool id, icon glyph, tooltip language key.
struct ToolGroupMember {
    std::wstring id;
    std::wstring glyph;
    std::wstring tipKey;
};

class ToolPicker : public Nimb::WinBase {
public:
    // Creates the (hidden) window and joins the list of live pickers.
    ToolPicker();
    ~ToolPicker() override;

    void onCreated() override;
    void render() override;

    // Metrics, size, buttons and place for the current "toolbarSize"; also run for every live picker when that
    // setting changes.
    void relayout();
    void rebuildButtons();
    // Places the picker at its anchor button, preferring the side above the bar.
    void place();
    void applyCaretInset();
    void hide();
    bool containsPoint(POINT screen) const;
    // The pointer keeps the picker open here: the picker, the bar and the corridor between button and picker.
    bool inHoverZone(POINT screen) const;

    // Every picker alive in the process.
    static std::vector<ToolPicker*>& livePickers();

    std::function<void(bool inside)> onHover;
    ToolbarWindow* ownerBar = nullptr;
    Nimb::Button* anchorButton = nullptr;
    Nimb::Node* barNode = nullptr;
    Nimb::Canvas* rootCanvas = nullptr;
    std::unique_ptr<Tip> tip;
    std::vector<ToolGroupMember> members;
    std::vector<Nimb::Button*> buttons;
    std::wstring currentMember;
    std::function<void(const std::wstring& memberId)> onPick;
    bool isShown = false;
    bool above = true;
    float caretX = 0;
    Microsoft::WRL::ComPtr<ID2D1SolidColorBrush> bodyBrush;
};
