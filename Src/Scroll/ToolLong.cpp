// The scrolling-capture tool bar: its two rows of items, clicks, dragging, and its creation and placement by the
// engine.
#include "Scroll/ToolLong.h"

#include <algorithm>
#include <cmath>

#include "Annot/ShapeStore.h"
#include "Core/FileNames.h"
#include "Core/ImageFile.h"
#include "Core/Setting.h"
#include "Nimb/Button.h"
#include "Nimb/CaptureExclusion.h"
#include "Nimb/Lang.h"
#include "Tool/CaptureSurface.h"
#include "Tool/ToolbarMetrics.h"
#include "Scroll/LongCapture.h"

using Nimb::Button;
using Nimb::Color;
using Nimb::Node;

namespace {

constexpr Color kGreen = Color::opaque(0x34C759);
constexpr Color kRed = Color::opaque(0xFF383C);

LongCapture* engineOf(CaptureSurface* owner) {
    return owner ? owner->longCaptureStage() : nullptr;
}

}  // namespace

ToolLong::ToolLong(CaptureSurface* capture) : owner(capture) {
    // The bar has no window of its own yet, so the scale comes from the capture window, or is 1
    // when there is none or the answer is not positive.
    barScale = owner && owner->hwnd ? windowDpiScale(owner->hwnd) : 1;
    if (barScale <= 0) barScale = 1;
    scale = barScale;
    relayout();
    keyDownEvent.add([this](unsigned vk) {
        if (owner) owner->keyDownEvent.invoke(vk);
    });
    // A DPI change only sets a flag; the layout waits for the next size event. That handler clears
    // the flag before relayout, so a size event raised from inside it returns at once.
    dpiEvent.add([this] { relayoutPending = true; });
    sizeEvent.add([this] {
        if (!relayoutPending) return;
        relayoutPending = false;
        relayout();
        if (LongCapture* engine = engineOf(owner)) engine->placeToolbar();
    });
}

// onCreated passes the same margin to setupRoot, and the two base widths belong to the button sets
// buildBar makes for each mode, so these places must change together.
float ToolLong::widthDip() const {
    const float margin = ToolbarMetrics::endMargin(ToolbarMetrics::configuredToolbarSize()) - 13;
    return margin + (editing ? 531.0f : 245.0f);
}

void ToolLong::relayout() {
    setSize(widthDip(), 42);
}

void ToolLong::onCreated() {
    updateDpi();
    setupRoot(12, ToolbarMetrics::endMargin(ToolbarMetrics::configuredToolbarSize()) - 13, 0, 0);
    if (tip && tip->hwnd && supportsExcludeFromCapture()) SetWindowDisplayAffinity(tip->hwnd, WDA_EXCLUDEFROMCAPTURE);
    buildBar();
    // Dragging uses screen coordinates, because client coordinates shift as the window moves under
    // the cursor. The press records cursor and window corner, and each move adds the cursor's
    // travel: a window at x = 400 grabbed at 450 goes to 430 once the cursor is at 480. SetCapture
    // keeps the moves coming when the cursor leaves the bar.
    mouseDownEvent.add([this](POINT p, bool right) {
        if (right || !dragHandle || !dragHandle->hitTest(p)) return;
        dragging = true;
        GetCursorPos(&dragCursor);
        RECT r{};
        GetWindowRect(hwnd, &r);
        dragWindow = POINT{r.left, r.top};
        SetCapture(hwnd);
    });
    mouseMoveEvent.add([this](POINT) {
        if (!dragging) return;
        POINT cursor{};
        GetCursorPos(&cursor);
        Nimb::WinBase::setPosition(dragWindow.x + cursor.x - dragCursor.x, dragWindow.y + cursor.y - dragCursor.y);
    });
    mouseUpEvent.add([this](POINT, bool) {
        if (!dragging) return;
        dragging = false;
        ReleaseCapture();
        // From here on placeToolbar leaves the position alone. The bar may now be on a monitor
        // with another scale, so the DPI is read again.
        if (owner) owner->toolbarMoved = true;
        updateDpi();
    });
    show();
}

Button* ToolLong::makeButton(const wchar_t* glyph, const std::wstring& id, const wchar_t* tipKey) {
    Button* button = addBarButton(glyph, [this, id] { onItemClick(id); });
    if (tip && tipKey) tip->bind(button, tr(tipKey));
    return button;
}

void ToolLong::addSeparator() {
    Node* separator = barNode->add<Node>();
    separator->setSize(17, 0);
    separator->setHeightPercent(100);
    separator->setAlignItems(Nimb::Flex::AlignCenter);
    separator->setJustifyContent(Nimb::Flex::JustifyCenter);
    separator->setFlexGrow(0);
    separator->setFlexShrink(0);
    Node* line = separator->add<Node>();
    line->setSize(1, 18);
    line->setBackground(toolbarColors.border);
}

