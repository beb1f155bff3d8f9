// Image files into the collage (made by ImageMagick): pixel sizes, dropped batches on empty and occupied boards,
// an image into a cell, unreadable files; the file test and the empty-cell hint.
#include <wincodec.h>

#include "Core/AnimatedImage.h"
#include "ImageEdit/Collage/CollageDrawing.h"
#include "Nimb/GraphicsDevice.h"
#include "CollageFixture.h"

using namespace CollageTest;
using Microsoft::WRL::ComPtr;

namespace {

// Uses the shared canvas fixture as it is, under a suite name of its own. The file test and the
// drawing helpers further down are plain tests, as they need no canvas.
class CollageImages : public CollageFixture {};

TEST_F(CollageImages, BatchesOnAnEmptyBoardStackFitOrCascade) {
    // The images below are generated by the host tools, so without them the test stops here as
    // failed.
    ASSERT_TRUE(HostTools::available());
    const std::wstring wide = image(1000, 500), tall = image(1000, 2000), small = image(300, 200),
                       square = image(100, 100);
    struct Case {
        const char* name;
        std::vector<std::wstring> files;
        int fixedWidth, fixedHeight;
        float border, gap;
        std::vector<D2D1_RECT_F> cells;
    } cases[] = {
        {"stacked in a fixed width", {wide, wide, wide}, 800, 0, 20, 10,
         {{20, 20, 780, 400}, {20, 410, 780, 790}, {20, 800, 780, 1180}}},
        {"one fitted into a fixed board", {tall}, 800, 600, 0, 0, {{250, 0, 550, 600}}},
        {"side by side in a fixed height", {small, square}, 0, 150, 0, 5, {{0, 0, 225, 150}, {230, 25, 330, 125}}},
        {"cascade on a free board", {small, square}, 0, 0, 0, 0, {{0, 0, 300, 200}, {24, 24, 124, 124}}},
    };
    for (const auto& k : cases) {
        c->clear();
        c->setFixedSize(true, k.fixedWidth);
        // A fixed size of 0 leaves that direction free.
        c->setFixedSize(false, k.fixedHeight);
        c->board.border = k.border;
        c->board.gap = k.gap;
        int views = 0;
        c->onViewChanged = [&] { ++views; };
        c->addImages(k.files, {500, 350}, true);
        ASSERT_EQ(c->board.cells.size(), k.cells.size()) << k.name;
        for (size_t i = 0; i < k.cells.size(); ++i) {
            const auto& e = k.cells[i];
            expectRect(boundsOf(c->board.cells[i]), e.left, e.top, e.right, e.bottom, 1e-3f);
            EXPECT_EQ(c->board.cells[i].imagePath, k.files[i]) << k.name;
            const CollageImageBox box = imageBoxOf(c->board.cells[i]);  // covers the cell without distortion
            EXPECT_NEAR(box.width, e.right - e.left, 0.01f) << k.name;
        }
        EXPECT_EQ(c->selected, -1) << k.name;
        // The whole batch is one undo step and one view change, however many files it holds. The
        // setup above adds no step.
        EXPECT_EQ(c->history.undoStack.size(), 1u) << k.name;
        EXPECT_EQ(views, 1) << k.name;
    }
}

TEST_F(CollageImages, DropsIntoACellOntoTheBoardOrNowhere) {
    ASSERT_TRUE(HostTools::available());
    const std::wstring square = image(300, 300);
    addCell(0, 0, 200, 100);
    c->board.cells[0].zoom = 2;
    // Zoom and offset are set off their defaults so that the reset by the new image can be seen.
    c->board.cells[0].offsetX = 0.3f;
    // Zoom 1 and no pan: document (x, y) is drawn at client (x + 500, y + 350).
    c->addImages({L"C:\\notes.txt", square}, {600, 400}, true);
    ASSERT_EQ(c->board.cells.size(), 1u);
    EXPECT_EQ(c->board.cells[0].imagePath, square);
    EXPECT_FLOAT_EQ(c->board.cells[0].zoom, 1);
    EXPECT_FLOAT_EQ(c->board.cells[0].offsetX, 0);
    EXPECT_FLOAT_EQ(c->board.cells[0].scaleX, 1);
    // The scales are relative to the cell: 200 * 1 by 100 * 2 is 200 x 200, the smallest square
    // that covers it.
    EXPECT_FLOAT_EQ(c->board.cells[0].scaleY, 2);
    EXPECT_EQ(c->selected, 0);

    c->addImages({square}, {-5, -5}, false);  // outside the canvas
    EXPECT_EQ(c->board.cells.size(), 1u);
    EXPECT_EQ(c->history.undoStack.size(), 1u);
    c->addImages({L"C:\\notes.txt"}, {600, 400}, false);  // nothing the collage takes
    EXPECT_EQ(c->history.undoStack.size(), 1u);

    // On a fixed board an image dropped near the right edge ends at the right border.
    c->setFixedSize(true, 1000);
    c->board.border = 10;
    c->view.panX = -600;  // document x 900 at client x 800
    c->addImages({square}, {800, 350}, false);
    ASSERT_EQ(c->board.cells.size(), 2u);
    // Starting at x = 900 the 300 wide image would end at 1200, so it is shifted left to end at
    // 1000 - 10 = 990.
    expectRect(boundsOf(c->board.cells[1]), 690, 0, 990, 300);
    EXPECT_EQ(c->selected, -1);
}

TEST_F(CollageImages, UnreadableFilesGetAFallbackCellAndSizesAreCached) {
    TestUtil::TempDir dir;
    const std::wstring broken = dir.file(L"broken.png");
    TestUtil::writeFileBytes(broken, "not an image");
    c->addImages({broken}, {500, 350}, false);
    ASSERT_EQ(c->board.cells.size(), 1u);
    // Without a readable size the cell gets 240 x 180, and the file is still added.
    expectRect(boundsOf(c->board.cells[0]), 0, 0, 240, 180);
    EXPECT_FALSE(c->imagePlacement(c->board.cells[0]).valid);

    const std::wstring copy = dir.file(L"copy.png");
    // Works on a copy in the temporary folder, because the file is deleted below.
    ASSERT_TRUE(CopyFileW(image(64, 32).c_str(), copy.c_str(), FALSE));
    int w = 0, h = 0;
    ASSERT_TRUE(c->imagePixelSize(copy, w, h));
    ASSERT_TRUE(DeleteFileW(copy.c_str()));
    // Cleared so that 64 and 32 can only come from the second call.
    w = h = 0;
    EXPECT_TRUE(c->imagePixelSize(copy, w, h));  // from the cache
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 32);
    EXPECT_FALSE(c->imagePixelSize(L"", w, h));
}

