// The combined entry list read by the test plug-in through its own record layout and the program's exports: kinds,
// sources, titles, order, paths, filtered pages, deleting twins; and the pin placement of the exports.
#include "PluginFixture.h"

#include "Clipboard/ClipboardStore.h"
#include "Core/ImageFile.h"
#include "Nimb/Files.h"
#include "Pin/ClipPin.h"
#include "Plugin/HostCallbacks.h"

namespace {

using Item = Setting::ClipboardItem;

// What one TestEntryInfo call reported. kind and source start at -1 because 0 is a real value for
// both, so an output that was never written cannot pass for a text entry from the clipboard.
struct Info {
    int ok = 0, kind = -1, source = -1;
    int64_t createdAt = 0;
    std::wstring title, path;
};

}  // namespace

// Data and settings are stored first and loadPlugin() follows; info() calls an export of the
// plug-in, so it has to come after that.
class EntryCacheTest : public PluginTest {
protected:
    // The buffer sizes are not passed along, so the plug-in's side has to keep to 512 and 1024
    // characters, terminators included. Both buffers start zeroed and give empty strings if
    // nothing is written.
    Info info(int index) {
        Info out;
        wchar_t title[512] = {}, path[1024] = {};
        out.ok = pluginFn<int (*)(int, int*, int*, int64_t*, wchar_t*, wchar_t*)>("TestEntryInfo")(
            index, &out.kind, &out.source, &out.createdAt, title, path);
        out.title = title;
        out.path = path;
        return out;
    }
    // Writes a 3 x 3 image with every byte, alpha included, set to shade. Two files of the same
    // shade serve as byte-identical twins, different shades as different images. The check is an
    // EXPECT because an ASSERT cannot be used in a function that returns a value.
    std::wstring png(const std::wstring& name, uint8_t shade = 0x80) {
        std::wstring path = root.file(name);
        std::vector<uint8_t> pixels(3 * 3 * 4, shade);
        EXPECT_TRUE(saveImageFile(path, 3, 3, pixels.data(), 0));
        return path;
    }
};

TEST_F(EntryCacheTest, KindsSourcesAndTitlesOfEntries) {
    std::wstring a = png(L"a.png"), b = png(L"b.png"), pdf = makeFile(root.file(L"doc.pdf"), "%PDF-1.4");
    std::wstring svg = L"<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"><rect width=\"10\" "
                       L"height=\"10\"/></svg>";
    // The creation times fall from 5000 to 2400, so these items keep their order in the list. The
    // recording is written during the test and is far newer, which puts items[i] at index i + 1.
    std::vector<Item> items(5);
    items[0] = {L"k1", L"files", L"", L"", {a, b}, 0, 0, 5000};
    items[1] = {L"k2", L"files", L"", L"", {a, pdf}, 0, 0, 4000};
    items[2] = {L"k3", L"text", L"  " + std::wstring(300, L'w') + L"\n", L"", {}, 0, 0, 3000};
    items[3] = {L"k4", L"text", svg, L"", {}, 0, 0, 2500};
    // Same markup as k4; only the last field differs, and with it the title is the flattened text
    // instead of "SVG".
    items[4] = {L"k5", L"text", svg, L"", {}, 0, 0, 2400, 0, {L"便签"}};
    ClipboardStore::of(*setting).saveClipboardItems(items);
    std::wstring recordings = root.file(L"rec");
    std::wstring movie = makeFile(recordings + L"\\movie.mp4", "not really a movie");
    setting->setFeatureString(L"recordDir", recordings);
    loadPlugin();

    ASSERT_EQ(pluginFn<int64_t (*)()>("TestEntryCount")(), 6);
    // Expected values per index. In these cases kind 0 is text, 1 is files that are all images and
    // 2 is other files; source 0 is the clipboard and 2 the recordings folder.
    struct Case {
        int index, kind, source;
        std::wstring title, path;
    };
    const Case cases[] = {
        {0, 2, 2, L"movie.mp4", movie},                       // an untracked recording (newest)
        {1, 1, 0, L"a.png  等 2 个", a},                       // two images
        {2, 2, 0, L"a.png  等 2 个", a},                       // an image and a PDF
        {3, 0, 0, std::wstring(240, L'w') + L"\u2026", L""},   // leading spaces gone, cut to 240
        {4, 0, 0, L"SVG", L""},                                 // SVG markup
        {5, 0, 0, flattenForPreview(svg, 240), L""},            // the same markup kept as a note
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        Info got = info(c.index);
        EXPECT_EQ(got.ok, 1);
        EXPECT_EQ(got.kind, c.kind);
        EXPECT_EQ(got.source, c.source);
        EXPECT_EQ(got.title, c.title);
        EXPECT_EQ(got.path, c.path);
    }
    // Six entries take the indexes 0 to 5, so 6 is the first one past the end.
    EXPECT_EQ(info(6).ok, 0);
    EXPECT_EQ(info(-1).ok, 0);

    // The paths export cuts to the buffer and reports the whole length.
    auto paths = pluginFn<int (*)(int, wchar_t*, int)>("TestEntryPaths");
    // Room for 9 characters and the terminator, hence substr(0, 9) below.
    wchar_t buf[10];
    EXPECT_EQ(paths(0, buf, 10), int(movie.size()));
    EXPECT_EQ(std::wstring(buf), movie.substr(0, 9));
    wchar_t whole[1024];
    EXPECT_EQ(paths(2, whole, 1024), int(a.size() + 1 + pdf.size()));
    EXPECT_EQ(std::wstring(whole), a + L"\n" + pdf);
    // whole still holds the two paths of the call before, so this also shows that a bad index
    // empties the buffer.
    EXPECT_EQ(paths(6, whole, 1024), 0);
    EXPECT_EQ(std::wstring(whole), L"");
}

