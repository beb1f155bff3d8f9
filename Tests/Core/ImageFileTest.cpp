/*
 * Checks the image helpers of Core/ImageFile.h against real files, real windows and hand-computed
 * pixel values. Pixels travel as tightly packed BGRA bytes, four per pixel, top row first: a test
 * builds such a buffer, passes it through a save, load, resize or bitmap call, and compares what
 * comes back byte by byte. Lossless paths must match exactly, lossy ones within a tolerance per
 * channel. Files go into a temporary folder of the test's own, apart from the fixtures read
 * through dataFile. The last tests need a desktop session, since they show a window, read the
 * screen and set the cursor.
 */
#include <gtest/gtest.h>

#include <windows.h>
#include <d2d1_1.h>
#include <wincodec.h>
#include <wrl/client.h>

#include <cstring>

#include "Core/ImageFile.h"
#include "Core/CoreTestSupport.h"
#include "Support/TestUtil.h"

using Microsoft::WRL::ComPtr;
using namespace CoreTest;

namespace {

// The pattern of the ImageMagick fixtures as BGRA: R = 40x+10, G = 60y+20, B = (17xy+5) mod 256, A = 255-40x.
std::vector<uint8_t> fixturePattern(bool withAlpha) {
    // Rows are the outer loop, so the bytes lie in the order a loaded image has. The last pixel, x
    // = 3 and y = 2, is B = 17 * 6 + 5 = 107, G = 140, R = 130 and A = 255 - 120 = 135. Without
    // alpha the fourth byte is 255, because a format that stores none has to load as opaque.
    std::vector<uint8_t> px;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
            px.push_back(static_cast<uint8_t>((17 * x * y + 5) % 256));
            px.push_back(static_cast<uint8_t>(60 * y + 20));
            px.push_back(static_cast<uint8_t>(40 * x + 10));
            px.push_back(withAlpha ? static_cast<uint8_t>(255 - 40 * x) : 255);
        }
    return px;
}

// Returns the largest difference of two bytes at the same position, alpha included. Buffers of
// different length give 1000, which is above the 255 that two bytes can differ by, so a wrong size
// fails whatever tolerance the caller allows.
int maxDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size()) return 1000;
    int most = 0;
    for (size_t i = 0; i < a.size(); ++i) most = std::max(most, std::abs(a[i] - b[i]));
    return most;
}

// A file shorter than n gives the bytes it has, since substr cuts the count to what is there; the
// comparison with the expected signature then fails instead of throwing.
std::string head(const std::wstring& path, size_t n) {
    return TestUtil::readFileBytes(path).substr(0, n);
}

// The length is given because these are raw bytes and not text; it matches the 8 bytes that the
// tests take with head().
const std::string kPngSignature("\x89PNG\r\n\x1a\n", 8);

}  // namespace

TEST(ImageFile, LoadsImagesMadeByImageMagick) {
    struct Case {
        const wchar_t* name;
        bool alpha;
        int tolerance;
    } cases[] = {
        {L"pattern.png", true, 0},
        {L"pattern.bmp", false, 0},
        {L"pattern.webp", true, 0},  // lossless; decoded by libwebp where the system has no WebP decoder
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << Nimb::toUtf8(c.name));
        LoadedImage image = loadImageFile(dataFile(c.name));
        EXPECT_EQ(image.width, 4);
        EXPECT_EQ(image.height, 3);
        // A tolerance of 0 demands equal bytes, so this also checks the channel order, the row
        // order and that the colours were not multiplied by alpha.
        EXPECT_LE(maxDifference(image.pixels, fixturePattern(c.alpha)), c.tolerance);
        // The size is asked for separately because readImageSize is an entry point of its own and
        // must agree with the full load.
        ImageSize size = readImageSize(dataFile(c.name));
        EXPECT_EQ(size.width, 4);
        EXPECT_EQ(size.height, 3);
    }
    LoadedImage jpeg = loadImageFile(dataFile(L"halves.jpg"));
    ASSERT_EQ(jpeg.width, 16);
    ASSERT_EQ(jpeg.height, 8);
    // Both samples are in row 3, at x = 3 and x = 12, well away from the middle of the 16 pixel
    // row, where JPEG compression would mix the two colours. The byte offsets are (48 + 3) * 4 =
    // 204 and (48 + 12) * 4 = 240; index 2 is red and index 0 is blue.
    const uint8_t* left = &jpeg.pixels[(3 * 16 + 3) * 4];
    const uint8_t* right = &jpeg.pixels[(3 * 16 + 12) * 4];
    EXPECT_NEAR(left[2], 200, 8);
    EXPECT_NEAR(left[1], 40, 8);
    EXPECT_NEAR(left[0], 30, 8);
    EXPECT_NEAR(right[2], 20, 8);
    EXPECT_NEAR(right[1], 60, 8);
    EXPECT_NEAR(right[0], 220, 8);
    EXPECT_EQ(right[3], 255);
}

