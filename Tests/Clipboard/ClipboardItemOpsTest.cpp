// Adding with de-duplication, moving, deleting, retention and orphan clean-up, in the database and a file store.
#include "Clipboard/ClipboardServices.h"
#include "ClipboardFixture.h"
#include "Clipboard/ClipboardStore.h"
#include "Core/ImageFile.h"
#include "Nimb/Util.h"

namespace {

// Four bytes per pixel, all of one value. The cast comes first so that the product is computed as
// size_t. Because the bytes are uniform, 3x2 and 2x3 pictures give the same 24 bytes and differ in
// their dimensions alone.
std::vector<uint8_t> solid(int w, int h, uint8_t value) { return std::vector<uint8_t>(size_t(w) * h * 4, value); }

}  // namespace

TEST(ClipContent, TextsPathsAndFileListsCompareByTheirNormalForm) {
    // Line breaks become a single LF and white space at the end goes, while leading spaces,
    // checked next, still tell two texts apart.
    EXPECT_EQ(normalizeClipText(L"a\r\nb\rc \t\n\r\n"), L"a\nb\nc");
    EXPECT_EQ(normalizeClipText(L"  lead"), L"  lead");
    // With no input the hash stays at the FNV-1a offset basis.
    EXPECT_EQ(fnv1a32(L""), 2166136261u);
    EXPECT_EQ(fnv1a32(L"a"), 0xE40C292Cu);
    EXPECT_EQ(normalizePathKey(L"C:/Dir//Sub/./X/../FILE.TXT"), L"c:\\dir\\sub\\file.txt");
    // Empty entries are dropped and the lower-cased paths sorted, so neither the order nor the
    // case of a copied list matters.
    EXPECT_EQ(fileListKey({L"C:\\B.txt", L"", L"c:\\a.TXT"}), L"c:\\a.txt\nc:\\b.txt\n");
    std::wstring first = newClipboardItemId(1234), second = newClipboardItemId(1234);
    // The prefix c1234- is six characters long, so substr(6) below is the counter. It goes up by
    // one per id, which keeps two ids of the same millisecond apart.
    EXPECT_EQ(first.rfind(L"c1234-", 0), 0u);
    EXPECT_EQ(std::stoi(second.substr(6)), std::stoi(first.substr(6)) + 1);

    Item image, files, text;
    image.type = L"image";
    image.filePath = L"C:\\Cache\\Images\\Clipboard\\c1.png";
    files.type = L"files";
    files.files = {L"c:/cache/images/clipboard/C1.PNG"};
    text.type = L"text";
    // A picture equals a file list that holds just its own PNG, whichever argument comes first; a
    // second file in the list ends the match.
    EXPECT_TRUE(isSameClipboardContent(image, files));
    EXPECT_TRUE(isSameClipboardContent(files, image));
    files.files.push_back(L"C:\\other.png");
    EXPECT_FALSE(isSameClipboardContent(image, files));
    EXPECT_FALSE(isSameClipboardContent(text, files));
}

// The parameter picks the store: true for the file store, false for the database. Each test below
// runs on both, so an expectation that differs between them has to go through database().
class ClipboardItemOps : public ClipboardStoreTest, public testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        ClipboardStoreTest::SetUp();
        if (GetParam()) setting->setFeatureBool(L"clipboardEncrypt", true);  // the file store (local.fow)
    }
    bool database() const { return !GetParam(); }
};

