#pragma once
// The settings centre on scratch folders: a Setting, an App with its dispatcher queue, the English texts and the
// icon font; the window opened by a test is closed again, and the About page's outside effects are recorded.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/App.h"
#include "Core/CoreTestSupport.h"
#include "Core/TempSetting.h"
#include "Nimb/Button.h"
#include "Nimb/GraphicsDevice.h"
#include "Nimb/Label.h"
#include "Nimb/Modal.h"
#include "Nimb/ScrollerBox.h"
#include "Nimb/SettingUi.h"
#include "Setting/WinSetting.h"
#include "Translate/WinSettingQuickTranslate.h"
#include "Setting/WinSettingAbout.h"
#include "Support/TestUtil.h"

class CentreTest : public TempSettingTest {
protected:
    App app;
    App* previousApp = nullptr;
    std::unique_ptr<CoreTest::ScopedLanguage> language;
    std::vector<std::wstring> messages;  // texts of the message boxes shown
    std::vector<std::wstring> opened;    // addresses and folders opened with the shell
    std::vector<std::wstring> started;   // parameters of program starts

    void SetUp() override {
        TempSettingTest::SetUp();
        previousApp = App::instance;
        app.dispatcherQueue = Rt::DispatcherQueue::CreateOnCurrentThread();
        App::instance = &app;
        static bool fontsAdded = false;
        if (!fontsAdded) {
            Nimb::GraphicsDevice::addPrivateFonts({L"icon.ttf"});
            fontsAdded = true;
        }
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
        settle(200);
        language.reset();
        App::instance = previousApp;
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

    // config.json as it is on disk.
    std::wstring configOnDisk() {
        std::wstring text;
        readTextFile(setting->configFilePath, text);
        return text;
    }
};
