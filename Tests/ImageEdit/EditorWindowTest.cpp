// The image editor window under Wine: one window of its size and theme, the deferred deletion by serial, the tool
// capsule, the mode switch and reset questions, annotation over a zoomed and panned collage, the collage's keys
// and wheel, the property rows, the page list, drops, pastes and the top-most state.
#include "EditorFixture.h"

#include <cmath>

#include "Annot/ShapeBase.h"
#include "Annot/ShapeStore.h"
#include "ImageEdit/Collage/CollageGeometry.h"
#include "Nimb/Lang.h"
#include "Nimb/Slider.h"
#include "Nimb/TextBox.h"
#include "Support/KeyState.h"
#include "Tool/ToolColorPanel.h"
#include "Tool/ToolSub.h"
#include "Tool/ToolbarMetrics.h"

using namespace EditorTest;

namespace {

// The helpers used below, such as open, click, drag, settle and answerQuestion, come from the
// shared fixture, so each test starts from its own setup and holds only its own steps.
class EditorWindow : public EditorFixture {};

// The shift runs before the mask, so 16, 8 and 0 pick red, green and blue of a 0xRRGGBB value:
// 0x171717 with shift 16 gives 0x17, which is 23.
int channel(uint32_t argb, int shift) {
    return int(argb >> shift & 0xFF);
}

TEST_F(EditorWindow, OpensOnceAtItsSizeAndPaintsTheTheme) {
    const struct {
        int appTheme;
        uint32_t canvas;
    } cases[] = {{2, 0x171717}, {1, 0xFFFFFF}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.appTheme);
        setting->setFeatureInt(L"appTheme", c.appTheme);
        WinImageEdit* e = open();
        ASSERT_TRUE(e);
        RECT r{};
        GetWindowRect(e->hwnd, &r);
        EXPECT_NEAR(r.right - r.left, 1260 * e->scale, 2);
        EXPECT_NEAR(r.bottom - r.top, 807 * e->scale, 2);
        // Neither the collage command nor show() may make a second window: the instance has to
        // stay the same object, and show() also has to bring it back from the minimised state.
        setting->runCommand(L"make_collage");
        EXPECT_EQ(WinImageEdit::instance, e);
        ShowWindow(e->hwnd, SW_MINIMIZE);
        WinImageEdit::show();
        EXPECT_EQ(WinImageEdit::instance, e);
        EXPECT_FALSE(IsIconic(e->hwnd));
        Nimb::Node* panel = e->canvasPanel;
        const int x = int(panel->left + panel->width - 40), y = int(panel->top + panel->height / 2 - 60);
        uint32_t px = 0;
        // The result of the wait is not asserted. The last pixel read stays in px, so when the
        // time runs out the expectations below report the colour that was really there.
        settle([&] {
            e->present();
            px = e->framePixel(x, y);
            return std::abs(channel(px, 16) - channel(c.canvas, 16)) <= 6 &&
                   std::abs(channel(px, 0) - channel(c.canvas, 0)) <= 6;
        });
        EXPECT_NEAR(channel(px, 16), channel(c.canvas, 16), 6);
        EXPECT_NEAR(channel(px, 8), channel(c.canvas, 8), 6);
        EXPECT_NEAR(channel(px, 0), channel(c.canvas, 0), 6);
        closeEditor();
    }
}

TEST_F(EditorWindow, ADeletionQueuedForAClosedEditorSparesItsSuccessor) {
    WinImageEdit* first = open();
    ASSERT_TRUE(first);
    // Read while the first editor is still alive; after its window is destroyed, the pointer to it
    // is only compared and never followed.
    const uint64_t serial = first->serial;
    HWND gone = first->hwnd;
    ASSERT_TRUE(DestroyWindow(gone)) << GetLastError();  // its deletion is queued
    ASSERT_FALSE(IsWindow(gone));
    WinImageEdit::show();        // before the queue runs
    WinImageEdit* second = WinImageEdit::instance;
    ASSERT_TRUE(second);
    // The first object is still allocated because its deletion is only queued, so the new editor
    // cannot have been given the same address and comparing the pointers is meaningful.
    ASSERT_NE(second, first);
    EXPECT_EQ(second->serial, serial + 1);
    EXPECT_EQ(WinImageEdit::liveEditor, second);
    // This runs the queued deletion of the first editor. It must recognise that the current editor
    // is a different one and leave both the instance and its window alone.
    pumpQueued();
    EXPECT_EQ(WinImageEdit::instance, second);
    EXPECT_TRUE(IsWindow(second->hwnd));
    keeper.reset();  // the editor is the last window
    closeEditor();
    EXPECT_TRUE(AppContext::instance->windows.empty());
    EXPECT_EQ(WinImageEdit::liveEditor, nullptr);
}

