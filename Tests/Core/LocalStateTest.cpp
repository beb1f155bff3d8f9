/*
 * Checks how Setting keeps its local state, one JSON document in local.json, through loading,
 * caching, saving, damage and merging. A typical test writes raw bytes to the file, calls Setting,
 * then compares both the answer and the bytes left on disk, since either can be right while the
 * other is wrong. The fixture supplies the scratch folders, counts the writes, can make them fail
 * and collects the messages shown to the user. Tests that meet a damaged file first install their
 * Setting as the instance and point its folders at scratch space.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "CoreTestSupport.h"
#include "Nimb/Util.h"
#include "SettingFixture.h"
#include "Support/ProcessTestSupport.h"

namespace {
// Adds the setup for damaged files to SettingFixture. A malformed local.json is rebuilt from what
// the folders hold, so a test that expects an empty document must not see any real screenshots or
// cache.
class LocalState : public SettingFixture {
protected:
    // A Setting, installed as the instance, whose screenshot and cache folders are empty scratch folders.
    std::unique_ptr<Setting> onEmptyFolders() {
        auto s = open();
        // The instance is a plain pointer and the caller owns the object, so the returned pointer
        // has to be kept for as long as the instance is in use.
        Setting::instance = s.get();
        s->cacheDirPath = data.file(L"cache");
        s->setFeatureString(L"screenshotDir", data.file(L"shots"));
        return s;
    }
    void TearDown() override {
        // Cleared first, so that the base class does not tear down with a pointer to a Setting the
        // test has already destroyed.
        Setting::instance = nullptr;
        SettingFixture::TearDown();
    }
};
}

TEST_F(LocalState, PathIsInTheDataFolderEvenInPortableMode) {
    // A config.json beside the program is what selects portable mode; the local state has to
    // ignore it.
    TestUtil::writeFileBytes(exe.file(L"config.json"), utf16File(L"{}"));
    Setting s(data.file(L"sub\\Korvane"), exe.path());
    EXPECT_EQ(s.localPath(), data.file(L"sub\\Korvane\\local.json"));
    EXPECT_NE(GetFileAttributesW(data.file(L"sub\\Korvane").c_str()), INVALID_FILE_ATTRIBUTES);  // folder created
}

TEST_F(LocalState, BlankOrMissingFileLoadsEmptyWithoutBadCopy) {
    auto s = open();
    EXPECT_EQ(s->loadLocal().Stringify(), L"{}");
    TestUtil::writeFileBytes(s->localPath(), "\xFF\xFE \x00\r\x00\n\x00");
    EXPECT_EQ(s->loadLocal().Stringify(), L"{}");
    EXPECT_FALSE(fileExists(s->localPath() + L".bad"));
    // The empty answer for a blank file is not held as a valid cached document.
    EXPECT_FALSE(s->localValid);
}

TEST_F(LocalState, MalformedFileIsKeptAsBadAndReplacedOnce) {
    auto s = onEmptyFolders();
    // The JSON breaks off after a key, as in a file that was cut short.
    TestUtil::writeFileBytes(s->localPath(), "{\"history\":");
    Rt::JsonObject first = s->loadLocal();
    EXPECT_EQ(first.Stringify(), L"{}");
    EXPECT_EQ(TestUtil::readFileBytes(s->localPath() + L".bad"), "{\"history\":");
    // Replaced at once (nothing to rebuild here), so the damage is met, copied and told only once.
    EXPECT_EQ(TestUtil::readFileBytes(s->localPath()), utf16File(L"{}"));
    // With the first copy gone, a second one made by the next load would be noticed.
    DeleteFileW((s->localPath() + L".bad").c_str());
    EXPECT_TRUE(s->loadLocal().sameAs(first));  // the same cached document, no second copy
    EXPECT_FALSE(fileExists(s->localPath() + L".bad"));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find(s->localPath() + L".bad"), std::wstring::npos);

    // After the replacement the file is an ordinary one again, and changes are saved to it.
    ASSERT_TRUE(s->setLocalJson(L"state", LR"({"a":1})"));
    EXPECT_EQ(TestUtil::readFileBytes(s->localPath()), utf16File(LR"({"state":{"a":1}})"));
}

// Each later damage keeps its own copy beside the earlier ones, and the message names the one just kept.
TEST_F(LocalState, ASecondDamageNeverReplacesTheFirstCopy) {
    const std::wstring path = open()->localPath();
    // The third damage repeats the first byte for byte, so it should find its copy already there
    // and name .bad again instead of making a third one.
    const std::string damaged[] = {"{\"history\":", "{\"state\":[", "{\"history\":"};
    const wchar_t* kept[] = {L".bad", L".bad-2", L".bad"};
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        TestUtil::writeFileBytes(path, damaged[round]);
        messages.clear();
        // A new Setting each round stands for a new run of the program, with no document cached
        // from the round before.
        auto s = onEmptyFolders();
        EXPECT_EQ(s->loadLocal().Stringify(), L"{}");
        ASSERT_EQ(messages.size(), 1u);
        // The line break after the name matters: without it, a search for ".bad" would also be
        // satisfied by ".bad-2".
        EXPECT_NE(messages[0].find(path + kept[round] + L"\n"), std::wstring::npos) << Nimb::toUtf8(messages[0]);
        EXPECT_EQ(TestUtil::readFileBytes(path + L".bad"), damaged[0]);
        if (round > 0) EXPECT_EQ(TestUtil::readFileBytes(path + L".bad-2"), damaged[1]);
    }
    EXPECT_FALSE(fileExists(path + L".bad-3"));  // the first damage again: its copy is there already
}

// A damaged file that cannot be copied aside is the only copy of its state: it is never written over while this run
// works in memory, and the message says why no copy exists instead of naming one.
TEST_F(LocalState, ADamagedFileThatCannotBeCopiedAsideIsLeftInPlace) {
    const std::string damaged = "{\"history\":";
    std::wstring path;
    {
        // The inner block ends this Setting before the next one is made, so nothing held in memory
        // can reach the second run.
        auto s = onEmptyFolders();
        path = s->localPath();
        TestUtil::writeFileBytes(path, damaged);
        // Set up before the load, because the copy is written while loadLocal runs. The failure
        // concerns the .bad path alone.
        ASSERT_TRUE(ProcessTest::diskFullForNextAtomicWrite(path + L".bad"));
        EXPECT_EQ(s->loadLocal().Stringify(), L"{}");
        EXPECT_EQ(TestUtil::readFileBytes(path), damaged);
        EXPECT_FALSE(fileExists(path + L".bad"));
        ASSERT_EQ(messages.size(), 1u);
        const std::wstring& text = messages[0];
        EXPECT_NE(text.find(L"could not be copied aside (" + systemErrorWords(ERROR_DISK_FULL) + L"), so it was left in "
                            L"place and is not overwritten:\n" + path + L"\n"),
                  std::wstring::npos) << Nimb::toUtf8(text);
        EXPECT_EQ(text.find(L".bad"), std::wstring::npos);
        EXPECT_EQ(text.find(L"system error"), std::wstring::npos);  // the cause in the system's words, not a number
        EXPECT_NE(text.find(L"Changes made in this session are not saved."), std::wstring::npos);

        // Changes live in memory; the damaged file stays as it was and is not met again.
        EXPECT_FALSE(s->setLocalJson(L"state", LR"({"a":1})"));
        EXPECT_EQ(s->getLocalJson(L"state"), LR"({"a":1})");
        EXPECT_EQ(TestUtil::readFileBytes(path), damaged);
        EXPECT_FALSE(fileExists(path + L".bad"));
        EXPECT_EQ(messages.size(), 1u);
    }
    // The next run that can keep a copy replaces the file as usual.
    messages.clear();
    auto s = onEmptyFolders();
    EXPECT_EQ(s->loadLocal().Stringify(), L"{}");
    EXPECT_EQ(TestUtil::readFileBytes(path + L".bad"), damaged);
    // The value set during the first run is gone, as that run's message announced; the file starts
    // again from an empty document.
    EXPECT_EQ(TestUtil::readFileBytes(path), utf16File(L"{}"));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find(path + L".bad\n"), std::wstring::npos);
}

TEST_F(LocalState, CacheFollowsTheFileStamp) {
    auto s = open();
    ASSERT_TRUE(s->saveLocal(Rt::JsonObject::Parse(LR"({"a":{"x":1}})")));
    // sameAs asks whether both are the same object, which shows that the second load did not parse
    // the file again.
    Rt::JsonObject cached = s->loadLocal();
    EXPECT_TRUE(s->loadLocal().sameAs(cached));
    // Another process rewrites the file (other size): the next load reads it.
    TestUtil::writeFileBytes(s->localPath(), utf16File(LR"({"a":{"x":22}})"));
    EXPECT_EQ(s->getLocalJson(L"a"), LR"({"x":22})");

    // A failed save drops the cache.
    failWrites = true;
    EXPECT_FALSE(s->saveLocal(Rt::JsonObject::Parse(LR"({"b":{}})")));
    EXPECT_FALSE(s->localValid);
    EXPECT_FALSE(s->localDoc);
    failWrites = false;
    EXPECT_EQ(s->getLocalJson(L"a"), LR"({"x":22})");
}

TEST_F(LocalState, DottedPaths) {
    // Empty parts are dropped, so leading, trailing and doubled dots do no harm, and a path of
    // dots alone has no parts at all.
    EXPECT_EQ(splitDottedPath(L"a.b"), (std::vector<std::wstring>{L"a", L"b"}));
    EXPECT_EQ(splitDottedPath(L".a..b."), (std::vector<std::wstring>{L"a", L"b"}));
    EXPECT_TRUE(splitDottedPath(L"...").empty());
    EXPECT_TRUE(splitDottedPath(L"").empty());

    auto s = open();
    ASSERT_TRUE(s->saveLocal(Rt::JsonObject::Parse(LR"({"a":{"s":"text","n":1,"o":{"k":true}},"t":"x"})")));
    // An empty json means that nothing is returned. That holds for a missing key, for a string or
    // number at the end of the path, for a path that leads through a string, and for a path
    // without parts, which does not stand for the whole document.
    struct Case {
        const wchar_t* path;
        const wchar_t* json;
    } cases[] = {
        {L"a.o", LR"({"k":true})"}, {L".a..o.", LR"({"k":true})"}, {L"", L""}, {L"...", L""},
        {L"a.s", L""},              {L"a.n", L""},                 {L"t.x", L""}, {L"a.missing", L""},
    };
    for (auto& c : cases) EXPECT_EQ(s->getLocalJson(c.path), c.json) << c.path;
}

TEST_F(LocalState, SetLocalJson) {
    auto s = open();
    // The value has to be a JSON object; an array or a number is refused even though it is valid
    // JSON. The third call has a good value but a path without parts.
    EXPECT_FALSE(s->setLocalJson(L"a", L"[1,2]"));
    EXPECT_FALSE(s->setLocalJson(L"a", L"5"));
    EXPECT_FALSE(s->setLocalJson(L"..", L"{}"));
    // The refusals come before any write, so the file was not even created.
    EXPECT_FALSE(fileExists(s->localPath()));

    ASSERT_TRUE(s->saveLocal(Rt::JsonObject::Parse(LR"({"a":"old","keep":{}})")));
    // "a" holds a string and is in the way of "a.b", so it is replaced by an object. It keeps its
    // place in the document, and "keep" is untouched.
    EXPECT_TRUE(s->setLocalJson(L"a.b", LR"({"v":1})"));
    EXPECT_EQ(readText(s->localPath()), LR"({"a":{"b":{"v":1}},"keep":{}})");

    int before = writes;
    // The comparison is made on the parsed objects, so different spacing is no change. The call
    // still reports success.
    EXPECT_TRUE(s->setLocalJson(L"a.b", LR"({ "v" : 1 })"));  // same object: nothing written
    EXPECT_EQ(writes, before);
}

TEST_F(LocalState, LastCaptureRect) {
    // The result and the outputs are tested apart. "10,20,0,200" is read in full and written to
    // the outputs, yet the call returns false because the width is 0. Each part is read like a
    // number with loose ends: " -5" and "+7" are accepted, "30px" counts as 30, and anything after
    // the fourth number is ignored. An empty part, a letter in front or a number too large for an
    // int fails.
    struct Case {
        const wchar_t* text;
        bool ok;
        int x, y, w, h;  // checked when the four numbers were read
        bool written;
    } cases[] = {
        {L"10,20,300,200", true, 10, 20, 300, 200, true},
        {L"10,20,300", false, 0, 0, 0, 0, false},
        {L"10,20,0,200", false, 10, 20, 0, 200, true},
        {L"10,20,300,200,9", true, 10, 20, 300, 200, true},
        {L"10,20,300,200,junk", true, 10, 20, 300, 200, true},
        {L"a,20,300,200", false, 0, 0, 0, 0, false},
        {L" -5,+7,30px,40", true, -5, 7, 30, 40, true},
        {L"10,,300,200", false, 0, 0, 0, 0, false},
        {L"10,20,300,99999999999", false, 0, 0, 0, 0, false},
    };
    auto s = open();
    for (auto& c : cases) {
        ASSERT_TRUE(s->setLocalJson(L"state", std::wstring(LR"({"lastCaptureRect":")") + c.text + L"\"}"));
        int x = 0, y = 0, w = 0, h = 0;
        EXPECT_EQ(s->getLastCaptureRect(x, y, w, h), c.ok) << c.text;
        // Nothing is checked for the other cases, so a caller should not rely on the outputs after
        // a text that could not be read.
        if (c.written) {
            EXPECT_EQ(x, c.x) << c.text;
            EXPECT_EQ(y, c.y) << c.text;
            EXPECT_EQ(w, c.w) << c.text;
            EXPECT_EQ(h, c.h) << c.text;
        }
    }
    // "state" is a string here, so storing the rectangle has to replace it with an object and keep
    // "history".
    ASSERT_TRUE(s->saveLocal(Rt::JsonObject::Parse(LR"({"state":"broken","history":{}})")));
    int before = writes;
    // A rectangle without width is ignored and does not even touch the broken "state".
    s->setLastCaptureRect(1, 2, 0, 5);
    EXPECT_EQ(writes, before);
    // A negative x is valid: a screen to the left of the main one has such coordinates.
    s->setLastCaptureRect(-1920, 0, 800, 600);
    EXPECT_EQ(readText(s->localPath()), LR"({"state":{"lastCaptureRect":"-1920,0,800,600"},"history":{}})");
    int x, y, w, h;
    EXPECT_TRUE(s->getLastCaptureRect(x, y, w, h));
    EXPECT_EQ(x, -1920);
}

TEST_F(LocalState, AutoStartExe) {
    auto s = open();
    EXPECT_EQ(s->getAutoStartExe(), L"");
    // The doubled backslashes belong to the JSON in the raw string and are single ones once
    // parsed, like those in the ordinary literal below.
    ASSERT_TRUE(s->setLocalJson(L"state", LR"({"autoStartExe":"C:\\K\\Korvane.exe"})"));
    EXPECT_EQ(s->getAutoStartExe(), L"C:\\K\\Korvane.exe");
    // A value of the wrong type reads like a missing one and does not throw.
    ASSERT_TRUE(s->setLocalJson(L"state", LR"({"autoStartExe":5})"));
    EXPECT_EQ(s->getAutoStartExe(), L"");
}

TEST_F(LocalState, LegacyFilesAreMergedOnce) {
    // Each older file becomes the key of its name. One of the three is written as UTF-16 and the
    // others as plain bytes, and both kinds must be read.
    TestUtil::writeFileBytes(data.file(L"clipboard.json"), R"({"items":[{"id":"c1"}]})");
    TestUtil::writeFileBytes(data.file(L"history.json"), utf16File(LR"({"items":[],"favorites":["file:a"]})"));
    TestUtil::writeFileBytes(data.file(L"state.json"), R"({"autoStartExe":"x"})");
    auto s = withDoc(LR"({"features":{"lastCaptureRect":"1,2,3,4","history":{"items":[9]}}})");
    s->mergeLegacyState();
    // The older history file wins over the history in the config, so the 9 does not appear, while
    // lastCaptureRect is added to the state beside autoStartExe.
    EXPECT_EQ(readText(s->localPath()),
              LR"({"clipboard":{"items":[{"id":"c1"}]},"history":{"items":[],"favorites":["file:a"]},)"
              LR"("state":{"autoStartExe":"x","lastCaptureRect":"1,2,3,4"}})");
    EXPECT_TRUE(fileExists(data.file(L"state.json")));  // the older files stay
    int before = writes;
    // Everything is in place after the first merge, so a second one has nothing to add and must
    // not write.
    s->mergeLegacyState();
    EXPECT_EQ(writes, before);
    EXPECT_TRUE(s->configDoc.Stringify().find(L"lastCaptureRect") != std::wstring::npos);  // stays in config
}

TEST_F(LocalState, UnreadableFileIsNotMergedOver) {
    TestUtil::writeFileBytes(data.file(L"state.json"), R"({"autoStartExe":"x"})");
    auto s = open();
    TestUtil::writeFileBytes(s->localPath(), utf16File(LR"({"history":{"items":[1]}})"));
    // Share mode 0 keeps everyone else from opening the file while the handle is open, so the
    // merge meets a file that exists but cannot be read.
    HANDLE lock = CreateFileW(s->localPath().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(lock, INVALID_HANDLE_VALUE);
    CoreTest::QuickReadRetries quick;
    // A read failure must not pass for an empty document: merging state.json into that and saving
    // it would wipe out the history.
    s->mergeLegacyState();
    // Released before the check below, which has to open the file itself.
    CloseHandle(lock);
    EXPECT_EQ(writes, 0);
    EXPECT_EQ(readText(s->localPath()), LR"({"history":{"items":[1]}})");
}

TEST_F(LocalState, OldFeatureKeysFillOnlyWhatIsMissing) {
    // "history" is no object and is therefore not taken over. The rectangle is already in
    // local.json with other numbers and stays as it is, so the clipboard alone is added.
    auto s = withDoc(LR"({"features":{"lastCaptureRect":"1,2,3,4","clipboard":{"items":[]},"history":"no"}})");
    ASSERT_TRUE(s->saveLocal(Rt::JsonObject::Parse(LR"({"state":{"lastCaptureRect":"5,6,7,8"}})")));
    s->mergeLegacyState();
    EXPECT_EQ(readText(s->localPath()), LR"({"state":{"lastCaptureRect":"5,6,7,8"},"clipboard":{"items":[]}})");

    // A malformed local.json is kept as local.json.bad and the merge starts from what can be rebuilt (nothing here).
    Setting* previous = Setting::instance;
    Setting::instance = s.get();
    s->cacheDirPath = data.file(L"cache");
    s->setFeatureString(L"screenshotDir", data.file(L"shots"));
    TestUtil::writeFileBytes(s->localPath(), "{nope");
    s->mergeLegacyState();
    Setting::instance = previous;
    EXPECT_EQ(TestUtil::readFileBytes(s->localPath() + L".bad"), "{nope");
    // The earlier rectangle 5,6,7,8 was lost with the damaged file, so this time the one from the
    // config fills the gap.
    EXPECT_EQ(readText(s->localPath()), LR"({"clipboard":{"items":[]},"state":{"lastCaptureRect":"1,2,3,4"}})");
}

// Readers and writers on several threads share the cached document; each whole step holds the lock.
TEST_F(LocalState, ConcurrentReadersAndWritersKeepTheDocumentWhole) {
    beforeAtomicReplace = nullptr;  // the fixture's counter is not for several threads
    auto s = open();
    std::atomic<bool> writing{true};
    // Each call reads the document, adds one key and saves it. If two writers could interleave
    // within that, one would save over the key of the other and the final count would fall short.
    // The prefixes keep their keys apart.
    auto writer = [&](const std::wstring& prefix) {
        for (int i = 0; i < 150; ++i) s->setLocalJson(L"shared." + prefix + std::to_wstring(i), L"{\"i\":1}");
    };
    auto reader = [&] {
        while (writing) s->getLocalJson(L"shared");
    };
    // The second writer runs on the test's own thread, which makes two readers and two writers at
    // once.
    std::thread r1(reader), r2(reader), w1(writer, L"a");
    writer(L"b");
    w1.join();
    // Set after both writers are done, so the readers stay busy during every write. They must be
    // joined before the test ends, because destroying a running std::thread ends the program.
    writing = false;
    r1.join();
    r2.join();
    Rt::JsonObject disk;
    ASSERT_TRUE(Rt::JsonObject::TryParse(readText(s->localPath()), disk));
    // Two writers with 150 keys each. The count is taken from the file and not from the cache, so
    // it shows what was really saved.
    EXPECT_EQ(disk.GetNamedObject(L"shared").Size(), 300u);
}
