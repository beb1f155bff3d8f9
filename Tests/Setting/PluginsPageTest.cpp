// The plug-ins page in the real settings centre: the Dorn installer against a local release server, removals,
// the component-folder choice and move, and the installed-components summary.
#include <filesystem>
#include <map>

#include "CentreFixture.h"
#include "Core/ComponentSeal.h"
#include "Core/ComponentSources.h"
#include "Nimb/Tip.h"
#include "Ocr/ZipMaker.h"
#include "Plugin/PluginHost.h"
#include "Setting/ConfigTransfer.h"
#include "Setting/WinSettingPlugins.h"
#include "Support/ComponentTestSupport.h"
#include "Support/LocalHttpServer.h"
#include "Translate/OfflineTranslator.h"
#include "Translate/TranslatePacks.h"

namespace fs = std::filesystem;
using TestUtil::LocalHttpServer;

namespace {

// Paths below the /repo base that SetUp stores in the settings. The latest asset is the first
// choice and the versioned one the fallback; both must match exactly what the page requests,
// version included.
const char* kLatest = "/repo/releases/latest/download/Korvane-Dorn.zip";
const char* kVersioned = "/repo/releases/download/v0.1.2/Korvane-Dorn-v0.1.2.zip";

// Every file below a folder with its bytes.
std::map<std::wstring, std::string> snapshot(const std::wstring& folder) {
    std::map<std::wstring, std::string> files;
    std::error_code ec;
    // The error_code overloads report a missing folder without throwing, which gives an empty map.
    // Folders themselves are not recorded, and the keys are full paths, so two snapshots compare
    // only when taken of the same place.
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file()) files[it->path().wstring()] = TestUtil::readFileBytes(it->path().wstring());
    return files;
}

}  // namespace

// Runs the real page against a temporary component folder and a local server. SetUp redirects the
// release base, the folder picker and the shell opener; serve publishes an archive and, if asked,
// registers its digest; the install then runs in the background while waitIdle pumps messages
// until the card is free.
class PluginsPageTest : public CentreTest {
protected:
    LocalHttpServer server;
    std::wstring plugin;
    // Digests registered so far. The complete list is handed over on each call, so archives served
    // earlier in a test stay known.
    std::vector<std::wstring> digests;
    std::vector<std::wstring> picks;  // folders the picker answers, in turn

    void SetUp() override {
        CentreTest::SetUp();
        // Starts with no digest allowed, so an archive is accepted only after serve has registered
        // it.
        TestUtil::allowComponentDigests({});
        // A quote in the component folder's path.
        plugin = root.file(L"plug'in");
        CreateDirectoryW(plugin.c_str(), nullptr);
        setting->setPluginDir(plugin);
        setting->setFeatureString(L"dorn.releaseBase", server.url("/repo"));
        WinSettingPlugins::pickFolder = [this](HWND, const std::wstring&) {
            // Calling front on an empty vector is undefined, so a picker with no answers left
            // returns an empty path.
            if (picks.empty()) return std::wstring();
            std::wstring next = picks.front();
            picks.erase(picks.begin());
            return next;
        };
        WinSettingPlugins::openShell = [this](const std::wstring& target) { opened.push_back(target); };
    }
    void TearDown() override {
        // Windows does not delete a library while it is loaded, so the plug-in has to go before
        // its folder can be cleaned up.
        PluginHost::unload();
        CentreTest::TearDown();
    }
    // Without a name this is the plug-in's folder itself.
    std::wstring dorn(const std::wstring& name = L"") const { return plugin + L"\\dorn" + (name.empty() ? L"" : L"\\" + name); }