TEST_F(EditorWindow, LayoutToolModeSwitchAndResetAskBeforeDroppingContent) {
    WinImageEdit* e = open();
    ASSERT_TRUE(e);
    // Two rows by two columns make the four cells expected after the drag, all held by one layout
    // group.
    e->rowsBox->setText(L"2");
    e->colsBox->setText(L"2");
    click(e->toolButtons[1]);
    ASSERT_EQ(e->activeTool, 1);
    const POINT mid = centre(e->collage);
    drag({mid.x - 200, mid.y - 120}, {mid.x + 200, mid.y + 120});
    ASSERT_TRUE(settle([e] { return e->collage->board.cells.size() == 4; }));
    EXPECT_EQ(e->collage->board.layoutGroups.size(), 1u);
    // The cells hold no image, yet the mode switch below still asks its question: cells alone
    // count as content that can be lost.
    for (const auto& cell : e->collage->board.cells) EXPECT_TRUE(cell.imagePath.empty());

    click(e->modeDocButton);
    EXPECT_EQ(answerQuestion(false), tr(L"imageEdit.switchMode"));
    // Handling the waiting messages first gives a switch that was wrongly queued the chance to
    // happen before the mode and the cells are checked.
    pumpQueued();
    EXPECT_EQ(e->mode, WinImageEdit::Mode::Collage);
    ASSERT_TRUE(e->collage);
    EXPECT_EQ(e->collage->board.cells.size(), 4u);
    click(e->modeDocButton);
    EXPECT_EQ(answerQuestion(true), tr(L"imageEdit.switchMode"));
    // The switch need not be finished when the question closes, so the test waits until both the
    // mode and the page list are there before it follows the merge pointer.
    ASSERT_TRUE(settle([e] { return e->mode == WinImageEdit::Mode::Document && e->merge; }));
    EXPECT_FALSE(e->collage);
    EXPECT_TRUE(e->merge->pages.empty());

    click(e->modeCollageButton);  // nothing to lose: no question
    EXPECT_FALSE(SettingUi::Modal::current);
    ASSERT_TRUE(settle([e] { return e->mode == WinImageEdit::Mode::Collage && e->collage; }));
    EXPECT_EQ(e->activeTool, -1);

    e->addFiles({image(300, 200)}, centre(e->collage));
    ASSERT_EQ(e->collage->board.cells.size(), 1u);
    click(e->resetButton);
    EXPECT_EQ(answerQuestion(false), tr(L"imageEdit.resetConfirm"));
    pumpQueued();
    EXPECT_EQ(e->collage->board.cells.size(), 1u);
    click(e->resetButton);
    EXPECT_EQ(answerQuestion(true), tr(L"imageEdit.resetConfirm"));
    // The cells are emptied some time after the answer, so this is a wait; the next click on reset
    // relies on the board being empty already.
    ASSERT_TRUE(settle([e] { return e->collage->board.cells.empty(); }));
    click(e->resetButton);  // nothing to clear: no question
    EXPECT_FALSE(SettingUi::Modal::current);
}

