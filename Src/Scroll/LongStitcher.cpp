#include "Scroll/LongStitcher.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numeric>

namespace {

constexpr double kNoScore = 1e9;
constexpr double kScoreLimit = 1e8;

// Pull of a candidate shift toward the hint: 0 at the hint, growing to 0.15 one eighth of the height away.
double hintBias(int shift, bool hasHint, int hint, int height) {
    if (!hasHint) return 0.0;
    return 0.15 * std::min(std::abs(shift - hint) / std::max(0.125 * height, 8.0), 1.0);
}

}  // namespace

bool LongStitcher::start(const uint8_t* pixels, int width, int height, int stride, int maxRows) {
    reset();
    if (!pixels || width < 8 || height < 24) return false;
    width_ = width;
    height_ = height;
    rowBytes_ = 4LL * width;
    maxRows_ = std::max(height, maxRows);
    memoryCap_ = std::max<int64_t>(height * rowBytes_, kMemoryCap);
    canvas_.resize(static_cast<size_t>(height * rowBytes_));
    for (int y = 0; y < height; ++y)
        std::memcpy(canvas_.data() + y * rowBytes_, pixels + static_cast<size_t>(y) * stride, rowBytes_);
    canvasRows_ = height;
    position_ = expectedPosition_ = 0;
    lastSignature_.build(pixels, width, height, stride);
    canvasLuma_ = lastSignature_.luma;
    lastFrame_ = canvas_;
    started_ = true;
    return true;
}

void LongStitcher::reset() {
    started_ = full_ = false;
    canvas_.clear();
    canvasLuma_.clear();
    lastFrame_.clear();
    lastSignature_ = FrameSignature{};
    canvasRows_ = position_ = expectedPosition_ = 0;
    headerRows_ = footerRows_ = headerCandidate_ = footerCandidate_ = 0;
    headerStreak_ = footerStreak_ = headerMisses_ = footerMisses_ = 0;
    lastDelta_ = 0;
    hasLastDelta_ = false;
    failures_ = 0;
    provisionalTop_ = provisionalBottom_ = 0;
    lastUnpaintedTop_ = lastUnpaintedBottom_ = 0;
    lost_ = false;
    tracked_ = true;
}

// ---- Shift between the last frame and the new one ----

std::vector<double> LongStitcher::pointMismatch(const std::vector<Point>& points, const FrameSignature& s, int largest,
                                                int topSame, int bottomSame) const {
    // For every shift j in [-largest, largest]: the share of points (row r, sample, luma) with topSame <= r + j <
    // h - bottomSame whose luma differs by more than 6 from the new frame's at row r + j. The new frame's luma is
    // walked by columns so that each point runs over all its shifts in one contiguous pass.
    const int h = s.height, n = s.samples, span = 2 * largest + 1;
    std::vector<uint8_t> byColumn(static_cast<size_t>(n) * h);
    for (int r = 0; r < h; ++r) {
        const uint8_t* row = s.lumaRow(r);
        for (int j = 0; j < n; ++j) byColumn[static_cast<size_t>(j) * h + r] = row[j];
    }
    std::vector<int> matches(span, 0);
    for (const Point& p : points) {
        const int lo = std::max(-largest, topSame - p.row), hi = std::min(largest, h - bottomSame - 1 - p.row);
        const uint8_t* column = byColumn.data() + static_cast<size_t>(p.sample) * h + p.row;
        int* count = matches.data() + largest;
        for (int j = lo; j <= hi; ++j) count[j] += std::abs(p.luma - column[j]) <= 6;
    }
    // Points are in row order: the used ones of a shift are a contiguous run.
    auto byRow = [](const Point& p, int row) { return p.row < row; };
    const int minUsed = std::max(static_cast<int>(points.size()) / 6, 48);
    std::vector<double> scores(span, kNoScore);
    for (int j = -largest; j <= largest; ++j) {
        auto begin = std::lower_bound(points.begin(), points.end(), topSame - j, byRow);
        auto end = std::lower_bound(begin, points.end(), h - bottomSame - j, byRow);
        const int used = static_cast<int>(end - begin);
        if (used >= minUsed) scores[j + largest] = 1.0 - static_cast<double>(matches[j + largest]) / used;
    }
    return scores;
}

