// Loading the test plug-in in this process: the introduction, failures that free the DLL, the component folder,
// commands, hang calls and the quick-hang entry point.
#include "PluginFixture.h"

#include "Clipboard/ClipboardStore.h"
#include "Core/HistoryStore.h"
#include "Core/ImageFile.h"
#include "Nimb/Files.h"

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