    // The test plug-in padded to size bytes.
    static std::string library(size_t size = 150000) {
        std::string dll = TestUtil::readFileBytes(TestUtil::moduleDir() + L"\\test_dorn.dll");
        // The loader ignores bytes appended after a library's image, so the zeros change the size
        // and not the behaviour. A library that is already larger is left whole.
        if (dll.size() < size) dll.resize(size, '\0');
        return dll;
    }
    void serve(const char* path, const std::string& zip, bool known = true) {
        server.route(path, {200, zip});
        // Without registration the archive is still served, which is how a download with an
        // unknown digest is produced.
        if (!known) return;
        std::wstring file = root.file(L"digest.zip");
        TestUtil::writeFileBytes(file, zip);
        std::string hex = fileSha256(file);
        // The helper file lies in the same root that the failure test takes snapshots of, so
        // leaving it behind would show up there as a stray file.
        DeleteFileW(file.c_str());
        // Widening character by character is correct because hex digits are plain ASCII.
        digests.push_back(std::wstring(hex.begin(), hex.end()));
        TestUtil::allowComponentDigests(digests);
    }
    WinSettingPlugins* openPage() {
        WinSetting* window = openCentre(SettingPage::Plugins);
        // Null when the window did not open or the page is of another type; the tests assert on it
        // before use.
        return window ? dynamic_cast<WinSettingPlugins*>(window->pluginsPage) : nullptr;
    }
    // Cards are addressed by index: 0 is OCR, 1 translation and 2 the Dorn plug-in. Messages must
    // be pumped while waiting, since a worker's result reaches the page through the UI thread's
    // queue. The layout afterwards brings positions and visibility up to date for the checks.
    void waitIdle(WinSettingPlugins* page, int card) {
        EXPECT_TRUE(TestUtil::pumpUntil([&] { return !page->cards[size_t(card)].busy; }, std::chrono::seconds(90)));
        layOut(*page->window);
    }
    static std::wstring chips(Nimb::Node* row) {
        std::wstring out;
        // Looks at direct children and skips those that are not labels. Each text gets a
        // semicolon, the last one too, so two chips read as "a;b;".
        for (auto& child : row->children)
            if (auto* label = dynamic_cast<Nimb::Label*>(child.get())) out += text(label) + L";";
        return out;
    }
};

TEST_F(PluginsPageTest, InstallReplacesLibraryKeepsDataAndLoadsPlugin) {
    makeFile(dorn(L"dorn.dll"), "old library");
    makeFile(dorn(L"data\\x"), "mine");
    std::string dll = library();
    // The archive carries its own data/x to show that the user's file wins: the library is
    // replaced and res is added, but data keeps "mine".
    serve(kLatest, makeZip({{"dorn/dorn.dll", dll}, {"dorn/data/x", "theirs"}, {"dorn/res/a.txt", "a"}}));
    WinSettingPlugins* page = openPage();
    ASSERT_TRUE(page);
    page->startDornDownload();
    // The card is busy as soon as the call returns, before any message has been pumped.
    EXPECT_TRUE(page->cards[2].busy);
    EXPECT_FALSE(PluginHost::isActive());
    waitIdle(page, 2);

    EXPECT_EQ(TestUtil::readFileBytes(dorn(L"dorn.dll")), dll);
    EXPECT_EQ(TestUtil::readFileBytes(dorn(L"data\\x")), "mine");
    EXPECT_EQ(TestUtil::readFileBytes(dorn(L"res\\a.txt")), "a");
    EXPECT_FALSE(fs::exists(plugin + L"\\_dorn_download.zip"));
    EXPECT_FALSE(fs::exists(plugin + L"\\_dorn_stage"));
    EXPECT_TRUE(PluginHost::isActive());
    EXPECT_EQ(chips(page->dornChips), L"苇栈 v9.8.7;");
    // Passes if the status is hidden, has no layout node or has no text; each of these leaves
    // nothing for the user to read.
    EXPECT_FALSE(page->dornStatus->visual->isVisible() && page->dornStatus->yogaNode && !text(page->dornStatus).empty());
    // The fallback address is not contacted when the first download succeeds.
    EXPECT_EQ(server.hits(kVersioned), 0);
}

TEST_F(PluginsPageTest, FailingLatestAssetFallsBackToVersionedPath) {
    // Nothing is routed for the latest asset, so the first request fails. The counts below show
    // one attempt at each address, without repeats.
    serve(kVersioned, makeZip({{"dorn/dorn.dll", library()}}));
    WinSettingPlugins* page = openPage();
    ASSERT_TRUE(page);
    page->startDornDownload();
    waitIdle(page, 2);
    EXPECT_EQ(server.hits(kLatest), 1);
    EXPECT_EQ(server.hits(kVersioned), 1);
    EXPECT_TRUE(PluginHost::isActive());
    EXPECT_TRUE(page->cards[2].installed);
}

