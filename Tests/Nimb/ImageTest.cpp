// Images: decoding within limits, measuring inside the box, painting, and failed loads.
#include "ToolkitFixture.h"

#include "Nimb/ImageBox.h"

using namespace Nimb;
using ToolkitTest::TestWindow;

// The test pictures are written to disk as BMP files so that loadFile goes through real file
// reading and decoding. The temporary folder belongs to the fixture, so each test has its own.
class ImageTest : public ToolkitTest::WindowTest {
protected:
    TestUtil::TempDir dir;

    // A 24-bit BMP of w x h pixels: the left half in one colour, the right half in another (0xRRGGBB).
    std::wstring bmp(const std::wstring& name, int w, int h, uint32_t leftRgb, uint32_t rightRgb) {
        // BMP rows are padded to a multiple of four bytes: 50 pixels take 150 bytes and become
        // 152, while 100 pixels take 300 and stay so.
        int stride = (w * 3 + 3) & ~3;
        BITMAPFILEHEADER fh{};
        BITMAPINFOHEADER ih{};
        fh.bfType = 0x4D42;
        fh.bfOffBits = sizeof fh + sizeof ih;
        fh.bfSize = fh.bfOffBits + stride * h;
        ih.biSize = sizeof ih;
        ih.biWidth = w;
        // A positive height means the rows are stored bottom-up. All rows are equal here, so the
        // order does not show; a picture with differing rows would have to be written last row
        // first.
        ih.biHeight = h;
        ih.biPlanes = 1;
        ih.biBitCount = 24;
        std::string bytes(reinterpret_cast<char*>(&fh), sizeof fh);
        bytes.append(reinterpret_cast<char*>(&ih), sizeof ih);
        std::string row(stride, '\0');
        for (int x = 0; x < w; ++x) {
            uint32_t c = x < w / 2 ? leftRgb : rightRgb;
            // 24-bit BMP pixels are stored blue, green, red, so 0xFF0000 becomes the bytes 00 00
            // FF.
            row[x * 3] = char(c & 0xFF);
            row[x * 3 + 1] = char((c >> 8) & 0xFF);
            row[x * 3 + 2] = char((c >> 16) & 0xFF);
        }
        for (int y = 0; y < h; ++y) bytes += row;
        std::wstring path = dir.file(name);
        TestUtil::writeFileBytes(path, bytes);
        return path;
    }

    // An image without a bitmap counts as 0 x 0, so a failed load shows up as a wrong size instead
    // of a null access.
    static D2D1_SIZE_U bitmapSize(Image* image) {
        return image->bitmap ? image->bitmap->GetPixelSize() : D2D1_SIZE_U{0, 0};
    }
};

TEST_F(ImageTest, DecodingHonoursTheLimitsAndNeverEnlarges) {
    std::wstring wide = bmp(L"wide.bmp", 4000, 1000, 0xFF0000, 0x0000FF);
    std::wstring small = bmp(L"small.bmp", 50, 20, 0x00FF00, 0x00FF00);
    ImageBox* box = nullptr;
    auto win = open(100, 100, [&](TestWindow& w) { box = w.root->add<ImageBox>(); });
    // 4000 x 1000 in 400 x 400 is bound by the width: a tenth of each side, 400 x 100. A zero
    // maximum width lifts the height limit too, otherwise the second case would give 1600 x 400.
    struct Case {
        std::wstring path;
        float maxW, maxH;
        UINT32 w, h;
    } cases[] = {{wide, 400, 400, 400, 100}, {wide, 0, 400, 4000, 1000}, {small, 400, 400, 50, 20}};
    for (auto& c : cases) {
        box->loadFile(c.path, c.maxW, c.maxH);
        auto size = bitmapSize(box->image);
        EXPECT_EQ(size.width, c.w) << c.maxW;
        EXPECT_EQ(size.height, c.h) << c.maxW;
    }
}

TEST_F(ImageTest, BoxCentresSmallImagesAndScalesLargeOnesDown) {
    std::wstring picture = bmp(L"picture.bmp", 100, 50, 0xFF0000, 0x0000FF);
    ImageBox *roomy = nullptr, *narrow = nullptr;
    auto win = open(300, 200, [&](TestWindow& w) {
        w.root->setFlexDirection(Flex::Row);
        w.root->setAlignItems(Flex::AlignStart);
        roomy = w.root->add<ImageBox>();
        roomy->setSize(200, 200);
        narrow = w.root->add<ImageBox>();
        narrow->setSize(50, 200);
    });
    roomy->loadFile(picture, 0, 0);
    narrow->loadFile(picture, 0, 0);
    // The layout is requested after both loads, because the positions checked below depend on the
    // sizes of the loaded pictures.
    win->requestLayout();
    paint(*win);
    Image* a = roomy->image;
    // Centred in 200 x 200: (200 - 100) / 2 = 50 and (200 - 50) / 2 = 75. The colours meet at x =
    // 100, between the samples at 60 and 140.
    EXPECT_EQ(a->width, 100);
    EXPECT_EQ(a->height, 50);
    EXPECT_EQ(a->left, 50);
    EXPECT_EQ(a->top, 75);
    EXPECT_EQ(win->framePixel(60, 100), 0xFFFF0000u);
    EXPECT_EQ(win->framePixel(140, 100), 0xFF0000FFu);
    EXPECT_EQ(win->framePixel(20, 100) >> 24, 0x01u);  // transparent around it (alpha floor of a layered window)

    Image* b = narrow->image;
    EXPECT_EQ(b->width, 50);  // aspect ratio kept
    EXPECT_EQ(b->height, 25);
    // The picture's position is used as a window position. Its colours meet 25 pixels in, so 5 and
    // 45 fall on either side, and 12 rows down is near the middle of the 25, clear of any rounding
    // at the edges.
    EXPECT_EQ(win->framePixel(int(b->left) + 5, int(b->top) + 12), 0xFFFF0000u);
    EXPECT_EQ(win->framePixel(int(b->left) + 45, int(b->top) + 12), 0xFF0000FFu);
}

TEST_F(ImageTest, FailedLoadsKeepThePictureAndANewFileReplacesIt) {
    std::wstring red = bmp(L"red.bmp", 40, 40, 0xFF0000, 0xFF0000);
    std::wstring green = bmp(L"green.bmp", 40, 40, 0x00FF00, 0x00FF00);
    std::wstring broken = dir.file(L"broken.png");
    TestUtil::writeFileBytes(broken, "not an image");
    TestUtil::writeFileBytes(dir.file(L"empty.png"), "");
    ImageBox* box = nullptr;
    auto win = open(60, 60, [&](TestWindow& w) { box = w.root->add<ImageBox>(); });
    box->loadFile(red, 0, 0);
    win->requestLayout();
    paint(*win);
    // The point (30, 30) lies inside the 40 x 40 picture whether it sits in the corner or in the
    // centre of a 60 x 60 area.
    EXPECT_EQ(win->framePixel(30, 30), 0xFFFF0000u);
    // Three ways to fail: no file, bytes that are no image, and no bytes. Layout and paint run
    // after each, so a picture dropped by the failed load would show.
    for (auto& path : {dir.file(L"missing.png"), broken, dir.file(L"empty.png")}) {
        box->loadFile(path, 0, 0);
        win->requestLayout();
        paint(*win);
        EXPECT_EQ(win->framePixel(30, 30), 0xFFFF0000u);
    }
    box->loadFile(green, 0, 0);
    win->requestLayout();
    paint(*win);
    EXPECT_EQ(win->framePixel(30, 30), 0xFF00FF00u);
}