double LongStitcher::rowMismatch(const FrameSignature& s, int shift, int minOverlap, int topSame,
                                 int bottomSame) const {
    const FrameSignature& p = lastSignature_;
    const int h = s.height;
    if (std::abs(shift) >= h) return kNoScore;
    const int first = std::max(0, -shift), end = std::min(h - shift, h);
    if (end - first < minOverlap) return kNoScore;
    struct RowScore {
        int bad, count;
    };
    std::vector<RowScore> rows;
    rows.reserve(end - first);
    for (int r = first; r < end; ++r) {
        if (r < topSame || r >= h - bottomSame || r + shift < topSame || r + shift >= h - bottomSame) continue;
        const int count = s.changed[r];
        if (count == 0) continue;
        const uint8_t* mask = s.maskRow(r);
        const uint8_t* before = p.lumaRow(r);
        const uint8_t* after = s.lumaRow(r + shift);
        int bad = 0;
        for (int j = 0; j < s.samples; ++j) bad += mask[j] & (std::abs(before[j] - after[j]) > 6);
        rows.push_back({bad, count});
    }
    if (static_cast<int>(rows.size()) < std::max(minOverlap / 2, 8)) return kNoScore;
    std::sort(rows.begin(), rows.end(), [](const RowScore& a, const RowScore& b) {
        return static_cast<int64_t>(a.bad) * b.count < static_cast<int64_t>(b.bad) * a.count;
    });
    // The worst tenth of the rows (animations, video) does not count.
    const size_t keep = std::max<size_t>(rows.size() * 9 / 10, 1);
    int64_t bad = 0, count = 0;
    for (size_t i = 0; i < keep; ++i) {
        bad += rows[i].bad;
        count += rows[i].count;
    }
    return count == 0 ? kNoScore : static_cast<double>(bad) / count;
}

