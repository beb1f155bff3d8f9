#pragma once
// A collage canvas filling a shown toolkit window of 1000 x 700 pixels, and image files made by ImageMagick.
#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>

#include "Core/App.h"
#include "HostTools.h"
#include "ImageEdit/CollageGeometry.h"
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
        if (!App::instance) App::instance = new App();
    }

    void SetUp() override {
        win = std::make_unique<CollageWindow>();
        win->setPosition(20, 20);
        win->width = 1000;
        win->height = 700;
        win->create(WS_EX_TOOLWINDOW, WS_POPUP);
        ASSERT_TRUE(win->hwnd);
        ShowWindow(win->hwnd, SW_SHOWNOACTIVATE);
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
        c->cells.push_back(cell);
        return int(c->cells.size()) - 1;
    }

    // A PNG of one colour made by ImageMagick, once per size and run.
    static std::wstring image(int w, int h) {
        static TestUtil::TempDir folder;
        static std::map<std::pair<int, int>, std::wstring> made;
        auto& path = made[{w, h}];
        if (path.empty()) {
            path = folder.file(L"img" + std::to_wstring(w) + L"x" + std::to_wstring(h) + L".png");
            auto r = HostTools::run("convert -size " + std::to_string(w) + "x" + std::to_string(h) + " xc:#3080c0 " +
                                    HostTools::shellPath(path));
            EXPECT_EQ(r.code, 0) << r.output;
        }
        return path;
    }

    static D2D1_RECT_F boundsOf(const CollageCell& cell) { return outlineBounds(cell); }

    std::unique_ptr<CollageWindow> win;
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
