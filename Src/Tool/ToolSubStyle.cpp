// The style the style bar holds: colours, widths, the variant key, copying it aside and back, the defaults, and
// the selection's style shown in its place (mixed values, the saved style, cancelable options).
#include <algorithm>
#include <cmath>

#include "Annot/AnnotHost.h"
#include "Annot/ShapeBase.h"
#include "Core/Setting.h"
#include "Tool/ToolColorPanel.h"
#include "Tool/ToolSub.h"

namespace {

// Keeps the current tool's colour and width, remembers both per tool name in two maps, and lets
// selected shapes borrow the same style record for a while. The user's own style has to be saved
// before shapes are loaded, because loading leaves the first shape's values in the record;
// restoring puts the saved copy back and redraws the controls. Options that can be cancelled are
// kept as pairs of a test and an off action. Float values within 0.01 of each other count as
// equal, so rounding noise does not show up as a mixed value.
bool differ(float a, float b) { return std::fabs(a - b) > 0.01f; }

}  // namespace

// ---- colour and width

void ToolSub::setColor(uint32_t rgba) {
    // Zero is taken as no colour and leaves the style as it was.
    if (rgba == 0) return;
    int index = -1;
    for (size_t i = 0; i < style.palette.size(); ++i)
        if (style.palette[i] == rgba) {
            index = int(i);
            break;
        }
    // A colour outside the palette goes into slot 6 and replaces the custom colour there, so the
    // palette must hold at least seven entries.
    if (index < 0) {
        style.customColor = rgba;
        style.palette[6] = rgba;
        index = 6;
    }
    // The slot is remembered, not the colour: two tools on slot 6 share whichever custom colour
    // was set last.
    if (style.toolId != ToolId::None) style.colorByTool[toolName(style.toolId)] = index;
    if (index != style.colorIndex) {
        style.colorIndex = index;
        if (colorPanel && colorPanel->shown) colorPanel->refreshSwatchMarks();
    }
    // Outside the test above because one custom colour replacing another keeps the index at 6 and
    // still changes what the trigger has to show.
    refreshColorTrigger();
}

// Takes and returns pixels but stores unscaled units. At scale 1.5 an emoji width of 450 px
// becomes 300 units, is clamped to 240, and comes back as 360 px. A tool without a width range
// gets its value back unchanged and nothing is stored.
float ToolSub::setToolWidth(ToolId tool, float widthPx) {
    float s = scale > 0 ? scale : 1;
    std::wstring key = toolName(tool);
    float lo, hi;
    // Emoji numbers have a key and range of their own, so resizing one does not overwrite the
    // width kept for the other number forms.
    if (tool == ToolId::Number && style.numberForm == NumberForm::Emoji) {
        key = L"numberEmoji";
        lo = 20;
        hi = 240;
    } else if (const WidthRange* r = findWidthRange(tool)) {
        lo = r->min;
        hi = r->max;
    } else {
        return widthPx;
    }
    float units = std::clamp(widthPx / s, lo, hi);
    style.widthByTool[key] = units;
    // The map is updated for whichever tool was passed; label and slider move only if that tool is
    // the one on the bar.
    if (tool == style.toolId) {
        style.currentWidth = units;
        refreshWidthLabel();
        moveSliderQuietly();
    }
    return units * s;
}

// Sets the key and limits first, since reading the saved width needs them. A width that
// readSavedWidth finds wins over the one in the map, which wins over the default. A tool without a
// range leaves the previous key and limits in place.
void ToolSub::loadToolWidth(ToolId tool) {
    const WidthRange* r = findWidthRange(tool);
    if (!r) return;
    style.widthKey = r->property;
    style.widthMin = r->min;
    style.widthMax = r->max;
    lookupWidth(tool);
    float saved = 0;
    if (readSavedWidth(toolName(tool), style.widthKey.c_str(), style.widthKey.c_str(), style.widthMin, style.widthMax,
                       &saved))
        style.currentWidth = saved;
}

void ToolSub::lookupWidth(ToolId tool) {
    const WidthRange* r = findWidthRange(tool);
    if (!r) return;
    float w = defaultToolWidth(tool, r->defaultValue);
    if (auto it = style.widthByTool.find(toolName(tool)); it != style.widthByTool.end()) w = it->second;
    // Clamped because neither the map nor the default is checked against this range before.
    style.currentWidth = std::clamp(w, r->min, r->max);
}

