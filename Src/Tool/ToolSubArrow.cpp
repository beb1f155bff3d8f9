// The arrow tool's two rows, which share the style entry "arrow": the arrow row (a plain-line switch and the arrow
// heads but the base one) and the line row (the line forms but the base one), both with dash and round cap.
#include <algorithm>

#include "Annot/AnnotHost.h"
#include "Tool/ToolStyleConfig.h"
#include "Tool/ToolSub.h"

using namespace Nimb;

namespace {

// The dash and round-cap toggles that close both rows, with their cancelable options.
void addDashAndCapToggles(ToolSub& bar) {
    // makeToggleBtn keeps the flag's address for its click handler, so the flag has to be a member
    // of the bar's own style.
    bar.toggles.arrowDash = bar.makeToggleBtn(L"\uE60C", &bar.shapeStyle().lineDash, L"tool.dash");
    // The lambdas hold the bar by reference and must not outlive it.
    bar.addCancelableOption([&bar] { return bar.shapeStyle().lineDash; },
                            [&bar] { bar.shapeStyle().lineDash = false; });
    bar.toggles.roundCap = bar.makeToggleBtn(L"\uE609", &bar.shapeStyle().roundCap, L"tool.roundCap");
    bar.addCancelableOption([&bar] { return bar.shapeStyle().roundCap; },
                            [&bar] { bar.shapeStyle().roundCap = false; });
}

}  // namespace

// Settles the head first, then builds the row around it. The row always opens with line mode off.
Slider* ToolSub::showArrowTools() {
    beginRow(ToolId::Arrow);
    style.lineMode = false;
    // The style's own value serves as the default of the read below, so it is put right first. The
    // two repairs differ: a 9 in the style becomes 0, a stored 9 is clamped to 4.
    if (style.arrowHead < 0 || style.arrowHead > 4) style.arrowHead = 0;
    style.arrowHead = std::clamp(readToolLastInt(L"arrow", L"head", style.arrowHead), 0, 4);
    loadToolWidth(ToolId::Arrow);
    // With a design entry the current head is the base and gets no button; without one head 0 is
    // left out, so any other current head shows as a lit button.
    int base = hasToolDesignEntry(L"arrow") ? style.arrowHead : 0;
    sizeRow(7, true, 0);

    toggles.lineMode = addTipGlyphButton(barNode, L"\uE60D", L"tool.lineDefault");
    if (toggles.lineMode) toggles.lineMode->clickEvent.add([this](Button*) {
        style.lineMode = !style.lineMode;
        // Switching line mode on starts from the plain form; the arrow head is kept in the style
        // and is merely no longer shown as active.
        if (style.lineMode) style.lineForm = LineForm::Plain;
        refreshArrowHeads();
        if (host) host->applyToolSubStyle();
    });
    for (const ToolForm& form : toolVariantsExcept(ToolId::Arrow, base))
        makeArrowHeadBtn(form.glyph ? form.glyph : L"\uE637", form.id,
                         form.labelKey ? form.labelKey : L"tool.arrowDefault");
    // Sets the look of the line switch even when the loop made no head button.
    refreshArrowHeads();
    addDashAndCapToggles(*this);
    initColorTrigger();
    initSlider();
    return slider;
}

// A form passed in wins and becomes the base; otherwise the last stored form is taken, and
// Dimension when there is none. The base stays fixed while the row is up.
Slider* ToolSub::showLineTools(std::optional<LineForm> form) {
    beginRow(ToolId::Arrow);
    style.lineMode = true;
    loadToolWidth(ToolId::Arrow);
    style.lineForm = LineForm::Dimension;
    LineForm base = LineForm::Dimension;
    if (form) {
        style.lineForm = base = *form;
    } else {
        int stored = readToolLastInt(L"line", L"form", -1);
        // Anything outside 1 to 5, including the -1 for "nothing stored", leaves Dimension in
        // place.
        if (stored >= 1 && stored <= 5) style.lineForm = base = LineForm(stored);
        // Runs after loadToolWidth, so a designed width replaces the loaded one, but only when
        // tool styles are not remembered and no form was passed in.
        if (!rememberToolStyle()) {
            int designed = readToolDesignInt(L"line", L"width", -1);
            if (designed >= 0) style.currentWidth = std::clamp(float(designed), style.widthMin, style.widthMax);
        }
    }
    lineBaseForm = base;
    sizeRow(6, true, 0);

    // The list holds plain pointers to buttons, so those of an earlier row must go before new ones
    // are added.
    lineFormButtons.clear();
    for (const ToolForm& variant : toolVariantsExcept(ToolId::Line, int(base))) {
        Button* b = addTipGlyphButton(barNode, variant.glyph ? variant.glyph : L"\uE60D",
                                      variant.labelKey ? variant.labelKey : L"tool.lineDefault");
        if (!b) continue;
        const LineForm id = LineForm(variant.id);
        lineFormButtons.emplace_back(b, id);
        b->clickEvent.add([this, id, base](Button*) {
            // Clicking the active form returns to the base, which has no button of its own. With
            // base 1, clicking form 3 twice gives 3 and then 1.
            style.lineForm = style.lineForm == id ? base : id;
            writeToolLastInt(L"line", L"form", int(style.lineForm));
            refreshLineForms();
            if (host) host->applyToolSubStyle();
        });
        // The reset goes to the designed form, or to Dimension without one; that can differ from
        // the base a click returns to.
        addCancelableOption(
            [this, id] { return style.lineForm == id; },
            [this] { style.lineForm = LineForm(readToolDesignInt(L"line", L"form", int(LineForm::Dimension))); });
    }
    addDashAndCapToggles(*this);
    refreshLineForms();
    initColorTrigger();
    initSlider();
    return slider;
}

// While the style holds the base form no button matches, so none is lit.
void ToolSub::refreshLineForms() {
    for (auto& [button, form] : lineFormButtons) setButtonActive(button, form == style.lineForm);
}
