#include "Annot/AnnotDevice.h"

#include "Nimb/GraphicsDevice.h"

ID2D1DeviceContext* annotContext() {
    return Nimb::GraphicsDevice::instance()->d2dContext.Get();
}

ID2D1Factory1* annotFactory() {
    return Nimb::GraphicsDevice::instance()->d2dFactory.Get();
}

IDWriteTextFormat* annotTextFormat(const wchar_t* family) {
    return Nimb::GraphicsDevice::instance()->textFormat(family);
}

IDWriteFactory* annotWriteFactory() {
    return Nimb::GraphicsDevice::instance()->dwriteFactory.Get();
}
