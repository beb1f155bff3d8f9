// The pin's context menu and the commands behind it: copy, copy as file, save as, the OCR panel, import into the
// image editor, focus mode and always on top.
#include <windows.h>

#include <algorithm>
#include <cmath>

#include "Annot/ShapeBase.h"
#include "Annot/ShapeStore.h"
#include "Core/ClipboardTransfer.h"
#include "Core/FeatureLaunch.h"
#include "Core/FileNames.h"
#include "Core/ImageFile.h"
#include "Nimb/Lang.h"
#include "Nimb/Util.h"
#include "Ocr/OcrServices.h"
#include "Ocr/ToolOcr.h"
#include "Pin/PinFeatures.h"
#include "Pin/WinPin.h"
#include "Tool/ToolCap.h"

namespace {
// The optional flags default to a plain, enabled entry, so callers spell out only what differs. A
// checkable entry passes its current state as checked, which is read once, while the menu is being
// built.
PinMenu::Item item(const std::wstring& text, std::function<void()> action, bool checkable = false,
                   bool checked = false, bool enabled = true) {
    PinMenu::Item entry;
    entry.text = text;
    entry.action = std::move(action);
    entry.checkable = checkable;
    entry.checked = checked;
    entry.enabled = enabled;
    return entry;
}

PinMenu::Item separator() {
    PinMenu::Item entry;
    entry.separator = true;
    return entry;
}

PinMenu::Item submenu(const std::wstring& text, std::vector<PinMenu::Item> children) {
    PinMenu::Item entry;
    entry.text = text;
    entry.children = std::move(children);
    return entry;
}

uint64_t now() {
    return GetTickCount64();
}

// The text is taken by value, so the caller's string keeps its case; saveAs still writes to the
// path as the user typed it.
std::wstring lowerCase(std::wstring text) {
    for (wchar_t& c : text) c = wchar_t(towlower(c));
    return text;
}

// The size test comes first because the subtraction is unsigned: with a two-letter text and the
// tail ".bmp", 2 - 4 would wrap to a huge start position and compare would throw.
bool endsWith(const std::wstring& text, const std::wstring& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}
}  // namespace

// Builds the list afresh from the pin's state at each call, so the check marks and enabled flags
// fit the moment the menu opens. The actions run later and hold the bare this pointer, so they
// need the pin to exist when an entry is chosen.
std::vector<PinMenu::Item> WinPin::menuItems() {
    std::vector<PinMenu::Item> items;
    items.push_back(item(tr(L"pin.menuCopy"), [this] { copyImage(); }));
    items.push_back(item(tr(L"pin.menuCopyFile"), [this] { copyAsFile(); }));
    items.push_back(item(tr(L"pin.menuSaveAs"), [this] { saveAs(); }));
    // An animated pin gets no OCR entry, matching toggleOcrPanel, which returns early for one. A
    // thumbnail shows the entry disabled. The check mark follows the existence of the panel, and
    // choosing a checked entry closes it.
    if (!animated())
        items.push_back(item(tr(L"pin.menuOcr"), [this] { toggleOcrPanel(true); }, true, ocrPanel != nullptr,
                             !thumbnail));
    items.push_back(separator());
    items.push_back(item(tr(L"pin.menuImportEdit"), [this] { importToImageEditor(); }));
    // The thumbnail is left first, so that editing starts at the pin's normal size.
    items.push_back(item(tr(L"pin.menuEdit"), [this] {
        exitThumbnail();
        setEditMode(true);
    }));
    // The first argument of transformImage carries the turn, -1 for left and 1 for right; the two
    // flags ask for the horizontal and the vertical flip, with a turn of 0.
    items.push_back(submenu(tr(L"pin.menuTransform"),
                            {item(tr(L"pin.menuRotateL"), [this] { transformImage(-1, false); }),
                             item(tr(L"pin.menuRotateR"), [this] { transformImage(1, false); }),
                             item(tr(L"pin.menuFlipH"), [this] { transformImage(0, true); }),
                             item(tr(L"pin.menuFlipV"), [this] { transformImage(0, false, true); })}));
    items.push_back(separator());
    // The action tests thumbnail when it runs, not when the menu was built. Chosen from the menu
    // there is no click position in the pin, so the middle of the pin is passed: a 401 by 300 pin
    // gives (201, 150).
    items.push_back(item(tr(L"pin.menuThumb"), [this] {
        if (thumbnail) exitThumbnail();
        else enterThumbnail(POINT{int(std::lround(width / 2)), int(std::lround(height / 2))});
    }, true, thumbnail));
    items.push_back(item(tr(L"pin.menuFocus"), [this] { toggleFocusMode(); }, true, focusMode));
    items.push_back(item(tr(L"pin.menuTop"), [this] { toggleTopMost(); }, true, topMost));
    items.push_back(item(tr(L"pin.showBorder"), [this] {
        borderShown = !borderShown;
        repaint();
    }, true, borderShown));
    items.push_back(separator());
    std::vector<PinMenu::Item> levels;
    // Each action captures its own copy of value, which is gone once the loop moves on. An opacity
    // between these steps, such as 60, leaves all four entries unchecked.
    for (int value : {25, 50, 75, 100})
        levels.push_back(item(std::to_wstring(value) + L"%", [this, value] { setOpacity(value); }, true,
                              opacity == value));
    items.push_back(submenu(tr(L"pin.menuOpacity"), std::move(levels)));
    items.push_back(submenu(tr(L"pin.menuZoomMode"),
                            {item(tr(L"pin.zoomDirect"), [this] { setZoomMode(0); }, true, zoomMode == 0),
                             item(tr(L"pin.zoomCrop"), [this] { setZoomMode(1); }, true, zoomMode == 1)}));
    items.push_back(separator());
    items.push_back(item(tr(L"pin.menuClose"), [this] {
        if (hwnd) DestroyWindow(hwnd);
    }));
    return items;
}

