// The mosaic row (the other form than the designed one: the blur overlay toggle or the plain mosaic button) and the
// highlight row (ellipse or rectangle form, the border toggle and the colour trigger), both ending with the slider.
#include <cmath>

#include "Annot/AnnotHost.h"
#include "Nimb/Lang.h"
#include "Tool/ToolStyleConfig.h"
#include "Tool/ToolSub.h"

using namespace Nimb;

// Each row is built in a fixed order: beginRow, then the designed values are copied into the
// style, sizeRow, the buttons, their cancelable options and at last the slider. A click writes
// straight into the style, repaints the button and has the host apply the style. The button
// pointers kept in toggles let refreshToggles bring the looks in line later. The blur toggle keeps
// its layers, alpha and flag in members of the bar, so there can be one such toggle at a time.
Slider* ToolSub::showMosaicTools() {
    beginRow(ToolId::Mosaic);
    // The default -1 tells "nothing designed" from form 0; without a design the style keeps its
    // current form and form 0 is the one left out.
    int designed = readToolDesignInt(L"mosaic", L"form", -1);
    int excluded = 0;
    if (designed >= 0) {
        style.mosaicBlur = designed == 1;
        excluded = designed == 1 ? 1 : 0;
    }
    sizeRow(1, false, 0);
    // The form left out is the one the row starts from: a design of 1 makes blur the base and
    // offers the plain button, while 0 or no design offers the blur toggle.
    for (const ToolForm& form : toolVariantsExcept(ToolId::Mosaic, excluded)) {
        if (form.id == 1) {
            makeOverlayToggleBtn(L"\uE633", L"\uE627", 0.25f, &style.mosaicBlur, L"tool.blur");
            continue;
        }
        Button* b = addTipGlyphButton(barNode, form.glyph ? form.glyph : L"\uE628",
                                      form.labelKey ? form.labelKey : L"tool.mosaic");
        // This button stands for the flag being false, hence the negation.
        setButtonActive(b, !style.mosaicBlur);
        toggles.mosaicForm = b;
        variantButton = b;
        // The click sets the form instead of flipping it, so a second click leaves the plain
        // mosaic on.
        if (b) b->clickEvent.add([this](Button*) {
            style.mosaicBlur = false;
            setButtonActive(variantButton, true);
            if (host) host->applyToolSubStyle();
        });
    }
    // Here a missing design counts as form 0. With a design of 1 and the plain form chosen, false
    // differs from true, so the option is active and its reset sets blur again.
    addCancelableOption([this] { return style.mosaicBlur != (readToolDesignInt(L"mosaic", L"form", 0) == 1); },
                        [this] { style.mosaicBlur = readToolDesignInt(L"mosaic", L"form", 0) == 1; });
    // This has to follow the buttons, because initSlider runs refreshMixedMarks, which dims the
    // ones already made when the selection is mixed.
    initSlider();
    return slider;
}

// Stacks two glyphs over a button whose own label stays empty: one in full colour, one at the
// given alpha. The flag's address is kept in the bar, so the flag must live as long as the row.
Button* ToolSub::makeOverlayToggleBtn(const std::wstring& glyph, const std::wstring& overlayGlyph, float alpha,
                                      bool* flag, const std::wstring& tipKey) {
    Button* button = addTipGlyphButton(barNode, L"", nullptr);
    if (!button) return nullptr;
    Node* layers = button->add<Node>();
    layers->setPositionType(Flex::Absolute);
    for (int edge : {Flex::EdgeLeft, Flex::EdgeTop, Flex::EdgeRight, Flex::EdgeBottom}) layers->setPosition(edge, 0);
    // The order counts: paintOverlayToggle paints entry 0 solid and entry 1 faint.
    overlayLayers = {addGlyphLayer(layers, glyph), addGlyphLayer(layers, overlayGlyph)};
    variantButton = button;
    // The alpha must be set before the first paint below, which reads it.
    overlayAlpha = alpha;
    overlayFlag = flag;
    paintOverlayToggle(flag && *flag);
    if (tip) tip->bind(button, tr(tipKey));
    button->clickEvent.add([this](Button*) {
        // The handler goes through the member, not the parameter, so it flips whatever flag the
        // bar holds at the time of the click.
        if (!overlayFlag) return;
        *overlayFlag = !*overlayFlag;
        paintOverlayToggle(*overlayFlag);
        if (host) host->applyToolSubStyle();
    });
    return button;
}

// Follows the same scheme as the mosaic row, but the form and the border have separate designed
// values, and either may be absent without affecting the other.
Slider* ToolSub::showHighlightTools() {
    beginRow(ToolId::Highlight);
    int designed = readToolDesignInt(L"highlight", L"form", -1);
    int excluded = 0;
    if (designed >= 0) {
        style.highlightEllipse = designed == 1;
        excluded = designed == 1 ? 1 : 0;
    }
    int border = readToolDesignInt(L"highlight", L"border", -1);
    if (border >= 0) style.highlightBorder = border == 1;
    sizeRow(2, true, 0);
    for (const ToolForm& form : toolVariantsExcept(ToolId::Highlight, excluded)) {
        if (form.id == 1) {
            // The ellipse button is a true toggle, so clicking it twice returns to the rectangle;
            // the rectangle button further down can only switch the ellipse off.
            toggles.highlightEllipse = makeToggleBtn(form.glyph ? form.glyph : L"\uE605", &style.highlightEllipse,
                                                   form.labelKey ? form.labelKey : L"tool.highlightEllipse");
            variantButton = toggles.highlightEllipse;
            continue;
        }
        Button* b = addTipGlyphButton(barNode, form.glyph ? form.glyph : L"\uE632",
                                      form.labelKey ? form.labelKey : L"tool.highlightRect");
        setButtonActive(b, !style.highlightEllipse);
        toggles.highlightRect = b;
        variantButton = b;
        if (b) b->clickEvent.add([this](Button* clicked) {
            style.highlightEllipse = false;
            setButtonActive(clicked, true);
            if (host) host->applyToolSubStyle();
        });
    }
    // Compares with the designed form, not with a fixed one: with a design of 1 the ellipse is the
    // base, and choosing the rectangle makes the option active.
    addCancelableOption(
        [this] { return style.highlightEllipse != (readToolDesignInt(L"highlight", L"form", 0) == 1); },
        [this] { style.highlightEllipse = readToolDesignInt(L"highlight", L"form", 0) == 1; });
    toggles.highlightBorder = makeToggleBtn(L"\uE615", &style.highlightBorder, L"tool.highlightBorder");
    addCancelableOption([this] { return style.highlightBorder; }, [this] { style.highlightBorder = false; });
    // The trigger must exist before initSlider, whose mixed marks may grey its swatch; built
    // afterwards, it would paint the plain colour over that.
    initColorTrigger();
    initSlider();
    return slider;
}
