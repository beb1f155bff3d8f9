// The information bar beside the selection: position and size labels whose numbers can be typed over, and the
// chips for the locked aspect ratio, rounded corners (with the radius slider) and the drop shadow (with its
// colour swatch).
#include <windows.h>
#include <commdlg.h>

#include <algorithm>
#include <cmath>
#include <cwchar>

#include "Annot/AnnotDevice.h"
#include "Capture/CutMask.h"
#include "Nimb/GraphicsDevice.h"
#include "Nimb/WinBase.h"
#include "Tool/ToolbarChrome.h"

using Microsoft::WRL::ComPtr;

namespace {

constexpr wchar_t kLockGlyph = 0xE611;
constexpr wchar_t kRadiusGlyph = 0xE61E;
constexpr wchar_t kShadowGlyph = 0xE61B;

// A rectangle reset to D2D1_RECT_F{} has no area, so an empty one doubles as the sign that its
// part is not on the bar at the moment.
bool hasArea(const D2D1_RECT_F& r) {
    return r.right > r.left && r.bottom > r.top;
}

// Inclusive of all four edges.
bool insideInclusive(const D2D1_RECT_F& r, POINT p) {
    const float x = static_cast<float>(p.x), y = static_cast<float>(p.y);
    return r.left <= x && x <= r.right && r.top <= y && y <= r.bottom;
}

D2D1_RECT_F box(float left, float top, float width, float height) {
    return D2D1::RectF(left, top, left + width, top + height);
}

float measuredWidth(IDWriteTextLayout* layout) {
    DWRITE_TEXT_METRICS m{};
    return layout && SUCCEEDED(layout->GetMetrics(&m)) ? m.width : 0;
}

float measuredHeight(IDWriteTextLayout* layout) {
    DWRITE_TEXT_METRICS m{};
    return layout && SUCCEEDED(layout->GetMetrics(&m)) ? m.height : 0;
}

ComPtr<IDWriteTextLayout> textLayout(const std::wstring& text, float size, float maxWidth, float maxHeight) {
    ComPtr<IDWriteTextLayout> layout;
    layout = Nimb::createTextLayout(text, size, maxWidth, maxHeight);
    return layout;
}

ComPtr<ID2D1SolidColorBrush> brushOf(ID2D1DeviceContext* dc, const D2D1_COLOR_F& color) {
    ComPtr<ID2D1SolidColorBrush> brush;
    if (dc) dc->CreateSolidColorBrush(color, &brush);
    return brush;
}

}  // namespace

// Gives the x of the leading edge of the character at position, relative to the layout's origin.
// On failure x keeps its old value, and the false result tells updateNumberFieldRects to measure
// another way.
bool hitTestTextPositionX(IDWriteTextLayout* layout, UINT32 position, float& x) {
    if (!layout) return false;
    float px = 0, py = 0;
    DWRITE_HIT_TEST_METRICS metrics{};
    if (FAILED(layout->HitTestTextPosition(position, FALSE, &px, &py, &metrics))) return false;
    x = px;
    return true;
}

