/*
 * Checks that animated GIF, APNG and WebP files are recognised by isAnimatedImageFile and decoded
 * by loadGifFrames and loadApngFrames into whole canvases with a delay for each frame. Input is
 * either a stored data file or bytes assembled here, which go through a temporary file because the
 * functions under test take paths. makeApng and makeGif turn short frame specs into files, so a
 * test can set one position, delay or disposal and work out the expected pixels by hand. pixelAt
 * and delays then reduce the decoded image to values that compare directly. WebP frames go through
 * loadGifFrames too, with its bool argument set to true.
 */
#include <gtest/gtest.h>

#include <windows.h>
#include <zlib.h>

#include <cstring>

#include "Core/AnimatedImage.h"
#include "Core/CoreTestSupport.h"
#include "Support/TestUtil.h"

using namespace CoreTest;

namespace {

using Pixel = std::vector<uint8_t>;  // premultiplied B, G, R, A
// The order is blue, green, red, alpha, so red has its 255 in the third byte. The frame specs
// further down write red as 0xFF0000FF in R, G, B, A order; the two notations must not be mixed.
const Pixel kRed = {0, 0, 255, 255};
const Pixel kGreen = {0, 255, 0, 255};
const Pixel kBlue = {255, 0, 0, 255};
const Pixel kWhite = {255, 255, 255, 255};
const Pixel kClear = {0, 0, 0, 0};

// Rows are taken as packed, width * 4 bytes each, with the top row first. In an 8 pixel wide
// image, (3, 2) starts at byte (2 * 8 + 3) * 4 = 76. A missing frame throws through at(), but x
// and y are not checked, so callers must stay inside the canvas.
Pixel pixelAt(const AnimatedImage& image, size_t frame, int x, int y) {
    const auto& px = image.frames.at(frame).pixels;
    size_t at = (static_cast<size_t>(y) * image.width + x) * 4;
    return Pixel(px.begin() + at, px.begin() + at + 4);
}

std::vector<int> delays(const AnimatedImage& image) {
    std::vector<int> out;
    for (const auto& f : image.frames) out.push_back(f.delayMs);
    return out;
}

// Copies by iterator range, so zero bytes inside the file survive; building the string from a bare
// char pointer would stop at the first one.
std::string bytesOf(const std::vector<uint8_t>& v) {
    return std::string(v.begin(), v.end());
}

// PNG stores its integers with the highest byte first. The shift counter has to be signed: it ends
// the loop by reaching -8.
void put32be(std::vector<uint8_t>& out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(v >> s));
}

void put16be(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

// GIF stores its 16-bit fields with the low byte first, so 500 becomes F4 01. Bits above the
// sixteenth are dropped.
void put16le(std::string& out, int v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}

// ---- APNG files made here, so that each rule of the format can be set on its own ----

struct ApngFrameSpec {
    uint32_t width, height, x, y;
    // The delay is a fraction of a second: 1 and 10 mean 100 ms. Both values are written
    // unchanged, so a zero denominator reaches the decoder.
    uint16_t delayNum, delayDen;
    // Dispose says what happens to the frame's rectangle before the next frame: 0 leaves it, 1
    // clears it to transparent, 2 restores what was there before. Blend 0 overwrites the canvas
    // including alpha, 1 draws over it.
    uint8_t dispose, blend;
    // Left empty, the frame gets its fcTL chunk but no pixel data.
    std::vector<uint32_t> rgba;  // width x height pixels as 0xRRGGBBAA
};

// Packs pixels as PNG expects them before chunking: each row led by its filter byte, then the
// whole run compressed as one zlib stream. rgba must hold at least width * height values, since
// the index is not checked.
std::vector<uint8_t> zlibRows(uint32_t width, uint32_t height, const std::vector<uint32_t>& rgba) {
    std::vector<uint8_t> raw;
    for (uint32_t y = 0; y < height; ++y) {
        raw.push_back(0);  // filter: none
        for (uint32_t x = 0; x < width; ++x) put32be(raw, rgba[y * width + x]);
    }
    // compressBound gives the worst-case size. compress2 then replaces size with the length really
    // written, and the resize below cuts off the unused tail, which would otherwise end up in the
    // chunk.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::vector<uint8_t> out(size);
    compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 9);
    out.resize(size);
    return out;
}

