// The text tool's row: bold, italic and the outline stroke (whose popup holds the stroke colour and width), then
// the colour trigger and the font-size slider.
#include "Annot/AnnotHost.h"
#include "Tool/ToolColorPanel.h"
#include "Tool/ToolNestedPanel.h"
#include "Tool/ToolStyleConfig.h"
#include "Tool/ToolSub.h"

using namespace Nimb;

Slider* ToolSub::showTextTools() {
    bool fresh = toolId != ToolId::Text || !rowActive;
    beginRow(ToolId::Text);
    int designed = readToolDesignInt(L"text", L"form", -1);
    if (designed >= 0) {
        textBold = (designed & 1) != 0;
        textItalic = (designed & 2) != 0;
    }
    if (fresh) {
        textStroke = false;
        textStrokeWidth = 2;
        textStrokeColor = 5;
    }
    sizeRow(3, true, 0);
    boldToggle = makeToggleBtn(L"\uE62E", &textBold, L"tool.bold");
    italicToggle = makeToggleBtn(L"\uE625", &textItalic, L"tool.italic");
    strokeToggle = addTipGlyphButton(barNode, L"\uE687", L"tool.textStroke");
    setButtonActive(strokeToggle, textStroke);
    if (strokeToggle) strokeToggle->clickEvent.add([this](Button*) {
        bool strokeOpen = nestedPanel && nestedPanel->shown && nestedPanel->mode == ToolNestedPanel::TextStroke;
        bool otherOpen = nestedPanel && nestedPanel->shown && nestedPanel->mode != ToolNestedPanel::TextStroke;
        bool colorOpen = colorPanel && colorPanel->shown;
        if (!textStroke || !strokeOpen || colorOpen || otherOpen) {
            textStroke = true;
            setButtonActive(strokeToggle, true);
            closePopups();
            if (!strokeOpen && nestedPanel) {
                nestedPanel->openTextStroke(strokeToggle);
                refreshPopupButtons();
            }
        } else {
            textStroke = false;
            setButtonActive(strokeToggle, false);
            closeNestedPopup();
            closePopups();
        }
        if (host) host->applyToolSubStyle();
    });
    addCancelableOption([this] { return textBold; }, [this] { textBold = false; });
    addCancelableOption([this] { return textItalic; }, [this] { textItalic = false; });
    addCancelableOption([this] { return textStroke; },
                        [this] {
                            textStroke = false;
                            syncTextStrokeToggle();
                        });
    initColorTrigger();
    initSlider();
    syncTextStrokeToggle();
    return slider;
}