// Every failure shows its message, keeps the installed plug-in byte for byte and writes nothing outside the stage.
TEST_F(PluginsPageTest, FailedInstallsKeepThePreviousVersion) {
    struct Case {
        const char* name;
        // Archive contents as pairs of entry name and bytes.
        std::vector<std::pair<std::string, std::string>> entries;  // empty: nothing is served
        bool known;
        // Key of the expected message, looked up through tr so that the test does not depend on
        // the language.
        const wchar_t* key;
    };
    std::string big = library();
    const Case cases[] = {
        {"both assets fail", {}, true, L"setting.plugDornDownloadFailed"},
        {"unknown digest", {{"dorn/dorn.dll", big}}, false, L"setting.plugDornUnknownDigest"},
        {"50 KB library", {{"dorn/dorn.dll", std::string(50 * 1024, 'x')}}, true, L"setting.plugDornInstallFailed"},
        {"entry above the stage", {{"dorn/dorn.dll", big}, {"../x.dll", "evil"}}, true, L"setting.plugDornInstallFailed"},
        // "extra" is a file in the installed plug-in, so the copy fails after dorn.dll was replaced.
        {"copy fails part-way", {{"dorn/dorn.dll", big}, {"dorn/extra/f.txt", "f"}}, true, L"setting.plugDornInstallFailed"},
    };
    // One page serves all the cases, so a failed install must also leave it able to start the next
    // one.
    WinSettingPlugins* page = openPage();
    ASSERT_TRUE(page);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(plugin);
        makeFile(dorn(L"dorn.dll"), "old library");
        makeFile(dorn(L"extra"), "old extra");
        makeFile(dorn(L"data\\x"), "mine");
        // Taken before the archive is served and compared with the state after the failure, so any
        // file added, changed or lost under the root is noticed.
        auto before = snapshot(root.file(L""));
        // Routes outlive a case, so both are reset first; otherwise the archive of the previous
        // case would still be delivered.
        server.route(kLatest, {404, ""});
        server.route(kVersioned, {404, ""});
        if (!c.entries.empty()) serve(kLatest, makeZip(c.entries), c.known);
        page->startDornDownload();
        waitIdle(page, 2);
        EXPECT_EQ(text(page->dornStatus), tr(c.key)) << server.hits(kLatest) << " " << server.hits(kVersioned);
        // Also covers the archive entry with the parent path: one level above the stage is the
        // component folder, so a file escaping to there would be an extra key in the second
        // snapshot.
        EXPECT_EQ(snapshot(root.file(L"")), before);
        EXPECT_FALSE(fs::exists(plugin + L"\\_dorn_stage"));
        EXPECT_FALSE(fs::exists(root.file(L"x.dll")));
    }
}

// A configuration file from elsewhere that names the archive's digest, another release base and another component
// folder: after the import and the start that follows it, nothing of that archive is installed.
TEST_F(PluginsPageTest, ImportedComponentDigestInstallsNothing) {
    std::string zip = makeZip({{"dorn/dorn.dll", library()}});
    // Served without registering the digest, so the imported file is the one thing that names it.
    serve(kLatest, zip, false);
    std::wstring archive = root.file(L"digest.zip");
    TestUtil::writeFileBytes(archive, zip);
    std::string hex = fileSha256(archive);
    std::wstring elsewhere = root.file(L"elsewhere");
    CreateDirectoryW(elsewhere.c_str(), nullptr);
    // Stringify adds the quotes and escapes the backslashes of the path, which would break the
    // JSON if pasted in raw; the digest is plain hex and needs neither. The opacity is an ordinary
    // setting that must come through, to prove that the import was applied at all.
    std::string imported = R"({"components":{"sha256":[")" + hex + R"("]},"common":{"pluginDir":)" +
                           Nimb::toUtf8(Rt::JsonValue::CreateStringValue(elsewhere).Stringify()) +
                           R"(},"features":{"dorn.releaseBase":"http://127.0.0.1:9/none","pinOpacity":40}})";
    TestUtil::writeFileBytes(root.file(L"shared.json"), imported);
    ASSERT_TRUE(importConfigFile(*setting, root.file(L"shared.json")));

    // The next start reads what the import wrote.
    Setting::instance = nullptr;
    // The new object is complete before the assignment destroys the old one. The static pointer
    // was cleared first and is set again afterwards, so it does not point at a destroyed object in
    // between.
    setting = std::make_unique<Setting>(dataDir(), root.file(L"exe"));
    setting->cacheDirPath = cacheDir();
    Setting::instance = setting.get();
    EXPECT_EQ(setting->getFeatureInt(L"pinOpacity", 0), 40);
    // The imported folder was ignored, although the opacity from the same file was taken over.
    EXPECT_EQ(pluginDir(), plugin);
    auto known = componentSources().sha256;
    EXPECT_EQ(std::find(known.begin(), known.end(), hex), known.end());

    WinSettingPlugins* page = openPage();
    ASSERT_TRUE(page);
    page->startDornDownload();
    waitIdle(page, 2);
    EXPECT_EQ(text(page->dornStatus), tr(L"setting.plugDornUnknownDigest"));
    EXPECT_EQ(server.hits(kLatest), 1);  // from this installation's release base
    EXPECT_FALSE(fs::exists(dorn(L"dorn.dll")));
    EXPECT_FALSE(fs::exists(elsewhere + L"\\dorn"));
    EXPECT_FALSE(PluginHost::isActive());
}

