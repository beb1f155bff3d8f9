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

bool differ(float a, float b) { return std::fabs(a - b) > 0.01f; }

}  // namespace

// ---- colour and width

void ToolSub::setColor(uint32_t rgba) {
    if (rgba == 0) return;
    int index = -1;
    for (size_t i = 0; i < palette.size(); ++i)
        if (palette[i] == rgba) {
            index = int(i);
            break;
        }
    if (index < 0) {
        customColor = rgba;
        palette[6] = rgba;
        index = 6;
    }
    if (toolId != ToolId::None) colorByTool[toolName(toolId)] = index;
    if (index != colorIndex) {
        colorIndex = index;
        if (colorPanel && colorPanel->shown) colorPanel->refreshSwatchMarks();
    }
    refreshColorTrigger();
}

float ToolSub::setToolWidth(ToolId tool, float widthPx) {
    float s = scale > 0 ? scale : 1;
    std::wstring key = toolName(tool);
    float lo, hi;
    if (tool == ToolId::Number && numberForm == NumberForm::Emoji) {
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
    widthByTool[key] = units;
    if (tool == toolId) {
        currentWidth = units;
        refreshWidthLabel();
        moveSliderQuietly();
    }
    return units * s;
}

void ToolSub::loadToolWidth(ToolId tool) {
    const WidthRange* r = findWidthRange(tool);
    if (!r) return;
    widthKey = r->property;
    widthMin = r->min;
    widthMax = r->max;
    lookupWidth(tool);
    float saved = 0;
    if (readSavedWidth(toolName(tool), widthKey.c_str(), widthKey.c_str(), widthMin, widthMax, &saved))
        currentWidth = saved;
}

void ToolSub::lookupWidth(ToolId tool) {
    const WidthRange* r = findWidthRange(tool);
    if (!r) return;
    float w = defaultToolWidth(tool, r->defaultValue);
    if (auto it = widthByTool.find(toolName(tool)); it != widthByTool.end()) w = it->second;
    currentWidth = std::clamp(w, r->min, r->max);
}

void ToolSub::persistWidth() {
    if (!rowActive || toolId == ToolId::None || widthKey.empty() || !rememberToolStyle()) return;
    Setting::instance->setToolLastInt(toolName(toolId), widthKey, int(std::lround(currentWidth)));
}

void ToolSub::loadDefaultStyle() {
    int rect = readToolLastInt(L"rect", L"form", 0);
    ellipse = rect == 1;
    rectForm = rect == 2 ? RectForm::Polygon : rect == 3 ? RectForm::Star : RectForm::Rounded;
    rectFill = rectDash = false;
    cornerRadius = 0;
    rectOpacity = 100;
    arrowHead = readToolLastInt(L"arrow", L"head", 0);
    lineMode = false;
    lineForm = LineForm(readToolLastInt(L"line", L"form", int(LineForm::Dimension)));
    lineDash = roundCap = penDash = softPen = marker = false;
    int opacity = readToolDesignInt(L"marker", L"opacity", -1);
    markerOpacity = opacity < 0 ? 30 : std::clamp(opacity, 10, 100);
    int text = readToolDesignInt(L"text", L"form", 0);
    textBold = (text & 1) != 0;
    textItalic = (text & 2) != 0;
    textStroke = false;
    textStrokeWidth = 2;
    textStrokeColor = 5;
    highlightBorder = readToolDesignInt(L"highlight", L"border", 0) != 0;
    highlightEllipse = readToolDesignInt(L"highlight", L"form", 0) == 1;
    mosaicBlur = readToolDesignInt(L"mosaic", L"form", 0) == 1;
    const int number = readToolLastInt(L"number", L"form", 0);
    numberForm = number >= 0 && number <= 2 ? NumberForm(number) : NumberForm::Digits;
    numberNoTail = false;
    colorIndex = 0;
    widthByTool.clear();
    colorByTool.clear();
    refreshPenDash();
}

// ---- selection sync

void ToolSub::saveStyleSnapshot() {
    if (hasSavedStyle) return;
    savedStyle = style.record();
    hasSavedStyle = true;
}

void ToolSub::restoreStyleSnapshot() {
    if (!hasSavedStyle) return;
    hasSavedStyle = false;
    clearSelectionStyle();
    // The three values a selection may have changed for good.
    ToolStyle s = savedStyle;
    s.fadingInk = fadingInk;
    s.rectOpacity = rectOpacity;
    s.markerOpacity = markerOpacity;
    style.applyRecord(s);
    refreshToggles();
    refreshWidthLabel();
    moveSliderQuietly();
    refreshColorTrigger();
    syncTextStrokeToggle();
    refreshPopupButtons();
    if (toolId == ToolId::Number) refreshNumberInput();
}

void ToolSub::clearMixedFlags() {
    mixedWidth = mixedColor = mixedDash = mixedRoundCap = mixedFill = mixedBold = mixedItalic = mixedStroke =
        mixedVariant = mixedCorner = mixedSidesOrPoints = mixedMosaicForm = mixedHighlightBorder =
            mixedHighlightEllipse = mixedNumberForm = mixedNoTail = false;
}

void ToolSub::clearSelectionStyle() {
    if (!selectionMode) return;
    selectionMode = false;
    clearMixedFlags();
    refreshToggles();
    refreshMixedMarks();
    refreshWidthLabel();
    refreshColorTrigger();
}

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
    if (records.empty()) {
        selectionMode = false;
        refreshToggles();
        refreshMixedMarks();
        return;
    }
    selectionMode = true;
    selectionVariantKey = variantKey();
    const ToolStyle& a = records.front();
    for (size_t i = 1; i < records.size(); ++i) {
        const ToolStyle& b = records[i];
        if (differ(a.currentWidth, b.currentWidth) || a.widthKey != b.widthKey) mixedWidth = true;
        if (toolId == ToolId::Arrow) {
            mixedDash |= a.lineDash != b.lineDash;
            mixedRoundCap |= a.roundCap != b.roundCap;
            mixedVariant |= lineMode ? a.lineForm != b.lineForm : a.arrowHead != b.arrowHead;
        } else if (toolId == ToolId::Rect) {
            mixedDash |= a.rectDash != b.rectDash;
            mixedFill |= a.rectFill != b.rectFill;
            mixedVariant |= a.ellipse != b.ellipse || a.rectForm != b.rectForm;
            mixedCorner |= differ(a.cornerRadius, b.cornerRadius);
            mixedSidesOrPoints |= a.polygonSides != b.polygonSides || a.starPoints != b.starPoints;
        } else if (toolId == ToolId::Pen) {
            mixedDash |= a.penDash != b.penDash;
            mixedVariant |= a.marker != b.marker || a.softPen != b.softPen || a.fadingInk != b.fadingInk;
        } else if (toolId == ToolId::Text) {
            mixedBold |= a.textBold != b.textBold;
            mixedItalic |= a.textItalic != b.textItalic;
            mixedStroke |= a.textStroke != b.textStroke ||
                           (a.textStroke == b.textStroke && differ(a.textStrokeWidth, b.textStrokeWidth));
        } else if (toolId == ToolId::Mosaic) {
            mixedMosaicForm |= a.mosaicBlur != b.mosaicBlur;
        } else if (toolId == ToolId::Highlight) {
            mixedHighlightBorder |= a.highlightBorder != b.highlightBorder;
            mixedHighlightEllipse |= a.highlightEllipse != b.highlightEllipse;
        } else if (toolId == ToolId::Number) {
            mixedNumberForm |= a.numberForm != b.numberForm;
            mixedNoTail |= a.numberNoTail != b.numberNoTail;
        }
    }
    for (uint32_t c : colors)
        if (c != colors.front()) mixedColor = true;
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

bool ToolSub::hasCancelableOption() const {
    return std::any_of(options.begin(), options.end(), [](const CancelableOption& o) { return o.isOn && o.isOn(); });
}

bool ToolSub::cancelLatestOption() {
    for (auto it = options.rbegin(); it != options.rend(); ++it) {
        if (!it->isOn || !it->isOn()) continue;
        if (it->turnOff) it->turnOff();
        refreshToggles();
        if (toolId == ToolId::Number) refreshNumberInput();
        if (host) host->applyToolSubStyle();
        return true;
    }
    return false;
}