ShiftEstimate LongStitcher::estimateShift(const FrameSignature& s, const uint8_t* frame, int stride) const {
    ShiftEstimate out;
    const FrameSignature& p = lastSignature_;
    const int h = s.height, n = s.samples;
    if (h < 24 || n < 8 || p.height != h || p.samples != n) return out;
    out.topSame = countSameRows(lastFrame_.data(), frame, width_, h, stride, false);
    out.bottomSame = countSameRows(lastFrame_.data(), frame, width_, h, stride, true);
    const int topSame = out.topSame, bottomSame = out.bottomSame;

    int total = 0, rowsChanged = 0;
    for (int r = 0; r < h; ++r) {
        total += s.changed[r];
        rowsChanged += s.changed[r] > 0;
    }
    if (total == 0 || rowsChanged < std::max(h / 16, 12) || total < 400) {
        out.little = true;
        return out;
    }

    // Every change lies in the rows the last frame showed unpainted: the window painted them and did not scroll.
    if ((lastUnpaintedBottom_ > 0 && topSame >= h - lastUnpaintedBottom_) ||
        (lastUnpaintedTop_ > 0 && bottomSame >= h - lastUnpaintedTop_)) {
        out.still = true;
        return out;
    }

    out.topBand = s.isTexturedBand(topSame, true);
    out.bottomBand = s.isTexturedBand(bottomSame, false);
    const int minOverlap = std::max(h / 6, 24);
    const int largest = std::max(80 * h / 100, 8);
    const bool hasHint = hasLastDelta_;
    const int hint = lastDelta_;

    // Feature points: sampled changed places of the previous frame.
    std::vector<Point> points;
    const int rowStep = std::max(h / 180, 1);
    std::vector<int> changedSamples;
    for (int r = 0; r < h && points.size() < 4096; r += rowStep) {
        if (r < topSame || r >= h - bottomSame) continue;
        const uint8_t* mask = s.maskRow(r);
        changedSamples.clear();
        for (int j = 0; j < n; ++j)
            if (mask[j]) changedSamples.push_back(j);
        const int g = std::max(static_cast<int>(changedSamples.size()) / 12, 1);
        for (size_t i = 0; i < changedSamples.size() && points.size() < 4096; i += g)
            points.push_back({r, changedSamples[i], p.lumaRow(r)[changedSamples[i]]});
    }
    if (points.size() < 64) return out;

    struct Candidate {
        int shift;
        double score, key;
    };
    std::vector<Candidate> coarse;
    const std::vector<double> coarseScores = pointMismatch(points, s, largest, topSame, bottomSame);
    for (int j = -largest; j <= largest; ++j) {
        const double score = coarseScores[j + largest];
        if (score < kScoreLimit) coarse.push_back({j, score, score + hintBias(j, hasHint, hint, h)});
    }
    std::sort(coarse.begin(), coarse.end(), [](const Candidate& a, const Candidate& b) {
        if (a.key != b.key) return a.key < b.key;
        return std::abs(a.shift) < std::abs(b.shift);
    });
    std::vector<int> kept;
    for (const Candidate& c : coarse) {
        if (kept.size() == 2) break;
        if (std::all_of(kept.begin(), kept.end(), [&](int k) { return std::abs(c.shift - k) >= 8; }))
            kept.push_back(c.shift);
    }
    std::vector<int> refine{0};
    for (int c : kept)
        for (int d = -2; d <= 2; ++d) refine.push_back(c + d);
    std::sort(refine.begin(), refine.end());
    refine.erase(std::unique(refine.begin(), refine.end()), refine.end());

    std::vector<double> fine(refine.size());
    for (size_t i = 0; i < refine.size(); ++i) fine[i] = rowMismatch(s, refine[i], minOverlap, topSame, bottomSame);

    int best = 0;
    double bestScore = kNoScore;
    for (size_t i = 0; i < refine.size(); ++i) {
        const int j = refine[i];
        const double score = fine[i];
        if (std::abs(j) > largest || score >= kScoreLimit) continue;
        bool take = false;
        if (score < bestScore - 0.003) {
            take = true;
        } else if (std::abs(score - bestScore) <= 0.003) {
            take = hasHint ? score + hintBias(j, true, hint, h) < bestScore + hintBias(best, true, hint, h)
                           : score < bestScore;
        }
        if (take) {
            best = j;
            bestScore = std::min(bestScore, score);
        }
    }
    if (bestScore > kScoreLimit) return out;
    double second = kNoScore;
    int secondShift = 0;
    for (size_t i = 0; i < refine.size(); ++i)
        if (std::abs(refine[i] - best) >= 6 && fine[i] < second) {
            second = fine[i];
            secondShift = refine[i];
        }
    // Lines of text that merely look alike can come close to a match; a near-perfect one still stands clear of them.
    const bool clearWinner = second >= bestScore + 0.12 || (bestScore <= 0.02 && second >= bestScore + 0.06) ||
                             std::abs(secondShift - best) < 8;
    if (best != 0 && bestScore <= 0.55 && clearWinner) {
        out.shift = best;
        if (std::abs(best) > 75 * h / 100) out.tooLarge = true;
        else out.found = true;
    }
    return out;
}

// ---- Position of a frame in the canvas ----

double LongStitcher::scoreAt(const FrameSignature& s, int q, int rowStep, int sampleStep) const {
    // The frame's luma at the sample columns is its signature's; the canvas keeps its own at the same columns.
    const int h = s.height;
    int used = 0, matches = 0, rows = 0;
    const int firstRow = q < 0 ? (-q + rowStep - 1) / rowStep * rowStep : 0;
    for (int g = firstRow; g < h; g += rowStep) {
        const int c = q + g;
        if (c >= canvasRows_) break;
        if (s.changed[g] == 0) continue;
        const uint8_t* mask = s.maskRow(g);
        const uint8_t* frameLuma = s.lumaRow(g);
        const uint8_t* canvasLuma = canvasLumaRow(c);
        int usedHere = 0;
        for (int j = 0; j < s.samples; j += sampleStep) {
            if (!mask[j]) continue;
            ++usedHere;
            if (std::abs(frameLuma[j] - canvasLuma[j]) <= 12) ++matches;
        }
        used += usedHere;
        rows += usedHere > 0;
    }
    const int minUsed = std::max(200 / (rowStep * sampleStep), 48);
    const int minRows = std::max(std::max(h / 8, 16) / rowStep, 6);
    if (used < minUsed || rows < minRows) return kNoScore;
    return 1.0 - static_cast<double>(matches) / used;
}

