// The capture window's tool bars: the main bar made on first use, the stage's bar placed beside the selection,
// the style row hung under it, and the re-placing of popups after the selection or the display changed.
#include <windows.h>

#include <algorithm>
#include <cmath>

#include "Capture/CutMask.h"
#include "Capture/RecognitionSession.h"
#include "Capture/WinCap.h"
#include "Core/AppContext.h"
#include "Core/Setting.h"
#include "Nimb/PopupPlacement.h"
#include "Ocr/ToolOcr.h"
#include "Tool/ToolCap.h"
#include "Tool/ToolSub.h"
#include "Video/CapVideo.h"
#include "Scroll/LongCapture.h"
#include "Scroll/ToolLong.h"

namespace {

RECT primaryWorkArea() {
    MONITORINFO info{sizeof info};
    if (GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &info)) return info.rcWork;
    return RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}

int featureInt(const wchar_t* key, int fallback) {
    return Setting::instance ? Setting::instance->getFeatureInt(key, fallback) : fallback;
}

// The nearest shown window above the window, or null. Hidden windows (a bar's own tooltip windows, which the system
// keeps above their owner) do not count.
HWND shownWindowAbove(HWND window) {
    for (HWND above = GetWindow(window, GW_HWNDPREV); above; above = GetWindow(above, GW_HWNDPREV))
        if (IsWindowVisible(above)) return above;
    return nullptr;
}

// Puts the style bar on top of everything with the stage's bar right below it. Restacking is a round trip to the
// window system: bars already in that order (among the shown windows) are left as they stand.
void stackStyleBar(HWND bar, HWND stageBar) {
    if (!bar) return;
    const UINT flags = SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE;
    const bool barShown = IsWindowVisible(bar);
    if (!barShown || shownWindowAbove(bar) || !(GetWindowLongPtrW(bar, GWL_EXSTYLE) & WS_EX_TOPMOST))
        SetWindowPos(bar, HWND_TOPMOST, 0, 0, 0, 0, flags);
    if (stageBar && (!barShown || shownWindowAbove(stageBar) != bar))
        SetWindowPos(stageBar, bar, 0, 0, 0, 0, flags);
}

// Moves a window to (x, y) when it is elsewhere; true when it moved.
bool moveBar(HWND bar, Nimb::WinBase* window, POINT to) {
    RECT now{};
    GetWindowRect(bar, &now);
    if (now.left == to.x && now.top == to.y && (!window || (window->x == to.x && window->y == to.y))) return false;
    if (window) window->setPosition(to.x, to.y);
    else SetWindowPos(bar, nullptr, to.x, to.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    return true;
}

}  // namespace

void WinCap::showToolCap() {
    if (toolCap && toolCap->hwnd) {
        placeToolbar(toolCap.get());
        toolCap->show();
        return;
    }
    toolbarMoved = false;
    if (!toolCap) toolCap = std::make_unique<ToolCap>(this);
    toolCap->create(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, WS_POPUP);
    if (toolCap->hwnd) SetWindowLongPtrW(toolCap->hwnd, GWLP_HWNDPARENT, LONG_PTR(hwnd));
    placeToolbar(toolCap.get());
    prepareStyleBarAfterFirstFrame();
}

void WinCap::prepareStyleBarAfterFirstFrame() {
    // The style bar and its popups are made (hidden) once the main bar is on the screen, while the person looks at
    // it: a tool pick then only fills and shows the bar.
    if (!toolCap || styleBar()) return;
    auto token = std::make_shared<Rt::EventToken>();
    std::weak_ptr<bool> bar = toolCap->aliveToken(), capture = aliveToken();
    *token = toolCap->presentedEvent.add([this, token, bar, capture](RECT) {
        if (bar.expired()) return;
        toolCap->presentedEvent.remove(*token);
        AppContext* app = AppContext::instance;
        if (!app || !app->dispatcherQueue) return;
        app->dispatcherQueue->TryEnqueue([this, capture] {
            if (capture.expired() || closing || !toolCap || stage != Selected) return;
            // The bar is stacked at the pick, not here: the main bar put under a hidden topmost bar no longer lets a
            // press on its empty body through to the selection under it.
            ensureAnnotation();
        });
    });
}

void WinCap::placeToolbar() {
    if (stage == Recording && capVideo && capVideo->bar && !capVideo->bar->hwnd) {
        // Before its window exists: the place seeds the window's rectangle, so it never shows elsewhere.
        ToolVideo* bar = capVideo->bar;
        POINT at;
        if (!toolbarMoved && toolbarSpot(int(std::lround(bar->width)), int(std::lround(bar->height)), bar->scale, at))
            bar->setPosition(at.x, at.y);
        return;
    }
    if (stage == Recording && capVideo && capVideo->bar && capVideo->bar->hwnd) {
        HWND bar = capVideo->bar->hwnd;
        if (toolbarMoved) return;
        RECT r{};
        GetWindowRect(bar, &r);
        float s = windowDpiScale(bar);
        POINT at;
        if (toolbarSpot(r.right - r.left, r.bottom - r.top, s > 0 ? s : scale, at)) moveBar(bar, nullptr, at);
        return;
    }
    placeToolbar(toolCap.get());
}

