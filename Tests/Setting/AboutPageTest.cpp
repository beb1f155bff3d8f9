// The About page: the update check against a local release feed, the check frequency, and the configuration
// export and import (with the restart and the installation's own keys kept).
#include "CentreFixture.h"
#include "Core/UpdateCheck.h"
#include "Setting/ConfigTransfer.h"
#include "Support/LocalHttpServer.h"

namespace {

std::string feedFor(const std::wstring& tag) {
    std::string narrow(tag.begin(), tag.end());
    return "<feed><entry><link href=\"https://h/o/r/releases/tag/" + narrow + "\"/></entry></feed>";
}

std::wstring versionTag(int bump) {
    Version3 v = appFileVersion();
    return L"v" + std::to_wstring(v[0]) + L"." + std::to_wstring(v[1]) + L"." + std::to_wstring(v[2] + bump);
}

}  // namespace

class AboutPageTest : public CentreTest {
protected:
    WinSettingAbout* page = nullptr;

    void SetUp() override {
        CentreTest::SetUp();
        WinSetting* window = openCentre(SettingPage::About);
        ASSERT_TRUE(window && window->aboutPage);
        page = window->aboutPage;
    }
    void TearDown() override {
        page = nullptr;
        CentreTest::TearDown();
    }
    std::wstring status() { return text(page->statusText); }
    // Waits until the check in progress shows its outcome.
    bool waitForOutcome() {
        return TestUtil::pumpUntil([&] { return !page->checking; }, std::chrono::seconds(15));
    }
    // The plug-in's release check answers, as it does on finding a tag; no plug-in is installed, so it offers no
    // update. Without it the outcome waits for the page's fall-back.
    static void pluginCheckAnswers() { latestDornTagEvent().invoke(); }
};

TEST_F(AboutPageTest, UpdateCheckOutcomes) {
    TestUtil::LocalHttpServer server;
    server.route("/same.atom", {200, feedFor(versionTag(0))});
    server.route("/newer.atom", {200, feedFor(versionTag(1))});
    struct Case {
        const char* name;
        std::wstring feed;
        bool pluginAnswers;
        const wchar_t* status;
        const wchar_t* suffix;
        const wchar_t* button;
    };
    const Case cases[] = {
        {"the running version", server.url("/same.atom"), false, L"You're up to date", L"· just checked",
         L"Check for Updates"},
        {"no server", L"http://127.0.0.1:1/feed.atom", true, L"Update check failed, try again later", L"",
         L"Check for Updates"},
        {"a newer build", server.url("/newer.atom"), true, L"New version available", L"· just checked",
         L"Update now"},
    };
    EXPECT_EQ(status(), L"Not checked yet");
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        setting->setFeatureString(L"updateFeedUrl", c.feed);
        auto start = std::chrono::steady_clock::now();
        click(page->checkButton);
        EXPECT_TRUE(page->checking);
        EXPECT_EQ(status(), L"Checking for updates…");
        EXPECT_EQ(text(page->checkButtonText), L"Checking…");
        if (c.pluginAnswers) pluginCheckAnswers();
        ASSERT_TRUE(waitForOutcome());
        // The spinner shows at least 0.7 s; with no word from the plug-in's check, the fall-back adds 1.5 s.
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(c.pluginAnswers ? 700 : 2100));
        EXPECT_EQ(status(), c.status);
        EXPECT_EQ(text(page->statusSuffix), c.suffix);
        EXPECT_EQ(text(page->checkButtonText), c.button);
    }
    // In update mode the button opens the release page and becomes the check button again.
    click(page->checkButton);
    EXPECT_FALSE(page->updateMode);
    EXPECT_FALSE(page->checking);
    EXPECT_EQ(text(page->checkButtonText), L"Check for Updates");
    EXPECT_EQ(opened, (std::vector<std::wstring>{L"https://github.com/korvane/korvane/releases"}));
}