TEST_P(ClipboardItemOps, ARepeatedTextRaisesItsItemAndKeepsTheFirstCopysText) {
    store().addClipboardText(L"line one\r\nline two \r\n", true);
    store().addClipboardText(L"other", true);
    auto before = store().loadClipboardItems();
    ASSERT_EQ(before.size(), 2u);
    // Times are in milliseconds; without the pause the raised item could get the same createdAt
    // and the EXPECT_GT below would fail.
    Sleep(5);
    store().addClipboardText(L"line one\nline two", true);
    auto items = store().loadClipboardItems();
    ASSERT_EQ(items.size(), 2u);
    // Lists come newest first, so before[1] is the first copy, which now leads under its old id.
    EXPECT_EQ(items[0].id, before[1].id);
    EXPECT_EQ(items[0].text, L"line one\r\nline two ");  // trailing CR LF removed, nothing else
    EXPECT_GT(items[0].createdAt, before[1].createdAt);

    // A leading space or another case makes a new item, while the text of bare line breaks adds
    // none: 2 + 2 + 0 = 4.
    for (const wchar_t* other : {L" line one\nline two", L"LINE ONE\nline two"}) store().addClipboardText(other, true);
    store().addClipboardText(L"\r\n\r\n", true);
    EXPECT_EQ(store().loadClipboardItems().size(), 4u);

    int64_t count = store().clipboardChangeCount;
    int64_t firstTime = store().loadClipboardItems()[0].createdAt;
    Sleep(5);
    store().addClipboardText(L"LINE ONE\nline two", true);  // already first
    // Copying the text that is already first renews its time and raises the change count in the
    // database, but the file store leaves both alone. Comparing with database() checks both
    // outcomes.
    EXPECT_EQ(store().loadClipboardItems()[0].createdAt > firstTime, database());
    EXPECT_EQ(store().clipboardChangeCount > count, database());
    if (database()) {
        EXPECT_EQ(rawRows("SELECT COUNT(*) FROM items;"), std::vector<std::string>{"4"});
    }
}

TEST_P(ClipboardItemOps, FileListsAndPicturesRaiseTheirItems) {
    std::wstring a = existingFile(L"A.txt"), b = existingFile(L"b.txt");
    store().addClipboardFiles({a, b});
    store().addClipboardText(L"between", true);
    std::wstring lowerSwapped = Nimb::toLower(b);
    // The same two files in the other order and in lower case have the same key, so this raises
    // the first item past the text instead of adding a third.
    store().addClipboardFiles({lowerSwapped, Nimb::toLower(a)});
    auto items = store().loadClipboardItems();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].type, L"files");
    EXPECT_EQ(items[0].files, (std::vector<std::wstring>{a, b}));  // the stored list stays that of the first copy
    // The hash is taken from the normalised key, not from the paths as stored, so it is equal for
    // lists that count as the same.
    EXPECT_EQ(items[0].hash, fnv1a32(fileListKey({a, b})));

    store().addClipboardImage(3, 2, solid(3, 2, 200));
    store().addClipboardImage(2, 3, solid(2, 3, 200));  // the same bytes at another size: a new item
    store().addClipboardImage(3, 2, solid(3, 2, 200));
    // A 4x4 picture needs 64 bytes.
    store().addClipboardImage(4, 4, std::vector<uint8_t>(10));  // too few bytes: nothing
    items = store().loadClipboardItems();
    ASSERT_EQ(items.size(), 4u);
    Item image = items[0];
    EXPECT_EQ(image.width, 3);
    EXPECT_EQ(image.filePath, setting->clipboardImageDir() + L"\\" + image.id + L".png");
    LoadedImage png = loadImageFile(image.filePath);
    EXPECT_EQ(png.width, 3);
    EXPECT_TRUE(pathExists(setting->thumbDir() + L"\\" + image.id + L".png"));

    store().addClipboardText(L"top", true);
    // The path matches the picture item, so that item is raised and no files item appears: the
    // four items plus the text make five.
    store().addClipboardFiles({image.filePath});  // its PNG copied from a file manager
    items = store().loadClipboardItems();
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[0].id, image.id);
}

