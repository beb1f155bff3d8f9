/*
 * Builds one tall picture from successive frames of a scrolling area. start() makes the first
 * frame the canvas; addFrame() then compares each new frame with the last one, estimates how far
 * the picture moved, searches the canvas around the expected position and adds the rows that stick
 * out above or below. Rows that stand still at the top and bottom are tracked as header and footer
 * and kept out of the added content. Positions are canvas rows of the frame's first row and may be
 * negative. canvas_, canvasLuma_ and canvasRows_ describe the same rows and must change together.
 * refreshTail() redraws the end of the canvas from a later frame without changing its size.
 */
#include "Win/LongStitcher.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Stands for a comparison with too little evidence. Real scores are mismatch shares from 0 to 1,
// so kScoreLimit separates the two even after the hint's pull is added.
constexpr double kNoScore = 1e9;
constexpr double kScoreLimit = 1e8;

// Pull of a candidate shift toward the hint: 0 at the hint, growing to 0.15 one eighth of the height away.
double hintBias(int shift, bool hasHint, int hint, int height) {
    if (!hasHint) return 0.0;
    // With height 800 the pull reaches its full 0.15 at 100 rows: a shift 50 rows from the hint
    // gets 0.075. Below height 64 the distance stays 8 rows.
    return 0.15 * std::min(std::abs(shift - hint) / std::max(0.125 * height, 8.0), 1.0);
}

}  // namespace

// Rows are packed to 4 * width bytes whatever the source stride is. A refused frame leaves the
// stitcher reset and not started, so an earlier canvas is gone too.
bool LongStitcher::start(const uint8_t* pixels, int width, int height, int stride, int maxRows) {
    reset();
    if (!pixels || width < 8 || height < 24) return false;
    width_ = width;
    height_ = height;
    rowBytes_ = 4LL * width;
    // Both caps are raised to at least the first frame, so a small limit cannot reject the canvas
    // the run begins with.
    maxRows_ = std::max(height, maxRows);
    memoryCap_ = std::max<int64_t>(height * rowBytes_, kMemoryCap);
    canvas_.resize(static_cast<size_t>(height * rowBytes_));
    for (int y = 0; y < height; ++y)
        std::memcpy(canvas_.data() + y * rowBytes_, pixels + static_cast<size_t>(y) * stride, rowBytes_);
    canvasRows_ = height;
    position_ = expectedPosition_ = 0;
    lastSignature_.build(pixels, width, height, stride);
    // The canvas keeps luma at the signature's sample columns, which lets scoreAt() compare frame
    // and canvas sample by sample.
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
        // The bounds keep r + j outside the fixed bands. With h 800, topSame 40, bottomSame 0 and
        // largest 640, a point in row 100 runs from -60 to 640.
        const int lo = std::max(-largest, topSame - p.row), hi = std::min(largest, h - bottomSame - 1 - p.row);
        // The pointer already stands on the point's own row, so column[j] is row r + j, also for
        // negative j.
        const uint8_t* column = byColumn.data() + static_cast<size_t>(p.sample) * h + p.row;
        int* count = matches.data() + largest;
        for (int j = lo; j <= hi; ++j) count[j] += std::abs(p.luma - column[j]) <= 6;
    }
    // Points are in row order: the used ones of a shift are a contiguous run.
    auto byRow = [](const Point& p, int row) { return p.row < row; };
    // A shift that only few points can test gets no score, or a handful of lucky matches would
    // win. With 1200 points at least 200 must take part.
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

