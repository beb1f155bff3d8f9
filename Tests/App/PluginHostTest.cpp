// Loading the test plug-in in this process: the introduction, failures that free the DLL, the component folder,
// commands, hang calls and the quick-hang entry point.
#include "PluginFixture.h"

#include "Clipboard/ClipboardStore.h"
#include "Core/HistoryStore.h"
#include "Core/ImageFile.h"
#include "Nimb/Files.h"
#include "Nimb/Lang.h"

TEST_F(PluginTest, FirstLoadSendsTheIntroductionOnceThenAMarkerSendsItAgain) {
    install();
    PluginHost::load();
    ASSERT_TRUE(PluginHost::isActive());
    PluginHost::load();  // already active: nothing
    EXPECT_EQ(countCalls("init 6 1"), 1);
    EXPECT_EQ(countCalls("command dorn.intro"), 1);
    EXPECT_TRUE(setting->getFeatureBool(L"dorn.install_seen", false));
    EXPECT_EQ(PluginHost::pluginVersion(), L"9.8.7");

    // Seen already: a second load is silent.
    PluginHost::unload();
    EXPECT_FALSE(PluginHost::isActive());
    EXPECT_EQ(PluginHost::state.module, nullptr);
    EXPECT_EQ(countCalls("shutdown"), 1);
    PluginHost::unload();  // nothing loaded: nothing happens
    EXPECT_EQ(countCalls("shutdown"), 1);
    PluginHost::load();
    EXPECT_EQ(countCalls("command dorn.intro"), 1);
    EXPECT_EQ(PluginHost::pluginVersion(), L"9.8.7");

    // The package's marker brings the introduction back once and is removed.
    PluginHost::unload();
    TestUtil::writeFileBytes(dornDir() + L"\\.show-intro", "");
    PluginHost::load();
    EXPECT_EQ(countCalls("command dorn.intro"), 2);
    EXPECT_FALSE(pathExists(dornDir() + L"\\.show-intro"));
}

TEST_F(PluginTest, AFailedLoadFreesTheDllAndLeavesItInstalled) {
    struct Case {
        const wchar_t* dll;
        bool failInit;
    };
    for (const Case& c : {Case{L"test_dorn.dll", true}, Case{L"test_dorn_noentry.dll", false}}) {
        SCOPED_TRACE(testing::Message() << std::string(c.dll, c.dll + wcslen(c.dll)));
        install(c.dll);
        if (c.failInit) TestUtil::writeFileBytes(dornDir() + L"\\fail-init", "");
        PluginHost::load();
        EXPECT_FALSE(PluginHost::isActive());
        EXPECT_EQ(PluginHost::state.module, nullptr);
        EXPECT_EQ(GetModuleHandleW((dornDir() + L"\\dorn.dll").c_str()), nullptr);  // freed again
        EXPECT_TRUE(isDornInstalled());
        EXPECT_EQ(PluginHost::pluginVersion(), L"");
        EXPECT_FALSE(setting->getFeatureBool(L"dorn.install_seen", false));
        DeleteFileW((dornDir() + L"\\fail-init").c_str());
        DeleteFileW((dornDir() + L"\\calls.txt").c_str());
    }

    // No dorn folder at all: not installed, nothing loaded.
    DeleteFileW((dornDir() + L"\\dorn.dll").c_str());
    RemoveDirectoryW(dornDir().c_str());
    EXPECT_FALSE(isDornInstalled());
    PluginHost::load();
    EXPECT_FALSE(PluginHost::isActive());
}

TEST_F(PluginTest, ComponentFolderFallsBackToFoldersOfTheProgram) {
    EXPECT_EQ(pluginDir(), componentDir());
    // A configured folder that does not exist: "plugin" inside the data folder (none beside the test program).
    setting->setPluginDir(root.file(L"missing"));
    ASSERT_FALSE(folderExists(moduleFolder() + L"\\plugin"));
    EXPECT_EQ(pluginDir(), dataDir() + L"\\plugin");
    // Without a Setting: the absolute folder beside the program, never a path relative to the current folder.
    Setting::instance = nullptr;
    EXPECT_EQ(pluginDir(), moduleFolder() + L"\\plugin");
    Setting::instance = setting.get();
}

TEST_F(PluginTest, CommandsPreviewAndHangCallsReachThePlugin) {
    // Without a plug-in the preview flag is stored all the same.
    PluginHost::setPreview(true);
    EXPECT_TRUE(PluginHost::state.previewActive);
    loadPlugin();
    EXPECT_EQ(pluginFn<int (*)()>("TestPreviewActive")(), 1);
    EXPECT_EQ(pluginFn<int (*)()>("TestThemeOverride")(), -1);
    PluginHost::setPreview(false);
    EXPECT_EQ(countCalls("command dorn.preview"), 1);
    EXPECT_EQ(pluginFn<int (*)()>("TestPreviewActive")(), 0);
    PluginHost::sendCommand(L"dorn.toggle");
    EXPECT_EQ(countCalls("command dorn.toggle"), 1);

    // A new capture in the history reaches hang.
    std::wstring shot = shotDir() + L"\\capture.png";
    std::vector<uint8_t> pixels(4 * 4 * 4, 0x80);
    ASSERT_TRUE(saveImageFile(shot, 4, 4, pixels.data(), 0));
    setting->addHistoryItem(shot, 4, 4, L"capture");
    EXPECT_EQ(countCalls("hang " + utf8(shot)), 1);

    PluginHost::quickHangFile(shot);
    EXPECT_EQ(countCalls("quickHang " + utf8(shot)), 1);
}

