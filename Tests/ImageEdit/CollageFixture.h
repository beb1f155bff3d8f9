#pragma once
// A collage canvas filling a shown toolkit window of 1000 x 700 pixels, and image files made by ImageMagick.
#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>

#include "Support/TestApp.h"
#include "HostTools.h"
#include "ImageEdit/Collage/CollageGeometry.h"
#include "ImageEdit/ImageEditCollage.h"
#include "Nimb/Node.h"
#include "Nimb/WinBase.h"
#include "Support/TestUtil.h"

namespace CollageTest {

class CollageWindow : public Nimb::WinBase {
public:
    ImageEditCollage* collage = nullptr;
    void onCreated() override { collage = root->add<ImageEditCollage>(); }
};

class CollageFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!AppContext::instance) AppContext::instance = new TestApp();
    }
    static void TearDownTestSuite() { win.reset(); }

    void SetUp() override {
        // One window for the suite (the first frame of a window makes its graphics target: about 200 ms under
        // Wine); each test gets a new collage in it, and the window's own input state and scale as they were made.
        if (!win) {
            win = std::make_unique<CollageWindow>();
            win->setPosition(20, 20);
            win->width = 1000;
            win->height = 700;
            win->create(WS_EX_TOOLWINDOW, WS_POPUP);
            ASSERT_TRUE(win->hwnd);
            ShowWindow(win->hwnd, SW_SHOWNOACTIVATE);
            madeScale = win->scale;
        } else {
            ReleaseCapture();
            win->root->removeChild(win->collage);
            win->collage = win->root->add<ImageEditCollage>();
            win->scale = madeScale;
            win->mouseKeys = 0;
            win->trackingMouse = false;
        }
        paint();
        c = win->collage;
        ASSERT_TRUE(c);
        ASSERT_FLOAT_EQ(c->width, 1000);
        ASSERT_FLOAT_EQ(c->height, 700);
    }

    // Runs the pending layout pass (and with it the collage's) now.
    void paint() { RedrawWindow(win->hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW); }

    // A lone rectangular cell appended to the collage; its index.
    int addCell(float l, float t, float r, float b, const std::wstring& image = L"") {
        CollageCell cell;
        cell.outline = rectOutline(l, t, r, b);
        cell.imagePath = image;
        c->board.cells.push_back(cell);
        return int(c->board.cells.size()) - 1;
    }

    // A PNG of one colour (#3080c0 unless given) made by ImageMagick, once per size, colour and run.
    static std::wstring image(int w, int h, const std::string& colour = "#3080c0") {
        return madeImage(std::to_string(w) + "x" + std::to_string(h) + colour,
                         "-size " + std::to_string(w) + "x" + std::to_string(h) + " xc:" + colour);
    }

    // A PNG that ImageMagick makes from the arguments (before the output file), once per key and run.
    static std::wstring madeImage(const std::string& key, const std::string& arguments) {
        static TestUtil::TempDir folder;
        static std::map<std::string, std::wstring> made;
        auto& path = made[key];
        if (path.empty()) {
            path = folder.file(L"img" + std::to_wstring(made.size()) + L".png");
            auto r = HostTools::run("convert " + arguments + " " + HostTools::shellPath(path));
            EXPECT_EQ(r.code, 0) << r.output;
        }
        return path;
    }

    // The client point where a document point is drawn.
    POINT clientAt(float x, float y) const {
        const D2D1_POINT_2F v = c->docToView({x, y});
        return {LONG(std::lround(v.x + c->left)), LONG(std::lround(v.y + c->top))};
    }

    // Left (or right) button pressed, and the pointer moved, at a document point, as window messages.
    void press(float x, float y, bool right = false) {
        const POINT p = clientAt(x, y);
        SendMessageW(win->hwnd, right ? WM_RBUTTONDOWN : WM_LBUTTONDOWN, right ? MK_RBUTTON : MK_LBUTTON,
                     MAKELPARAM(p.x, p.y));
    }
    void moveTo(float x, float y) {
        const POINT p = clientAt(x, y);
        SendMessageW(win->hwnd, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(p.x, p.y));
    }
    // What the release in the editor's handlers does to the gesture flags.
    // Also forgets the last click, so that the next press is no double click.
    void endGesture() {
        c->resetPendingDrag();
        c->cancelReorder();
        c->gesture.panning = false;
        c->gesture.lastClickCell = -1;
    }

    // A board of 4000 x 4000 units around the origin, so that its inner edges are far from every cell.
    void useLargeBoard() {
        c->board.fixedWidthOn = c->board.fixedHeightOn = true;
        c->board.fixedWidth = c->board.fixedHeight = 4000;
        c->board.x = c->board.y = -2000;
    }

    static D2D1_RECT_F boundsOf(const CollageCell& cell) { return outlineBounds(cell); }

    static inline std::unique_ptr<CollageWindow> win;
    static inline float madeScale = 1;
    ImageEditCollage* c = nullptr;
};

inline void expectRect(const D2D1_RECT_F& r, float l, float t, float rr, float b, float eps = 0.01f) {
    EXPECT_NEAR(r.left, l, eps);
    EXPECT_NEAR(r.top, t, eps);
    EXPECT_NEAR(r.right, rr, eps);
    EXPECT_NEAR(r.bottom, b, eps);
}

inline void expectSameImageBox(const CollageImageBox& a, const CollageImageBox& b, float eps = 0.05f) {
    EXPECT_NEAR(a.centerX, b.centerX, eps);
    EXPECT_NEAR(a.centerY, b.centerY, eps);
    EXPECT_NEAR(a.width, b.width, eps);
    EXPECT_NEAR(a.height, b.height, eps);
}

}  // namespace CollageTest
