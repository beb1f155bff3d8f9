/*
 * Hands the annotation code borrowed pointers to the Direct2D and DirectWrite objects that
 * Nimb::GraphicsDevice holds, looked up anew on every call.
 */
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

Microsoft::WRL::ComPtr<ID2D1SolidColorBrush> annotBrush(const D2D1_COLOR_F& color) {
    Microsoft::WRL::ComPtr<ID2D1SolidColorBrush> brush;
    if (ID2D1DeviceContext* dc = annotContext()) dc->CreateSolidColorBrush(color, &brush);
    return brush;
}

// Recolours an existing brush in place. A null one is created, and it stays null without a
// context, so the next call tries again.
void setBrushColor(Microsoft::WRL::ComPtr<ID2D1SolidColorBrush>& brush, const D2D1_COLOR_F& color) {
    if (brush) brush->SetColor(color);
    else brush = annotBrush(color);
}
