#pragma once
// SVG markup copied as text: recognised, measured and rendered with Direct2D's SVG support into straight-alpha
// BGRA pixels cropped to the drawing; previews of clipboard items kept as PNG files; images opened as pins.
#include <cstdint>
#include <string>
#include <vector>

// 16 to 16777216 characters holding an svg element with its end (looked for in the first 1048576 characters).
bool isSvgText(const std::wstring& text);
// width / height from viewBox, else from the root tag's width and height attributes; 1 when unknown.
float svgAspectRatio(const std::wstring& text);
// The number after " name=" in the tag (quotes skipped, units ignored); fallback when missing or not above 0.
float svgAttributeNumber(const std::wstring& tag, const std::wstring& name, float fallback);
// Renders with the longest side given, then crops to the non-transparent pixels. False (outputs empty) when the
// text is not SVG, the device has no SVG support, the markup fails or the drawing is empty.
bool renderSvgToPng(const std::wstring& text, int longestSide, int& width, int& height, std::vector<uint8_t>& pixels);
// The PNG preview of a clipboard item's SVG text (made once, 512 pixels on the longest side), or "".
std::wstring svgPreviewPath(const std::wstring& itemId, const std::wstring& text);
// Opens an image file, or a history item by its id, as a pin centred in the primary work area.
bool openImageAsPin(const std::wstring& idOrPath);

// Premultiplied BGRA rows (pitch bytes apart) to straight-alpha pixels cropped to the pixels with alpha > 0.
// False when every pixel is transparent.
bool unpremultiplyAndCrop(const uint8_t* src, uint32_t pitch, int width, int height, int& outWidth, int& outHeight,
                          std::vector<uint8_t>& pixels);
