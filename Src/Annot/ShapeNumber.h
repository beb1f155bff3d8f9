#pragma once
// The numbered step marker: a filled circle with a pointed tail and a white label (a running number, a running
// letter sequence A … Z, AA …, or an emoji). Without its tail, and in the emoji form, it is a rotatable square
// box. The tail can be turned and pulled out; a pulled tail keeps pointing at its tip while the body moves.
#include <d2d1_1.h>
#include <dwrite.h>
#include <wrl/client.h>

#include <string>
#include <vector>

#include "Annot/ShapeBase.h"
#include "Annot/ShapeForms.h"

class ShapeNumber : public ShapeBase {
public:
    explicit ShapeNumber(AnnotHost* host);
    ShapeNumber(const ShapeNumber& other);

    void paint(ID2D1DeviceContext* dc) override;
    std::unique_ptr<ShapeBase> cloneForHost(AnnotHost* target) override;
    void applyToolStyle() override;
    void storeToolStyle() override;
    void paintDragger(ID2D1DeviceContext* dc) override;
    void hitTest(float x, float y) override;
    void dragMove(float x, float y) override;
    void dragBegin(float x, float y) override;
    void dragEnd(float x, float y) override;
    void onWheel(float x, float y, int delta) override;
    void setHandleCursor() override;
    bool keepOnClick() override { return true; }
    bool hitBody(float x, float y) override;
    std::vector<float> saveState() override;
    void restoreState(const std::vector<float>& state) override;
    bool moveBy(float dx, float dy) override;
    D2D1_RECT_F bounds() override;
    bool rotateAbout(float cx, float cy, float angle) override;
    bool scaleFrom(float ax, float ay, float frameAngle, float sx, float sy) override;
    bool resetOnDeleteKey() override;
    float strokeWidth() override { return size; }

    std::wstring labelText() const;
    void updateTextLayout();
    void rebuildOutline();
    void updateBox();
    void updateHandles();
    // The centre plus v turned into the tail direction.
    D2D1_POINT_2F tailPoint(D2D1_POINT_2F v) const;
    // A pinned tip keeps the tail aimed at it; false when nothing is pinned or the tip came within 1.7 radii.
    bool followPinnedTip();
    // The tail form: number or letters with a tail. The others are box forms.
    bool tailForm() const { return form != NumberForm::Emoji && !noTail; }
    void setColor(const D2D1_COLOR_F& color);

    std::vector<D2D1_RECT_F> handles = std::vector<D2D1_RECT_F>(8);
    D2D1_RECT_F box{};
    Microsoft::WRL::ComPtr<ID2D1PathGeometry> outline;
    std::vector<D2D1_POINT_2F> outlinePoints;  // the outline flattened: what is filled and hit
    Microsoft::WRL::ComPtr<ID2D1SolidColorBrush> fillBrush, textBrush;
    Microsoft::WRL::ComPtr<IDWriteTextLayout> textLayout;
    D2D1_COLOR_F color{1, 0.153f, 0.173f, 1};
    D2D1_POINT_2F dragPoint{};
    D2D1_POINT_2F centre{};
    float size = 24;
    float tailAngle = 270;        // degrees, counter-clockwise from +x with y up: 270 points down
    float tailLength = 4.0f / 3;  // tip distance in radii, 4/3..64
    bool tipPinned = false;
    D2D1_POINT_2F pinnedTip{};
    float tailLengthAtPress = 0, distanceAtPress = 0;
    float boxAngle = 0;
    float labelAngle = 0;
    float tailAngleAtPress = 270, rotationAtPress = 0, pointerAngleAtPress = 0;
    int rotateCorner = 0;
    D2D1_POINT_2F tipPoint{}, ringPoint{};
    bool numberFill = false;
    bool wheelResizing = false;
    bool noTail = false;
    int value = 1;
    NumberForm form = NumberForm::Digits;
    std::wstring symbol;
    std::wstring customLabel;
};