// An RGBA APNG; with defaultImage an IDAT that is not part of the animation precedes the first fcTL.
std::vector<uint8_t> makeApng(uint32_t width, uint32_t height, const std::vector<ApngFrameSpec>& frames,
                              bool defaultImage = false) {
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::vector<uint8_t> ihdr;
    put32be(ihdr, width);
    put32be(ihdr, height);
    // Bit depth 8 and colour type 6 (RGBA), then the standard compression and filter methods and
    // no interlacing. This matches the four bytes per pixel that zlibRows writes.
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
    appendPngChunk(png, "IHDR", ihdr.data(), ihdr.size());
    std::vector<uint8_t> actl;
    // Counts every spec, including one without pixels, so the header can promise a frame that the
    // file does not deliver. The zero after it means endless looping.
    put32be(actl, static_cast<uint32_t>(frames.size()));
    put32be(actl, 0);
    appendPngChunk(png, "acTL", actl.data(), actl.size());
    if (defaultImage) {
        auto data = zlibRows(width, height, std::vector<uint32_t>(width * height, 0x000000FF));
        appendPngChunk(png, "IDAT", data.data(), data.size());
    }
    // fcTL and fdAT chunks share one running number, while IDAT carries none. Two frames give fcTL
    // 0, IDAT, fcTL 1, fdAT 2; with a default image they give IDAT, fcTL 0, fdAT 1, fcTL 2, fdAT
    // 3.
    uint32_t sequence = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        const auto& f = frames[i];
        std::vector<uint8_t> fctl;
        put32be(fctl, sequence++);
        put32be(fctl, f.width);
        put32be(fctl, f.height);
        put32be(fctl, f.x);
        put32be(fctl, f.y);
        put16be(fctl, f.delayNum);
        put16be(fctl, f.delayDen);
        fctl.push_back(f.dispose);
        fctl.push_back(f.blend);
        appendPngChunk(png, "fcTL", fctl.data(), fctl.size());
        if (f.rgba.empty()) continue;
        auto data = zlibRows(f.width, f.height, f.rgba);
        // The first frame may use IDAT only if no default image has taken it already; otherwise
        // its pixels need an fdAT like those of later frames.
        if (i == 0 && !defaultImage) {
            appendPngChunk(png, "IDAT", data.data(), data.size());
        } else {
            std::vector<uint8_t> fdat;
            put32be(fdat, sequence++);
            fdat.insert(fdat.end(), data.begin(), data.end());
            appendPngChunk(png, "fdAT", fdat.data(), fdat.size());
        }
    }
    appendPngChunk(png, "IEND", nullptr, 0);
    return png;
}

// ---- GIF files made here: a 4-colour palette (red, green, blue, white) and flat frames ----

struct GifFrameSpec {
    int left, top, width, height;
    // When false, delayCs and disposal are not written at all, which differs from writing zeros.
    bool control;  // with a graphic control extension
    int delayCs;
    // Shifted into a three-bit field without a mask, so it has to stay within 0 to 7.
    int disposal;
    // Must be 0 to 3: codes 4 and 5 are the LZW clear and end codes in this stream.
    int colour;  // palette index
};

