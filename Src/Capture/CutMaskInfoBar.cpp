// The information bar of the selection (position and size labels, chips, number editing) and the drop
// shadow come with the selection effects; until then the bar is empty and takes no input.
#include "Capture/CutMask.h"

void CutMask::relayout() {
    layoutScale = selectionScale();  // link point: the bar's layouts come with the selection effects
}

int CutMask::chipAt(POINT) {
    return 0;  // link point: no chips yet
}

bool CutMask::pressInfoBar(POINT) {
    return false;  // link point: no bar yet
}

void CutMask::setRadiusFromSlider(float) {
    // link point: the radius slider comes with the selection effects
}

bool CutMask::isOnNumberField(POINT) {
    return false;  // link point: no number fields yet
}

void CutMask::commitNumberEdit() {
    editField = 0;  // link point: number editing comes with the selection effects
}

void CutMask::numberEditKey(int) {
    // link point: number editing comes with the selection effects
}

void CutMask::numberEditChar(wchar_t) {
    // link point: number editing comes with the selection effects
}

void CutMask::paintInfoBar(ID2D1DeviceContext*) {
    // link point: the bar is painted with the selection effects
}

void CutMask::paintShadow(ID2D1DeviceContext*) {
    // link point: the drop shadow comes with the selection effects
}

bool CutMask::applySelectionEffects(std::vector<uint8_t>&, int&, int&) {
    return true;  // link point: corners and shadow are baked in with the selection effects
}
