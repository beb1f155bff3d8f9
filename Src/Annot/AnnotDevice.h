#pragma once
// The toolkit's shared Direct2D objects as the annotation code uses them; null while there is no device.
#include <d2d1_1.h>
#include <dwrite.h>

ID2D1DeviceContext* annotContext();
ID2D1Factory1* annotFactory();
// The text format of a font family ("font_family" is the icon font), or null.
IDWriteTextFormat* annotTextFormat(const wchar_t* family);
IDWriteFactory* annotWriteFactory();