std::string makeGif(int width, int height, const std::vector<GifFrameSpec>& frames) {
    std::string gif = "GIF89a";
    put16le(gif, width);
    put16le(gif, height);
    // 0x91 has the top bit set for a global palette and 1 in the low three bits, which means
    // 2^(1+1) = 4 entries. The two zeros after it are the background index and the aspect ratio.
    gif += '\x91';  // global palette of 4 entries
    gif += '\0';
    gif += '\0';
    gif += std::string("\xff\x00\x00\x00\xff\x00\x00\x00\xff\xff\xff\xff", 12);
    for (const auto& f : frames) {
        if (f.control) {
            gif += std::string("\x21\xf9\x04", 3);
            // The disposal sits in bits 2 to 4, so 3 becomes 0x0C. Bit 0 stays clear, so no
            // palette index is transparent and clear pixels in the results come from disposal or
            // from canvas not yet drawn.
            gif += static_cast<char>(f.disposal << 2);
            put16le(gif, f.delayCs);
            gif += '\0';
            gif += '\0';
        }
        gif += '\x2c';
        put16le(gif, f.left);
        put16le(gif, f.top);
        put16le(gif, f.width);
        put16le(gif, f.height);
        gif += '\0';
        // LZW with 3-bit codes: a clear code before every two pixels keeps the code size from growing.
        std::vector<int> codes;
        for (int i = 0; i < f.width * f.height; ++i) {
            // After a clear, the second pixel adds table entry 6. A third would add entry 7 and
            // push the next codes to 4 bits, which the fixed 3-bit packing below cannot express.
            if (i % 2 == 0) codes.push_back(4);
            codes.push_back(f.colour);
        }
        codes.push_back(5);
        std::string data;
        uint32_t bits = 0;
        int count = 0;
        for (int code : codes) {
            // Codes are packed from the lowest bit up. A 2x2 frame of colour 0 gives 4, 0, 0, 4,
            // 0, 0, 5, which is 21 bits and comes out as 04 08 14; the last byte holds the 5 bits
            // left after the loop.
            bits |= static_cast<uint32_t>(code) << count;
            count += 3;
            while (count >= 8) {
                data += static_cast<char>(bits & 0xFF);
                bits >>= 8;
                count -= 8;
            }
        }
        if (count > 0) data += static_cast<char>(bits & 0xFF);
        gif += '\x02';
        // A sub-block's length is a single byte, so data is cut at 255. The zero after the loop is
        // the empty block that ends the image data.
        for (size_t at = 0; at < data.size(); at += 255) {
            std::string block = data.substr(at, 255);
            gif += static_cast<char>(block.size());
            gif += block;
        }
        gif += '\0';
    }
    gif += '\x3b';
    return gif;
}

}  // namespace