// Brings labels, icons and rectangles in line with the selection and the scale. A label is laid
// out again when its rounded numbers change, while layoutInfoBar runs on each call with a
// selection, because the bar follows the selection and its width depends on the radius and shadow
// switches. The number fields' rectangles are not set here but later, when a painter calls
// updateNumberFieldRects.
void CutMask::relayout() {
    const float s = selectionScale();
    // Fonts and boxes are sized by the scale, so a change drops the cached layouts. A difference
    // up to 0.01 is ignored and layoutScale keeps its old value; the painters use the same
    // threshold, so they do not ask for a relayout on each frame.
    if (std::fabs(s - layoutScale) > 0.01f) {
        layoutScale = s;
        positionLayout.Reset();
        sizeLayout.Reset();
        radiusLabelLayout.Reset();
        lockOnIcon.Reset();
        lockOffIcon.Reset();
        radiusIcon.Reset();
        shadowIcon.Reset();
        for (int& v : labelValues) v = -1;
    }
    borderWidth = 2 * s;
    infoBarInset = 3 * s;
    // Emptying the rectangles turns off hit testing and painting of the bar through the area
    // checks.
    if (!hasSelection()) {
        infoBarRect = lockChipRect = radiusChipRect = radiusSliderRect = radiusLabelRect = shadowChipRect =
            shadowSwatchRect = separatorRect = D2D1_RECT_F{};
        for (D2D1_RECT_F& r : numberFieldRects) r = D2D1_RECT_F{};
        return;
    }
    // While the hover frame is still moving, the labels show the numbers of its target instead of
    // the values in between. The bar itself is still placed by selection.
    const D2D1_RECT_F& shown = hoverAnimating ? hoverTarget : selection;
    const int values[4] = {static_cast<int>(std::lround(shown.left)), static_cast<int>(std::lround(shown.top)),
                           static_cast<int>(std::lround(shown.right - shown.left)),
                           static_cast<int>(std::lround(shown.bottom - shown.top))};
    // With the same numbers the bar is still placed again, since the selection may have moved by
    // less than a pixel or a chip may have been switched. A changed scale cannot get here, because
    // it has just reset both layouts.
    if (positionLayout && sizeLayout && std::equal(values, values + 4, labelValues)) {
        layoutInfoBar(measuredWidth(positionLayout.Get()), measuredWidth(sizeLayout.Get()));
        rebuildRadiusLabel();
        return;
    }
    // A drag mostly changes one of the two labels: only that one is laid out again.
    const bool positionSame = positionLayout && std::equal(values, values + 2, labelValues);
    const bool sizeSame = sizeLayout && std::equal(values + 2, values + 4, labelValues + 2);
    std::copy(values, values + 4, labelValues);
    wchar_t text[64];
    // A practically endless box keeps the text on one line, so the measured width is its natural
    // width. The boxes are narrowed to it below.
    constexpr float kUnlimited = 100000;
    if (!positionSame) {
        swprintf(text, 64, L"X:%d  Y:%d", values[0], values[1]);
        positionText = text;
        positionLayout = textLayout(positionText, 14 * s, kUnlimited, kUnlimited);
    }
    if (!sizeSame) {
        swprintf(text, 64, L"%d\u00D7%d px", values[2], values[3]);
        sizeText = text;
        sizeLayout = textLayout(sizeText, 14 * s, kUnlimited, kUnlimited);
    }
    const float pw = measuredWidth(positionLayout.Get()), sw = measuredWidth(sizeLayout.Get());
    layoutInfoBar(pw, sw);
    if (positionLayout) {
        positionLayout->SetMaxWidth(pw + 2);
        positionLayout->SetMaxHeight(36 * s);
    }
    if (sizeLayout) {
        sizeLayout->SetMaxWidth(sw + 2);
        sizeLayout->SetMaxHeight(36 * s);
    }
    rebuildRadiusLabel();
    // Both lock layouts hold the same glyph; on and off differ in the colour given by the
    // painters. makeIconLayout takes its font size from layoutScale, so that has to be set by now.
    if (!lockOnIcon) lockOnIcon = makeIconLayout(kLockGlyph, 24 * s);
    if (!lockOffIcon) lockOffIcon = makeIconLayout(kLockGlyph, 24 * s);
    if (!radiusIcon) radiusIcon = makeIconLayout(kRadiusGlyph, 24 * s);
    if (!shadowIcon) shadowIcon = makeIconLayout(kShadowGlyph, 24 * s);
}