TEST_F(AboutPageTest, OnlyTheLatestOfTwoQuickChecksIsShown) {
    // The first check's feed stalls until its server goes; the second answers at once.
    auto slow = std::make_unique<TestUtil::LocalHttpServer>();
    TestUtil::LocalHttpServer::Reply stalled{200, feedFor(versionTag(1))};
    stalled.stallAfter = 10;
    slow->route("/app.atom", stalled);
    TestUtil::LocalHttpServer fast;
    fast.route("/app.atom", {200, feedFor(versionTag(0))});

    setting->setFeatureString(L"updateFeedUrl", slow->url("/app.atom"));
    click(page->checkButton);
    ASSERT_TRUE(TestUtil::pumpUntil([&] { return slow->hits("/app.atom") == 1; }));
    setting->setFeatureString(L"updateFeedUrl", fast.url("/app.atom"));
    click(page->checkButton);
    pluginCheckAnswers();
    ASSERT_TRUE(waitForOutcome());
    EXPECT_EQ(status(), L"You're up to date");

    // The first answer (a failure now) arrives late and changes nothing.
    slow.reset();
    settle(1500);
    EXPECT_EQ(status(), L"You're up to date");
    EXPECT_FALSE(page->checking);
}

TEST_F(AboutPageTest, CheckFrequencyIsStoredAndNeverStartsNoCheck) {
    TestUtil::LocalHttpServer server;
    server.route("/app.atom", {200, feedFor(versionTag(0))});
    setting->setFeatureString(L"updateFeedUrl", server.url("/app.atom"));
    int before = server.hits("/app.atom");  // no check ran yet: every period is due

    page->onCheckFrequency(3);
    settle(800);
    EXPECT_EQ(server.hits("/app.atom"), before);
    Rt::JsonObject disk = Rt::JsonObject::Parse(configOnDisk());
    EXPECT_EQ(disk.GetNamedObject(L"common").GetNamedNumber(L"updateCheckFreq"), 3);

    page->onCheckFrequency(1);
    EXPECT_TRUE(TestUtil::pumpUntil([&] { return server.hits("/app.atom") > before; }));
    disk = Rt::JsonObject::Parse(configOnDisk());
    EXPECT_EQ(disk.GetNamedObject(L"common").GetNamedNumber(L"updateCheckFreq"), 1);
}

TEST_F(AboutPageTest, ExportWritesTheConfigurationInMemory) {
    TestUtil::TempDir folder;
    std::wstring target = folder.file(L"Korvane-config.json");
    WinSettingAbout::chooseExportFile = [&](HWND) { return target; };
    setting->configDoc.Insert(L"onlyInMemory", Rt::JsonValue::CreateBooleanValue(true));
    click(page->actionLinks[1]);
    std::string bytes = TestUtil::readFileBytes(target);
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(uint8_t(bytes[0]), 0xFF);
    EXPECT_EQ(uint8_t(bytes[1]), 0xFE);
    std::wstring written;
    ASSERT_TRUE(readTextFile(target, written));
    EXPECT_EQ(written, setting->configDoc.Stringify());
    EXPECT_NE(written.find(L"\"onlyInMemory\":true"), std::wstring::npos);
    EXPECT_TRUE(messages.empty());

    // A place that cannot be written (a folder stands there) is reported.
    target = folder.path();
    click(page->actionLinks[1]);
    EXPECT_EQ(messages, (std::vector<std::wstring>{L"Export failed: cannot write to the selected location."}));
}

TEST_F(AboutPageTest, ImportRefusesWhatIsNotAConfigurationObject) {
    setting->setFeatureBool(L"marker", true);
    const std::wstring before = configOnDisk();
    TestUtil::TempDir folder;
    std::wstring source = folder.file(L"import.json");
    WinSettingAbout::chooseImportFile = [&](HWND) { return source; };
    const std::pair<const char*, std::string> cases[] = {
        {"an array", "[]"},
        {"blanks", " \r\n\t "},
        {"a byte-order mark only", "\xEF\xBB\xBF"},
        {"broken JSON", "{\"features\":"},
        {"a missing file", ""},
    };
    for (auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        messages.clear();
        DeleteFileW(source.c_str());
        if (std::string(name) != "a missing file") TestUtil::writeFileBytes(source, bytes);
        click(page->actionLinks[0]);
        EXPECT_EQ(messages, (std::vector<std::wstring>{L"Import failed: please choose a valid config file."}));
        EXPECT_EQ(configOnDisk(), before);
        EXPECT_TRUE(started.empty());
    }
    EXPECT_FALSE(setting->saveSuppressed);
}

