// Link points: the collage's pointer gestures, cursor and painting come with the collage on screen; the button
// release, wheel, keys and middle button with the editor's handlers.
#include "ImageEdit/ImageEditCollage.h"

void ImageEditCollage::onMouseDown(POINT, bool) {}
void ImageEditCollage::onMouseMove(POINT) {}
void ImageEditCollage::onSetCursor(bool*) {}
void ImageEditCollage::onMouseUp(POINT, bool) {}
void ImageEditCollage::onWheel(POINT, float) {}
void ImageEditCollage::onKeyDown(unsigned) {}
void ImageEditCollage::onKeyUp(unsigned) {}
void ImageEditCollage::onMiddleDown(POINT) {}
void ImageEditCollage::onMiddleUp(POINT) {}
void ImageEditCollage::paint(ID2D1DeviceContext*) {}