// Places the parts from left to right. pw and sw are measured pixels that already contain the
// scale, while the constants are units still to be multiplied by s.
void CutMask::layoutInfoBar(float pw, float sw) {
    const float s = layoutScale > 0 ? layoutScale : 1;
    const bool radiusOn = cornerRadius > 0, shadowOn = shadowSize > 0;
    // Adds up the gaps and chips in the order they are placed below: 141 units, plus 144 for the
    // radius slider with its label and 26 for the colour swatch. At scale 1, with labels 80 and 90
    // wide and both extras on, the bar is 311 + 170 = 481 wide. A gap changed here must be changed
    // in the rectangles too, or the right padding no longer fits.
    float fixedPart = 12 + 8 + 24 + 8 + 10 + 1 + 10 + 24 + 8 + 24 + 12;
    if (radiusOn) fixedPart += 8 + 100 + 8 + 28;
    if (shadowOn) fixedPart += 8 + 18;
    const float barW = fixedPart * s + pw + sw, barH = 36 * s, gap = 4 * s;
    // The first choice is above the selection. At scale 1 a selection.top of 30 gives 30 - 4 - 36
    // = -10, which is off the top, so the bar goes below the selection in hover mode if there is
    // room, and otherwise inside its top left corner.
    float left = selection.left, top = selection.top - gap - barH;
    if (top < 0) {
        const float ownerHeight = owner ? owner->height : 0;
        if (hoverMode && selection.bottom + gap + barH <= ownerHeight) {
            top = selection.bottom + gap;
        } else {
            left = selection.left + infoBarInset;
            top = selection.top + infoBarInset;
        }
    }
    infoBarRect = box(left, top, barW, barH);
    float x = left + 12 * s + pw;
    lockChipRect = box(x + 8 * s, top + 6 * s, 24 * s, 24 * s);
    sizeLabelX = lockChipRect.right + 8 * s;
    x = sizeLabelX + sw;
    separatorRect = box(x + 10 * s, top + 10 * s, s, 16 * s);
    radiusChipRect = box(separatorRect.right + 10 * s, top + 6 * s, 24 * s, 24 * s);
    x = radiusChipRect.right;
    if (radiusOn) {
        radiusSliderRect = box(x + 8 * s, top, 100 * s, barH);
        radiusLabelRect = box(radiusSliderRect.right + 8 * s, top, 28 * s, barH);
        x = radiusLabelRect.right;
    } else {
        radiusSliderRect = radiusLabelRect = D2D1_RECT_F{};
    }
    shadowChipRect = box(x + 8 * s, top + 6 * s, 24 * s, 24 * s);
    shadowSwatchRect = shadowOn ? box(shadowChipRect.right + 8 * s, top + 9 * s, 18 * s, 18 * s) : D2D1_RECT_F{};
}

ComPtr<IDWriteTextLayout> CutMask::makeIconLayout(wchar_t glyph, float size) {
    ComPtr<IDWriteTextLayout> layout;
    IDWriteFactory* write = annotWriteFactory();
    IDWriteTextFormat* format = annotTextFormat(L"font_family");
    if (!write || !format || FAILED(write->CreateTextLayout(&glyph, 1, format, size, size, &layout))) return nullptr;
    layout->SetFontSize(20 * layoutScale, DWRITE_TEXT_RANGE{0, 1});
    layout->SetTextAlignment(DWRITE_TEXT_ALIGNMENT_CENTER);
    layout->SetParagraphAlignment(DWRITE_PARAGRAPH_ALIGNMENT_CENTER);
    return layout;
}

void CutMask::rebuildRadiusLabel() {
    radiusLabelLayout.Reset();
    if (cornerRadius <= 0) return;
    const float s = layoutScale > 0 ? layoutScale : 1;
    radiusLabelLayout = textLayout(std::to_wstring(std::lround(cornerRadius)), 14 * s, 28 * s, 36 * s);
    if (!radiusLabelLayout) return;
    radiusLabelLayout->SetTextAlignment(DWRITE_TEXT_ALIGNMENT_CENTER);
    radiusLabelLayout->SetParagraphAlignment(DWRITE_PARAGRAPH_ALIGNMENT_CENTER);
}