void WinCap::placeToolbar(ToolbarWindow* bar) {
    if (!bar || !bar->hwnd) return;
    if (toolbarMoved) {
        bar->updateDpi();
        return;
    }
    for (int pass = 0; pass < 2; ++pass) {
        POINT at;
        if (!toolbarSpot(int(std::lround(bar->width)), int(std::lround(bar->height)), bar->scale, at)) return;
        if (!moveBar(bar->hwnd, bar, at) || !bar->updateDpi()) return;
        // The bar moved to a monitor of another scale: it was laid out again, so it is placed once more.
    }
}

bool WinCap::toolbarSpot(int w, int h, float barScale, POINT& out) {
    if (demo) {
        RECT work = primaryWorkArea();
        out.x = std::min(work.left + (work.right - w - work.left) / 2, std::max(work.left, work.right - w));
        out.y = work.top + int(std::lround(12 * barScale));
        return true;
    }
    if (!cutMask || !cutMask->hasSelection()) return false;
    const D2D1_RECT_F& sel = cutMask->selection;
    RECT s{LONG(sel.left) + x, LONG(sel.top) + y, LONG(sel.right) + x, LONG(sel.bottom) + y};
    const RECT work = monitorWorkArea(s);
    const int gap = int(2 * barScale + 2 * cutMask->selectionScale() + 0.5f);
    const int align = featureInt(L"captureToolbarAlign", 0);
    const int centred = s.left + (s.right - s.left - w) / 2;
    int px = align == 1 ? s.right - w : align == 2 ? centred : s.left;
    int py;
    if (s.bottom + gap + h <= work.bottom) {
        py = s.bottom + gap;
    } else if (s.top - gap - h >= work.top) {
        py = s.top - gap - h;
    } else {
        px = centred;
        py = std::max(std::min(s.bottom, work.bottom) - h - int(std::lround(15 * barScale)), work.top);
    }
    px = std::max(px, int(work.left));
    if (px + w > work.right) px = work.right - w;
    out = POINT{px, py};
    return true;
}

void WinCap::layoutToolWindows() {
    if (toolCap) toolCap->refreshToggleButtons();
    HWND stageBar = toolCap ? toolCap->hwnd : nullptr;
    if (stage == Scrolling && longCapture) {
        longCapture->placeToolbar();
        stageBar = longCapture->bar ? longCapture->bar->hwnd : nullptr;
    } else {
        placeToolbar();
        if (stage == Recording && capVideo && capVideo->bar) stageBar = capVideo->bar->hwnd;
    }
    if (!toolSub) return;
    if (toolbarHidden) {
        toolSub->hideAll();
        return;
    }
    const bool demoRow = toolSub->rowActive && (style.toolId == ToolId::Board || style.toolId == ToolId::DemoRec ||
                                                style.toolId == ToolId::DemoSnapshot);
    if (demoRow || (annotating && toolSub->rowActive && currentTool() != ToolId::None)) {
        RECT window{};
        if (hwnd) GetWindowRect(hwnd, &window);
        toolSub->placeNearAnchor(monitorWorkArea(window));
        stackStyleBar(toolSub->hwnd, stageBar);
    } else if (currentTool() == ToolId::None) {
        toolSub->closeRow();
    }
}

bool WinCap::subToolbarAnchor(SubToolbarAnchor& out) {
    HWND bar = nullptr;
    if (stage == Recording && capVideo && capVideo->bar) bar = capVideo->bar->hwnd;
    else if (stage == Scrolling && longCapture && longCapture->bar) bar = longCapture->bar->hwnd;
    if (!bar) return AnnotHost::subToolbarAnchor(out);
    RECT r{};
    GetWindowRect(bar, &r);
    float s = windowDpiScale(bar);
    if (s <= 0) s = scale;
    out.x = r.left;
    out.y = r.top;
    out.width = float(r.right - r.left);
    out.height = float(r.bottom - r.top);
    out.scale = s;
    if (stage == Recording) {
        // Under the current tool's button, else under the start button, else at the end of the items.
        const std::wstring& tool = capVideo->bar->currentTool;
        float at = 38 * s, toolCentre = -1, playCentre = -1;
        for (const std::wstring& id : ToolVideo::itemIds()) {
            const float w = (id == L"|" ? 17 : id == L"record-time" ? 56 : 42) * s;
            if (!tool.empty() && id == tool && toolCentre < 0) toolCentre = at + w / 2;
            if (id == L"play" && playCentre < 0) playCentre = at + w / 2;
            at += w;
        }
        out.caretX = toolCentre >= 0 ? toolCentre : playCentre >= 0 ? playCentre : at;
        return true;
    }
    ToolLong& longBar = *longCapture->bar;
    const float start = 35 * s, button = 42 * s;
    out.caretX = start + 63 * s;
    if (longBar.editing) {
        const std::wstring tool = longBar.currentTool.empty() ? toolName(forcedTool) : longBar.currentTool;
        for (size_t i = 0; i < longBar.toolIds.size() && i < 7; ++i)
            if (longBar.toolIds[i] == tool) {
                out.caretX = start + button * float(i) + button / 2;
                break;
            }
    }
    return true;
}

void WinCap::refreshPlacements() {
    if (stage == Recording && capVideo && capVideo->running() && cutMask) {
        capVideo->originX = int(cutMask->selection.left) + x;
        capVideo->originY = int(cutMask->selection.top) + y;
    }
    if (stage == Scrolling && longCapture) longCapture->placeToolbar();
    if (recognition->ocrPanel) recognition->closeOcr();
    closeCodeResult();
    repaint();
    recognition->scheduleCodeScan(false);
}