void WinPin::showContextMenu(POINT screen) {
    PinMenu::show(menuItems(), screen, false, hwnd);
}

// Device resources are made before rendering, as in the other commands that call renderToPixels.
// When the rendering fails, the clipboard is left as it was.
void WinPin::copyImage() {
    makeDeviceResources();
    std::vector<uint8_t> pixels;
    SIZE size{};
    if (renderToPixels(pixels, size, nullptr, true)) copyImageToClipboard(size.cx, size.cy, pixels.data());
}

// Puts a file on the clipboard rather than pixels, so the picture is first saved under the path
// built from the manual save template and the chosen format's extension. An empty path or a failed
// save ends the command before the clipboard is touched.
void WinPin::copyAsFile() {
    makeDeviceResources();
    std::vector<uint8_t> pixels;
    SIZE size{};
    if (!renderToPixels(pixels, size, nullptr, true)) return;
    std::wstring format = Setting::instance ? Setting::instance->getFeatureString(L"saveFormat", L"PNG (*.png)")
                                            : L"PNG (*.png)";
    std::wstring nameTemplate =
        Setting::instance ? Setting::instance->getFeatureString(L"manualSaveFormat", L"") : L"";
    std::wstring path =
        buildScreenshotPath(nameTemplate, defaultManualSaveFormat(), extensionForSaveFormat(format), L"");
    if (!path.empty() && saveImageFile(path, size.cx, size.cy, pixels.data(), 0)) copyFileToClipboard(path);
}

// White under every pixel: colour bytes c become min(255, c + 255 - alpha), alpha 255.
void flattenOntoWhite(std::vector<uint8_t>& pixels) {
    for (size_t i = 0; i + 3 < pixels.size(); i += 4) {
        int alpha = pixels[i + 3];
        for (int k = 0; k < 3; ++k) pixels[i + k] = uint8_t(std::min(255, pixels[i + k] + 255 - alpha));
        pixels[i + 3] = 255;
    }
}

// Notes the foreground window and the pin's rectangle before the dialog opens, because
// restoreAfterDialog needs both as they were. It is called on every path after the dialog,
// including cancel and a failed rendering.
void WinPin::saveAs() {
    makeDeviceResources();
    HWND previous = GetForegroundWindow();
    RECT rect{x, y, x + int(std::lround(width)), y + int(std::lround(height))};
    std::wstring format = Setting::instance ? Setting::instance->getFeatureString(L"saveFormat", L"PNG (*.png)")
                                            : L"PNG (*.png)";
    std::wstring extension = extensionForSaveFormat(format);
    std::wstring nameTemplate =
        Setting::instance ? Setting::instance->getFeatureString(L"manualSaveFormat", L"") : L"";
    std::wstring name = expandNameTemplate(nameTemplate, defaultManualSaveFormat(), L"");
    // The template may expand to a path with folders, but the dialog wants a bare file name:
    // "shots/today" is offered as "today".
    if (size_t slash = name.find_last_of(L'/'); slash != std::wstring::npos) name = name.substr(slash + 1);
    // handleKey drops Enter and Escape until this time. The span is set again after the dialog,
    // since the dialog may stay open far longer than 600 ms; without it the Enter or Escape that
    // closes the dialog could also copy or close the pin.
    keyIgnoreUntil = now() + 600;
    // Any drag or resize under way ends here, because the dialog may swallow the button release
    // that would normally end it.
    dragArmed = windowMoved = false;
    resizeEdges = 0;
    if (GetCapture() == hwnd) ReleaseCapture();
    std::wstring path = showSaveImageDialog(hwnd, extension, name, desktopDir());
    keyIgnoreUntil = now() + 400;
    // onPress ignores clicks until this time, so a click that closed the dialog does not also
    // press the pin lying beneath it.
    mouseIgnoreUntil = now() + 300;
    if (!path.empty()) {
        std::vector<uint8_t> pixels;
        SIZE size{};
        if (renderToPixels(pixels, size, nullptr, true)) {
            // The path is lowered for the comparison only, so "Photo.JPG" is recognised too. These
            // formats are saved without transparency, so the pixels are made opaque on white
            // first.
            std::wstring lower = lowerCase(path);
            if (endsWith(lower, L".jpg") || endsWith(lower, L".jpeg") || endsWith(lower, L".bmp"))
                flattenOntoWhite(pixels);
            saveImageFile(path, size.cx, size.cy, pixels.data(), 0);
        }
    }
    restoreAfterDialog(previous, rect);
}