TEST_F(EntryCacheTest, AClipboardEntryComesBeforeAHistoryEntryOfTheSameMoment) {
    std::wstring shot = png(L"shots\\same.png");
    setting->addHistoryItem(shot, 3, 3, L"capture");
    // The history item gets its time when it is added, so the time is read back and given to the
    // clipboard item to force an exact tie.
    int64_t moment = setting->listHistoryItems(true)[0].createdAt;
    ClipboardStore::of(*setting).saveClipboardItems({Item{L"c1", L"text", L"same moment", L"", {}, 0, 0, moment}});
    loadPlugin();
    Info first = info(0), second = info(1);
    EXPECT_EQ(first.source, 0);
    EXPECT_EQ(first.title, L"same moment");
    EXPECT_EQ(second.createdAt, moment);
    EXPECT_EQ(second.path, shot);
    wchar_t id[8];
    EXPECT_EQ(pluginFn<int (*)(int, wchar_t*, int)>("TestEntryClipboardId")(0, id, 8), 1);
    EXPECT_EQ(std::wstring(id), L"c1");
    // A history entry has no clipboard id, so the export answers 0.
    EXPECT_EQ(pluginFn<int (*)(int, wchar_t*, int)>("TestEntryClipboardId")(1, id, 8), 0);
}

TEST_F(EntryCacheTest, DeletingAClipboardImageDeletesItsByteIdenticalCapture) {
    std::wstring twin = png(L"shots\\twin.png", 0x20), other = png(L"shots\\other.png", 0x90);
    std::wstring clip = png(L"clip.png", 0x20);
    setting->addHistoryItem(twin, 3, 3, L"capture");
    setting->addHistoryItem(other, 3, 3, L"capture");
    // Time 1000 is far older than the two captures just added, which puts this image last, at
    // index 2.
    ClipboardStore::of(*setting).saveClipboardItems({Item{L"img", L"image", L"", clip, {}, 3, 3, 1000}});
    loadPlugin();
    ASSERT_EQ(pluginFn<int64_t (*)()>("TestEntryCount")(), 3);
    ASSERT_EQ(info(2).source, 0);  // the oldest: the clipboard image
    pluginFn<void (*)(int)>("TestEntryDelete")(2);
    EXPECT_TRUE(ClipboardStore::of(*setting).loadClipboardItems().empty());
    EXPECT_FALSE(fileExists(twin));
    EXPECT_TRUE(fileExists(other));
    auto history = setting->listHistoryItems(true);
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].filePath, other);
    // The clipboard part keeps its snapshot until the plug-in resets the cache.
    EXPECT_EQ(pluginFn<int64_t (*)()>("TestEntryCount")(), 2);
    pluginFn<void (*)()>("TestEntryReset")();
    // Only the other capture is left. The 2 before the reset were that capture and the deleted
    // clipboard image, still in the snapshot.
    EXPECT_EQ(pluginFn<int64_t (*)()>("TestEntryCount")(), 1);
}

