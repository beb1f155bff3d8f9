/*
 * Drives a single system tooltip by hand in tracking mode. A hover leads from bind's handlers
 * through showFor to showAt, which records the anchor and starts a timer on the owner window; the
 * timer handler calls showNow, which sets font and text, measures, places and activates the tip. A
 * set anchor means a tip is waiting or visible, while shown means it is visible. hide clears both
 * states, and the owner must outlive the Tip, whose destructor still uses it.
 */
#include "Nimb/Tip.h"

#include <commctrl.h>
#include <shellscalingapi.h>

#include <cmath>
#include <mutex>

float monitorScale(HMONITOR monitor) {
    UINT dpiX = 0, dpiY = 0;
    if (!monitor || FAILED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpiX, &dpiY)) || dpiX == 0) return 1.0f;
    // 144 DPI gives 1.5.
    return float(dpiX) / 96.0f;
}

namespace {

std::once_flag commonControlsOnce;

POINT roundedPoint(float x, float y) { return POINT{LONG(std::lround(x)), LONG(std::lround(y))}; }

float scaleAt(POINT p) { return monitorScale(MonitorFromPoint(p, MONITOR_DEFAULTTONEAREST)); }

}  // namespace

Tip::Tip(Nimb::WinBase* ownerWindow) : owner(ownerWindow) {
    // The tooltip window class must be registered before the first CreateWindowExW; once per
    // process serves all tips.
    std::call_once(commonControlsOnce, [] {
        INITCOMMONCONTROLSEX icc{sizeof icc, ICC_BAR_CLASSES};
        InitCommonControlsEx(&icc);
    });
    HINSTANCE module = GetModuleHandleW(nullptr);
    hwnd = CreateWindowExW(WS_EX_TOPMOST | WS_EX_LAYERED, TOOLTIPS_CLASSW, nullptr,
                           WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                           CW_USEDEFAULT, owner->hwnd, nullptr, module, nullptr);
    if (hwnd) {
        SetLayeredWindowAttributes(hwnd, 0, 255, LWA_ALPHA);
        // The only tool of this control. Later messages find it by the same hwnd and uId from
        // toolInfo, and showNow replaces the blank text.
        TTTOOLINFOW info = toolInfo(L" ");
        SendMessageW(hwnd, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info));
        // The owner's timer does the waiting, so the control's own delay is zero.
        SendMessageW(hwnd, TTM_SETDELAYTIME, TTDT_INITIAL, 0);
    }
    timerToken = owner->timerEvent.add([this](unsigned id) {
        // The event carries the id less 0x8000, so 0xD100 arrives as 0x5100. Windows timers
        // repeat, hence the kill before showing.
        if (id != kTimerId - 0x8000) return;
        if (owner->hwnd) KillTimer(owner->hwnd, kTimerId);
        if (anchor) showNow();
    });
}

Tip::~Tip() {
    if (font) DeleteObject(font);
    owner->timerEvent.remove(timerToken);
    if (anchor && owner->hwnd) KillTimer(owner->hwnd, kTimerId);
    // Windows destroys an owned window together with its owner, so the handle may already be dead
    // here.
    if (hwnd && IsWindow(hwnd)) DestroyWindow(hwnd);
}

// The result only borrows tipText, which must live until the message using it has returned.
TTTOOLINFOW Tip::toolInfo(const wchar_t* tipText) const {
    TTTOOLINFOW info{};
    info.cbSize = 64;  // without the reserved pointer, as every comctl32 version accepts
    info.uFlags = TTF_TRACK | TTF_ABSOLUTE;
    info.hwnd = owner->hwnd;
    info.uId = 0;
    info.hinst = GetModuleHandleW(nullptr);
    info.lpszText = const_cast<wchar_t*>(tipText);
    return info;
}

void Tip::bind(Nimb::Button* button, const std::wstring& tipText) {
    auto bound = texts.find(button);
    // An expired token means that a destroyed button's address is in use again: the entry is then
    // replaced and new handlers are added. A live button keeps its handlers, as adding them twice
    // would run each hover twice.
    if (bound != texts.end() && !bound->second.alive.expired()) {
        // Bound already: the button's tip says the new text, at once when it shows.
        bound->second.text = tipText;
        if (anchor == button) {
            text = tipText;
            if (shown) showNow();
        }
        return;
    }
    texts[button] = BoundText{button->aliveToken(), tipText};
    button->hoverEnterEvent.add([this](Nimb::Button* b) {
        if (veto && veto(b)) return;
        // The text is looked up at hover time, so a later bind takes effect without touching the
        // handler.
        auto it = texts.find(b);
        if (it != texts.end()) showFor(b, it->second.text);
    });
    button->hoverLeaveEvent.add([this](Nimb::Button* b) {
        // A late leave from a button that is no longer the anchor must not hide another button's
        // tip.
        if (anchor == b) hide();
    });
}

