// A damaged clipboard.db: kept aside as clipboard.db.bad exactly as it was found, replaced by a new database that
// holds the rows SQLite can still read from it (else the items of local.json's section or its backup), and the user
// is told once what happened and where the copy is.
#include <algorithm>
#include <functional>

#include "ClipboardFixture.h"
#include "Clipboard/ClipboardStore.h"
#include "Core/TextFile.h"
#include "Nimb/Host.h"
#include "Nimb/Util.h"
#include "Support/TestUtil.h"

namespace {

std::wstring noteText(int i) { return L"note " + std::to_wstring(i) + L" " + std::wstring(1000, wchar_t(L'a' + i % 26)); }

}  // namespace

class ClipboardDamage : public ClipboardStoreTest {
protected:
    std::vector<std::wstring> messages;

    void SetUp() override {
        ClipboardStoreTest::SetUp();
        savedShow_ = Setting::showMessage;
        Setting::showMessage = [this](const std::wstring& text) { messages.push_back(text); };
    }
    void TearDown() override {
        Setting::showMessage = savedShow_;
        ClipboardStoreTest::TearDown();
    }
    // A new Setting on the same folders, as at the next start of the program.
    void restart() {
        setting.reset();
        setting = std::make_unique<Setting>(dataDir(), root.file(L"exe"));
        setting->cacheDirPath = cacheDir();
        Setting::instance = setting.get();
    }
    // Text items of about 1 KB each (60 fill many pages); the store is closed afterwards.
    void storeNotes(int count) {
        std::vector<Item> items;
        for (int i = 0; i < count; ++i) items.push_back(textItem(L"n" + std::to_wstring(i), noteText(i), now - i));
        store().saveClipboardItems(items);
        store().closeClipboardDb();
    }

private:
    std::function<void(const std::wstring&)> savedShow_;
};