TEST(CollageFiles, OnlyTheTextFromTheLastDotCounts) {
    const std::pair<const wchar_t*, bool> cases[] = {
        {L"C:\\a\\photo.JPEG", true}, {L"scan.TiF", true},   {L"x.webp", true},       {L"a.png.gz", false},
        {L"notes.txt", false},        {L"C:\\noext", false}, {L"C:\\a.b\\file", false}, {L"", false},
    };
    for (const auto& [path, accepted] : cases) EXPECT_EQ(isCollageImageFile(path), accepted);
    const auto& filter = collageOpenFilter();
    ASSERT_EQ(filter.size(), 2u);
    EXPECT_STREQ(filter[0].pszName, L"图片文件");
    EXPECT_STREQ(filter[1].pszSpec, L"*.*");
}

// The hint drawn into a cell of the given size on a white bitmap: the number of pixels it changed.
int hintPixels(float width, float height) {
    auto* device = Nimb::GraphicsDevice::instance();
    ComPtr<IWICImagingFactory> wic;
    wic = wicFactory();  // shared for the process: the ComPtr takes a reference of its own
    ComPtr<IWICBitmap> bitmap;
    ComPtr<ID2D1RenderTarget> target;
    // The -1 returned on failure fits neither the expected 0 nor the expected more than 20, so a
    // missing device fails the test.
    if (!device || !device->d2dFactory || !wic ||
        FAILED(wic->CreateBitmap(200, 160, GUID_WICPixelFormat32bppPBGRA, WICBitmapCacheOnLoad, &bitmap)) ||
        FAILED(device->d2dFactory->CreateWicBitmapRenderTarget(bitmap.Get(), D2D1::RenderTargetProperties(),
                                                               &target)))
        return -1;
    target->BeginDraw();
    target->Clear(D2D1::ColorF(1, 1, 1, 1));
    drawEmptyCellHint(target.Get(), {0, 0, width, height}, 1);
    // Direct2D may hold drawing back until EndDraw, so the pixels are read after it.
    target->EndDraw();
    std::vector<uint32_t> px(200 * 160);
    bitmap->CopyPixels(nullptr, 200 * 4, UINT(px.size() * 4), reinterpret_cast<BYTE*>(px.data()));
    int changed = 0;
    // The mask drops the alpha byte, so a pixel counts when its colour is no longer white.
    for (uint32_t p : px) changed += (p & 0xFFFFFF) != 0xFFFFFF;
    return changed;
}

TEST(CollageDrawingHelpers, TheEmptyCellHintNeedsRoomFor90By70) {
    EXPECT_EQ(hintPixels(89, 70), 0);
    EXPECT_EQ(hintPixels(90, 69), 0);
    // The bound just shows that something was drawn and leaves the exact look of the hint open.
    EXPECT_GT(hintPixels(90, 70), 20);
    EXPECT_EQ(solidBrush(nullptr, 0xFF0000FF), nullptr);
    ID2D1StrokeStyle* dashes = dashedStroke();
    ASSERT_NE(dashes, nullptr);
    EXPECT_EQ(dashedStroke(), dashes);  // kept for the same factory
    EXPECT_EQ(dashes->GetDashesCount(), 2u);
}

}  // namespace