TEST_F(EditorWindow, ARectangleStaysOnItsContentAndUndoTakesItFirst) {
    WinImageEdit* e = open();
    ASSERT_TRUE(e);
    e->addFiles({image(400, 300)}, centre(e->collage));
    ImageEditCollage* c = e->collage;
    ASSERT_EQ(c->board.cells.size(), 1u);
    ASSERT_TRUE(settle([c] { return c->view.zoom > 0; }));
    // A known start, zoom 1 without pan, makes the later step to zoom 2 an exact doubling that can
    // be checked by number.
    c->view.zoom = 1;
    c->view.panX = c->view.panY = 0;
    c->pushUndo();  // a collage step under the annotation
    // The count includes the step just pushed. Undo has to leave it unchanged while it takes back
    // the annotation, and lower it by one only on the next click.
    const size_t collageSteps = c->history.undoStack.size();
    click(e->toolButtons[2]);  // rectangle
    ASSERT_EQ(e->annotHost->currentTool(), ToolId::Rect);
    const D2D1_RECT_F cell = outlineBounds(c->board.cells[0]);
    // docToView answers relative to the collage, so the collage's left and top are added to get
    // the window coordinates that the mouse helpers take.
    const D2D1_POINT_2F a = c->docToView({cell.left + 40, cell.top + 30});
    const POINT from{LONG(a.x + c->left), LONG(a.y + c->top)}, to{from.x + 120, from.y + 80};
    drag(from, to);
    ImageEditAnnotHost* host = e->annotHost;
    ASSERT_TRUE(settle([host] { return host->hasShapes(); }));
    ShapeBase* shape = host->shapeStore->entries.back().get();
    const D2D1_RECT_F b = shape->bounds();
    const D2D1_POINT_2F w1 = host->contentToWindow(b.left, b.top);
    EXPECT_NEAR(w1.x, from.x, 4);
    EXPECT_NEAR(w1.y, from.y, 4);
    // The document point under the shape's corner is the reference: if the annotation follows its
    // content, the same corner lies over the same document point after any zoom or pan. Window
    // points are whole pixels, hence the rounding and the tolerance of one unit.
    const D2D1_POINT_2F under1 = c->clientToDoc({LONG(std::lround(w1.x)), LONG(std::lround(w1.y))});
    float ox1 = 0, oy1 = 0;
    c->viewOrigin(ox1, oy1);

    // Zoom and pan change together, and the pan differs in size and sign between the axes, so a
    // mix-up of the two or a swapped axis would show.
    c->view.zoom = 2;
    c->view.panX += 37;
    c->view.panY -= 21;
    const D2D1_POINT_2F w2 = host->contentToWindow(b.left, b.top);
    const D2D1_POINT_2F under2 = c->clientToDoc({LONG(std::lround(w2.x)), LONG(std::lround(w2.y))});
    EXPECT_NEAR(under2.x, under1.x, 1);
    EXPECT_NEAR(under2.y, under1.y, 1);
    float ox2 = 0, oy2 = 0;
    c->viewOrigin(ox2, oy2);
    // Taking off the collage's corner and the view origin removes the pan and leaves the pure
    // distance, which has to double with the zoom: a corner 50 pixels from the origin at zoom 1
    // lies 100 pixels from it at zoom 2.
    EXPECT_NEAR(w2.x - c->left - ox2, 2 * (w1.x - c->left - ox1), 2);
    EXPECT_NEAR(w2.y - c->top - oy2, 2 * (w1.y - c->top - oy1), 2);

    click(e->toolButtons[2]);  // the rectangle tool off again
    EXPECT_EQ(e->activeTool, -1);
    EXPECT_TRUE(e->annotHost->currentTool() == ToolId::None);
    // With the shape selected and no tool chosen, undo still has to take the annotation back
    // before it touches the collage's own steps.
    host->selected = shape;
    click(e->undoButton);
    EXPECT_FALSE(host->shapeStore->hasLiveShapes());
    EXPECT_EQ(c->history.undoStack.size(), collageSteps);
    click(e->undoButton);
    EXPECT_EQ(c->history.undoStack.size(), collageSteps - 1);
}