void ToolLong::buildBar() {
    // The old pointers are dropped before clearChildren removes their nodes, and the refresh
    // methods return on null. toolButtons and toolIds must be filled in step, since setActiveTool
    // pairs them by index.
    toolButtons.clear();
    toolIds.clear();
    dragHandle = startButton = undoButton = nullptr;
    if (tip) tip->hide();
    if (!barNode) return;
    barNode->clearChildren();  // the engine gives the bar its new width with its place

    dragHandle = addDragHandle(-1);

    if (!editing) {
        startButton = makeButton(L"\uE678", L"long", L"long.start");
        makeButton(L"\uE61A", L"edit", L"long.edit");
    } else {
        for (const BarDrawingTool& item : kBarDrawingTools) {
            toolButtons.push_back(makeButton(item.glyph, item.id, item.tip));
            toolIds.push_back(item.id);
        }
        addSeparator();
        undoButton = makeButton(L"\uE63F", L"undo", L"tool.undo");
        addSeparator();
    }
    makeButton(L"\uE635", L"save", L"tool.save");
    Button* close = makeButton(L"\uE624", L"close", L"tool.close");
    close->setTextColor(kRed);
    close->setHoverTextColor(kRed);
    Button* clipboard = makeButton(L"\uE616", L"clipboard", L"tool.clipboard");
    clipboard->setTextColor(kGreen);
    clipboard->setHoverTextColor(kGreen);
    // The buttons are new, so the running, undo and active-tool colours have to be applied again.
    refreshStartButton();
    refreshUndoButton();
    setActiveTool(currentTool);
}

void ToolLong::refreshStartButton() {
    if (!startButton) return;
    // Pause is offered only during an automatic run that is neither paused nor finished; in other
    // states the button offers a start.
    const bool scrolling = engineAutomatic && engineRunning && !enginePaused && !engineFinished;
    startButton->label->setText(scrolling ? L"\uE679" : L"\uE678");
    const Color color = scrolling ? kGreen : toolbarColors.text;
    startButton->setTextColor(color);
    startButton->setHoverTextColor(color);
    if (tip) tip->bind(startButton, tr(scrolling ? L"long.pause" : L"long.start"));
}

void ToolLong::refreshUndoButton() {
    if (!undoButton) return;
    // Dimming changes only the look: the button still takes clicks, and onItemClick asks hasShapes
    // again before undoing.
    const bool live = owner && owner->hasShapes();
    undoButton->setTextColor(live ? toolbarColors.text : toolbarColors.dimmedText);
    undoButton->setHoverTextColor(live ? toolbarColors.text : toolbarColors.dimmedText);
    undoButton->setHoverBackground(live ? toolbarColors.hover : Color{});
}

void ToolLong::setActiveTool(const std::wstring& id) {
    currentTool = id;
    drawingToolActive = !id.empty();
    for (size_t i = 0; i < toolButtons.size(); ++i) {
        const Color color = toolIds[i] == id ? kGreen : toolbarColors.text;
        toolButtons[i]->setTextColor(color);
        toolButtons[i]->setHoverTextColor(color);
    }
}

void ToolLong::clearTool() {
    setActiveTool(L"");
    if (owner) owner->deselectTool();
}

bool ToolLong::save() {
    LongCapture* engine = engineOf(owner);
    std::vector<uint8_t> pixels;
    int height = 0;
    // A null owner gives a null engine, so owner needs no test of its own below. Composing comes
    // first, so no dialog opens when there is no image to save.
    if (!engine || !engine->composeResult(pixels, &height) || !Setting::instance) return false;
    std::wstring name = expandNameTemplate(Setting::instance->getFeatureString(L"manualSaveFormat", L""),
                                           defaultManualSaveFormat(), L"");
    // Only the part after the last slash is offered as the file name: day/shot becomes shot.
    if (size_t slash = name.find_last_of(L'/'); slash != std::wstring::npos) name = name.substr(slash + 1);
    const std::wstring format =
        extensionForSaveFormat(Setting::instance->getFeatureString(L"saveFormat", L"PNG (*.png)"));
    if (tip) tip->hide();  // no hint stays over the dialog
    const std::wstring path = showSaveImageDialog(owner->hwnd, format, name, desktopDir());
    // An empty path or a failed write leaves the capture open.
    if (path.empty() || !saveImageFile(path, engine->width, height, pixels.data(), 0)) return false;
    Setting::instance->addHistoryItem(path, engine->width, height, L"long", pixels);
    // This comes last, after the history entry has read the engine's width and the pixels.
    DestroyWindow(owner->hwnd);
    return true;
}

