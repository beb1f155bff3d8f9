#pragma once
// The settings centre on scratch folders: a Setting, an App with its dispatcher queue, the English texts and the
// icon font; the window opened by a test is closed again, and the About page's outside effects are recorded.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "Support/TestApp.h"
#include "Core/CoreTestSupport.h"
#include "Core/TempSetting.h"
#include "Nimb/Button.h"
#include "Nimb/GraphicsDevice.h"
#include "Nimb/Label.h"
#include "Nimb/Modal.h"
#include "Nimb/ScrollerBox.h"
#include "Nimb/SettingPopup.h"
#include "Nimb/SettingUi.h"
#include "Plugin/PluginHost.h"
#include "Setting/WinSetting.h"
#include "Setting/WinSettingAbout.h"
#include "Support/TestUtil.h"
#include "Translate/WinSettingQuickTranslate.h"

class CentreTest : public TempSettingTest {
protected:
    TestApp app;
    AppContext* previousApp = nullptr;
    std::unique_ptr<CoreTest::ScopedLanguage> language;
    std::vector<std::wstring> messages;  // texts of the message boxes shown
    std::vector<std::wstring> opened;    // addresses and folders opened with the shell
    std::vector<std::wstring> started;   // parameters of program starts

    void SetUp() override {
        TempSettingTest::SetUp();
        previousApp = AppContext::instance;
        app.dispatcherQueue = Rt::DispatcherQueue::CreateOnCurrentThread();
        AppContext::instance = &app;
        TestUtil::addIconFont();
        language = std::make_unique<CoreTest::ScopedLanguage>(L"en-US");
        WinSettingAbout::messageBox = [this](HWND, const std::wstring& text, const std::wstring&, UINT) {
            messages.push_back(text);
            return IDOK;
        };
        WinSettingAbout::openShell = [this](const std::wstring& target) { opened.push_back(target); };
        WinSettingAbout::startProgram = [this](const std::wstring&, const std::wstring& parameters) {
            started.push_back(parameters);
            return true;
        };
        WinSettingAbout::chooseImportFile = [](HWND) { return std::wstring(); };
        WinSettingAbout::chooseExportFile = [](HWND) { return std::wstring(); };
    }
    void TearDown() override {
        if (SettingUi::Modal* modal = SettingUi::Modal::current) modal->finish(false, false);
        delete WinSetting::instance;
        WinSetting::instance = nullptr;
        // What the closing queued (posted messages, the dispatcher queue's tasks) runs before the App goes.
        bool ran = false;
        app.dispatcherQueue->TryEnqueue([&ran] { ran = true; });
        TestUtil::pumpUntil([&] { return ran && HIWORD(GetQueueStatus(QS_POSTMESSAGE | QS_SENDMESSAGE)) == 0; });
        language.reset();
        AppContext::instance = previousApp;
        TempSettingTest::TearDown();
    }

    static void settle(int ms) { TestUtil::pumpUntil([] { return false; }, std::chrono::milliseconds(ms)); }