TEST(ImageFile, SavesAndReloadsEachFormat) {
    TestUtil::TempDir dir;
    struct Case {
        const wchar_t* name;
        bool alpha;
        // The bytes the file has to start with. They show which encoder really ran, which the file
        // name alone cannot.
        std::string magic;
        int tolerance;
    } cases[] = {
        {L"a.png", true, kPngSignature, 0},
        {L"b.PNG", true, kPngSignature, 0},
        {L"c.bmp", false, "BM", 0},
        {L"d.jpg", false, "\xff\xd8\xff", 40},
        {L"e.jpeg", false, "\xff\xd8\xff", 40},
        {L"f.webp", true, "RIFF", 40},
        {L"g.tif", true, kPngSignature, 0},  // no encoder of its own: PNG data
    };
    // Smooth content keeps the lossy formats close to the source.
    const int w = 24, h = 16;
    // No channel wraps in this gradient: blue runs from 40 to 132, green from 90 to 165 and alpha
    // from 255 down to 186. A wrap would put a hard edge into the picture and push the lossy
    // formats past their tolerance.
    std::vector<uint8_t> smooth(w * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &smooth[(y * w + x) * 4];
            p[0] = static_cast<uint8_t>(40 + x * 4);
            p[1] = static_cast<uint8_t>(90 + y * 5);
            p[2] = 160;
            p[3] = static_cast<uint8_t>(255 - x * 3);
        }
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << Nimb::toUtf8(c.name));
        // The exact formats get the test pattern, as nothing may be lost there however abrupt the
        // content is.
        std::vector<uint8_t> source = c.tolerance ? smooth : patternImage(w, h, c.alpha);
        // The file cannot carry alpha and loads as 255, so the source is made opaque before
        // saving; otherwise the later comparison would report the alpha bytes as errors.
        if (!c.alpha)
            for (size_t i = 3; i < source.size(); i += 4) source[i] = 255;
        const std::wstring path = dir.file(c.name);
        ASSERT_TRUE(saveImageFile(path, w, h, source.data(), 0));
        EXPECT_EQ(head(path, c.magic.size()), c.magic);
        // RIFF is a general container: four bytes of tag, four of length, then the type of the
        // content at offset 8.
        if (c.magic == "RIFF") {
            EXPECT_EQ(TestUtil::readFileBytes(path).substr(8, 4), "WEBP");
        }
        LoadedImage back = loadImageFile(path);
        ASSERT_EQ(back.width, w);
        ASSERT_EQ(back.height, h);
        EXPECT_LE(maxDifference(back.pixels, source), c.tolerance);
        if (c.alpha && c.tolerance) {  // lossy colour, but the alpha plane of WebP stays exact
            for (size_t i = 3; i < source.size(); i += 4) ASSERT_EQ(back.pixels[i], source[i]);
        }
    }
}

