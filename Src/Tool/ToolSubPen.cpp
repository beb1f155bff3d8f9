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

bool markerPopupOpen(const ToolSub& bar) {
    return bar.nestedPanel && bar.nestedPanel->shown && bar.nestedPanel->mode == ToolNestedPanel::MarkerOpacity;
}

}  // namespace

void ToolSub::preparePenFor(ToolId tool) {
    if (tool == ToolId::Laser) {
        fadingInk = true;
        softPen = false;
        penDash = false;
    } else if (tool == ToolId::Pen) {
        fadingInk = false;
    }
}

Slider* ToolSub::showPenTools() {
    beginRow(ToolId::Pen);
    int base = 0;
    if (!fadingInk) {
        int designed = readToolDesignInt(L"pen", L"form", -1);
        if (designed == 3) {
            marker = true;
            penDash = softPen = false;
            base = 3;
        } else if (designed == 0 || designed == 1) {
            base = designed;
        }
        if (!marker) {
            if (designed == 0) {
                penDash = softPen = false;
            } else if (designed == 1) {
                softPen = true;
                penDash = false;
            } else if (designed == 2) {
                penDash = true;
                softPen = false;
            }
        }
    }
    if (softPen && penDash) penDash = false;
    if (fadingInk && (softPen || penDash)) softPen = penDash = false;
    sizeRow(fadingInk ? 0 : base == 3 ? 4 : 3, true, 0);

    if (!fadingInk) {
        std::vector<ToolForm> variants = toolVariantsExcept(ToolId::Pen, base);
        if (base == 3)
            if (const ToolDesc* pen = findToolDesc(ToolId::Pen); pen && pen->forms)
                for (const ToolForm& f : *pen->forms)
                    if (f.id == 3) variants.insert(variants.begin(), f);
        auto apply = [this] {
            if (host) host->applyToolSubStyle();
        };
        for (const ToolForm& form : variants) {
            if (form.id == 0) {
                plainPenToggle = addTipGlyphButton(barNode, L"\uE61A", L"tool.penDefault");
                if (plainPenToggle) plainPenToggle->clickEvent.add([this, apply](Button*) {
                    fadingInk = marker = softPen = penDash = false;
                    setButtonActive(dashToggle, false);
                    refreshPenForms();
                    refreshPenDash();
                    if (markerPopupOpen(*this)) closeNestedPopup();
                    apply();
                });
            } else if (form.id == 3) {
                markerToggle = addTipGlyphButton(barNode, L"\uE685", L"tool.marker");
                if (markerToggle) markerToggle->clickEvent.add([this, apply](Button*) {
                    bool popupOpen = markerPopupOpen(*this);
                    bool colorOpen = colorPanel && colorPanel->shown;
                    if (marker && popupOpen && !colorOpen) {
                        setMarker(false);
                        refreshPenForms();
                        refreshPenDash();
                    } else {
                        if (!marker) setMarker(true);
                        closePopups();
                        refreshPenForms();
                        if (!popupOpen && nestedPanel) {
                            nestedPanel->openPenOpacity(markerToggle);
                            refreshPopupButtons();
                        }
                    }
                    apply();
                });
                addCancelableOption([this] { return marker; }, [this] { setMarker(false); });
            } else if (form.id == 1) {
                softPenToggle = addTipGlyphButton(barNode, L"\uE64F", L"tool.softPen");
                if (softPenToggle) softPenToggle->clickEvent.add([this, apply](Button*) {
                    softPen = !softPen;
                    if (softPen) {
                        fadingInk = penDash = false;
                        setButtonActive(dashToggle, false);
                        setMarker(false);
                    }
                    refreshPenForms();
                    refreshPenDash();
                    apply();
                });
                addCancelableOption([this] { return softPen; }, [this] { softPen = false; });
            }
        }
        refreshPenForms();
        dashToggle = addTipGlyphButton(barNode, L"\uE60C", L"tool.dash");
        if (dashToggle) dashToggle->clickEvent.add([this, apply](Button*) {
            if (marker || softPen) return;
            penDash = !penDash;
            if (penDash) {
                fadingInk = softPen = false;
                setButtonActive(softPenToggle, false);
                setMarker(false);
            }
            setButtonActive(dashToggle, penDash);
            refreshPenDash();
            apply();
        });
        addCancelableOption([this] { return penDash; }, [this] { penDash = false; });
        refreshPenDash();
    }
    initColorTrigger();
    initSlider();
    return slider;
}

void ToolSub::setMarker(bool on) {
    if (marker == on) return;
    marker = on;
    setButtonActive(markerToggle, on);
    if (on) {
        softPen = fadingInk = penDash = false;
        setButtonActive(softPenToggle, false);
        setButtonActive(dashToggle, false);
        if (!hasSavedStyle) {
            int opacity = readToolDesignInt(L"marker", L"opacity", -1);
            if (opacity >= 0) markerOpacity = std::clamp(opacity, 10, 100);
            int width = readToolDesignInt(L"marker", L"width", -1);
            if (width >= 0) {
                currentWidth = std::clamp(float(width), widthMin, widthMax);
                moveSliderQuietly();
            }
        }
    } else {
        closeNestedPopup();
    }
    refreshPenDash();
}

void ToolSub::refreshPenForms() {
    setButtonActive(plainPenToggle, !marker && !softPen);
    setButtonActive(markerToggle, marker);
    setButtonActive(softPenToggle, softPen);
}

void ToolSub::refreshPenDash() {
    if (toolId != ToolId::Pen || !dashToggle) return;
    if (marker || softPen) {
        penDash = false;
        dimButton(dashToggle);
    } else {
        setButtonActive(dashToggle, penDash);
    }
}
