#pragma once
// Engine 4: the OCR engine that ships with Windows.
#include <cstdint>
#include <string>
#include <vector>

#include "Ocr/OcrResult.h"

OcrResult recognizeSystemOcr(int32_t width, int32_t height, const uint8_t* pixels);

// Drops the single spaces the platform puts between two ideographs.
std::wstring normalizeOcrSpaces(const std::wstring& text);

// One line as the platform reports it: its text and the boxes of its words (x, y, width, height).
struct SystemOcrLine {
    std::wstring text;
    struct Box {
        float x, y, w, h;
    };
    std::vector<Box> words;
};

// Turns the platform's lines, recognised at coordinate factor scale, into a result for a width x height image.
OcrResult buildSystemOcrResult(const std::vector<SystemOcrLine>& lines, int32_t width, int32_t height, float scale);
