// Edit mode: the pin's tool bar, and leaving with Enter (keep) or Esc (back to how it was).
#include "ImageEdit/ImageEditCollage.h"
#include "ImageEdit/WinImageEdit.h"
#include "Nimb/InputDriver.h"
#include "Pin/PinTestSupport.h"
#include "Tool/ToolCap.h"
#include "Tool/ToolSub.h"

using namespace PinTest;

namespace {
// The mask runs parallel to itemIds and is indexed without a check, so it needs a flag for each
// item. Separators are items too, so each visible L"|" comes out in its place.
std::vector<std::wstring> shownItems(const ToolCap& bar) {
    std::vector<std::wstring> out;
    std::vector<bool> mask = bar.visibleItemMask();
    for (size_t i = 0; i < bar.itemIds.size(); ++i)
        if (mask[i]) out.push_back(bar.itemIds[i]);
    return out;
}
}  // namespace

class PinEdit : public PinFixture {};

TEST_F(PinEdit, EditCircleShowsThePinToolBarBesideThePin) {
    WinPin* pin = pinImage(900, 200, 240, 160, pixels(240, 160, 0xFF808080, 1), L"");
    ASSERT_TRUE(pin);
    pin->mouseMoveEvent.invoke(POINT{120, 80});
    // Counted from the pin's right edge: 240 - 82 + 16 = 174. The hit test comes before the press,
    // so a moved button fails there and not as a missing edit mode.
    POINT edit{240 - 82 + 16, 26};
    ASSERT_EQ(pin->buttonAt(edit), 2);
    pin->mouseDownEvent.invoke(edit, false);
    ASSERT_TRUE(pin->editMode);
    ASSERT_TRUE(pin->toolCap && pin->toolCap->hwnd);
    EXPECT_TRUE(IsWindowVisible(pin->toolCap->hwnd));
    EXPECT_EQ(shownItems(*pin->toolCap),
              (std::vector<std::wstring>{L"border", L"opacity", L"|", L"rect", L"arrow", L"pen", L"text", L"number",
                                         L"mosaic", L"eraser", L"|", L"undo", L"|", L"save", L"close",
                                         L"clipboard"}));
    // For a top-level window this value is its owner. Windows keeps an owned window above its
    // owner and destroys it together with the owner.
    EXPECT_EQ(HWND(GetWindowLongPtrW(pin->toolCap->hwnd, GWLP_HWNDPARENT)), pin->hwnd);
    RECT bar;
    GetWindowRect(pin->toolCap->hwnd, &bar);
    EXPECT_EQ(bar.right, 900 + 240) << "right-aligned with the pin";
    EXPECT_EQ(bar.top, 200 + 160 + 5) << "below it";
    // The test sends no leave event after the move over the pin, so entering edit mode has to
    // clear the hover itself.
    EXPECT_FALSE(pin->hoverOnPin);

    // A click on the rectangle opens its style row and makes it the pin's tool.
    Nimb::Button* rect = pin->toolCap->findButton(L"rect");
    ASSERT_TRUE(rect);
    ASSERT_TRUE(InputDriver::click(*pin->toolCap, POINT{LONG(rect->left + rect->width / 2),
                                                        LONG(rect->top + rect->height / 2)}));
    // The style row may appear only after further messages, and toolSub can be null until then, so
    // the pointer is checked before its window.
    ASSERT_TRUE(TestUtil::pumpUntil([&] { return pin->toolSub && IsWindowVisible(pin->toolSub->hwnd); }));
    EXPECT_EQ(pin->style.toolId, ToolId::Rect);
    EXPECT_EQ(pin->currentTool(), ToolId::Rect);

    // The bar is wider than the pin: near the left edge of the work area it stops there, and it follows the pin.
    RECT work;
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    // Right alignment alone would start a bar 400 pixels wide at work.left + 10 + 240 - 400, which
    // is 150 pixels outside the work area. The bar's rectangle is read without pumping messages,
    // so the bar has to move within this call.
    SetWindowPos(pin->hwnd, nullptr, work.left + 10, 300, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    GetWindowRect(pin->toolCap->hwnd, &bar);
    ASSERT_GT(bar.right - bar.left, 240);
    EXPECT_EQ(bar.left, work.left);
    EXPECT_EQ(bar.top, 300 + 160 + 5);

    pin->handleKey(VK_ESCAPE);
    EXPECT_FALSE(pin->editMode);
    EXPECT_FALSE(IsWindowVisible(pin->toolCap->hwnd));
    EXPECT_TRUE(IsWindow(pin->hwnd)) << "Esc in edit mode leaves it, not the pin";
}

TEST_F(PinEdit, EscRestoresTheStoreAndEnterErasesUndoneEntries) {
    WinPin* pin = pinImage(300, 200, 120, 80, pixels(120, 80, 0xFF808080, 2), L"");
    ASSERT_TRUE(pin);
    FilledBox* a = addBox(pin, D2D1::RectF(1, 1, 5, 5));
    FilledBox* b = addBox(pin, D2D1::RectF(6, 6, 9, 9));
    // On entering edit mode a is done and b is undone, so the flags are {false, true}. Esc must
    // come back to exactly these two entries.
    b->undone = true;

    pin->setEditMode(true);
    // Esc gets three kinds of change to take back: a new entry, an entry undone and an entry
    // redone.
    addBox(pin, D2D1::RectF(10, 10, 20, 20));
    a->undone = true;  // undone while editing
    b->undone = false;
    pin->handleKey(VK_ESCAPE);
    EXPECT_FALSE(pin->editMode);
    EXPECT_EQ(pin->undoneFlags(), (std::vector<bool>{false, true}));

    // The store goes in as {false, true} and the new box makes it {false, true, false}. Enter
    // drops b, the undone one, which leaves a and the new box.
    pin->setEditMode(true);
    addBox(pin, D2D1::RectF(10, 10, 20, 20));
    pin->handleKey(VK_RETURN);
    EXPECT_FALSE(pin->editMode);
    EXPECT_TRUE(IsWindow(pin->hwnd)) << "Enter in edit mode keeps the pin";
    EXPECT_EQ(pin->undoneFlags(), (std::vector<bool>{false, false})) << "the undone entry is gone for good";
}

TEST_F(PinEdit, LockedPinRefusesEditingMovingAndTheMenu) {
    WinPin* pin = pinImage(300, 200, 120, 80, pixels(120, 80, 0xFF808080, 3), L"");
    ASSERT_TRUE(pin);
    pin->locked = true;
    pin->setEditMode(true);
    EXPECT_FALSE(pin->editMode);
    RECT before;
    GetWindowRect(pin->hwnd, &before);
    pin->mouseDownEvent.invoke(POINT{60, 40}, true);
    EXPECT_FALSE(PinMenu::openMenu());
    pin->wheelEvent.invoke(POINT{60, 40}, 60);
    EXPECT_FLOAT_EQ(pin->zoom, 1);
    // Outside edit mode Esc closes the pin, and the lock does not stop that. The pin leaves
    // openPins only after further messages, hence the pump.
    pin->handleKey(VK_ESCAPE);
    EXPECT_TRUE(TestUtil::pumpUntil([] { return openPins.empty(); })) << "Esc still closes it";
}

TEST_F(PinEdit, RightPressBacksOutOneStep) {
    WinPin* pin = pinImage(300, 200, 120, 80, pixels(120, 80, 0xFF808080, 4), L"");
    ASSERT_TRUE(pin);
    pin->setEditMode(true);
    FilledBox* box = addBox(pin, D2D1::RectF(1, 1, 5, 5));
    pin->selected = box;
    // With a box selected, the press only clears the selection; with nothing selected, the next
    // press leaves edit mode. Both return true.
    EXPECT_TRUE(pin->onRightButtonDown());
    EXPECT_EQ(pin->selected, nullptr);
    EXPECT_TRUE(pin->editMode);
    EXPECT_TRUE(pin->onRightButtonDown());
    EXPECT_FALSE(pin->editMode);
    // The box stays, so leaving this way keeps the edits. Esc would have gone back to the empty
    // store from before.
    EXPECT_EQ(pin->undoneFlags(), (std::vector<bool>{false}));
}

TEST_F(PinEdit, ImportIntoTheImageEditorOpensThePinImageKeptInFront) {
    WinPin* pin = pinImage(300, 200, 120, 80, pixels(120, 80, 0xFF336699, 5), L"");
    ASSERT_TRUE(pin);
    pin->importToImageEditor();
    WinImageEdit* editor = WinImageEdit::instance;
    ASSERT_TRUE(editor && editor->hwnd);
    EXPECT_TRUE(editor->keepTopmost);
    EXPECT_TRUE(GetWindowLongPtrW(editor->hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST);
    ASSERT_TRUE(editor->collage);
    ASSERT_FALSE(editor->collage->board.cells.empty());
    // A copy, because the path is still needed for the deletion after the editor has gone.
    const std::wstring path = editor->collage->board.cells.back().imagePath;
    EXPECT_NE(path.find(L"Korvane-pin-edit-"), std::wstring::npos) << "the pin's image, written beside";
    LoadedImage image = loadImageFile(path);
    EXPECT_EQ(image.width, 120);
    EXPECT_EQ(image.height, 80);

    DestroyWindow(editor->hwnd);
    EXPECT_TRUE(TestUtil::pumpUntil([] { return WinImageEdit::instance == nullptr; }, std::chrono::seconds(30)));
    DeleteFileW(path.c_str());
}