void ToolSub::persistWidth() {
    if (!rowActive || style.toolId == ToolId::None || style.widthKey.empty() || !rememberToolStyle()) return;
    // Stored as a whole number, so 3.6 is written as 4.
    Setting::instance->setToolLastInt(toolName(style.toolId), style.widthKey, int(std::lround(style.currentWidth)));
}

void ToolSub::loadDefaultStyle() {
    int rect = readToolLastInt(L"rect", L"form", 0);
    // One stored number feeds two fields: 1 sets the ellipse flag and leaves the form at Rounded,
    // 2 is a polygon, 3 a star, and other values give the rounded rectangle.
    style.ellipse = rect == 1;
    style.rectForm = rect == 2 ? RectForm::Polygon : rect == 3 ? RectForm::Star : RectForm::Rounded;
    style.rectFill = style.rectDash = false;
    style.cornerRadius = 0;
    style.rectOpacity = 100;
    style.arrowHead = readToolLastInt(L"arrow", L"head", 0);
    style.lineMode = false;
    style.lineForm = LineForm(readToolLastInt(L"line", L"form", int(LineForm::Dimension)));
    style.lineDash = style.roundCap = style.penDash = style.softPen = style.marker = false;
    int opacity = readToolDesignInt(L"marker", L"opacity", -1);
    // Negative means nothing was stored and gives 30; a stored 5 is raised to 10.
    style.markerOpacity = opacity < 0 ? 30 : std::clamp(opacity, 10, 100);
    int text = readToolDesignInt(L"text", L"form", 0);
    // The stored form is a bit mask: 1 is bold, 2 italic, 3 both.
    style.textBold = (text & 1) != 0;
    style.textItalic = (text & 2) != 0;
    style.textStroke = false;
    style.textStrokeWidth = 2;
    style.textStrokeColor = 5;
    style.highlightBorder = readToolDesignInt(L"highlight", L"border", 0) != 0;
    style.highlightEllipse = readToolDesignInt(L"highlight", L"form", 0) == 1;
    style.mosaicBlur = readToolDesignInt(L"mosaic", L"form", 0) == 1;
    const int number = readToolLastInt(L"number", L"form", 0);
    // The range is tested before the cast, so a stray number falls back to Digits instead of
    // becoming an enum value without a name.
    style.numberForm = number >= 0 && number <= 2 ? NumberForm(number) : NumberForm::Digits;
    style.numberNoTail = false;
    style.colorIndex = 0;
    // With both maps empty, lookupWidth falls back to the tool's default width.
    style.widthByTool.clear();
    style.colorByTool.clear();
    refreshPenDash();
}

// ---- selection sync

void ToolSub::saveStyleSnapshot() {
    // A second save while one is held does nothing. Otherwise going from one selection to the next
    // would replace the user's style with a shape's.
    if (snapshot.held) return;
    snapshot.style = style.record();
    snapshot.held = true;
}

void ToolSub::restoreStyleSnapshot() {
    if (!snapshot.held) return;
    snapshot.held = false;
    // Its refreshes still see the selection's values, so the controls are refreshed again below,
    // once the saved record is in place.
    clearSelectionStyle();
    // The three values a selection may have changed for good.
    ToolStyle s = snapshot.style;
    s.fadingInk = style.fadingInk;
    s.rectOpacity = style.rectOpacity;
    s.markerOpacity = style.markerOpacity;
    style.applyRecord(s);
    refreshToggles();
    refreshWidthLabel();
    moveSliderQuietly();
    refreshColorTrigger();
    syncTextStrokeToggle();
    refreshPopupButtons();
    if (style.toolId == ToolId::Number) refreshNumberInput();
}

// Changes the flags only; its callers follow up with refreshMixedMarks to update what is shown.
void ToolSub::clearMixedFlags() {
    style.mixedWidth = style.mixedColor = style.mixedDash = style.mixedRoundCap = style.mixedFill = style.mixedBold =
        style.mixedItalic = style.mixedStroke = style.mixedVariant = style.mixedCorner = style.mixedSidesOrPoints =
            style.mixedMosaicForm = style.mixedHighlightBorder = style.mixedHighlightEllipse = style.mixedNumberForm =
                style.mixedNoTail = false;
}

void ToolSub::clearSelectionStyle() {
    if (!style.selectionMode) return;
    style.selectionMode = false;
    clearMixedFlags();
    refreshToggles();
    refreshMixedMarks();
    refreshWidthLabel();
    refreshColorTrigger();
}