bool LongStitcher::locate(const FrameSignature& s, int expected, int window, int& found) const {
    const int h = s.height, rows = canvasRows_;
    const int overlap = std::max(h / 6, 48);
    const int lo = std::max(overlap - h, expected - window);
    const int hi = std::min(expected + window, rows - overlap);
    if (hi < lo) return false;
    // The coarse pass tries every row: text matches only where its lines align, and a row away it looks like any
    // other line. It thins the changed samples out instead; sparse changes (thin text on a plain page) would leave
    // too few to score, so they are thinned less or not at all.
    const int changed = std::accumulate(s.changed.begin(), s.changed.end(), 0);
    const int thinning = changed >= 3200 ? 4 : changed >= 800 ? 2 : 1;
    struct Candidate {
        int q;
        double score;
    };
    std::vector<Candidate> coarse;
    for (int q = lo; q <= hi; ++q) {
        const double score = scoreAt(s, q, thinning, thinning);
        if (score < kScoreLimit) coarse.push_back({q, score});
    }
    if (coarse.empty()) return false;
    // Thinned out, lines that differ in a digit or two score alike: the places near the best are scored again with
    // every sample.
    std::vector<Candidate*> nearest;
    for (Candidate& c : coarse) nearest.push_back(&c);
    const size_t rescored = std::min<size_t>(nearest.size(), 48);
    std::partial_sort(nearest.begin(), nearest.begin() + rescored, nearest.end(),
                      [](const Candidate* a, const Candidate* b) { return a->score < b->score; });
    const double coarseBest = nearest[0]->score;
    for (size_t i = 0; i < rescored && nearest[i]->score <= coarseBest + 0.1; ++i)
        nearest[i]->score = scoreAt(s, nearest[i]->q, 1, 1);
    int best = coarse[0].q;
    double bestScore = coarse[0].score;
    for (const Candidate& c : coarse)
        if (c.score < bestScore) {
            best = c.q;
            bestScore = c.score;
        }
    if (bestScore > 0.55) return false;
    double other = kNoScore;
    bool hasOther = false;
    for (const Candidate& c : coarse)
        if (std::abs(c.q - best) >= 8) {
            other = std::min(other, c.score);
            hasOther = true;
        }
    if (!hasOther || other >= bestScore + 0.06) {
        found = best;
        return true;
    }
    // Ambiguous (repeating content): the near-best candidate nearest to where the frame is expected, as long as all
    // near-best candidates lie close together. A best that stands alone (lines that differ only in their numbers)
    // may lie farther.
    const double nearBest = bestScore + 0.02;
    bool alone = true;
    for (const Candidate& c : coarse)
        if (c.score <= nearBest && std::abs(c.q - best) >= 8) alone = false;
    for (const Candidate& c : coarse)
        if (c.score <= nearBest && std::abs(c.q - expected) < std::abs(best - expected)) best = c.q;
    for (const Candidate& c : coarse)
        if (c.score <= nearBest && std::abs(c.q - best) > 40) return false;
    if (std::abs(best - expected) > overlap && !alone) return false;
    found = best;
    return true;
}

bool LongStitcher::overlapAgrees(const FrameSignature& s, int q, int top, int end, int minRows) const {
    // Rows with changed samples where the frame overlaps the canvas: in most of them the changed samples must
    // all match the canvas (luma within 12; one in fifty may differ). Lines of text that merely look alike differ
    // in a few letters, which the score of locate forgives. A fixed background does not count, as in locate.
    // Rows that only the last frame showed at the canvas' edges may be rows the window had not painted yet: they
    // are not evidence.
    int compared = 0, agreeing = 0;
    const int from = std::max(top, provisionalTop_ - q), to = std::min(end, canvasRows_ - provisionalBottom_ - q);
    for (int r = std::max(from, -q); r < to; ++r) {
        const int count = s.changed[r];
        if (count == 0) continue;
        const uint8_t* mask = s.maskRow(r);
        const uint8_t* frameLuma = s.lumaRow(r);
        const uint8_t* canvasLuma = canvasLumaRow(q + r);
        int differing = 0;
        for (int j = 0; j < s.samples; ++j) differing += mask[j] & (std::abs(frameLuma[j] - canvasLuma[j]) > 12);
        ++compared;
        agreeing += differing * 50 <= count;
    }
    if (compared < std::max(minRows, 8)) return compared >= minRows;
    return agreeing * 4 >= compared * 3;
}