// Returns 1 for the lock, 2 for the radius chip, 3 for the slider, 4 for the shadow chip, 5 for
// the swatch and 0 for none of them; pressInfoBar switches on the same codes. A point on the bar
// between the chips also gives 0.
int CutMask::chipAt(POINT p) {
    if (fixed || !hasArea(infoBarRect) || !insideInclusive(infoBarRect, p)) return 0;
    if (insideInclusive(lockChipRect, p)) return 1;
    if (insideInclusive(radiusChipRect, p)) return 2;
    if (cornerRadius > 0 && insideInclusive(radiusSliderRect, p)) return 3;
    if (shadowSize > 0 && insideInclusive(shadowSwatchRect, p)) return 5;
    if (insideInclusive(shadowChipRect, p)) return 4;
    return 0;
}

// Handles a press and tells the caller whether the bar used it. The number fields are asked first,
// as they have no chip code; a press on the bare body of the bar returns false.
bool CutMask::pressInfoBar(POINT p) {
    if (beginNumberEdit(p)) return true;
    const int code = chipAt(p);
    if (code == 0) return false;
    chipDrag = code == 3 ? 3 : 0;
    switch (code) {
        case 1:
            // The ratio is height over width, and 0 means unlocked: 1600 by 900 stores 0.5625. The
            // lower bound of 1 prevents a division by zero and keeps an empty height from storing
            // 0, which would read as unlocked.
            if (aspectRatio > 0) aspectRatio = 0;
            else
                aspectRatio = std::max(selection.bottom - selection.top, 1.0f) /
                              std::max(selection.right - selection.left, 1.0f);
            repaintOwner();
            break;
        case 2:
            // Switching off remembers the radius for the next press; with nothing remembered it
            // starts at 20. The slider changes the bar's width, hence relayout before the repaint.
            if (cornerRadius > 0) {
                lastCornerRadius = cornerRadius;
                cornerRadius = 0;
            } else {
                cornerRadius = lastCornerRadius > 0 ? lastCornerRadius : 20;
            }
            relayout();
            repaintOwner();
            break;
        case 3:
            setRadiusFromSlider(static_cast<float>(p.x));
            break;
        case 4:
            if (shadowSize < 1) {
                shadowSize = lastShadowSize >= 1 ? lastShadowSize : 10;
            } else {
                lastShadowSize = shadowSize;
                shadowSize = 0;
            }
            relayout();
            repaintOwner();
            break;
        case 5:
            pickShadowColor();
            break;
        default:
            break;
    }
    return true;
}

// Turns an x on the slider into a radius from 1 to 256. The knob's radius of 7 units is cut off at
// both ends, so the knob's centre follows the pointer. At scale 1 with the slider's left at 200, x
// = 250 gives t = 43 / 86 = 0.5 and a radius of 129. As the result is at least 1, dragging cannot
// switch the corners off, and the bar keeps its width without a relayout.
void CutMask::setRadiusFromSlider(float x) {
    const float s = layoutScale > 0 ? layoutScale : 1;
    const float usable = radiusSliderRect.right - radiusSliderRect.left - 14 * s;
    if (!hasArea(radiusSliderRect) || usable <= 0) return;
    const float t = std::clamp((x - (radiusSliderRect.left + 7 * s)) / usable, 0.0f, 1.0f);
    cornerRadius = lastCornerRadius = static_cast<float>(std::lround(t * 255 + 1));
    rebuildRadiusLabel();
    repaintOwner();
}

bool CutMask::pickShadowColor() {
    static COLORREF customColors[16] = {};
    CHOOSECOLORW choose{sizeof choose};
    choose.hwndOwner = owner ? owner->hwnd : nullptr;
    // shadowColor is packed as red, green, blue, alpha from the top byte down, while COLORREF has
    // red in the lowest byte, so the channels are moved one by one.
    choose.rgbResult = RGB((shadowColor >> 24) & 0xFF, (shadowColor >> 16) & 0xFF, (shadowColor >> 8) & 0xFF);
    choose.lpCustColors = customColors;
    choose.Flags = CC_RGBINIT | CC_FULLOPEN;
    if (!ChooseColorW(&choose)) return false;
    // The dialog knows no alpha, so the old one is carried over. Zero becomes 64, or the picked
    // colour would be stored fully transparent.
    uint32_t alpha = shadowColor & 0xFF;
    if (alpha == 0) alpha = 64;
    shadowColor = uint32_t(GetRValue(choose.rgbResult)) << 24 | uint32_t(GetGValue(choose.rgbResult)) << 16 |
                  uint32_t(GetBValue(choose.rgbResult)) << 8 | alpha;
    repaintOwner();
    return true;
}

