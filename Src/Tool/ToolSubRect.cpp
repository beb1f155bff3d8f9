// The rect tool's row: the outline forms (rectangle, ellipse, polygon, star) but the base one, the opacity popup,
// fill, dashed outline and rounded corners, then the colour trigger and the width slider.
#include <algorithm>

#include "Annot/AnnotHost.h"
#include "Nimb/Lang.h"
#include "Tool/ToolNestedPanel.h"
#include "Tool/ToolStyleConfig.h"
#include "Tool/ToolSub.h"

using namespace Nimb;

namespace {

// The stored outline form: 0 rectangle, 1 ellipse, 2 polygon, 3 star.
void applyRectForm(ToolSub& bar, int form) {
    // The ellipse is a flag of its own, so form 1 leaves rectForm at Rounded; any form but 2 and 3
    // does the same.
    bar.shapeStyle().ellipse = form == 1;
    bar.shapeStyle().rectForm = form == 2 ? RectForm::Polygon : form == 3 ? RectForm::Star : RectForm::Rounded;
}

int rectFormOf(const ToolSub& bar) {
    // The ellipse flag outranks rectForm: with ellipse set and rectForm at Star the result is 1,
    // as refreshRectForms also shows it.
    if (bar.shapeStyle().ellipse) return 1;
    return bar.shapeStyle().rectForm == RectForm::Polygon ? 2 : bar.shapeStyle().rectForm == RectForm::Star ? 3 : 0;
}

bool nestedOpen(const ToolSub& bar, int mode) {
    return bar.nestedPanel && bar.nestedPanel->shown && bar.nestedPanel->mode == mode;
}

}  // namespace

Slider* ToolSub::showRectTools() {
    // A rect row that is already up is kept as it is: its buttons are not made twice and the
    // stored form is not read again over the current one.
    if (style.toolId == ToolId::Rect && rowActive && visible) return slider;
    beginRow(ToolId::Rect);
    int stored = readToolLastInt(L"rect", L"form", -1);
    int base = 0;
    // With no stored form the style keeps its shape and the rectangle is the base, the form that
    // gets no button.
    if (stored >= 0) {
        applyRectForm(*this, stored);
        base = std::min(stored, 3);
    }
    // A negative value means nothing is stored and keeps the current count. Others are held within
    // 3 to 20, so 2 becomes 3 and 25 becomes 20.
    if (int sides = readToolLastInt(L"rect", L"sides", -1); sides >= 0) style.polygonSides = std::clamp(sides, 3, 20);
    if (int points = readToolLastInt(L"rect", L"points", -1); points >= 0) style.starPoints = std::clamp(points, 3, 20);
    // Fill and dashed outline exclude each other; if both come in set, fill wins.
    if (style.rectFill && style.rectDash) style.rectDash = false;
    // Seven buttons: three of the four forms, then opacity, fill, dash and corner.
    sizeRow(7, true, 0);
    addRectFormButtons(base);
    addRectOptionButtons();
    // Runs after both groups are made, because it sets the state of the form buttons and of the
    // corner button.
    refreshRectForms();
    initColorTrigger();
    initSlider();
    return slider;
}