// Below 99 the quality of a PNG rounds the colours to coarser steps, while 99, 100 and 0 keep them
// exact. A single row of 256 pixels takes each colour channel through every byte value, with green
// running backwards so that swapped channels show up.
TEST(ImageFile, PngQualityReducesColourBits) {
    TestUtil::TempDir dir;
    const int w = 256, h = 1;
    std::vector<uint8_t> px(w * 4);
    for (int x = 0; x < w; ++x) {
        px[x * 4] = static_cast<uint8_t>(x);
        px[x * 4 + 1] = static_cast<uint8_t>(255 - x);
        px[x * 4 + 2] = static_cast<uint8_t>(x);
        // Alpha runs from 0 to 255 as well, so the colours of fully and nearly transparent pixels
        // have to survive the round trip too.
        px[x * 4 + 3] = static_cast<uint8_t>(x);
    }
    ASSERT_TRUE(saveImageFile(dir.file(L"q50.png"), w, h, px.data(), 50));
    LoadedImage q50 = loadImageFile(dir.file(L"q50.png"));
    // Must hold before the loop, which indexes the loaded pixels without a check of its own.
    ASSERT_EQ(q50.pixels.size(), px.size());
    for (int x = 0; x < w; ++x) {
        for (int c = 0; c < 3; ++c) {
            int v = px[x * 4 + c];
            // Quality 50 rounds to the nearest multiple of 16, halves upwards: 7 becomes 0, 8
            // becomes 16 and 247 becomes 240. From 248 on the result would be 256, which does not
            // fit a byte and is capped at 255.
            int expected = std::min(255, ((v + 8) / 16) * 16);
            ASSERT_EQ(q50.pixels[x * 4 + c], expected) << "value " << v;
        }
        ASSERT_EQ(q50.pixels[x * 4 + 3], px[x * 4 + 3]);  // alpha untouched
    }
    // Each pass saves over the file of the pass before, so this also relies on saveImageFile
    // replacing an existing file.
    for (int quality : {99, 100, 0}) {
        ASSERT_TRUE(saveImageFile(dir.file(L"q.png"), w, h, px.data(), quality));
        EXPECT_EQ(loadImageFile(dir.file(L"q.png")).pixels, px) << "quality " << quality;
    }
}

TEST(ImageFile, QualityMapsToTheEncoders) {
    TestUtil::TempDir dir;
    const int w = 64, h = 48;
    std::vector<uint8_t> px = patternImage(w, h, false);
    // Saves the same picture under the given name and returns the bytes of the file. EXPECT is
    // used because the ASSERT macros need a function that returns nothing.
    auto saved = [&](const std::wstring& name, int quality) {
        EXPECT_TRUE(saveImageFile(dir.file(name), w, h, px.data(), quality));
        return TestUtil::readFileBytes(dir.file(name));
    };
    // JPEG: 0 is the default 0.92, above 100 is 1.0, and lower quality gives smaller files (where the system's
    // encoder takes a quality at all: Wine's ignores it).
    EXPECT_EQ(saved(L"j0.jpg", 0), saved(L"j92.jpg", 92));
    // Whole files are compared, so the two qualities must reach the encoder as the same setting; a
    // similar size would not be enough.
    EXPECT_EQ(saved(L"j150.jpg", 150), saved(L"j100.jpg", 100));
    const size_t j1 = saved(L"j1.jpg", 1).size(), j50 = saved(L"j50.jpg", 50).size();
    const size_t j100 = saved(L"j100.jpg", 100).size();
    if (j1 != j100) {
        EXPECT_LT(j1, j50);
        EXPECT_LT(j50, j100);
    }
    // WebP: 0 is 90, above 100 is 100.
    EXPECT_EQ(saved(L"w0.webp", 0), saved(L"w90.webp", 90));
    EXPECT_EQ(saved(L"w120.webp", 120), saved(L"w100.webp", 100));
    // Guards the two checks above it, which an encoder that ignored the quality would pass as
    // well.
    EXPECT_NE(saved(L"w10.webp", 10), saved(L"w90.webp", 90));
}