    // Opens the centre on a page and lets its first frame be laid out.
    WinSetting* openCentre(int page) {
        WinSetting::show(page);
        WinSetting* window = WinSetting::instance;
        if (!window || !window->hwnd) return nullptr;
        layOut(*window);
        return window;
    }
    static void layOut(Nimb::WinBase& window) {
        RedrawWindow(window.hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        TestUtil::pumpUntil([&] { return !window.layoutDirty; });
    }
    // A left click in the middle of a node, as the window procedure receives it, after a layout pass (which runs
    // the dispatcher queue too).
    static void click(Nimb::Node* node) {
        layOut(*node->window);
        // A node of a scrolled page is scrolled into view first.
        for (Nimb::Node* a = node->parent; a; a = a->parent)
            if (auto* scroller = dynamic_cast<Nimb::ScrollerBox*>(a)) {
                scroller->scrollTo(node->top - scroller->top - scroller->height / 2);
                layOut(*node->window);
            }
        clickNow(node);
    }
    // The same at the node's last laid-out place, with nothing run before.
    static void clickNow(Nimb::Node* node) {
        float y = node->top + node->height / 2 - node->ancestorScrollOffset();
        LPARAM at = MAKELPARAM(int(node->left + node->width / 2), int(y));
        SendMessageW(node->window->hwnd, WM_LBUTTONDOWN, MK_LBUTTON, at);
        SendMessageW(node->window->hwnd, WM_LBUTTONUP, 0, at);
    }
    static std::wstring text(Nimb::Button* button) { return button ? button->text() : L"(none)"; }
    static std::wstring text(Nimb::Label* label) { return label ? label->textNode->text() : L"(none)"; }

    // The open question's text, answered; empty when no question is open.
    static std::wstring answer(bool ok) {
        SettingUi::Modal* modal = SettingUi::Modal::current;
        if (!modal) return {};
        std::wstring message = modal->options.message;
        modal->finish(ok, true);
        return message;
    }

    Rt::JsonObject disk() { return Rt::JsonObject::Parse(configOnDisk()); }
    Rt::JsonObject diskSection(const wchar_t* top, const wchar_t* name) {
        return disk().GetNamedObject(top, Rt::JsonObject()).GetNamedObject(name, Rt::JsonObject());
    }
    // Pointer messages posted to the window, as the system queues them, then handled.
    POINT centre(Nimb::Node* node) {
        return {LONG(node->left + node->width / 2), LONG(node->top + node->height / 2 - node->ancestorScrollOffset())};
    }
    void post(UINT message, POINT p) {
        WPARAM keys = message == WM_LBUTTONUP ? 0 : MK_LBUTTON;
        PostMessageW(WinSetting::instance->hwnd, message, keys, MAKELPARAM(p.x, p.y));
    }
    void drag(POINT from, std::vector<POINT> through) {
        post(WM_LBUTTONDOWN, from);
        for (POINT p : through) post(WM_MOUSEMOVE, p);
        post(WM_LBUTTONUP, through.empty() ? from : through.back());
        drain();
    }
    // Handles what is queued (posted pointer messages, then the tasks they queue) and lays the window out.
    void drain() {
        for (int pass = 0; pass < 2; ++pass) {
            EXPECT_TRUE(TestUtil::pumpUntil(
                [] { return HIWORD(GetQueueStatus(QS_POSTMESSAGE | QS_MOUSE | QS_SENDMESSAGE)) == 0; },
                std::chrono::seconds(60)));
            layOut(*WinSetting::instance);
        }
    }
    // Opens a drop-down and picks the entry with that text.
    bool choose(Nimb::Button* ddl, const std::wstring& entry) {
        click(ddl);
        bool shown = TestUtil::pumpUntil([] {
            auto& holder = SettingUi::dropDownHolder();
            return holder && IsWindowVisible(holder->hwnd);
        });
        if (!shown) return false;
        SettingUi::Popup* popup = SettingUi::dropDownHolder().get();
        RedrawWindow(popup->hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        Nimb::Node* panel = popup->content->content->children[0].get();
        std::wstring listed;
        for (auto& child : panel->children[1]->children)
            if (auto* button = dynamic_cast<Nimb::Button*>(child.get())) {
                if (button->text() == entry) {
                    clickNow(button);
                    return true;
                }
                listed += button->text() + L"|";
            }
        ADD_FAILURE() << "no entry among " << testing::PrintToString(listed);
        return false;
    }

    std::wstring componentDir() const { return root.file(L"components"); }
    std::wstring dornDir() const { return componentDir() + L"\\dorn"; }

    void installPlugin() {
        SHCreateDirectoryExW(nullptr, dornDir().c_str(), nullptr);
        ASSERT_TRUE(CopyFileW((TestUtil::moduleDir() + L"\\test_dorn.dll").c_str(), (dornDir() + L"\\dorn.dll").c_str(),
                              FALSE));
        PluginHost::load();
        ASSERT_TRUE(PluginHost::isActive());
    }
    std::vector<std::string> pluginCalls() const {
        std::istringstream in(TestUtil::readFileBytes(dornDir() + L"\\calls.txt"));
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    bool pluginGot(const std::string& line) const {
        auto calls = pluginCalls();
        return std::find(calls.begin(), calls.end(), line) != calls.end();
    }
    // config.json as it is on disk.
    std::wstring configOnDisk() {
        std::wstring text;
        readTextFile(setting->configFilePath, text);
        return text;
    }
};