// Rendering the whole board for the annotation layer took seconds on a large board, once for every added image,
// before the canvas showed any of them: the layer's base image is made only while a tool is chosen or shapes
// exist, and then follows the board.
TEST_F(EditorWindow, TheAnnotationBaseIsRenderedOnlyWhileTheLayerReadsIt) {
    WinImageEdit* e = open();
    ASSERT_TRUE(e);
    ImageEditCollage* c = e->collage;
    ImageEditAnnotHost* host = e->annotHost;
    // A size of 0 x 0 stands for no base image at all, so one comparison covers both its existence
    // and its size.
    auto baseSize = [host] {
        const D2D1_SIZE_U s = host->baseImage ? host->baseImage->GetPixelSize() : D2D1_SIZE_U{0, 0};
        return std::pair{int(s.width), int(s.height)};
    };
    e->addFiles({image(300, 200), image(300, 200, "#ff0000")}, centre(c));
    ASSERT_EQ(c->board.cells.size(), 2u);
    EXPECT_EQ(baseSize(), std::pair(0, 0)) << "rendered with nothing to read it";

    click(e->toolButtons[8]);  // mosaic: the layer reads the board
    ASSERT_EQ(host->currentTool(), ToolId::Mosaic);
    // Choosing the tool renders the base at once, at the size of the content: two 300 x 200 cells
    // lying 24 units apart both ways span 300 + 24 by 200 + 24.
    EXPECT_EQ(baseSize(), std::pair(324, 224));
    e->addFiles({image(400, 300)}, {LONG(c->left + 5), LONG(c->top + 5)});  // beside the cells: a third one
    ASSERT_EQ(c->board.cells.size(), 3u);
    // The tool stays chosen while the third image is added, so the base has to follow the new
    // bounds without another click. The bounds are fractional and the bitmap is not, hence the
    // rounding.
    const D2D1_RECT_F board = c->contentBounds();
    EXPECT_EQ(baseSize(), std::pair(int(std::lround(board.right - board.left)),
                                    int(std::lround(board.bottom - board.top))));

    click(e->toolButtons[8]);  // off again, with no shape drawn
    ASSERT_TRUE(host->currentTool() == ToolId::None);
    // The undo takes the third cell off again and so changes the board; with no tool and no shape
    // left to read it, the base has to be gone afterwards.
    c->undo();
    EXPECT_EQ(baseSize(), std::pair(0, 0));

    // A shape drawn keeps the base up to date after its tool is put away.
    click(e->toolButtons[2]);  // rectangle
    // The rectangle starts 20 units inside the first cell, so the shape is drawn over content and
    // not beside it.
    const D2D1_POINT_2F a =
        c->docToView({outlineBounds(c->board.cells[0]).left + 20, outlineBounds(c->board.cells[0]).top + 20});
    const POINT from{LONG(a.x + c->left), LONG(a.y + c->top)};
    drag(from, {from.x + 60, from.y + 40});
    ASSERT_TRUE(settle([host] { return host->hasShapes(); }));
    click(e->toolButtons[2]);
    ASSERT_TRUE(host->currentTool() == ToolId::None);
    e->addFiles({image(400, 300)}, {LONG(c->left + 5), LONG(c->top + 5)});
    ASSERT_EQ(c->board.cells.size(), 3u);
    const D2D1_RECT_F grown = c->contentBounds();
    EXPECT_EQ(baseSize(), std::pair(int(std::lround(grown.right - grown.left)),
                                    int(std::lround(grown.bottom - grown.top))));
}

