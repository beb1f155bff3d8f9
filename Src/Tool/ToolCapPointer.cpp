// The main bar apart from button clicks: the member picker that opens over a group button, dragging the bar by its
// handle, snapping and edge docking of the demo-canvas bar, the close request of a capture, the demo-canvas item
// set and the setters that show the demo tools' state.
#include <algorithm>

#include "Annot/AnnotHost.h"
#include "Annot/ShapeStore.h"
#include "Core/Setting.h"
#include "Nimb/Lang.h"
#include "Nimb/Modal.h"
#include "Nimb/PopupPlacement.h"
#include "Tool/CaptureSurface.h"
#include "Tool/ToolCap.h"
#include "Tool/ToolSub.h"
#include "Tool/ToolbarMetrics.h"

using namespace Nimb;

namespace {

// setTimer and onBarTimer use the bare id, while the direct KillTimer calls must add 0x8000 or
// they would miss the running timer.
constexpr unsigned kPickerHideTimer = 0xD2;  // window timer 0x80D2
constexpr unsigned kSlideTimer = 0xD3;       // window timer 0x80D3

struct DemoItem {
    const wchar_t* id;
    const wchar_t* glyph;
    const wchar_t* tip;
};

// The order here is the order in which enterDemoMode fills the bar. The "|" id occurs three times,
// so a search by id finds only the first of them.
const DemoItem kDemoItems[] = {
    {L"mouse-through", L"\uE634", L"tool.mouseThrough"},
    {L"whiteboard", L"\uE671", L"tool.whiteboard"},
    {L"|", L"|", L""},
    {L"rect", L"\uE632", L"tool.rect"},
    {L"arrow", L"\uE637", L"tool.arrow"},
    {L"pen", L"\uE61A", L"tool.pen"},
    {L"text", L"\uE622", L"tool.text"},
    {L"number", L"\uE618", L"tool.number"},
    {L"mosaic", L"\uE628", L"tool.mosaic"},
    {L"eraser", L"\uE606", L"tool.eraser"},
    {L"laser", L"\uE619", L"tool.fadePen"},
    {L"|", L"|", L""},
    {L"undo", L"\uE63F", L"tool.undo"},
    {L"|", L"|", L""},
    {L"snapshot", L"\uE698", L"tool.snapshot"},
    {L"extra", L"\uE630", L"cap.video"},
    {L"reset-canvas", L"\uE60A", L"tool.resetCanvas"},
    {L"close", L"\uE624", L"tool.close"},
};

// Rounds half up for values from zero upwards: 5.6 becomes 6.1 and is cut to 6. The cast cuts
// toward zero, so negative input would not round the same way.
int roundPx(float v) { return int(v + 0.5f); }

POINT cursorPos() {
    POINT c{};
    GetCursorPos(&c);
    return c;
}

// A null or hidden window contains no point, and PtInRect leaves out the right and bottom edges.
bool windowContains(HWND window, POINT screen) {
    RECT r{};
    return window && IsWindowVisible(window) && GetWindowRect(window, &r) && PtInRect(&r, screen);
}

}  // namespace

// ---- pointer

void ToolCap::onBarMouseDown(POINT point, bool right) {
    if (right) {
        if (capHost) capHost->cancelStep(true);
        return;
    }
    if (!dragHandle || !dragHandle->hitTest(point)) return;
    // Undocking before the drag stops a pending slide from pulling the bar away; only onBarMouseUp
    // docks it again.
    docked = false;
    KillTimer(hwnd, 0x8000 + kSlideTimer);
    dragging = true;
    // Kept in client coordinates. onHoverMove subtracts it from the screen cursor, so the bar
    // stays under the pointer: grabbed at (10, 8) with the cursor at (500, 300), the bar goes to
    // (490, 292).
    grabPoint = point;
    // Capture keeps the mouse messages coming when a fast move takes the pointer off the bar.
    SetCapture(hwnd);
    hideTooltip();
    KillTimer(hwnd, 0x8000 + kPickerHideTimer);
    if (picker && picker->isShown) picker->hide();
    pickerAnchor = nullptr;
    suppressedButton = nullptr;
}