// Turns the node's place in the owner into screen pixels. With the owner at x 100, left 20 and
// width 60, the tip centres on 150; at scale 1.5 a node top of 200 puts the tip's bottom at 206,
// slightly over the node.
void Tip::showFor(Nimb::Node* node, const std::wstring& tipText) {
    float x = float(owner->x) + node->left + node->width / 2;
    float top = float(owner->y) + node->top - node->ancestorScrollOffset();
    float s = scaleAt(roundedPoint(x, top));
    showAt(node, x, top + 4 * s, top + node->height, tipText);
}

void Tip::showAt(Nimb::Node* node, float x, float y, float below, const std::wstring& tipText) {
    // The same anchor keeps its running delay and only takes the new text and place; a visible tip
    // is redrawn at once.
    if (node == anchor && anchor) {
        text = tipText;
        anchorX = x;
        anchorY = y;
        belowY = below;
        if (shown) showNow();
        return;
    }
    // Stops the previous anchor's timer and tip first. It also clears the text member, so tipText
    // must not refer to that member.
    hide();
    anchor = node;
    text = tipText;
    anchorX = x;
    anchorY = y;
    belowY = below;
    if (owner->hwnd) SetTimer(owner->hwnd, kTimerId, kDelayMs, nullptr);
}

void Tip::hide() {
    if (anchor) {
        if (owner->hwnd) KillTimer(owner->hwnd, kTimerId);
        anchor = nullptr;
    }
    text.clear();
    if (hwnd && shown) {
        TTTOOLINFOW info = toolInfo(L" ");
        SendMessageW(hwnd, TTM_TRACKACTIVATE, FALSE, reinterpret_cast<LPARAM>(&info));
        SendMessageW(hwnd, TTM_ACTIVATE, FALSE, 0);
        ShowWindow(hwnd, SW_HIDE);
        shown = false;
    }
}

void Tip::updateFont(POINT p) {
    float s = scaleAt(p);
    // The font is rebuilt only when the scale moves by 0.01 or more.
    if (std::fabs(s - fontScale) < 0.01f && font) return;
    fontScale = s;
    if (font) DeleteObject(font);
    NONCLIENTMETRICSW metrics{sizeof metrics};
    LOGFONTW lf{};
    if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
        lf = metrics.lfStatusFont;
    } else {
        lf.lfWeight = FW_NORMAL;
        wcscpy_s(lf.lfFaceName, L"Microsoft YaHei UI");
    }
    // Nine points at the target scale: 12 pixels at 1.0, 18 at 1.5. The negative sign asks for
    // character height rather than cell height.
    lf.lfHeight = -MulDiv(9, int(std::lround(s * 96)), 72);
    font = CreateFontIndirectW(&lf);
    if (font) SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
}

SIZE Tip::bubbleSize() {
    TTTOOLINFOW info = toolInfo(text.c_str());
    LRESULT r = SendMessageW(hwnd, TTM_GETBUBBLESIZE, 0, reinterpret_cast<LPARAM>(&info));
    return SIZE{LOWORD(r), HIWORD(r)};
}

SIZE Tip::trackedSize() {
    RECT rect{};
    GetWindowRect(hwnd, &rect);
    SIZE size{rect.right - rect.left, rect.bottom - rect.top};
    // The real window size is preferred; the control's estimate serves only when the window is
    // still empty.
    if (size.cx < 1 || size.cy < 1) size = bubbleSize();
    return size;
}

