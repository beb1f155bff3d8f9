#pragma once
// Reshapes the lines of a recognition into a reading structure: fragments of one visual line merged, vertical
// columns read right to left, paragraphs numbered in OcrLine::blockIndex, bullets marked, headings split off.
#include <cstdint>
#include <string>
#include <vector>

#include "Ocr/OcrResult.h"
#include "Ocr/OcrTextRules.h"

OcrResult buildOcrParagraphs(const OcrResult& raw, const std::vector<uint8_t>& image, int32_t width, int32_t height);
OcrResult splitOcrHeadings(const OcrResult& result, const std::vector<uint8_t>& image, int32_t width, int32_t height);

// Appends a piece of a paragraph: a word broken by a hyphen is rejoined, CJK text gets no space.
void joinParagraphText(std::wstring& text, const std::wstring& piece);

bool endsSentence(const std::wstring& text);
bool isShortLabel(const std::wstring& text, float w, float h);
bool startsWithBullet(const std::wstring& text);
// The element at size / 2 after sorting (the upper middle), 0 for none.
float upperMedian(std::vector<float> values);