TEST_F(EditorWindow, CollageWheelKeysAndBorderRow) {
    WinImageEdit* e = open();
    ASSERT_TRUE(e);
    ImageEditCollage* c = e->collage;
    c->board.cells.push_back(CollageCell{});
    c->board.cells.back().outline = rectOutline(0, 0, 300, 100);
    // The cell was put into the board directly, past the collage's own methods, so the collage has
    // to be told that its board changed.
    c->notifyChanged(true);

    // The wheel zooms about the pointer; at 10 the zoom and the point stay.
    for (float zoom : {1.0f, 10.0f}) {
        SCOPED_TRACE(zoom);
        c->view.zoom = zoom;
        // The pointer is kept away from the middle on both axes: a zoom about the centre of the
        // view would move the point under it and fail the comparison below.
        const POINT p{LONG(c->left + c->width / 2 + 70), LONG(c->top + c->height / 2 - 40)};
        const D2D1_POINT_2F before = c->clientToDoc(p);
        // WM_MOUSEWHEEL carries screen coordinates, unlike the mouse button and move messages,
        // which carry client ones.
        POINT screen = p;
        ClientToScreen(e->hwnd, &screen);
        PostMessageW(e->hwnd, WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), MAKELPARAM(screen.x, screen.y));
        pumpQueued();
        // One notch multiplies the zoom by 1.1 up to a ceiling of 10: 1 becomes 1.1, while 10
        // would become 11 and stays at 10.
        EXPECT_NEAR(c->view.zoom, std::min(zoom * 1.1f, 10.0f), 1e-4);
        const D2D1_POINT_2F after = c->clientToDoc(p);
        EXPECT_NEAR(after.x, before.x, 0.2);
        EXPECT_NEAR(after.y, before.y, 0.2);
    }
    c->view.zoom = 1;
    c->view.panX = c->view.panY = 0;

    // Copies paste 24, 48 and 72 units away.
    c->selected = 0;
    c->extraSelected.clear();
    {
        // Control counts as held only inside these braces, so the Delete key sent further down
        // arrives without it.
        HeldKey ctrl(VK_CONTROL);
        key('C');
        for (int i = 0; i < 3; ++i) key('V');
    }
    ASSERT_EQ(c->board.cells.size(), 4u);
    // Cell 0 is the original with its corner at (0, 0), so the copy at index i has its corner at
    // 24 times i on both axes.
    for (int i = 1; i <= 3; ++i) {
        const D2D1_RECT_F r = outlineBounds(c->board.cells[i]);
        EXPECT_NEAR(r.left, 24.0f * i, 0.01) << i;
        EXPECT_NEAR(r.top, 24.0f * i, 0.01) << i;
    }

    // Delete on one piece of a three-piece split group takes the group.
    c->clear();
    c->board.cells.push_back(CollageCell{});
    c->board.cells.back().outline = rectOutline(0, 0, 300, 100);
    // Each cut line runs 10 units past the cell at both ends. The first splits 0 to 300 at 100,
    // the second splits the remaining 100 to 300 at 200, which gives three pieces.
    ASSERT_TRUE(c->commitCut({100, -10}, {100, 110}));
    ASSERT_TRUE(c->commitCut({200, -10}, {200, 110}));
    ASSERT_EQ(c->board.cells.size(), 3u);
    // This cell belongs to no split group. It has to survive the deletion, which tells removing
    // the group apart from removing everything.
    c->board.cells.push_back(CollageCell{});
    c->board.cells.back().outline = rectOutline(400, 0, 500, 100);
    c->selected = 0;
    c->extraSelected.clear();
    key(VK_DELETE);
    ASSERT_EQ(c->board.cells.size(), 1u);
    EXPECT_NEAR(outlineBounds(c->board.cells[0]).left, 400, 0.01);
    EXPECT_TRUE(c->board.splitGroups.empty());

    // The border row clamps to 100 and keeps what was typed.
    e->borderProp.box->setText(L"250");
    EXPECT_FLOAT_EQ(c->board.border, 100);
    EXPECT_FLOAT_EQ(e->borderProp.slider->value, 100);
    EXPECT_EQ(e->borderProp.box->text(), L"250");
}

TEST(EditorHelpers, PercentAndStem) {
    // One decimal is kept and a zero decimal is dropped, so 2 of 3 gives 66.7 but 1 of 2 gives 50.
    // A whole of zero gives an empty text, and shares above 100 are not cut.
    const struct {
        int part, whole;
        const wchar_t* text;
    } percents[] = {{1, 3, L"33.3"}, {1, 2, L"50"}, {5, 0, L""}, {2, 3, L"66.7"}, {3, 1, L"300"}};
    for (const auto& p : percents) EXPECT_EQ(formatPercent(p.part, p.whole), p.text) << p.part << "/" << p.whole;
    // Only the last extension goes, both kinds of slash end the folder part, and a path without a
    // file name falls back to a fixed stem.
    EXPECT_EQ(fileStem(L"C:\\x\\a.b.png"), L"a.b");
    EXPECT_EQ(fileStem(L"C:\\x\\"), L"image");
    EXPECT_EQ(fileStem(L"d/photo"), L"photo");
}

