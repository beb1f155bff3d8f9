#pragma once
// The outcome of one text recognition and its lines.
#include <cstdint>
#include <string>
#include <vector>

struct OcrLine {
    std::wstring text;
    std::wstring displayText;  // what the windows show: a copy of text, or the translation
    float x = 0, y = 0, w = 0, h = 0;  // box in pixels of the recognised image
    bool vertical = false;
    bool rotated = false;  // skewed: quadX, quadY and angle describe the line
    float quadX[4] = {};   // top-left, top-right, bottom-right, bottom-left along the text
    float quadY[4] = {};
    float angle = 0;       // baseline direction in radians, y downwards
    bool bold = false;
    int32_t blockIndex = 0;
    bool bulletStart = false;
};

struct OcrResult {
    bool ok = false;
    std::wstring text;  // the lines' texts joined with LF
    int32_t engine = 4;  // 0 offline engine, 4 system engine
    std::wstring error;
    bool fallbackUsed = false;
    bool retryable = false;
    std::vector<OcrLine> lines;

    // Appends a line; its text joins the result text after an LF.
    void addLine(OcrLine line) {
        if (!text.empty()) text += L'\n';
        text += line.text;
        lines.push_back(std::move(line));
    }
};
