/*
 * Chooses a font size and an alignment for each line by comparing it with the other lines.
 * chooseLineSizes estimates the ink height per line, sets apart the unusually tall ones and gives
 * the rest a shared size. detectAlignment clusters the left edges, right edges and centres, and
 * reads the alignment from which of them coincide. Results are indexed like the input lines.
 */
#include "Ocr/OcrViewSizing.h"

#include <algorithm>
#include <cmath>

#include "Ocr/OcrTextRules.h"

namespace {

float middleOf(std::vector<float> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

// Greedy and dependent on order, since distance is measured to the first member only. With
// tolerance 5, the values 0, 4, 8 form two clusters, but 4, 0, 8 form one.
std::pair<std::vector<int>, std::vector<int>> clusterValues(const std::vector<float>& values, float tolerance) {
    std::vector<int> index(values.size(), -1), sizes;
    for (size_t i = 0; i < values.size(); ++i) {
        if (index[i] >= 0) continue;
        int k = int(sizes.size());
        int count = 0;
        for (size_t j = i; j < values.size(); ++j)
            if (index[j] < 0 && std::fabs(values[j] - values[i]) <= tolerance) {
                index[j] = k;
                ++count;
            }
        sizes.push_back(count);
    }
    return {index, sizes};
}

bool isSizeOutlier(float estimate, float median, const OcrLine& line, float imageWidth) {
    // With a median of 20, a line of 24 counts only if it is short and narrow, a line of 29 in any
    // case.
    return estimate >= 1.18f * median &&
           (estimate >= 1.45f * median || (line.text.size() <= 40 && line.w <= 0.45f * imageWidth));
}

LineSizes chooseLineSizes(const OcrImage& image, int W, int H, const std::vector<OcrLine>& lines, float sx, float sy,
                          float scale) {
    LineSizes s;
    size_t n = lines.size();
    for (const OcrLine& l : lines) {
        float e = 0;
        if (l.rotated) {
            QuadGeometry q = quadGeometry(l, sx, sy);
            if (q.valid) e = 0.72f * q.height;
        } else {
            e = inkRowExtent(image, W, H, l.x, l.y, l.w, l.h) * sy;
        }
        // Too little ink found, or an invalid quad: fall back to a share of the box height. This
        // also keeps each estimate above 0.
        if (e < 3) e = 0.72f * std::max(1.f, sy * l.h);
        s.estimate.push_back(e);
    }
    s.median = middleOf(s.estimate);
    std::vector<bool> outlier(n);
    float sum = 0;
    int body = 0;
    for (size_t i = 0; i < n; ++i) {
        outlier[i] = isSizeOutlier(s.estimate[i], s.median, lines[i], float(W));
        if (!outlier[i]) sum += s.estimate[i], ++body;
    }
    // The mean of the lines that aren't outliers. body is 0 only without lines, because the median
    // line can't be 1.18 times itself.
    s.common = body ? sum / body : s.median;
    float minSize = hasIdeograph(lines) ? 13.f : 12.f;
    float dips = s.common / (0.96f * scale);
    if (dips > 0 && dips < minSize && body) {
        int small = 0;
        for (size_t i = 0; i < n; ++i)
            if (!outlier[i] && s.estimate[i] / (0.96f * scale) < minSize) ++small;
        // Raises the shared size to the minimum unless at least 80% of the body lines are below
        // it: of 10 lines, 7 small ones still allow the raise, 8 keep the text small.
        if (small * 100 < body * 80) s.common = minSize * 0.96f * scale;
    }
    for (size_t i = 0; i < n; ++i) {
        const OcrLine& l = lines[i];
        bool shortLine = l.text.size() <= 40;
        float size = outlier[i] || (l.bold && shortLine) ? s.estimate[i] : s.common;
        // Keeps a short line from falling far below its box when the shared size or its own
        // estimate is too low.
        if (shortLine) size = std::max(size, 0.68f * sy * l.h);
        s.size.push_back(size);
    }
    s.keptSize = s.size;
    // A heading-sized line on the same row as another line is body text after all.
    for (size_t o = 0; o < n; ++o) {
        if (!outlier[o]) continue;
        // One neighbour is enough. Tops must lie within half the smaller height, so for heights 20
        // and 40 within 10 pixels.
        for (size_t u = 0; u < n; ++u)
            if (u != o && std::fabs(lines[u].y - lines[o].y) <= 0.5f * std::max(1.f, std::min(lines[o].h, lines[u].h))) {
                s.size[o] = s.keptSize[o] = s.common;
                break;
            }
    }
    return s;
}

LineAlignment detectAlignment(const std::vector<OcrLine>& lines, float sx) {
    LineAlignment a;
    size_t n = lines.size();
    // The cluster maxima below are dereferenced and need at least one line.
    if (!n) return a;
    std::vector<float> L, R, C;
    float minL = 1e9f, maxR = -1e9f;
    for (const OcrLine& l : lines) {
        L.push_back(sx * l.x);
        R.push_back(sx * (l.x + l.w));
        C.push_back((L.back() + R.back()) / 2);
        minL = std::min(minL, L.back());
        maxR = std::max(maxR, R.back());
    }
    // Tolerances grow with the width the lines cover: a span of 400 gives 12 for clustering and 20
    // for J.
    float span = std::max(1.f, maxR - minL), tolerance = std::max(2.f, 0.03f * span), J = std::max(3.f, 0.05f * span);
    auto [li, ls] = clusterValues(L, tolerance);
    auto [ri, rs] = clusterValues(R, tolerance);
    auto [ci, cs] = clusterValues(C, tolerance);
    int bigL = *std::max_element(ls.begin(), ls.end()), bigR = *std::max_element(rs.begin(), rs.end()),
        bigC = *std::max_element(cs.begin(), cs.end());
    std::vector<float> leftGaps, rightGaps;
    for (size_t i = 0; i < n; ++i) {
        leftGaps.push_back(L[i] - minL);
        rightGaps.push_back(maxR - R[i]);
    }
    float U = middleOf(leftGaps), V = middleOf(rightGaps), margin = std::max(3.f, 0.06f * span);
    // The centre cluster must be strictly larger than both edge clusters, so a block of equally
    // wide lines, where all three coincide, isn't taken for centred. The typical gaps on both
    // sides must also be wide and nearly equal.
    bool centred = bigC >= 2 && bigL < bigC && bigR < bigC && U > margin && V > margin &&
                   std::fabs(U - V) <= std::max(6.f, 0.1f * span);
    for (size_t i = 0; i < n; ++i) {
        int32_t al = 0;
        // Centring applies to all lines at once. Otherwise a left edge shared with another line
        // wins over a shared right edge, and a line sharing neither goes right only if it ends
        // near the far right and is clearly narrower than the span. A single line therefore stays
        // left.
        if (centred) al = 1;
        else if (ls[li[i]] >= 2) al = 0;
        else if (rs[ri[i]] >= 2) al = 2;
        else if (maxR - R[i] <= J && R[i] - L[i] < 0.85f * span) al = 2;
        a.align.push_back(al);
    }
    std::vector<float> sorted = L;
    std::sort(sorted.begin(), sorted.end());
    // With 8 lines this is the third smallest left edge, with fewer than 4 the smallest.
    a.leftQuartile = sorted[n / 4];
    return a;
}