bool CutMask::isOnNumberField(POINT p) {
    for (const D2D1_RECT_F& r : numberFieldRects)
        if (hasArea(r) && insideInclusive(r, p)) return true;
    return false;
}

// Fields count from 1 to 4 as X, Y, width and height; an editField of 0 means none is open. The
// value comes from the selection, not from labelValues, which can hold the hover target's numbers.
int CutMask::numberFieldValue(int field) {
    switch (field) {
        case 1:
            return static_cast<int>(std::lround(selection.left));
        case 2:
            return static_cast<int>(std::lround(selection.top));
        case 3:
            return static_cast<int>(std::lround(selection.right - selection.left));
        case 4:
            return static_cast<int>(std::lround(selection.bottom - selection.top));
        default:
            return 0;
    }
}

bool CutMask::beginNumberEdit(POINT p) {
    if (fixed || !hasSelection()) return false;
    for (int i = 0; i < 4; ++i) {
        if (!hasArea(numberFieldRects[i]) || !insideInclusive(numberFieldRects[i], p)) continue;
        editField = i + 1;
        editText = std::to_wstring(numberFieldValue(editField));
        // Pristine means the shown number is still untouched, so the first digit typed replaces it
        // instead of being appended.
        editPristine = true;
        repaintOwner();
        return true;
    }
    return false;
}

void CutMask::numberEditChar(wchar_t ch) {
    if (editField == 0 || ch < L'0' || ch > L'9') return;
    if (editPristine) {
        editText.clear();
        editPristine = false;
    }
    // Five digits keep the value at 99999 or below, which a float holds exactly. With an untouched
    // 640, typing 8 and 0 gives 80.
    if (editText.size() < 5) editText += ch;
    repaintOwner();
}

void CutMask::numberEditKey(int vk) {
    if (editField == 0) return;
    switch (vk) {
        // Backspace works on the shown number even when it is untouched: 640 becomes 64, and a
        // following 8 makes 648.
        case VK_BACK:
            if (!editText.empty()) editText.pop_back();
            editPristine = false;
            break;
        case VK_TAB:
            // Steps from 1 to 4 and back, since 4 % 4 + 1 = 1. The next field starts from the
            // selection's current number, and what was typed before is not applied.
            editField = editField % 4 + 1;
            editText = std::to_wstring(numberFieldValue(editField));
            editPristine = true;
            break;
        case VK_RETURN:
            commitNumberEdit();
            break;
        case VK_ESCAPE:
            editField = 0;
            editText.clear();
            editPristine = false;
            break;
        default:
            return;
    }
    repaintOwner();
}

