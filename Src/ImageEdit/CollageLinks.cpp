// Link points: the button release, wheel, keys and middle button come with the editor's handlers.
#include "ImageEdit/ImageEditCollage.h"

void ImageEditCollage::onMouseUp(POINT, bool) {}
void ImageEditCollage::onWheel(POINT, float) {}
void ImageEditCollage::onKeyDown(unsigned) {}
void ImageEditCollage::onKeyUp(unsigned) {}
void ImageEditCollage::onMiddleDown(POINT) {}
void ImageEditCollage::onMiddleUp(POINT) {}
