/*
 * Exercises the image and file transfer functions against the real Windows clipboard. Images go
 * out as CF_DIB, CF_DIBV5 and "PNG", file lists as CF_HDROP, and collectDroppedImages turns what
 * it finds there into paths. The helpers build raw blocks by hand, place them in one transaction
 * and read formats back as byte strings, so the checks are on exact bytes. The clipboard and the
 * global lastClipboardSequence are shared state, so a test sets up both as far as it needs them
 * before the call it examines. Pasted bitmaps arrive as temporary files, which the tests delete
 * after reading.
 */
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstring>
#include <regex>

#include "Core/ClipboardTransfer.h"
#include "Core/CoreTestSupport.h"
#include "Core/ImageFile.h"
#include "Support/TestUtil.h"

using namespace CoreTest;

namespace {

// Copies the bytes of one clipboard format; empty when absent.
std::string clipboardBytes(UINT format) {
    std::string out;
    // A clipboard that cannot be opened gives the same empty result as a missing format, so
    // callers that look into the bytes check the size first.
    if (!OpenClipboard(nullptr)) return out;
    // The handle belongs to the clipboard: it must not be freed here, and its bytes must be copied
    // before CloseClipboard.
    if (HGLOBAL data = GetClipboardData(format)) {
        if (const void* p = GlobalLock(data)) {
            // The length comes from the block, not from the contents, so binary data with zero
            // bytes is copied whole.
            out.assign(static_cast<const char*>(p), GlobalSize(data));
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return out;
}

// Makes a movable block, the kind SetClipboardData needs. Once the clipboard has accepted it the
// system owns it; a block that never goes there must be freed by the caller.
HGLOBAL globalOf(const std::string& bytes) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    std::memcpy(GlobalLock(block), bytes.data(), bytes.size());
    GlobalUnlock(block);
    return block;
}

// Puts the given formats on the clipboard in one transaction.
void setClipboard(const std::vector<std::pair<UINT, HANDLE>>& formats) {
    // The assertion returns from this helper only; the calling test goes on.
    ASSERT_TRUE(OpenClipboard(nullptr));
    // Removes the formats of earlier tests, so an empty list leaves an empty clipboard.
    EmptyClipboard();
    for (auto [format, data] : formats) SetClipboardData(format, data);
    CloseClipboard();
}

// A DIB block: header (40 bytes, or 124 for V5), optional 12 mask bytes, then rows.
std::string dibBlock(int width, int height, int bits, DWORD compression, const std::string& rows, bool masks = false,
                     bool v5 = false) {
    // One zeroed V5 header serves both kinds, because its first 40 bytes have the layout of
    // BITMAPINFOHEADER. Only the first bV5Size bytes are copied out below.
    BITMAPV5HEADER h{};
    h.bV5Size = v5 ? sizeof(BITMAPV5HEADER) : sizeof(BITMAPINFOHEADER);
    h.bV5Width = width;
    h.bV5Height = height;
    h.bV5Planes = 1;
    h.bV5BitCount = static_cast<WORD>(bits);
    h.bV5Compression = compression;
    std::string out(reinterpret_cast<const char*>(&h), h.bV5Size);
    // The explicit length keeps the zero bytes; built from the literal alone, the string would end
    // at the first of them.
    if (masks) out += std::string("\x00\x00\xff\x00\x00\xff\x00\x00\xff\x00\x00\x00", 12);
    return out + rows;
}

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// Four bytes per pixel in the order blue, green, red, alpha, top row first. The colour bytes 1 to
// 18 all differ, so a swapped row, pixel or channel shows up, and the alpha values include 0 and
// partial ones.
const std::vector<uint8_t> kImage3x2 = {
    1,  2,  3,  255, 4,  5,  6,  128, 7,  8,  9,  0,   // first row
    10, 11, 12, 255, 13, 14, 15, 64,  16, 17, 18, 255,  // second row
};

}  // namespace

TEST(ClipboardTransfer, CopiesAnImageInThreeFormats) {
    // Supplies the configuration without which the sequence number is not recorded, as the next
    // test shows.
    ScopedSetting setting;
    lastClipboardSequence = 0;
    copyImageToClipboard(3, 2, kImage3x2.data());
    EXPECT_EQ(lastClipboardSequence, GetClipboardSequenceNumber());  // the history skips this change

    // CF_DIB: 24-bit bottom-up rows of 12 bytes (9 of pixels, 3 of padding), the second image row first.
    std::string dib = clipboardBytes(CF_DIB);
    // A 40-byte header and two rows of 12 bytes. The memcpy and substr below rely on this, and it
    // is a lower bound because a global block may be larger than requested.
    ASSERT_GE(dib.size(), 40u + 24);
    BITMAPINFOHEADER h;
    std::memcpy(&h, dib.data(), sizeof h);
    EXPECT_EQ(h.biSize, 40u);
    EXPECT_EQ(h.biWidth, 3);
    EXPECT_EQ(h.biHeight, 2);
    EXPECT_EQ(h.biBitCount, 24);
    EXPECT_EQ(h.biCompression, static_cast<DWORD>(BI_RGB));
    EXPECT_EQ(h.biSizeImage, 24u);
    // Alpha is dropped without blending: 4, 5, 6 had alpha 128 and 7, 8, 9 had alpha 0, yet both
    // pixels keep their colour bytes.
    EXPECT_EQ(dib.substr(40, 24), std::string("\x0a\x0b\x0c\x0d\x0e\x0f\x10\x11\x12\0\0\0"
                                              "\x01\x02\x03\x04\x05\x06\x07\x08\x09\0\0\0",
                                              24));

    // CF_DIBV5: top-down, 32-bit with the alpha mask, pixels as given.
    std::string v5 = clipboardBytes(CF_DIBV5);
    ASSERT_GE(v5.size(), 124u + 24);
    BITMAPV5HEADER h5;
    std::memcpy(&h5, v5.data(), sizeof h5);
    EXPECT_EQ(h5.bV5Size, 124u);
    EXPECT_EQ(h5.bV5Width, 3);
    EXPECT_EQ(h5.bV5Height, -2);
    EXPECT_EQ(h5.bV5Planes, 1);
    EXPECT_EQ(h5.bV5BitCount, 32);
    EXPECT_EQ(h5.bV5Compression, static_cast<DWORD>(BI_BITFIELDS));
    EXPECT_EQ(h5.bV5SizeImage, 24u);
    // The masks are fields of the V5 header itself, so the pixels start right at offset 124 with
    // no mask bytes in between.
    EXPECT_EQ(h5.bV5RedMask, 0x00FF0000u);
    EXPECT_EQ(h5.bV5GreenMask, 0x0000FF00u);
    EXPECT_EQ(h5.bV5BlueMask, 0x000000FFu);
    EXPECT_EQ(h5.bV5AlphaMask, 0xFF000000u);
    EXPECT_EQ(h5.bV5CSType, 0x73524742u);  // 'sRGB'
    EXPECT_EQ(h5.bV5Intent, 2u);
    // 3 x 2 pixels of 4 bytes are 24 bytes, which gives the end offset 148.
    EXPECT_EQ(std::vector<uint8_t>(v5.begin() + 124, v5.begin() + 148), kImage3x2);

    // "PNG": a PNG file of the same pixels.
    std::string png = clipboardBytes(RegisterClipboardFormatW(L"PNG"));
    ASSERT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    TestUtil::TempDir dir;
    // The loader takes a path, so the clipboard bytes go through a file first.
    TestUtil::writeFileBytes(dir.file(L"clip.png"), png);
    LoadedImage back = loadImageFile(dir.file(L"clip.png"));
    EXPECT_EQ(back.width, 3);
    EXPECT_EQ(back.height, 2);
    // PNG stores colour and alpha separately, so even the fully transparent pixel comes back as 7,
    // 8, 9.
    EXPECT_EQ(back.pixels, kImage3x2);

    // Pasting it back takes the "PNG" data.
    std::vector<std::wstring> paths;
    ASSERT_TRUE(collectDroppedImages(paths));
    ASSERT_EQ(paths.size(), 1u);
    // Equality includes the alpha bytes, which rules out the 24-bit CF_DIB as the source.
    EXPECT_EQ(loadImageFile(paths[0]).pixels, kImage3x2);
    DeleteFileW(paths[0].c_str());
}

TEST(ClipboardTransfer, WithoutConfigurationTheSequenceIsNotRecorded) {
    // There is no ScopedSetting in this test, so the marker 7 must survive the copy.
    lastClipboardSequence = 7;
    copyImageToClipboard(3, 2, kImage3x2.data());
    EXPECT_EQ(lastClipboardSequence, 7u);
    // Windows raises this number when the clipboard is emptied or changed. An unchanged number
    // shows that a zero width and null pixels are turned away before the old contents are touched.
    DWORD before = GetClipboardSequenceNumber();
    copyImageToClipboard(0, 2, kImage3x2.data());
    copyImageToClipboard(3, 2, nullptr);
    EXPECT_EQ(GetClipboardSequenceNumber(), before);
}

TEST(ClipboardTransfer, FileListsRoundTripThroughHdrop) {
    ScopedSetting setting;
    // The test creates none of these files; only the names travel. They cover non-ASCII
    // characters, a space and a second drive.
    const std::vector<std::wstring> files = {L"C:\\shots\\a.png", L"C:\\\u58a8\u5ddd\\b c.txt", L"D:\\x.mp4"};
    lastClipboardSequence = 0;
    copyFilesToClipboard(files, false);
    EXPECT_EQ(lastClipboardSequence, 0u);  // file copies are recorded by the clipboard history

    // DROPFILES takes 20 bytes, and pFiles is the offset from its start to the first name.
    std::string raw = clipboardBytes(CF_HDROP);
    ASSERT_GE(raw.size(), 20u);
    DROPFILES header;
    std::memcpy(&header, raw.data(), sizeof header);
    EXPECT_EQ(header.pFiles, 20u);
    EXPECT_TRUE(header.fWide);
    EXPECT_FALSE(header.fNC);
    size_t chars = 0;
    for (const auto& f : files) chars += f.size() + 1;
    // 20 header bytes, two bytes per character with one terminator per name, and two bytes for the
    // final terminator. Here the names need 15 + 14 + 9 = 38 characters, so 22 + 76 = 98 bytes.
    EXPECT_EQ(raw.size(), 22 + 2 * chars);
    // The terminator of the last name followed by the one that ends the list.
    EXPECT_EQ(raw.substr(raw.size() - 4), std::string(4, '\0'));

    // The clipboard stays open during the queries, because the HDROP belongs to it and is valid
    // only that long.
    ASSERT_TRUE(OpenClipboard(nullptr));
    auto drop = static_cast<HDROP>(GetClipboardData(CF_HDROP));
    ASSERT_TRUE(drop);
    std::vector<std::wstring> back;
    // The index 0xFFFFFFFF asks for the number of files instead of a name.
    UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        wchar_t buf[MAX_PATH];
        DragQueryFileW(drop, i, buf, MAX_PATH);
        back.push_back(buf);
    }
    const UINT effectFormat = RegisterClipboardFormatW(L"Preferred DropEffect");
    EXPECT_FALSE(IsClipboardFormatAvailable(effectFormat));
    CloseClipboard();
    EXPECT_EQ(back, files);