// Closes the field whatever its text holds, then applies a number above 0. Empty text or leftover
// characters count as 0 and leave the selection as it was.
void CutMask::commitNumberEdit() {
    if (editField == 0) return;
    const int field = editField;
    wchar_t* end = nullptr;
    long long parsed = editText.empty() ? 0 : std::wcstoll(editText.c_str(), &end, 10);
    if (end && *end != 0) parsed = 0;
    // The edit state is cleared before relayout and onSelectionChanged run, so the callback finds
    // no field open.
    editField = 0;
    editText.clear();
    editPristine = false;
    const float v = static_cast<float>(parsed);
    if (parsed > 0 && owner && hasSelection()) {
        const float W = owner->width, H = owner->height;
        float left = selection.left, top = selection.top;
        float w = selection.right - selection.left, h = selection.bottom - selection.top;
        // X and Y move the selection with its size kept: in an owner 1920 wide, 1500 typed for a
        // selection 800 wide ends at 1120. Width and height keep the top left corner and are held
        // between 1 and the room left. With a locked ratio of 0.5625, a width of 800 sets the
        // height to 450.
        switch (field) {
            case 1:
                left = std::min(v, std::max(W - w, 0.0f));
                break;
            case 2:
                top = std::min(v, std::max(H - h, 0.0f));
                break;
            case 3:
                w = std::clamp(v, 1.0f, std::max(W - left, 1.0f));
                if (aspectRatio > 0) h = std::clamp(aspectRatio * w, 1.0f, std::max(H - top, 1.0f));
                break;
            case 4:
                h = std::clamp(v, 1.0f, std::max(H - top, 1.0f));
                if (aspectRatio > 0) w = std::clamp(h / aspectRatio, 1.0f, std::max(W - left, 1.0f));
                break;
            default:
                break;
        }
        selection = D2D1::RectF(left, top, left + w, top + h);
        relayout();
        if (onSelectionChanged) onSelectionChanged();
    }
    repaintOwner();
}

float CutMask::labelTop(IDWriteTextLayout* layout) const {
    return infoBarRect.top + (infoBarRect.bottom - infoBarRect.top - measuredHeight(layout)) / 2;
}

// Finds the numbers inside the labels by counting characters, so these offsets and the format
// strings in relayout must change together. In "X:120  Y:45" lx is 3: X runs from character 2 to 5
// and Y starts at 9. In "640×480 px" lw is 3, so the width ends at 3 and the height starts at 4.
void CutMask::updateNumberFieldRects() {
    if (!positionLayout || !sizeLayout) return;
    const int lx = static_cast<int>(std::to_wstring(labelValues[0]).size());
    const int lw = static_cast<int>(std::to_wstring(labelValues[2]).size());
    const float s = layoutScale > 0 ? layoutScale : 1;
    // Wine's DirectWrite has no character hit test: there the width of the text before the character stands in.
    auto charX = [&](IDWriteTextLayout* layout, const std::wstring& text, int position, float& x) {
        if (hitTestTextPositionX(layout, static_cast<UINT32>(position), x)) return true;
        ComPtr<IDWriteTextLayout> prefix = textLayout(text.substr(0, position), 14 * s, 100000, 100000);
        DWRITE_TEXT_METRICS m{};
        if (position == 0) {
            x = 0;
            return true;
        }
        if (!prefix || FAILED(prefix->GetMetrics(&m))) return false;
        x = m.widthIncludingTrailingWhitespace;
        return true;
    };
    // The offsets stay while the labels do (measuring them takes five layouts under Wine).
    NumberOffsets& o = numberOffsets;
    if (!std::equal(labelValues, labelValues + 4, o.values) || o.scale != s) {
        // The cache is marked invalid first. If a measurement fails, the early return leaves -1,
        // which matches no scale, so the next call measures again; the rectangles keep their
        // former values until then.
        o.scale = -1;
        if (!charX(positionLayout.Get(), positionText, 2, o.x0) ||
            !charX(positionLayout.Get(), positionText, lx + 2, o.x1) ||
            !charX(positionLayout.Get(), positionText, lx + 6, o.y0) || !charX(sizeLayout.Get(), sizeText, lw, o.w1) ||
            !charX(sizeLayout.Get(), sizeText, lw + 1, o.h0))
            return;
        std::copy(labelValues, labelValues + 4, o.values);
        o.scale = s;
    }
    const float x0 = o.x0, x1 = o.x1, y0 = o.y0, w1 = o.w1, h0 = o.h0;
    const float px = infoBarRect.left + 12 * s, py = labelTop(positionLayout.Get());
    const float sy = labelTop(sizeLayout.Get());
    const float ph = measuredHeight(positionLayout.Get()), sh = measuredHeight(sizeLayout.Get());
    const float pw = measuredWidth(positionLayout.Get()), sw = measuredWidth(sizeLayout.Get());
    // X ends after its last digit and the width before the × sign, but Y and the height run to the
    // end of their labels, so a click on "px" opens the height too.
    numberFieldRects[0] = D2D1::RectF(px + x0, py, px + x1, py + ph);
    numberFieldRects[1] = D2D1::RectF(px + y0, py, px + pw, py + ph);
    numberFieldRects[2] = D2D1::RectF(sizeLabelX, sy, sizeLabelX + w1, sy + sh);
    numberFieldRects[3] = D2D1::RectF(sizeLabelX + h0, sy, sizeLabelX + sw, sy + sh);
}