void LongStitcher::confirmProvisional(const uint8_t* frame, int stride, const FrameSignature& s, int top, int end) {
    // Canvas rows that only one frame showed are rewritten from the next frame placed over them.
    const int p = position_;
    auto rewrite = [&](int c0, int c1) {
        for (int c = c0; c < c1; ++c)
            std::memcpy(canvas_.data() + c * rowBytes_, frame + static_cast<size_t>(c - p) * stride, rowBytes_);
        std::copy(s.lumaRow(c0 - p), s.lumaRow(c1 - p), canvasLuma_.begin() + static_cast<size_t>(c0) * s.samples);
    };
    const int bottomFrom = std::max(canvasRows_ - provisionalBottom_, p + top), bottomTo = std::min(canvasRows_, p + end);
    if (provisionalBottom_ > 0 && bottomTo > bottomFrom) {
        rewrite(bottomFrom, bottomTo);
        provisionalBottom_ = canvasRows_ - bottomTo;
    }
    const int topFrom = std::max(0, p + top), topTo = std::min(provisionalTop_, p + end);
    if (provisionalTop_ > 0 && topTo > topFrom) {
        rewrite(topFrom, topTo);
        provisionalTop_ = topFrom;
    }
}

// ---- Fixed bands ----

void LongStitcher::trackBand(int run, bool isBand, int32_t& band, int32_t& candidate, int32_t& streak,
                             int32_t& misses) const {
    const int h = height_;
    if (run > 5 && isBand && run <= std::max(2 * h / 5, 8)) {
        if (std::abs(candidate - run) > 3) {
            candidate = run;
            streak = 1;
        } else {
            ++streak;
        }
        misses = 0;
        if (band > 0) {
            if (streak >= 2 && std::abs(band - candidate) > 2) band = candidate;
        } else if (streak > 1 || run > 23) {
            band = candidate;
        }
        return;
    }
    streak = 0;
    if (band == 0 || run < band - 6) {
        if (++misses >= 3) band = candidate = streak = misses = 0;
    } else {
        misses = 0;
    }
}

void LongStitcher::trackBands(const ShiftEstimate& e) {
    trackBand(e.topSame, e.topBand, headerRows_, headerCandidate_, headerStreak_, headerMisses_);
    trackBand(e.bottomSame, e.bottomBand, footerRows_, footerCandidate_, footerStreak_, footerMisses_);
    if (headerRows_ + footerRows_ > 3 * height_ / 5)
        headerRows_ = footerRows_ = headerCandidate_ = footerCandidate_ = headerStreak_ = footerStreak_ = 0;
}

// ---- Taking frames ----

bool LongStitcher::fitsCaps(int64_t rows) const {
    return rows <= maxRows_ && rows * rowBytes_ <= memoryCap_;
}

void LongStitcher::keepAsLast(const uint8_t* frame, int stride, FrameSignature& signature) {
    lastSignature_ = std::move(signature);
    lastFrame_.resize(static_cast<size_t>(height_ * rowBytes_));
    for (int y = 0; y < height_; ++y)
        std::memcpy(lastFrame_.data() + y * rowBytes_, frame + static_cast<size_t>(y) * stride, rowBytes_);
}