TEST_F(EditorWindow, PageListGeometryReorderAndFullSizePage) {
    WinImageEdit* e = open();
    ASSERT_TRUE(e);
    click(e->modeDocButton);
    // The columns and card rectangles depend on the list's width, so the test waits until the list
    // has been laid out.
    ASSERT_TRUE(settle([e] { return e->merge && e->merge->width > 100; }));
    ImageEditMerge* m = e->merge;
    const float s = e->scale > 0 ? e->scale : 1;

    const float width = m->width;
    m->width = 420 * s;
    EXPECT_EQ(m->columns(), 2);
    m->width = width;
    // The height is 130 times the page's height over its width, held between 40 and 400: 1000 x
    // 3000 gives 390, 1000 x 4000 would give 520 and is cut to 400, 3000 x 100 would give about 4
    // and is raised to 40. Without a page size it is 160.
    const struct {
        int w, h;
        float card;
    } cards[] = {{0, 0, 160}, {1000, 3000, 390}, {1000, 4000, 400}, {3000, 100, 40}, {1000, 500, 65}};
    for (const auto& k : cards) {
        m->pageWidth = k.w;
        m->pageHeight = k.h;
        EXPECT_FLOAT_EQ(m->cardImageHeight(), k.card) << k.w << "x" << k.h;
    }
    m->pageWidth = m->pageHeight = 0;

    std::vector<std::wstring> five;
    const char* colours[] = {"#ff0000", "#00ff00", "#0000ff", "#ffff00", "#00ffff"};
    for (const char* colour : colours) five.push_back(image(40, 30, colour));
    m->addImages(five);
    ASSERT_EQ(m->pages.size(), 5u);
    // Cards 0 and 3 have to share a row for the sideways drag below.
    ASSERT_GE(m->columns(), 4);
    auto windowPoint = [m](const D2D1_RECT_F& r, float dx, float dy) {
        return POINT{LONG(m->left + r.left + dx), LONG(m->top + r.top + dy)};
    };
    const D2D1_RECT_F card0 = m->cardRect(0), card3 = m->cardRect(3);
    ASSERT_EQ(m->slotAt(windowPoint(card3, 5, 5)), 3);
    // Slot 3 means in front of the old page 3. Once page 0 is taken out the later pages move down
    // by one, so it ends at index 2 and the order is 1, 2, 0, 3, 4.
    drag(windowPoint(card0, 60, 60), windowPoint(card3, 5, 5));
    ASSERT_EQ(m->pages.size(), 5u);
    EXPECT_EQ(m->pages[2].path, five[0]);
    EXPECT_EQ(m->pages[0].path, five[1]);
    EXPECT_EQ(m->selection, std::vector<int>{2});

    // A 200 x 100 image on a 2000 x 1000 page with a border of 100 fills 1600 x 800 at (200, 100).
    m->pages = {{image(200, 100, "#ff0000"), 200, 100}};
    m->pageWidth = 2000;
    m->pageHeight = 1000;
    m->border = 100;
    m->background = 0xFFFFFFFF;
    std::vector<uint8_t> px;
    int w = 0, h = 0;
    ASSERT_TRUE(m->renderPage(0, px, w, h));
    ASSERT_EQ(w, 2000);
    ASSERT_EQ(h, 1000);
    // The buffer holds four bytes a pixel, blue first, with no padding between rows; the result is
    // put together as 0xRRGGBB to match the table.
    auto at = [&](int x, int y) {
        const uint8_t* p = &px[(size_t(y) * w + x) * 4];
        return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    };
    // The probes lie two or three pixels on either side of each edge, 200 and 1800 across and 100
    // and 900 down, so a shift of a few pixels fails while a blended edge pixel does not matter.
    const struct {
        int x, y;
        uint32_t rgb;
    } probes[] = {{202, 102, 0xFF0000}, {1797, 897, 0xFF0000}, {1000, 500, 0xFF0000}, {197, 500, 0xFFFFFF},
                  {1803, 500, 0xFFFFFF}, {1000, 97, 0xFFFFFF}, {1000, 903, 0xFFFFFF}};
    for (const auto& p : probes) EXPECT_EQ(at(p.x, p.y), p.rgb) << p.x << "," << p.y;
    EXPECT_FALSE(m->renderPage(1, px, w, h));
}

