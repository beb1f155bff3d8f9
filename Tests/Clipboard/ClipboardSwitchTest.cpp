// Which store holds the history, the switch of encryption in both directions, an unreadable local.fow, the files of
// the encrypted store following a cache move, and the one-time migration of the legacy local.json section with the
// recovery of a lost database.
#include "Clipboard/ClipboardStore.h"
#include "Clipboard/FowStore.h"
#include "ClipboardFixture.h"

// Switches the history between the plain database and the encrypted local.fow and checks both the
// items read back and the files left on disk. The tests seed a legacy JSON section, a database or
// a container, let the store load or switch, and then look at the container through fowItems, at
// the database through rawRows and at the settings. A restart puts a new Setting over the same
// folders, so what is found afterwards has to come from disk. The failure cases compare the old
// content byte for byte or row by row, since a refused switch must lose nothing.
class ClipboardSwitch : public ClipboardStoreTest {
protected:
    std::wstring fow() { return store().localFowPath(); }
    // A failed read is recorded and the list is returned all the same, so a caller checks the size
    // before it uses an index.
    std::vector<Item> fowItems() {
        std::vector<Item> items;
        std::wstring error;
        EXPECT_TRUE(store().readClipboardFow(items, error)) << error;
        return items;
    }
    bool localHasClipboard() { return localOnDisk().HasKey(L"clipboard"); }
    // A new Setting on the same folders, as at the next start of the program.
    void restart() {
        // The old Setting is destroyed before the new one is built; a plain assignment would build
        // the new one first and have both alive over the same folders.
        setting.reset();
        setting = std::make_unique<Setting>(dataDir(), root.file(L"exe"));
        setting->cacheDirPath = cacheDir();
        Setting::instance = setting.get();
    }
};

TEST_F(ClipboardSwitch, SwitchingOnMovesTheItemsIntoLocalFowAndRemovesEveryPlainCopy) {
    writeTextFileAtomic(setting->localPath(), LR"({"clipboard":{"items":[{"id":"old","text":"legacy"}]}})");
    EXPECT_EQ(idsOf(store().loadClipboardItems()), std::vector<std::wstring>{L"old"});  // migrated
    ASSERT_TRUE(pathExists(setting->localPath() + L".bak-clipdb"));
    store().addClipboardText(L"two", true);
    store().addClipboardText(L"three", true);
    // This file and the clipboard key in the features are two more places for plain data, made by
    // hand so that the switch has them to clear.
    makeFile(dataDir() + L"\\clipboard.json", "{}");
    setting->features().Insert(L"clipboard", Rt::JsonObject());
    setting->saveConfig();

    std::wstring error;
    ASSERT_TRUE(store().setClipboardEncrypt(true, error)) << error;
    // The three are the migrated item and the two added texts.
    EXPECT_EQ(fowItems().size(), 3u);
    for (const wchar_t* gone : {L"\\clipboard.db", L"\\clipboard.db-wal", L"\\clipboard.db-shm", L"\\clipboard.json",
                                L"\\local.json.bak-clipdb"})
        EXPECT_FALSE(pathExists(dataDir() + gone)) << gone;
    // The default passed is the opposite of the expected value, so a missing key would fail here,
    // and likewise after switching off.
    EXPECT_TRUE(setting->getFeatureBool(L"clipboardEncrypt", false));
    EXPECT_FALSE(setting->features().HasKey(L"clipboard"));
    EXPECT_TRUE(store().isClipboardEncrypted());

    store().addClipboardText(L"four", true);  // goes to local.fow
    EXPECT_EQ(fowItems().size(), 4u);
    EXPECT_FALSE(pathExists(dbPath()));

    ASSERT_TRUE(store().setClipboardEncrypt(false, error)) << error;
    EXPECT_FALSE(pathExists(fow()));
    EXPECT_FALSE(localHasClipboard());
    EXPECT_FALSE(setting->getFeatureBool(L"clipboardEncrypt", true));
    EXPECT_EQ(store().loadClipboardItems().size(), 4u);
    EXPECT_EQ(rawRows("SELECT COUNT(*) FROM items;"), std::vector<std::string>{"4"});
    // The new database carries the migrated mark although its items came from local.fow, not from
    // the legacy section.
    EXPECT_EQ(rawRows("SELECT v FROM meta WHERE k='migrated';"), std::vector<std::string>{"1"});

    restart();  // no old items come back from a plain copy
    EXPECT_EQ(store().loadClipboardItems().size(), 4u);
}

TEST_F(ClipboardSwitch, SwitchingOnFailsWithoutLossWhenLocalFowCannotBeWritten) {
    store().addClipboardText(L"keep me", true);
    CreateDirectoryW(fow().c_str(), nullptr);  // a folder where the file should go
    std::wstring error;
    EXPECT_FALSE(store().setClipboardEncrypt(true, error));
    // Just the fixed start of the message is compared; an error code that can vary follows the
    // bracket.
    EXPECT_EQ(error.substr(0, 16), L"replace failed (") << error;
    // The flag stays off and the row stays in the database, so after the failed switch the plain
    // store remains in use.
    EXPECT_FALSE(setting->getFeatureBool(L"clipboardEncrypt", false));
    EXPECT_EQ(rawRows("SELECT text FROM items;"), std::vector<std::string>{"keep me"});
    EXPECT_EQ(store().loadClipboardItems().size(), 1u);
}