TEST_F(ClipboardDamage, TheDamagedFileIsKeptAsideAndWhatCanBeReadComesBack) {
    enum class Damage { WholeFile, OnePage, CutShort, Emptied };
    const struct {
        const char* name;
        Damage damage;
        int notes;
        bool backup;  // local.json.bak-clipdb holds two items of an older version
        size_t least, most;
        const wchar_t* told;
    } cases[] = {
        {"random bytes, a backup of the old section", Damage::WholeFile, 60, true, 2, 2,
         L"2 clipboard items were restored from "},
        {"random bytes, nothing else", Damage::WholeFile, 60, false, 0, 0, L"No clipboard items could be recovered"},
        {"one page of rows destroyed", Damage::OnePage, 60, true, 50, 59, L" clipboard items were read back from it"},
        // The table's page survives; the indexes and the meta table that the schema names lie past the end.
        {"cut short after its first pages", Damage::CutShort, 3, true, 3, 3, L"3 clipboard items were read back from it"},
        {"emptied", Damage::Emptied, 3, true, 2, 2, L"2 clipboard items were restored from "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        for (const wchar_t* name : {L"\\clipboard.db", L"\\clipboard.db-wal", L"\\clipboard.db-shm",
                                    L"\\clipboard.db.bad", L"\\local.json", L"\\local.json.bak-clipdb"})
            DeleteFileW((dataDir() + name).c_str());
        messages.clear();
        storeNotes(c.notes);
        std::string bytes = TestUtil::readFileBytes(dbPath());
        ASSERT_GT(bytes.size(), c.notes == 60 ? 20u * 4096 : 10000u);
        if (c.damage == Damage::CutShort) {
            bytes.resize(10000);
        } else if (c.damage == Damage::Emptied) {
            bytes.clear();
        } else if (c.damage == Damage::WholeFile) {
            uint32_t seed = 7;
            for (char& b : bytes) b = char((seed = seed * 1664525u + 1013904223u) >> 24);
        } else {
            // The page that holds note 30 (4096-byte pages) becomes noise.
            size_t at = bytes.find(Nimb::toUtf8(noteText(30)));
            ASSERT_NE(at, std::string::npos);
            std::fill(bytes.begin() + at / 4096 * 4096, bytes.begin() + (at / 4096 + 1) * 4096, '\xAB');
        }
        TestUtil::writeFileBytes(dbPath(), bytes);
        if (c.backup)
            writeTextFileAtomic(setting->localPath() + L".bak-clipdb",
                                LR"({"clipboard":{"items":[{"id":"b1","text":"from backup"},)"
                                LR"({"id":"b2","text":"also from backup"}]}})");
        restart();

        std::vector<Item> items = store().loadClipboardItems();
        EXPECT_GE(items.size(), c.least);
        EXPECT_LE(items.size(), c.most);
        for (const auto& item : items)
            if (item.id[0] == L'n') EXPECT_EQ(item.text, noteText(std::stoi(item.id.substr(1))));
        EXPECT_EQ(TestUtil::readFileBytes(dbPath() + L".bad"), bytes);
        EXPECT_FALSE(pathExists(dbPath() + L".bad.read"));
        // The message goes through the UI thread's queue when a test before this one made it.
        TestUtil::pumpUntil([&] { return !messages.empty(); }, std::chrono::seconds(5));
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_NE(messages[0].find(dbPath() + L".bad"), std::wstring::npos) << Nimb::toUtf8(messages[0]);
        EXPECT_NE(messages[0].find(c.told), std::wstring::npos) << Nimb::toUtf8(messages[0]);

        // The new database takes new copies; the next start finds it whole and says nothing.
        store().addClipboardText(L"after the damage", true);
        EXPECT_EQ(rawRows("SELECT COUNT(*) FROM items;"), std::vector<std::string>{std::to_string(items.size() + 1)});
        restart();
        EXPECT_EQ(store().loadClipboardItems().size(), items.size() + 1);
        TestUtil::runQueued();  // a message queued among it (without a queue, messages show at once)
        EXPECT_EQ(messages.size(), 1u);
    }
}

// A second damage keeps its own copy: the first copy, whose items may never have come back, stays as it was.
TEST_F(ClipboardDamage, ASecondDamageNeverReplacesTheFirstCopy) {
    const std::wstring kept[] = {dbPath() + L".bad", dbPath() + L".bad-2"};
    std::string damaged[2];
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        storeNotes(5);
        damaged[round] = TestUtil::readFileBytes(dbPath());
        uint32_t seed = 7 + round;
        for (char& b : damaged[round]) b = char((seed = seed * 1664525u + 1013904223u) >> 24);
        TestUtil::writeFileBytes(dbPath(), damaged[round]);
        messages.clear();
        restart();
        store().loadClipboardItems();
        TestUtil::pumpUntil([&] { return !messages.empty(); }, std::chrono::seconds(5));
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_NE(messages[0].find(kept[round] + L"\n"), std::wstring::npos) << Nimb::toUtf8(messages[0]);
    }
    for (int round = 0; round < 2; ++round)  // compared whole: a dump of the noise would say nothing
        EXPECT_TRUE(TestUtil::readFileBytes(kept[round]) == damaged[round]) << Nimb::toUtf8(kept[round]);
    EXPECT_FALSE(pathExists(dbPath() + L".bad-3"));
}

