#pragma once
// The colour popup of the style bar: one row of swatches, one per palette slot, with a caret pointing at the button
// that opened it. The first six are the fixed colours; the seventh shows a hue wheel and opens the system colour
// dialog. It edits the style's colour, or the text outline colour while the text-stroke popup asks for it.
#include <d2d1_1.h>
#include <wrl/client.h>

#include <memory>
#include <vector>

#include "Nimb/Button.h"
#include "Nimb/Canvas.h"
#include "Nimb/Tip.h"
#include "Nimb/WinBase.h"

class ToolSub;

class ToolColorPanel : public Nimb::WinBase {
public:
    explicit ToolColorPanel(ToolSub* owner);
    ~ToolColorPanel() override;

    void render() override;
    void onCreated() override;
    void onGetMinMaxInfo(MINMAXINFO* info) override;

    void show(const RECT& workArea);
    void hide();
    void place(const RECT& workArea);
    void refreshSwatchMarks();
    void rebuildBtns();
    void resize();
    void refreshScale();
    void markSwatch(int index, bool on);
    void onSwatchClick(Nimb::Button* button);
    // The slot the rings mark: the outline colour while picking it, else the style's colour.
    int selectedSlot() const;

    ToolSub* owner;
    Nimb::Node* barNode = nullptr;
    Nimb::Canvas* rootCanvas = nullptr;
    Nimb::Canvas* hueCanvas = nullptr;
    Microsoft::WRL::ComPtr<ID2D1SolidColorBrush> bodyBrush;
    std::vector<Nimb::Button*> buttons;
    std::unique_ptr<Tip> tip;
    float caretX = 0;
    bool above = false;
    bool shown = false;
    bool borderless = false;
    std::vector<Nimb::Node*> rings;
};

// The angular hue gradient of the custom slot around the canvas centre: red at the left, growing clockwise.
void paintHueSwatch(Nimb::Canvas* canvas);
// The process-wide custom colours of the system colour dialog.
COLORREF* customDialogColors();
