#pragma once
// The style new shapes are drawn with, owned by the annotation host. A selected shape writes its style here and
// reads it back after an edit; the style bar shows and edits it. With several shapes selected it also records
// which values differ among them (mixed).
#include <d2d1.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Annot/ShapeForms.h"
#include "Annot/ToolId.h"

// The part of the style that is copied aside and back.
struct ToolStyle {
    bool ellipse = false, rectFill = false, rectDash = false, lineDash = false, roundCap = false, lineMode = false,
         penDash = false, softPen = false, marker = false, fadingInk = false, textBold = false, textItalic = false,
         textStroke = false, highlightBorder = false, highlightEllipse = false, mosaicBlur = false,
         numberNoTail = false;
    RectForm rectForm = RectForm::Rounded;
    int polygonSides = 3, starPoints = 5, arrowHead = 0;
    LineForm lineForm = LineForm::Plain;
    NumberForm numberForm = NumberForm::Digits;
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

struct ShapeStyle {
    // The colour: palette entry colorIndex (0xRRGGBBAA); the last entry is the custom colour.
    uint32_t selectedColor() const;
    D2D1_COLOR_F currentColor() const;
    // The tool's variant (form, head, pen kind) as one number; 0 for a tool without variants.
    int variantKey() const;
    ToolStyle record() const;
    void applyRecord(const ToolStyle& s);

    // Palette and colour.
    std::vector<uint32_t> palette{0xff272cff, 0x00ff40ff, 0x1677ffff, 0xffcc00ff, 0x000000ff, 0xffffffff, 0xff272cff};
    uint32_t customColor = 0xff272cff;
    int colorIndex = 0;
    std::map<std::wstring, int> colorByTool;

    // Width; toolId is the tool whose row the style bar shows.
    ToolId toolId = ToolId::None;
    std::wstring widthKey;
    float currentWidth = 2, widthMin = 1, widthMax = 20;
    std::map<std::wstring, float> widthByTool;

    // Style flags and values.
    bool ellipse = false;
    RectForm rectForm = RectForm::Rounded;
    bool rectFill = false, rectDash = false;
    float cornerRadius = 0, lastCornerRadius = 10;
    int rectOpacity = 100, polygonSides = 3, starPoints = 5;
    int arrowHead = 0;
    bool lineMode = false;
    LineForm lineForm = LineForm::Plain;
    bool lineDash = false, roundCap = false;
    bool penDash = false, softPen = false, marker = false, fadingInk = false;
    int markerOpacity = 30;
    bool textBold = false, textItalic = false, textStroke = false;
    float textStrokeWidth = 2;
    int textStrokeColor = 5;
    bool highlightBorder = false, highlightEllipse = false, mosaicBlur = false;
    NumberForm numberForm = NumberForm::Digits;
    bool numberNoTail = false;

    // Values of single tools' rows.
    bool patinaGreen = true, patinaWatermark = true;
    int patinaWmPos = 0, patinaWmSize = 20;
    float wmAngle = 45;
    int wmOpacity = 10;
    std::wstring wmText;
    std::wstring numberEmoji;
    int nextNumber = 0;
    std::wstring numberLabel;

    // The style of a multi-selection: the variant it was read for and the values that differ.
    bool selectionMode = false;
    int selectionVariantKey = 0;
    bool mixedWidth = false, mixedColor = false, mixedDash = false, mixedRoundCap = false, mixedFill = false,
         mixedBold = false, mixedItalic = false, mixedStroke = false, mixedVariant = false, mixedCorner = false,
         mixedSidesOrPoints = false, mixedMosaicForm = false, mixedHighlightBorder = false,
         mixedHighlightEllipse = false, mixedNumberForm = false, mixedNoTail = false;
};
