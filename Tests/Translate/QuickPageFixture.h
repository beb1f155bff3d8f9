/*
 * Shows the translation page in a borderless window that is never activated, and gives tests
 * helpers to lay it out, pump messages and read its bubbles. SetUp installs a test application and
 * a /trans handler that blocks on an event; open then builds the window, whose onCreated creates
 * the page. A test sends text, looks at the pending state, sets the event and pumps until the
 * reply is handled. TearDown sets the event first in any case, so a waiting handler is let go
 * before the handle is closed.
 */
#pragma once
// The translation page in a test window, on a scratch Setting whose providers answer from a local server. The
// Youdao answer waits until the test lets it go, so the pending state can be looked at.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Support/TestApp.h"
#include "Core/CoreTestSupport.h"
#include "Nimb/GraphicsDevice.h"
#include "Nimb/Label.h"
#include "Nimb/SettingUi.h"
#include "Nimb/TextBox.h"
#include "OnlineFixture.h"
#include "Support/TestUtil.h"
#include "Translate/WinSettingQuickTranslate.h"

class PageWindow : public Nimb::WinBase {
public:
    // Read in onCreated, so open sets it before it calls create.
    bool compactMode = false;
    // A plain pointer for the tests; onCreated hands the page to the root node through adoptChild.
    WinSettingQuickTranslate* page = nullptr;
    void onCreated() override {
        page = new WinSettingQuickTranslate(this, compactMode);
        page->setSizePercent(100, 100);
        page->setFlexDirection(Nimb::Flex::Column);
        SettingUi::adoptChild(root.get(), page);
    }
};

class QuickPageTest : public OnlineFixture {
protected:
    TestApp app;
    AppContext* previousApp = nullptr;
    std::unique_ptr<CoreTest::ScopedLanguage> language;
    std::unique_ptr<PageWindow> window;
    HANDLE release = nullptr;
    std::string answer = "{\"translation\":[\"\xE4\xBD\xA0\xE5\xA5\xBD\"]}";  // 你好

    void SetUp() override {
        OnlineFixture::SetUp();
        previousApp = AppContext::instance;
        app.dispatcherQueue = Rt::DispatcherQueue::CreateOnCurrentThread();
        AppContext::instance = &app;
        TestUtil::addIconFont();
        language = std::make_unique<CoreTest::ScopedLanguage>(L"en-US");
        // Manual reset: once set it stays set, so later requests pass the handler without waiting.
        release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        server.handle("/trans", [this](const TestUtil::LocalHttpServer::Request&) {
            // Bounded, so a forgotten release cannot block the handler for good. answer is read
            // after the wait, so a test may still change it until then.
            WaitForSingleObject(release, 60000);
            TestUtil::LocalHttpServer::Reply reply;
            reply.body = answer;
            return reply;
        });
    }
    void TearDown() override {
        SetEvent(release);
        window.reset();
        // Messages still queued are handled here, after the window is gone but while app is still
        // the current instance.
        settle(100);
        CloseHandle(release);
        language.reset();
        AppContext::instance = previousApp;
        OnlineFixture::TearDown();
    }

    WinSettingQuickTranslate* open(bool compact, int w = 900, int h = 700) {
        window = std::make_unique<PageWindow>();
        window->compactMode = compact;
        window->setPosition(40, 40);
        window->width = float(w);
        window->height = float(h);
        window->create(WS_EX_TOOLWINDOW, WS_POPUP);
        ShowWindow(window->hwnd, SW_SHOWNOACTIVATE);
        layOut();
        return window->page;
    }
    void layOut() {
        RedrawWindow(window->hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        TestUtil::pumpUntil([&] { return !window->layoutDirty; });
    }
    static void settle(int ms) { TestUtil::pumpUntil([] { return false; }, std::chrono::milliseconds(ms)); }
    static std::wstring text(Nimb::Label* label) { return label ? label->textNode->text() : L"(none)"; }
    // The text label of a bubble (its first child), or null.
    static Nimb::Label* bubbleLabel(Nimb::Node* bubble) {
        return bubble && !bubble->children.empty() ? dynamic_cast<Nimb::Label*>(bubble->children[0].get()) : nullptr;
    }
    // The bubble of the message item at index i of the list.
    Nimb::Node* bubbleAt(size_t i) const {
        Nimb::Node* list = window->page->messageList;
        if (i >= list->children.size()) return nullptr;
        return list->children[i]->children[0]->children[0].get();
    }
    std::wstring storedHistory() { return setting->getToolPinString(L"quickTranslate", L"history", L""); }
};
