#pragma once
// The toolkit's shared Direct2D objects as the annotation code uses them; null while there is no device.
#include <d2d1_1.h>
#include <dwrite.h>
#include <wrl/client.h>

ID2D1DeviceContext* annotContext();
ID2D1Factory1* annotFactory();
// The text format of a font family ("font_family" is the icon font), or null.
IDWriteTextFormat* annotTextFormat(const wchar_t* family);
IDWriteFactory* annotWriteFactory();
// A solid-colour brush on the toolkit's context (null without a device), and a colour change of a brush
// that is made when missing.
Microsoft::WRL::ComPtr<ID2D1SolidColorBrush> annotBrush(const D2D1_COLOR_F& color);
void setBrushColor(Microsoft::WRL::ComPtr<ID2D1SolidColorBrush>& brush, const D2D1_COLOR_F& color);