TEST_F(ClipboardSwitch, AnUnreadableLocalFowIsNeverOverwrittenNorCleanedUp) {
    std::wstring error;
    ASSERT_TRUE(FowStore::save(fow(), LR"({"items":[{"id":"c1","text":"secret"}]})", error));
    std::string bytes = TestUtil::readFileBytes(fow());
    // The changed last byte lies in the protected blob. The header still passes, and the failure
    // comes from the decryption.
    bytes.back() ^= 0x5A;
    TestUtil::writeFileBytes(fow(), bytes);
    std::wstring image = makeFile(setting->clipboardImageDir() + L"\\c1.png");
    setting->setFeatureInt(L"clipboardRetentionDays", 0);

    EXPECT_TRUE(store().loadClipboardItems().empty());
    // This test never turns clipboardEncrypt on: a local.fow in the folder is enough for the store
    // to try it.
    EXPECT_TRUE(store().clipboardFowUnreadable);
    store().addClipboardText(L"new", true);
    store().pruneClipboardHistory();
    // With the list unreadable, nothing tells which pictures are still in use, so c1.png must not
    // be taken for an orphan.
    store().removeOrphanImageFiles();
    EXPECT_EQ(TestUtil::readFileBytes(fow()), bytes);
    EXPECT_TRUE(pathExists(image));

    // Both directions are refused, each with its own message, because either would have to start
    // from items that cannot be read.
    EXPECT_FALSE(store().setClipboardEncrypt(false, error));
    EXPECT_EQ(error.substr(0, 53), L"cannot decrypt local.fow: CryptUnprotectData failed (") << error;
    EXPECT_FALSE(store().setClipboardEncrypt(true, error));
    EXPECT_EQ(error.substr(0, 22), L"local.fow unreadable: ") << error;
    EXPECT_EQ(TestUtil::readFileBytes(fow()), bytes);
}

TEST_F(ClipboardSwitch, TheFilesAnEncryptedStoreNamesFollowTheMoveOfAnOlderCacheLayout) {
    std::wstring error;
    ASSERT_TRUE(store().setClipboardEncrypt(true, error)) << error;
    std::wstring oldImage = makeFile(dataDir() + L"\\Clipboard\\c.png", "clip");
    std::wstring oldPin = makeFile(dataDir() + L"\\PinHistory\\a.png", "pin");
    Item image;
    image.id = L"img";
    image.type = L"image";
    image.filePath = oldImage;
    image.createdAt = now;
    Item files;
    files.id = L"files";
    files.type = L"files";
    // The second path lies outside the moved folders and has to come through unchanged.
    files.files = {oldPin, L"C:\\elsewhere\\x.txt"};
    files.createdAt = now - 1;
    store().saveClipboardItems({image, files});

    restart();  // as at start-up, the store is in use before the older layout moves
    ASSERT_TRUE(store().isClipboardEncrypted());
    setting->relocateCache();

    std::wstring newImage = cacheDir() + L"\\Images\\Clipboard\\c.png";
    std::wstring newPin = cacheDir() + L"\\Images\\PinHistory\\a.png";
    EXPECT_EQ(TestUtil::readFileBytes(newImage), "clip");
    std::vector<Item> items = fowItems();
    ASSERT_EQ(items.size(), 2u);
    // The stored path must change together with the file, or the item would name a picture that is
    // no longer there.
    EXPECT_EQ(items[0].filePath, newImage);
    EXPECT_EQ(items[1].files, (std::vector<std::wstring>{newPin, L"C:\\elsewhere\\x.txt"}));
}

TEST_F(ClipboardSwitch, TheLegacySectionMovesIntoTheDatabaseAndALostDatabaseComesBack) {
    writeTextFileAtomic(setting->localPath(),
                        LR"({"keep":1,"clipboard":{"items":[{"id":"a","text":"one","createdAt":2},)"
                        LR"({"id":"b","text":"two","createdAt":1,"tags":["t"]}]}})");
    EXPECT_EQ(idsOf(store().loadClipboardItems()), (std::vector<std::wstring>{L"a", L"b"}));
    EXPECT_FALSE(localHasClipboard());
    // The migration takes out the clipboard section alone; other keys of local.json stay.
    EXPECT_TRUE(localOnDisk().HasKey(L"keep"));
    std::wstring backup;
    ASSERT_TRUE(readTextFile(setting->localPath() + L".bak-clipdb", backup));
    EXPECT_NE(backup.find(L"\"clipboard\""), std::wstring::npos);
    EXPECT_EQ(rawRows("SELECT v FROM meta WHERE k='migrated';"), std::vector<std::string>{"1"});
    EXPECT_EQ(rawRows("SELECT id,tags FROM items ORDER BY id;"), (std::vector<std::string>{"a|", "b|t"}));

    // The database is closed first because Windows does not delete a file SQLite holds open.
    store().closeClipboardDb();
    DeleteFileW(dbPath().c_str());
    restart();
    // Neither the database nor the section in local.json is left at this point; the items come
    // back from the backup made by the migration.
    EXPECT_EQ(idsOf(store().loadClipboardItems()), (std::vector<std::wstring>{L"a", L"b"}));
    EXPECT_EQ(rawRows("SELECT COUNT(*) FROM items;"), std::vector<std::string>{"2"});
}
