// Layout benchmark: one layout pass (and one pass plus painting) of a 1000-node window tree against a bare
// Yoga calculation of the same tree, in one run. Prints the times and the ratios (the goal is a layout pass within
// 2x of bare Yoga; the pass with painting shows what painting adds and has no goal of its own).
#include <windows.h>
#include <objbase.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include "Nimb/GraphicsDevice.h"
#include "Nimb/Node.h"
#include "Nimb/WinBase.h"

namespace {

constexpr int kRows = 50, kPerRow = 19;  // 50 rows + 950 cells = 1000 nodes under the root
constexpr int kPasses = 200;

// The same tree built twice: as toolkit nodes and as bare Yoga nodes. Cells grow with the row, so every
// change of the window width lays out every node again.
void styleRow(YGNodeRef n) {
    YGNodeStyleSetFlexDirection(n, YGFlexDirectionRow);
    YGNodeStyleSetHeight(n, 12);
    YGNodeStyleSetMargin(n, YGEdgeAll, 1);
    YGNodeStyleSetPadding(n, YGEdgeAll, 1);
}
void styleCell(YGNodeRef n) {
    YGNodeStyleSetFlexGrow(n, 1);
    YGNodeStyleSetMargin(n, YGEdgeAll, 1);
}

YGNodeRef bareTree() {
    YGNodeRef root = YGNodeNew();
    for (int r = 0; r < kRows; ++r) {
        YGNodeRef row = YGNodeNew();
        styleRow(row);
        YGNodeInsertChild(root, row, r);
        for (int c = 0; c < kPerRow; ++c) {
            YGNodeRef cell = YGNodeNew();
            styleCell(cell);
            YGNodeInsertChild(row, cell, c);
        }
    }
    return root;
}

class BenchWindow : public Nimb::WinBase {
public:
    void onCreated() override {
        for (int r = 0; r < kRows; ++r) {
            auto* row = root->add<Nimb::Node>();
            styleRow(row->yogaNode);
            row->setBackground(Nimb::Color::opaque(0xEEEEEE));
            for (int c = 0; c < kPerRow; ++c) {
                auto* cell = row->add<Nimb::Node>();
                styleCell(cell->yogaNode);
                cell->setBackground(Nimb::Color::opaque(0x101010 * ((r + c) % 15)));
            }
        }
    }
};

double millisPerPass(const std::function<void(int)>& pass) {
    pass(0);  // warm up
    auto start = std::chrono::steady_clock::now();
    for (int i = 1; i <= kPasses; ++i) pass(i);
    std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - start;
    return spent.count() / kPasses;
}

}  // namespace

int wmain() {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const float height = 800;
    auto widthOf = [](int i) { return float(800 + i % 2); };

    YGNodeRef bare = bareTree();
    double yoga = millisPerPass([&](int i) {
        YGNodeStyleSetWidth(bare, widthOf(i));
        YGNodeStyleSetHeight(bare, height);
        YGNodeCalculateLayout(bare, widthOf(i), height, YGDirectionLTR);
    });

    BenchWindow win;
    win.width = 800;
    win.height = height;
    win.setPosition(0, 0);
    win.create(WS_EX_TOOLWINDOW, WS_POPUP);
    if (!win.hwnd) {
        std::printf("no window\n");
        return 1;
    }
    double layout = millisPerPass([&](int i) {
        win.width = widthOf(i);
        win.render();
    });
    double painted = millisPerPass([&](int i) {
        win.width = widthOf(i);
        win.render();
        win.present();
    });
    DestroyWindow(win.hwnd);
    YGNodeFreeRecursive(bare);

    std::printf("1000-node tree, %d passes each\n", kPasses);
    std::printf("bare Yoga calculation       %8.3f ms\n", yoga);
    std::printf("toolkit layout pass         %8.3f ms   ratio %.2f (goal: at most 2)\n", layout, layout / yoga);
    std::printf("toolkit layout pass + paint %8.3f ms   ratio %.2f\n", painted, painted / yoga);
    return 0;
}