TEST_F(EditorWindow, DropsPastesAndOpenImage) {
    WinImageEdit* e = open();
    ASSERT_TRUE(e);
    // Two copied image files pasted into a collage that has an item land 24 pixels apart.
    ImageEditCollage* c = e->collage;
    c->board.cells.push_back(CollageCell{});  // far away, so nothing snaps to it
    c->board.cells.back().outline = rectOutline(-3000, -3000, -2990, -2990);
    c->notifyChanged(true);
    c->view.zoom = 1;
    c->view.panX = c->view.panY = 0;
    // Large enough that the second never snaps to the first one's edges.
    const std::wstring p1 = image(400, 300, "#ff0000"), p2 = image(400, 300, "#00ff00");
    {
        HGLOBAL block = dropBlock({p1, p2}, {0, 0});
        // Opening fails while another window holds the clipboard, so it is tried up to 50 times,
        // 10 milliseconds apart. Once SetClipboardData has succeeded the block belongs to the
        // system and must not be freed here.
        for (int i = 0; i < 50 && !OpenClipboard(nullptr); ++i) Sleep(10);
        EmptyClipboard();
        SetClipboardData(CF_HDROP, block);
        CloseClipboard();
    }
    POINT target{LONG(c->left + 60), LONG(c->top + 60)};
    POINT screen = target;
    ClientToScreen(e->hwnd, &screen);
    SetCursorPos(screen.x, screen.y);
    {
        HeldKey ctrl(VK_CONTROL);
        key('V');
    }
    ASSERT_EQ(c->board.cells.size(), 3u);
    const D2D1_RECT_F a = outlineBounds(c->board.cells[1]), b = outlineBounds(c->board.cells[2]);
    EXPECT_EQ(c->board.cells[1].imagePath, p1);
    // The distance between the cells is in document units; the view scale turns it into the pixels
    // in which the offset is meant.
    EXPECT_NEAR((b.left - a.left) * c->viewScale(), 24, 1.5);
    EXPECT_NEAR((b.top - a.top) * c->viewScale(), 24, 1.5);

    // With a size box focused the key belongs to the box.
    e->sizeFields.widthBox->focus();
    {
        HeldKey ctrl(VK_CONTROL);
        key('V');
    }
    EXPECT_EQ(c->board.cells.size(), 3u);
    e->sizeFields.widthBox->blur();

    // A drop of three PNG files and a text file appends three pages in order.
    e->setMode(WinImageEdit::Mode::Document);
    EXPECT_EQ(answerQuestion(true), tr(L"imageEdit.switchMode"));
    ASSERT_TRUE(settle([e] { return e->merge != nullptr; }));
    const std::wstring txt = dir.file(L"note.txt");
    TestUtil::writeFileBytes(txt, "text");
    const std::wstring p3 = image(50, 50, "#0000ff");
    // The text file sits between two images, so the check also shows that skipping it neither ends
    // the drop nor disturbs the order.
    PostMessageW(e->hwnd, WM_DROPFILES, WPARAM(dropBlock({p1, txt, p2, p3}, {300, 300})), 0);
    ASSERT_TRUE(settle([e] { return e->merge->pages.size() == 3; }));
    EXPECT_EQ(e->merge->pages[0].path, p1);
    EXPECT_EQ(e->merge->pages[1].path, p2);
    EXPECT_EQ(e->merge->pages[2].path, p3);

    // Opening an image from document mode switches to a collage of that image, without a question.
    e->keepTopmost = true;
    e->openImage(p3);
    EXPECT_FALSE(SettingUi::Modal::current);
    EXPECT_FALSE(e->keepTopmost);
    ASSERT_EQ(e->mode, WinImageEdit::Mode::Collage);
    ASSERT_TRUE(e->collage);
    ASSERT_EQ(e->collage->board.cells.size(), 1u);
    EXPECT_EQ(e->collage->board.cells[0].imagePath, p3);
}