    cutFileToClipboard(L"C:\\shots\\cut.png");
    std::string effect = clipboardBytes(effectFormat);
    ASSERT_EQ(effect.size(), 4u);
    // A little-endian DWORD of 2, which is DROPEFFECT_MOVE.
    EXPECT_EQ(effect, std::string("\x02\0\0\0", 4));

    // A plain copy after a cut must not leave the move effect behind, or pasting would move the
    // file.
    copyFileToClipboard(L"C:\\one.png");
    EXPECT_TRUE(clipboardBytes(effectFormat).empty());
}

TEST(ClipboardTransfer, PastesOnlyImagesOfAFileList) {
    ScopedSetting setting;
    // Extensions match in any case, and the dot in the folder name of the last path does not count
    // as one.
    copyFilesToClipboard({L"C:\\a\\notes.txt", L"C:\\a\\shot.PNG", L"C:\\a\\b.JPeG", L"C:\\a.b\\noext"}, false);
    // The old entry must disappear: results replace the vector's contents rather than being
    // appended.
    std::vector<std::wstring> paths{L"stale"};
    EXPECT_TRUE(collectDroppedImages(paths));
    EXPECT_EQ(paths, (std::vector<std::wstring>{L"C:\\a\\shot.PNG", L"C:\\a\\b.JPeG"}));

    // A file list without images wins over a bitmap in the same transaction.
    std::string dropList(sizeof(DROPFILES), '\0');
    DROPFILES df{};
    df.pFiles = sizeof df;
    df.fWide = TRUE;
    std::memcpy(dropList.data(), &df, sizeof df);
    std::wstring name = L"C:\\a\\notes.txt";
    // The added 1 takes in the name's own terminator; the two zero bytes appended next end the
    // list.
    dropList.append(reinterpret_cast<const char*>(name.c_str()), (name.size() + 1) * 2);
    dropList.append(2, '\0');
    std::string dib = dibBlock(1, 1, 24, BI_RGB, std::string("\x01\x02\x03\x00", 4));
    // The DIB is one that would be usable by itself, so only the presence of the file list can
    // cause the refusal.
    setClipboard({{CF_HDROP, globalOf(dropList)}, {CF_DIB, globalOf(dib)}});
    EXPECT_FALSE(collectDroppedImages(paths));
    EXPECT_TRUE(paths.empty());
}

