// The pen row, shared by the pen and the laser: plain pen, marker (with its opacity popup) and soft pen but the
// designed base form, and dashes; the laser shows only the colour trigger and the width slider.
#include <algorithm>

#include "Annot/AnnotHost.h"
#include "Annot/ToolTable.h"
#include "Tool/ToolColorPanel.h"
#include "Tool/ToolNestedPanel.h"
#include "Tool/ToolStyleConfig.h"
#include "Tool/ToolSub.h"

using namespace Nimb;

namespace {

// Builds the row for pen and laser ink and keeps the ink flags in style from clashing.
// preparePenFor sets fadingInk for the tool and has to run before showPenTools, which reads it to
// decide whether form buttons are made at all. The click handlers change the flags, refresh the
// buttons and then pass the style to the host. Marker, soft pen, dash and fading ink exclude one
// another there: switching one on clears the other three. setMarker, refreshPenForms and
// refreshPenDash are the shared steps that bring flags, buttons and popup into line.
bool markerPopupOpen(const ToolSub& bar) {
    return bar.nestedPanel && bar.nestedPanel->shown && bar.nestedPanel->mode == ToolNestedPanel::MarkerOpacity;
}

}  // namespace

// The laser also gives up soft pen and dash, while the pen only drops the fading ink. The marker
// flag is left alone, and other tools change nothing.
void ToolSub::preparePenFor(ToolId tool) {
    if (tool == ToolId::Laser) {
        style.fadingInk = true;
        style.softPen = false;
        style.penDash = false;
    } else if (tool == ToolId::Pen) {
        style.fadingInk = false;
    }
}

Slider* ToolSub::showPenTools() {
    beginRow(ToolId::Pen);
    int base = 0;
    if (!style.fadingInk) {
        // A designed form of 3 forces the marker on. 0 and 1 name the form whose button is left
        // out; 2 means dashes, which have their own toggle, so the base stays 0. Without a
        // designed form the current flags hold.
        int designed = readToolDesignInt(L"pen", L"form", -1);
        if (designed == 3) {
            style.marker = true;
            style.penDash = style.softPen = false;
            base = 3;
        } else if (designed == 0 || designed == 1) {
            base = designed;
        }
        // A marker that is already on outranks the designed form, so soft pen and dash are not set
        // from it here.
        if (!style.marker) {
            if (designed == 0) {
                style.penDash = style.softPen = false;
            } else if (designed == 1) {
                style.softPen = true;
                style.penDash = false;
            } else if (designed == 2) {
                style.penDash = true;
                style.softPen = false;
            }
        }
    }
    // Settles flags that clash on entry: soft pen wins over dash, and fading ink wins over both.
    if (style.softPen && style.penDash) style.penDash = false;
    if (style.fadingInk && (style.softPen || style.penDash)) style.softPen = style.penDash = false;
    // The count matches the buttons made below: none for fading ink, three for base 0 (marker,
    // soft pen, dash), and four for base 3, where the marker's own button is kept.
    sizeRow(style.fadingInk ? 0 : base == 3 ? 4 : 3, true, 0);

    if (!style.fadingInk) {
        std::vector<ToolForm> variants = toolVariantsExcept(ToolId::Pen, base);
        // The marker is put back in front even as the base form, because its button is the one
        // here that opens the opacity popup.
        if (base == 3)
            if (const ToolDesc* pen = findToolDesc(ToolId::Pen); pen && pen->forms)
                for (const ToolForm& f : *pen->forms)
                    if (f.id == 3) variants.insert(variants.begin(), f);
        auto apply = [this] {
            if (host) host->applyToolSubStyle();
        };
        for (const ToolForm& form : variants) {
            if (form.id == 0) {
                toggles.plainPen = addTipGlyphButton(barNode, L"\uE61A", L"tool.penDefault");
                if (toggles.plainPen) toggles.plainPen->clickEvent.add([this, apply](Button*) {
                    // The marker flag is cleared directly and not through setMarker, so the
                    // handler has to close the opacity popup itself.
                    style.fadingInk = style.marker = style.softPen = style.penDash = false;
                    setButtonActive(toggles.dash, false);
                    refreshPenForms();
                    refreshPenDash();
                    if (markerPopupOpen(*this)) closeNestedPopup();
                    apply();
                });
            } else if (form.id == 3) {
                toggles.marker = addTipGlyphButton(barNode, L"\uE685", L"tool.marker");
                if (toggles.marker) toggles.marker->clickEvent.add([this, apply](Button*) {
                    // Both states are read before closePopups can change them. With the marker on
                    // and only its popup open, a click turns the marker off. Otherwise the marker
                    // is on afterwards, and the popup opens only if it was closed before the
                    // click.
                    bool popupOpen = markerPopupOpen(*this);
                    bool colorOpen = colorPanel && colorPanel->shown;
                    if (style.marker && popupOpen && !colorOpen) {
                        setMarker(false);
                        refreshPenForms();
                        refreshPenDash();
                    } else {
                        if (!style.marker) setMarker(true);
                        closePopups();
                        refreshPenForms();
                        if (!popupOpen && nestedPanel) {
                            nestedPanel->openPenOpacity(toggles.marker);
                            refreshPopupButtons();
                        }
                    }
                    apply();
                });
                addCancelableOption([this] { return style.marker; }, [this] { setMarker(false); });
            } else if (form.id == 1) {
                toggles.softPen = addTipGlyphButton(barNode, L"\uE64F", L"tool.softPen");
                if (toggles.softPen) toggles.softPen->clickEvent.add([this, apply](Button*) {
                    style.softPen = !style.softPen;
                    if (style.softPen) {
                        style.fadingInk = style.penDash = false;
                        setButtonActive(toggles.dash, false);
                        // Turning the marker off leaves softPen as just set; only switching the
                        // marker on would clear it.
                        setMarker(false);
                    }
                    refreshPenForms();
                    refreshPenDash();
                    apply();
                });
                addCancelableOption([this] { return style.softPen; }, [this] { style.softPen = false; });
            }
        }
        refreshPenForms();
        // Made after the form buttons, and refreshPenDash has to follow because it does nothing
        // without this button.
        toggles.dash = addTipGlyphButton(barNode, L"\uE60C", L"tool.dash");
        if (toggles.dash) toggles.dash->clickEvent.add([this, apply](Button*) {
            // Clicks are ignored while marker or soft pen is on, in line with the dimmed look from
            // refreshPenDash.
            if (style.marker || style.softPen) return;
            style.penDash = !style.penDash;
            if (style.penDash) {
                style.fadingInk = style.softPen = false;
                setButtonActive(toggles.softPen, false);
                setMarker(false);
            }
            setButtonActive(toggles.dash, style.penDash);
            refreshPenDash();
            apply();
        });
        addCancelableOption([this] { return style.penDash; }, [this] { style.penDash = false; });
        refreshPenDash();
    }
    initColorTrigger();
    initSlider();
    return slider;
}