// Handles a move in three stages: revealing or hiding a docked bar, following a drag, then
// deciding which picker is open. The point kFarAway stands for the pointer having left the bar.
void ToolCap::onHoverMove(POINT point) {
    if (!hwnd) return;
    bool left = point.x == kFarAway.x && point.y == kFarAway.y;
    RECT client{};
    GetClientRect(hwnd, &client);
    bool inside = !left && PtInRect(&client, point);
    AnnotHost* h = host();

    if (docked && !dragging) {
        if (inside) {
            KillTimer(hwnd, 0x8000 + kSlideTimer);
            if (slidAway) {
                slidAway = false;
                setPosition(shownPosition.x, shownPosition.y);
                if (h) h->layoutToolWindows();
            }
        } else if (left && !slidAway) {
            // The slide waits 150 ms, so a pointer that only slips off the bar can come back and
            // cancel it in the branch above.
            setTimer(150, kSlideTimer);
        }
    }

    if (dragging) {
        // The screen position is read afresh because the client point shifts as the window itself
        // moves.
        POINT c = cursorPos();
        setPosition(c.x - grabPoint.x, c.y - grabPoint.y);
        if (picker && picker->isShown) {
            picker->place();
            picker->requestLayout();
        }
        if (h && h->toolSub && h->toolSub->rowActive) {
            RECT r{};
            GetWindowRect(hwnd, &r);
            h->toolSub->placeNearAnchor(monitorWorkArea(r));
        }
    }

    if (!picker) return;
    if (dragging) {
        KillTimer(hwnd, 0x8000 + kPickerHideTimer);
        if (picker->isShown) picker->hide();
        pickerAnchor = nullptr;
        suppressedButton = nullptr;
        return;
    }
    if (!left) {
        Button* under = nullptr;
        for (Button* b : buttons)
            if (b && b->hitTest(point)) {
                under = b;
                break;
            }
        // While the pointer rests on the suppressed button, no picker is opened or hidden. Moving
        // to another button or to bare bar lifts the suppression.
        if (suppressedButton) {
            if (under == suppressedButton) return;
            suppressedButton = nullptr;
        }
        // A group with fewer than two enabled members offers no choice, so it is treated below
        // like a plain button and closes an open picker.
        const auto* members = under ? enabledGroupMembers(buttonId(under)) : nullptr;
        if (picker->isShown && !under && picker->containsPoint(cursorPos())) {
            KillTimer(hwnd, 0x8000 + kPickerHideTimer);
        } else if (under && (!members || members->size() < 2)) {
            pickerAnchor = under;
            KillTimer(hwnd, 0x8000 + kPickerHideTimer);
            if (picker->isShown) picker->hide();
        } else if (under && (under != pickerAnchor || !picker->isShown)) {
            if (!demoMode) openPicker(under);
        } else if (picker->isShown) {
            KillTimer(hwnd, 0x8000 + kPickerHideTimer);
        }
        return;
    }
    // Leaving the bar for the picker's hover zone keeps the picker open. Anywhere else gives 120
    // ms of grace, after which onBarTimer checks the cursor again before hiding.
    if (!picker->isShown || !picker->inHoverZone(cursorPos())) {
        suppressedButton = nullptr;
        if (picker->isShown) setTimer(120, kPickerHideTimer);
    } else {
        KillTimer(hwnd, 0x8000 + kPickerHideTimer);
    }
}

// Window timers repeat, so each branch kills its own timer first and makes it fire once. Both then
// test the state again, since it may have changed while the timer ran.
void ToolCap::onBarTimer(unsigned id) {
    if (id == kPickerHideTimer) {
        KillTimer(hwnd, 0x8000 + kPickerHideTimer);
        if (picker && picker->isShown && !picker->inHoverZone(cursorPos())) {
            picker->hide();
            pickerAnchor = nullptr;
        }
    } else if (id == kSlideTimer) {
        KillTimer(hwnd, 0x8000 + kSlideTimer);
        if (!docked || slidAway || dragging) return;
        POINT c = cursorPos();
        if (windowContains(hwnd, c)) return;
        AnnotHost* h = host();
        // Sliding away would close the style row under the pointer, so the check is put off by
        // another 150 ms while the cursor is over that window.
        if (h && h->toolSub && windowContains(h->toolSub->hwnd, c)) {
            setTimer(150, kSlideTimer);
            return;
        }
        slideToEdge();
    }
}