void ToolLong::onItemClick(const std::wstring& id) {
    LongCapture* engine = engineOf(owner);
    if (id == L"long") {
        if (engine) engine->toggle();
        return;
    }
    if (id == L"edit") {
        if (owner) owner->toggleLongEditing();
        return;
    }
    for (const BarDrawingTool& item : kBarDrawingTools) {
        if (id != item.id) continue;
        // A click on an inactive tool activates it. A click on the active one switches it off,
        // unless an editable selection exists; then the tool stays and is selected again along
        // with the selection's style.
        if (currentTool != id) {
            setActiveTool(id);
        } else if (owner && !owner->hasEditableSelection()) {
            clearTool();
            return;
        }
        if (owner) {
            owner->selectLongTool(toolIdFromName(id));
            owner->loadSelectionStyle();
        }
        return;
    }
    if (id == L"undo") {
        if (owner && owner->hasShapes()) owner->shapeStore->undo();
        refreshUndoButton();
        if (owner) owner->repaint();
        return;
    }
    if (id == L"save") {
        save();
        return;
    }
    if (id == L"clipboard") {
        // The window goes only once the image was delivered: a failed compose keeps the capture.
        if (owner && owner->finishLongCapture()) DestroyWindow(owner->hwnd);
        return;
    }
    // Reached by the close button and by any id not handled above.
    if (owner && owner->hwnd) DestroyWindow(owner->hwnd);
}

// ---- creation and placement by the engine

void LongCapture::createToolbar() {
    if (bar || !owner || !owner->hwnd) return;
    owner->toolbarMoved = false;
    bar = new ToolLong(owner);
    placeToolbar();
    bar->create(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, WS_POPUP);
    if (bar->hwnd) {
        // Naming the capture window as owner keeps the bar above it and makes Windows destroy the
        // bar along with it. The position is set after this, as placeToolbar can move the bar only
        // once it has a handle.
        SetWindowLongPtrW(bar->hwnd, GWLP_HWNDPARENT, LONG_PTR(owner->hwnd));
        placeToolbar();
        SetWindowPos(bar->hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
        // Without this the bar could appear in the captured frames, and so in the long image,
        // where it overlaps the selection.
        if (supportsExcludeFromCapture()) SetWindowDisplayAffinity(bar->hwnd, WDA_EXCLUDEFROMCAPTURE);
    }
    syncToolbar();
}

void LongCapture::raiseToolbar() {
    if (bar && bar->hwnd)
        SetWindowPos(bar->hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
}

void LongCapture::placeToolbar() {
    if (!bar || !owner) return;
    if (owner->toolbarMoved) {  // a bar the user moved keeps its place; its width follows the mode
        bar->relayout();
        return;
    }
    const RECT sel = selectionClient();
    const POINT origin = clientOrigin();
    const RECT s{sel.left + origin.x, sel.top + origin.y, sel.right + origin.x, sel.bottom + origin.y};
    MONITORINFO info{sizeof info};
    GetMonitorInfoW(MonitorFromRect(&s, MONITOR_DEFAULTTONEAREST), &info);
    const RECT& work = info.rcWork;
    const float barScale = bar->barScale > 0 ? bar->barScale : 1;
    const int W = int(std::floor(bar->widthDip() * barScale)), B = int(std::floor(42 * barScale));
    const float border = owner->selectionBorderWidth();
    const int g = int(std::lround(2 * barScale + border)), c = int(std::lround(3 * barScale));
    int x, y;
    // Below the selection is preferred, then above, then inside its lower right corner. With scale
    // 1 and a border of 2, B is 42, g is 4 and c is 3. In a work area from 0 to 1040, a selection
    // ending at 900 puts the bar at y = 904; one from 300 to 1020 puts it at 254; one from 20 to
    // 1020 leaves no room outside, so y is 975.
    if (work.bottom >= B + g + s.bottom) {
        x = s.right - W;
        y = s.bottom + g;
    } else if (s.top - g - B < work.top) {
        x = s.right - c - W;
        y = s.bottom - c - B;
    } else {
        x = s.right - W;
        y = s.top - g - B;
    }
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp
    // requires; a bar wider than the work area sits at its left edge.
    x = std::clamp(x, int(work.left), std::max(int(work.right) - W, int(work.left)));
    y = std::clamp(y, int(work.top), std::max(int(work.bottom) - B, int(work.top)));
    if (!bar->hwnd) return;
    RECT now{};
    GetWindowRect(bar->hwnd, &now);
    const float width = bar->widthDip();
    if (now.left != x || now.top != y || now.right - now.left != int(width * bar->scale) ||
        now.bottom - now.top != int(42 * bar->scale))
        bar->setBounds(x, y, width, 42);
}
