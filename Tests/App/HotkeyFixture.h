#pragma once
// A Setting on scratch folders with an App object (message window, dispatcher queue), and every command that
// Setting::runCommand dispatches recorded in `ran`.
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "App/App.h"
#include "Capture/WinCap.h"
#include "Core/Hotkeys.h"
#include "Core/KeyboardHook.h"
#include "ImageEdit/WinImageEdit.h"
#include "Core/KeyboardTestSupport.h"
#include "Setting/WinSetting.h"
#include "Core/TempSetting.h"

class HotkeyTest : public TempSettingTest {
protected:
    App app;
    App* previousApp = nullptr;
    std::vector<std::wstring> ran;

    void SetUp() override {
        TempSettingTest::SetUp();
        previousApp = App::current();
        app.dispatcherQueue = Rt::DispatcherQueue::CreateOnCurrentThread();
        App::instance = &app;
        commandRunObserver = [this](const std::wstring& name) { ran.push_back(name); };
        useChords({});
    }
    void TearDown() override {
        setting->unregisterHotkeys();
        commandHookBindings.clear();
        hotkeyHookBindings.clear();
        commandRunObserver = nullptr;
        // The windows that commands opened (stand-ins of the parts not built yet).
        closeWindow(WinCap::instance);
        closeWindow(WinSetting::instance);
        closeWindow(WinImageEdit::instance);
        if (app.messageWindow) DestroyWindow(app.messageWindow);
        App::instance = previousApp;
        TempSettingTest::TearDown();
    }
    static void TearDownTestSuite() { KeyboardTest::closeFocusWindow(); }

    template <class T>
    static void closeWindow(T*& instance) {
        delete instance;
        instance = nullptr;
    }
    // Gives these commands their chords and every other command none.
    void useChords(std::initializer_list<std::pair<const wchar_t*, const wchar_t*>> chords) {
        Rt::JsonObject keys;
        for (auto& command : hotkeyCommands) keys.Insert(command.name, Rt::JsonValue::CreateStringValue(L""));
        for (auto& [name, chord] : chords) keys.Insert(name, Rt::JsonValue::CreateStringValue(chord));
        setting->configDoc.Insert(L"shortcutKey", keys);
    }
    bool waitForRuns(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        return TestUtil::pumpUntil([&] { return ran.size() >= count; }, timeout);
    }
    // Lets events still on their way arrive.
    static void settle(int ms = 300) { TestUtil::pumpUntil([] { return false; }, std::chrono::milliseconds(ms)); }
    std::vector<std::wstring> hookChords() const {
        std::vector<std::wstring> chords;
        for (auto& binding : hotkeyHookBindings) chords.push_back(binding.chord);
        return chords;
    }
};