TEST(AnimatedImage, SniffsAnimationCheaply) {
    TestUtil::TempDir dir;
    // Explicit lengths are needed for these literals, as they contain zero bytes. The checksums
    // are plain zeros, so the expected results also require that sniffing does not verify them.
    const std::string sig("\x89PNG\r\n\x1a\n", 8);
    const std::string ihdr = std::string("\0\0\0\x0dIHDR", 8) + std::string(13 + 4, '\0');
    const std::string idat = std::string("\0\0\0\0IDAT", 8) + std::string(4, '\0');
    // The literal is split because a and c are hex digits: joined, they would be read as part of
    // the \x08 escape.
    const std::string actl = std::string("\0\0\0\x08" "acTL", 8) + std::string(8 + 4, '\0');
    TestUtil::writeFileBytes(dir.file(L"actl.png"), sig + ihdr + actl + idat);
    // Same chunks as the file before, but acTL follows IDAT. An animation has to be announced
    // before the image data, so this one counts as still.
    TestUtil::writeFileBytes(dir.file(L"late.png"), sig + ihdr + idat + actl);
    const std::string riff("RIFF\x40\0\0\0WEBP", 12);
    // The two VP8X files differ only in the flags byte: 0x10 is alpha alone, 0x12 adds the
    // animation bit 0x02.
    TestUtil::writeFileBytes(dir.file(L"still-x.webp"), riff + std::string("VP8X\x0a\0\0\0\x10", 9) + std::string(9, '\0'));
    TestUtil::writeFileBytes(dir.file(L"anim-x.webp"), riff + std::string("VP8X\x0a\0\0\0\x12", 9) + std::string(9, '\0'));
    // An odd-sized unknown chunk is skipped with its pad byte before ANIM is found.
    TestUtil::writeFileBytes(dir.file(L"skip.webp"), riff + std::string("XTRA\x03\0\0\0abc\0ANIM\x06\0\0\0", 20));
    TestUtil::writeFileBytes(dir.file(L"text.gif"), "hello world");
    TestUtil::writeFileBytes(dir.file(L"real.GIF"), "GIF87a....");

    // The paths that do not exist show where content matters: none.apng counts as animated by its
    // extension alone, while none.gif does not. real.GIF passes on its signature, with an
    // upper-case extension and no frames in it.
    struct Case {
        std::wstring path;
        bool animated;
    } cases[] = {
        {dataFile(L"anim.gif"), true},       {dataFile(L"anim.webp"), true},     {dataFile(L"anim-apng.png"), true},
        {dataFile(L"pattern.png"), false},   {dataFile(L"pattern.webp"), false}, {dir.file(L"actl.png"), true},
        {dir.file(L"late.png"), false},      {dir.file(L"still-x.webp"), false}, {dir.file(L"anim-x.webp"), true},
        {dir.file(L"skip.webp"), true},      {dir.file(L"text.gif"), false},     {dir.file(L"real.GIF"), true},
        {dir.file(L"none.apng"), true},      {dir.file(L"none.gif"), false},     {dataFile(L"halves.jpg"), false},
        {L"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isAnimatedImageFile(c.path), c.animated) << Nimb::toUtf8(c.path);
}

TEST(AnimatedImage, DecodesAGifMadeByImageMagick) {
    AnimatedImage image;
    ASSERT_TRUE(loadGifFrames(dataFile(L"anim.gif"), false, image));
    EXPECT_EQ(image.width, 8);
    EXPECT_EQ(image.height, 6);
    ASSERT_EQ(image.frames.size(), 3u);
    EXPECT_EQ(delays(image), (std::vector<int>{200, 500, 1000}));
    EXPECT_EQ(pixelAt(image, 0, 3, 2), kRed);
    EXPECT_EQ(pixelAt(image, 1, 3, 2), kBlue);   // the 4x3 frame at (2, 1)
    EXPECT_EQ(pixelAt(image, 1, 1, 1), kRed);
    // The rectangle covers x 2 to 5 and y 1 to 3, so (5, 3) is its last pixel and (6, 3) the first
    // one outside. Together they catch an offset or size that is wrong by one.
    EXPECT_EQ(pixelAt(image, 1, 5, 3), kBlue);
    EXPECT_EQ(pixelAt(image, 1, 6, 3), kRed);
    EXPECT_EQ(pixelAt(image, 2, 3, 2), kClear);  // disposed to background
    EXPECT_EQ(pixelAt(image, 2, 1, 1), kGreen);
    EXPECT_EQ(pixelAt(image, 2, 7, 5), kRed);
}

TEST(AnimatedImage, DecodesAnApngMadeByImageMagick) {
    AnimatedImage image;
    ASSERT_TRUE(loadApngFrames(dataFile(L"anim-apng.png"), image));
    EXPECT_EQ(image.width, 6);
    EXPECT_EQ(image.height, 4);
    ASSERT_EQ(image.frames.size(), 3u);
    EXPECT_EQ(delays(image), (std::vector<int>{40, 40, 40}));
    EXPECT_EQ(pixelAt(image, 0, 5, 3), kRed);
    EXPECT_EQ(pixelAt(image, 1, 0, 0), kGreen);
    EXPECT_EQ(pixelAt(image, 2, 2, 1), kBlue);
}

TEST(AnimatedImage, DecodesAnAnimatedWebpMadeByLibwebpTools) {
    AnimatedImage image;
    ASSERT_TRUE(loadGifFrames(dataFile(L"anim.webp"), true, image));
    EXPECT_EQ(image.width, 5);
    EXPECT_EQ(image.height, 4);
    ASSERT_EQ(image.frames.size(), 3u);
    EXPECT_EQ(delays(image), (std::vector<int>{80, 300, 1000}));  // from the ANMF chunks, clamped
    EXPECT_EQ(pixelAt(image, 0, 4, 3), kRed);
    EXPECT_EQ(pixelAt(image, 1, 2, 2), kGreen);
    // Whole frames are blended over the canvas at (0, 0) without disposal: half-transparent blue over green.
    Pixel mixed = pixelAt(image, 2, 1, 1);
    // Blue at alpha 128 contributes 128 premultiplied, and the opaque green keeps 255 - 128 = 127.
    // The tolerance of 1 leaves room for rounding.
    EXPECT_NEAR(mixed[0], 128, 1);
    EXPECT_NEAR(mixed[1], 127, 1);
    EXPECT_EQ(mixed[2], 0);
    EXPECT_EQ(mixed[3], 255);
    AnimatedImage still;
    EXPECT_FALSE(loadGifFrames(dataFile(L"pattern.webp"), true, still));  // one frame
}

TEST(AnimatedImage, ComposesApngFramesByTheirOps) {
    TestUtil::TempDir dir;
    const uint32_t R = 0xFF0000FF, G = 0x00FF00FF, B = 0x0000FFFF, W = 0xFFFFFFFF, T = 0x00000000;
    std::vector<ApngFrameSpec> frames = {
        {4, 2, 0, 0, 0, 0, 0, 0, std::vector<uint32_t>(8, R)},
        // 3x3 at (2, 1) reaches past the right and bottom edges; blended, so its transparent pixel leaves red.
        {3, 3, 2, 1, 50, 0, 1, 1, {T, B, B, B, B, B, B, B, B}},
        // Copied: its transparent pixel punches a hole. Disposed to the previous canvas.
        {2, 1, 0, 0, 1, 60, 2, 0, {G, T}},
        {1, 1, 1, 1, 3, 1, 0, 1, {W}},
    };
    const std::wstring path = dir.file(L"ops.png");
    TestUtil::writeFileBytes(path, bytesOf(makeApng(4, 2, frames)));
    AnimatedImage image;
    ASSERT_TRUE(loadApngFrames(path, image));
    ASSERT_EQ(image.frames.size(), 4u);
    // Delays: 0/0 -> 100 ms; 50/0 -> denominator 100 -> 500 ms; 1/60 -> 16 -> 20 ms; 3/1 -> 1000 ms.
    EXPECT_EQ(delays(image), (std::vector<int>{100, 500, 20, 1000}));
    auto row = [&](size_t frame, int y) {
        std::vector<Pixel> out;
        for (int x = 0; x < 4; ++x) out.push_back(pixelAt(image, frame, x, y));
        return out;
    };
    using Row = std::vector<Pixel>;
    EXPECT_EQ(row(0, 1), (Row{kRed, kRed, kRed, kRed}));
    // Only (2, 1) and (3, 1) of the 3x3 frame lie on the canvas. The first is its transparent
    // pixel and leaves red, the second is blue.
    EXPECT_EQ(row(1, 1), (Row{kRed, kRed, kRed, kBlue}));
    // Shows the canvas with the frame drawn and before its own disposal, which takes effect only
    // for the next frame.
    EXPECT_EQ(row(2, 0), (Row{kGreen, kClear, kRed, kRed}));
    EXPECT_EQ(row(2, 1), (Row{kRed, kRed, kClear, kClear}));  // frame 1 cleared its clipped rectangle
    EXPECT_EQ(row(3, 0), (Row{kRed, kRed, kRed, kRed}));       // frame 2's rectangle restored
    EXPECT_EQ(row(3, 1), (Row{kRed, kWhite, kClear, kClear}));
}

TEST(AnimatedImage, DropsTheApngDefaultImage) {
    TestUtil::TempDir dir;
    std::vector<ApngFrameSpec> frames = {
        {2, 1, 0, 0, 1, 10, 0, 0, {0xFF0000FF, 0xFF0000FF}},
        {2, 1, 0, 0, 1, 10, 0, 0, {0x0000FFFF, 0x0000FFFF}},
    };
    TestUtil::writeFileBytes(dir.file(L"default.png"), bytesOf(makeApng(2, 1, frames, true)));
    AnimatedImage image;
    ASSERT_TRUE(loadApngFrames(dir.file(L"default.png"), image));
    ASSERT_EQ(image.frames.size(), 2u);
    EXPECT_EQ(pixelAt(image, 0, 0, 0), kRed);  // not the black default image
    EXPECT_EQ(pixelAt(image, 1, 1, 0), kBlue);
}

TEST(AnimatedImage, RefusesApngsOutsideTheLimits) {
    TestUtil::TempDir dir;
    // One opaque red pixel, enough for each frame here, since the limits concern the canvas and
    // the number of frames.
    const std::vector<uint32_t> one = {0xFF0000FF};
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
    } cases[] = {
        {"one frame", makeApng(1, 1, {{1, 1, 0, 0, 1, 10, 0, 0, one}})},
        {"a frame without data", makeApng(1, 1, {{1, 1, 0, 0, 1, 10, 0, 0, one}, {1, 1, 0, 0, 1, 10, 0, 0, {}}})},
        {"a side above 8192", makeApng(8193, 1, {{1, 1, 0, 0, 1, 10, 0, 0, one}, {1, 1, 0, 0, 1, 10, 0, 0, one}})},
        // Two canvases of 8192 x 8192 would take 512 MiB.
        {"more than 256 MiB of frames",
         makeApng(8192, 8192, {{1, 1, 0, 0, 1, 10, 0, 0, one}, {1, 1, 0, 0, 1, 10, 0, 0, one}})},
        {"no signature", std::vector<uint8_t>{'n', 'o', 't', ' ', 'p', 'n', 'g', '!', 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestUtil::writeFileBytes(dir.file(L"x.png"), bytesOf(c.file));
        AnimatedImage image;
        EXPECT_FALSE(loadApngFrames(dir.file(L"x.png"), image));
    }
    AnimatedImage image;
    EXPECT_FALSE(loadApngFrames(dir.file(L"missing.png"), image));
}

TEST(AnimatedImage, ReadsGifFrameRules) {
    TestUtil::TempDir dir;
    // Each call overwrites the same t.gif and decodes into whatever image the caller passes, here
    // one that already holds earlier frames.
    auto load = [&](const std::vector<GifFrameSpec>& frames, AnimatedImage& image, int w = 2, int h = 2) {
        TestUtil::writeFileBytes(dir.file(L"t.gif"), makeGif(w, h, frames));
        return loadGifFrames(dir.file(L"t.gif"), false, image);
    };
    AnimatedImage image;
    // Delays: 0 -> 20 ms, no graphic control extension -> 100 ms, 500 hundredths -> 1000 ms, 7 -> 70 ms.
    ASSERT_TRUE(load({{0, 0, 2, 2, true, 0, 1, 0},
                      {0, 0, 2, 2, false, 0, 0, 1},
                      {0, 0, 2, 2, true, 500, 1, 2},
                      {0, 0, 2, 2, true, 7, 1, 3}},
                     image));
    EXPECT_EQ(delays(image), (std::vector<int>{20, 100, 1000, 70}));
    EXPECT_EQ(pixelAt(image, 3, 1, 1), kWhite);

    // Disposal 3 on the first frame saves a transparent canvas; the second frame starts from it.
    ASSERT_TRUE(load({{0, 0, 2, 2, true, 10, 3, 0}, {1, 1, 1, 1, true, 10, 1, 2}}, image));
    EXPECT_EQ(pixelAt(image, 0, 0, 0), kRed);
    EXPECT_EQ(pixelAt(image, 1, 0, 0), kClear);
    EXPECT_EQ(pixelAt(image, 1, 1, 1), kBlue);

    EXPECT_FALSE(load({{0, 0, 2, 2, true, 10, 1, 0}}, image));  // a single frame stays still
    // 601 frames are one too many and 600 are accepted. The 1x1 canvas keeps the pixel data tiny,
    // at 600 * 4 = 2400 bytes, so the frame count alone decides.
    std::vector<GifFrameSpec> many(601, GifFrameSpec{0, 0, 1, 1, true, 2, 1, 0});
    EXPECT_FALSE(load(many, image, 1, 1));
    many.resize(600);
    EXPECT_TRUE(load(many, image, 1, 1));
    // The same image held frames from earlier loads, so an exact 600 also shows that a load
    // replaces them instead of appending.
    EXPECT_EQ(image.frames.size(), 600u);
}