TEST_P(ClipboardItemOps, MoveDeleteAndTheirFiles) {
    std::wstring user = existingFile(L"user.txt");
    // Lying in the clipboard image folder makes this file the store's own to delete, unlike the
    // user's file.
    std::wstring cached = makeFile(setting->clipboardImageDir() + L"\\plugin-file.txt");
    store().addClipboardFiles({user, cached});
    store().addClipboardFiles({user});
    store().addClipboardImage(2, 2, solid(2, 2, 9));
    auto items = store().loadClipboardItems();
    // Newest first: 0 is the picture, 1 the user's file alone, 2 the user's file with the cached
    // one. This snapshot keeps its order after the move below, so the later indexes still mean
    // these items.
    ASSERT_EQ(items.size(), 3u);

    int64_t count = store().clipboardChangeCount;
    // An item already at the top and an unknown id both return false and leave the change count as
    // it was.
    EXPECT_FALSE(store().moveClipboardItemToTop(items[0].id));
    EXPECT_FALSE(store().moveClipboardItemToTop(L"unknown"));
    EXPECT_EQ(store().clipboardChangeCount, count);
    EXPECT_TRUE(store().moveClipboardItemToTop(items[2].id));
    EXPECT_EQ(store().loadClipboardItems()[0].id, items[2].id);

    Setting::HistoryItem favourite;
    favourite.id = items[1].id;
    favourite.source = L"clipboard";
    setting->setFavorite(favourite, true);
    store().deleteClipboardItem(items[1].id);  // the user's file only
    store().deleteClipboardItem(items[2].id);  // the user's file stays, the cached one goes
    store().deleteClipboardItem(items[0].id);  // the image: its PNG goes, the thumbnail waits for the clean-up
    EXPECT_TRUE(store().loadClipboardItems().empty());
    EXPECT_TRUE(pathExists(user));
    EXPECT_FALSE(pathExists(cached));
    EXPECT_FALSE(pathExists(items[0].filePath));
    EXPECT_TRUE(pathExists(setting->thumbDir() + L"\\" + items[0].id + L".png"));
    // Deleting an item also takes away its favourite mark.
    EXPECT_FALSE(setting->isFavorite(favourite));
}

TEST_P(ClipboardItemOps, RetentionKeepsFavouritesAndDropsOldItemsWithTheirFiles) {
    store().addClipboardImage(2, 2, solid(2, 2, 1));
    store().addClipboardImage(2, 2, solid(2, 2, 2));
    store().addClipboardText(L"recent", true);
    auto items = store().loadClipboardItems();
    ASSERT_EQ(items.size(), 3u);
    const int64_t eightDaysAgo = currentTimeMs() - 8 * 86400000LL;
    // Item 0 is the text; 1 and 2 are the pictures, now a day past the seven-day limit set below.
    // Only the favourite mark on item 2 tells them apart.
    items[1].createdAt = items[2].createdAt = eightDaysAgo;
    store().saveClipboardItems(items);
    Setting::HistoryItem favourite;
    favourite.id = items[2].id;
    favourite.source = L"clipboard";
    setting->setFavorite(favourite, true);

    store().pruneClipboardHistory();  // retention is off by default
    EXPECT_EQ(store().loadClipboardItems().size(), 3u);
    setting->setFeatureInt(L"clipboardRetentionDays", 7);
    store().pruneClipboardHistory();
    EXPECT_EQ(idsOf(store().loadClipboardItems()), (std::vector<std::wstring>{items[0].id, items[2].id}));
    EXPECT_FALSE(pathExists(items[1].filePath));
    // Pruning removes the thumbnail at once, whereas deleting a single item leaves it behind.
    EXPECT_FALSE(pathExists(setting->thumbDir() + L"\\" + items[1].id + L".png"));
    EXPECT_TRUE(pathExists(items[2].filePath));
}

TEST_P(ClipboardItemOps, OrphanCleanUpRemovesFilesOfNoItem) {
    store().addClipboardImage(2, 2, solid(2, 2, 1));
    Item image = store().loadClipboardItems()[0];
    std::wstring images = setting->clipboardImageDir(), thumbs = setting->thumbDir();
    // The clean-up goes by name. A PNG whose id belongs to no item is removed, also with its
    // extension in capitals; a name that starts with a living item's id stays, and so do a file
    // without an extension and a text file among the thumbnails.
    std::wstring noDot = makeFile(images + L"\\README"), stray = makeFile(images + L"\\c1-99.png"),
                 svg = makeFile(images + L"\\" + image.id + L".svg3.png"), strayThumb = makeFile(thumbs + L"\\h1.PNG"),
                 otherThumb = makeFile(thumbs + L"\\notes.txt");
    store().removeOrphanImageFiles();
    for (const auto& kept : {noDot, svg, otherThumb, image.filePath, thumbs + L"\\" + image.id + L".png"})
        EXPECT_TRUE(pathExists(kept)) << kept;
    for (const auto& gone : {stray, strayThumb}) EXPECT_FALSE(pathExists(gone)) << gone;
}

// The generator turns the parameter into a readable suffix, so a failure shows which store it came
// from; GoogleTest allows no spaces or punctuation in it.
INSTANTIATE_TEST_SUITE_P(Stores, ClipboardItemOps, testing::Bool(),
                         [](const auto& info) { return info.param ? "FileStore" : "Database"; });
