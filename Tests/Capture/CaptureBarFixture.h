#pragma once
// The fixture of the tool-bar tests that run on a real capture window: the App, the shared Setting and English texts
// for the suite, a clean configuration and the pointer out of the way for each test, the window closed after it;
// waits for a window drawn and for the queued tasks, and a click on a node with real input.
#include <gtest/gtest.h>

#include <memory>

#include "Capture/CaptureTestSupport.h"
#include "Capture/WinCap.h"
#include "Nimb/Host.h"
#include "Nimb/InputDriver.h"
#include "Nimb/Lang.h"
#include "Nimb/Modal.h"
#include "Tool/ToolCap.h"
#include "Tool/ToolSub.h"
#include "Tool/ToolbarMetrics.h"
#include "Tool/ToolTestSupport.h"

namespace ToolTest {

class CaptureBarTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        CaptureTest::ensureApp();
        ToolTest::setting();
        Lang::load(L"en-US");
    }
    void SetUp() override {
        ToolTest::resetConfig();
        CaptureTest::xdotool("mousemove 1500 1000");
    }
    void TearDown() override {
        if (SettingUi::Modal::current) SettingUi::Modal::current->finish(false, false);
        CaptureTest::closeCapture();
        ToolTest::resetConfig();
        ToolbarMetrics::apply(1);
    }
    // Only for checks that something does not happen: runs the messages for that long.
    static void pumpFor(int ms) { TestUtil::pumpUntil([] { return false; }, std::chrono::milliseconds(ms)); }
    // Waits until the window shows with its layout and redraws done, then runs what its paint queued.
    static bool waitDrawn(Nimb::WinBase& window) {
        const bool drawn = TestUtil::pumpUntil(
            [&] { return IsWindowVisible(window.hwnd) && !window.layoutDirty && window.redrawQueue.empty(); },
            std::chrono::seconds(10));
        TestUtil::runQueued();
        return drawn;
    }
    static RECT windowRect(HWND hwnd) {
        RECT r{};
        GetWindowRect(hwnd, &r);
        return r;
    }
    static POINT centreOf(Nimb::WinBase& window, Nimb::Node* node) {
        return InputDriver::toScreen(window,
                                     POINT{LONG(node->left + node->width / 2), LONG(node->top + node->height / 2)});
    }
    // A click on the node once its window has laid out its content (the node's place is known only then), is the
    // one at the node's place and has the pointer there (a press before lands on what lies below).
    static void clickOn(Nimb::WinBase& window, Nimb::Node* node) {
        POINT at{};
        EXPECT_TRUE(TestUtil::pumpUntil(
            [&] {
                if (window.layoutDirty || !IsWindowVisible(window.hwnd)) return false;
                at = centreOf(window, node);
                return GetAncestor(WindowFromPoint(at), GA_ROOT) == window.hwnd;
            },
            std::chrono::seconds(10)))
            << "the window is not laid out at the node's place";
        EXPECT_TRUE(pointerOver(window, at)) << "the window never saw the pointer at the node";
        // Waits until the release was handled (a hook of this thread sees it taken from the queue) or the press
        // closed the window, then until the tasks the click queued have run.
        static bool released;
        released = false;
        HHOOK hook = SetWindowsHookExW(
            WH_GETMESSAGE,
            [](int code, WPARAM remove, LPARAM message) -> LRESULT {
                if (code == HC_ACTION && remove == PM_REMOVE &&
                    reinterpret_cast<const MSG*>(message)->message == WM_LBUTTONUP)
                    released = true;
                return CallNextHookEx(nullptr, code, remove, message);
            },
            nullptr, GetCurrentThreadId());
        const HWND clicked = window.hwnd;
        InputDriver::clickAt(at);
        EXPECT_TRUE(TestUtil::pumpUntil([clicked] { return released || !IsWindow(clicked); }, std::chrono::seconds(10)))
            << "the click was not handled";
        UnhookWindowsHookEx(hook);
        TestUtil::runQueued();
    }
    // Moves the pointer to the screen point and waits until the window sees it there. Under Wine a popup that has
    // just been shown may not be on the X screen yet: the move, and a press right after it, then go to the window
    // below (the capture window), although WindowFromPoint already names the popup. Such a move is lost for
    // the popup, so it is made again (a pixel aside and back, or it would be no move) until the popup gets one.
    static bool pointerOver(Nimb::WinBase& window, POINT at) {
        POINT client = at;
        ScreenToClient(window.hwnd, &client);
        bool seen = false;
        auto token = window.mouseMoveEvent.add([&](POINT p) {
            if (p.x == client.x && p.y == client.y) seen = true;
        });
        const auto start = std::chrono::steady_clock::now();
        for (int attempt = 0; !seen && std::chrono::steady_clock::now() - start < std::chrono::seconds(10); ++attempt) {
            InputDriver::moveTo(POINT{at.x + 1, at.y});
            InputDriver::moveTo(at);
            TestUtil::pumpUntil([&] { return seen; }, std::chrono::milliseconds(300));
        }
        window.mouseMoveEvent.remove(token);
        return seen;
    }

    // Buttons directly in the style bar's row.
    static int buttonCount(ToolSub* sub) {
        int n = 0;
        for (auto& child : sub->barNode->children) n += dynamic_cast<Nimb::Button*>(child.get()) != nullptr;
        return n;
    }

    // Takes the capture window once it shows, with its main bar laid out and kept at (450, 620) and its style bar made;
    // false without a window or bar.
    bool takeCapture(WinCap* window) {
        cap = window;
        if (!cap || !cap->toolCap) return false;
        bar = cap->toolCap.get();
        TestUtil::pumpUntil([this] { return bar->shown() && !bar->layoutDirty; });
        bar->setPosition(450, 620);
        cap->toolbarMoved = true;  // placed by hand, as a user's drag does: the bar keeps its place
        cap->ensureAnnotation();
        return cap->toolSub != nullptr;
    }
    bool openCapture(const RECT& selection) { return takeCapture(CaptureTest::openWithSelection(selection)); }

    WinCap* cap = nullptr;
    ToolCap* bar = nullptr;
};

}  // namespace ToolTest