TEST(ImageFile, RejectsBadInputWithoutLeavingFiles) {
    TestUtil::TempDir dir;
    std::vector<uint8_t> px = patternImage(2, 2, true);
    // Each call breaks one condition and keeps the others valid: first the width, then the pixels,
    // then the path.
    EXPECT_FALSE(saveImageFile(dir.file(L"w0.png"), 0, 2, px.data(), 0));
    EXPECT_FALSE(saveImageFile(dir.file(L"null.png"), 2, 2, nullptr, 0));
    EXPECT_FALSE(saveImageFile(L"", 2, 2, px.data(), 0));
    EXPECT_FALSE(fileExists(dir.file(L"w0.png")));
    EXPECT_FALSE(fileExists(dir.file(L"null.png")));
    // The folder "missing" does not exist in the fresh temporary folder, and saving is expected to
    // fail rather than create it.
    EXPECT_FALSE(saveImageFile(dir.file(L"missing\\x.png"), 2, 2, px.data(), 0));

    // AVIF and JPEG XL are written only by an encoder of that format, never as PNG data under that name.
    for (const wchar_t* ext : {L"avif", L"jxl"}) {
        const std::wstring path = dir.file(std::wstring(L"x.") + ext);
        bool saved = saveImageFile(path, 2, 2, px.data(), 0);
        // The result has to agree in both directions: success without a system encoder is as wrong
        // as failure with one.
        EXPECT_EQ(saved, hasSystemImageEncoder(ext));
        if (saved) {
            EXPECT_NE(head(path, 8), kPngSignature);
        } else {
            EXPECT_FALSE(fileExists(path));
        }
    }

    TestUtil::writeFileBytes(dir.file(L"text.png"), "not an image at all");
    // Three ways to fail: content that is no image despite its extension, a file that does not
    // exist, and an empty path. Each gives the same empty result, so a caller can test the width
    // alone.
    for (const std::wstring& path : {dir.file(L"text.png"), dir.file(L"none.png"), std::wstring()}) {
        LoadedImage image = loadImageFile(path);
        EXPECT_EQ(image.width, 0);
        EXPECT_EQ(image.height, 0);
        EXPECT_TRUE(image.pixels.empty());
        EXPECT_EQ(readImageSize(path).width, 0);
    }
}

TEST(ImageFile, ResizesBicubically) {
    std::vector<uint8_t> px = patternImage(7, 5, true);
    // At equal size each sample falls exactly on a source pixel, so nothing may be smoothed or
    // rounded away.
    EXPECT_EQ(resizeBicubic(px.data(), 7, 5, 7, 5), px);

    // With a single source pixel every neighbour the kernel asks for is that pixel again, and the
    // weights add up to 1, so the enlarged image has one flat colour.
    const uint8_t one[4] = {9, 80, 200, 128};
    std::vector<uint8_t> filled = resizeBicubic(one, 1, 1, 5, 3);
    ASSERT_EQ(filled.size(), 5u * 3 * 4);
    for (size_t i = 0; i < filled.size(); ++i) EXPECT_EQ(filled[i], one[i % 4]);

    // Keys' kernel (a = -0.5) on a row, each channel on its own: the values overshoot and are clamped.
    const uint8_t ramp[8] = {0, 0, 0, 0, 255, 255, 255, 255};
    std::vector<uint8_t> up = resizeBicubic(ramp, 2, 1, 4, 1);
    ASSERT_EQ(up.size(), 16u);
    // Output x samples the source at (x + 0.5) * 2 / 4 - 0.5. For x = 1 that is 0.25; the two
    // neighbours on the right weigh 0.2266 and -0.0234, and 0.2031 * 255 gives 52. For x = 0 the
    // sum is about -18 and for x = 3 about 273, which are clamped to 0 and 255.
    const int expectedUp[4] = {0, 52, 203, 255};
    for (int x = 0; x < 4; ++x)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(up[x * 4 + c], expectedUp[x]) << x;
    uint8_t row[20] = {};
    // Shrinking keeps the kernel at its normal width of four source pixels. The three outputs
    // sample at 0.333, 2 and 3.667: the middle one hits 255 exactly, and the first is 100 * 0.3333
    // - 255 * 0.0370 = 23.9, rounded to 24.
    const int values[5] = {0, 100, 255, 30, 60};
    for (int x = 0; x < 5; ++x) row[x * 4 + 1] = static_cast<uint8_t>(values[x]);
    std::vector<uint8_t> down = resizeBicubic(row, 5, 1, 3, 1);
    ASSERT_EQ(down.size(), 12u);
    EXPECT_EQ(down[1], 24);
    EXPECT_EQ(down[5], 255);
    EXPECT_EQ(down[9], 43);
    // Green alone was filled, so a value here would mean that the channels run into each other.
    EXPECT_EQ(down[0], 0);

    // A null source, an empty target and an empty source each give an empty buffer.
    EXPECT_TRUE(resizeBicubic(nullptr, 1, 1, 2, 2).empty());
    EXPECT_TRUE(resizeBicubic(one, 1, 1, 0, 2).empty());
    EXPECT_TRUE(resizeBicubic(one, 0, 1, 2, 2).empty());
}

