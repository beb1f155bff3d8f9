#pragma once
// The colour popup of the style bar: one row of swatches, one per palette slot, with a caret pointing at the button
// that opened it. The first six are the fixed colours; the seventh shows a hue wheel and opens the system colour
// dialog. It edits the style's colour, or the text outline colour while the text-stroke popup asks for it.
#include <vector>

#include "Nimb/Button.h"
#include "Tool/ToolPopup.h"

class ToolColorPanel : public ToolPopup {
public:
    explicit ToolColorPanel(ToolSub* owner);
    ~ToolColorPanel() override;

    void render() override;

    void show(const RECT& workArea);
    void hide();
    void place(const RECT& workArea);
    void refreshSwatchMarks();
    void rebuildBtns();
    void resize();
    void markSwatch(int index, bool on);
    void onSwatchClick(Nimb::Button* button);
    // The slot the rings mark: the outline colour while picking it, else the style's colour.
    int selectedSlot() const;

    Nimb::Canvas* hueCanvas = nullptr;
    std::vector<Nimb::Button*> buttons;
    std::vector<Nimb::Node*> rings;

protected:
    void resizeForScale() override { resize(); }
};

// The angular hue gradient of the custom slot around the canvas centre: red at the left, growing clockwise.
void paintHueSwatch(Nimb::Canvas* canvas);
// The process-wide custom colours of the system colour dialog.
COLORREF* customDialogColors();
