// Pins made through pinImage: the history PNG and item, re-use of an open pin of the same pixels, auto fit.
#include "Support/ScreenTestSupport.h"
#include "Support/ProcessTestSupport.h"
#include "PinTestSupport.h"

using namespace PinTest;

namespace {
// Copies the items whose source is a pin and keeps their order. The tests read entry 0 as the
// latest one, so they check for an empty list or finish the pending writes first where the item
// may not have arrived.
std::vector<Setting::HistoryItem> pinItems() {
    std::vector<Setting::HistoryItem> out;
    for (auto& item : setting().loadHistoryItems())
        if (item.source == L"pin") out.push_back(item);
    return out;
}

POINT windowOrigin(HWND hwnd) {
    RECT r;
    GetWindowRect(hwnd, &r);
    return {r.left, r.top};
}
}  // namespace

class PinImage : public PinFixture {};

TEST_F(PinImage, CaptureGoesToTheHistoryFolderAsPngAndItem) {
    std::vector<uint8_t> px = pixels(64, 48, 0xFF2060A0, 7);
    // Byte 2 of a BGRA pixel is red, so this changes only the red of pixel 5 in the first row.
    // Swapped channels or a shifted row would show in the comparison below.
    px[5 * 4 + 2] = 0x11;  // one odd pixel
    WinPin* pin = pinImage(200, 150, 64, 48, px, L"");
    ASSERT_TRUE(pin && pin->hwnd);
    EXPECT_TRUE(IsWindowVisible(pin->hwnd));
    // Both checks mask the style first, so the named bits must all be set while other bits may
    // differ.
    EXPECT_EQ(GetWindowLongPtrW(pin->hwnd, GWL_EXSTYLE) & 0x88, 0x88);
    EXPECT_EQ(GetWindowLongPtrW(pin->hwnd, GWL_STYLE) & LONG_PTR(0x80030000), LONG_PTR(0x80030000));
    // The PNG is written after the pin shows; its item comes with the file.
    ASSERT_TRUE(TestUtil::pumpUntil([&] { return !pin->historyId.empty(); }, std::chrono::seconds(20)));

    // The name follows from the size and the pixels, so the test can work it out without asking
    // the pin. Four characters of prefix and eight more come before the size, which is why the
    // size part starts at 12.
    std::wstring name = pinHistoryFileName(64, 48, px);
    EXPECT_EQ(name.substr(0, 4), L"pin-");
    EXPECT_EQ(name.substr(12), L"-64x48.png");
    std::wstring file = setting().pinHistoryDir() + L"\\" + name;
    std::wstring raw = file + L".bgra";
    // An outside tool decodes the PNG, so a mistake shared by the program's own writer and reader
    // cannot cancel itself out. The raw file must equal the input, 64 * 48 * 4 = 12288 bytes.
    ASSERT_EQ(CaptureTest::runUnix("convert '" + ProcessTest::unixPath(file) + "' -depth 8 bgra:'" +
                                   ProcessTest::unixPath(raw) + "'"),
              0);
    std::string bytes = TestUtil::readFileBytes(raw);
    EXPECT_TRUE(bytes == std::string(px.begin(), px.end())) << "the PNG holds other pixels";

    auto items = pinItems();
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items[0].filePath, file);
    EXPECT_EQ(items[0].id, pin->historyId);
    EXPECT_EQ(items[0].width, 64);
    EXPECT_EQ(items[0].height, 48);
    EXPECT_EQ(items[0].id.substr(0, 1), L"p");
}

TEST_F(PinImage, SamePixelsShakeTheOpenPinUnlessItCarriesALiveShape) {
    std::vector<uint8_t> px = pixels(80, 60, 0xFF40A040, 1);
    WinPin* first = pinImage(300, 220, 80, 60, px, L"");
    ASSERT_TRUE(first);
    // The first pin's history item must be in before the count is taken. If it came later, the
    // unchanged count checked below would fail for a reason that has nothing to do with re-use.
    finishPinHistoryWrites();
    size_t items = pinItems().size();
    POINT origin = windowOrigin(first->hwnd);

    // The same pixels give back the open pin, and the position 10, 10 is ignored: after the shake
    // it stands at its old origin.
    EXPECT_EQ(pinImage(10, 10, 80, 60, px, L""), first);
    EXPECT_TRUE(first->shake.active);
    EXPECT_EQ(pinImage(10, 10, 80, 60, px, L""), first) << "shaken again while it shakes";
    EXPECT_TRUE(TestUtil::pumpUntil([&] { return !first->shake.active; }, std::chrono::seconds(10)));
    POINT after = windowOrigin(first->hwnd);
    EXPECT_EQ(after.x, origin.x);
    EXPECT_EQ(after.y, origin.y);
    EXPECT_EQ(openPins.size(), 1u);
    EXPECT_EQ(pinItems().size(), items);

    // Undone entries and fading ink do not count.
    addBox(first, D2D1::RectF(1, 1, 5, 5))->undone = true;
    // The last argument makes the box transient, so like the undone one it does not keep the pin
    // from being re-used.
    addBox(first, D2D1::RectF(1, 1, 5, 5), true);
    EXPECT_EQ(pinImage(10, 10, 80, 60, px, L""), first);

    // This box is neither undone nor transient, so the pin no longer shows just the plain pixels.
    // Pinning them again has to make a second pin.
    addBox(first, D2D1::RectF(2, 2, 9, 9));
    WinPin* second = pinImage(10, 10, 80, 60, px, L"");
    EXPECT_NE(second, first);
    EXPECT_EQ(openPins.size(), 2u);
}

