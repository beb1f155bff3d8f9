/*
 * Gives each test its own Setting, so code that goes through Setting::instance works on scratch
 * folders instead of the user's. SetUp creates the folders, builds the Setting, redirects its
 * cache and then installs it; TearDown only clears the global pointer. The helpers let a test
 * place files in the tree and read back what was saved.
 */
#pragma once
// A Setting whose data, cache and screenshot folders lie in a scratch folder, installed as Setting::instance.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <memory>
#include <string>
#include <vector>

#include "Core/Setting.h"
#include "Core/TextFile.h"
#include "Support/TestUtil.h"

class TempSettingTest : public testing::Test {
protected:
    // Declared before setting, so it is destroyed after it and the folders outlast the Setting.
    TestUtil::TempDir root;
    std::unique_ptr<Setting> setting;

    std::wstring dataDir() const { return root.file(L"data"); }
    std::wstring cacheDir() const { return root.file(L"cache\\Korvane\\Cache"); }
    std::wstring shotDir() const { return root.file(L"shots"); }

    void SetUp() override {
        CreateDirectoryW(dataDir().c_str(), nullptr);
        CreateDirectoryW(root.file(L"exe").c_str(), nullptr);
        CreateDirectoryW(shotDir().c_str(), nullptr);
        setting = std::make_unique<Setting>(dataDir(), root.file(L"exe"));
        setting->cacheDirPath = cacheDir();
        Setting::instance = setting.get();
        setting->setFeatureString(L"screenshotDir", shotDir());
    }
    void TearDown() override { Setting::instance = nullptr; }

    // local.json as it is on disk: its first two bytes and its parsed text.
    Rt::JsonObject localOnDisk(bool* utf16 = nullptr) {
        std::string bytes = TestUtil::readFileBytes(setting->localPath());
        if (utf16) *utf16 = bytes.size() >= 2 && uint8_t(bytes[0]) == 0xFF && uint8_t(bytes[1]) == 0xFE;
        std::wstring text;
        readTextFile(setting->localPath(), text);
        Rt::JsonObject doc;
        EXPECT_TRUE(Rt::JsonObject::TryParse(text, doc)) << "local.json does not parse";
        return doc;
    }
    std::wstring makeFile(const std::wstring& path, const std::string& bytes = "x") {
        size_t cut = path.find_last_of(L'\\');
        // Creates all missing parent folders and needs a full path.
        SHCreateDirectoryExW(nullptr, path.substr(0, cut).c_str(), nullptr);
        TestUtil::writeFileBytes(path, bytes);
        return path;
    }
};
