// SVG text recognition and measuring, the pixel conversion of rendered drawings, and the preview files (Wine has
// no SVG documents in Direct2D: there rendering answers false and leaves no file behind).
#include <gtest/gtest.h>

#include "Core/ImageFile.h"
#include "Core/Svg.h"
#include "Nimb/Util.h"
#include "TempSetting.h"

namespace {

// ntdll.dll is loaded in every Windows process, so no LoadLibrary is needed. Wine exports
// wine_get_version from it and Windows does not.
bool runningOnWine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

// The drawing is 200 x 100 units, so a width of 512 gives 512 x 256 pixels. The square fills the
// middle half of the width and the full height, which leaves 256 x 256 once the transparent sides
// are cropped.
const std::wstring kRedSquare =
    L"<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 200 100\"><rect x=\"50\" y=\"0\" width=\"100\" "
    L"height=\"100\" fill=\"red\"/></svg>";

}  // namespace

TEST(SvgText, RecognisedByElementAndEndWithinTheLengthLimits) {
    struct Case {
        std::wstring text;
        bool svg;
    };
    const Case cases[] = {
        {L"<svg></svg>", false},                              // 11 characters
        {L"<svg></svg>     ", true},                          // padded to 16
        {L"<SVG WIDTH=\"10\"></SVG>", true},                  // capitals
        {L"<svg width=\"10\" height=\"10\"/>", true},         // self-closing
        {L"/> comes first, then <svg width=1>", false},      // the end must follow the element
        {L"<html><body>no drawing here</body></html>", false},
        {L"<svg width=\"10\" height=\"10\"> never closed", false},
    };
    // The samples are plain ASCII, so narrowing them character by character is enough for the
    // failure text.
    for (const Case& c : cases) EXPECT_EQ(isSvgText(c.text), c.svg) << std::string(c.text.begin(), c.text.end());

    // The closing tag starts at index 5 + 1048576, just past the first 1048576 characters.
    std::wstring farEnd = L"<svg>" + std::wstring(1048576, L' ') + L"</svg>";
    EXPECT_FALSE(isSvgText(farEnd));  // the end lies beyond the part looked at
    // Here the closing tag is right at the front, so only the total length of 16777227 characters
    // can refuse the text.
    std::wstring huge = L"<svg></svg>" + std::wstring(16777216, L' ');
    EXPECT_FALSE(isSvgText(huge));
}

