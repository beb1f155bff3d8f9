/*
 * Resolves the current colour, reduces the tool's form choices to one comparable number, and
 * copies the style out to a ToolStyle and back. record and applyRecord mirror each other field by
 * field, so a field added to one has to be added to the other and to ToolStyle or it is lost on
 * the way.
 */
#include "Annot/ShapeStyle.h"

uint32_t ShapeStyle::selectedColor() const {
    // An index outside the palette falls back to entry 0, so the palette must hold at least one
    // colour.
    return colorIndex >= 0 && colorIndex < int(palette.size()) ? palette[colorIndex] : palette[0];
}

D2D1_COLOR_F ShapeStyle::currentColor() const {
    uint32_t c = selectedColor();
    // Red sits in the top byte and alpha in the lowest: 0xff272cff gives red 1, green 39/255, blue
    // 44/255 and alpha 1.
    return D2D1::ColorF(((c >> 24) & 0xFF) / 255.0f, ((c >> 16) & 0xFF) / 255.0f, ((c >> 8) & 0xFF) / 255.0f,
                        (c & 0xFF) / 255.0f);
}

int ShapeStyle::variantKey() const {
    if (toolId == ToolId::Arrow) return lineMode ? 1000 + int(lineForm) : 2000 + arrowHead;
    if (toolId == ToolId::Rect) return ellipse ? 3000 : 4000 + int(rectForm);
    // The three pen flags act as bits, so each combination has its own key: a soft marker gives
    // 5003, fading ink with a marker 5005.
    if (toolId == ToolId::Pen) return 5000 + 4 * fadingInk + 2 * softPen + marker;
    if (toolId == ToolId::Number) return 6000 + int(numberForm);
    return 0;
}

ToolStyle ShapeStyle::record() const {
    ToolStyle s;
    s.ellipse = ellipse;
    s.rectFill = rectFill;
    s.rectDash = rectDash;
    s.lineDash = lineDash;
    s.roundCap = roundCap;
    s.lineMode = lineMode;
    s.penDash = penDash;
    s.softPen = softPen;
    s.marker = marker;
    s.fadingInk = fadingInk;
    s.textBold = textBold;
    s.textItalic = textItalic;
    s.textStroke = textStroke;
    s.highlightBorder = highlightBorder;
    s.highlightEllipse = highlightEllipse;
    s.mosaicBlur = mosaicBlur;
    s.numberNoTail = numberNoTail;
    s.rectForm = rectForm;
    s.polygonSides = polygonSides;
    s.starPoints = starPoints;
    s.arrowHead = arrowHead;
    s.lineForm = lineForm;
    s.numberForm = numberForm;
    s.cornerRadius = cornerRadius;
    s.lastCornerRadius = lastCornerRadius;
    s.rectOpacity = rectOpacity;
    s.markerOpacity = markerOpacity;
    s.currentWidth = currentWidth;
    s.widthMin = widthMin;
    s.widthMax = widthMax;
    s.widthKey = widthKey;
    s.colorIndex = colorIndex;
    s.customColor = customColor;
    // Only the custom slot of the palette travels with the record, so the palette needs at least
    // seven entries here and in applyRecord.
    s.customSlot = palette[6];
    s.textStrokeWidth = textStrokeWidth;
    s.textStrokeColor = textStrokeColor;
    s.widthByTool = widthByTool;
    s.colorByTool = colorByTool;
    return s;
}

// Members that ToolStyle lacks, such as toolId, the watermark values and the mixed flags, keep
// their present values.
void ShapeStyle::applyRecord(const ToolStyle& s) {
    ellipse = s.ellipse;
    rectFill = s.rectFill;
    rectDash = s.rectDash;
    lineDash = s.lineDash;
    roundCap = s.roundCap;
    lineMode = s.lineMode;
    penDash = s.penDash;
    softPen = s.softPen;
    marker = s.marker;
    fadingInk = s.fadingInk;
    textBold = s.textBold;
    textItalic = s.textItalic;
    textStroke = s.textStroke;
    highlightBorder = s.highlightBorder;
    highlightEllipse = s.highlightEllipse;
    mosaicBlur = s.mosaicBlur;
    numberNoTail = s.numberNoTail;
    rectForm = s.rectForm;
    polygonSides = s.polygonSides;
    starPoints = s.starPoints;
    arrowHead = s.arrowHead;
    lineForm = s.lineForm;
    numberForm = s.numberForm;
    cornerRadius = s.cornerRadius;
    lastCornerRadius = s.lastCornerRadius;
    rectOpacity = s.rectOpacity;
    markerOpacity = s.markerOpacity;
    currentWidth = s.currentWidth;
    widthMin = s.widthMin;
    widthMax = s.widthMax;
    widthKey = s.widthKey;
    colorIndex = s.colorIndex;
    customColor = s.customColor;
    palette[6] = s.customSlot;
    textStrokeWidth = s.textStrokeWidth;
    textStrokeColor = s.textStrokeColor;
    widthByTool = s.widthByTool;
    colorByTool = s.colorByTool;
}