// The outline forms but the base one: ellipse toggle, polygon and star buttons that open the sides popup, and the
// plain rectangle.
void ToolSub::addRectFormButtons(int base) {
    auto apply = [this] {
        if (host) host->applyToolSubStyle();
    };
    // Polygon and star share one popup mode, so the panel's star flag has to match as well.
    auto sidesOpenFor = [this](bool star) {
        return nestedOpen(*this, ToolNestedPanel::ShapeSides) && nestedPanel->star == star;
    };
    for (const ToolForm& form : toolVariantsExcept(ToolId::Rect, base)) {
        int id = form.id;
        if (id == 1) {
            toggles.ellipse = makeToggleBtn(L"\uE605", &style.ellipse, L"tool.ellipse");
            if (!toggles.ellipse) continue;
            // The handler doesn't flip the flag; that is left to makeToggleBtn, which holds its
            // address. It only clears a polygon or star, closes their sides popup and stores the
            // result: 1 with the ellipse on.
            toggles.ellipse->clickEvent.add([this](Button*) {
                if (style.ellipse) {
                    style.rectForm = RectForm::Rounded;
                    refreshRectForms();
                    if (nestedOpen(*this, ToolNestedPanel::ShapeSides)) closeNestedPopup();
                }
                writeToolLastInt(L"rect", L"form", rectFormOf(*this));
                refreshPopupButtons();
            });
            // Cancelling goes back to the designed form, or the rectangle if there is none, and
            // does not overwrite the last used form.
            addCancelableOption([this] { return style.ellipse; },
                                [this] { applyRectForm(*this, readToolDesignInt(L"rect", L"form", 0)); });
        } else if (id == 2 || id == 3) {
            bool star = id == 3;
            Button* b = addTipGlyphButton(barNode, star ? L"\uE681" : L"\uE680",
                                          star ? L"tool.star" : L"tool.polygon");
            (star ? popupButtons.star : popupButtons.polygon) = b;
            if (!b) continue;
            b->clickEvent.add([this, star, sidesOpenFor, apply](Button* clicked) {
                closePopups();
                // If this shape's own sides popup is still shown after closePopups, the click
                // gives the shape up for the plain rectangle. Otherwise the shape is chosen and
                // its popup opened; the star button also gets there while the popup shows the
                // polygon.
                if (sidesOpenFor(star)) {
                    closeNestedPopup();
                    style.ellipse = false;
                    style.rectForm = RectForm::Rounded;
                    writeToolLastInt(L"rect", L"form", 0);
                    refreshRectForms();
                } else {
                    style.ellipse = false;
                    // The ellipse flag was cleared directly and not through its toggle, so the
                    // button is brought into line by hand.
                    setButtonActive(toggles.ellipse, false);
                    style.rectForm = star ? RectForm::Star : RectForm::Polygon;
                    writeToolLastInt(L"rect", L"form", star ? 3 : 2);
                    refreshRectForms();
                    if (nestedPanel) nestedPanel->openShapeSides(clicked, star);
                    refreshPopupButtons();
                }
                apply();
            });
            RectForm shapeForm = star ? RectForm::Star : RectForm::Polygon;
            // rectForm alone is not enough, since the ellipse flag hides whatever form it holds.
            addCancelableOption([this, shapeForm] { return !style.ellipse && style.rectForm == shapeForm; },
                                [this] { applyRectForm(*this, readToolDesignInt(L"rect", L"form", 0)); });
        } else {
            // Reached only when the base is not the rectangle, which would otherwise have no
            // button to return to.
            rectBtn = addTipGlyphButton(barNode, L"\uE632", L"tool.rectDefault");
            if (!rectBtn) continue;
            rectBtn->clickEvent.add([this, apply](Button*) {
                closePopups();
                style.ellipse = false;
                style.rectForm = RectForm::Rounded;
                writeToolLastInt(L"rect", L"form", 0);
                refreshRectForms();
                refreshPopupButtons();
                if (nestedOpen(*this, ToolNestedPanel::ShapeSides)) closeNestedPopup();
                apply();
            });
            addCancelableOption(
                [this] {
                    // Tested by exclusion, so any form that is neither polygon nor star counts as
                    // the rectangle, as in rectFormOf.
                    return !style.ellipse && style.rectForm != RectForm::Polygon && style.rectForm != RectForm::Star;
                },
                [this] { applyRectForm(*this, readToolDesignInt(L"rect", L"form", 0)); });
        }
    }
}

