/*
 * Classifies single UTF-16 units by fixed sets and ranges, and builds the text and line checks on
 * top of that.
 */
#include "Ocr/OcrTextRules.h"

#include <algorithm>
#include <string_view>

bool isBulletChar(wchar_t c) {
    return std::wstring_view(L"\u00B7\u2022\u203B\u25A0\u25A1\u25AA\u25C6\u25C7\u25CB\u25CF\u25E6").find(c) !=
           std::wstring_view::npos;
}

bool isCjkChar(wchar_t c) {
    return (c >= 0x3000 && c <= 0x30FF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) ||
           (c >= 0xFF00 && c <= 0xFFEF);
}

wchar_t leadingBullet(const std::wstring& text) {
    size_t first = text.find_first_not_of(L" \t");
    return first != std::wstring::npos && isBulletChar(text[first]) ? text[first] : 0;
}

std::wstring stripLeadingBullet(const std::wstring& text) {
    if (!leadingBullet(text)) return text;
    // Searches from just after the bullet: in two spaces, bullet, space, "item" the bullet is at 2
    // and the rest starts at 4. A bullet with nothing but blanks after it gives an empty string.
    size_t rest = text.find_first_not_of(L" \t", text.find_first_not_of(L" \t") + 1);
    return rest == std::wstring::npos ? std::wstring() : text.substr(rest);
}

bool containsCjk(const std::wstring& text) {
    return std::any_of(text.begin(), text.end(), isCjkChar);
}

// Narrower than containsCjk for kana and Hangul, which don't count here, but wider for Han,
// starting at U+3400.
bool hasIdeograph(const std::vector<OcrLine>& lines) {
    return std::any_of(lines.begin(), lines.end(), [](const OcrLine& l) {
        return std::any_of(l.text.begin(), l.text.end(), [](wchar_t c) { return c >= 0x3400 && c <= 0x9FFF; });
    });
}
