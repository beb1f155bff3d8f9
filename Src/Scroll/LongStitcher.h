#pragma once
// Joins equally sized BGRA frames of one scrolling screen region into one tall image, the canvas. For every frame it
// estimates how far the picture moved, finds where the frame lies in the canvas and extends the canvas at the bottom
// or the top; fixed header and footer bands (tool bars, status bars) are tracked and kept out of the middle of the
// canvas, and frames that cannot be placed are refused.
//
// A plain object without threads or locks: the caller serialises every call and reads the canvas under its own lock.
// Frames are passed with their row stride; all frames of a run have the size given to start.
#include <cstdint>
#include <vector>

#include "Scroll/FrameSignature.h"

struct ShiftEstimate {
    int32_t shift = 0;  // a previous-frame row r shows at row r + shift of the new frame
    int32_t topSame = 0, bottomSame = 0;
    bool topBand = false, bottomBand = false;
    bool found = false;
    bool tooLarge = false;  // accepted, but more than three quarters of the height
    bool still = false;     // the change lies in rows the last frame showed unpainted: no scroll
    bool little = false;    // too little changed to tell
};

struct LongStitchStep {
    bool placed = false;
    bool grew = false;
    bool grewAtTop = false;
    int32_t delta = 0;  // previous position minus new position: content scrolled up by s rows gives -s
    bool moved = false;
    bool full = false;
    bool lost = false;  // too many moved frames found no place: the run cannot go on without a gap
    bool unpainted = false;  // rows at the frame's edge still showed copies of rows further in (not painted yet)
};

class LongStitcher {
public:
    static constexpr int kDefaultMaxRows = 36000;
    static constexpr int64_t kMemoryCap = 0x10000000;

    LongStitcher() = default;

    // Resets, then takes the first frame as the canvas. False (state reset) on null pixels, width < 8 or height < 24.
    bool start(const uint8_t* pixels, int width, int height, int stride, int maxRows);
    LongStitchStep addFrame(const uint8_t* pixels, int stride);
    // Once scrolling has settled: aligns the frame with the bottom of the canvas within +-2 rows and rewrites that
    // band from it. False when it does not match well enough.
    bool refreshTail(const uint8_t* pixels, int stride);
    // Drops the rows at the canvas' edges that only one frame showed (the end of a run whose last frames could
    // not be confirmed: they may be rows the window had not painted yet).
    void dropUnconfirmed();
    void reset();

    const uint8_t* canvasPixels() const { return canvas_.data(); }
    const std::vector<uint8_t>& canvas() const { return canvas_; }
    int canvasRows() const { return canvasRows_; }
    int position() const { return position_; }
    int width() const { return width_; }
    int64_t rowBytes() const { return rowBytes_; }
    bool started() const { return started_; }
    bool full() const { return full_; }
    bool lost() const { return lost_; }
    int headerRows() const { return headerRows_; }
    int footerRows() const { return footerRows_; }

    ShiftEstimate estimateShift(const FrameSignature& current, const uint8_t* frame, int stride) const;
    // The canvas row where row 0 of the frame (given by its signature, change mask filled) lies, searched within
    // window rows of expected; false when not found.
    bool locate(const FrameSignature& current, int expected, int window, int& found) const;
    // Share of changed samples of the frame that do not match the canvas with row 0 at canvas row q; 1e9 with too
    // few samples.
    double scoreAt(const FrameSignature& current, int q, int rowStep, int sampleStep) const;

private:
    struct Point {
        int row, sample, luma;
    };
    // Coarse scores of the feature points for every shift from -largest to largest.
    std::vector<double> pointMismatch(const std::vector<Point>& points, const FrameSignature& current, int largest,
                                      int topSame, int bottomSame) const;
    double rowMismatch(const FrameSignature& current, int shift, int minOverlap, int topSame, int bottomSame) const;
    double tailMismatch(const uint8_t* frame, int stride, int bandStart, int bandRows, int offset, int header,
                        int contentEnd) const;
    // Whether the frame's rows [top, end) (given by its signature, change mask filled) placed with row 0 at canvas
    // row q agree with the canvas where they overlap it; false when fewer than minRows rows could be compared.
    bool overlapAgrees(const FrameSignature& current, int q, int top, int end, int minRows) const;
    // Rewrites the canvas rows that came from one frame only where the frame just placed covers them with its
    // rows [top, end).
    void confirmProvisional(const uint8_t* frame, int stride, const FrameSignature& signature, int top, int end);
    void trackBands(const ShiftEstimate& estimate);
    void trackBand(int run, bool isBand, int32_t& band, int32_t& candidate, int32_t& streak, int32_t& misses) const;
    // Grows the canvas from the frame just placed at position_ with its rows [top, end) (the content rows less
    // the rows the window had not painted yet); sets full when a cap is hit.
    void grow(const uint8_t* frame, int stride, const FrameSignature& signature, int top, int end,
              LongStitchStep& step);
    bool fitsCaps(int64_t rows) const;
    void keepAsLast(const uint8_t* frame, int stride, FrameSignature& signature);
    const uint8_t* canvasRow(int row) const { return canvas_.data() + static_cast<size_t>(row) * rowBytes_; }
    // Luma of the canvas at the signature's sample columns, kept in step with the canvas rows.
    const uint8_t* canvasLumaRow(int row) const {
        return canvasLuma_.data() + static_cast<size_t>(row) * lastSignature_.samples;
    }
    // Writes the sampled luma of count frame rows into the canvas luma from canvas row first on.
    void sampleCanvasRows(int first, const uint8_t* rows, int stride, int count);

    FrameSignature lastSignature_;
    std::vector<uint8_t> lastFrame_;
    std::vector<uint8_t> canvas_;
    std::vector<uint8_t> canvasLuma_;
    int32_t width_ = 0, height_ = 0;
    int64_t rowBytes_ = 0;
    int32_t canvasRows_ = 0;
    int32_t position_ = 0;
    int32_t expectedPosition_ = 0;
    int32_t maxRows_ = kDefaultMaxRows;
    int64_t memoryCap_ = kMemoryCap;
    bool started_ = false, full_ = false, lost_ = false;
    int32_t headerRows_ = 0, footerRows_ = 0;
    int32_t headerCandidate_ = 0, footerCandidate_ = 0;
    int32_t headerStreak_ = 0, footerStreak_ = 0;
    int32_t headerMisses_ = 0, footerMisses_ = 0;
    int32_t lastDelta_ = 0;
    bool hasLastDelta_ = false;
    int32_t failures_ = 0;
    bool tracked_ = true;
    // Rows at the top and the bottom of the canvas that came from one frame only.
    int32_t provisionalTop_ = 0, provisionalBottom_ = 0;
    // Rows at the top and the bottom of the last frame that may not have been painted yet.
    int32_t lastUnpaintedTop_ = 0, lastUnpaintedBottom_ = 0;
    int32_t lastStaleBottom_ = 0;  // rows at the bottom of the last frame the window had not painted yet  // the expected position follows the last frame (its shift was known or it was placed)
};
