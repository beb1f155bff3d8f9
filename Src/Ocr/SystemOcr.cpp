/*
 * Reads text from a picture through the platform engine and turns its lines into an OcrResult in
 * the picture's own pixels. recognizeSystemOcr enlarges small pictures, runs the engine and hands
 * its lines to buildSystemOcrResult, which tidies the text with normalizeOcrSpaces and joins word
 * boxes into line boxes.
 */
#include "Ocr/SystemOcr.h"

#include <algorithm>

#include "Core/ImageFile.h"
#include "Ocr/WinRtOcr.h"

std::wstring normalizeOcrSpaces(const std::wstring& text) {
    std::wstring out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        wchar_t c = text[i];
        // The left neighbour is the last character kept, so a run of U+3000 between ideographs
        // goes entirely, since U+3000 itself passes the 0x2E80 test; two ASCII spaces in a row
        // both stay.
        if ((c == L' ' || c == L'\x3000') && !out.empty() && out.back() >= 0x2E80 && i + 1 < text.size() &&
            text[i + 1] >= 0x2E80)
            continue;
        out += c;
    }
    return out;
}

OcrResult buildSystemOcrResult(const std::vector<SystemOcrLine>& lines, int32_t width, int32_t height, float scale) {
    OcrResult r;
    for (const SystemOcrLine& source : lines) {
        OcrLine line;
        line.text = normalizeOcrSpaces(source.text);
        if (line.text.empty()) continue;
        line.displayText = line.text;
        if (!source.words.empty()) {
            float minX = source.words[0].x, minY = source.words[0].y;
            float maxX = minX + source.words[0].w, maxY = minY + source.words[0].h;
            for (const auto& word : source.words) {
                minX = std::min(minX, word.x);
                minY = std::min(minY, word.y);
                maxX = std::max(maxX, word.x + word.w);
                maxY = std::max(maxY, word.y + word.h);
            }
            // Padding is worked out before scaling: words spanning y 40 to 60 give pad 3, so at
            // scale 0.5 the line starts at y 18.5 and is 13 high.
            float pad = 0.15f * (maxY - minY);
            line.x = std::max((minX - pad) * scale, 0.0f);
            line.y = std::max((minY - pad) * scale, 0.0f);
            line.w = std::max(std::min(float(width) - line.x, (maxX - minX + 2 * pad) * scale), 2.0f);
            line.h = std::max(std::min(float(height) - line.y, (maxY - minY + 2 * pad) * scale), 2.0f);
        } else {
            line.x = 0;
            // Without word boxes, lines stack by the number already kept: the third lands at y 44.
            line.y = 22.0f * float(r.lines.size());
            line.w = float(width);
            line.h = 20;
        }
        r.addLine(std::move(line));
    }
    r.ok = !r.lines.empty();
    if (!r.ok) r.error = L"未识别到文字";
    return r;
}

OcrResult recognizeSystemOcr(int32_t width, int32_t height, const uint8_t* pixels) {
    OcrResult r;
    if (width <= 0 || height <= 0 || !pixels) {
        r.error = L"图片为空";
        return r;
    }
    // Declared outside the branch because pixels may point into it until the engine has run.
    std::vector<uint8_t> scaled;
    int runWidth = width, runHeight = height;
    float scale = 1;
    if (std::max(width, height) <= 999) {
        scaled = resizeBicubic(pixels, width, height, width * 2, height * 2);
        if (!scaled.empty()) {
            runWidth = width * 2;
            runHeight = height * 2;
            scale = 0.5f;
            pixels = scaled.data();
        }
    }
    SystemOcrRun run = runPlatformOcr(runWidth, runHeight, pixels);
    if (!run.error.empty()) {
        r.error = run.error;
        r.retryable = true;
        return r;
    }
    return buildSystemOcrResult(run.lines, width, height, scale);
}
