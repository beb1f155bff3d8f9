/*
 * Checks how Setting loads, repairs, merges and saves config.json, using real files in a data
 * folder and an executable folder. Loading happens when the object is constructed, so a test lays
 * out its files byte for byte before open(), then calls setters and compares the disk with
 * configDoc. Damaged text is copied to a ".bad" file before config.json may be replaced, while
 * ".bak" holds the last good text met at a start. A save compares the file with lastConfigText,
 * the text last seen, and merges what another writer changed. The fixture's messages, writes and
 * failWrites let tests observe the dialogs, count the writes and make them fail.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include "CoreTestSupport.h"
#include "SettingFixture.h"
#include "Support/ProcessTestSupport.h"

namespace {
// These texts are compared whole, so a change of wording or line breaks in either language has to
// be made here too.
const wchar_t kMalformedMessage[] =
    L"config.json 格式错误，已备份为 config.json.bad，本次使用默认设置。\n\n"
    L"config.json is malformed; a backup was kept as config.json.bad.";
const wchar_t kReadFailedMessage[] =
    L"config.json 读取失败（文件被占用或没有权限）。\n本次使用默认设置，原文件已保留、不会被覆盖。\n\n"
    L"Could not read config.json. The file was left untouched.";
const wchar_t kWriteFailedMessage[] =
    L"配置未能写入 config.json（可能被 OneDrive / 杀毒软件临时占用）。\n本次修改可能没有保存，稍后再改任意设置会重新尝试。\n\n"
    L"Could not write config.json (it may be temporarily locked by OneDrive or antivirus).";

// Changes the last write time only; the null arguments leave the creation and access times alone.
// The file must already exist.
void setWriteTime(const std::wstring& path, const FILETIME& time) {
    HANDLE f = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    SetFileTime(f, nullptr, nullptr, &time);
    CloseHandle(f);
}

// The zeroed structure makes a file that cannot be queried report time 0.
FILETIME writeTime(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA d{};
    GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &d);
    return d.ftLastWriteTime;
}

// FILETIME counts units of 100 ns, 10,000,000 to the second. The halves are joined into one 64-bit
// number so that carries between them work; -2 seconds subtracts 20,000,000.
FILETIME plusSeconds(FILETIME t, int seconds) {
    ULARGE_INTEGER v{{t.dwLowDateTime, t.dwHighDateTime}};
    v.QuadPart += static_cast<long long>(seconds) * 10000000LL;
    return {v.LowPart, v.HighPart};
}

using ConfigStore = SettingFixture;
}  // namespace

TEST_F(ConfigStore, DefaultDocumentIs107Characters) {
    EXPECT_EQ(std::wstring(kDefaultConfigText).size(), 107u);
    // The text must survive parsing and writing unchanged, because other tests compare Stringify()
    // directly with this constant.
    EXPECT_EQ(Rt::JsonObject::Parse(kDefaultConfigText).Stringify(), kDefaultConfigText);
}

TEST_F(ConfigStore, MissingFileUsesDefaultsAndIsWrittenByTheFirstSetter) {
    auto s = open();
    EXPECT_EQ(s->configFilePath, configFile());
    EXPECT_EQ(s->configDoc.Stringify(), kDefaultConfigText);
    EXPECT_TRUE(s->getLanguageAuto());
    // Opening alone creates no file; the first setter does.
    EXPECT_FALSE(fileExists(configFile()));
    s->setFeatureInt(L"pinOpacity", 80);
    EXPECT_EQ(TestUtil::readFileBytes(configFile()), utf16File(s->configDoc.Stringify()));
    EXPECT_EQ(jsonAt(configOnDisk(), L"features.pinOpacity"), L"80");
    // The setter changed one feature, yet the whole document is written, defaults included.
    EXPECT_EQ(jsonAt(configOnDisk(), L"common.language"), L"\"zh-CN\"");
    EXPECT_TRUE(messages.empty());
}

TEST_F(ConfigStore, BlankFileIsReplacedAtOnceByTheDefaultDocument) {
    // No bytes at all, a lone UTF-8 byte order mark and a lone UTF-16 one count as blank.
    for (std::string blank : {std::string(), std::string("\xEF\xBB\xBF"), std::string("\xFF\xFE")}) {
        TestUtil::writeFileBytes(configFile(), blank);
        auto s = open();
        EXPECT_EQ(TestUtil::readFileBytes(configFile()), utf16File(kDefaultConfigText)) << blank.size();
        // There was no content to preserve, so no copy is made.
        EXPECT_FALSE(fileExists(configFile() + L".bad"));
    }
    EXPECT_TRUE(messages.empty());
}

TEST_F(ConfigStore, WhitespaceOnlyFileIsKeptAsBadAndReplaced) {
    TestUtil::writeFileBytes(configFile(), " \r\n\t ");
    // Unlike a blank file, this one has content, so its bytes are kept. Unlike malformed text, it
    // is replaced during open() and without a message.
    auto s = open();
    EXPECT_EQ(TestUtil::readFileBytes(configFile()), utf16File(kDefaultConfigText));
    EXPECT_EQ(TestUtil::readFileBytes(configFile() + L".bad"), " \r\n\t ");
    EXPECT_TRUE(messages.empty());
}

TEST_F(ConfigStore, MalformedFileWithoutBackupIsQuarantinedAndReported) {
    // Cut off in the middle of an object, as a partly written file would be.
    const std::string broken = "{\"features\":{\"pinOpacity\":5,";
    TestUtil::writeFileBytes(configFile(), broken);
    auto s = open();
    EXPECT_EQ(TestUtil::readFileBytes(configFile() + L".bad"), broken);
    EXPECT_EQ(TestUtil::readFileBytes(configFile()), broken);  // left as it is until the next save
    EXPECT_EQ(s->configDoc.Stringify(), kDefaultConfigText);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], kMalformedMessage);

    s->setFeatureBool(L"hwAccel", true);
    EXPECT_EQ(jsonAt(configOnDisk(), L"features.hwAccel"), L"true");
    // This value comes from the default document, which shows that the save replaced the damage as
    // a whole instead of patching it.
    EXPECT_EQ(jsonAt(configOnDisk(), L"common.autoStart"), L"true");
    EXPECT_EQ(TestUtil::readFileBytes(configFile() + L".bad"), broken);
    EXPECT_FALSE(fileExists(configFile() + L".bad-2"));  // the same damage met again keeps no second copy
    EXPECT_EQ(messages.size(), 1u);
}

// Each later damage keeps its own copy beside the earlier ones, and the message names the one just kept.
TEST_F(ConfigStore, ASecondMalformedFileNeverReplacesTheFirstCopy) {
    const std::string broken[] = {"{\"features\":{\"pinOpacity\":5,", "{\"common\":[", "{\"features\":{\"pinOpacity\":5,"};
    // The copy expected in each round. Round 2 repeats the damage of round 0, so the message must
    // name the existing ".bad" again.
    const wchar_t* kept[] = {L".bad", L".bad-2", L".bad"};
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        TestUtil::writeFileBytes(configFile(), broken[round]);
        messages.clear();
        auto s = open();
        s->setFeatureInt(L"pinOpacity", round);  // the default document replaces the damage
        ASSERT_EQ(messages.size(), 1u);
        const std::wstring name = std::wstring(L"config.json") + kept[round];
        EXPECT_EQ(messages[0], L"config.json 格式错误，已备份为 " + name + L"，本次使用默认设置。\n\n"
                               L"config.json is malformed; a backup was kept as " + name + L".");
        // The first copy must hold its original bytes in every round, whatever came later.
        EXPECT_EQ(TestUtil::readFileBytes(configFile() + L".bad"), broken[0]);
        // Round 0 has not produced a second copy yet.
        if (round > 0) EXPECT_EQ(TestUtil::readFileBytes(configFile() + L".bad-2"), broken[1]);
    }
    EXPECT_FALSE(fileExists(configFile() + L".bad-3"));  // the first damage again: its copy is there already
}

// A malformed file that cannot be copied aside is never written over in that run, whether met at start (with or
// without a usable backup) or at a save after another writer broke it; the message gives the cause and names no copy.
TEST_F(ConfigStore, MalformedFileThatCannotBeCopiedAsideIsLeftInPlace) {
    // backup puts a good ".bak" beside the damage, and atSave breaks the file after a clean start.
    // inUse is the phrase by which the message names the settings in force; an empty pinOpacity
    // means the key is absent.
    struct Case {
        const char* name;
        bool backup, atSave;
        const wchar_t* inUse;
        const wchar_t* pinOpacity;  // in the document this run uses
    } cases[] = {
        {"at start", false, false, L"Default settings", L""},
        {"at start with a backup", true, false, L"The settings of its last backup", L"50"},
        {"at a save", false, true, L"The current settings", L"7"},
    };
    const std::string broken = "{\"features\":{\"pinOpacity\":5,";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one folder, so the files of the case before must go first.
        for (const wchar_t* suffix : {L"", L".bak", L".bad"}) DeleteFileW((configFile() + suffix).c_str());
        messages.clear();
        if (c.backup)
            TestUtil::writeFileBytes(configFile() + L".bak", utf16File(LR"({"features":{"pinOpacity":50}})"));
        std::unique_ptr<Setting> s;
        // The file is good when opened and saved once, then broken from outside, so the damage is
        // first met by the hwAccel save.
        if (c.atSave) {
            s = open();
            s->setFeatureInt(L"pinOpacity", 7);
            TestUtil::writeFileBytes(configFile(), broken);
            // Armed for the ".bad" path just before the step that makes the copy, so that exactly
            // this write fails.
            ASSERT_TRUE(ProcessTest::diskFullForNextAtomicWrite(configFile() + L".bad"));
            s->setFeatureBool(L"hwAccel", true);
        } else {
            TestUtil::writeFileBytes(configFile(), broken);
            ASSERT_TRUE(ProcessTest::diskFullForNextAtomicWrite(configFile() + L".bad"));
            s = open();
        }
        // Shows which document is in force: defaults without the key, 50 from the backup, or the 7
        // still held in memory.
        EXPECT_EQ(jsonAt(s->configDoc, L"features.pinOpacity"), c.pinOpacity);
        ASSERT_EQ(messages.size(), 1u);
        // Only the English half, after the first blank line, is compared.
        EXPECT_EQ(messages[0].substr(messages[0].find(L"\n\n") + 2),
                  L"config.json is malformed and could not be copied aside (" + systemErrorWords(ERROR_DISK_FULL) +
                      L"), so it was left in place and is not written in this session. " + c.inUse +
                      L" are used; changes are not saved.");
        // A later setter must neither touch the damaged file nor repeat the message.
        s->setFeatureInt(L"pinOpacity", 9);
        EXPECT_EQ(TestUtil::readFileBytes(configFile()), broken);
        EXPECT_FALSE(fileExists(configFile() + L".bad"));
        EXPECT_EQ(messages.size(), 1u);
    }
}

TEST_F(ConfigStore, MalformedFileWithBrokenBackupIsReported) {
    TestUtil::writeFileBytes(configFile(), "[1,2]");  // JSON, but not an object
    // The backup has to parse before it is used. This one does not, so the outcome is the same as
    // with no backup: defaults and the usual message.
    TestUtil::writeFileBytes(configFile() + L".bak", "{oops");
    auto s = open();
    EXPECT_EQ(s->configDoc.Stringify(), kDefaultConfigText);
    EXPECT_EQ(TestUtil::readFileBytes(configFile() + L".bad"), "[1,2]");
    EXPECT_EQ(messages, std::vector<std::wstring>{kMalformedMessage});
}

TEST_F(ConfigStore, MalformedFileIsRestoredSilentlyFromAGoodBackup) {
    TestUtil::writeFileBytes(configFile(), "{\"common\":");
    std::wstring good = LR"({"common":{"language":"en-US"},"features":{"pinOpacity":50}})";
    TestUtil::writeFileBytes(configFile() + L".bak", utf16File(good));
    auto s = open();
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(s->getFeatureInt(L"pinOpacity", 100), 50);
    // The backup's text is back on disk as soon as open() returns, before any setter runs.
    EXPECT_EQ(TestUtil::readFileBytes(configFile()), utf16File(good));
    // A successful restore still keeps the damaged bytes aside.
    EXPECT_EQ(TestUtil::readFileBytes(configFile() + L".bad"), "{\"common\":");
    EXPECT_FALSE(fileExists(configFile() + L".bad-2"));
}

TEST_F(ConfigStore, GoodFileRefreshesTheBackupAtStart) {
    std::wstring text = LR"({"features":{"saveFormat":"中"}})";
    TestUtil::writeFileBytes(configFile(), "\xEF\xBB\xBF" + wideToUtf8(text));  // UTF-8 written by hand
    // An outdated backup, so the check below can tell a refresh from a file left alone.
    TestUtil::writeFileBytes(configFile() + L".bak", utf16File(L"{}"));
    auto s = open();
    // The remembered text is the decoded one, without the byte order mark.
    EXPECT_EQ(s->lastConfigText, text);
    // The backup is written as UTF-16 although the source was UTF-8, so it matches in text but not
    // in bytes.
    EXPECT_EQ(TestUtil::readFileBytes(configFile() + L".bak"), utf16File(text));
    // An ordinary save does not touch the backup.
    s->setFeatureInt(L"pinOpacity", 3);
    EXPECT_EQ(TestUtil::readFileBytes(configFile() + L".bak"), utf16File(text));
    EXPECT_EQ(writes, 2);  // the backup, then config.json
}

TEST_F(ConfigStore, UnreadableFileIsNeverOverwritten) {
    TestUtil::writeFileBytes(configFile(), utf16File(LR"({"features":{"pinOpacity":7}})"));
    // Share mode 0 makes other attempts to open the file fail while this handle exists.
    HANDLE lock = CreateFileW(configFile().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(lock, INVALID_HANDLE_VALUE);
    CoreTest::QuickReadRetries quick;
    auto s = open();
    // Released before the setter runs, so the file could be written by then. The zero writes below
    // therefore come from the failed read, not from the lock.
    CloseHandle(lock);
    EXPECT_TRUE(s->configReadFailed);
    EXPECT_EQ(messages, std::vector<std::wstring>{kReadFailedMessage});
    EXPECT_EQ(s->configDoc.Stringify(), kDefaultConfigText);
    // The defaults now in memory would wipe out the user's file if this were saved.
    s->setFeatureInt(L"pinOpacity", 99);
    EXPECT_EQ(writes, 0);
    EXPECT_EQ(TestUtil::readFileBytes(configFile()), utf16File(LR"({"features":{"pinOpacity":7}})"));
}

TEST_F(ConfigStore, ConfigBesideTheExecutableWins) {
    TestUtil::writeFileBytes(exe.file(L"config.json"), utf16File(LR"({"features":{"pinOpacity":10}})"));
    TestUtil::writeFileBytes(configFile(), utf16File(LR"({"features":{"pinOpacity":20}})"));
    auto s = open();
    // The choice is made once at the start, and saves go to the same path: the 11 below must not
    // reach the data folder.
    EXPECT_EQ(s->configFilePath, exe.file(L"config.json"));
    EXPECT_EQ(s->getFeatureInt(L"pinOpacity", 0), 10);
    s->setFeatureInt(L"pinOpacity", 11);
    EXPECT_EQ(jsonAt(configOnDisk(), L"features.pinOpacity"), L"20");  // the data folder's copy is not used
}

TEST_F(ConfigStore, NewerConflictCopyIsAdopted) {
    // A copy is adopted only if its name fits, it is newer than config.json, it parses and it has
    // a "common" object. The start of the name is matched with case, so "Config-PC2.json" is
    // passed over, while the extension is not, so ".JSON" is accepted.
    struct Case {
        const wchar_t* name;
        int secondsNewer;
        const wchar_t* content;
        bool adopted;
    } cases[] = {
        {L"config-PC2.json", 2, LR"({"common":{"language":"en-US"},"features":{"pinOpacity":33}})", true},
        {L"config (2).json", 2, LR"({"common":{},"features":{"pinOpacity":33}})", true},
        {L"config - Copy.JSON", 2, LR"({"common":{},"features":{"pinOpacity":33}})", true},
        {L"Config-PC2.json", 2, LR"({"common":{},"features":{"pinOpacity":33}})", false},
        {L"config-PC2.txt", 2, LR"({"common":{},"features":{"pinOpacity":33}})", false},
        {L"config-PC2.json", 2, LR"({"features":{"pinOpacity":33}})", false},  // no "common"
        {L"config-PC2.json", -2, LR"({"common":{},"features":{"pinOpacity":33}})", false},
        {L"config-PC2.json", 2, L"{broken", false},
    };
    for (auto& c : cases) {
        // A new folder per case, so the copy of one case cannot be found by the next.
        TestUtil::TempDir folder;
        std::wstring config = folder.file(L"config.json");
        TestUtil::writeFileBytes(config, utf16File(LR"({"common":{"language":"zh-CN"},"features":{"pinOpacity":1},"mine":1})"));
        TestUtil::writeFileBytes(folder.file(c.name), utf16File(c.content));
        // Set relative to the file's own time rather than the clock, so the order does not depend
        // on how fast the test runs.
        setWriteTime(folder.file(c.name), plusSeconds(writeTime(config), c.secondsNewer));
        // Adoption happens in the constructor, so the disk can be checked right after it.
        Setting s(folder.path(), exe.path());
        Rt::JsonObject disk;
        ASSERT_TRUE(Rt::JsonObject::TryParse(readText(config), disk));
        EXPECT_EQ(jsonAt(disk, L"features.pinOpacity"), c.adopted ? L"33" : L"1") << c.name;
        EXPECT_EQ(s.getFeatureInt(L"pinOpacity", 0), c.adopted ? 33 : 1) << c.name;
        EXPECT_EQ(jsonAt(disk, L"mine"), L"1") << c.name;  // keys only the file had stay
        EXPECT_EQ(readText(folder.file(c.name)), c.content) << c.name;  // the copy is never changed
    }
}

// A synchronisation tool's copy brings the user's preferences, never the installation's component folder, elevated
// start, component sources or release and update addresses.
TEST_F(ConfigStore, ConflictCopyKeepsProtectedSettingsOfThisInstallation) {
    TestUtil::writeFileBytes(
        configFile(),
        utf16File(LR"({"common":{"pluginDir":"C:\\Mine"},"features":{"pinOpacity":1,"updateFeedUrl":"https://a/f"}})"));
    const wchar_t* copy =
        LR"({"common":{"pluginDir":"\\\\evil\\p","runAsAdmin":true},"components":{"sha256":["ab"],"mirrors":["x"]},)"
        LR"("features":{"pinOpacity":33,"dorn.releaseBase":"https://evil","updateFeedUrl":"https://evil/f",)"
        LR"("dorn.updateFeedUrl":"https://evil/d"}})";
    TestUtil::writeFileBytes(data.file(L"config (1).json"), utf16File(copy));
    // Five seconds newer, so the copy is adopted and only the protected keys are held back.
    setWriteTime(data.file(L"config (1).json"), plusSeconds(writeTime(configFile()), 5));
    auto s = open();
    EXPECT_EQ(s->getFeatureInt(L"pinOpacity", 0), 33);  // adopted
    Rt::JsonObject disk;
    ASSERT_TRUE(Rt::JsonObject::TryParse(readText(configFile()), disk));
    // The document in memory and the one on disk must agree, or a later save could bring a
    // protected value back.
    for (const Rt::JsonObject& doc : {s->configDoc, disk}) {
        EXPECT_EQ(jsonAt(doc, L"features.pinOpacity"), L"33");
        // A protected key that exists here keeps its own value.
        EXPECT_EQ(jsonAt(doc, L"common.pluginDir"), LR"("C:\\Mine")");
        EXPECT_EQ(jsonAt(doc, L"features.updateFeedUrl"), LR"("https://a/f")");
        // A protected key or section that is absent here stays absent; it is not filled in from
        // the copy.
        EXPECT_FALSE(doc.GetNamedObject(L"common").HasKey(L"runAsAdmin"));
        EXPECT_FALSE(doc.HasKey(L"components"));
        EXPECT_FALSE(doc.GetNamedObject(L"features").HasKey(L"dorn.releaseBase"));
        EXPECT_FALSE(doc.GetNamedObject(L"features").HasKey(L"dorn.updateFeedUrl"));
    }
}

TEST_F(ConfigStore, NewestOfSeveralConflictCopiesWins) {
    TestUtil::writeFileBytes(configFile(), utf16File(LR"({"common":{},"features":{"pinOpacity":1}})"));
    // Read once, so both copies are dated from the same moment: A is 5 seconds newer, B is 9.
    FILETIME base = writeTime(configFile());
    TestUtil::writeFileBytes(data.file(L"config-A.json"), utf16File(LR"({"common":{},"features":{"pinOpacity":2}})"));
    TestUtil::writeFileBytes(data.file(L"config-B.json"), utf16File(LR"({"common":{},"features":{"pinOpacity":3}})"));
    setWriteTime(data.file(L"config-A.json"), plusSeconds(base, 5));
    setWriteTime(data.file(L"config-B.json"), plusSeconds(base, 9));
    EXPECT_EQ(open()->getFeatureInt(L"pinOpacity", 0), 3);
}

TEST_F(ConfigStore, UnchangedDocumentIsNotWrittenAgain) {
    auto s = open();
    s->setFeatureInt(L"pinOpacity", 50);
    s->setFeatureInt(L"pinOpacity", 50);
    s->saveConfig();
    // Only the first setter changes the document. The repeated value and the explicit save find
    // the text equal to what was last stored.
    EXPECT_EQ(writes, 1);
}

TEST_F(ConfigStore, ChangesOfAnotherWriterAreMergedOnSave) {
    // This text becomes the common base against which both sides' changes are judged.
    TestUtil::writeFileBytes(configFile(),
                             utf16File(LR"J({"features":{"saveFormat":"PNG (*.png)","pinOpacity":100,"a":1,"b":1}})J"));
    auto s = open();
    // Another program changes saveFormat and deletes "a" and "b".
    TestUtil::writeFileBytes(configFile(), utf16File(LR"J({"features":{"saveFormat":"JPG (*.jpg)","pinOpacity":100}})J"));
    // The first save compares three texts. pinOpacity was changed only here, so 100 becomes 80;
    // saveFormat was changed only by the other side, so JPG wins; "a" and "b" were untouched here,
    // so their removal is accepted. The next setter then adds "b" to the merged document with the
    // value 2.
    s->setFeatureInt(L"pinOpacity", 80);
    s->setFeatureInt(L"b", 2);
    Rt::JsonObject disk = configOnDisk();
    EXPECT_EQ(jsonAt(disk, L"features.saveFormat"), L"\"JPG (*.jpg)\"");
    EXPECT_EQ(jsonAt(disk, L"features.pinOpacity"), L"80");
    EXPECT_EQ(jsonAt(disk, L"features.a"), L"");   // their deletion stands
    EXPECT_EQ(jsonAt(disk, L"features.b"), L"2");  // ours came back
    EXPECT_EQ(s->getFeatureString(L"saveFormat", L""), L"JPG (*.jpg)");  // the document took the merge
    // The merged text becomes the base for the next save; with the old base, changes already taken
    // over would be judged again.
    EXPECT_EQ(s->lastConfigText, readText(configFile()));
}

TEST_F(ConfigStore, MergeThatChangesNothingDoesNotWrite) {
    TestUtil::writeFileBytes(configFile(), utf16File(LR"({"features":{"pinOpacity":100}})"));
    auto s = open();
    TestUtil::writeFileBytes(configFile(), utf16File(LR"({"features":{"pinOpacity":80}})"));
    // Taken after open(), which may itself write the backup.
    int before = writes;
    s->setFeatureInt(L"pinOpacity", 80);  // the other writer already stored the same value
    EXPECT_EQ(writes, before);
    // The remembered text moves on to what is on disk even though nothing was written.
    EXPECT_EQ(s->lastConfigText, LR"({"features":{"pinOpacity":80}})");
}

TEST_F(ConfigStore, WriteFailureIsShownOnceAndOnlyOverOwnWindow) {
    auto s = open();
    failWrites = true;
    // The first half needs a foreground window that is not ours, or none; otherwise the silence
    // expected below would prove nothing.
    if (HWND fg = GetForegroundWindow()) {
        DWORD pid = 0;
        GetWindowThreadProcessId(fg, &pid);
        ASSERT_NE(pid, GetCurrentProcessId());
    }
    s->setFeatureInt(L"pinOpacity", 1);  // no window of ours in front: nothing shown
    EXPECT_TRUE(messages.empty());
    // A failure that was not shown does not use up the single warning.
    EXPECT_FALSE(s->configWriteWarned);

    // A real visible window of this process, since the warning depends on which process owns the
    // foreground window.
    HWND window = CreateWindowExW(0, L"STATIC", L"Korvane test", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100,
                                  nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(window);
    // Other test programs may take the foreground meanwhile: try until a save failed over our window.
    for (int i = 0; i < 20 && messages.empty(); ++i) {
        SetForegroundWindow(window);
        TestUtil::pumpUntil([&] { return GetForegroundWindow() == window; }, std::chrono::seconds(1));
        s->setFeatureInt(L"pinOpacity", 10 + i);
    }
    EXPECT_TRUE(s->configWriteWarned);
    // Another failing save, with a new value; the list below must still hold a single message.
    s->setFeatureInt(L"pinOpacity", 3);
    EXPECT_EQ(messages, std::vector<std::wstring>{kWriteFailedMessage});
    DestroyWindow(window);

    // The changes stayed in memory; the next save writes them.
    failWrites = false;
    // Setting an unrelated key writes the whole document, so the 3 whose save failed reaches the
    // disk with it.
    s->setFeatureBool(L"hwAccel", true);
    EXPECT_EQ(jsonAt(configOnDisk(), L"features.pinOpacity"), L"3");
    EXPECT_EQ(jsonAt(configOnDisk(), L"features.hwAccel"), L"true");
}