SIZE Tip::measure(POINT p) {
    TTTOOLINFOW info = toolInfo(text.c_str());
    if (shown) {
        // Tracking again where the tip is lays the new text out, so the window has the size it will show.
        RECT rect{};
        GetWindowRect(hwnd, &rect);
        // Adding the inset keeps the tip from creeping: with an inset of 1 and the window at 300,
        // it tracks at 301 and lands at 300 again.
        SendMessageW(hwnd, TTM_TRACKPOSITION, 0, MAKELPARAM(rect.left + trackInset.x, rect.top + trackInset.y));
        return trackedSize();
    }
    // Measured invisibly: the tip has its size only while it is tracking.
    SetWindowRgn(hwnd, CreateRectRgn(0, 0, 0, 0), FALSE);
    // Together with the empty region, zero alpha keeps the trial display at p unseen. The region
    // belongs to the system once set, so it is not deleted here.
    SetLayeredWindowAttributes(hwnd, 0, 0, LWA_ALPHA);
    SendMessageW(hwnd, TTM_TRACKPOSITION, 0, MAKELPARAM(p.x, p.y));
    SendMessageW(hwnd, TTM_ACTIVATE, TRUE, 0);
    SendMessageW(hwnd, TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&info));
    RECT rect{};
    GetWindowRect(hwnd, &rect);
    // Some tooltip controls put their window a border's width before the track point.
    trackInset = POINT{p.x - rect.left, p.y - rect.top};
    SIZE size = trackedSize();
    // The tip is deactivated and hidden before region and alpha come back, or it would flash at
    // the measuring point.
    SendMessageW(hwnd, TTM_TRACKACTIVATE, FALSE, reinterpret_cast<LPARAM>(&info));
    SendMessageW(hwnd, TTM_ACTIVATE, FALSE, 0);
    ShowWindow(hwnd, SW_HIDE);
    SetWindowRgn(hwnd, nullptr, TRUE);
    SetLayeredWindowAttributes(hwnd, 0, 255, LWA_ALPHA);
    return size;
}

// Prefers above the anchor, then below, then pushes the tip into the work area. An 80 x 24 tip
// anchored at (150, 206) starts at (110, 182); with a work area starting at 190 it goes below,
// where belowY 230 at scale 1.5 gives 233.
POINT Tip::place(SIZE size) const {
    POINT p = roundedPoint(anchorX, anchorY);
    RECT work{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    HMONITOR monitor = MonitorFromPoint(p, MONITOR_DEFAULTTONEAREST);
    MONITORINFO info{sizeof info};
    if (monitor && GetMonitorInfoW(monitor, &info)) work = info.rcWork;
    float s = monitorScale(monitor);
    LONG px = p.x - size.cx / 2;
    LONG py = p.y - size.cy;
    const LONG below = std::lround(belowY) + std::lround(2 * s);
    if (py < work.top) py = below;
    if (keepClear) {
        // Above the anchor the tip would cover the rectangle: it goes below, when that does not.
        const RECT clear = keepClear();
        RECT tip{px, py, px + size.cx, py + size.cy}, overlap{};
        RECT under{px, below, px + size.cx, below + size.cy};
        if (IntersectRect(&overlap, &tip, &clear) && !IntersectRect(&overlap, &under, &clear)) py = below;
    }
    // The right edge is corrected before the left, so a tip wider than the work area keeps its
    // beginning visible. The vertical pair works alike.
    if (px + size.cx > work.right) px = work.right - size.cx;
    px = std::max(px, work.left);
    if (py + size.cy > work.bottom) py = work.bottom - size.cy;
    py = std::max(py, work.top);
    return POINT{px, py};
}

void Tip::showNow() {
    if (!hwnd || !anchor) return;
    POINT p = roundedPoint(anchorX, anchorY);
    if (!shown) {
        // Moved first, so the tip takes the DPI of the anchor's monitor.
        SetWindowPos(hwnd, nullptr, p.x, p.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    } else {
        // A visible tip moves ahead of measuring only when its DPI differs from the anchor's;
        // otherwise it stays put until its new place is known.
        UINT dpi = GetDpiForWindow(hwnd);
        float own = dpi ? float(dpi) / 96.0f : monitorScale(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST));
        if (std::fabs(own - scaleAt(p)) > 0.01f)
            SetWindowPos(hwnd, nullptr, p.x, p.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    updateFont(p);
    TTTOOLINFOW info = toolInfo(text.c_str());
    SendMessageW(hwnd, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&info));
    SIZE size = measure(p);
    // Without a size nothing is placed or activated, and shown keeps its value.
    if (size.cx < 1 || size.cy < 1) return;
    POINT at = place(size);
    SetWindowPos(hwnd, HWND_TOPMOST, at.x, at.y, size.cx, size.cy, SWP_NOACTIVATE | SWP_NOOWNERZORDER);
    // The control is told the same place as the window, with the inset added, so both agree on
    // where the tip is.
    SendMessageW(hwnd, TTM_TRACKPOSITION, 0, MAKELPARAM(at.x + trackInset.x, at.y + trackInset.y));
    if (!shown) {
        SendMessageW(hwnd, TTM_ACTIVATE, TRUE, 0);
        SendMessageW(hwnd, TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&info));
        shown = true;
    }
    SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}
