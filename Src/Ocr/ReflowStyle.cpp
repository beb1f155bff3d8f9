/*
 * Derives the look of a reflowed text from its lines: values for the whole text first, then size
 * and weight for each paragraph, which fall back on the base size when no ink height is usable. A
 * paragraph is a run of neighbouring lines with the same blockIndex.
 */
#include "Ocr/ReflowStyle.h"

#include <algorithm>
#include <map>

#include "Ocr/OcrTextRules.h"

namespace {

const std::wstring& shownText(const OcrLine& line) { return line.displayText.empty() ? line.text : line.displayText; }

// Takes the upper middle value without averaging, so 10, 12, 14, 20 gives 14; values must not be
// empty.
float medianAtHalf(std::vector<float> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

ReflowStyle chooseReflowStyle(const std::vector<OcrLine>& lines, const std::vector<float>& inkHeights,
                              const std::vector<int32_t>& align, float scale) {
    ReflowStyle style;
    size_t n = lines.size();
    // The bullet that first reaches the highest count.
    std::map<wchar_t, int> counts;
    int best = 0;
    for (const OcrLine& line : lines)
        if (wchar_t b = leadingBullet(shownText(line)); b && ++counts[b] > best) {
            best = counts[b];
            style.bullet = b;
        }

    std::vector<float> tall;
    std::wstring whole;
    for (size_t i = 0; i < n; ++i) {
        // Heights under 3 pixels count as unknown.
        if (i < inkHeights.size() && inkHeights[i] >= 3) tall.push_back(inkHeights[i]);
        whole += shownText(lines[i]);
    }
    float base = tall.empty() ? 0 : medianAtHalf(tall);
    bool cjk = containsCjk(whole);
    // Ink is taken as 0.96 of the font size for CJK and 0.8 otherwise, and scale turns pixels into
    // DIPs. A CJK median of 18 at scale 1.25 gives 18 / 1.2 + 1 = 16. Without known heights the
    // lower limit results.
    style.baseSize = std::clamp(base / ((cjk ? 0.96f : 0.8f) * scale) + 1, cjk ? 13.f : 12.f, 21.f);

    int counted[3] = {};
    for (size_t i = 0; i < n; ++i)
        if (!shownText(lines[i]).empty() && i < align.size() && align[i] >= 0 && align[i] <= 2) ++counted[align[i]];
    // Centre or right must strictly outnumber left; centre wins a tie with right.
    if (counted[1] > counted[0] && counted[1] >= counted[2]) style.align = 1;
    else if (counted[2] > counted[0] && counted[2] > counted[1]) style.align = 2;

    style.lineSize.assign(n, style.baseSize);
    style.lineBold.assign(n, false);
    for (size_t s = 0; s < n;) {
        size_t e = s + 1;
        while (e < n && lines[e].blockIndex == lines[s].blockIndex) ++e;
        std::vector<float> heights;
        int withText = 0, bold = 0;
        const std::wstring* firstText = nullptr;
        for (size_t i = s; i < e; ++i) {
            if (shownText(lines[i]).empty()) continue;
            ++withText;
            if (lines[i].bold) ++bold;
            if (!firstText) firstText = &shownText(lines[i]);
            if (i < inkHeights.size() && inkHeights[i] >= 3) heights.push_back(inkHeights[i]);
        }
        bool paragraphCjk = firstText && containsCjk(*firstText);
        // The upper limit is 64 here instead of 21, so a paragraph may be much larger than the
        // base size.
        float size = heights.empty() ? style.baseSize
                                     : std::clamp(1 + medianAtHalf(heights) / ((paragraphCjk ? 0.96f : 0.8f) * scale),
                                                  paragraphCjk ? 13.f : 12.f, 64.f);
        // Half of the lines with text are enough: 2 bold ones out of 4 make the paragraph bold.
        bool paragraphBold = withText > 0 && bold * 2 >= withText;
        for (size_t i = s; i < e; ++i) {
            style.lineSize[i] = size;
            style.lineBold[i] = paragraphBold;
        }
        s = e;
    }
    return style;
}