void LongStitcher::grow(const uint8_t* frame, int stride, const FrameSignature& s, int top, int end,
                        LongStitchStep& step) {
    const int h = height_, rows = canvasRows_, p = position_;
    const int header = headerRows_;
    const int contentEnd = std::max(header + 8, h - footerRows_);
    const int content = contentEnd - header;
    auto seamRows = [&](int g, int& k) {
        const int taken = std::clamp(std::max(content / 2, (content + 3) / 4 + g), 1, content);
        k = std::min(std::max(rows - 1, 0), std::max(taken - g, 0));
    };
    auto frameRow = [&](int r) { return frame + static_cast<size_t>(r) * stride; };
    if (p + end > rows) {
        const int g = std::min(content, p + end - rows);
        if (g <= 0) return;
        int k;
        seamRows(g, k);
        // Rows that only the last frame showed are rewritten from this one too.
        k = std::min(std::max(k, provisionalBottom_), std::max(end - g - top, 0));
        const int first = std::max(top, end - k - g);
        const int net = (end - first) - k;
        if (!fitsCaps(static_cast<int64_t>(rows) + net)) {
            full_ = step.full = true;
            return;
        }
        canvas_.resize(static_cast<size_t>((rows - k) * rowBytes_));
        for (int r = first; r < end; ++r) canvas_.insert(canvas_.end(), frameRow(r), frameRow(r) + rowBytes_);
        canvasLuma_.resize(static_cast<size_t>(rows - k) * s.samples);
        canvasLuma_.insert(canvasLuma_.end(), s.lumaRow(first), s.lumaRow(end));
        canvasRows_ = rows + net;
        provisionalBottom_ = g;
        step.grew = true;
    } else if (p + top < 0) {
        const int u = -(p + top);
        const int g = std::min(content, u);
        if (g < 1) return;
        int k;
        seamRows(g, k);
        k = std::min(std::max(k, provisionalTop_), std::max(end - g - top, 0));
        const int last = end - top < u ? end : std::min(k - p, end);
        if (last <= top) return;
        const int net = (last - top) - k;
        if (!fitsCaps(static_cast<int64_t>(rows) + net)) {
            full_ = step.full = true;
            return;
        }
        std::vector<uint8_t> grown;
        grown.reserve(static_cast<size_t>((rows + net) * rowBytes_));
        for (int r = top; r < last; ++r) grown.insert(grown.end(), frameRow(r), frameRow(r) + rowBytes_);
        grown.insert(grown.end(), canvas_.begin() + k * rowBytes_, canvas_.begin() + rows * rowBytes_);
        canvas_.swap(grown);
        std::vector<uint8_t> grownLuma(s.lumaRow(top), s.lumaRow(last));
        grownLuma.insert(grownLuma.end(), canvasLuma_.begin() + static_cast<size_t>(k) * s.samples, canvasLuma_.end());
        canvasLuma_.swap(grownLuma);
        canvasRows_ = rows + net;
        position_ += net;
        provisionalTop_ = g;
        step.grew = step.grewAtTop = true;
    }
    // Otherwise the frame lies inside the canvas (scrolling back over captured rows) and nothing grows.
}

namespace {

// Rows at the bottom (or top) edge of the frame that repeat, byte for byte, the rows some distance further in (at
// most half the frame). A window that scrolls by moving its pixels leaves the uncovered rows as they were until it
// paints them, so that several scrolls without painting leave copies of the same rows stacked at the edge. Compared
// without the first column and the scroll-bar margin, as countSameRows does.
int repeatedEdge(const uint8_t* frame, int width, int height, int stride, bool atTop) {
    const int margin = std::clamp(width / 40, 16, 40);
    const size_t bytes = static_cast<size_t>(std::max(width - margin, 9) - 1) * 4;
    auto row = [&](int r) { return frame + static_cast<size_t>(atTop ? r : height - 1 - r) * stride + 4; };
    int longest = 0;
    for (int k = 4; k <= height / 2; ++k) {
        int run = 0;
        while (run < height / 2 && run + k < height && std::memcmp(row(run), row(run + k), bytes) == 0) ++run;
        longest = std::max(longest, run);
    }
    // A block of identical rows (background, a plain or striped bar) repeats itself anywhere: that is no copy.
    for (int r = 1; r < longest; ++r)
        if (std::memcmp(row(0), row(r), bytes) != 0) return longest;
    return 0;
}

// A row whose samples all have nearly the same luma: background with nothing on it.
bool plainRow(const FrameSignature& s, int row) {
    const uint8_t* l = s.lumaRow(row);
    const auto [lo, hi] = std::minmax_element(l, l + s.samples);
    return *hi - *lo <= 2;
}

}  // namespace