// As administrator the program loads a component only while its libraries are the ones the elevated install
// recorded: a changed or added library in the user-writable folder is refused before anything of it is loaded.
TEST_F(PluginsPageTest, ElevatedLoadRefusesLibrariesChangedAfterInstall) {
    // A global hook that decides whether loads are checked; it is saved here and put back at the
    // end for later tests. It must already answer true during the install, because a plug-in
    // installed without it is refused, as the "not installed as administrator" case further down
    // shows.
    auto savedCheck = componentLoadsChecked;
    componentLoadsChecked = [] { return true; };
    std::string dll = library();
    serve(kLatest, makeZip({{"dorn/dorn.dll", dll}}));
    WinSettingPlugins* page = openPage();
    ASSERT_TRUE(page);
    page->startDornDownload();
    waitIdle(page, 2);
    EXPECT_TRUE(PluginHost::isActive());

    PluginHost::unload();
    std::string changed = dll;
    // Flips one bit of the last byte. The size stays the same, so only a comparison of the
    // contents can notice it.
    changed.back() ^= 1;
    TestUtil::writeFileBytes(dorn(L"dorn.dll"), changed);
    // The guard's message must name the library that differs.
    EXPECT_NE(ComponentLoadGuard(dorn(L"dorn.dll")).error().find(L"dorn.dll"), std::wstring::npos);
    PluginHost::load();
    EXPECT_FALSE(PluginHost::isActive());

    // The recorded library is put back first, so the added file is the one remaining reason to
    // refuse.
    TestUtil::writeFileBytes(dorn(L"dorn.dll"), dll);
    TestUtil::writeFileBytes(dorn(L"helper.dll"), "planted");
    PluginHost::load();
    EXPECT_FALSE(PluginHost::isActive());

    DeleteFileW(dorn(L"helper.dll").c_str());
    // A refusal is not remembered: once the folder matches the record again, the plug-in loads.
    PluginHost::load();
    EXPECT_TRUE(PluginHost::isActive());
    PluginHost::unload();

    // Without elevation the files are loaded as they are.
    componentLoadsChecked = [] { return false; };
    // The unload above released the file, so it can be overwritten. That the changed library loads
    // here also shows that the earlier refusal came from the check and not from a damaged file.
    TestUtil::writeFileBytes(dorn(L"dorn.dll"), changed);
    PluginHost::load();
    EXPECT_TRUE(PluginHost::isActive());
    componentLoadsChecked = savedCheck;
}

TEST_F(PluginsPageTest, RemovalResetsIntroKeysAndDeletesFolder) {
    makeFile(dorn(L"dorn.dll"), library());
    makeFile(dorn(L"data\\x"), "mine");
    setting->setFeatureBool(L"dorn.install_seen", true);
    setting->setFeatureBool(L"dorn.intro_v2", true);
    PluginHost::load();
    ASSERT_TRUE(PluginHost::isActive());
    WinSettingPlugins* page = openPage();
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->cards[2].installed);
    EXPECT_EQ(text(page->summary), L"1 components installed");
    // Asks before removing, and the answer below confirms it.
    page->deleteCard(2);
    EXPECT_EQ(answer(true), tr(L"setting.plugDelDornConfirm"));
    settle(100);
    EXPECT_FALSE(PluginHost::isActive());
    // The fallback is true, so a missing entry would fail: the flag has to be stored as false.
    EXPECT_FALSE(setting->getFeatureBool(L"dorn.install_seen", true));
    EXPECT_FALSE(setting->getFeatureBool(L"dorn.intro_v2", true));
    // Removal takes the user's data folder along, unlike a reinstall, which keeps it.
    EXPECT_FALSE(fs::exists(dorn()));
    EXPECT_FALSE(page->cards[2].installed);
    EXPECT_EQ(text(page->summary), L"0 components installed");
}