// Uses the bar's style as scratch space: each shape is expected to write its values there,
// record() copies them out, and the copy taken at the start undoes the loop. Afterwards the first
// record is compared with the rest to find mixed values, then shown.
void ToolSub::loadStyleFromShapes(const std::vector<ShapeBase*>& shapes) {
    ToolStyle own = style.record();
    std::vector<ToolStyle> records;
    std::vector<uint32_t> colors;
    for (ShapeBase* shape : shapes) {
        if (!shape) continue;
        shape->storeToolStyle();
        records.push_back(style.record());
        colors.push_back(shape->packedColor());
    }
    style.applyRecord(own);
    clearMixedFlags();
    // Null entries were skipped, so a list of nothing but nulls also ends here, with the earlier
    // style already back in place.
    if (records.empty()) {
        style.selectionMode = false;
        refreshToggles();
        refreshMixedMarks();
        return;
    }
    style.selectionMode = true;
    style.selectionVariantKey = variantKey();
    // Comparing with the first record is enough to find a difference. Widths of 4, 4 and 6 set the
    // mixed flag at the third, and the bar shows 4.
    const ToolStyle& a = records.front();
    for (size_t i = 1; i < records.size(); ++i) {
        const ToolStyle& b = records[i];
        if (differ(a.currentWidth, b.currentWidth) || a.widthKey != b.widthKey) style.mixedWidth = true;
        if (style.toolId == ToolId::Arrow) {
            style.mixedDash |= a.lineDash != b.lineDash;
            style.mixedRoundCap |= a.roundCap != b.roundCap;
            style.mixedVariant |= style.lineMode ? a.lineForm != b.lineForm : a.arrowHead != b.arrowHead;
        } else if (style.toolId == ToolId::Rect) {
            style.mixedDash |= a.rectDash != b.rectDash;
            style.mixedFill |= a.rectFill != b.rectFill;
            style.mixedVariant |= a.ellipse != b.ellipse || a.rectForm != b.rectForm;
            style.mixedCorner |= differ(a.cornerRadius, b.cornerRadius);
            style.mixedSidesOrPoints |= a.polygonSides != b.polygonSides || a.starPoints != b.starPoints;
        } else if (style.toolId == ToolId::Pen) {
            style.mixedDash |= a.penDash != b.penDash;
            style.mixedVariant |= a.marker != b.marker || a.softPen != b.softPen || a.fadingInk != b.fadingInk;
        } else if (style.toolId == ToolId::Text) {
            style.mixedBold |= a.textBold != b.textBold;
            style.mixedItalic |= a.textItalic != b.textItalic;
            style.mixedStroke |= a.textStroke != b.textStroke ||
                           (a.textStroke == b.textStroke && differ(a.textStrokeWidth, b.textStrokeWidth));
        } else if (style.toolId == ToolId::Mosaic) {
            style.mixedMosaicForm |= a.mosaicBlur != b.mosaicBlur;
        } else if (style.toolId == ToolId::Highlight) {
            style.mixedHighlightBorder |= a.highlightBorder != b.highlightBorder;
            style.mixedHighlightEllipse |= a.highlightEllipse != b.highlightEllipse;
        } else if (style.toolId == ToolId::Number) {
            style.mixedNumberForm |= a.numberForm != b.numberForm;
            style.mixedNoTail |= a.numberNoTail != b.numberNoTail;
        }
    }
    // Compared by packed value, not palette slot. There is one colour per record, so front()
    // exists here.
    for (uint32_t c : colors)
        if (c != colors.front()) style.mixedColor = true;
    style.applyRecord(a);
    moveSliderQuietly();
    refreshToggles();
    refreshWidthLabel();
    refreshColorTrigger();
    syncTextStrokeToggle();
    refreshPopupButtons();
    refreshMixedMarks();
    if (host) host->repaint();
}

void ToolSub::addCancelableOption(std::function<bool()> isOn, std::function<void()> turnOff) {
    options.push_back(CancelableOption{std::move(isOn), std::move(turnOff)});
}

// An option without a test counts as off.
bool ToolSub::hasCancelableOption() const {
    return std::any_of(options.begin(), options.end(), [](const CancelableOption& o) { return o.isOn && o.isOn(); });
}

// Walks back through the order of registration, which need not be the order in which the user
// switched things on. One option goes off per call; false means none was on.
bool ToolSub::cancelLatestOption() {
    for (auto it = options.rbegin(); it != options.rend(); ++it) {
        if (!it->isOn || !it->isOn()) continue;
        if (it->turnOff) it->turnOff();
        refreshToggles();
        if (style.toolId == ToolId::Number) refreshNumberInput();
        if (host) host->applyToolSubStyle();
        return true;
    }
    return false;
}
