/*
 * Builds a small page in a real window and gives tests the means to drive it. SetUp installs a
 * test application and the language. A test then calls open, which creates the window, shows it
 * and lays it out, and fills body or clicks nodes afterwards. Click points come from laid-out node
 * positions, so nodes added after open need another layOut before they are clicked. TearDown takes
 * everything down in reverse while the application is still installed.
 */
#pragma once
// A toolkit window standing in for the settings centre: a page node filling it with a header row that holds the
// filter button, on a scratch Setting with the English texts, the icon font and an App dispatcher queue.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>

#include "Support/TestApp.h"
#include "Core/CoreTestSupport.h"
#include "Core/TempSetting.h"
#include "Nimb/Button.h"
#include "Nimb/GraphicsDevice.h"
#include "Nimb/Modal.h"
#include "Nimb/SettingUi.h"
#include "Support/TestUtil.h"

class HistoryTestWindow : public Nimb::WinBase {
public:
    Nimb::Node* page = nullptr;
    Nimb::Node* headerRow = nullptr;
    Nimb::Node* filterButtonHolder = nullptr;
    Nimb::Button* filterButton = nullptr;
    Nimb::Node* body = nullptr;  // what the page shows under the header
    float headerTop = 0;          // DIPs from the page's top to the header row

    void onCreated() override {
        page = new Nimb::Node(this);
        page->setSizePercent(100, 100);
        page->setFlexDirection(Nimb::Flex::Column);
        SettingUi::adoptChild(root.get(), page);
        auto* spacer = page->add<Nimb::Node>();
        spacer->setHeight(headerTop);
        headerRow = page->add<Nimb::Node>();
        headerRow->setFlexDirection(Nimb::Flex::Row);
        headerRow->setJustifyContent(Nimb::Flex::JustifyEnd);
        headerRow->setHeight(40);
        headerRow->setWidthPercent(100);
        headerRow->setPaddingRight(20);
        filterButtonHolder = headerRow->add<Nimb::Node>();
        filterButton = SettingUi::outlineBtn(filterButtonHolder, L"Filter", nullptr, 60);
        body = page->add<Nimb::Node>();
        // Takes the height left under the spacer and the 40 high header: a page 500 high with
        // headerTop 20 leaves 440.
        body->setFlexGrow(1);
        body->setFlexDirection(Nimb::Flex::Column);
    }
};

class HistoryWidgetTest : public TempSettingTest {
protected:
    TestApp app;
    // The global pointer as it was before the test. It must be put back, because app is a member
    // and dies with the fixture.
    AppContext* previousApp = nullptr;
    std::unique_ptr<CoreTest::ScopedLanguage> language;
    std::unique_ptr<HistoryTestWindow> window;

    void SetUp() override {
        TempSettingTest::SetUp();
        previousApp = AppContext::instance;
        app.dispatcherQueue = Rt::DispatcherQueue::CreateOnCurrentThread();
        AppContext::instance = &app;
        // Static, so the font is added once per process and not again for each test.
        static bool fontsAdded = false;
        if (!fontsAdded) {
            Nimb::GraphicsDevice::addPrivateFonts({L"icon.ttf"});
            fontsAdded = true;
        }
        language = std::make_unique<CoreTest::ScopedLanguage>(L"en-US");
    }
    void TearDown() override {
        // A test that stopped early may leave a dialog open; it is cancelled while its window
        // still exists.
        if (SettingUi::Modal* modal = SettingUi::Modal::current) modal->finish(false, false);
        window.reset();
        // Lets work still queued run before the language and the application go.
        settle(100);
        language.reset();
        AppContext::instance = previousApp;
        TempSettingTest::TearDown();
    }

    // The returned pointer is valid until TearDown or the next open, since the fixture owns the
    // window.
    HistoryTestWindow* open(int w = 700, int h = 500, float headerTop = 0) {
        window = std::make_unique<HistoryTestWindow>();
        // Must precede create, as onCreated reads it for the spacer's height.
        window->headerTop = headerTop;
        window->setPosition(40, 40);
        window->width = float(w);
        window->height = float(h);
        window->create(WS_EX_TOOLWINDOW, WS_POPUP);
        ShowWindow(window->hwnd, SW_SHOWNOACTIVATE);
        layOut();
        return window.get();
    }
    void layOut() {
        RedrawWindow(window->hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        TestUtil::pumpUntil([&] { return !window->layoutDirty; });
    }
    // The condition is never true, so messages are pumped for the whole time given.
    static void settle(int ms) { TestUtil::pumpUntil([] { return false; }, std::chrono::milliseconds(ms)); }
    static POINT centreOf(const Nimb::Node* node) {
        return POINT{LONG(node->left + node->width / 2), LONG(node->top + node->height / 2)};
    }
    // A left click at a node's centre, through the window's own mouse handling.
    void click(const Nimb::Node* node) {
        // Taken once, before any message: a handler may then rebuild the page and delete the node.
        POINT p = centreOf(node);
        LPARAM at = MAKELPARAM(p.x, p.y);
        SendMessageW(window->hwnd, WM_MOUSEMOVE, 0, at);
        SendMessageW(window->hwnd, WM_LBUTTONDOWN, MK_LBUTTON, at);
        SendMessageW(window->hwnd, WM_LBUTTONUP, 0, at);
    }
};
