// Paragraph structure of a recognition result; pure functions over the result and its picture.
#include "Ocr/OcrParagraphs.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "Ocr/LineImageAnalysis.h"
#include "Ocr/OcrTextRules.h"
#include "Nimb/Util.h"

namespace {

bool isWordChar(wchar_t c) {
    return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') ||
           (c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
           (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xFF10 && c <= 0xFF19) || (c >= 0xFF21 && c <= 0xFF3A) ||
           (c >= 0xFF41 && c <= 0xFF5A);
}

// buildOcrParagraphs drops lines for which this is false, such as "---".
bool hasWordChar(const std::wstring& text) { return std::any_of(text.begin(), text.end(), isWordChar); }

// Looks past blanks, opening quotes and brackets to the first real character: "(Hello" gives true,
// "3 Items" false.
bool startsWithCapital(const std::wstring& text) {
    static const std::wstring skipped = L" \t\"'([{\u201C\u2018";
    for (wchar_t c : text) {
        if (skipped.find(c) != std::wstring::npos) continue;
        return c >= L'A' && c <= L'Z';
    }
    return false;
}

// Fragments that will become one line: the box is the union of the members, which are indexes into
// the input of mergeFragments.
struct LineGroup {
    float left, top, right, bottom;
    std::vector<size_t> members;
    bool vertical, rotated;
};

// Fragments of one column must share at least 0.6 of the narrower width and lie close together
// along y. With a width of 20 that means an overlap of 12 and a distance of at most 10; the floor
// of 4 helps tiny text.
bool acceptsVertical(const LineGroup& g, const OcrLine& l) {
    float s = std::min(l.w, g.right - g.left);
    if (s <= 0) return false;
    float overlap = std::min(l.x + l.w, g.right) - std::max(l.x, g.left);
    if (overlap < 0.6f * s) return false;
    float distance = std::max(0.f, std::max(l.y - g.bottom, g.top - (l.y + l.h)));
    return distance <= std::max(0.5f * s, 4.f);
}

// On one row when the heights overlap by more than half the smaller one, or the centres are that
// close. The sideways distance may then be a quarter of that height, at least 2.5: 5 for a height
// of 20. Boxes that overlap sideways have distance 0.
bool acceptsHorizontal(const LineGroup& g, const OcrLine& l) {
    float s = std::min(l.h, g.bottom - g.top);
    float overlap = std::min(l.y + l.h, g.bottom) - std::max(l.y, g.top);
    bool onRow = overlap > 0.5f * s || std::fabs((l.y + l.h / 2) - (g.top + (g.bottom - g.top) / 2)) <= 0.5f * s;
    if (!onRow) return false;
    float distance = std::max(0.f, std::max(l.x - g.right, g.left - (l.x + l.w)));
    return distance <= std::max(0.25f * s, 2.5f);
}

// Each fragment joins the first group that accepts it, and the group's box grows, so later
// fragments are tested against the enlarged box. Rotated lines stay alone because their upright
// boxes say little about their neighbours. The lines come out in the order in which their groups
// were opened.
std::vector<OcrLine> mergeFragments(const std::vector<OcrLine>& input) {
    std::vector<LineGroup> groups;
    for (size_t i = 0; i < input.size(); ++i) {
        const OcrLine& l = input[i];
        LineGroup* target = nullptr;
        if (!l.rotated)
            for (LineGroup& g : groups) {
                if (g.rotated || g.vertical != l.vertical) continue;
                if (l.vertical ? acceptsVertical(g, l) : acceptsHorizontal(g, l)) {
                    target = &g;
                    break;
                }
            }
        if (!target) {
            groups.push_back({l.x, l.y, l.x + l.w, l.y + l.h, {i}, l.vertical, l.rotated});
            continue;
        }
        target->left = std::min(target->left, l.x);
        target->top = std::min(target->top, l.y);
        target->right = std::max(target->right, l.x + l.w);
        target->bottom = std::max(target->bottom, l.y + l.h);
        target->members.push_back(i);
    }
    std::vector<OcrLine> lines;
    for (LineGroup& g : groups) {
        // Fragments may arrive in any order, so they are sorted along the reading direction before
        // their texts are joined.
        std::sort(g.members.begin(), g.members.end(), [&](size_t a, size_t b) {
            return g.vertical ? input[a].y < input[b].y : input[a].x < input[b].x;
        });
        OcrLine line;
        for (size_t m : g.members) joinParagraphText(line.text, input[m].text);
        line.displayText = line.text;
        line.x = g.left;
        line.y = g.top;
        line.w = std::max(g.right - g.left, 2.f);
        line.h = std::max(g.bottom - g.top, 2.f);
        line.vertical = g.vertical;
        if (g.members.size() == 1 && input[g.members[0]].rotated) {
            const OcrLine& only = input[g.members[0]];
            line.rotated = true;
            std::copy(only.quadX, only.quadX + 4, line.quadX);
            std::copy(only.quadY, only.quadY + 4, line.quadY);
            line.angle = only.angle;
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

// Estimates the normal space between lines. Gaps up to 0.65 of the smaller height are taken as
// line spacing and their upper median is used. If there are none, the smaller half of the gaps
// decides: 20, 30, 40, 50 leaves 20 and 30, giving 30.
float typicalLineGap(const std::vector<OcrLine>& lines) {
    std::vector<float> gaps, small;
    for (size_t j = 1; j < lines.size(); ++j) {
        const OcrLine &p = lines[j - 1], &l = lines[j];
        float m = std::max(std::min(p.h, l.h), 1.f);
        float overlap = std::min(l.y + l.h, p.y + p.h) - std::max(l.y, p.y);
        // Neighbours that share more than a quarter of the height stand side by side and say
        // nothing about line spacing.
        if (overlap > 0.25f * m) continue;
        float gap = std::max(l.y - (p.y + p.h), 0.f);
        gaps.push_back(gap);
        if (gap <= 0.65f * m) small.push_back(gap);
    }
    if (!small.empty()) return upperMedian(small);
    if (gaps.empty()) return 0;
    std::sort(gaps.begin(), gaps.end());
    gaps.resize(std::max<size_t>(1, gaps.size() / 2));
    return upperMedian(gaps);
}

// Numbers 0, 1, 2 ... in order of appearance, a new number wherever the old one changes.
void renumber(std::vector<OcrLine>& lines) {
    // Only changes count, not values: 4, 4, 7, 4 becomes 0, 0, 1, 2.
    int32_t number = 0, previousOld = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        int32_t old = lines[i].blockIndex;
        if (i > 0 && old != previousOld) ++number;
        previousOld = old;
        lines[i].blockIndex = number;
    }
}

}  // namespace

// Undoes a hyphenated word break between lowercase letters: "exam-" and "ple" give "example".
// Otherwise a space goes in unless either side of the seam is a CJK character.
void joinParagraphText(std::wstring& text, const std::wstring& piece) {
    if (piece.empty()) return;
    if (!text.empty()) {
        size_t n = text.size();
        bool lowerBefore = n >= 2 && text[n - 2] >= L'a' && text[n - 2] <= L'z';
        if (text[n - 1] == L'-' && lowerBefore && piece[0] >= L'a' && piece[0] <= L'z') {
            text.pop_back();
            text += piece;
            return;
        }
        if (!isCjkChar(text.back()) && !isCjkChar(piece[0])) text += L' ';
    }
    text += piece;
}

// Searches from the end past blanks, closing quotes and brackets, so a full stop inside a closing
// quote still counts. Colons and semicolons end a sentence here too.
bool endsSentence(const std::wstring& text) {
    static const std::wstring skipped = L"\t \"')]}\u2019\u201D";
    static const std::wstring enders = L"!.:;?\u3002\uFF01\uFF1A\uFF1B\uFF1F";
    for (auto it = text.rbegin(); it != text.rend(); ++it) {
        if (skipped.find(*it) != std::wstring::npos) continue;
        return enders.find(*it) != std::wstring::npos;
    }
    return false;
}

// One word of at most 12 characters, no wider than six times its height, with no sentence end: 100
// by 20 passes, 130 by 20 does not.
bool isShortLabel(const std::wstring& text, float w, float h) {
    std::wstring trimmed = Nimb::trim(text, Nimb::kSpaceTab);
    if (trimmed.empty()) return false;
    return trimmed.size() <= 12 && trimmed.find_first_of(L" \t") == std::wstring::npos && h > 0 && w / h <= 6 &&
           !endsSentence(trimmed);
}

bool startsWithBullet(const std::wstring& text) {
    return leadingBullet(text) != 0;
}

// For an even count the higher of the two middle values is taken: 1, 2, 3, 4 gives 3. The argument
// is a copy, so the caller's order survives the sort.
float upperMedian(std::vector<float> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Merges fragments, then walks the lines once and decides for each whether it opens a paragraph,
// judging it against the line before and the running left margin. Skewed runs are reordered
// afterwards, and bullets are marked before lines without word characters are dropped. A result
// with fewer than two lines is returned unchanged.
OcrResult buildOcrParagraphs(const OcrResult& raw, const std::vector<uint8_t>& image, int32_t width, int32_t height) {
    if (raw.lines.size() < 2) return raw;
    OcrResult out = raw;
    std::vector<OcrLine> lines = mergeFragments(raw.lines);

    // When more than half the lines are vertical, columns are read from right to left, hence the
    // descending x.
    size_t verticals = std::count_if(lines.begin(), lines.end(), [](const OcrLine& l) { return l.vertical; });
    if (verticals * 2 > lines.size())
        std::stable_sort(lines.begin(), lines.end(), [](const OcrLine& a, const OcrLine& b) { return a.x > b.x; });

    float V = typicalLineGap(lines);
    auto startsListItem = [&](const OcrLine& l) {
        return startsWithBullet(l.text) || findBulletGlyph(image, width, height, l.x, l.y, l.h) >= 0;
    };

    int32_t number = 0;
    // anchor is the left edge of the paragraph's first line. margin follows the lines after it, so
    // an indented first line does not set the margin for long.
    float anchor = lines[0].x, margin = lines[0].x;
    bool listItem = startsListItem(lines[0]);
    std::vector<float> continuation;
    lines[0].blockIndex = 0;
    for (size_t j = 1; j < lines.size(); ++j) {
        const OcrLine &p = lines[j - 1], &l = lines[j];
        // The smaller height, at least 1, is the unit for the tolerances below, which keeps the
        // rules independent of the picture's scale.
        float t = std::max(std::min(p.h, l.h), 1.f);
        float gap = std::max(l.y - (p.y + p.h), 0.f);
        // Above this the space is wider than normal. With t = 20 and V = 6 it is 6 + 10 = 16; with
        // V = 2 the floor of 15 applies, and a large V is capped so that it stays at 18.
        float limit = std::max(std::min(0.4f * t, V) + 0.5f * t, 0.75f * t);
        bool opensList = startsListItem(l);
        // Signs that are enough by themselves, list item or not. In a list item the left edge may
        // differ by 3t instead of t, because wrapped text hangs to the right of its bullet.
        bool opens = p.vertical || l.vertical || p.rotated || l.rotated || gap > 1.2f * t ||
                     std::fabs(l.x - anchor) > (listItem ? 3 * t : t) ||
                     (std::max(p.h, l.h) > 1.35f * std::min(p.h, l.h) && (gap > limit || p.w <= 0.6f * l.w)) ||
                     l.x < p.x - t || opensList;
        // Softer signs, skipped inside a list item so that its wrapped lines stay together.
        if (!opens && !listItem) {
            // Shared width as a part of the narrower line; negative when the lines lie apart
            // sideways.
            float ratio = (std::min(l.x + l.w, p.x + p.w) - std::max(l.x, p.x)) / std::max(std::min(l.w, p.w), 1.f);
            bool atMargin = std::fabs(l.x - margin) <= 0.85f * t;
            // With t = 20 an indent is 12 to 48 right of the margin, while atMargin allows 17 to
            // either side, so a small indent satisfies both.
            bool indented = l.x - margin >= 0.6f * t && l.x - margin <= 2.4f * t;
            bool prevNarrow = p.w <= 0.8f * l.w;
            // A short line followed by an indented one suggests a new paragraph even without extra
            // space. A sentence end, a capital or a short previous line needs a wide gap as well,
            // and a label stands alone on either side.
            opens = (prevNarrow && p.x <= margin + 0.5f * t && indented && ratio >= 0.4f) ||
                    (gap > limit && endsSentence(p.text) && (atMargin || indented)) ||
                    (gap > limit && startsWithCapital(l.text) && (atMargin || indented)) ||
                    (gap > limit && prevNarrow && l.x <= p.x + 0.4f * t && ratio >= 0.45f) ||
                    isShortLabel(p.text, p.w, p.h) || isShortLabel(l.text, l.w, l.h);
        }
        if (opens) {
            lines[j].blockIndex = ++number;
            anchor = margin = l.x;
            listItem = opensList;
            continuation.clear();
        } else {
            lines[j].blockIndex = number;
            // The first line is not among the values: left edges of 28, 10 and 12 give a margin of
            // 12.
            continuation.push_back(l.x);
            margin = upperMedian(continuation);
        }
    }

    // Skewed lines of one run are put in reading order across the run, each a paragraph of its own.
    for (size_t i = 0; i < lines.size();) {
        auto skewed = [](const OcrLine& l) { return l.rotated && !l.vertical; };
        if (!skewed(lines[i])) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < lines.size() && skewed(lines[end])) ++end;
        struct Keyed {
            OcrLine line;
            float along, across;
        };
        std::vector<Keyed> run;
        for (size_t k = i; k < end; ++k) {
            const OcrLine& l = lines[k];
            // Adds the edges from corner 0 to 1 and from 3 to 2, so both long sides contribute to
            // the text direction.
            float theta = std::atan2((l.quadY[1] - l.quadY[0]) + (l.quadY[2] - l.quadY[3]),
                                     (l.quadX[1] - l.quadX[0]) + (l.quadX[2] - l.quadX[3]));
            float c = std::cos(theta), s = std::sin(theta);
            float minAlong = 1e30f, minAcross = 1e30f, maxAcross = -1e30f;
            for (int q = 0; q < 4; ++q) {
                // Projects the corners onto the line's own axes: along the text and across it. At
                // angle 0 these are plain x and y.
                minAlong = std::min(minAlong, l.quadX[q] * c + l.quadY[q] * s);
                float across = l.quadY[q] * c - l.quadX[q] * s;
                minAcross = std::min(minAcross, across);
                maxAcross = std::max(maxAcross, across);
            }
            run.push_back({l, minAlong, (minAcross + maxAcross) / 2});
        }
        std::stable_sort(run.begin(), run.end(), [](const Keyed& a, const Keyed& b) {
            if (std::fabs(a.across - b.across) <= 0.01f) return a.along < b.along;
            return a.across < b.across;
        });
        for (size_t k = i; k < end; ++k) {
            lines[k] = std::move(run[k - i].line);
            // Counting on from the highest number makes each skewed line differ from its
            // neighbours.
            lines[k].blockIndex = ++number;
        }
        i = end;
    }
    // Skewed lines now carry numbers above those of upright lines after them: 0, 3, 2 becomes 0,
    // 1, 2.
    renumber(lines);

    // Done before the filter below, while each paragraph still has its first line. If that line is
    // a bare bullet, it goes away together with its flag.
    for (size_t i = 0; i < lines.size(); ++i)
        lines[i].bulletStart =
            (i == 0 || lines[i].blockIndex != lines[i - 1].blockIndex) && startsWithBullet(lines[i].text);

    std::erase_if(lines, [](const OcrLine& l) { return !hasWordChar(l.text); });
    // Closes the gaps left by paragraphs that vanished completely.
    renumber(lines);

    out.lines = std::move(lines);
    out.text.clear();
    for (size_t i = 0; i < out.lines.size(); ++i) {
        if (i) out.text += L'\n';
        out.text += out.lines[i].text;
    }
    return out;
}

// Separates large, short opening lines from the text below them by comparing glyph heights. It
// relies on the paragraph numbers of buildOcrParagraphs and changes only blockIndex.
OcrResult splitOcrHeadings(const OcrResult& result, const std::vector<uint8_t>& image, int32_t width, int32_t height) {
    if (result.lines.size() < 2 || image.empty() || width < 1 || height < 1) return result;
    const std::vector<OcrLine>& lines = result.lines;
    std::vector<float> inkHeights;
    float minX = 1e30f, maxX = -1e30f;
    for (const OcrLine& l : lines) {
        float f = 0;
        if (l.rotated) {
            // A rotated line has no upright box to measure, so the mean of its two short sides is
            // used at 0.72: a quad 20 high counts as 14.4. Sides of 1 or less, or not finite,
            // count as 0.
            float a = (std::hypot(l.quadX[0] - l.quadX[3], l.quadY[0] - l.quadY[3]) +
                       std::hypot(l.quadX[1] - l.quadX[2], l.quadY[1] - l.quadY[2])) / 2;
            if (std::isfinite(a) && a > 1) f = 0.72f * a;
        } else {
            f = inkRowExtent(image, width, height, l.x, l.y, l.w, l.h);
        }
        inkHeights.push_back(f);
        minX = std::min(minX, l.x);
        maxX = std::max(maxX, l.x + l.w);
    }
    float span = std::max(maxX - minX, 1.f);
    std::vector<float> sorted = inkHeights;
    std::sort(sorted.begin(), sorted.end());
    // The lower quartile stands for body text, so a few big lines do not raise it; with 8 lines it
    // is the third smallest. Lines without measured ink count as 0 and can pull it below 3, and
    // then no heading is found.
    float base = sorted[sorted.size() / 4];

    std::vector<bool> heading(lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        float f = inkHeights[i];
        bool starts = i == 0 || lines[i].blockIndex != lines[i - 1].blockIndex;
        // Only a paragraph's first line qualifies. With a base of 12 and a span of 500 it needs a
        // height of at least 16.2 and a width of at most 350.
        heading[i] = starts && f >= 3 && base >= 3 && f >= 1.35f * base && lines[i].w <= 0.7f * span;
    }
    OcrResult out = result;
    int32_t number = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        // A heading followed by text of the same paragraph changes the flag, so the text gets a
        // number of its own; existing paragraph borders are kept.
        if (i > 0 && (lines[i].blockIndex != lines[i - 1].blockIndex || heading[i] != heading[i - 1])) ++number;
        out.lines[i].blockIndex = number;
    }
    return out;
}