TEST_F(PinImage, FilePinnedAgainKeepsItsIdAndMovesToTheFront) {
    TestUtil::TempDir dir;
    std::wstring file = dir.file(L"pic.png");
    std::vector<uint8_t> a = pixels(20, 20, 0xFFFF0000, 3), b = pixels(30, 20, 0xFF00FF00, 4);
    ASSERT_TRUE(saveImageFile(file, 20, 20, a.data(), 0));
    WinPin* pin = pinImage(0, 0, 20, 20, a, file);
    ASSERT_TRUE(pin);
    // Read without waiting: the item of a pinned file is there as soon as pinImage returns, unlike
    // that of a capture, whose PNG is written later.
    std::wstring id = pin->historyId;
    EXPECT_EQ(pinItems()[0].filePath, file);
    pinImage(0, 0, 30, 20, b, L"");
    finishPinHistoryWrites();
    EXPECT_NE(pinItems()[0].filePath, file);
    DestroyWindow(pin->hwnd);
    // Only the pin of b is left then. While the pin of a were still listed, pinning its pixels
    // again could find it open and never reach the history.
    TestUtil::pumpUntil([&] { return openPins.size() == 1; });
    WinPin* again = pinImage(0, 0, 20, 20, a, file);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->historyId, id);
    auto items = pinItems();
    EXPECT_EQ(items[0].id, id);
    int copies = 0;
    // The comparison adds 1 for each match, so a second entry for the same file would show as 2.
    for (auto& item : items) copies += item.filePath == file;
    EXPECT_EQ(copies, 1);
}

TEST_F(PinImage, HistoryWritesStillUnderWayFinishBeforeTheEnd) {
    // The program ends (or the pin closes) before the history PNG is written: the file and its item still come.
    struct Case {
        bool closeFirst;
    } cases[] = {{false}, {true}};
    // Raised for each case, so the rounds have different pixels and with them different file
    // names. The second round cannot pass on the file the first one wrote.
    uint8_t seed = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.closeFirst ? "pin closed first" : "pin open");
        std::vector<uint8_t> px = pixels(900, 700, 0xFF3050A0, ++seed);
        WinPin* pin = pinImage(40, 40, 900, 700, px, L"");
        ASSERT_TRUE(pin);
        // Closed before the writes are finished, so the write must not depend on the pin. The pin
        // may be gone afterwards, which is why its historyId is read only in the other case.
        if (c.closeFirst) DestroyWindow(pin->hwnd);
        finishPinHistoryWrites();
        const std::wstring file = setting().pinHistoryDir() + L"\\" + pinHistoryFileName(900, 700, px);
        auto items = pinItems();
        ASSERT_FALSE(items.empty());
        EXPECT_EQ(items[0].filePath, file);
        LoadedImage written = loadImageFile(file);
        EXPECT_EQ(written.width, 900);
        EXPECT_TRUE(written.pixels == px) << "the PNG holds other pixels";
        if (!c.closeFirst) {
            EXPECT_EQ(pin->historyId, items[0].id);
        }
        closeAllPins();
    }
}

TEST_F(PinImage, AutoFitShrinksLargeImagesIntoTheWorkArea) {
    RECT work;
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    int ww = work.right - work.left, wh = work.bottom - work.top;
    // Twice as wide and one and a half times as high as the work area, so the ratios are 0.5 and
    // about 0.67. The smaller one must win, or the width would not fit.
    int w = ww * 2, h = wh * 3 / 2;
    std::vector<uint8_t> big = pixels(w, h, 0xFF808080, 9);
    setting().setFeatureBool(L"pinAutoFit", true);
    WinPin* fitted = pinImage(work.left + 50, work.top + 50, w, h, big, L"");
    ASSERT_TRUE(fitted);
    float expected = std::min(float(ww) / w, float(wh) / h);
    EXPECT_NEAR(fitted->zoom, expected, 1e-4);
    RECT r;
    GetWindowRect(fitted->hwnd, &r);
    // At zoom 0.5 the window is as wide as the work area. It was asked for 50 pixels further
    // right, so it fits only if it is also moved back to the left edge.
    EXPECT_GE(r.left, work.left);
    EXPECT_LE(r.right, work.right);
    EXPECT_LE(r.bottom, work.bottom);

    // A small image stays at zoom 1 where it was put, even sticking out.
    WinPin* small = pinImage(work.right - 20, work.top + 10, 100, 80, pixels(100, 80, 0xFF101010, 2), L"");
    ASSERT_TRUE(small);
    EXPECT_FLOAT_EQ(small->zoom, 1);
    GetWindowRect(small->hwnd, &r);
    // 80 of its 100 pixels lie beyond the right edge. Auto fit leaves the position alone when the
    // size already fits.
    EXPECT_EQ(r.left, work.right - 20);

    setting().setFeatureBool(L"pinAutoFit", false);
    DestroyWindow(fitted->hwnd);
    WinPin* unfitted = pinImage(0, 0, w, h, big, L"");
    EXPECT_FLOAT_EQ(unfitted->zoom, 1);
}

TEST(PinHash, MixesSizeAndEveryByte) {
    // 13 bytes do not divide into whole 4 or 8 byte words, so the last byte falls into the
    // remainder that a word-wise loop could miss.
    std::vector<uint8_t> data(13, 1);
    uint64_t base = hashPinPixels(2, 2, data.data(), data.size());
    EXPECT_NE(base, 0u);
    EXPECT_EQ(hashPinPixels(2, 2, data.data(), data.size()), base);
    // 2 x 2 and 4 x 1 have the same number of pixels and the same bytes here, so only the size
    // itself can make the hashes differ.
    EXPECT_NE(hashPinPixels(4, 1, data.data(), data.size()), base);
    data[12] = 2;  // in the tail word
    EXPECT_NE(hashPinPixels(2, 2, data.data(), data.size()), base);
}
