#pragma once
// Character rules shared by the recognition views: bullets, CJK text.
#include <string>
#include <vector>

#include "Ocr/OcrResult.h"

bool isBulletChar(wchar_t c);
// U+3000-U+30FF, U+4E00-U+9FFF, U+AC00-U+D7AF, U+FF00-U+FFEF.
bool isCjkChar(wchar_t c);
// The bullet after leading spaces and tabs, else 0.
wchar_t leadingBullet(const std::wstring& text);
// Removes a leading bullet with the blanks around it; text without one is returned as it is.
std::wstring stripLeadingBullet(const std::wstring& text);
bool containsCjk(const std::wstring& text);
// Any line text holds a Han character (U+3400 to U+9FFF).
bool hasIdeograph(const std::vector<OcrLine>& lines);