TEST_F(EntryCacheTest, FilteredClipboardEntriesArriveInPagesOf1000) {
    std::vector<Item> items;
    for (int i = 0; i < 2600; ++i) {
        std::wstring n = std::to_wstring(i);
        // Every 26th item, starting with 0, is hay: 2600 / 26 = 100, which leaves 2500 matches, or
        // two full pages and a half one.
        bool match = i % 26 != 0;  // 2500 of them
        items.push_back(Item{L"t" + n, L"text", (match ? L"needle " : L"hay ") + n, L"", {}, 0, 0, 10000 + i});
    }
    std::reverse(items.begin(), items.end());
    ClipboardStore::of(*setting).saveClipboardItems(items);
    setting->addHistoryItem(png(L"shots\\kept.png"), 3, 3, L"capture");
    loadPlugin();

    auto applyFilter = pluginFn<int64_t (*)(int, const wchar_t*, const wchar_t*)>("TestApplyFilter");
    auto loadMore = pluginFn<int64_t (*)()>("TestLoadMore");
    auto hasMore = pluginFn<int (*)()>("TestHasMore");
    EXPECT_EQ(hasMore(), 0);  // not filtering yet
    // The result is the length of the whole list, not of the page: 1000 matches and the one
    // history entry, which stays in the list.
    EXPECT_EQ(applyFilter(2, nullptr, L"needle"), 1000 + 1);
    EXPECT_EQ(hasMore(), 1);
    EXPECT_EQ(loadMore(), 2000 + 1);
    EXPECT_EQ(loadMore(), 2500 + 1);
    EXPECT_EQ(hasMore(), 0);
    // With nothing left to load, another call changes nothing and returns the same total.
    EXPECT_EQ(loadMore(), 2500 + 1);
    // A negative category leaves the history alone; image items match none of the texts.
    EXPECT_EQ(applyFilter(-1, L"", L""), 1);
    EXPECT_EQ(applyFilter(3, L"", L""), 1);
}

TEST(PinPlacement, PinsStayInTheWorkArea) {
    const RECT work{100, 50, 1100, 750};
    struct Case {
        int x, y, width, height;
        POINT below;
    };
    // The box is centred on x with its top at y, then pushed into the area: 600 - 175 = 425. At x
    // = 1100 it would end at 1275, so its left becomes 1100 - 350 = 750; at y = 740 it would end
    // at 815, so its top becomes 750 - 75 = 675.
    for (const Case& c : {Case{600, 300, 350, 150, {425, 300}},
                          Case{1100, 300, 350, 150, {750, 300}},  // right edge: the box ends at the edge
                          Case{0, 0, 350, 75, {100, 50}},
                          Case{600, 740, 350, 75, {425, 675}},
                          Case{600, 300, 2000, 900, {100, 50}}}) {  // larger than the area: its top-left corner
        POINT p = pinPointBelow(c.x, c.y, c.width, c.height, work);
        EXPECT_EQ(p.x, c.below.x) << c.x << "," << c.y;
        EXPECT_EQ(p.y, c.below.y) << c.x << "," << c.y;
    }
    POINT centred = pinPointCentred(350, 150, work);
    // Half of the free space on each axis: (1000 - 350) / 2 = 325 and (700 - 150) / 2 = 275.
    EXPECT_EQ(centred.x, 100 + 325);
    EXPECT_EQ(centred.y, 50 + 275);
    // One pixel too wide and 200 too high: plain centring would start at y = 50 - 100, above the
    // area, so the top-left corner wins.
    centred = pinPointCentred(1001, 900, work);
    EXPECT_EQ(centred.x, 100);
    EXPECT_EQ(centred.y, 50);
}

TEST_F(EntryCacheTest, PinExportsAreCallableFromThePlugin) {
    loadPlugin();
    auto pinTextAt = pluginFn<int (*)(const wchar_t*, int, int)>("TestPinTextAt");
    // Asked for beyond the right edge: the text pin keeps inside the work area, its top at the point asked for.
    ASSERT_EQ(pinTextAt(L"note", 5000, 10), 1);
    ASSERT_EQ(clipPinWindows.size(), 1u);
    ClipPin* pin = clipPinWindows.back();
    EXPECT_FALSE(pin->isFileList);
    EXPECT_EQ(pin->text, L"note");
    ASSERT_TRUE(pin->hwnd && IsWindowVisible(pin->hwnd));
    // The position is measured only after the shake has ended.
    TestUtil::pumpUntil([pin] { return !pin->shake.active; }, std::chrono::seconds(5));
    RECT work{}, placed{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    GetWindowRect(pin->hwnd, &placed);
    EXPECT_EQ(placed.left, work.right - 350);
    // The y asked for holds unless the work area starts lower than 10.
    EXPECT_EQ(placed.top, std::max<LONG>(10, work.top));
    // An empty text pins nothing; the same text again shakes the open pin instead of making another.
    ASSERT_EQ(pinTextAt(L"", 100, 100), 1);
    // The export returns 1 for the empty and the repeated text too, so only the number of windows
    // tells that no pin was added.
    ASSERT_EQ(pinTextAt(L"note", 100, 100), 1);
    EXPECT_EQ(clipPinWindows.size(), 1u);
    // The pin leaves the list before the test ends, so that none is left over for a later test.
    DestroyWindow(pin->hwnd);
    EXPECT_TRUE(TestUtil::pumpUntil([] { return clipPinWindows.empty(); }, std::chrono::seconds(5)));
}
