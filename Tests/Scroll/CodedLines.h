#pragma once
// A text editor's page whose lines can be read back from the pixels: white paper, near-black "words" from a small
// vocabulary (so that lines look alike, as in a text file; every fourth block of lines is denser, like Chinese text),
// and at the left of every line a block whose colour codes the line's number. A check reads the code column of a
// stitched image and tells whether it holds consecutive lines, each once and whole.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

class CodedLines {
public:
    static constexpr int kLineHeight = 18, kInkTop = 2, kInkRows = 14;  // rows 2 to 15 of a line carry ink and code
    static constexpr int kCodeLeft = 2, kCodeRight = 12, kMaxLines = 512;

    CodedLines(int width, int lines) : width(width), lines(lines), height(lines * kLineHeight) {
        pixels.assign(static_cast<size_t>(width) * height * 4, 255);
        for (int n = 0; n < lines; ++n) drawLine(n);
    }

    const uint8_t* row(int y) const { return pixels.data() + static_cast<size_t>(y) * width * 4; }
    // Rows [top, top + rows) of the page, packed.
    std::vector<uint8_t> frame(int top, int rows) const {
        return std::vector<uint8_t>(row(top), row(top) + static_cast<size_t>(rows) * width * 4);
    }

    // B, G, R of line n's code.
    static void codeColour(int n, uint8_t bgr[3]) {
        bgr[2] = static_cast<uint8_t>(0x40 + (n & 7) * 0x14);
        bgr[1] = static_cast<uint8_t>(0x40 + ((n >> 3) & 7) * 0x14);
        bgr[0] = static_cast<uint8_t>(0x40 + ((n >> 6) & 7) * 0x14);
    }
    // The line whose code the pixel shows, -1 for paper, -2 for anything else.
    static int lineOfPixel(const uint8_t* bgra) {
        if (bgra[0] == 255 && bgra[1] == 255 && bgra[2] == 255) return -1;
        int n = 0;
        for (int c = 0; c < 3; ++c) {
            const int v = bgra[2 - c] - 0x40;
            if (v < 0 || v % 0x14 || v / 0x14 > 7) return -2;
            n |= (v / 0x14) << (3 * c);
        }
        return n;
    }

    struct Reading {
        int first = -1, last = -1;  // first and last line seen
        std::string fault;          // empty when every line shows once, whole and in order
    };
    // Reads an image's code column: lines must follow each other one by one, each with its 14 code rows and 4 paper
    // rows between (a line cut by the image's top or bottom edge may be shorter).
    static Reading read(const uint8_t* image, int imageWidth, int rows, int stride) {
        Reading out;
        struct Run {
            int kind, start, length;
        };
        std::vector<Run> runs;
        const int x = (kCodeLeft + kCodeRight) / 2;
        for (int y = 0; y < rows; ++y) {
            const int kind = x < imageWidth ? lineOfPixel(image + static_cast<size_t>(y) * stride + x * 4) : -2;
            if (kind == -2) {
                out.fault = "row " + std::to_string(y) + " shows neither paper nor a line code";
                return out;
            }
            if (!runs.empty() && runs.back().kind == kind) ++runs.back().length;
            else runs.push_back({kind, y, 1});
        }
        for (size_t i = 0; i < runs.size(); ++i) {
            const Run& r = runs[i];
            const bool edge = i == 0 || i + 1 == runs.size();
            const int expected = r.kind < 0 ? kLineHeight - kInkRows : kInkRows;
            if (r.length != expected && !(edge && r.length < expected)) {
                out.fault = (r.kind < 0 ? std::string("paper") : "line " + std::to_string(r.kind)) + " at row " +
                            std::to_string(r.start) + " is " + std::to_string(r.length) + " rows high, not " +
                            std::to_string(expected);
                return out;
            }
            if (r.kind < 0) continue;
            if (out.first < 0) out.first = r.kind;
            else if (r.kind != out.last + 1) {
                out.fault = "line " + std::to_string(r.kind) + " at row " + std::to_string(r.start) + " follows line " +
                            std::to_string(out.last);
                return out;
            }
            out.last = r.kind;
        }
        return out;
    }

    int width, lines, height;
    std::vector<uint8_t> pixels;

private:
    static uint32_t mix(uint32_t h) {
        h ^= h >> 16;
        h *= 0x7feb352dU;
        h ^= h >> 15;
        h *= 0x846ca68bU;
        return h ^ (h >> 16);
    }
    void put(int x, int y, const uint8_t bgr[3]) {
        uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * 4];
        p[0] = bgr[0], p[1] = bgr[1], p[2] = bgr[2];
    }
    // A word: a block of ink of the given width whose pattern depends only on its id.
    int word(int id, int x, int top, bool dense) {
        static const uint8_t ink[3] = {0x1e, 0x1e, 0x1e};
        const int w = dense ? 13 : 7 + static_cast<int>(mix(id * 31 + 7) % 5) * 7;
        for (int dx = 0; dx < w && x + dx < width - 20; ++dx)
            for (int dy = 0; dy < kInkRows; ++dy)
                if (mix(id * 0x10001u + dx * 97 + dy * 13) % (dense ? 2 : 3) == 0) put(x + dx, top + dy, ink);
        return x + w + (dense ? 2 : 5);
    }
    void drawLine(int n) {
        const int top = n * kLineHeight + kInkTop;
        uint8_t code[3];
        codeColour(n, code);
        for (int y = top; y < top + kInkRows; ++y)
            for (int x = kCodeLeft; x < kCodeRight; ++x) put(x, y, code);
        const bool dense = (n / 8) % 4 == 3;
        int x = 18;
        // The line number, then words of a small vocabulary in an order that repeats every seven lines.
        for (int d : {n / 100, n / 10 % 10, n % 10}) x = word(100 + d, x, top, false);
        const int words = 4 + n % 7;
        for (int i = 0; i < words && x < width - 40; ++i) x = word(dense ? 200 + (n % 7) * 16 + i : (n % 7 + i) % 12, x, top, dense);
    }
};