// An installed plug-in that did not start: its card says why in words, and installing it again starts it.
TEST_F(PluginsPageTest, PluginThatDidNotStartSaysWhy) {
    struct Case {
        const char* name;
        std::string dll;
        // Null when the library stands alone. The file is created empty, so its name and presence
        // are what count.
        const wchar_t* beside;  // a file beside the library
        bool elevated;
        const wchar_t* key;
    };
    std::string noEntry = TestUtil::readFileBytes(TestUtil::moduleDir() + L"\\test_dorn_noentry.dll");
    // Three rows use the same good library: an empty file beside it or the elevation check alone
    // decides why it does not start. The other two spoil the library itself.
    const Case cases[] = {
        {"init fails", library(), L"fail-init", false, L"setting.plugDornInitFailed"},
        {"no entry point", noEntry, nullptr, false, L"setting.plugDornBroken"},
        {"damaged library", "MZ" + std::string(150000, 'x'), nullptr, false, L"setting.plugDornBroken"},
        {"not installed as administrator", library(), nullptr, true, L"setting.plugDornRefused"},
        // Left by a start that crashed or hung inside the plug-in (the program journey shows how).
        {"failed to start last time", library(), L".calling", false, L"setting.plugDornCrashed"},
    };
    auto savedCheck = componentLoadsChecked;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dorn());
        makeFile(dorn(L"dorn.dll"), c.dll);
        if (c.beside) makeFile(dorn(c.beside), "");
        // Applies to the load alone and is restored right after it, before the page is built. The
        // lambda refers to the loop's case, so it must not outlive the iteration.
        componentLoadsChecked = [&c] { return c.elevated; };
        PluginHost::load();
        componentLoadsChecked = savedCheck;
        EXPECT_FALSE(PluginHost::isActive());
        openCentre(SettingPage::About);  // the page is built anew
        WinSettingPlugins* page = openPage();
        ASSERT_TRUE(page);
        // Installed and running are separate states: the files are there, so the card stays
        // installed while the status gives the cause.
        EXPECT_TRUE(page->cards[2].installed);
        EXPECT_TRUE(page->dornStatus->visual->isVisible());
        EXPECT_EQ(text(page->dornStatus), tr(c.key));
    }

    // Installed again from the catalogue, the plug-in starts and the cause goes.
    serve(kLatest, makeZip({{"dorn/dorn.dll", library()}}));
    WinSettingPlugins* page = openPage();
    ASSERT_TRUE(page);
    page->startDornDownload();
    waitIdle(page, 2);
    EXPECT_TRUE(PluginHost::isActive());
    EXPECT_FALSE(page->dornStatus->visual->isVisible());
    EXPECT_FALSE(fs::exists(dorn(L".calling")));
}

TEST_F(PluginsPageTest, SummaryCountsLeftOverOcrFolder) {
    WinSettingPlugins* page = openPage();
    ASSERT_TRUE(page);
    EXPECT_EQ(text(page->summary), L"0 components installed");
    makeFile(plugin + L"\\ocr-bin\\engine.dll");
    // The page does not notice the new folder by itself; the summary is recounted on refresh.
    page->refreshState();
    EXPECT_EQ(text(page->summary), L"1 components installed");

    // The folder button beside the summary explains itself on hover.
    page->folderButton->hoverEnterEvent.invoke(page->folderButton);
    EXPECT_EQ(page->tip->anchor, page->folderButton);
    EXPECT_EQ(page->tip->text, tr(L"setting.pluginsCustomDirTip"));
}

TEST_F(PluginsPageTest, FolderChoicePlacesComponentFolder) {
    std::wstring x = root.file(L"X");
    struct Case {
        std::wstring picked, expected;
    };
    // The paths need not exist, since only the text is worked out. A plain folder gets both levels
    // appended, one already named korvane in any letter case gets just the last, and a complete
    // path stays as it is apart from its trailing backslash.
    for (const Case& c : {Case{x, x + L"\\Korvane\\plugin"}, Case{x + L"\\korvane", x + L"\\korvane\\plugin"},
                          Case{x + L"\\Korvane\\plugin\\", x + L"\\Korvane\\plugin"}})
        EXPECT_EQ(componentFolderFor(c.picked), c.expected) << c.picked;

    WinSettingPlugins* page = openPage();
    ASSERT_TRUE(page);
    CreateDirectoryW((plugin + L"\\sub").c_str(), nullptr);
    // A target inside the present component folder is turned down, as the move would copy the
    // folder into itself. The stored folder stays unchanged.
    picks = {plugin + L"\\sub"};
    page->choosePluginDir();
    EXPECT_EQ(answer(true), tr(L"setting.pluginsDirNested"));
    EXPECT_EQ(setting->getPluginDir(), plugin);
}

