// The plug-in's notes as clipboard text items, called from the test plug-in, with the database store and with the
// encrypted container.
#include "PluginFixture.h"

#include "Clipboard/ClipboardServices.h"
#include "Clipboard/ClipboardStore.h"
#include "Core/HistoryStore.h"
#include "Core/ImageFile.h"

// Seeds four clipboard items through ClipboardStore, then calls the test plug-in's functions by
// name, once with each store. SetUp saves the items before loadPlugin, so they are already stored
// when the plug-in starts. The single test reads, adds and updates through the plug-in, then loads
// the list again through ClipboardStore, so return values and stored state are checked apart. Its
// steps share one list and depend on their order: the id made by the add is looked up later, and
// the count stays at 5 from then on.
class TextCallbacksTest : public PluginTest, public testing::WithParamInterface<bool> {
protected:
    using Item = Setting::ClipboardItem;

    void SetUp() override {
        PluginTest::SetUp();
        // Encryption is switched on before the items are saved, so the encrypted run writes them
        // with it already in force.
        if (GetParam()) {
            std::wstring error;
            ASSERT_TRUE(ClipboardStore::of(*setting).setClipboardEncrypt(true, error)) << error;
        }
        std::wstring png = root.file(L"img.png");
        std::vector<uint8_t> pixels(2 * 2 * 4, 0x33);
        ASSERT_TRUE(saveImageFile(png, 2, 2, pixels.data(), 0));
        std::vector<Item> items(4);
        items[0] = {L"t3", L"text", L"first", L"", {}, 0, 0, 4000};
        items[1] = {L"img", L"image", L"", png, {}, 2, 2, 3000};
        items[2] = {L"t2", L"text", L"second", L"", {}, 0, 0, 2000};
        items[3] = {L"t1", L"text", L"hello world!", L"", {}, 0, 0, 1000, 0, {L"keep"}};
        ClipboardStore::of(*setting).saveClipboardItems(items);
        ASSERT_EQ(ClipboardStore::of(*setting).loadClipboardItems().size(), 4u);
        loadPlugin();
    }
};

TEST_P(TextCallbacksTest, ReadAddAndUpdateTextItems) {
    auto textById = pluginFn<int (*)(const wchar_t*, wchar_t*, int)>("TestTextById");
    wchar_t small[5] = {};
    // The return value is the full length, 12, even when the buffer is too short: 5 places hold
    // "hell" and the terminator. A null buffer of size 0 therefore just asks for the length.
    EXPECT_EQ(textById(L"t1", small, 5), 12);
    EXPECT_EQ(std::wstring(small), L"hell");
    EXPECT_EQ(textById(L"t1", nullptr, 0), 12);
    EXPECT_EQ(textById(L"img", small, 5), -1);
    EXPECT_EQ(textById(L"nope", small, 5), -1);
    EXPECT_EQ(textById(L"", small, 5), -1);

    auto addText = pluginFn<int (*)(const wchar_t*, const wchar_t*, wchar_t*, int)>("TestAddText");
    // The buffer starts filled to show that a refused add empties it.
    wchar_t id[64] = L"stale";
    EXPECT_EQ(addText(L"\r\n\n", L"t", id, 64), 0);
    EXPECT_EQ(std::wstring(id), L"");
    EXPECT_EQ(ClipboardStore::of(*setting).loadClipboardItems().size(), 4u);
    ASSERT_EQ(addText(L"x\r\n", L"t1\n\nt2", id, 64), 1);
    auto items = ClipboardStore::of(*setting).loadClipboardItems();
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[0].id, std::wstring(id));
    EXPECT_EQ(items[0].text, L"x");
    EXPECT_EQ(items[0].tags, (std::vector<std::wstring>{L"t1", L"t2"}));
    // The cache was marked dirty: the new item is found by id once the snapshot is dropped.
    pluginFn<void (*)()>("TestEntryReset")();
    EXPECT_EQ(textById(id, nullptr, 0), 1);

    auto updateText = pluginFn<int (*)(const wchar_t*, const wchar_t*, const wchar_t*)>("TestUpdateText");
    EXPECT_EQ(updateText(L"img", L"text", nullptr), 0);
    EXPECT_EQ(updateText(L"t1", L"\r\n", nullptr), 0);
    int64_t before = currentTimeMs();
    // Null tags leave "keep" in place, while the list given for t2 below sets new ones. The update
    // also moves the oldest item to the front.
    ASSERT_EQ(updateText(L"t1", L"changed text\r\n", nullptr), 1);
    items = ClipboardStore::of(*setting).loadClipboardItems();
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[0].id, L"t1");
    EXPECT_EQ(items[0].text, L"changed text");
    EXPECT_GE(items[0].createdAt, before);
    EXPECT_EQ(items[0].hash, fnv1a32(normalizeClipText(L"changed text")));
    EXPECT_EQ(items[0].tags, std::vector<std::wstring>{L"keep"});
    EXPECT_EQ(items[1].id, std::wstring(id));
    ASSERT_EQ(updateText(L"t2", L"again", L"a\nb"), 1);
    items = ClipboardStore::of(*setting).loadClipboardItems();
    EXPECT_EQ(items[0].id, L"t2");
    EXPECT_EQ(items[0].tags, (std::vector<std::wstring>{L"a", L"b"}));
}

INSTANTIATE_TEST_SUITE_P(Stores, TextCallbacksTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Encrypted" : "Database"; });