// Puts the pin back at the given rectangle without activating it, then returns the foreground to
// the window that had it. A pin that is not topmost passes SWP_NOZORDER, so the null insert-after
// handle is ignored and its place in the stack stays.
void WinPin::restoreAfterDialog(HWND previous, RECT rect) {
    if (hwnd && IsWindow(hwnd))
        SetWindowPos(hwnd, topMost ? HWND_TOPMOST : nullptr, rect.left, rect.top, rect.right - rect.left,
                     rect.bottom - rect.top, SWP_NOACTIVATE | (topMost ? 0 : SWP_NOZORDER));
    ownToolWindows();
    if (editMode) raiseToolWindows();
    // The earlier window may have been closed or hidden while the dialog was open, so it is
    // checked before being brought forward.
    if (previous && previous != hwnd && IsWindow(previous) && IsWindowVisible(previous))
        SetForegroundWindow(previous);
}

// Works as a switch: with a panel present it drops the panel and stops, otherwise it recognises
// the text and builds one. Recognition runs within this call, so the calling thread waits for it.
void WinPin::toggleOcrPanel(bool autoCopy) {
    makeDeviceResources();
    if (animated()) return;
    if (hwnd) KillTimer(hwnd, 0x8000 + kPinOcrShowTimer);
    ocrPanelHiddenForMove = false;
    if (ocrPanel) {
        ocrPanel.reset();
        repaint();
        return;
    }
    // Crop zoom is left before rendering. The panel is laid over the whole pin, from (0, 0) to its
    // width and height, so the picture must not be shown cropped.
    if (zoomMode == 1) {
        zoomMode = 0;
        cropZoom = 1;
        repaint();
    }
    std::vector<uint8_t> pixels;
    SIZE size{};
    if (!renderToPixels(pixels, size, nullptr, true)) return;
    OcrResult result = recognizeText(size.cx, size.cy, pixels.data());
    ocrPanel = std::make_unique<ToolOcr>(this, result, false, pixels, int(size.cx), int(size.cy));
    // The callbacks are set before createWindow, so they are in place for the window's first
    // messages. They let the panel paint and serve the pin's title buttons, since the panel covers
    // the pin and receives the mouse in its place.
    ocrPanel->pinOverlay = true;
    ocrPanel->overlayPaint = [this](ID2D1DeviceContext* ctx) { paintButtons(ctx); };
    ocrPanel->overlayPointerMove = [this](POINT p) {
        if (editMode || thumbnail) return;
        bool over = p.x >= 0 && p.y >= 0 && p.x < width && p.y < height;
        int button = over ? buttonAt(p) : 0;
        // Returns when nothing changed, so that a mouse move does not repaint the panel each time.
        // updateHover keeps the same rule for moves the pin itself receives.
        if (button == hoveredButton && over == hoverOnPin) return;
        hoveredButton = button;
        hoverOnPin = over;
        if (ocrWindowOpen()) InvalidateRect(ocrPanel->hwnd, nullptr, FALSE);
    };
    ocrPanel->overlayHitTest = [this](POINT p) { return !thumbnail && buttonAt(p) != 0; };
    ocrPanel->overlayClick = [this](POINT p) {
        // Returning false tells the panel that the click was not used here. The button numbers are
        // those onPress handles: 1 switches the lock, 2 starts editing and 3 closes the pin.
        if (editMode || thumbnail || !ocrWindowOpen()) return false;
        switch (buttonAt(p)) {
        case 1:
            locked = !locked;
            repaint();
            InvalidateRect(ocrPanel->hwnd, nullptr, FALSE);
            return true;
        case 2: setEditMode(true); return true;
        case 3: DestroyWindow(hwnd); return true;
        default: return false;
        }
    };
    // The panel lies exactly over the pin: a press on none of its controls is the pin's (its menu, a move), and
    // the pin shows under its transparent parts where layered windows are not composed.
    ocrPanel->overlayPress = [this](POINT p, bool right) { onPress(p, right); };
    ocrPanel->paintBackdrop = [this](ID2D1DeviceContext* dc) { paintFace(dc, width, height, scale, 1.f); };
    ocrPanel->createWindow(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, WS_POPUP);
    if (ocrWindowOpen()) {
        ocrPanel->placeOver(D2D1::RectF(0, 0, width, height), x, y);
        SetWindowPos(ocrPanel->hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        InvalidateRect(ocrPanel->hwnd, nullptr, FALSE);
    }
    if (autoCopy && result.ok && !result.text.empty()) Nimb::setClipboardText(result.text);
    releasePpOcrRuntime();
    repaint();
}

// Hands the picture over as a temporary PNG and the shapes as separate clones, so they remain
// editable in the editor. The pin keeps its own shapes.
void WinPin::importToImageEditor() {
    makeDeviceResources();
    exitThumbnail();
    // Editing is finished with keep before the cloning, so a text in progress is completed and
    // undone shapes are erased from the store first.
    if (editMode) endEdit(true);
    std::vector<std::unique_ptr<ShapeBase>> shapes;
    if (shapeStore) shapes = cloneOwnedShapesForHost(nullptr, shapeStore->entries);
    std::vector<uint8_t> pixels;
    SIZE size{};
    if (!renderToPixels(pixels, size, nullptr, false) || size.cx <= 0 || size.cy <= 0) return;
    wchar_t folder[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH, folder);
    wchar_t name[96];
    // The process id and the tick count in the name keep two running programs, or two imports made
    // at different ticks, from writing to the same file.
    swprintf(name, 96, L"Korvane-pin-edit-%lu-%llu.png", GetCurrentProcessId(),
             static_cast<unsigned long long>(GetTickCount64()));
    std::wstring path = std::wstring(folder) + name;
    if (!saveImageFile(path, size.cx, size.cy, pixels.data(), 0)) return;
    const FeatureLaunch::EditorImage opened = featureLaunch().importIntoImageEditor(path);
    AnnotHost* host = opened.host;
    const D2D1_RECT_F bounds = opened.bounds;
    const D2D1_POINT_2F origin = opened.origin;
    // The picture has already been imported at this point; what is skipped is only the transfer of
    // the shapes, when there are none or the editor gave no place for them.
    if (!host || shapes.empty() || !opened.placed) return;
    // The factor is the smaller of both ratios, so the shapes fit the placed picture: an 800 by
    // 600 picture placed in 400 by 300 gives 0.5. The test below is written as a negation so that
    // it also replaces a NaN with 1.
    float u = std::min((bounds.right - bounds.left) / float(size.cx), (bounds.bottom - bounds.top) / float(size.cy));
    if (!(u > 0)) u = 1;
    host->ensureAnnotation();
    host->clearShapes(false);
    for (auto& shape : shapes) {
        shape->host = host;
        shape->undone = false;
        // The clones are scaled about the picture's corner (0, 0) before they are moved; moving
        // first would scale the offset as well. A factor within 0.001 of 1 counts as unscaled.
        if (std::fabs(u - 1) > 0.001f) shape->scaleFrom(0, 0, 0, u, u);
        shape->moveBy(bounds.left - origin.x, bounds.top - origin.y);
        host->shapeStore->append(std::move(shape));
    }
    host->onShapesChanged();
    host->repaint();
    featureLaunch().imageEditorImported();
}

void WinPin::toggleFocusMode() {
    focusMode = !focusMode;
    if (focusMode) {
        for (WinPin* other : openPins) {
            // Pins that are already hidden are passed over and so get no hiddenByFocus mark;
            // leaving focus mode therefore does not bring back a pin that was hidden for another
            // reason.
            if (other == this || other->closing || !other->hwnd || !IsWindowVisible(other->hwnd)) continue;
            PinMenu::closeFor(other->hwnd);
            ShowWindow(other->hwnd, SW_HIDE);
            other->hiddenByFocus = true;
        }
    } else {
        showOthersHiddenByFocus();
    }
    repaint();
}

void WinPin::toggleTopMost() {
    topMost = !topMost;
    if (hwnd)
        SetWindowPos(hwnd, topMost ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    repaint();
}