TEST(ImageFile, MakesDirect2DBitmaps) {
    std::vector<uint8_t> px = patternImage(3, 2, true);
    // One byte short of the 3 * 2 * 4 = 24 that the size calls for.
    std::vector<uint8_t> shortBuffer(px.begin(), px.end() - 1);
    // A made-up address that is never dereferenced. It is not null, so the checks also notice a
    // call that merely clears the output when it refuses its input.
    auto untouched = reinterpret_cast<ID2D1Bitmap1*>(uintptr_t{0x1234});
    ID2D1Bitmap1* out = untouched;
    createBitmapFromBgra(3, 2, shortBuffer, &out);
    EXPECT_EQ(out, untouched);
    createBitmapFromBgra(0, 2, px, &out);
    EXPECT_EQ(out, untouched);
    createBitmapFromBgra(3, 2, px, nullptr);  // must not crash

    // A device context of a WIC render target stands in for the toolkit's device.
    ComPtr<ID2D1Factory1> factory;
    ASSERT_HRESULT_SUCCEEDED(D2D1CreateFactory(D2D1_FACTORY_TYPE_SINGLE_THREADED, __uuidof(ID2D1Factory1),
                                               nullptr, reinterpret_cast<void**>(factory.GetAddressOf())));
    ComPtr<IWICImagingFactory> wic;
    // CoCreateInstance needs COM to be initialised on this thread by the time the test runs.
    ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&wic)));
    ComPtr<IWICBitmap> target;
    ASSERT_HRESULT_SUCCEEDED(wic->CreateBitmap(8, 8, GUID_WICPixelFormat32bppPBGRA, WICBitmapCacheOnDemand, &target));
    ComPtr<ID2D1RenderTarget> renderTarget;
    ASSERT_HRESULT_SUCCEEDED(factory->CreateWicBitmapRenderTarget(target.Get(), D2D1::RenderTargetProperties(), &renderTarget));
    ComPtr<ID2D1DeviceContext> context;
    ASSERT_HRESULT_SUCCEEDED(renderTarget.As(&context));

    ComPtr<ID2D1Bitmap1> bitmap;
    // This overload takes the device context directly. GetAddressOf does not release what the
    // pointer holds, which is fine here because bitmap is still empty.
    createBitmapFromBgra(context.Get(), 3, 2, px, bitmap.GetAddressOf());
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->GetPixelSize().width, 3u);
    EXPECT_EQ(bitmap->GetPixelSize().height, 2u);
    EXPECT_EQ(bitmap->GetPixelFormat().format, DXGI_FORMAT_B8G8R8A8_UNORM);
    // The source pixels have varying alpha, yet the bitmap is to be drawn as opaque.
    EXPECT_EQ(bitmap->GetPixelFormat().alphaMode, D2D1_ALPHA_MODE_IGNORE);
}

TEST(ImageFile, GrabsTheScreenWithGdi) {
    HWND window = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 100, 120,
                                  60, 40, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(window);
    // Paints straight onto the window, outside WM_PAINT, so the control may draw over it at any
    // time; that is why the colour is laid down again before every grab. GdiFlush sends out the
    // batched drawing calls before the screen is read.
    auto paint = [&] {
        HDC dc = GetDC(window);
        HBRUSH brush = CreateSolidBrush(RGB(10, 200, 30));
        RECT r{0, 0, 60, 40};
        FillRect(dc, &r, brush);
        DeleteObject(brush);
        ReleaseDC(window, dc);
        GdiFlush();
    };
    std::vector<uint8_t> grab;
    bool matched = TestUtil::pumpUntil([&] {
        paint();
        // The window covers x 100 to 159 and y 120 to 159, so this area lies inside it with a
        // margin of at least 10 pixels. The size is checked before the pixels are indexed, and
        // alpha is not compared.
        grab = grabScreenGdi(110, 130, 20, 10);
        if (grab.size() != 20u * 10 * 4) return false;
        for (size_t i = 0; i < grab.size(); i += 4)
            if (grab[i] != 30 || grab[i + 1] != 200 || grab[i + 2] != 10) return false;
        return true;
    });
    // Comes before the checks, so the topmost window is gone whatever their outcome.
    DestroyWindow(window);
    EXPECT_TRUE(matched);
    EXPECT_TRUE(grabScreenGdi(0, 0, 0, 10).empty());
    EXPECT_TRUE(grabScreenGdi(0, 0, 10, -1).empty());
    ScreenRect screen = virtualScreenRect();
    EXPECT_GT(screen.width, 0);
    EXPECT_GT(screen.height, 0);
}

