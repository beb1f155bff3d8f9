// Barcode decoding with codes made by independent encoders (qrencode, zint; Data/codes/make.sh) pasted into BGRA
// images: texts, boxes in the caller's pixels, shrinking of large images, the symbology choice.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Core/ImageFile.h"
#include "Nimb/Util.h"
#include "Ocr/BarcodeDecode.h"

namespace {

struct Canvas {
    int width = 0, height = 0;
    std::vector<uint8_t> bgra;
    RECT pasted{};  // where the last picture went
};

Canvas whiteCanvas(int width, int height) {
    Canvas c{width, height, std::vector<uint8_t>(size_t(width) * height * 4, 255), {}};
    return c;
}

LoadedImage codePicture(const wchar_t* name) {
    return loadImageFile(Nimb::fromUtf8(KORVANE_TEST_DATA) + L"\\codes\\" + name);
}

// Pastes the picture with its top-left corner at (x, y), each pixel repeated zoom times each way.
void paste(Canvas& c, const LoadedImage& picture, int x, int y, int zoom = 1) {
    for (int py = 0; py < picture.height * zoom; ++py)
        for (int px = 0; px < picture.width * zoom; ++px) {
            const uint8_t* from = &picture.pixels[(size_t(py / zoom) * picture.width + px / zoom) * 4];
            uint8_t* to = &c.bgra[(size_t(y + py) * c.width + x + px) * 4];
            std::memcpy(to, from, 3);
            to[3] = 255;
        }
    c.pasted = RECT{x, y, x + picture.width * zoom, y + picture.height * zoom};
}

std::vector<DecodedCode> decode(const Canvas& c, bool tryHard, bool qrOnly) {
    return decodeBarcodes(c.width, c.height, c.bgra.data(), tryHard, qrOnly);
}

// The box lies on the pasted picture (give or take slack pixels) and spans most of its width.
void expectBoxOnPicture(const DecodedCode& code, const RECT& pasted, int slack) {
    EXPECT_GE(code.left, pasted.left - slack);
    EXPECT_GE(code.top, pasted.top - slack);
    EXPECT_LE(code.right, pasted.right + slack);
    EXPECT_LE(code.bottom, pasted.bottom + slack);
    EXPECT_GT(code.right - code.left, (pasted.right - pasted.left) / 2);
    EXPECT_GT(code.bottom, code.top);
}

}  // namespace

TEST(BarcodeDecode, EachSymbologyGivesItsTextAndABoxOnTheCode) {
    struct Case {
        const wchar_t* file;
        const wchar_t* text;
    } cases[] = {
        {L"qr-text.png", L"Korvane QR 墨川 test"},
        {L"qr-link.png", L"https://example.invalid/korvane?q=1"},
        {L"qr-latin1.png", L"café crème"},  // unlabelled 8-bit bytes that are not UTF-8
        {L"qr-sjis.png", L"日本語"},         // kanji mode
        {L"ean13.png", L"5901234123457"},
        {L"ean8.png", L"96385074"},
        {L"upca.png", L"036000291452"},  // as UPC-A, not as the EAN-13 "0036000291452"
        {L"upce.png", L"04252614"},
        {L"code128.png", L"Korvane-128"},
        {L"code39.png", L"KORVANE39"},
        {L"itf.png", L"12345678"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << Nimb::toUtf8(c.file));
        LoadedImage picture = codePicture(c.file);
        ASSERT_GT(picture.width, 0);
        Canvas canvas = whiteCanvas(900, 600);
        paste(canvas, picture, 130, 90);
        for (bool tryHard : {false, true}) {
            std::vector<DecodedCode> codes = decode(canvas, tryHard, false);
            ASSERT_EQ(codes.size(), 1u) << "tryHard " << tryHard;
            EXPECT_EQ(codes[0].text, c.text);
            expectBoxOnPicture(codes[0], canvas.pasted, 0);
        }
    }
}

TEST(BarcodeDecode, QrOnlyAndUnsupportedSymbologies) {
    Canvas ean = whiteCanvas(700, 400);
    paste(ean, codePicture(L"ean13.png"), 40, 40);
    EXPECT_TRUE(decode(ean, false, true).empty());
    EXPECT_TRUE(decode(ean, true, true).empty());
    // Data Matrix and PDF417 are never reported, in either pass.
    for (const wchar_t* file : {L"datamatrix.png", L"pdf417.png"}) {
        Canvas other = whiteCanvas(700, 400);
        paste(other, codePicture(file), 40, 40);
        EXPECT_TRUE(decode(other, false, false).empty()) << Nimb::toUtf8(file);
        EXPECT_TRUE(decode(other, true, false).empty()) << Nimb::toUtf8(file);
    }
    // Two codes side by side are both found; with qrOnly only the QR code.
    Canvas both = whiteCanvas(900, 400);
    paste(both, codePicture(L"ean13.png"), 20, 40);
    paste(both, codePicture(L"qr-link.png"), 600, 60);
    EXPECT_EQ(decode(both, false, false).size(), 2u);
    std::vector<DecodedCode> qr = decode(both, false, true);
    ASSERT_EQ(qr.size(), 1u);
    EXPECT_EQ(qr[0].text, L"https://example.invalid/korvane?q=1");
}

TEST(BarcodeDecode, LargeImagesAreShrunkAndBoxesComeBackInTheirPixels) {
    struct Size {
        int w, h, dw, dh;
    } sizes[] = {{3840, 2160, 1920, 1080}, {1920, 1081, 1919, 1080}, {1920, 1080, 1920, 1080},
                 {640, 480, 640, 480},     {4000000, 1, 2880000, 1}};
    for (const Size& s : sizes) {
        int32_t dw = 0, dh = 0;
        barcodeDecodeSize(s.w, s.h, dw, dh);
        EXPECT_EQ(dw, s.dw) << s.w << "x" << s.h;
        EXPECT_EQ(dh, s.dh) << s.w << "x" << s.h;
    }

    // A QR code in the lower right of a 3840 x 2160 image, and one flush with its right and bottom edges.
    LoadedImage qr = codePicture(L"qr-text.png");
    Canvas big = whiteCanvas(3840, 2160);
    paste(big, qr, 2900, 1500, 2);
    std::vector<DecodedCode> codes = decode(big, false, true);
    ASSERT_EQ(codes.size(), 1u);
    EXPECT_EQ(codes[0].text, L"Korvane QR 墨川 test");
    expectBoxOnPicture(codes[0], big.pasted, 4);
    EXPECT_GT(codes[0].left, 2900);

    Canvas edge = whiteCanvas(3840, 2160);
    paste(edge, qr, 3840 - qr.width * 2, 2160 - qr.height * 2, 2);
    codes = decode(edge, true, false);
    ASSERT_EQ(codes.size(), 1u);
    EXPECT_LE(codes[0].right, 3839);
    EXPECT_LE(codes[0].bottom, 2159);
    EXPECT_GT(codes[0].right, 3700);
}

TEST(BarcodeDecode, InvalidArgumentsAndEmptyImagesGiveNothing) {
    std::vector<uint8_t> white(64 * 64 * 4, 255);
    EXPECT_TRUE(decodeBarcodes(0, 64, white.data(), true, false).empty());
    EXPECT_TRUE(decodeBarcodes(64, -1, white.data(), true, false).empty());
    EXPECT_TRUE(decodeBarcodes(64, 64, nullptr, true, false).empty());
    EXPECT_TRUE(decodeBarcodes(64, 64, white.data(), true, false).empty());
}
