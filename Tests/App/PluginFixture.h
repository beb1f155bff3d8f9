#pragma once
// The plug-in host on scratch folders: a Setting whose component folder is a scratch folder, an App with its
// dispatcher queue, and the test plug-in (test_dorn.dll of the build folder) installed as dorn.dll on request.
// The plug-in records every call in calls.txt beside itself.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "Support/TestApp.h"
#include "Core/TempSetting.h"
#include "ImageEdit/WinImageEdit.h"
#include "Nimb/PinMenu.h"
#include "Plugin/EntryCache.h"
#include "Plugin/PluginHost.h"
#include "Support/TestUtil.h"

class PluginTest : public TempSettingTest {
protected:
    TestApp app;
    AppContext* previousApp = nullptr;

    std::wstring componentDir() const { return root.file(L"components"); }
    std::wstring dornDir() const { return componentDir() + L"\\dorn"; }

    void SetUp() override {
        TempSettingTest::SetUp();
        previousApp = AppContext::instance;
        app.dispatcherQueue = Rt::DispatcherQueue::CreateOnCurrentThread();
        AppContext::instance = &app;
        CreateDirectoryW(componentDir().c_str(), nullptr);
        setting->setPluginDir(componentDir());
        setting->setFeatureInt(L"appTheme", 1);
        entryCache = EntryCache{};
    }
    void TearDown() override {
        PluginHost::unload();
        PluginHost::state.previewActive = false;
        PinMenu::close();
        if (WinImageEdit::instance) DestroyWindow(WinImageEdit::instance->hwnd);
        TestUtil::pumpUntil([] { return !WinImageEdit::instance; }, std::chrono::seconds(5));
        entryCache = EntryCache{};
        AppContext::instance = previousApp;
        TempSettingTest::TearDown();
    }

    // Copies the test plug-in (or a variant) into the component folder as dorn\dorn.dll.
    void install(const std::wstring& dll = L"test_dorn.dll") const {
        SHCreateDirectoryExW(nullptr, dornDir().c_str(), nullptr);
        ASSERT_TRUE(CopyFileW((TestUtil::moduleDir() + L"\\" + dll).c_str(), (dornDir() + L"\\dorn.dll").c_str(), FALSE));
    }
    void loadPlugin() {
        install();
        PluginHost::load();
        ASSERT_TRUE(PluginHost::isActive());
    }
    // The lines the plug-in recorded so far.
    std::vector<std::string> calls() const {
        std::istringstream in(TestUtil::readFileBytes(dornDir() + L"\\calls.txt"));
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    int countCalls(const std::string& line) const {
        int n = 0;
        for (const auto& l : calls()) n += l == line;
        return n;
    }
    // A test function of the loaded plug-in.
    template <class F>
    F pluginFn(const char* name) const {
        auto f = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(PluginHost::state.module, name)));
        EXPECT_NE(f, nullptr) << name;
        return f;
    }
    // UTF-8 of a path, as the plug-in records it.
    static std::string utf8(const std::wstring& text) {
        int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), nullptr, 0, nullptr, nullptr);
        std::string out(size_t(n), '\0');
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), out.data(), n, nullptr, nullptr);
        return out;
    }
};
