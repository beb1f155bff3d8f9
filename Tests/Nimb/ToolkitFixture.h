#pragma once
// Shared set-up of the toolkit tests: the toolkit's host, a test window that builds its tree from a callback,
// painting on demand and reading the drawn pixels back.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "Nimb/GraphicsDevice.h"
#include "Nimb/Node.h"
#include "Nimb/WinBase.h"
#include "Support/TestUtil.h"
#include "ToolkitHost.h"

namespace ToolkitTest {

class TestWindow : public Nimb::WinBase {
public:
    std::function<void(TestWindow&)> build;
    int renders = 0;
    void onCreated() override {
        if (build) build(*this);
    }
    void render() override {
        ++renders;
        WinBase::render();
    }
};

// Every test of the toolkit needs the host (the window list) and the icon font.
class WindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        TestUtil::toolkitHost();
        TestUtil::addIconFont();
    }

    // A shown top-level window of w x h pixels at (x, y), built by the callback.
    std::unique_ptr<TestWindow> open(int w, int h, std::function<void(TestWindow&)> build, int x = 40, int y = 40,
                                     DWORD exStyle = WS_EX_TOOLWINDOW, DWORD style = WS_POPUP, float scale = 1) {
        auto win = std::make_unique<TestWindow>();
        win->scale = scale;
        win->build = std::move(build);
        win->setPosition(x, y);
        win->width = float(w);
        win->height = float(h);
        win->create(exStyle, style);
        ShowWindow(win->hwnd, SW_SHOWNOACTIVATE);
        paint(*win);
        return win;
    }

    // Runs the pending layout, redraws and composition now, as the next WM_PAINT would.
    static void paint(TestWindow& win) { RedrawWindow(win.hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW); }
    // Lets the window's own message traffic (invalidation, WM_PAINT) bring it up to date.
    static bool settle(TestWindow& win) {
        return TestUtil::pumpUntil(
            [&] { return !win.layoutDirty && win.redrawQueue.empty() && !win.compositor->dirty(); });
    }

    static void send(TestWindow& win, UINT msg, WPARAM wParam, LPARAM lParam) {
        SendMessageW(win.hwnd, msg, wParam, lParam);
    }
    static void mouse(TestWindow& win, UINT msg, int x, int y) { send(win, msg, 0, MAKELPARAM(x, y)); }

    static uint32_t rgb(uint32_t argb) { return argb & 0xFFFFFF; }
    // Pixels in the rectangle whose colour differs from the given one.
    static int countOther(TestWindow& win, RECT r, uint32_t argb) {
        int n = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                if (win.framePixel(x, y) != argb) ++n;
        return n;
    }
};

// Window tests whose controls post work to the dispatcher queue (popups, modal cards, menus): the queue is made
// for the suite unless the program already has one.
class QueueWindowTest : public WindowTest {
protected:
    static void SetUpTestSuite() {
        WindowTest::SetUpTestSuite();
        if (!TestUtil::toolkitHost().queue) {
            TestUtil::toolkitHost().queue = Rt::DispatcherQueue::CreateOnCurrentThread();
            ownQueue = true;
        }
    }
    static void TearDownTestSuite() {
        if (ownQueue) TestUtil::toolkitHost().queue.reset();
        ownQueue = false;
    }

private:
    static inline bool ownQueue = false;
};

}  // namespace ToolkitTest