TEST(SvgText, AspectRatioFromViewBoxElseFromTheRootTag) {
    struct Case {
        std::wstring text;
        float ratio;
    };
    // The viewBox gives width / height, with blanks, tabs or commas between its numbers: 90 / 300
    // = 0.3. A 1 x 1 viewBox does not settle the ratio, so 300 / 100 = 3 comes from the
    // attributes. Units and percent signs are dropped, hence 50 / 25 = 2. Width and height count
    // only when the text begins with the svg tag, while a viewBox is also found behind an XML
    // declaration. Whatever yields no usable pair answers 1.
    const Case cases[] = {
        {L"<svg viewBox=\"0 0 200 100\"></svg>", 2.f},
        {L"<svg viewbox='0,0,  90\t300'></svg>", 0.3f},
        {L"<svg viewBox=\"0 0 1 1\" width=\"300px\" height=\"100px\"></svg>", 3.f},
        {L"<svg width=\"50%\" height=\"25\"></svg>", 2.f},
        {L"<svg\nwidth=\"300\" height=\"100\"></svg>", 1.f},  // no blank before width
        {L"<?xml version=\"1.0\"?><svg width=\"300\" height=\"100\"></svg>", 1.f},
        {L"<?xml version=\"1.0\"?><svg viewBox=\"0 0 400 100\"></svg>", 4.f},
        {L"<svg width=\"abc\" height=\"100\"></svg>", 1.f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(svgAspectRatio(c.text), c.ratio, 1e-4) << std::string(c.text.begin(), c.text.end());

    // The last argument is the fallback, returned for a missing attribute and for a negative
    // number alike.
    EXPECT_FLOAT_EQ(svgAttributeNumber(L"<svg width=\"100px\"", L"width", 7), 100);
    EXPECT_FLOAT_EQ(svgAttributeNumber(L"<svg width=\"-5\"", L"width", 7), 7);
    EXPECT_FLOAT_EQ(svgAttributeNumber(L"<svg height=\"5\"", L"width", 7), 7);
}

TEST(SvgPixels, PremultipliedPixelsBecomeStraightAndAreCroppedToTheDrawing) {
    // 4 x 3, pitch 20: one half-transparent red pixel at (1, 1) and an opaque blue one at (2, 1).
    std::vector<uint8_t> src(20 * 3, 0xEE);
    // Only the 16 pixel bytes of each row are cleared. The 4 padding bytes keep 0xEE, so code that
    // ignored the pitch would take them for visible pixels and spoil the crop.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) std::fill_n(&src[size_t(y) * 20 + size_t(x) * 4], 4, 0);
    uint8_t* red = &src[20 + 4];
    red[0] = 0, red[1] = 0, red[2] = 128, red[3] = 128;
    uint8_t* blue = &src[20 + 8];
    blue[0] = 255, blue[1] = 0, blue[2] = 0, blue[3] = 255;
    int w = 0, h = 0;
    std::vector<uint8_t> out;
    ASSERT_TRUE(unpremultiplyAndCrop(src.data(), 20, 4, 3, w, h, out));
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 1);
    // Red is 128 at alpha 128, so dividing the alpha out gives 128 * 255 / 128 = 255. The result
    // is packed without padding: one row of two BGRA pixels, 8 bytes.
    EXPECT_EQ(out, (std::vector<uint8_t>{0, 0, 255, 128, 255, 0, 0, 255}));

    std::vector<uint8_t> empty(16 * 2, 0);
    // With no visible pixel there is nothing to crop to. The outputs still hold the 2 x 1 result
    // from above, so this also proves that a failure clears them.
    EXPECT_FALSE(unpremultiplyAndCrop(empty.data(), 16, 4, 2, w, h, out));
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(w, 0);
}

class SvgPreview : public TempSettingTest {};

TEST_F(SvgPreview, RenderingAnswersFalseWithoutSvgSupportAndLeavesNoFile) {
    // Non-zero starting values make it visible that a failed call resets its outputs.
    int w = 5, h = 5;
    std::vector<uint8_t> pixels(3, 1);
    EXPECT_FALSE(renderSvgToPng(L"plain words, not a drawing", 512, w, h, pixels));
    EXPECT_EQ(w, 0);
    EXPECT_TRUE(pixels.empty());

    bool rendered = renderSvgToPng(kRedSquare, 512, w, h, pixels);
    std::wstring target = setting->clipboardImageDir() + L"\\item1.svg3.png";
    if (runningOnWine()) {
        EXPECT_FALSE(rendered);
        EXPECT_TRUE(pixels.empty());
        EXPECT_EQ(svgPreviewPath(L"item1", kRedSquare), L"");
        EXPECT_FALSE(pathExists(target));
    } else {
        ASSERT_TRUE(rendered);
        EXPECT_EQ(w, 256);  // 512 x 256 cropped to the square
        EXPECT_EQ(h, 256);
        EXPECT_EQ(svgPreviewPath(L"item1", kRedSquare), target);
    }

    // A corrupt preview is never handed out: it is deleted and rendered again.
    TestUtil::writeFileBytes(target, "not a png");
    // The file now exists but cannot be decoded. On Wine it is deleted with nothing to replace it,
    // so the answer is empty.
    std::wstring again = svgPreviewPath(L"item1", kRedSquare);
    if (runningOnWine()) {
        EXPECT_EQ(again, L"");
        EXPECT_FALSE(pathExists(target));
    } else {
        EXPECT_EQ(readImageSize(again).width, 256);
    }
    EXPECT_EQ(svgPreviewPath(L"", kRedSquare), L"");
    EXPECT_EQ(svgPreviewPath(L"item2", L"no svg in this text"), L"");
}

TEST_F(SvgPreview, AnItemIdNeverLeavesThePreviewFolder) {
    // Five levels up from Images\\Clipboard of the cache is the test's own folder.
    ASSERT_EQ(setting->clipboardImageDir(), root.file(L"cache\\Korvane\\Cache\\Images\\Clipboard"));
    // The two files catch different slips. If an id could climb out of the folder, the undecodable
    // victim would be deleted as a corrupt preview, and the valid shot would be handed out as a
    // finished one.
    std::wstring outside = makeFile(root.file(L"victim.svg3.png"), "not a png");
    makeFile(root.file(L"shot.svg3.png"));
    saveImageFile(root.file(L"shot.svg3.png"), 1, 1, std::vector<uint8_t>(4, 0xFF).data(), 0);
    for (const wchar_t* id : {L"..\\..\\..\\..\\..\\victim", L"../../../../../shot", L"..", L"a:b"}) {
        SCOPED_TRACE(Nimb::toUtf8(id));
        EXPECT_EQ(svgPreviewPath(id, kRedSquare), L"");
    }
    EXPECT_EQ(TestUtil::readFileBytes(outside), "not a png") << "a file outside the folder was deleted";
}

TEST_F(SvgPreview, AValidPreviewIsKeptWhateverTheText) {
    std::wstring target = setting->clipboardImageDir() + L"\\item3.svg3.png";
    std::vector<uint8_t> pixels(4 * 4, 0x80);
    ASSERT_TRUE(saveImageFile(target, 2, 2, pixels.data(), 0));
    // No rendering is needed here, so this holds on Wine too. The width of 2 shows that the file
    // was not rendered again, which would have made it 256.
    EXPECT_EQ(svgPreviewPath(L"item3", kRedSquare), target);
    EXPECT_EQ(readImageSize(target).width, 2);
}

TEST_F(SvgPreview, OpeningAMissingImageAsAPinFails) {
    EXPECT_FALSE(openImageAsPin(root.file(L"missing.png")));
    TestUtil::writeFileBytes(root.file(L"broken.png"), "broken");
    EXPECT_FALSE(openImageAsPin(root.file(L"broken.png")));
}