LongStitchStep LongStitcher::addFrame(const uint8_t* pixels, int stride) {
    LongStitchStep step;
    if (!started_ || !pixels) return step;
    if (full_ || lost_) {
        step.full = full_;
        step.lost = lost_;
        return step;
    }
    const int h = height_, p0 = position_;
    FrameSignature s;
    s.build(pixels, width_, h, stride);
    if (s.sameSize(lastSignature_) && s.luma == lastSignature_.luma && s.colour == lastSignature_.colour)
        return step;
    s.markChanges(lastSignature_);

    ShiftEstimate estimate = estimateShift(s, pixels, stride);
    step.moved = estimate.shift != 0;
    // A window paints the rows a scroll uncovered some time after moving the others: until then they still show
    // what was there before, that is copies of rows further in. They are not a fixed bar, and not the page.
    const int staleBottom = estimate.shift > 0 ? 0 : repeatedEdge(pixels, width_, h, stride, false);
    const int staleTop = estimate.shift < 0 ? 0 : repeatedEdge(pixels, width_, h, stride, true);
    step.unpainted = std::max(staleTop, staleBottom) >= 8;
    if (staleBottom) estimate.bottomSame = 0, estimate.bottomBand = false;
    if (staleTop) estimate.topSame = 0, estimate.topBand = false;

    // Where the frame is looked for: one shift away from the last frame when the shift is known, else anywhere
    // within half a frame of it. A frame is placed only where the canvas confirms it: never on a guess, so that no
    // band is repeated or lost.
    const bool shiftKnown = estimate.found && !estimate.tooLarge;
    if (shiftKnown) expectedPosition_ -= estimate.shift;
    else if (!estimate.still && !estimate.little) tracked_ = false;
    const int e = expectedPosition_;
    const int top = std::max(headerRows_, staleTop);
    const int end = std::min(std::max(headerRows_ + 8, h - footerRows_), h - staleBottom);
    int placedAt = 0;
    // A frame that did not scroll lies where the last one did (it shows rows painted since, or a local change). A
    // frame whose shift from the last one is known is looked for near where that puts it; found there, the two
    // agree. Anywhere else the changed rows must match the canvas closely: text lines that only look alike do not.
    // Unpainted rows, or more unchanged rows at an edge than any fixed bar has, make a shift doubtful.
    const bool suspect = step.unpainted || std::max(estimate.topSame, estimate.bottomSame) > std::max(2 * h / 5, 8);
    bool located = false;
    if (estimate.still && tracked_) {
        placedAt = e;
        located = true;
    } else if (tracked_ && locate(s, e, std::max(h / 24, 32), placedAt) &&
               ((std::abs(placedAt - e) <= 1 && !suspect) || overlapAgrees(s, placedAt, top, end, 0))) {
        located = true;
    } else {
        located = locate(s, e, std::max(h / 2, 96), placedAt) && overlapAgrees(s, placedAt, top, end, 8);
    }
    // Rows at the edges that may not be painted yet: copies of rows further in, or background.
    lastUnpaintedBottom_ = staleBottom, lastUnpaintedTop_ = staleTop;
    while (lastUnpaintedBottom_ < h && plainRow(s, h - 1 - lastUnpaintedBottom_)) ++lastUnpaintedBottom_;
    while (lastUnpaintedTop_ < h && plainRow(s, lastUnpaintedTop_)) ++lastUnpaintedTop_;
    if (!located) {
        // A small change in place (a caret, a spinner) leaves the last frame's place as it was.
        if (!estimate.little) tracked_ = false;
        if (step.moved && ++failures_ >= 10) lost_ = step.lost = true;
        keepAsLast(pixels, stride, s);
        return step;
    }

    failures_ = 0;
    tracked_ = true;
    step.placed = true;
    position_ = placedAt;
    step.delta = p0 - placedAt;
    step.moved = step.moved || step.delta != 0;  // found by its place when the shift alone could not tell
    // Background at the edge confirms nothing: it may be rows the window erased and has not painted yet.
    int trustedTop = top, trustedEnd = end;
    while (trustedEnd > trustedTop && plainRow(s, trustedEnd - 1)) --trustedEnd;
    while (trustedTop < trustedEnd && plainRow(s, trustedTop)) ++trustedTop;
    confirmProvisional(pixels, stride, s, trustedTop, trustedEnd);
    if (placedAt != p0) {
        trackBands(estimate);
        // Rows not painted yet wait for a later frame (or the settled one).
        if (end > top) grow(pixels, stride, s, top, end, step);
        if (step.grewAtTop) provisionalTop_ = std::max(provisionalTop_, position_ + trustedTop);
        else if (step.grew) provisionalBottom_ = std::max(provisionalBottom_, canvasRows_ - position_ - trustedEnd);
    }
    expectedPosition_ = position_;
    lastDelta_ = step.delta;
    hasLastDelta_ = true;
    keepAsLast(pixels, stride, s);
    return step;
}

