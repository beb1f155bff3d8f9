// Link points: the scrolling-capture engine and its bar come with the scrolling capture.
#include "Win/LongCapture.h"

bool LongCapture::onMouseDown(POINT) { return false; }
bool LongCapture::pressView(POINT) { return false; }
bool LongCapture::hitPreview(POINT) { return false; }
bool LongCapture::hitView(POINT) { return false; }
void LongCapture::onMouseMove(POINT) {}
void LongCapture::onMouseUp(POINT) {}
void LongCapture::refreshViewBitmap() {}
void LongCapture::updateCursor() {}
void LongCapture::placeToolbar() {}
void LongCapture::raiseToolbar() {}