TEST(ClipboardTransfer, PastesDibsAndBitmapsAsPngFiles) {
    // 32-bit DIB with all alpha bytes 0: an opaque image (bottom-up rows).
    std::string rows = std::string("\x01\x02\x03\x00\x04\x05\x06\x00", 8) + std::string("\x07\x08\x09\x00\x0a\x0b\x0c\x00", 8);
    setClipboard({{CF_DIB, globalOf(dibBlock(2, 2, 32, BI_RGB, rows))}});
    std::vector<std::wstring> paths;
    ASSERT_TRUE(collectDroppedImages(paths));
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_TRUE(std::regex_match(paths[0], std::wregex(LR"(.*\\Korvane\\paste-\d{8}-\d{6}-\d{3}-\d+\.png)")));
    LoadedImage image = loadImageFile(paths[0]);
    // The row stored last, 7 to 12, is the top of the image, and each zero alpha byte has become
    // 255.
    EXPECT_EQ(image.pixels, (std::vector<uint8_t>{7, 8, 9, 255, 10, 11, 12, 255, 1, 2, 3, 255, 4, 5, 6, 255}));
    DeleteFileW(paths[0].c_str());

    // Only a device-dependent bitmap: read from the screen's view with opaque alpha.
    HDC screen = GetDC(nullptr);
    // Made from the screen's DC, because a new memory DC holds a monochrome bitmap and would give
    // another one like it.
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 3, 2);
    HDC memory = CreateCompatibleDC(screen);
    HGDIOBJ old = SelectObject(memory, bitmap);
    RECT r{0, 0, 3, 2};
    HBRUSH brush = CreateSolidBrush(RGB(200, 100, 50));
    FillRect(memory, &r, brush);
    DeleteObject(brush);
    // The bitmap must be out of the DC before it is handed to the clipboard, which then owns it.
    SelectObject(memory, old);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    setClipboard({{CF_BITMAP, bitmap}});
    ASSERT_TRUE(collectDroppedImages(paths));
    image = loadImageFile(paths[0]);
    ASSERT_EQ(image.width, 3);
    ASSERT_EQ(image.height, 2);
    // RGB(200, 100, 50) reads back as 50, 100, 200, which confirms the blue-first order.
    for (size_t i = 0; i < image.pixels.size(); i += 4)
        EXPECT_EQ(std::vector<uint8_t>(image.pixels.begin() + i, image.pixels.begin() + i + 4),
                  (std::vector<uint8_t>{50, 100, 200, 255}));
    DeleteFileW(paths[0].c_str());

    // Broken "PNG" data is not delivered; the DIB beside it is.
    setClipboard({{RegisterClipboardFormatW(L"PNG"), globalOf("not a png")},
                  {CF_DIB, globalOf(dibBlock(1, 1, 24, BI_RGB, std::string("\x01\x02\x03\x00", 4)))}});
    ASSERT_TRUE(collectDroppedImages(paths));
    EXPECT_EQ(loadImageFile(paths[0]).pixels, (std::vector<uint8_t>{1, 2, 3, 255}));
    DeleteFileW(paths[0].c_str());

    setClipboard({});
    EXPECT_FALSE(collectDroppedImages(paths));
}