// Row r of the last frame is compared with row r + shift of the new one, so a negative shift means
// the picture moved up. It looks at whole rows and is the slower, finer check after
// pointMismatch().
double LongStitcher::rowMismatch(const FrameSignature& s, int shift, int minOverlap, int topSame,
                                 int bottomSame) const {
    const FrameSignature& p = lastSignature_;
    const int h = s.height;
    if (std::abs(shift) >= h) return kNoScore;
    // With h 800 and shift -100, rows 100 to 799 of the last frame meet rows 0 to 699 of the new
    // one.
    const int first = std::max(0, -shift), end = std::min(h - shift, h);
    if (end - first < minOverlap) return kNoScore;
    struct RowScore {
        int bad, count;
    };
    std::vector<RowScore> rows;
    rows.reserve(end - first);
    for (int r = first; r < end; ++r) {
        // A row is left out if either side of the pair lies in a fixed band, since those rows do
        // not move with the content.
        if (r < topSame || r >= h - bottomSame || r + shift < topSame || r + shift >= h - bottomSame) continue;
        const int count = s.changed[r];
        // Unchanged rows tell nothing about movement. Skipping them also keeps count above 0,
        // which the sort below relies on.
        if (count == 0) continue;
        const uint8_t* mask = s.maskRow(r);
        const uint8_t* before = p.lumaRow(r);
        const uint8_t* after = s.lumaRow(r + shift);
        int bad = 0;
        // The bitwise and reads only the lowest bit of the mask, so a changed sample must be
        // marked with an odd value such as 1.
        for (int j = 0; j < s.samples; ++j) bad += mask[j] & (std::abs(before[j] - after[j]) > 6);
        rows.push_back({bad, count});
    }
    if (static_cast<int>(rows.size()) < std::max(minOverlap / 2, 8)) return kNoScore;
    // Sorts by bad / count through cross multiplication: 1 of 10 comes before 3 of 20 because 20 <
    // 30.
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

// Scores every shift roughly with points, then the best two and their neighbours with whole rows.
// Without clear evidence shift stays 0, which addFrame() reads as no movement; topSame and
// bottomSame are filled as soon as the sizes agree.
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
    // A blinking cursor or a small animation must not pass for scrolling: with h 800 at least 50
    // rows and 400 samples have to differ.
    if (total == 0 || rowsChanged < std::max(h / 16, 12) || total < 400) return out;

    out.topBand = s.isTexturedBand(topSame, true);
    out.bottomBand = s.isTexturedBand(bottomSame, false);
    const int minOverlap = std::max(h / 6, 24);
    // The search reaches 80 percent of the height but only shifts up to 75 percent count as found.
    // With h 800, shifts from 601 to 640 are reported as too large.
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
        // Thins wide rows so that they do not dominate: 100 changed samples give a step of 8 and
        // 13 points. Up to 23 are taken whole.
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
        // The hint only affects the order of candidates; the plain score is kept apart from it.
        if (score < kScoreLimit) coarse.push_back({j, score, score + hintBias(j, hasHint, hint, h)});
    }
    std::sort(coarse.begin(), coarse.end(), [](const Candidate& a, const Candidate& b) {
        if (a.key != b.key) return a.key < b.key;
        return std::abs(a.shift) < std::abs(b.shift);
    });
    std::vector<int> kept;
    for (const Candidate& c : coarse) {
        if (kept.size() == 2) break;
        // The second candidate must be 8 rows or more from the first, otherwise both would come
        // from the same peak and a rival shift would go untested.
        if (std::all_of(kept.begin(), kept.end(), [&](int k) { return std::abs(c.shift - k) >= 8; }))
            kept.push_back(c.shift);
    }
    // Shift 0 is always tested, so standing still competes with the moving candidates.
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
        // Differences up to 0.003 count as a tie, which the hint decides if there is one. Taking a
        // tie never raises bestScore, so a chain of ties cannot drift to worse shifts.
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
    // Repeating content, such as equal table rows, fits at several shifts. A best of 0.20 with a
    // rival at 0.25 some 40 rows away is refused; with the rival at 0.35 it passes. No rival at
    // all leaves second at kNoScore, which passes too.
    const bool clearWinner = second >= bestScore + 0.12 || std::abs(secondShift - best) < 8;
    if (best != 0 && bestScore <= 0.55 && clearWinner) {
        out.shift = best;
        // The shift is still returned, so the frame counts as moved, but addFrame() does not add
        // it to the expected position.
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
    // Rounds up to the step so that no canvas row is negative: q -10 with step 4 starts at frame
    // row 12, canvas row 2.
    const int firstRow = q < 0 ? (-q + rowStep - 1) / rowStep * rowStep : 0;
    for (int g = firstRow; g < h; g += rowStep) {
        const int c = q + g;
        if (c >= canvasRows_) break;
        // Only places that changed since the last frame are compared, so a standing header does
        // not vote for the old position.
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
    // The demands follow the sampling: with h 800 the coarse pass (4, 4) needs 48 samples in 25
    // rows, the fine pass (1, 2) needs 100 in 100.
    const int minUsed = std::max(200 / (rowStep * sampleStep), 48);
    const int minRows = std::max(std::max(h / 8, 16) / rowStep, 6);
    if (used < minUsed || rows < minRows) return kNoScore;
    return 1.0 - static_cast<double>(matches) / used;
}

// found is written only when the result is true, so a failed search can be repeated with a wider
// window.
bool LongStitcher::locate(const FrameSignature& s, int expected, int window, int& found) const {
    const int h = s.height, rows = canvasRows_;
    const int overlap = std::max(h / 6, 48);
    // Positions are limited to those that keep overlap rows on the canvas. With h 800 that is 133
    // rows, so q runs from -667 at the lowest to rows - 133.
    const int lo = std::max(overlap - h, expected - window);
    const int hi = std::min(expected + window, rows - overlap);
    if (hi < lo) return false;
    // Keeps the coarse pass near 100 positions: a window of 400 rows to both sides gives a step of
    // 8.
    const int step = std::max((hi - lo) / 100, 2);
    struct Candidate {
        int q;
        double score;
    };
    std::vector<Candidate> coarse;
    for (int q = lo; q <= hi; q += step) {
        const double score = scoreAt(s, q, 4, 4);
        if (score < kScoreLimit) coarse.push_back({q, score});
    }
    if (coarse.empty()) return false;
    int best = coarse[0].q;
    double bestScore = coarse[0].score;
    for (const Candidate& c : coarse)
        if (c.score < bestScore) {
            best = c.q;
            bestScore = c.score;
        }
    // The fine pass follows an improving best.
    for (int q = std::max(lo, best - step); q <= std::min(best + step, hi); ++q) {
        const double score = scoreAt(s, q, 1, 2);
        if (score < bestScore) {
            best = q;
            bestScore = score;
        }
    }
    if (bestScore > 0.55) return false;
    double other = kNoScore;
    bool hasOther = false;
    for (const Candidate& c : coarse)
        if (std::abs(c.q - best) >= 8) {
            other = std::min(other, c.score);
            hasOther = true;
        }
    // Without another candidate 8 rows or more away, or with one that is clearly worse, the best
    // position stands as it is.
    if (!hasOther || other >= bestScore + 0.06) {
        found = best;
        return true;
    }
    // Ambiguous (repeating content): the near-best candidate nearest to where the frame is expected, as long as all
    // near-best candidates lie close together.
    const double nearBest = bestScore + 0.02;
    for (const Candidate& c : coarse)
        if (c.score <= nearBest && std::abs(c.q - expected) < std::abs(best - expected)) best = c.q;
    // Near-equal matches more than 40 rows apart cannot be told from each other, and a wrong
    // choice would repeat or lose rows in the canvas.
    for (const Candidate& c : coarse)
        if (c.score <= nearBest && std::abs(c.q - best) > 40) return false;
    if (std::abs(best - expected) > overlap) return false;
    found = best;
    return true;
}

// ---- Fixed bands ----

void LongStitcher::trackBand(int run, bool isBand, int32_t& band, int32_t& candidate, int32_t& streak,
                             int32_t& misses) const {
    const int h = height_;
    // A band must be textured, at least 6 rows high and at most two fifths of the frame, 320 rows
    // with h 800; a blank margin also stands still but is no header.
    if (run > 5 && isBand && run <= std::max(2 * h / 5, 8)) {
        if (std::abs(candidate - run) > 3) {
            candidate = run;
            streak = 1;
        } else {
            ++streak;
        }
        misses = 0;
        if (band > 0) {
            // A known band changes only after two sightings in a row that agree within 3 rows, so
            // one odd frame does not move it.
            if (streak >= 2 && std::abs(band - candidate) > 2) band = candidate;
        } else if (streak > 1 || run > 23) {
            // A new band needs a second sighting unless it is 24 rows or higher.
            band = candidate;
        }
        return;
    }
    streak = 0;
    // A slightly shorter run is tolerated: with a band of 60, a run of 54 is no miss and one of 53
    // is. Three misses in a row drop the band.
    if (band == 0 || run < band - 6) {
        if (++misses >= 3) band = candidate = streak = misses = 0;
    } else {
        misses = 0;
    }
}

void LongStitcher::trackBands(const ShiftEstimate& e) {
    trackBand(e.topSame, e.topBand, headerRows_, headerCandidate_, headerStreak_, headerMisses_);
    trackBand(e.bottomSame, e.bottomBand, footerRows_, footerCandidate_, footerStreak_, footerMisses_);
    // Together the bands may take at most three fifths of the height, so content remains to be
    // matched and added.
    if (headerRows_ + footerRows_ > 3 * height_ / 5)
        headerRows_ = footerRows_ = headerCandidate_ = footerCandidate_ = headerStreak_ = footerStreak_ = 0;
}

// ---- Taking frames ----

bool LongStitcher::fitsCaps(int64_t rows) const {
    return rows <= maxRows_ && rows * rowBytes_ <= memoryCap_;
}

// Moves the signature out of the caller's variable, so it has to come after the last use of it.
// Frame and signature are replaced as a pair because estimateShift() reads both as the same
// picture.
void LongStitcher::keepAsLast(const uint8_t* frame, int stride, FrameSignature& signature) {
    lastSignature_ = std::move(signature);
    lastFrame_.resize(static_cast<size_t>(height_ * rowBytes_));
    for (int y = 0; y < height_; ++y)
        std::memcpy(lastFrame_.data() + y * rowBytes_, frame + static_cast<size_t>(y) * stride, rowBytes_);
}

// Expects position_ to be the frame's new place already. Besides the new rows it redraws an
// overlap of k canvas rows from the frame, which puts fresh content over what was there, such as a
// footer captured with the first frame.
void LongStitcher::grow(const uint8_t* frame, int stride, const FrameSignature& s, LongStitchStep& step) {
    const int h = height_, rows = canvasRows_, p = position_;
    const int header = headerRows_;
    const int contentEnd = std::max(header + 8, h - footerRows_);
    const int content = contentEnd - header;
    auto seamRows = [&](int g, int& k) {
        // The frame gives half its content, or a quarter plus the new rows if that is more. With
        // content 700 and 40 new rows, taken is 350 and k is 310.
        const int taken = std::clamp(std::max(content / 2, (content + 3) / 4 + g), 1, content);
        k = std::min(std::max(rows - 1, 0), std::max(taken - g, 0));
    };
    auto frameRow = [&](int r) { return frame + static_cast<size_t>(r) * stride; };
    if (p + contentEnd > rows) {
        const int g = std::min(content, p + contentEnd - rows);
        if (g <= 0) return;
        int k;
        seamRows(g, k);
        // With header 40, contentEnd 740, position 100 and 800 canvas rows, g is 40 and k 310:
        // frame rows 390 to 739 replace the last 310 canvas rows, and the canvas grows by 40 to
        // 840.
        const int first = std::max(header, contentEnd - k - g);
        const int net = (contentEnd - first) - k;
        // Checked before anything is cut off, so the canvas stays whole when the limit is reached.
        // full_ then makes addFrame() refuse later frames until reset().
        if (!fitsCaps(static_cast<int64_t>(rows) + net)) {
            full_ = step.full = true;
            return;
        }
        canvas_.resize(static_cast<size_t>((rows - k) * rowBytes_));
        for (int r = first; r < contentEnd; ++r) canvas_.insert(canvas_.end(), frameRow(r), frameRow(r) + rowBytes_);
        canvasLuma_.resize(static_cast<size_t>(rows - k) * s.samples);
        canvasLuma_.insert(canvasLuma_.end(), s.lumaRow(first), s.lumaRow(contentEnd));
        canvasRows_ = rows + net;
        step.grew = true;
    } else if (p + header < 0) {
        const int u = -(p + header);
        const int g = std::min(content, u);
        if (g < 1) return;
        int k;
        seamRows(g, k);
        // If the frame lies further above than its content is high, all of the content goes on top
        // and no canvas row is replaced; otherwise it ends where the kept canvas begins.
        const int end = content < u ? contentEnd : std::min(k - p, contentEnd);
        if (end <= header) return;
        const int net = (end - header) - k;
        if (!fitsCaps(static_cast<int64_t>(rows) + net)) {
            full_ = step.full = true;
            return;
        }
        std::vector<uint8_t> grown;
        grown.reserve(static_cast<size_t>((rows + net) * rowBytes_));
        for (int r = header; r < end; ++r) grown.insert(grown.end(), frameRow(r), frameRow(r) + rowBytes_);
        grown.insert(grown.end(), canvas_.begin() + k * rowBytes_, canvas_.begin() + rows * rowBytes_);
        canvas_.swap(grown);
        std::vector<uint8_t> grownLuma(s.lumaRow(header), s.lumaRow(end));
        grownLuma.insert(grownLuma.end(), canvasLuma_.begin() + static_cast<size_t>(k) * s.samples, canvasLuma_.end());
        canvasLuma_.swap(grownLuma);
        canvasRows_ = rows + net;
        // Rows added on top push all canvas rows down, so the frame's position moves with them:
        // -140 with 100 new rows becomes -40.
        position_ += net;
        step.grew = step.grewAtTop = true;
    }
    // Otherwise the frame lies inside the canvas (scrolling back over captured rows) and nothing grows.
}

LongStitchStep LongStitcher::addFrame(const uint8_t* pixels, int stride) {
    LongStitchStep step;
    if (!started_ || !pixels) return step;
    if (full_) {
        step.full = true;
        return step;
    }
    const int h = height_, rows = canvasRows_, p0 = position_;
    FrameSignature s;
    s.build(pixels, width_, h, stride);
    // An equal signature leaves the last frame, the position and the hint untouched.
    if (s.sameSize(lastSignature_) && s.luma == lastSignature_.luma && s.colour == lastSignature_.colour)
        return step;
    // Must precede estimateShift() and locate(), which both read the change marks.
    s.markChanges(lastSignature_);

    const ShiftEstimate estimate = estimateShift(s, pixels, stride);
    step.moved = estimate.shift != 0;
    int window;
    if (estimate.found && !estimate.tooLarge) {
        // A picture that moved up by 100 has shift -100 and lies 100 rows further down the canvas.
        // A measured shift allows a narrow search, 33 rows with h 800; without one it is 400.
        expectedPosition_ -= estimate.shift;
        window = std::max(h / 24, 32);
    } else {
        window = std::max(h / 2, 96);
    }
    const int e = expectedPosition_;
    int placedAt = 0;
    if (std::min(e + h, rows) - std::max(e, 0) < std::max(h / 4, 48)) {
        // Mostly outside the canvas: placed without searching, just above or just below it.
        const int centre = e + h / 2;
        // Above, the end of the frame's content lands on canvas row 0; below, its first content
        // row lands right after the last canvas row. Either way nothing overlaps.
        if (centre < rows / 2)
            placedAt = headerRows_ + 8 < h - footerRows_ ? footerRows_ - h : -headerRows_ - 8;
        else
            placedAt = rows - headerRows_;
    } else if (!locate(s, e, window, placedAt) && !locate(s, e, std::max(h / 2, 96), placedAt)) {
        // An unplaced frame still becomes the last one, so the next shift is measured from it
        // while expectedPosition_ keeps the sum so far. At the tenth failure the frame is put
        // below the canvas to let the run go on.
        if (step.moved) ++failures_;
        if (failures_ < 10) {
            keepAsLast(pixels, stride, s);
            return step;
        }
        placedAt = rows - headerRows_;
    }

    failures_ = 0;
    step.placed = true;
    position_ = placedAt;
    step.delta = p0 - placedAt;
    if (placedAt != p0) {
        // The bands must be up to date before grow(), which cuts header and footer by them.
        trackBands(estimate);
        grow(pixels, stride, s, step);
    }
    // Taken after grow(), which may have shifted position_. The delta has the same sign as an
    // estimated shift, so it can serve as the next hint.
    expectedPosition_ = position_;
    lastDelta_ = step.delta;
    hasLastDelta_ = true;
    keepAsLast(pixels, stride, s);
    return step;
}

// ---- Settled frame over the bottom of the canvas ----

double LongStitcher::tailMismatch(const uint8_t* frame, int stride, int bandStart, int bandRows, int offset,
                                  int header, int contentEnd) const {
    // Maps the band's first canvas row to a frame row. A band reaching into header or footer gets
    // no score, as those rows are not page content.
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

// The canvas keeps its size and position; only pixels and luma are replaced, and only if the frame
// fits the last rows within 2 rows up or down.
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
    // More than a quarter of differing samples means another picture or place, and the canvas is
    // left alone.
    if (best > 0.25) return false;
    // Canvas row c comes from frame row c - p + offset. With header 40, contentEnd 740, p 100,
    // offset 0 and 840 rows, t is 840 and u 140, so frame rows 40 to 739 are copied.
    const int t = std::min(contentEnd + p - offset, rows);
    const int u = std::max(t - contentEnd + header, 0);
    if (t - u < 8 || u - p + offset < header || t - p + offset > contentEnd) return false;
    const uint8_t* from = pixels + static_cast<size_t>(u - p + offset) * stride;
    for (int c = u; c < t; ++c) std::memcpy(canvas_.data() + c * rowBytes_, from + static_cast<size_t>(c - u) * stride, rowBytes_);
    // Without this the luma would still describe the old pixels, and locate() would match later
    // frames against them.
    sampleCanvasRows(u, from, stride, t - u);
    return true;
}

// Overwrites existing luma rows and does not grow the buffer, so first + count must stay within
// the canvas. It uses the last signature's sample columns, so a frame must have been taken before.
void LongStitcher::sampleCanvasRows(int first, const uint8_t* rows, int stride, int count) {
    const FrameSignature& s = lastSignature_;
    for (int i = 0; i < count; ++i) {
        const uint8_t* row = rows + static_cast<size_t>(i) * stride;
        uint8_t* luma = canvasLuma_.data() + static_cast<size_t>(first + i) * s.samples;
        for (int j = 0; j < s.samples; ++j) luma[j] = static_cast<uint8_t>(pixelLuma(row + s.sampleColumn(j) * 4));
    }
}
