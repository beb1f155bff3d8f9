// Files into the editor: dropped on the window, pasted from the clipboard or handed over by a pin. Also the window
// procedure that takes the drops and keeps the style bar and the top-most state in step with the activation.
#include <windows.h>
#include <shellapi.h>

#include <cmath>

#include "Core/ClipboardTransfer.h"
#include "ImageEdit/ImageEditAnnotHost.h"
#include "ImageEdit/ImageEditCollage.h"
#include "ImageEdit/ImageEditMerge.h"
#include "ImageEdit/WinImageEdit.h"
#include "Nimb/Node.h"
#include "Tool/ToolSub.h"

// The point is in client coordinates and matters to the collage alone; in document mode the images
// go to the end of the page list wherever they were dropped.
void WinImageEdit::addFiles(const std::vector<std::wstring>& paths, POINT point) {
    if (paths.empty()) return;
    if (mode == Mode::Document) {
        if (merge) merge->addImages(paths);
    } else if (collage) {
        collage->addImages(paths, point, true);
    }
    refreshEmptyHint();
    refreshSizeFields();
    repaint();
}

// Returns false when the paste is not for the canvas: no window, a focused text box, or no images
// on the clipboard. It returns true once image paths were found.
bool WinImageEdit::pasteFromClipboard() {
    if (!hwnd || anyTextBoxFocused(root.get())) return false;
    std::vector<std::wstring> paths;
    if (!collectDroppedImages(paths) || paths.empty()) return false;
    // The two canvases have different types, so one is cast to the common base; only its position
    // and size are needed below.
    Nimb::Node* canvas = mode == Mode::Document ? static_cast<Nimb::Node*>(merge) : collage;
    POINT at{};
    GetCursorPos(&at);
    // The canvas bounds are in client coordinates, so the screen position of the cursor has to be
    // converted before the two are compared.
    ScreenToClient(hwnd, &at);
    if (canvas) {
        // Right and bottom edges are exclusive. A cursor outside is replaced by the middle of the
        // canvas: with left 100 and width 800, x becomes 500.
        const bool inside = at.x >= canvas->left && at.x < canvas->left + canvas->width && at.y >= canvas->top &&
                            at.y < canvas->top + canvas->height;
        if (!inside)
            at = {LONG(std::lround(canvas->left + canvas->width / 2)), LONG(std::lround(canvas->top + canvas->height / 2))};
    } else {
        RECT r{};
        GetClientRect(hwnd, &r);
        at = {(r.right - r.left) / 2, (r.bottom - r.top) / 2};
    }
    if (mode == Mode::Collage && collage && collage->hasContent() && paths.size() >= 2) {
        const LONG right = LONG(collage->left + collage->width), bottom = LONG(collage->top + collage->height);
        for (size_t i = 0; i < paths.size(); ++i) {
            // Several images pasted into a filled collage are added one by one, each 24 pixels
            // further right and down, so the third lands at +48. The cap keeps the points 2 pixels
            // inside the far edges.
            const POINT p{std::min(LONG(at.x + 24 * LONG(i)), right - 2), std::min(LONG(at.y + 24 * LONG(i)), bottom - 2)};
            collage->addImages({paths[i]}, p, false);
        }
    } else if (mode == Mode::Document) {
        if (merge) merge->addImages(paths);
    } else if (collage) {
        collage->addImages(paths, at, true);
    }
    refreshEmptyHint();
    refreshSizeFields();
    repaint();
    return true;
}

void WinImageEdit::applyTopmost(bool active) {
    if (!hwnd) return;
    // The window is top-most only while it is active and the option is on. The style bar gets the
    // same state, so that it does not end up beneath its editor.
    const bool top = keepTopmost && active;
    SetWindowPos(hwnd, top ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    if (annotHost && annotHost->toolSub) annotHost->toolSub->setTopMost(top);
}

LRESULT CALLBACK imageEditWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    WinImageEdit* editor = WinImageEdit::liveEditor;
    WNDPROC previous = editor && editor->hwnd == hwnd ? editor->previousProc : nullptr;
    // Every path for the live editor's window ends here except a file drop, which is fully handled
    // below.
    auto passOn = [&] {
        return previous ? CallWindowProcW(previous, hwnd, message, wParam, lParam)
                        : DefWindowProcW(hwnd, message, wParam, lParam);
    };
    if (!editor || editor->hwnd != hwnd) {
        // Not the live editor's window: only the toolkit's own procedure applies.
        return CallWindowProcW(&Nimb::WinBase::windowProc, hwnd, message, wParam, lParam);
    }
    switch (message) {
    case WM_ACTIVATEAPP:
        if (ImageEditAnnotHost* host = editor->annotHost) {
            // wParam is nonzero when the application becomes active. The tool windows return only
            // if a tool is selected, and leaving the application hides them.
            if (wParam) {
                if (host->currentTool() != ToolId::None) host->layoutToolWindows();
            } else if (host->toolSub) {
                host->toolSub->hideAll();
            }
        }
        if (editor->keepTopmost) editor->applyTopmost(wParam != 0);
        return passOn();
    case WM_ACTIVATE:
        // The high word of wParam carries the minimized state, so only the low word may be
        // compared.
        if (editor->keepTopmost) editor->applyTopmost(LOWORD(wParam) != WA_INACTIVE);
        return passOn();
    case WM_DROPFILES: {
        HDROP drop = reinterpret_cast<HDROP>(wParam);
        POINT at{};
        // The drop point is already in client coordinates, as addFiles expects.
        DragQueryPoint(drop, &at);
        const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
        std::vector<std::wstring> names;
        std::vector<wchar_t> buffer(32768);
        for (UINT i = 0; i < count; ++i) {
            // The returned length excludes the terminating null, so it is exactly the number of
            // characters to copy; 0 means failure and the entry is skipped.
            const UINT n = DragQueryFileW(drop, i, buffer.data(), UINT(buffer.size()));
            if (n) names.emplace_back(buffer.data(), n);
        }
        // This frees the drop handle, so all names must have been copied out before it.
        DragFinish(drop);
        editor->addFiles(names, at);
        return 0;
    }
    default:
        return passOn();
    }
}