TEST_F(PluginsPageTest, MoveStoresNewFolderReloadsPluginAndRemovesCopiedFiles) {
    makeFile(dorn(L"dorn.dll"), library());
    makeFile(dorn(L"data\\x"), "mine");
    // The plug-in is running when the move starts, so it has to be released before the old folder
    // can disappear, and started again from the new one.
    PluginHost::load();
    WinSettingPlugins* page = openPage();
    ASSERT_TRUE(page);
    std::wstring x = root.file(L"X");
    CreateDirectoryW(x.c_str(), nullptr);
    picks = {x};
    page->choosePluginDir();
    // Fatal, because the checks below read the new folder, which is complete only once the move
    // has ended.
    ASSERT_TRUE(TestUtil::pumpUntil([&] { return !page->moving; }, std::chrono::seconds(60)));
    std::wstring target = x + L"\\Korvane\\plugin";
    EXPECT_EQ(setting->getPluginDir(), target);
    EXPECT_EQ(TestUtil::readFileBytes(target + L"\\dorn\\data\\x"), "mine");
    EXPECT_TRUE(PluginHost::isActive());
    // The old folder may still be there when the move reports its end, so its removal gets a wait
    // of its own.
    EXPECT_TRUE(TestUtil::pumpUntil([&] { return !fs::exists(plugin); }, std::chrono::seconds(30)));
}

// The old folder loses only what the move copied: a file written after the copy stays.
TEST(ComponentFolderMove, RemovalKeepsWhatWasNotCopied) {
    TestUtil::TempDir dir;
    std::wstring source = dir.file(L"old"), target = dir.file(L"new");
    fs::create_directories(source + L"\\a\\b");
    TestUtil::writeFileBytes(source + L"\\a\\b\\f.txt", "f");
    TestUtil::writeFileBytes(source + L"\\g.txt", "g");
    std::vector<std::wstring> copied;
    std::vector<int> percents;
    // An empty result means success. The list receives what was copied and is the sole basis for
    // the removal below.
    ASSERT_EQ(copyComponentFolder(source, target, [&](int p) { percents.push_back(p); }, &copied), L"");
    // Two files of one byte each, so the first brings the copy to 50 and the second to 100.
    EXPECT_EQ(percents, std::vector<int>({50, 100}));
    EXPECT_EQ(TestUtil::readFileBytes(target + L"\\a\\b\\f.txt"), "f");
    // Written between copy and removal, into a folder that was itself copied.
    TestUtil::writeFileBytes(source + L"\\a\\late.txt", "late");
    removeCopiedEntries(source, copied);
    EXPECT_EQ(TestUtil::readFileBytes(source + L"\\a\\late.txt"), "late");
    EXPECT_FALSE(fs::exists(source + L"\\g.txt"));
    // The subfolder b is empty after its file goes and is removed, while a stays because late.txt
    // is still in it.
    EXPECT_FALSE(fs::exists(source + L"\\a\\b"));
}

// OCR runs with stand-in downloaders that report full progress; each records the bar as it was when it started.
class OcrRunTest : public PluginsPageTest {
protected:
    // Filled when a download starts, with its kind, its plan and the bar's text at that moment.
    std::vector<std::wstring> calls;  // "runtime 1 @0%" and the like
    WinSettingPlugins* page = nullptr;
    bool runtimeFails = false;
    OcrDone heldDone;  // the last pack download's completion, held back so that 100 % can be seen