// Painting also updates state: it relays out the bar after a scale change and refreshes the
// rectangles that clicks on the numbers are tested against. That refresh must come before the open
// field is drawn, which is placed by them.
void CutMask::paintInfoBar(ID2D1DeviceContext* dc) {
    if (fixed || !dc) return;
    if (std::fabs(selectionScale() - layoutScale) > 0.01f) relayout();
    if (!positionLayout || !sizeLayout || !hasArea(infoBarRect)) return;
    const float s = layoutScale;
    // The rounded body of a borderless tool bar, filled in place: the bar is painted inside the capture window's
    // clipped frame, where the bar painter's switch to an off-screen target is not allowed.
    ComPtr<ID2D1Factory> factory;
    dc->GetFactory(&factory);
    ComPtr<ID2D1PathGeometry> body;
    ComPtr<ID2D1GeometrySink> sink;
    const D2D1_RECT_F inner = D2D1::RectF(infoBarRect.left + 1, infoBarRect.top + 1, infoBarRect.right - 1,
                                          infoBarRect.bottom - 1);
    ToolbarChrome::Outline outline = ToolbarChrome::roundRectOutline(inner, ToolbarChrome::bodyRadius(infoBarRect, 10 * s));
    if (barBrush && factory && SUCCEEDED(factory->CreatePathGeometry(&body)) && SUCCEEDED(body->Open(&sink)) &&
        outline.size() > 2) {
        sink->BeginFigure(outline.front(), D2D1_FIGURE_BEGIN_FILLED);
        sink->AddLines(outline.data() + 1, static_cast<UINT32>(outline.size() - 1));
        sink->EndFigure(D2D1_FIGURE_END_CLOSED);
        if (SUCCEEDED(sink->Close())) {
            const D2D1_ANTIALIAS_MODE kept = dc->GetAntialiasMode();
            dc->SetAntialiasMode(D2D1_ANTIALIAS_MODE_PER_PRIMITIVE);
            dc->FillGeometry(body.Get(), barBrush.Get());
            dc->SetAntialiasMode(kept);
        }
    }
    const float py = labelTop(positionLayout.Get()), sy = labelTop(sizeLayout.Get());
    if (textBrush) {
        dc->DrawTextLayout(D2D1::Point2F(infoBarRect.left + 12 * s, py), positionLayout.Get(), textBrush.Get());
        dc->DrawTextLayout(D2D1::Point2F(sizeLabelX, sy), sizeLayout.Get(), textBrush.Get());
    }
    updateNumberFieldRects();
    if (editField >= 1 && editField <= 4 && hasArea(numberFieldRects[editField - 1])) {
        const D2D1_RECT_F& field = numberFieldRects[editField - 1];
        // Covers the label's own digits, with 2 pixels to spare at either side, so the typed text
        // does not land on top of the old number.
        if (barBrush)
            dc->FillRectangle(D2D1::RectF(field.left - 2, field.top, field.right + 2, field.bottom), barBrush.Get());
        ComPtr<IDWriteTextLayout> typed = textLayout(editText, 14 * s, 100000, 100000);
        const float textWidth = measuredWidth(typed.Get());
        if (typed && textBrush) {
            const float y = editField <= 2 ? py : sy;
            dc->DrawTextLayout(D2D1::Point2F(field.left, y), typed.Get(), textBrush.Get());
        }
        // The caret follows the typed text but stops at the field's end: a field 21 wide with text
        // 28 wide puts it at field.left + 22.
        const float caret = field.left + std::min(field.right - field.left, textWidth) + 1;
        if (auto white = brushOf(dc, D2D1::ColorF(1, 1, 1, 0.9f)))
            dc->FillRectangle(D2D1::RectF(caret, field.top + 1, caret + 1, field.bottom - 1), white.Get());
    }
    if (hasArea(separatorRect))
        if (auto line = brushOf(dc, D2D1::ColorF(1, 1, 1, 0.28f))) dc->FillRectangle(separatorRect, line.Get());
    paintChips(dc);
}

