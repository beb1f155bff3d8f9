#pragma once
// Colour literals in texts: the recogniser that decides whether a text is a list of colours ("#fff", "ff0000",
// "rgb(1, 2, 3)", "rgba(1, 2, 3, 0.5)"), the hex and rgb() formatters and a shader. Shared by the clipboard panel,
// the history page and the text pins.
#include <cstdint>
#include <string>
#include <vector>

// Whether the whole text is a list of colour literals; each colour as the bytes red, green, blue, alpha
// (0xAABBGGRR). The list is cleared first and filled only on success. One three-digit hex word without "#" alone
// ("fff", "123") is no colour.
bool parseColorList(const std::wstring& text, std::vector<uint32_t>& colors);
// The text starts, after blanks, with "rgb" or "rgba" (any case), blanks, then "(".
bool looksLikeRgbCall(const std::wstring& text);
// "#RRGGBB" and "rgb(r, g, b)" of 0x..RRGGBB (the top byte is ignored).
std::wstring formatColorHex(uint32_t rgb);
std::wstring formatColorRgb(uint32_t rgb);
// 0xRRGGBBAA with each of red, green, blue moved by amount x 255 (rounded, clamped); alpha kept.
uint32_t shadeColor(uint32_t rrggbbaa, float amount);