// The opacity popup button and the fill, dashed outline and rounded corner toggles.
void ToolSub::addRectOptionButtons() {
    auto apply = [this] {
        if (host) host->applyToolSubStyle();
    };
    popupButtons.rectOpacity = addTipGlyphButton(barNode, L"\uE66B", L"tool.opacity");
    // Opening or closing the popup changes no style, so unlike the toggles below this handler
    // doesn't call the host.
    if (popupButtons.rectOpacity) popupButtons.rectOpacity->clickEvent.add([this](Button* b) {
        closePopups();
        if (nestedOpen(*this, ToolNestedPanel::RectOpacity)) closeNestedPopup();
        else if (nestedPanel) nestedPanel->openRectOpacity(b);
        refreshPopupButtons();
    });

    toggles.fill = addTipGlyphButton(barNode, L"\uE629", L"tool.rectFill");
    setButtonActive(toggles.fill, style.rectFill);
    // Switching fill on switches the dashed outline off; switching it off does not bring the dash
    // back. toggles.dash is looked up at the click, as that button is made only after this one.
    if (toggles.fill) toggles.fill->clickEvent.add([this, apply](Button* b) {
        style.rectFill = !style.rectFill;
        if (style.rectFill) {
            style.rectDash = false;
            setButtonActive(toggles.dash, false);
        }
        setButtonActive(b, style.rectFill);
        apply();
    });
    addCancelableOption([this] { return style.rectFill; }, [this] { style.rectFill = false; });

    toggles.dash = addTipGlyphButton(barNode, L"\uE615", L"tool.dash");
    setButtonActive(toggles.dash, style.rectDash);
    // The mirror of the fill handler: dashes on clears the fill, so the two are never both on
    // after a click.
    if (toggles.dash) toggles.dash->clickEvent.add([this, apply](Button* b) {
        style.rectDash = !style.rectDash;
        if (style.rectDash) {
            style.rectFill = false;
            setButtonActive(toggles.fill, false);
        }
        setButtonActive(b, style.rectDash);
        apply();
    });
    addCancelableOption([this] { return style.rectDash; }, [this] { style.rectDash = false; });

    toggles.corner =
        addTipGlyphButton(barNode, L"\uE61E", style.ellipse ? L"tool.roundCornerEllipse" : L"tool.roundCorner");
    if (toggles.corner) toggles.corner->clickEvent.add([this, apply](Button*) {
        // The ellipse has no corners to round, so the click is ignored while refreshCornerBtn
        // shows the button dimmed.
        if (style.ellipse) return;
        closePopups();
        if (nestedOpen(*this, ToolNestedPanel::Corner)) {
            closeNestedPopup();
            style.cornerRadius = 0;
            refreshPopupButtons();
        } else {
            // Starting from 0, the last radius comes back, or 10 if there is none: a last radius
            // of 24 gives 24. A radius already above 0 is kept and only the popup opens.
            if (style.cornerRadius <= 0) style.cornerRadius = style.lastCornerRadius > 0 ? style.lastCornerRadius : 10;
            refreshPopupButtons();
            if (nestedPanel) nestedPanel->openCorner(toggles.corner);
        }
        apply();
    });
    addCancelableOption([this] { return style.cornerRadius > 0; },
                        [this] {
                            // The radius is saved before it is cleared, so a cancelled 18 comes
                            // back at the next click on the corner button.
                            style.lastCornerRadius = style.cornerRadius;
                            style.cornerRadius = 0;
                            closeNestedPopup();
                        });
}

void ToolSub::refreshRectForms() {
    // Exactly one of the four conditions holds, so one form at most is lit; the base form has no
    // button in the row.
    setButtonActive(rectBtn, !style.ellipse && style.rectForm != RectForm::Polygon && style.rectForm != RectForm::Star);
    setButtonActive(popupButtons.polygon, style.rectForm == RectForm::Polygon && !style.ellipse);
    setButtonActive(popupButtons.star, style.rectForm == RectForm::Star && !style.ellipse);
    setButtonActive(toggles.ellipse, style.ellipse);
    // The corner button depends on the ellipse flag, so it has to follow each change of form.
    refreshCornerBtn();
}

// Only the look changes: the radius is kept while the ellipse is on, and the button lights up
// again for it once another form is chosen.
void ToolSub::refreshCornerBtn() {
    if (!toggles.corner) return;
    if (style.ellipse) dimButton(toggles.corner);
    else setButtonActive(toggles.corner, style.cornerRadius > 0);
}