void CutMask::paintChips(ID2D1DeviceContext* dc) {
    const float s = layoutScale > 0 ? layoutScale : 1;
    auto glyph = [&](IDWriteTextLayout* layout, const D2D1_RECT_F& rect, bool active) {
        if (!layout || !hasArea(rect) || !iconBrush) return;
        iconBrush->SetColor(active ? D2D1::ColorF(52 / 255.0f, 199 / 255.0f, 89 / 255.0f, 1)
                                   : D2D1::ColorF(1, 1, 1, 179 / 255.0f));
        dc->DrawTextLayout(D2D1::Point2F(rect.left, rect.top), layout, iconBrush.Get());
    };
    glyph(aspectRatio > 0 ? lockOnIcon.Get() : lockOffIcon.Get(), lockChipRect, aspectRatio > 0);
    glyph(radiusIcon.Get(), radiusChipRect, cornerRadius > 0);
    glyph(shadowIcon.Get(), shadowChipRect, shadowSize > 0);
    if (cornerRadius > 0 && hasArea(radiusSliderRect)) {
        const float k = 7 * s, u = radiusSliderRect.right - radiusSliderRect.left - 2 * k;
        if (u > 0) {
            const float x0 = radiusSliderRect.left + k;
            const float cy = (radiusSliderRect.top + radiusSliderRect.bottom) / 2;
            auto band = [&](float right) { return D2D1::RoundedRect(D2D1::RectF(x0, cy - 2 * s, right, cy + 2 * s), 2 * s, 2 * s); };
            // The inverse of setRadiusFromSlider: a radius of 20 gives 19 / 255 = 0.075, about 6
            // pixels along a track of 86. Both must use the same inset and range, or the knob
            // jumps away from the pointer.
            const float t = std::clamp((cornerRadius - 1) / 255.0f, 0.0f, 1.0f);
            if (railBrush) dc->FillRoundedRectangle(band(x0 + u), railBrush.Get());
            if (t > 0 && fillBrush) dc->FillRoundedRectangle(band(x0 + t * u), fillBrush.Get());
            if (knobBrush) dc->FillEllipse(D2D1::Ellipse(D2D1::Point2F(x0 + t * u, cy), k, k), knobBrush.Get());
        }
        if (radiusLabelLayout && textBrush)
            dc->DrawTextLayout(D2D1::Point2F(radiusLabelRect.left, radiusLabelRect.top), radiusLabelLayout.Get(),
                               textBrush.Get());
    }
    if (shadowSize >= 1 && hasArea(shadowSwatchRect)) {
        const D2D1_ROUNDED_RECT swatch = D2D1::RoundedRect(shadowSwatchRect, 2 * s, 2 * s);
        // Drawn with full alpha, so the chosen colour stays readable even when the shadow itself
        // is faint.
        if (auto fill = brushOf(dc, D2D1::ColorF(((shadowColor >> 24) & 0xFF) / 255.0f,
                                                 ((shadowColor >> 16) & 0xFF) / 255.0f,
                                                 ((shadowColor >> 8) & 0xFF) / 255.0f, 1)))
            dc->FillRoundedRectangle(swatch, fill.Get());
        if (auto outline = brushOf(dc, D2D1::ColorF(1, 1, 1, 0.35f))) dc->DrawRoundedRectangle(swatch, outline.Get(), s);
    }
}