    void SetUp() override {
        PluginsPageTest::SetUp();
        setting->setOcrPackVariant(0);
        auto fake = [this](const wchar_t* kind, bool fail) {
            return [this, kind, fail](int plan, OcrProgress progress, OcrDone done) {
                calls.push_back(std::wstring(kind) + L" " + std::to_wstring(plan) + L" @" + text(page->cards[0].action));
                if (fail && runtimeFails) return done(false, L"runtime failed");
                progress(1);
                // The call was counted above, so this holds back the models download that is
                // number expectedCalls. With the initial 0 nothing is held, because the count is
                // at least 1 here. Other calls complete at once, which lets the page go on to its
                // next step.
                if (std::wstring(kind) == L"models" && calls.size() == expectedCalls) heldDone = done;
                else done(true, L"");
            };
        };
        WinSettingPlugins::downloadOcrRuntime = fake(L"runtime", true);
        WinSettingPlugins::downloadOcrModels = fake(L"models", false);
    }
    void TearDown() override {
        WinSettingPlugins::downloadOcrRuntime = OcrRuntimeManager::download;
        WinSettingPlugins::downloadOcrModels = OcrModelManager::download;
        PluginsPageTest::TearDown();
    }
    // Set by a test before the run, at two per plan: one runtime and one models download.
    size_t expectedCalls = 0;
    void installPack(int plan) {
        // Plan 1 is the standard pack; anything else gives the tiny one.
        std::wstring dir = plugin + (plan == 1 ? L"\\ocr-models\\ppocr-v6" : L"\\ocr-models\\ppocr-v6-tiny");
        for (const wchar_t* name : {L"det.lwm", L"cls.lwm", L"rec.lwm", L"ppocr_keys.txt"}) makeFile(dir + L"\\" + name);
        makeFile(dir + L"\\pack.id", plan == 1 ? "ppocrv6-small-1.2.2" : "ppocrv6-tiny-1.2.2");
    }
    // The default version counts as current; an older one, such as 1.0.0, makes the card offer an
    // update.
    void installRuntime(const char* version = "1.2.2") {
        std::wstring dir = plugin + L"\\ocr-runtime\\ppocr-v6";
        makeFile(dir + L"\\lw_ppocr_c.dll", std::string(150000, 'r'));
        makeFile(dir + L"\\runtime.id", version);
    }
    // Runs the download to the held last completion and returns the bar shown then.
    std::wstring runUntilLast() {
        page->startOcrDownload();
        // Also stops when the card becomes idle, so a run that fails early does not wait out the
        // full time.
        TestUtil::pumpUntil([&] { return bool(heldDone) || !page->cards[0].busy; }, std::chrono::seconds(30));
        // Read before the held completion is released, because the finished card no longer shows
        // the progress.
        std::wstring last = text(page->cards[0].action);
        if (heldDone) heldDone(true, L"");
        EXPECT_TRUE(TestUtil::pumpUntil([&] { return !page->cards[0].busy; }, std::chrono::seconds(30)));
        return last;
    }
};

TEST_F(OcrRunTest, TinyInstalledStandardSelectedFetchesBothPlans) {
    installPack(0);
    installRuntime();
    // The tiny pack is on disk while the standard one is chosen, so the run covers both.
    setting->setOcrPackVariant(1);
    setting->setFeatureInt(L"ocrEngine", 2);
    page = openPage();
    ASSERT_TRUE(page);
    expectedCalls = 4;
    EXPECT_EQ(runUntilLast(), L"100%");
    // The chosen plan comes first, then the installed one. Four steps weigh a quarter each, so the
    // third starts at 2 of 4, or 50 %.
    EXPECT_EQ(calls, (std::vector<std::wstring>{L"runtime 1 @0%", L"models 1 @25%", L"runtime 0 @50%", L"models 0 @75%"}));
    // A successful install also switches the engine setting, from 2 back to 0.
    EXPECT_EQ(setting->getFeatureInt(L"ocrEngine", -1), 0);
}

TEST_F(OcrRunTest, NothingInstalledFetchesSelectedPlanOnly) {
    page = openPage();
    ASSERT_TRUE(page);
    expectedCalls = 2;
    EXPECT_EQ(runUntilLast(), L"100%");
    // With a single plan there are two steps, so the models start at half.
    EXPECT_EQ(calls, (std::vector<std::wstring>{L"runtime 0 @0%", L"models 0 @50%"}));
}

TEST_F(OcrRunTest, FailingRuntimeFetchesNoPack) {
    page = openPage();
    ASSERT_TRUE(page);
    runtimeFails = true;
    runUntilLast();
    // The models download is not started after the runtime failed, and the downloader's own
    // message becomes the status below.
    EXPECT_EQ(calls, (std::vector<std::wstring>{L"runtime 0 @0%"}));
    EXPECT_EQ(text(page->ocrStatus), L"runtime failed");
}

// An outdated runtime makes the card installed with the green update glyph, which downloads instead of removing.
TEST_F(OcrRunTest, OutdatedRuntimeOffersUpdate) {
    installPack(0);
    installRuntime("1.0.0");
    page = openPage();
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->cards[0].installed);
    EXPECT_TRUE(page->cards[0].update);
    EXPECT_EQ(text(page->cards[0].remove), L"\uE60A");
    EXPECT_EQ(chips(page->ocrChips), L"PP-OCRv6 轻量;PP-OCRv6 标准;");
    // Four downloads, as in the run for two plans, although just the tiny pack was installed.
    expectedCalls = 4;
    page->cards[0].remove->clickEvent.invoke(page->cards[0].remove);
    // No question is answered before this: the glyph starts the download directly.
    EXPECT_TRUE(page->cards[0].busy);
    TestUtil::pumpUntil([&] { return bool(heldDone); }, std::chrono::seconds(30));
    if (heldDone) heldDone(true, L"");
    TestUtil::pumpUntil([&] { return !page->cards[0].busy; }, std::chrono::seconds(30));
    EXPECT_EQ(calls.size(), 4u);
}