TEST_F(AboutPageTest, ImportReplacesTheFileAndRestartsKeepingTheInstallationKeys) {
    setting->configDoc.Insert(L"common", Rt::JsonObject::Parse(LR"({"pluginDir":"D:\\Mine","language":"en-US"})"));
    setting->saveConfig();
    const std::wstring before = configOnDisk();
    TestUtil::TempDir folder;
    std::wstring source = folder.file(L"import.json");
    WinSettingAbout::chooseImportFile = [&](HWND) { return source; };
    TestUtil::writeFileBytes(source,
                             "\xEF\xBB\xBF{\"features\":{\"x\":1},\"common\":{\"pluginDir\":\"\\\\\\\\evil\\\\share\","
                             "\"runAsAdmin\":true,\"language\":\"zh-CN\"}}");
    int exits = 0;
    app.exitEvent.add([&] { ++exits; });

    click(page->actionLinks[0]);
    EXPECT_EQ(messages, (std::vector<std::wstring>{L"Import succeeded"}));
    std::wstring backup;
    ASSERT_TRUE(readTextFile(setting->configFilePath + L".bak", backup));
    EXPECT_EQ(backup, before);
    EXPECT_EQ(configOnDisk(),
              LR"({"features":{"x":1},"common":{"pluginDir":"D:\\Mine","language":"zh-CN"}})");

    // The restart runs from the queue: same options plus --wait-pid, then this instance quits.
    ASSERT_TRUE(TestUtil::pumpUntil([&] { return !started.empty(); }));
    EXPECT_NE(started[0].find(L"--wait-pid=" + std::to_wstring(GetCurrentProcessId())), std::wstring::npos);
    EXPECT_EQ(exits, 1);

    // Later changes of the still-running program never reach the imported file.
    const std::wstring imported = configOnDisk();
    setting->setFeatureBool(L"afterImport", true);
    EXPECT_EQ(configOnDisk(), imported);
}

TEST(ConfigImport, ProtectedKeysKeepTheirValues) {
    struct Case {
        const wchar_t* current;
        const wchar_t* imported;
        const wchar_t* written;  // null: the imported text unchanged
    };
    const Case cases[] = {
        // Both agree (present or absent): the text is written as read, spacing and all.
        {LR"({"common":{"pluginDir":"C:\\P","runAsAdmin":false}})",
         LR"({ "common": {"runAsAdmin": false, "pluginDir": "C:\\P"}, "a": 1 })", nullptr},
        {LR"({})", LR"({ "common": {"language": "en-US"} })", nullptr},
        {LR"({"common":[]})", LR"({"a":[1, 2]})", nullptr},
        // The file names its own folder and an elevated start: the installation's values replace them.
        {LR"({"common":{"pluginDir":"C:\\P"}})", LR"({"common":{"pluginDir":"\\\\evil\\x","runAsAdmin":true},"b":2})",
         LR"({"common":{"pluginDir":"C:\\P"},"b":2})"},
        // The installation has them, the file does not (or has no "common" object).
        {LR"({"common":{"runAsAdmin":true}})", LR"({"b":2})", LR"({"b":2,"common":{"runAsAdmin":true}})"},
        {LR"({"common":{"runAsAdmin":true}})", LR"({"common":"x"})", LR"({"common":{"runAsAdmin":true}})"},
        // Component sources and release and update addresses decide which code and servers are trusted.
        {LR"({})",
         LR"({"components":{"sha256":["ab"],"serviceHosts":{"dict":"http://x"}},"features":{"a":1,)"
         LR"("dorn.releaseBase":"http://x","updateFeedUrl":"http://x/f","dorn.updateFeedUrl":"http://x/d"}})",
         LR"({"features":{"a":1}})"},
        {LR"({"components":{"mirrors":["https://m/"]},"features":{"updateFeedUrl":"https://u"}})",
         LR"({"features":{"a":1}})",
         LR"({"features":{"a":1,"updateFeedUrl":"https://u"},"components":{"mirrors":["https://m/"]}})"},
    };
    for (auto& c : cases) {
        Rt::JsonObject current = Rt::JsonObject::Parse(c.current);
        Rt::JsonObject imported = Rt::JsonObject::Parse(c.imported);
        EXPECT_EQ(importTextKeepingInstallation(c.imported, imported, current), c.written ? c.written : c.imported)
            << c.imported;
    }
}