TEST(ClipboardTransfer, ReadsOnlyUsableDibs) {
    // The pixels are compared only where ok is true.
    struct Case {
        const char* what;
        std::string block;
        bool ok;
        std::vector<uint8_t> pixels;
    };
    const std::string px32 = std::string("\x01\x02\x03\x00", 4);
    // Rejected rows differ from usable ones in one respect where possible. The 32769-wide block
    // has all its bytes, so only the width limit can refuse it; the 2 x 2 block needs 16 bytes and
    // has 12. INT32_MIN has no positive counterpart in an int, so it cannot simply be negated into
    // a row count. Among the accepted ones, a 24-bit row of one pixel is 3 bytes padded to 4.
    std::vector<Case> cases = {
        {"32-bit alpha all zero is opaque", dibBlock(1, 1, 32, BI_RGB, px32), true, {1, 2, 3, 255}},
        {"a single alpha byte keeps alpha", dibBlock(2, 1, 32, BI_RGB, px32 + std::string("\x04\x05\x06\x07", 4)), true,
         {1, 2, 3, 0, 4, 5, 6, 7}},
        {"24-bit rows are padded", dibBlock(1, 2, 24, BI_RGB, std::string("\x01\x02\x03\x00\x04\x05\x06\x00", 8)), true,
         {4, 5, 6, 255, 1, 2, 3, 255}},
        {"top-down", dibBlock(1, -2, 24, BI_RGB, std::string("\x01\x02\x03\x00\x04\x05\x06\x00", 8)), true,
         {1, 2, 3, 255, 4, 5, 6, 255}},
        {"bitfields after a 40-byte header skip the masks",
         dibBlock(1, 1, 32, BI_BITFIELDS, std::string("\x09\x08\x07\xff", 4), true), true, {9, 8, 7, 255}},
        {"bitfields in a V5 header", dibBlock(1, 1, 32, BI_BITFIELDS, std::string("\x09\x08\x07\x80", 4), false, true),
         true, {9, 8, 7, 128}},
        {"16 bits per pixel", dibBlock(2, 1, 16, BI_RGB, px32), false, {}},
        {"run-length compression", dibBlock(1, 1, 32, BI_RLE8, px32), false, {}},
        {"wider than 32768", dibBlock(32769, 1, 32, BI_RGB, repeat(px32, 32769)), false, {}},
        {"zero height", dibBlock(1, 0, 32, BI_RGB, px32), false, {}},
        {"most negative height", dibBlock(1, INT32_MIN, 32, BI_RGB, px32), false, {}},
        {"rows missing", dibBlock(2, 2, 32, BI_RGB, repeat(px32, 3)), false, {}},
        {"shorter than a header", std::string(30, '\0'), false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // This block never goes on the clipboard, so the test keeps ownership and frees it at the
        // end of the round.
        HGLOBAL block = globalOf(c.block);
        int w = -1, h = -1;
        std::vector<uint8_t> px;
        EXPECT_EQ(readClipboardDib(block, w, h, px), c.ok);
        if (c.ok) {
            EXPECT_EQ(px, c.pixels);
        }
        GlobalFree(block);
    }
}

TEST(ClipboardTransfer, GivesUpWhenAnotherProgramHoldsTheClipboard) {
    ScopedSetting setting;
    // Known contents, so the end of the test can show that the failed copies left them alone.
    copyFilesToClipboard({L"C:\\keep.png"}, false);
    DWORD before = GetClipboardSequenceNumber();
    // Held for longer than the three attempts below wait together (50 tries each, without the pauses between).
    HANDLE helper = TestUtil::holdClipboardInOtherProcess(8000);
    ASSERT_TRUE(helper);
    // Three attempts of 50 tries make about 150 pauses; at a nominal 1 ms each they end well
    // within the 8000 ms hold.
    TestUtil::ScopedValue<unsigned> quickTries(Nimb::clipboardOpenPauseMs, 1);
    copyImageToClipboard(3, 2, kImage3x2.data());
    copyFilesToClipboard({L"C:\\other.png"}, true);
    std::vector<std::wstring> paths;
    EXPECT_FALSE(collectDroppedImages(paths));
    EXPECT_EQ(GetClipboardSequenceNumber(), before);
    // The holder ends (its open clipboard goes with its thread) rather than sitting out the rest of its hold.
    TerminateProcess(helper, 0);
    // TerminateProcess returns before the process is gone, and until then the clipboard may still
    // be held.
    WaitForSingleObject(helper, 20000);
    CloseHandle(helper);
    ASSERT_TRUE(collectDroppedImages(paths));
    EXPECT_EQ(paths, std::vector<std::wstring>{L"C:\\keep.png"});
}

TEST(ClipboardTransfer, ImagesAndFilesGoInWhenAClipboardManagerOpensTheClipboardAsItIsEmptied) {
    ScopedSetting setting;
    const UINT effectFormat = RegisterClipboardFormatW(L"Preferred DropEffect");
    for (bool image : {true, false}) {
        SCOPED_TRACE(image ? "image" : "files");
        auto manager = TestUtil::manageClipboardInOtherProcess(L"managed");
        ASSERT_TRUE(manager);
        // Confirms that the manager's text is on the clipboard before the copy has to compete with
        // it.
        ASSERT_EQ(Nimb::getClipboardText(), L"managed");
        if (image) {
            copyImageToClipboard(3, 2, kImage3x2.data());
            // All three formats must have gone in, not just the first one set.
            const std::string v5 = clipboardBytes(CF_DIBV5);
            ASSERT_GE(v5.size(), 124u + 24);
            EXPECT_EQ(std::vector<uint8_t>(v5.begin() + 124, v5.begin() + 148), kImage3x2);
            EXPECT_FALSE(clipboardBytes(CF_DIB).empty());
            EXPECT_FALSE(clipboardBytes(RegisterClipboardFormatW(L"PNG")).empty());
        } else {
            cutFileToClipboard(L"C:\\shots\\cut.png");
            std::vector<std::wstring> paths;
            EXPECT_TRUE(collectDroppedImages(paths));
            EXPECT_EQ(paths, std::vector<std::wstring>{L"C:\\shots\\cut.png"});
            // A cut stores the file list and the move effect, and both must survive the manager's
            // interference.
            EXPECT_EQ(clipboardBytes(effectFormat), std::string("\x02\0\0\0", 4));
        }
    }
}

TEST(ClipboardTransfer, NamesPasteFilesAndWritesBytes) {
    std::wstring a = pasteTempFilePath();
    std::wstring b = pasteTempFilePath();
    EXPECT_NE(a, b);  // the counter tells names of one millisecond apart
    std::wstring folder = a.substr(0, a.find_last_of(L'\\'));
    EXPECT_EQ(folder.substr(folder.size() - 8), L"\\Korvane");
    EXPECT_TRUE(folderExists(folder));
    std::wsmatch ma, mb;
    std::wregex pattern(LR"(.*\\paste-\d{8}-\d{6}-\d{3}-(\d+)\.png)");
    ASSERT_TRUE(std::regex_match(a, ma, pattern));
    ASSERT_TRUE(std::regex_match(b, mb, pattern));
    // The last number rises by one per call, so two calls in a row differ even within the same
    // millisecond.
    EXPECT_EQ(std::stoi(mb[1]), std::stoi(ma[1]) + 1);

    // Only the text after the last dot of the file name decides: "k.png.txt" is no image, nor is a
    // file inside a folder called "a.png", nor a bare "png".
    struct Name {
        const wchar_t* path;
        bool image;
    } names[] = {{L"a.png", true},    {L"A.JPG", true},      {L"x.jpeg", true},     {L"c:\\d\\e.WebP", true},
                 {L"f.bmp", true},    {L"g.gif", true},      {L"h.tif", true},      {L"i.TIFF", true},
                 {L"j.svg", false},   {L"png", false},       {L"k.png.txt", false}, {L"C:\\a.png\\file", false},
                 {L"", false},        {L"l.", false}};
    for (const auto& n : names) EXPECT_EQ(isImageFileName(n.path), n.image) << Nimb::toUtf8(n.path);

    TestUtil::TempDir dir;
    // The unqualified function is the one under test; the TestUtil helper reads the result back
    // independently.
    EXPECT_TRUE(writeFileBytes(dir.file(L"bytes.bin"), "abc", 3));
    EXPECT_EQ(TestUtil::readFileBytes(dir.file(L"bytes.bin")), "abc");
    EXPECT_TRUE(writeFileBytes(dir.file(L"bytes.bin"), "z", 1));  // truncates
    EXPECT_EQ(TestUtil::readFileBytes(dir.file(L"bytes.bin")), "z");
    // A missing parent folder makes the write fail; it is not created.
    EXPECT_FALSE(writeFileBytes(dir.file(L"missing\\bytes.bin"), "abc", 3));
}