TEST_F(OcrRunTest, RemovingLastPlanDeletesRuntimeAndLegacyFolder) {
    installPack(0);
    installPack(1);
    installRuntime();
    makeFile(plugin + L"\\ocr-bin\\old.dll");
    page = openPage();
    ASSERT_TRUE(page);
    page->removeComponent(0);  // the tiny plan; the standard one keeps the runtime
    EXPECT_FALSE(fs::exists(plugin + L"\\ocr-models\\ppocr-v6-tiny"));
    EXPECT_TRUE(fs::exists(plugin + L"\\ocr-runtime\\ppocr-v6\\lw_ppocr_c.dll"));
    // Removal acts on the plan selected on the page, so the standard one is chosen before the
    // second call.
    page->ocrPlan = 1;
    page->removeComponent(0);
    // With no pack left nothing needs the runtime, so it goes too, together with the older ocr-bin
    // folder, which would otherwise still count as an installed component.
    EXPECT_FALSE(fs::exists(plugin + L"\\ocr-runtime\\ppocr-v6"));
    EXPECT_FALSE(fs::exists(plugin + L"\\ocr-bin"));
    EXPECT_EQ(text(page->summary), L"0 components installed");
}

TEST_F(PluginsPageTest, RemovingLastTranslationPackDeletesTranslateFolder) {
    const TranslatePack* pack = findTranslatePack(L"zh-en");
    ASSERT_TRUE(pack);
    // A pack consists of one folder per translation direction, and each needs a model for the pack
    // to be complete.
    for (const auto& direction : pack->directions) makeFile(translateDirectionDir(direction.pair) + L"\\model.bin");
    makeFile(translateDir() + L"\\engine\\engine.dll");
    WinSettingPlugins* page = openPage();
    ASSERT_TRUE(page);
    page->trPack = 0;
    // Removing the last pack takes the shared engine with it, so the whole folder disappears.
    page->removeComponent(1);
    EXPECT_FALSE(fs::exists(translateDir()));
}

// A worker's result that cannot reach the UI thread (the queue is gone at shutdown) is dropped, never run on the
// worker, where it would touch the page and the settings without a lock.
TEST(PluginsPageQueue, WorkWithoutTheQueueIsDropped) {
    // The instance is global, so it is saved and put back for the tests that follow.
    AppContext* saved = AppContext::instance;
    AppContext::instance = nullptr;
    bool ran = false;
    postToUiThread([&] { ran = true; });
    AppContext::instance = saved;
    EXPECT_FALSE(ran);
}

TEST(PluginsPageTexts, TranslationDownloadStagesNameTheStepThePackAndTheMegabytes) {
    // The expected texts are English, so the language is fixed for the length of this test.
    CoreTest::ScopedLanguage english(L"en-US");
    using Progress = TranslateModelManager::DownloadProgress;
    auto report = [](int stage, const wchar_t* pair, uint64_t done, uint64_t total) {
        Progress p;
        p.stage = stage;
        p.pair = pair;
        p.bytesDone = done;
        p.bytesTotal = total;
        return p;
    };
    // Megabytes are units of 1048576 bytes with one decimal: 1572864 gives 1.5 and 524288 gives
    // 0.5. A total of 0 drops the part after the slash, and with no bytes done either the numbers
    // are left out altogether.
    struct Case {
        Progress progress;
        const wchar_t* text;
    } cases[] = {
        {report(0, L"", 3 * 1048576, 12 * 1048576), L"Downloading engine 3.0 MB / 12.0 MB"},
        {report(0, L"", 1572864, 0), L"Downloading engine 1.5 MB"},  // no length from the server
        {report(0, L"", 0, 0), L"Downloading engine"},
        {report(1, L"", 12 * 1048576, 12 * 1048576), L"Extracting engine"},  // no megabytes while unpacking
        {report(2, L"zh-en", 524288, 2097152), L"Downloading language pack zh-en 0.5 MB / 2.0 MB"},
        {report(3, L"en-zh", 0, 0), L"Extracting language pack en-zh"},
        {report(7, L"", 0, 0), L"Downloading language pack"},  // any other stage
    };
    for (const Case& c : cases) EXPECT_EQ(translationStageText(c.progress), c.text) << c.progress.stage;
}