TEST_F(EditorWindow, KeptTopmostOnlyWhileTheApplicationIsActive) {
    WinImageEdit* e = open();
    ASSERT_TRUE(e);
    click(e->toolButtons[2]);  // rectangle: the style bar shows
    ToolSub* sub = e->annotHost->toolSub.get();
    ASSERT_TRUE(sub && sub->hwnd);
    e->keepTopmost = true;
    // This reads the style of the real window, since keepTopmost is only the wish and stays true
    // while the application is inactive.
    auto topmost = [e] { return (GetWindowLongPtrW(e->hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0; };
    PostMessageW(e->hwnd, WM_ACTIVATEAPP, TRUE, 0);
    pumpQueued();
    EXPECT_TRUE(topmost());
    EXPECT_TRUE(IsWindowVisible(sub->hwnd));
    PostMessageW(e->hwnd, WM_ACTIVATEAPP, FALSE, 0);
    pumpQueued();
    EXPECT_FALSE(topmost());
    EXPECT_FALSE(IsWindowVisible(sub->hwnd));
    // keepTopmost is not set again, so coming back on top shows that losing the activation did not
    // clear it.
    PostMessageW(e->hwnd, WM_ACTIVATEAPP, TRUE, 0);
    pumpQueued();
    EXPECT_TRUE(topmost());
    EXPECT_TRUE(IsWindowVisible(sub->hwnd));
}

TEST_F(EditorWindow, TheStyleBarIsAPopupWithoutACaret) {
    WinImageEdit* e = open();
    ASSERT_TRUE(e);
    click(e->toolButtons[2]);  // rectangle: the style bar shows
    ToolSub* sub = e->annotHost->toolSub.get();
    ASSERT_TRUE(sub && sub->hwnd);
    // The size and the frame are only meaningful once the bar is visible and its layout is done.
    ASSERT_TRUE(settle([sub] { return sub->visible && IsWindowVisible(sub->hwnd) && !sub->layoutDirty; }));
    EXPECT_FALSE(sub->chrome.barForm);
    EXPECT_EQ(int(sub->height), int(std::floor(ToolbarMetrics::buttonSize * sub->scale))) << "no caret strip";
    // Opaque pixels of a row of a window's frame.
    auto run = [](Nimb::WinBase& window, int y) {
        int n = 0;
        // The top byte of a frame pixel is its alpha; a pixel counts when it is more than half
        // opaque.
        for (int x = 0; x < int(window.width); ++x) n += (window.framePixel(x, y) >> 24) > 128;
        return n;
    };
    // The body reaches the top and bottom edges across the width (a caret strip would leave them clear but for the
    // caret), and the row's buttons sit in its middle.
    sub->render();
    const int W = int(sub->width), H = int(sub->height);
    // Rows 2 and H - 3 are equally far from their edges, and each may have up to 24 clear pixels
    // in all.
    EXPECT_GE(run(*sub, 2), W - 24);
    EXPECT_GE(run(*sub, H - 3), W - 24);
    Nimb::Button* trigger = sub->colorTrigger.button;
    ASSERT_TRUE(trigger);
    EXPECT_NEAR(trigger->top + trigger->height / 2, H / 2.0, 2);

    // Its colour popup has no caret either.
    const LPARAM at = MAKELPARAM(int(trigger->left + trigger->width / 2), int(trigger->top + trigger->height / 2));
    // The move comes before the press, as with a real mouse, and all three messages carry client
    // coordinates of the bar's own window.
    PostMessageW(sub->hwnd, WM_MOUSEMOVE, 0, at);
    PostMessageW(sub->hwnd, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageW(sub->hwnd, WM_LBUTTONUP, 0, at);
    // The clicks are still in the queue here, so the panel object has to exist already; handling
    // them in the wait below only shows it.
    ToolColorPanel* panel = sub->colorPanel.get();
    ASSERT_TRUE(settle([panel] { return panel->shown && IsWindowVisible(panel->hwnd) && !panel->layoutDirty; }));
    panel->render();
    const int pw = int(panel->width), ph = int(panel->height);
    EXPECT_GE(run(*panel, 2), pw - 24);
    EXPECT_GE(run(*panel, ph - 3), pw - 24);
}

}  // namespace
