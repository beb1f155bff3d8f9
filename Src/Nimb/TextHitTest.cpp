/*
 * Answers hit tests by asking the layout first and, only when that call returns E_NOTIMPL, by
 * computing the answer from geometry. The fallback goes through linesOf, which rebuilds the lines
 * and their cluster boxes from the layout's metrics on each call, so nothing is kept between calls
 * and a changed layout needs no invalidation. metricsOf then turns a box into the DirectWrite
 * result. Other failures of the layout's own call go back as they are for a point or a position,
 * and become an empty vector for a range.
 */
#include "Nimb/TextHitTest.h"

#include <algorithm>

namespace Nimb {

namespace {

// One cluster. Position and length count UTF-16 units, so a box can span several of them; left
// includes the alignment shift once linesOf returns.
struct Box {
    UINT32 position, length;
    float left, width;
    bool newline;
};

// start and length cover the trailing whitespace and the line break too. An empty last line has no
// boxes, so callers test boxes before using front() or back().
struct Line {
    float top, height;
    UINT32 start, length;
    std::vector<Box> boxes;
};

// The layout as lines of cluster boxes, placed as the layout draws them.
std::vector<Line> linesOf(IDWriteTextLayout* layout) {
    UINT32 lineCount = 0, clusterCount = 0;
    // Called without a buffer only to learn the count; the error it returns for the missing room
    // is expected and ignored.
    layout->GetLineMetrics(nullptr, 0, &lineCount);
    std::vector<DWRITE_LINE_METRICS> lineMetrics(lineCount);
    if (lineCount == 0 || FAILED(layout->GetLineMetrics(lineMetrics.data(), lineCount, &lineCount))) return {};
    layout->GetClusterMetrics(nullptr, 0, &clusterCount);
    std::vector<DWRITE_CLUSTER_METRICS> clusters(clusterCount);
    if (clusterCount && FAILED(layout->GetClusterMetrics(clusters.data(), clusterCount, &clusterCount))) return {};

    float maxWidth = layout->GetMaxWidth();
    DWRITE_TEXT_ALIGNMENT alignment = layout->GetTextAlignment();
    std::vector<Line> lines;
    float top = 0;
    UINT32 position = 0;
    size_t c = 0;
    for (auto& lm : lineMetrics) {
        Line line{top, lm.height, position, lm.length, {}};
        float x = 0, visible = 0;
        // Trailing whitespace does not count towards alignment. With position 10, length 6 and 2
        // trailing units, end is 16 and trailingStart 14: only boxes ending at 14 or before widen
        // visible. The min keeps the unsigned subtraction from wrapping below position.
        UINT32 end = position + lm.length, trailingStart = end - std::min(lm.trailingWhitespaceLength, lm.length);
        // The cluster index c runs on from line to line, since clusters come in text order for the
        // whole layout.
        while (c < clusters.size() && position < end) {
            auto& cm = clusters[c++];
            line.boxes.push_back(Box{position, cm.length, x, cm.width, bool(cm.isNewline)});
            x += cm.width;
            position += cm.length;
            if (position <= trailingStart) visible = x;
        }
        // The next line starts where the line metrics say, even if the clusters ran out before
        // this line's end.
        position = end;
        float shift = 0;
        // A width of 1e6 or more counts as unbounded and gets no shift, which would move the boxes
        // far out of view. With maxWidth 200 and visible 120, trailing text moves by 80 and
        // centred text by 40; other alignments stay at 0.
        if (maxWidth < 1e6f && alignment == DWRITE_TEXT_ALIGNMENT_TRAILING) shift = maxWidth - visible;
        if (maxWidth < 1e6f && alignment == DWRITE_TEXT_ALIGNMENT_CENTER) shift = (maxWidth - visible) / 2;
        for (auto& b : line.boxes) b.left += shift;
        lines.push_back(std::move(line));
        top += lm.height;
    }
    return lines;
}

DWRITE_HIT_TEST_METRICS metricsOf(const Line& line, const Box& b) {
    DWRITE_HIT_TEST_METRICS m{};
    m.textPosition = b.position;
    m.length = b.length;
    m.left = b.left;
    m.top = line.top;
    m.width = b.width;
    m.height = line.height;
    m.isText = !b.newline;
    return m;
}

}  // namespace

HRESULT hitTestPoint(IDWriteTextLayout* layout, float x, float y, BOOL* isTrailingHit, BOOL* isInside,
                     DWRITE_HIT_TEST_METRICS* metrics) {
    HRESULT hr = layout->HitTestPoint(x, y, isTrailingHit, isInside, metrics);
    if (hr != E_NOTIMPL) return hr;
    auto lines = linesOf(layout);
    *isTrailingHit = FALSE;
    *isInside = FALSE;
    *metrics = DWRITE_HIT_TEST_METRICS{};
    if (lines.empty()) return S_OK;
    // A point above the first line takes the first, one below the last takes the last, and one
    // exactly on a boundary belongs to the lower line.
    size_t i = 0;
    while (i + 1 < lines.size() && y >= lines[i].top + lines[i].height) ++i;
    const Line& line = lines[i];
    bool insideY = y >= 0 && y < line.top + line.height;
    if (line.boxes.empty()) {
        metrics->textPosition = line.start;
        metrics->top = line.top;
        metrics->height = line.height;
        return S_OK;
    }
    const Box& first = line.boxes.front();
    const Box& last = line.boxes.back();
    // Left of the text is a leading hit on the first box, reported as not inside.
    if (x < first.left) {
        *metrics = metricsOf(line, first);
        return S_OK;
    }
    // The first box whose right edge lies beyond x is hit. For left 10 and width 8, x from 14 on
    // is a trailing hit. A newline box is never trailing, which keeps a caret before the break;
    // right of all boxes the last one is hit under the same rule.
    for (auto& b : line.boxes) {
        if (x < b.left + b.width) {
            *metrics = metricsOf(line, b);
            *isTrailingHit = x >= b.left + b.width / 2 && !b.newline;
            *isInside = insideY;
            return S_OK;
        }
    }
    *metrics = metricsOf(line, last);
    *isTrailingHit = !last.newline;
    return S_OK;
}

HRESULT hitTestTextPosition(IDWriteTextLayout* layout, UINT32 position, BOOL isTrailingHit, float* x, float* y,
                            DWRITE_HIT_TEST_METRICS* metrics) {
    HRESULT hr = layout->HitTestTextPosition(position, isTrailingHit, x, y, metrics);
    if (hr != E_NOTIMPL) return hr;
    auto lines = linesOf(layout);
    *x = *y = 0;
    *metrics = DWRITE_HIT_TEST_METRICS{};
    if (lines.empty()) return S_OK;
    for (auto& line : lines) {
        for (auto& b : line.boxes) {
            // A position in the middle of a cluster resolves to the whole cluster: one at 5 with
            // length 2 answers for both 5 and 6.
            if (position >= b.position && position < b.position + b.length) {
                *metrics = metricsOf(line, b);
                *x = b.left + (isTrailingHit ? b.width : 0);
                *y = line.top;
                return S_OK;
            }
        }
    }
    // After the last character: the end of the last line (the start of an empty last line).
    const Line& line = lines.back();
    *y = line.top;
    metrics->top = line.top;
    metrics->height = line.height;
    metrics->textPosition = position;
    if (!line.boxes.empty()) *x = line.boxes.back().left + line.boxes.back().width;
    else if (lines.size() > 1 && !lines[lines.size() - 2].boxes.empty()) *x = 0;
    metrics->left = *x;
    return S_OK;
}

std::vector<DWRITE_HIT_TEST_METRICS> hitTestTextRange(IDWriteTextLayout* layout, UINT32 start, UINT32 length) {
    UINT32 count = 0;
    HRESULT hr = layout->HitTestTextRange(start, length, 0, 0, nullptr, 0, &count);
    if (hr != E_NOTIMPL) {
        // The first call gave the number of rectangles, this one fills them; no rectangles and a
        // failure both return an empty vector.
        std::vector<DWRITE_HIT_TEST_METRICS> rects(count);
        if (count == 0 || FAILED(layout->HitTestTextRange(start, length, 0, 0, rects.data(), count, &count)))
            return {};
        rects.resize(count);
        return rects;
    }
    std::vector<DWRITE_HIT_TEST_METRICS> rects;
    UINT32 end = start + length;
    for (auto& line : linesOf(layout)) {
        const Box *from = nullptr, *to = nullptr;
        for (auto& b : line.boxes) {
            // Both ranges are half-open. For units 3 to 7, a box ending at 3 and a box starting at
            // 7 are both left out.
            if (b.position + b.length <= start || b.position >= end) continue;
            if (!from) from = &b;
            to = &b;
        }
        if (!from) continue;
        DWRITE_HIT_TEST_METRICS m = metricsOf(line, *from);
        // One rectangle per line runs from the first to the last touched box, which relies on
        // left-to-right order. It takes in whole clusters, so its text can begin before start or
        // finish after end.
        m.length = to->position + to->length - from->position;
        m.width = to->left + to->width - from->left;
        m.isText = TRUE;
        rects.push_back(m);
    }
    return rects;
}

}  // namespace Nimb
