#pragma once
// Text measurement of the OCR result view on the toolkit's DirectWrite factory and default text format: sizes
// in DIPs times the scale give pixels. Each returns its failure value without a device or for an empty text.
#include <string>

// Height in pixels of the text wrapped at maxWidthDip (emergency breaks inside words); 0 on failure.
float measureTextHeight(const std::wstring& text, float fontSizeDip, float maxWidthDip, float scale, bool bold);
// Unwrapped width (with trailing blanks) and height in pixels.
bool measureTextSize(const std::wstring& text, float fontSizeDip, float scale, bool bold, float& width,
                     float& height);
// The box of the glyph outlines relative to the layout origin, pixels.
bool measureInkBounds(const std::wstring& text, float fontSizeDip, float scale, bool bold, float& left, float& top,
                      float& width, float& height);
