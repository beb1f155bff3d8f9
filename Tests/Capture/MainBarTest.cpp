// The main bar on a real capture window: clicks on its items (deselecting the active tool, undo, close with and
// without the question, show cursor), the member picker under the pointer, and dropping the demo-canvas bar with
// each edge behaviour.
#include <gtest/gtest.h>

#include "Annot/ShapeBox.h"
#include "Annot/ShapeStore.h"
#include "Capture/CaptureTestSupport.h"
#include "Capture/WinCap.h"
#include "Nimb/InputDriver.h"
#include "Nimb/Lang.h"
#include "Nimb/Modal.h"
#include "Nimb/PopupPlacement.h"
#include "Nimb/Tip.h"
#include "Tool/ToolCap.h"
#include "Tool/ToolSub.h"
#include "Tool/ToolbarMetrics.h"
#include "CaptureBarFixture.h"
#include "Tool/ToolTestSupport.h"

namespace {

const RECT kSelection{400, 300, 800, 600};

class MainBar : public ToolTest::CaptureBarTest {
protected:
    void clickItem(const wchar_t* id) {
        Nimb::Button* b = bar->findButton(id);
        ASSERT_NE(b, nullptr);
        clickOn(*bar, b);
    }
    bool open() {
        return openCapture(kSelection) && waitDrawn(*bar);
    }
    ShapeRect* addRect() {
        auto shape = std::make_unique<ShapeRect>(cap);
        shape->box = D2D1::RectF(420, 350, 480, 400);
        ShapeRect* raw = shape.get();
        cap->shapeStore->append(std::move(shape));
        cap->onShapesChanged();  // as the host does after each drawn shape
        return raw;
    }
};

TEST_F(MainBar, ClickingTheActiveToolWithItsRowShownDeselectsIt) {
    ASSERT_TRUE(open());
    ToolSub* sub = cap->toolSub.get();
    bar->currentTool = L"rect";
    bar->highlightButton(bar->findButton(L"rect"));
    bar->openToolSub(ToolId::Rect);
    sub->placeNearAnchor(RECT{0, 0, 1920, 1080});
    ASSERT_TRUE(TestUtil::pumpUntil([sub] { return sub->visible; }));
    clickItem(L"rect");
    EXPECT_TRUE(bar->currentTool.empty());
    EXPECT_FALSE(sub->visible);
    EXPECT_FALSE(IsWindowVisible(sub->hwnd));
    EXPECT_EQ(bar->findButton(L"rect")->textColor, toolbarColors.text);
}

TEST_F(MainBar, UndoDimsOnceNoLiveShapeIsLeft) {
    ASSERT_TRUE(open());
    cap->annotating = true;
    ShapeRect* a = addRect();
    ShapeRect* b = addRect();
    Nimb::Button* undo = bar->findButton(L"undo");
    ASSERT_NE(undo, nullptr);
    EXPECT_EQ(undo->textColor, toolbarColors.text);
    clickItem(L"undo");
    EXPECT_TRUE(b->undone);
    EXPECT_FALSE(a->undone);
    EXPECT_EQ(undo->textColor, toolbarColors.text);
    clickItem(L"undo");
    EXPECT_TRUE(a->undone);
    EXPECT_EQ(undo->textColor, toolbarColors.dimmedText);
    EXPECT_EQ(undo->textColor.a, 0x66);
    EXPECT_EQ(undo->hoverBackground, Nimb::Color{});
    addRect();
    EXPECT_EQ(undo->textColor, toolbarColors.text);
}

TEST_F(MainBar, CloseAsksOnlyWhenConfiguredAndCancelKeepsTheCapture) {
    // By default a capture with shapes closes at once.
    ASSERT_TRUE(open());
    addRect();
    clickItem(L"close");
    EXPECT_TRUE(TestUtil::pumpUntil([] { return WinCap::instance == nullptr; }, std::chrono::seconds(5)));

    // With the question: Cancel keeps the capture, also when every shape is undone.
    ToolTest::setting().setFeatureBool(L"cancelConfirmDialog", true);
    ASSERT_TRUE(open());
    cap->annotating = true;
    addRect();
    // The item asks; so does a close request once every shape is undone, since undone entries count.
    for (bool undone : {false, true}) {
        SCOPED_TRACE(undone);
        if (undone) {
            cap->shapeStore->undo();
            bar->requestCaptureClose();
        } else {
            clickItem(L"close");
        }
        ASSERT_TRUE(TestUtil::pumpUntil([] { return SettingUi::Modal::current != nullptr; }));
        EXPECT_EQ(SettingUi::Modal::current->options.message, L"Annotations will be discarded. Close anyway?");
        SettingUi::Modal::current->finish(false, true);
        TestUtil::runQueued();
        EXPECT_EQ(WinCap::instance, cap);
    }
    // OK closes it.
    bar->requestCaptureClose();
    ASSERT_TRUE(TestUtil::pumpUntil([] { return SettingUi::Modal::current != nullptr; }));
    SettingUi::Modal::current->finish(true, true);
    EXPECT_TRUE(TestUtil::pumpUntil([] { return WinCap::instance == nullptr; }, std::chrono::seconds(5)));
}

TEST_F(MainBar, ShowCursorFlipsTheFlagAndTheTooltip) {
    ASSERT_TRUE(open());
    Nimb::Button* b = bar->findButton(L"show-cursor");
    ASSERT_NE(b, nullptr);
    bool before = cap->effects.showCursor;
    clickItem(L"show-cursor");
    EXPECT_NE(cap->effects.showCursor, before);
    EXPECT_EQ(b->textColor, cap->effects.showCursor ? toolbarColors.accent : toolbarColors.text);
    // The tooltip shown over the button on the next visit is the new one.
    InputDriver::moveTo(POINT{1500, 1000});
    ASSERT_TRUE(TestUtil::pumpUntil([b] { return !b->hovered; })) << "the bar never saw the pointer leave";
    InputDriver::moveTo(centreOf(*bar, b));
    std::wstring expected = tr(cap->effects.showCursor ? L"tool.hideCursor" : L"tool.showCursor");
    // Its delay is cut short (the tip's timer fired) once the tip waits on the button.
    ASSERT_TRUE(TestUtil::pumpUntil([&] { return bar->tip->anchor == b; }, std::chrono::seconds(10)))
        << "the tip does not wait on the button";
    bar->timerEvent.invoke(Tip::kTimerId - 0x8000);
    EXPECT_TRUE(TestUtil::pumpUntil([&] { return bar->tip->shown && bar->tip->text == expected; },
                                    std::chrono::seconds(10)));
}

TEST_F(MainBar, HoverPickerOpensHidesAndStaysInItsCorridor) {
    ASSERT_TRUE(open());
    ToolPicker* picker = bar->picker.get();
    Nimb::Button* mosaic = bar->findButton(L"mosaic");
    Nimb::Button* rect = bar->findButton(L"rect");
    ASSERT_TRUE(mosaic && rect);
    // Over the button, dx pixels right of its centre (a move to where the pointer already is reports nothing).
    auto hover = [&](Nimb::Button* b, int dx = 0) {
        POINT c{LONG(b->left + b->width / 2 + dx), LONG(b->top + b->height / 2)};
        EXPECT_TRUE(InputDriver::hover(*bar, c));
        TestUtil::runQueued();
    };
    hover(mosaic);
    ASSERT_TRUE(TestUtil::pumpUntil([picker] { return picker->isShown && IsWindowVisible(picker->hwnd); }));
    EXPECT_EQ(picker->anchorButton, mosaic);
    EXPECT_EQ(picker->members.size(), 4u);
    hover(rect);
    EXPECT_FALSE(picker->isShown);

    // Up from the button into the picker: it stays well past the hide delay.
    hover(mosaic);
    ASSERT_TRUE(TestUtil::pumpUntil([picker] { return picker->isShown; }));
    RECT p = windowRect(picker->hwnd);
    POINT c = centreOf(*bar, mosaic);
    for (LONG y = c.y; y > (p.top + p.bottom) / 2; y -= 4) InputDriver::moveTo(POINT{c.x, y});
    InputDriver::moveTo(POINT{(p.left + p.right) / 2, (p.top + p.bottom) / 2});
    pumpFor(600);
    EXPECT_TRUE(picker->isShown);
    // Far away it hides.
    InputDriver::moveTo(POINT{1500, 1000});
    EXPECT_TRUE(TestUtil::pumpUntil([picker] { return !picker->isShown; }));

    // After a click no picker opens until the pointer has left the button.
    clickItem(L"mosaic");
    hover(mosaic, 3);
    EXPECT_FALSE(picker->isShown);
    hover(rect);
    hover(mosaic);
    EXPECT_TRUE(TestUtil::pumpUntil([picker] { return picker->isShown; }));
}

TEST_F(MainBar, DroppedDemoBarSnapsOrDocks) {
    ASSERT_TRUE(open());
    bar->demoMode = true;
    bar->picker.reset();  // the demo bar opens no picker
    RECT work = monitorWorkArea(windowRect(bar->hwnd));
    MONITORINFO info{sizeof info};
    RECT r0 = windowRect(bar->hwnd);
    GetMonitorInfoW(MonitorFromRect(&r0, MONITOR_DEFAULTTONEAREST), &info);
    RECT monitor = info.rcMonitor;
    // Each step waits until the bar has followed the pointer.
    auto drag = [&](POINT to) {
        Nimb::Node* handle = bar->dragHandle;
        ASSERT_TRUE(InputDriver::hover(*bar, POINT{LONG(handle->left + handle->width / 2),
                                                   LONG(handle->top + handle->height / 2)}));
        POINT from{};
        GetCursorPos(&from);
        INPUT down = InputDriver::mouseInput(MOUSEEVENTF_LEFTDOWN);
        SendInput(1, &down, sizeof down);
        ASSERT_TRUE(TestUtil::pumpUntil([this] { return bar->dragging; }));
        for (int i = 1; i <= 5; ++i) {
            POINT at{from.x + (to.x - from.x) * i / 5, from.y + (to.y - from.y) * i / 5};
            InputDriver::moveTo(at);
            ASSERT_TRUE(TestUtil::pumpUntil([&] {
                RECT r = windowRect(bar->hwnd);
                return r.left == at.x - bar->grabPoint.x && r.top == at.y - bar->grabPoint.y;
            })) << "the bar did not follow the pointer to step " << i;
        }
        INPUT up = InputDriver::mouseInput(MOUSEEVENTF_LEFTUP);
        SendInput(1, &up, sizeof up);
        ASSERT_TRUE(TestUtil::pumpUntil([this] { return !bar->dragging; }));
        TestUtil::runQueued();
    };
    int h = r0.bottom - r0.top;

    // 0: 12 DIP from the nearer (bottom) work-area edge.
    ToolTest::setting().setFeatureInt(L"demoEdgeBehavior", 0);
    drag(POINT{600, work.bottom - 60});
    RECT r = windowRect(bar->hwnd);
    EXPECT_EQ(r.bottom, work.bottom - int(12 * bar->scale + 0.5f));
    EXPECT_FALSE(bar->docked);
    EXPECT_TRUE(cap->toolbarMoved);

    // 1: slides down until 4 DIP remain, comes back on hover and leaves again after the pointer has gone.
    ToolTest::setting().setFeatureInt(L"demoEdgeBehavior", 1);
    drag(POINT{600, monitor.bottom - 80});
    r = windowRect(bar->hwnd);
    int strip = int(4 * bar->scale + 0.5f);
    EXPECT_TRUE(bar->docked);
    EXPECT_TRUE(bar->slidAway);
    EXPECT_EQ(r.top, monitor.bottom - strip);
    InputDriver::moveTo(POINT{r.left + 40, monitor.bottom - 2});
    EXPECT_TRUE(TestUtil::pumpUntil([this] { return !bar->slidAway; }));
    r = windowRect(bar->hwnd);
    EXPECT_EQ(r.bottom, monitor.bottom);
    EXPECT_EQ(r.bottom - r.top, h);
    InputDriver::moveTo(POINT{200, 200});
    EXPECT_TRUE(TestUtil::pumpUntil([this] { return bar->slidAway; }));
    EXPECT_EQ(windowRect(bar->hwnd).top, monitor.bottom - strip);
}

}  // namespace