void ToolSub::setMarker(bool on) {
    // Without a real change nothing below runs, so setting the marker on twice doesn't reset a
    // width or opacity picked since.
    if (style.marker == on) return;
    style.marker = on;
    setButtonActive(toggles.marker, on);
    if (on) {
        style.softPen = style.fadingInk = style.penDash = false;
        setButtonActive(toggles.softPen, false);
        setButtonActive(toggles.dash, false);
        // While a snapshot is held, the current opacity and width are kept instead of the designed
        // ones. A negative value means none is designed; an opacity of 5 is raised to 10.
        if (!snapshot.held) {
            int opacity = readToolDesignInt(L"marker", L"opacity", -1);
            if (opacity >= 0) style.markerOpacity = std::clamp(opacity, 10, 100);
            int width = readToolDesignInt(L"marker", L"width", -1);
            if (width >= 0) {
                style.currentWidth = std::clamp(float(width), style.widthMin, style.widthMax);
                moveSliderQuietly();
            }
        }
    } else {
        closeNestedPopup();
    }
    refreshPenDash();
}

void ToolSub::refreshPenForms() {
    // Plain pen also shows as active with dashes on, since only marker and soft pen are tested.
    setButtonActive(toggles.plainPen, !style.marker && !style.softPen);
    setButtonActive(toggles.marker, style.marker);
    setButtonActive(toggles.softPen, style.softPen);
}

// More than a redraw: with marker or soft pen on it also clears penDash, so the dash doesn't come
// back when they are switched off.
void ToolSub::refreshPenDash() {
    if (style.toolId != ToolId::Pen || !toggles.dash) return;
    if (style.marker || style.softPen) {
        style.penDash = false;
        dimButton(toggles.dash);
    } else {
        setButtonActive(toggles.dash, style.penDash);
    }
}