// Ends a drag and, in demo mode, settles the bar by demoEdgeBehavior: 2 leaves it where it was
// dropped, 1 docks it to the monitor edge and slides it away, and other values snap it near the
// top or bottom of the work area.
void ToolCap::onBarMouseUp(POINT, bool) {
    if (!dragging) return;
    // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED at once, so code run by that
    // message already sees the drag as over.
    dragging = false;
    if (GetCapture() == hwnd) ReleaseCapture();
    if (capHost) capHost->toolbarMoved = true;
    updateDpi();
    if (!demoMode || !capHost || !hwnd) return;
    int behaviour = Setting::instance ? Setting::instance->getFeatureInt(L"demoEdgeBehavior", 0) : 0;
    RECT r{};
    GetWindowRect(hwnd, &r);
    int w = r.right - r.left, h = r.bottom - r.top;
    if (behaviour == 2) {
        docked = false;
        slidAway = false;
        KillTimer(hwnd, 0x8000 + kSlideTimer);
        capHost->layoutToolWindows();
        return;
    }
    if (behaviour == 1) {
        MONITORINFO info{sizeof info};
        if (!GetMonitorInfoW(MonitorFromRect(&r, MONITOR_DEFAULTTONEAREST), &info)) return;
        const RECT& m = info.rcMonitor;
        // The nearer edge wins and a tie goes to the top. On a monitor from 0 to 1080, a bar from
        // 700 to 748 has 700 above and 332 below, so it docks at the bottom with y = 1032.
        atBottom = (r.top - m.top) > (m.bottom - r.bottom);
        // The inner max keeps the upper bound from falling below the lower one when the bar is
        // wider than the monitor; std::clamp is undefined for such a range.
        shownPosition.x = std::clamp(r.left, m.left, std::max(m.left, m.right - w));
        shownPosition.y = atBottom ? m.bottom - h : m.top;
        docked = true;
        slidAway = false;
        // docked, atBottom and shownPosition must be set by now: slideToEdge returns at once when
        // the bar is not docked and works from the other two.
        slideToEdge();
        return;
    }
    RECT work = monitorWorkArea(r);
    atBottom = (r.top - work.top) > (work.bottom - r.bottom);
    // The gap to the edge grows with the scale: 12 at a scale of 1.25 gives 15 pixels.
    int g = roundPx(12 * scale);
    int nx = std::clamp(int(r.left), int(work.left), std::max(int(work.left), int(work.right) - w));
    int ny = atBottom ? work.bottom - g - h : work.top + g;
    docked = false;
    slidAway = false;
    KillTimer(hwnd, 0x8000 + kSlideTimer);
    setPosition(nx, ny);
    capHost->layoutToolWindows();
}

void ToolCap::slideToEdge() {
    if (!hwnd || !docked) return;
    KillTimer(hwnd, 0x8000 + kSlideTimer);
    slidAway = true;
    RECT r{};
    GetWindowRect(hwnd, &r);
    int w = r.right - r.left, h = r.bottom - r.top;
    // The monitor is looked up from the revealed position, because a bar already slid out lies
    // mostly outside its monitor and could match a neighbouring one.
    RECT shown{shownPosition.x, shownPosition.y, shownPosition.x + w, shownPosition.y + h};
    RECT m = shown;
    MONITORINFO info{sizeof info};
    if (GetMonitorInfoW(MonitorFromRect(&shown, MONITOR_DEFAULTTONEAREST), &info)) m = info.rcMonitor;
    int s = roundPx(4 * scale);
    int nx = std::clamp(int(shownPosition.x), int(m.left), std::max(int(m.left), int(m.right) - w));
    // Leaves a strip of 4 scaled pixels to hover over. At scale 1 on a monitor from 0 to 1080, a
    // bar 48 high goes to y = 1076 at the bottom or y = -44 at the top.
    int ny = atBottom ? m.bottom - s : m.top + s - h;
    if (nx != r.left || ny != r.top) setPosition(nx, ny);
    AnnotHost* hostWindow = host();
    if (hostWindow && hostWindow->toolSub) hostWindow->toolSub->closeRow();
}

// ---- the picker's pick

void ToolCap::onMemberPicked(const std::wstring& groupId, const std::wstring& memberId) {
    groupPicks[groupId] = memberId;
    refreshGroupButton(groupId);
    if (pinHost) {
        AnnotHost* h = host();
        if (currentTool == groupId) {
            std::wstring resolved = resolveGroupTool(groupId);
            if (isDrawingToolId(resolved)) {
                openToolSub(toolIdFromName(resolved));
                if (h) {
                    h->syncAreaTool();
                    h->layoutToolWindows();
                }
            } else {
                clearCurrentTool(true);
                showComingSoon();
            }
        }
        if (Button* b = findButton(groupId)) handlePinClick(b);
        return;
    }
    if (!capHost) return;
    const ToolId group = toolIdFromName(groupId);
    // In a capture, a mosaic or arrow pick selects the member as the tool, while a pick in the ocr
    // group toggles OCR whichever member was chosen.
    if ((group == ToolId::Mosaic || group == ToolId::Arrow) && isDrawingToolId(memberId))
        capHost->selectTool(toolIdFromName(memberId));
    else if (groupId == L"ocr") capHost->toggleOcr();
}

