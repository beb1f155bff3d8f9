// The W and H boxes of the real editor window: document page sizes, the collage's fixed size, the selection in
// pixels and percent, the swap button and the live size of a rectangle being drawn.
#include "EditorFixture.h"

#include <cmath>

#include "ImageEdit/Collage/CollageGeometry.h"
#include "Nimb/Button.h"
#include "Nimb/Label.h"
#include "Nimb/TextBox.h"

using namespace EditorTest;

namespace {

class EditorSizeFields : public EditorFixture {
protected:
    static bool green(Nimb::TextBox* box) {
        const Nimb::Color c = box->textColor;
        return c.r == 0x34 && c.g == 0xC7 && c.b == 0x59;
    }
    static bool shown(Nimb::Node* node) { return node->visual && node->visual->isVisible(); }
    // Lays the window out now, so that nodes just shown have their place.
    static void layOut(WinImageEdit* e) { RedrawWindow(e->hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW); }
    // The editor with a collage of one unselected 300 x 200 item.
    WinImageEdit* openWithItem() {
        WinImageEdit* e = open();
        if (!e) return nullptr;
        e->addFiles({image(300, 200)}, centre(e->collage));
        EXPECT_EQ(e->collage->board.cells.size(), 1u);
        if (e->collage->board.cells.size() != 1) return nullptr;
        e->collage->clearSelection();
        e->refreshSizeFields();
        return e;
    }
    static D2D1_RECT_F itemBounds(WinImageEdit* e, int i) { return outlineBounds(e->collage->board.cells[i]); }
};

TEST_F(EditorSizeFields, DocumentPageSizeIsLimitedAndClearedToAutomatic) {
    WinImageEdit* e = open();
    ASSERT_TRUE(e);
    e->setMode(WinImageEdit::Mode::Document);
    pumpQueued();
    ASSERT_TRUE(e->merge);
    e->merge->addImages({image(120, 80)});
    e->widthBox->setText(L"9000");
    e->heightBox->setText(L"300");
    EXPECT_EQ(e->merge->pageWidth, 8192);
    EXPECT_EQ(e->merge->pageHeight, 300);
    EXPECT_EQ(e->widthBox->text(), L"9000");  // the typed text stays until the next refresh
    e->refreshSizeFields();
    EXPECT_EQ(e->widthBox->text(), L"8192");
    std::vector<uint8_t> pixels;
    int w = 0, h = 0;
    ASSERT_TRUE(e->merge->renderPage(0, pixels, w, h));
    EXPECT_EQ(h, 300);

    e->widthBox->setText(L"");
    e->heightBox->setText(L"");
    EXPECT_EQ(e->merge->pageWidth, 0);
    EXPECT_EQ(e->merge->pageHeight, 0);
    ASSERT_TRUE(e->merge->renderPage(0, pixels, w, h));
    EXPECT_EQ(w, 120);
    EXPECT_EQ(h, 80);
}

TEST_F(EditorSizeFields, CollageOutputTakesFixedSizesAndTheSwap) {
    WinImageEdit* e = openWithItem();
    ASSERT_TRUE(e);
    ImageEditCollage* c = e->collage;
    EXPECT_EQ(e->widthBox->text(), L"300");
    EXPECT_EQ(e->heightBox->text(), L"200");
    EXPECT_FALSE(green(e->widthBox));

    e->widthBox->setText(L"800");
    EXPECT_TRUE(c->board.fixedWidthOn);
    EXPECT_EQ(c->board.fixedWidth, 800);
    EXPECT_FALSE(c->board.fixedHeightOn);
    EXPECT_EQ(c->contentWidth(), 800);
    EXPECT_TRUE(green(e->widthBox));
    EXPECT_FALSE(green(e->heightBox));
    EXPECT_EQ(e->heightBox->text(), L"200");

    e->widthBox->setText(L"0");
    EXPECT_FALSE(c->board.fixedWidthOn);
    EXPECT_EQ(c->contentWidth(), 300);
    EXPECT_FALSE(green(e->widthBox));

    // Swap with W 800 and H empty: the height is fixed at 800, the width automatic.
    // Typed into a focused box, so that the refresh leaves the emptied text.
    e->widthBox->setText(L"800");
    e->heightBox->focus();
    e->heightBox->setText(L"");
    ASSERT_TRUE(c->board.fixedWidthOn);
    ASSERT_EQ(e->heightBox->text(), L"");
    Nimb::Button* swap = nullptr;
    for (auto& child : e->rightColumn->children)
        if (auto* b = dynamic_cast<Nimb::Button*>(child.get()); b && b->label->text() == L"\uE664") swap = b;
    ASSERT_TRUE(swap);
    click(swap);
    EXPECT_FALSE(c->board.fixedWidthOn);
    EXPECT_TRUE(c->board.fixedHeightOn);
    EXPECT_EQ(c->board.fixedHeight, 800);
    EXPECT_EQ(e->heightBox->text(), L"800");
    EXPECT_TRUE(green(e->heightBox));
}

TEST_F(EditorSizeFields, SelectionInPercentOfTheOutput) {
    WinImageEdit* e = openWithItem();
    ASSERT_TRUE(e);
    ImageEditCollage* c = e->collage;
    e->widthBox->setText(L"900");
    e->heightBox->setText(L"600");
    ASSERT_EQ(c->contentWidth(), 900);
    ASSERT_EQ(c->contentHeight(), 600);
    EXPECT_FALSE(shown(e->widthSideButton));

    c->selectCellFromPanel(0);
    EXPECT_EQ(e->widthBox->text(), L"300");
    EXPECT_EQ(e->widthUnit->textNode->text(), L"PX");
    ASSERT_TRUE(shown(e->widthSideButton));
    layOut(e);
    click(e->widthSideButton);
    EXPECT_TRUE(e->sizeInPercent);
    EXPECT_EQ(e->widthUnit->textNode->text(), L"%");
    EXPECT_EQ(e->widthBox->text(), L"33.3");
    EXPECT_EQ(e->heightBox->text(), L"33.3");

    e->widthBox->setText(L"50");
    const D2D1_RECT_F b = itemBounds(e, 0);
    EXPECT_NEAR(b.right - b.left, 450, 0.5);
    EXPECT_NEAR(b.bottom - b.top, 200, 0.5);  // 33.3 % of 600 rounds back to 200

    click(e->heightSideButton);  // back to pixels
    EXPECT_FALSE(e->sizeInPercent);
    EXPECT_EQ(e->widthBox->text(), L"450");
    EXPECT_EQ(e->widthUnit->textNode->text(), L"PX");
}

TEST_F(EditorSizeFields, ADrawnRectangleShowsItsLiveSize) {
    WinImageEdit* e = openWithItem();
    ASSERT_TRUE(e);
    ImageEditCollage* c = e->collage;
    c->selectCellFromPanel(0);
    ASSERT_TRUE(shown(e->widthSideButton));
    // Zoomed out, the item is small in the middle and the corner of the canvas is empty.
    c->view.zoom = 0.3f;
    c->view.panX = c->view.panY = 0;
    c->redraw();
    int layoutTool = -1;
    for (int i = 0; i < int(e->toolIds.size()); ++i)
        if (e->toolIds[i] == L"layout") layoutTool = i;
    e->setActiveTool(layoutTool);
    const POINT a{LONG(c->left + 150), LONG(c->top + 120)}, b{a.x + 240, a.y + 90};
    // The real pointer waits at the end point, so that a move the system makes up lands there too.
    POINT screen = b;
    ClientToScreen(e->hwnd, &screen);
    SetCursorPos(screen.x, screen.y);
    post(WM_MOUSEMOVE, 0, a);
    post(WM_LBUTTONDOWN, MK_LBUTTON, a);
    post(WM_MOUSEMOVE, MK_LBUTTON, b);
    pumpQueued();
    ASSERT_TRUE(c->gesture.drawingLayoutRect);
    const D2D1_POINT_2F end = c->clientToDoc(b);
    const long w = std::lround(std::fabs(end.x - c->gesture.anchorPoint.x)),
               h = std::lround(std::fabs(end.y - c->gesture.anchorPoint.y));
    EXPECT_GT(w, h);
    EXPECT_TRUE(e->hoverSizeShown);
    EXPECT_EQ(e->widthBox->text(), std::to_wstring(w));
    EXPECT_EQ(e->heightBox->text(), std::to_wstring(h));
    EXPECT_FALSE(shown(e->widthSideButton));
    e->toggleSizeUnit();
    EXPECT_FALSE(e->sizeInPercent);
    post(WM_LBUTTONUP, 0, b);
    pumpQueued();
    EXPECT_FALSE(e->hoverSizeShown);
}

}  // namespace