TEST(ImageFile, MeasuresTheVisibleCentreOfTheCursor) {
    // A 16 x 16 colour cursor with hot spot (1, 2) whose visible pixels span x 4..9 and y 2..5.
    auto makeCursor = [](bool visible) {
        BITMAPINFO bi{};
        // The negative height makes the bitmap top-down, so row y of the loop below is row y of
        // the cursor.
        bi.bmiHeader = {sizeof(BITMAPINFOHEADER), 16, -16, 1, 32, BI_RGB};
        void* bits = nullptr;
        HBITMAP color = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        auto* px = static_cast<uint32_t*>(bits);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                px[y * 16 + x] = visible && x >= 4 && x <= 9 && y >= 2 && y <= 5 ? 0xFF202020 : 0;
        // One bit per pixel: 16 rows of 2 bytes, all set. Visibility is therefore decided by the
        // colour bitmap.
        std::vector<uint8_t> maskBits(2 * 16, 0xFF);
        HBITMAP mask = CreateBitmap(16, 16, 1, 1, maskBits.data());
        // FALSE makes it a cursor, for which the hot spot (1, 2) counts. CreateIconIndirect copies
        // both bitmaps, so the originals are deleted right after.
        ICONINFO info{FALSE, 1, 2, mask, color};
        HCURSOR cursor = CreateIconIndirect(&info);
        DeleteObject(color);
        DeleteObject(mask);
        return cursor;
    };
    HCURSOR visible = makeCursor(true);
    HCURSOR invisible = makeCursor(false);
    ASSERT_TRUE(visible && invisible);
    HWND window = CreateWindowExW(WS_EX_TOPMOST, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 0, 0, 300, 300, nullptr,
                                  nullptr, nullptr, nullptr);
    // Puts the pointer over the test's own window, so that the cursor set by this thread is the
    // one on show. The pumping that follows lets the messages of the move pass first; handled
    // later, they could set another cursor.
    SetCursorPos(150, 150);
    TestUtil::pumpUntil([] { return false; }, std::chrono::milliseconds(50));

    HCURSOR previous = SetCursor(visible);
    CURSORINFO ci{sizeof ci};
    // cursorVisualCenterOffset is not told which cursor to measure, so the numbers below mean
    // something only if the system reports the one just set.
    if (!GetCursorInfo(&ci) || ci.hCursor != visible) {
        SetCursor(previous);
        DestroyWindow(window);
        GTEST_SKIP() << "the system does not report the thread's cursor";
    }
    float dx = -1, dy = -1;
    cursorVisualCenterOffset(dx, dy);
    // The visible columns 4 to 9 have their centre at 6.5 and the rows 2 to 5 at 3.5; the hot spot
    // is subtracted to give the offset.
    EXPECT_FLOAT_EQ(dx, 6.5f - 1);
    EXPECT_FLOAT_EQ(dy, 3.5f - 2);

    SetCursor(invisible);
    // dx and dy still hold 5.5 and 1.5 here, so the zeros must really be written for a cursor
    // without visible pixels.
    cursorVisualCenterOffset(dx, dy);
    EXPECT_EQ(dx, 0.0f);
    EXPECT_EQ(dy, 0.0f);

    SetCursor(visible);  // the cache still holds the visible cursor's answer
    cursorVisualCenterOffset(dx, dy);
    EXPECT_FLOAT_EQ(dx, 5.5f);
    EXPECT_FLOAT_EQ(dy, 1.5f);

    // The test's cursor is taken out of use before it is destroyed.
    SetCursor(previous);
    DestroyWindow(window);
    DestroyCursor(visible);
    DestroyCursor(invisible);
}

TEST(ImageFile, ResolvesHistoryPaths) {
    TestUtil::TempDir dir;
    TestUtil::writeFileBytes(dir.file(L"shot.png"), "x");
    EXPECT_EQ(resolveHistoryPath(dir.file(L"shot.png")), dir.file(L"shot.png"));
    // A folder is returned as it is too: the path has to exist, but nothing asks for an image,
    // just as the file above holds a lone "x".
    EXPECT_EQ(resolveHistoryPath(dir.path()), dir.path());
    EXPECT_EQ(resolveHistoryPath(L"no-such-history-id"), L"");
    EXPECT_EQ(resolveHistoryPath(L""), L"");
}