// ---- closing a capture

void ToolCap::requestCaptureClose() {
    CaptureSurface* cap = capHost;
    if (!cap) return;
    bool hasEntries = cap->shapeStore && !cap->shapeStore->entries.empty();
    // Without a settings object the question is asked; with one, it is asked only if the option is
    // on, and the default is off.
    bool ask = !Setting::instance || Setting::instance->getFeatureBool(L"cancelConfirmDialog", false);
    if (!hasEntries || !ask) {
        cap->closeCapture();
        return;
    }
    // The callback may run after this bar is gone, so it holds a weak token and tests it before
    // reading capHost through the raw this pointer.
    std::weak_ptr<bool> alive = root ? root->aliveToken() : std::weak_ptr<bool>();
    SettingUi::confirm(cap, tr(L"setting.cancelCaptureConfirm"), [this, alive](bool ok) {
        if (!ok || alive.expired() || !capHost) return;
        capHost->closeCapture();
    });
}

// ---- the demo canvas

void ToolCap::enterDemoMode() {
    demoMode = true;
    itemIds.clear();
    itemGlyphs.clear();
    itemTips.clear();
    for (const DemoItem& item : kDemoItems) {
        itemIds.push_back(item.id);
        itemGlyphs.push_back(item.glyph);
        itemTips.push_back(item.tip);
    }
    // The layout works on the filled lists. The checks after it put whiteboard, extra and snapshot
    // back if they are absent afterwards.
    applyToolbarLayout(2);
    auto indexOf = [this](const wchar_t* id) -> long {
        auto it = std::find(itemIds.begin(), itemIds.end(), id);
        return it == itemIds.end() ? -1 : long(it - itemIds.begin());
    };
    // The three lists are parallel, so an item must go into all of them at the same index. A
    // negative index appends.
    auto insertAt = [this](long at, const wchar_t* id, const wchar_t* glyph, const wchar_t* tipKey) {
        size_t i = at < 0 ? itemIds.size() : size_t(at);
        itemIds.insert(itemIds.begin() + long(i), id);
        itemGlyphs.insert(itemGlyphs.begin() + long(i), glyph);
        itemTips.insert(itemTips.begin() + long(i), tipKey);
    };
    if (indexOf(L"whiteboard") < 0) {
        long through = indexOf(L"mouse-through");
        insertAt(through < 0 ? 0 : through + 1, L"whiteboard", L"\uE671", L"tool.whiteboard");
    }
    if (indexOf(L"extra") < 0) insertAt(indexOf(L"reset-canvas"), L"extra", L"\uE630", L"cap.video");
    // Runs after the extra check so that it can go in front of that item, giving snapshot, extra,
    // reset-canvas.
    if (indexOf(L"snapshot") < 0) {
        long at = indexOf(L"extra");
        if (at < 0) at = indexOf(L"reset-canvas");
        insertAt(at, L"snapshot", L"\uE698", L"tool.snapshot");
    }
    relayout();
}

void ToolCap::setWhiteboardActive(bool on) {
    Button* b = findButton(L"whiteboard");
    if (on) highlightButton(b);
    else unhighlightButton(b);
}

void ToolCap::setExtraActive(bool on) {
    Button* b = findButton(L"extra");
    if (on) highlightButton(b);
    else unhighlightButton(b);
}

void ToolCap::setMouseThroughActive(bool on) {
    Button* b = findButton(L"mouse-through");
    if (on) highlightButton(b);
    else unhighlightButton(b);
}

// Clears the hover colours as well, so the dimmed look does not change under the pointer. Turning
// it off uses the same unhighlightButton call as setMouseThroughActive, so the later of the two
// calls decides the look.
void ToolCap::setMouseThroughDimmed(bool on) {
    Button* b = findButton(L"mouse-through");
    if (!b) return;
    if (!on) {
        unhighlightButton(b);
        return;
    }
    b->setBackground(Color{});
    b->setHoverBackground(Color{});
    b->setTextColor(toolbarColors.dimmedText);
    b->setHoverTextColor(toolbarColors.dimmedText);
}
