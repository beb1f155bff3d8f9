// The text tool's row: bold, italic and the outline stroke (whose popup holds the stroke colour and width), then
// the colour trigger and the font-size slider.
#include "Annot/AnnotHost.h"
#include "Tool/ToolColorPanel.h"
#include "Tool/ToolNestedPanel.h"
#include "Tool/ToolStyleConfig.h"
#include "Tool/ToolSub.h"

using namespace Nimb;

// Builds the text row and returns its slider. Bold and italic are plain toggles bound to their
// flags, while the stroke button also drives a popup, so its click handler weighs the flag against
// which panels are open. Changes made by that handler reach the host through applyToolSubStyle.
Slider* ToolSub::showTextTools() {
    // Worked out before beginRow, while toolId and rowActive still describe the previous row.
    bool fresh = style.toolId != ToolId::Text || !rowActive;
    beginRow(ToolId::Text);
    // Minus one stands for no designed value and keeps the current flags; 2 gives italic without
    // bold.
    int designed = readToolDesignInt(L"text", L"form", -1);
    if (designed >= 0) {
        style.textBold = (designed & 1) != 0;
        style.textItalic = (designed & 2) != 0;
    }
    if (fresh) {
        style.textStroke = false;
        style.textStrokeWidth = 2;
        style.textStrokeColor = 5;
    }
    sizeRow(3, true, 0);
    toggles.bold = makeToggleBtn(L"\uE62E", &style.textBold, L"tool.bold");
    toggles.italic = makeToggleBtn(L"\uE625", &style.textItalic, L"tool.italic");
    toggles.stroke = addTipGlyphButton(barNode, L"\uE687", L"tool.textStroke");
    setButtonActive(toggles.stroke, style.textStroke);
    if (toggles.stroke) toggles.stroke->clickEvent.add([this](Button*) {
        bool strokeOpen = nestedPanel && nestedPanel->shown && nestedPanel->mode == ToolNestedPanel::TextStroke;
        bool otherOpen = nestedPanel && nestedPanel->shown && nestedPanel->mode != ToolNestedPanel::TextStroke;
        bool colorOpen = colorPanel && colorPanel->shown;
        // A click switches the stroke off only when it is on and its popup is the only panel open.
        // With the stroke on and the popup closed, the click brings the popup back.
        if (!style.textStroke || !strokeOpen || colorOpen || otherOpen) {
            style.textStroke = true;
            setButtonActive(toggles.stroke, true);
            closePopups();
            if (!strokeOpen && nestedPanel) {
                nestedPanel->openTextStroke(toggles.stroke);
                refreshPopupButtons();
            }
        } else {
            style.textStroke = false;
            setButtonActive(toggles.stroke, false);
            closeNestedPopup();
            closePopups();
        }
        if (host) host->applyToolSubStyle();
    });
    // Cancelling runs from the last entry, so stroke goes first, then italic, then bold.
    addCancelableOption([this] { return style.textBold; }, [this] { style.textBold = false; });
    addCancelableOption([this] { return style.textItalic; }, [this] { style.textItalic = false; });
    addCancelableOption([this] { return style.textStroke; },
                        [this] {
                            style.textStroke = false;
                            syncTextStrokeToggle();
                        });
    initColorTrigger();
    initSlider();
    syncTextStrokeToggle();
    return slider;
}