// ---- Settled frame over the bottom of the canvas ----

double LongStitcher::tailMismatch(const uint8_t* frame, int stride, int bandStart, int bandRows, int offset,
                                  int header, int contentEnd) const {
    const int f0 = bandStart - position_ + offset;
    if (f0 < header || f0 + bandRows > contentEnd) return kNoScore;
    int samples = 0, mismatches = 0;
    for (int i = 0; i < bandRows; i += 2) {
        const uint8_t* c = canvasRow(bandStart + i);
        const uint8_t* f = frame + static_cast<size_t>(f0 + i) * stride;
        for (int x = 2; x < width_ - 2; x += 7) {
            const uint8_t* a = c + x * 4;
            const uint8_t* b = f + x * 4;
            ++samples;
            if (std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]) > 24) ++mismatches;
        }
    }
    return samples == 0 ? kNoScore : static_cast<double>(mismatches) / samples;
}

bool LongStitcher::refreshTail(const uint8_t* pixels, int stride) {
    const int rows = canvasRows_, h = height_, p = position_;
    if (!started_ || !pixels || rows < 24) return false;
    const int header = headerRows_;
    const int contentEnd = std::max(header + 8, h - footerRows_);
    const int band = std::min({h, contentEnd - header, rows, 240});
    if (band < 8 || width_ <= 8) return false;
    const int bandStart = rows - band;
    int offset = 0;
    double best = kNoScore;
    for (int o = -2; o <= 2; ++o) {
        const double score = tailMismatch(pixels, stride, bandStart, band, o, header, contentEnd);
        if (score < best) {
            best = score;
            offset = o;
        }
    }
    // Sparse text on plain paper matches almost anywhere sample by sample: the frame is taken for the end of the
    // canvas only while the stitcher is in step with the page (the last frame taken in was placed).
    if (best > 0.25 || !tracked_ || lost_) return false;
    // The settled frame also brings the rows below the canvas that were held back (background, rows not painted).
    int t = contentEnd + p - offset;
    if (t > rows && !fitsCaps(t)) t = rows;
    const int u = std::max(t - contentEnd + header, 0);
    if (t - u < 8 || u - p + offset < header || t - p + offset > contentEnd) return false;
    const uint8_t* from = pixels + static_cast<size_t>(u - p + offset) * stride;
    if (t > rows) {
        canvas_.resize(static_cast<size_t>(t) * rowBytes_);
        canvasLuma_.resize(static_cast<size_t>(t) * lastSignature_.samples);
        canvasRows_ = t;
    }
    for (int c = u; c < t; ++c) std::memcpy(canvas_.data() + c * rowBytes_, from + static_cast<size_t>(c - u) * stride, rowBytes_);
    sampleCanvasRows(u, from, stride, t - u);
    provisionalBottom_ = 0;
    return true;
}

void LongStitcher::dropUnconfirmed() {
    const int drop = std::min(provisionalTop_ + provisionalBottom_, canvasRows_ - height_);
    if (!started_ || drop <= 0) return;
    const int top = std::min(provisionalTop_, drop), bottom = drop - top;
    const size_t samples = lastSignature_.samples;
    canvas_.erase(canvas_.end() - static_cast<size_t>(bottom) * rowBytes_, canvas_.end());
    canvas_.erase(canvas_.begin(), canvas_.begin() + static_cast<size_t>(top) * rowBytes_);
    canvasLuma_.erase(canvasLuma_.end() - bottom * samples, canvasLuma_.end());
    canvasLuma_.erase(canvasLuma_.begin(), canvasLuma_.begin() + top * samples);
    canvasRows_ -= drop;
    position_ -= top;
    expectedPosition_ -= top;
    provisionalTop_ = provisionalBottom_ = 0;
}

void LongStitcher::sampleCanvasRows(int first, const uint8_t* rows, int stride, int count) {
    const FrameSignature& s = lastSignature_;
    for (int i = 0; i < count; ++i) {
        const uint8_t* row = rows + static_cast<size_t>(i) * stride;
        uint8_t* luma = canvasLuma_.data() + static_cast<size_t>(first + i) * s.samples;
        for (int j = 0; j < s.samples; ++j) luma[j] = static_cast<uint8_t>(pixelLuma(row + s.sampleColumn(j) * 4));
    }
}