// Every call into the plug-in leaves a marker naming it in the plug-in's folder while it runs (a crash leaves it
// behind); the marker goes when the call returns.
TEST_F(PluginTest, EveryCallIntoThePluginIsMarkedByNameWhileItRuns) {
    install();
    TestUtil::writeFileBytes(dornDir() + L"\\note-marker", "");
    PluginHost::load();
    ASSERT_TRUE(PluginHost::isActive());
    std::wstring shot = root.file(L"shot.png");
    PluginHost::sendCommand(L"dorn.toggle");
    PluginHost::hangFile(shot);
    PluginHost::quickHangFile(shot);
    PluginHost::quickHangFiles({shot});
    PluginHost::quickHangText(L"words");
    PluginHost::unload();
    const std::string path = utf8(shot);
    EXPECT_EQ(calls(), (std::vector<std::string>{
                           "init 6 1", "marker start",
                           "command dorn.intro", "marker command dorn.intro",
                           "command dorn.toggle", "marker command dorn.toggle",
                           "hang " + path, "marker hang",
                           "quickHang " + path, "marker quickHang",
                           "quickHangEntry 2 1", "quickHangPath " + path, "marker KorvaneDornQuickHang",
                           "quickHangEntry 0 0", "quickHangText words", "marker KorvaneDornQuickHang",
                           "shutdown", "marker shutdown"}));
    EXPECT_FALSE(pathExists(dornDir() + L"\\.calling"));
}

// A marker left by a crash: the plug-in is not started, and why names the call; installing it again starts it.
TEST_F(PluginTest, APluginThatCrashedInACallIsNotStartedAgain) {
    Lang::load(L"en-US");
    install();
    const wchar_t* const atStart = L"Korvane Dorn crashed or stopped responding the last time it started, so it was not "
                                   L"started again. Remove it and install it again.";
    const struct {
        const char* marker;
        std::wstring why;
    } cases[] = {
        {"", atStart},
        {"start", atStart},
        {"command dorn.toggle", L"Korvane Dorn crashed or stopped responding the last time the program called it "
                                L"(command dorn.toggle), so it was not started again. Remove it and install it again."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.marker);
        TestUtil::writeFileBytes(dornDir() + L"\\.calling", c.marker);
        PluginHost::load();
        EXPECT_FALSE(PluginHost::isActive());
        EXPECT_EQ(calls(), std::vector<std::string>{});
        EXPECT_EQ(PluginHost::loadError(), c.why);
    }
    PluginHost::forgetFailedStart(dornDir());
    PluginHost::load();
    EXPECT_TRUE(PluginHost::isActive());
    EXPECT_EQ(PluginHost::loadError(), L"");
}

TEST_F(PluginTest, QuickHangOfFilesCallsTheEntryPointOnlyWithFiles) {
    EXPECT_FALSE(PluginHost::quickHangFiles({L"C:\\a.txt"}));  // nothing loaded
    loadPlugin();
    EXPECT_FALSE(PluginHost::quickHangFiles({}));
    EXPECT_EQ(countCalls("quickHangEntry 2 0"), 0);
    EXPECT_TRUE(PluginHost::quickHangFiles({L"C:\\a.txt", L"C:\\b.png"}));
    std::vector<std::string> lines = calls();
    std::vector<std::string> tail(lines.end() - 3, lines.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"quickHangEntry 2 2", "quickHangPath C:\\a.txt", "quickHangPath C:\\b.png"}));
}

TEST_F(PluginTest, QuickHangLatestPrefersAClipboardImageWithItsFile) {
    std::vector<uint8_t> pixels(2 * 2 * 4, 0xFF);
    std::wstring gone = root.file(L"gone.png"), kept = root.file(L"kept.png"), shot = shotDir() + L"\\shot.png";
    ASSERT_TRUE(saveImageFile(kept, 2, 2, pixels.data(), 0));
    ASSERT_TRUE(saveImageFile(shot, 2, 2, pixels.data(), 0));
    ASSERT_TRUE(saveImageFile(gone, 2, 2, pixels.data(), 0));
    // Newest first: an image whose file is gone, a text, then an older image with its file.
    std::vector<Setting::ClipboardItem> items(3);
    items[0] = {L"c3", L"image", L"", gone, {}, 2, 2, 3000};
    items[1] = {L"c2", L"text", L"note", L"", {}, 0, 0, 2000};
    items[2] = {L"c1", L"image", L"", kept, {}, 2, 2, 1000};
    ClipboardStore::of(*setting).saveClipboardItems(items);
    DeleteFileW(gone.c_str());
    setting->addHistoryItem(shot, 2, 2, L"capture");  // newer than every clipboard item
    loadPlugin();
    DeleteFileW((dornDir() + L"\\calls.txt").c_str());
    PluginHost::quickHangLatest();
    EXPECT_EQ(calls(), std::vector<std::string>{"hang " + utf8(kept)});

    // Without clipboard images the newest history file goes.
    ClipboardStore::of(*setting).saveClipboardItems({items[1]});
    DeleteFileW((dornDir() + L"\\calls.txt").c_str());
    PluginHost::quickHangLatest();
    EXPECT_EQ(calls(), std::vector<std::string>{"hang " + utf8(shot)});
}
