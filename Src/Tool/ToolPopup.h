#pragma once
// The window both option popups of the style bar are made of: a top-most, non-activating popup owned by the bar,
// with a tooltip, a rounded body with a caret painted on a canvas behind everything, and one row node that holds
// the popup's content. It follows the scale of the monitor it sits on.
#include <d2d1_1.h>
#include <wrl/client.h>

#include <memory>

#include "Nimb/Canvas.h"
#include "Nimb/Tip.h"
#include "Nimb/WinBase.h"

class ToolSub;

class ToolPopup : public Nimb::WinBase {
public:
    explicit ToolPopup(ToolSub* owner);
    ~ToolPopup() override;

    void render() override;
    void onCreated() override;
    void onGetMinMaxInfo(MINMAXINFO* info) override;

    // Takes the scale of the monitor the window is on (the bar's before it has one); on a change the node tree is
    // rescaled and the window sized again.
    void refreshScale();
    // Keeps the row clear of the caret strip on the caret's side; without a caret the row fills the window.
    void applyCaretInset();
    // The style bar asks for no caret on its popups.
    bool caretHidden() const;

    ToolSub* owner;
    Nimb::Node* barNode = nullptr;
    Nimb::Canvas* rootCanvas = nullptr;
    Microsoft::WRL::ComPtr<ID2D1SolidColorBrush> bodyBrush;
    std::unique_ptr<Tip> tip;
    float caretX = 0;
    bool above = false;
    bool shown = false;
    bool borderless = false;

protected:
    // Sizes the window for the new scale.
    virtual void resizeForScale() {}
};
