#pragma once
// The style bar of an annotation host and the holder of its current tool style: new shapes take their style
// from here, a selected shape writes its style here, and the bar's controls change it.
// For now only the style itself lives here; the bar window with its rows is built with the tool bars.
#include <d2d1.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class AnnotHost;
class ShapeBase;

// The part of the style that is copied aside and back.
struct ToolStyle {
    bool ellipse = false, rectFill = false, rectDash = false, lineDash = false, roundCap = false, lineMode = false,
         penDash = false, softPen = false, marker = false, fadingInk = false, textBold = false, textItalic = false,
         textStroke = false, highlightBorder = false, highlightEllipse = false, mosaicBlur = false,
         numberNoTail = false;
    int rectForm = 0, polygonSides = 3, starPoints = 5, arrowHead = 0, lineForm = 0, numberForm = 0;
    float cornerRadius = 0, lastCornerRadius = 10;
    int rectOpacity = 100, markerOpacity = 30;
    float currentWidth = 2, widthMin = 1, widthMax = 20;
    std::wstring widthKey;
    int colorIndex = 0;
    uint32_t customColor = 0xff272cff, customSlot = 0xff272cff;
    float textStrokeWidth = 2;
    int textStrokeColor = 5;
    std::map<std::wstring, float> widthByTool;
    std::map<std::wstring, int> colorByTool;
};

// Width property and range of a tool.
struct WidthRange {
    const wchar_t* tool;
    const wchar_t* property;
    float min, max, defaultValue;
};
const WidthRange* findWidthRange(const std::wstring& tool);

class ToolSub {
public:
    explicit ToolSub(AnnotHost* host);

    D2D1_COLOR_F currentColor() const;
    void setColor(uint32_t rgba);
    float setToolWidth(const std::wstring& tool, float widthPx);
    int variantKey() const;
    ToolStyle captureStyle() const;
    void applyStyle(const ToolStyle& style);

    void saveStyleSnapshot();
    void restoreStyleSnapshot();
    void clearSelectionStyle();
    void loadStyleFromShapes(const std::vector<ShapeBase*>& shapes);

    // Looks of the bar's controls; the bar window is not built yet.
    void refreshToggles() {}
    void refreshColorTrigger() {}
    void refreshMixedMarks() {}
    void syncTextStrokeToggle() {}
    void refreshNumberInput() {}
    void showNumberLabel(const std::wstring& label);
    void clearNumberLabel();

    AnnotHost* host;
    float scale = 1;  // the bar's DPI scale
    bool visible = false;
    bool rowShown = false;
    std::wstring rowKind;

    std::vector<uint32_t> palette{0xff272cff, 0x00ff40ff, 0x1677ffff, 0xffcc00ff, 0x000000ff, 0xffffffff, 0xff272cff};
    uint32_t customColor = 0xff272cff;
    int colorIndex = 0;
    std::map<std::wstring, int> colorByTool;

    std::wstring toolId, widthKey;
    float currentWidth = 2, widthMin = 1, widthMax = 20;
    std::map<std::wstring, float> widthByTool;

    bool ellipse = false;
    int rectForm = 0;
    bool rectFill = false, rectDash = false;
    float cornerRadius = 0, lastCornerRadius = 10;
    int rectOpacity = 100, polygonSides = 3, starPoints = 5;
    int arrowHead = 0;
    bool lineMode = false;
    int lineForm = 0;
    bool lineDash = false, roundCap = false;
    bool penDash = false, softPen = false, marker = false, fadingInk = false;
    int markerOpacity = 30;
    bool textBold = false, textItalic = false, textStroke = false;
    float textStrokeWidth = 2;
    int textStrokeColor = 5;
    bool highlightBorder = false, highlightEllipse = false, mosaicBlur = false;
    int numberForm = 0;
    bool numberNoTail = false;
    bool patinaGreen = true, patinaWatermark = true;
    int patinaWmPos = 0, patinaWmSize = 20;
    float wmAngle = 45;
    int wmOpacity = 10;
    std::wstring wmText;
    std::wstring numberEmoji;
    int nextNumber = 0;
    std::wstring numberLabel;
    bool labelShown = false;
    std::wstring shownLabel;

    ToolStyle savedStyle;
    bool hasSavedStyle = false;
    bool selectionMode = false;
    int selectionVariantKey = 0;
    bool mixedWidth = false, mixedColor = false, mixedDash = false, mixedRoundCap = false, mixedFill = false,
         mixedBold = false, mixedItalic = false, mixedStroke = false, mixedVariant = false, mixedCorner = false,
         mixedSidesOrPoints = false, mixedMosaicForm = false, mixedHighlightBorder = false,
         mixedHighlightEllipse = false, mixedNumberForm = false, mixedNoTail = false;

private:
    void clearMixedFlags();
};
