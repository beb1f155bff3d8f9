#pragma once
// A scratch component folder (its name holds an apostrophe and CJK) under a scratch Setting, with helpers that
// install the engine stand-in and directions by hand.
#include <windows.h>
#include <shlobj.h>

#include <filesystem>
#include <string>

#include "Core/TempSetting.h"
#include "Translate/OfflineTranslator.h"
#include "Translate/TranslateConfigFile.h"
#include "Translate/TranslatePacks.h"

class TranslateFixture : public TempSettingTest {
protected:
    std::wstring plugin;

    void SetUp() override {
        TempSettingTest::SetUp();
        plugin = root.file(L"plug'in \x63D2\x4EF6");
        CreateDirectoryW(plugin.c_str(), nullptr);
        setting->setPluginDir(plugin);
    }
    void TearDown() override {
        unloadOfflineTranslator();
        TempSettingTest::TearDown();
    }

    // Copies a stand-in built beside the test program in as the engine library.
    void installEngine(const wchar_t* builtName = L"bergamot_double.dll") {
        SHCreateDirectoryExW(nullptr, translateDir().c_str(), nullptr);
        ASSERT_TRUE(CopyFileW((TestUtil::moduleDir() + L"\\" + builtName).c_str(), offlineEngineDllPath().c_str(), FALSE));
    }
    // A direction folder with its files (more than 64 bytes each) and configuration, as a download leaves it.
    void installDirection(const std::wstring& pair, bool withConfig = true) {
        std::wstring dir = translateDirectionDir(pair);
        std::string bytes(100, 'm');
        makeFile(dir + L"\\model.x.intgemm.alphas.bin", bytes);
        makeFile(dir + L"\\lex.50.50.x.s2t.bin", bytes);
        makeFile(dir + L"\\vocab.x.spm", bytes);
        if (withConfig)
            writeTranslateConfig(dir + L"\\config.intgemm8bitalpha.yml", L"model.x.intgemm.alphas.bin", L"vocab.x.spm",
                                 L"vocab.x.spm", L"lex.50.50.x.s2t.bin");
    }
    // What the stand-in engine has recorded so far.
    std::string engineLog() const { return TestUtil::readFileBytes(translateDir() + L"\\bergamot-double.log"); }
    void clearEngineLog() const { DeleteFileW((translateDir() + L"\\bergamot-double.log").c_str()); }
};