// A damaged clipboard.db that another program holds cannot be moved aside: it is left exactly as it is, the user is
// told once why the history is not there and where the file is, the program goes on with local.json's section, and
// the first use after the file is let go keeps it aside as usual: the history then holds what could be read from it
// and what was copied meanwhile (a copy of what it holds once), and the section no longer holds the copies.
TEST_F(ClipboardDamage, ADamagedFileThatCannotBeMovedAsideIsLeftInPlaceAndTheUserTold) {
    enum class Damage { RandomBytes, Emptied, CutShort };
    const struct {
        const char* name;
        Damage damage;
        std::vector<std::wstring> readBack;  // the rows that come back from the damaged file, newest first
    } cases[] = {
        {"random bytes", Damage::RandomBytes, {}},
        {"emptied", Damage::Emptied, {}},
        {"cut short, its rows still readable", Damage::CutShort, {L"n0", L"n2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        for (const wchar_t* name : {L"\\clipboard.db", L"\\clipboard.db-wal", L"\\clipboard.db-shm",
                                    L"\\clipboard.db.bad", L"\\clipboard.db.bad-wal", L"\\local.json"})
            DeleteFileW((dataDir() + name).c_str());
        writeTextFileAtomic(setting->localPath(), LR"({"keep":1})");
        storeNotes(3);
        std::string bytes = TestUtil::readFileBytes(dbPath());
        if (c.damage == Damage::CutShort) {
            bytes.resize(10000);
        } else {
            if (c.damage == Damage::Emptied) bytes.clear();
            uint32_t seed = 11;
            for (char& b : bytes) b = char((seed = seed * 1664525u + 1013904223u) >> 24);
        }
        TestUtil::writeFileBytes(dbPath(), bytes);
        restart();
        messages.clear();
        // Held open for reading and writing by another program, which does not let it be moved.
        HANDLE held = CreateFileW(dbPath().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);

        EXPECT_TRUE(store().loadClipboardItems().empty());
        store().addClipboardText(L"copied meanwhile", true);
        store().addClipboardText(noteText(1), true);  // also in the damaged file
        ClipItems page;
        EXPECT_FALSE(store().queryClipboardItems(ClipboardFilter{}, 0, page));
        EXPECT_TRUE(TestUtil::readFileBytes(dbPath()) == bytes);
        EXPECT_FALSE(pathExists(dbPath() + L".bad"));
        EXPECT_TRUE(localOnDisk().HasKey(L"clipboard"));
        TestUtil::pumpUntil([&] { return !messages.empty(); }, std::chrono::seconds(5));
        ASSERT_EQ(messages.size(), 1u);
        const std::wstring& text = messages[0];
        EXPECT_NE(text.find(L"could not be moved aside (" + systemErrorWords(ERROR_SHARING_VIOLATION) +
                            L"), so it was left in place and is not written:\n" + dbPath() + L"\n"),
                  std::wstring::npos) << Nimb::toUtf8(text);
        EXPECT_EQ(text.find(L".bad"), std::wstring::npos) << Nimb::toUtf8(text);
        EXPECT_EQ(text.find(L"system error"), std::wstring::npos) << Nimb::toUtf8(text);
        store().loadClipboardItems();
        TestUtil::runQueued();  // a message queued among it (without a queue, messages show at once)
        EXPECT_EQ(messages.size(), 1u);

        CloseHandle(held);
        std::vector<Item> items = store().loadClipboardItems();
        EXPECT_TRUE(TestUtil::readFileBytes(dbPath() + L".bad") == bytes);
        // The two copies first (made in the same millisecond they may come in either order), then the rest.
        ASSERT_EQ(items.size(), 2 + c.readBack.size());
        std::vector<std::wstring> copies = {items[0].text, items[1].text};
        std::sort(copies.begin(), copies.end());
        EXPECT_EQ(copies, (std::vector<std::wstring>{L"copied meanwhile", noteText(1)}));
        for (size_t i = 0; i < c.readBack.size(); ++i) EXPECT_EQ(items[2 + i].id, c.readBack[i]);
        if (!c.readBack.empty()) EXPECT_EQ((items[0].text == noteText(1) ? items[0] : items[1]).id, L"n1");
        EXPECT_EQ(rawRows("SELECT COUNT(*) FROM items;"), std::vector<std::string>{std::to_string(items.size())});
        Rt::JsonObject local = localOnDisk();
        EXPECT_FALSE(local.HasKey(L"clipboard")) << Nimb::toUtf8(local.Stringify());
        EXPECT_TRUE(local.HasKey(L"keep"));
        TestUtil::pumpUntil([&] { return messages.size() > 1; }, std::chrono::seconds(5));
        ASSERT_EQ(messages.size(), 2u);
        EXPECT_NE(messages[1].find(dbPath() + L".bad\n"), std::wstring::npos) << Nimb::toUtf8(messages[1]);
        if (!c.readBack.empty())
            EXPECT_NE(messages[1].find(L"3 clipboard items were read back from it"), std::wstring::npos)
                << Nimb::toUtf8(messages[1]);
    }
}
