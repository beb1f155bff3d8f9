// The capture window's region. During a scrolling capture the selection is cut out of the window so the pointer and
// the wheel reach the window below it, and given back afterwards. In the recording stage the window keeps only the
// pixels it draws: the screen shows, takes the pointer and is recorded through everywhere else, even where nothing
// composes windows (a layered window's transparent pixels would show black there). The scrolling stage does the same
// where its window cannot show the live screen through its dim (an opaque window, or nothing composing windows): the
// screen shows undimmed instead of black.
#include "Capture/WinCap.h"
#include "Video/AnimRecording.h"
#include "Video/CapVideo.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

void WinCap::cutOutSelection() {
    if (!hwnd || !cutMask || !cutMask->hasSelection()) return;
    shownFrame.selectionCut = true;
    if (regionFollowsScrollingFrame()) {
        // The next frame narrows the region to its drawn pixels.
        shownFrame.regionSet = false;
        repaint();
    }
    RECT client{};
    GetClientRect(hwnd, &client);
    const D2D1_RECT_F& s = cutMask->selection;
    HRGN whole = CreateRectRgn(client.left, client.top, client.right, client.bottom);
    HRGN hole = CreateRectRgn(LONG(s.left), LONG(s.top), LONG(s.right), LONG(s.bottom));
    CombineRgn(whole, whole, hole, RGN_DIFF);
    DeleteObject(hole);
    if (!SetWindowRgn(hwnd, whole, TRUE)) DeleteObject(whole);  // the system owns the region once it is set
}

bool WinCap::regionFollowsScrollingFrame() const {
    return stage == Scrolling && (!layered || !layeredWindowsComposed());
}

void WinCap::restoreWindowInput() {
    if (!hwnd) return;
    shownFrame.selectionCut = false;
    SetWindowRgn(hwnd, nullptr, TRUE);
    shownFrame.regionSet = false;
    if (mouseThrough) {
        setMouseThrough(false);
        return;
    }
    const LONG_PTR ex = GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
    if (ex & WS_EX_TRANSPARENT) {
        SetWindowLongPtrW(hwnd, GWL_EXSTYLE, ex & ~LONG_PTR(WS_EX_TRANSPARENT));
        SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                     SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    }
}

namespace {

// The rectangles of the pixels whose alpha is at least 128, rows with the same runs merged; edge pixels taken in
// are made opaque with their colour (the window shows the frame opaque).
std::vector<RECT> opaqueRuns(uint32_t* frame, int width, int height) {
    std::vector<RECT> out;
    std::vector<RECT> previous, current;
    for (int y = 0; y < height; ++y) {
        current.clear();
        uint32_t* row = frame + static_cast<size_t>(y) * width;
        for (int x = 0; x < width;) {
            if ((row[x] >> 24) < 128) {
                ++x;
                continue;
            }
            const int start = x;
            for (; x < width && (row[x] >> 24) >= 128; ++x) {
                const uint32_t a = row[x] >> 24;
                if (a == 255) continue;
                uint32_t opaque = 0xFF000000u;
                for (int shift : {0, 8, 16})
                    opaque |= std::min<uint32_t>(((row[x] >> shift) & 255) * 255 / a, 255) << shift;
                row[x] = opaque;
            }
            current.push_back(RECT{start, y, x, y + 1});
        }
        const bool same = current.size() == previous.size() &&
                          std::equal(current.begin(), current.end(), previous.begin(), [](const RECT& a, const RECT& b) {
                              return a.left == b.left && a.right == b.right;
                          });
        if (same && !current.empty()) {
            for (size_t i = out.size() - previous.size(); i < out.size(); ++i) out[i].bottom = y + 1;
        } else {
            out.insert(out.end(), current.begin(), current.end());
        }
        previous = current;
    }
    return out;
}

}  // namespace

void WinCap::applyDrawnRegion(uint32_t* frame, const RECT& cut) {
    if (!hwnd || !frame) return;
    std::vector<RECT> rects = opaqueRuns(frame, static_cast<int>(width), static_cast<int>(height));
    const bool same = shownFrame.regionSet && EqualRect(&cut, &shownFrame.regionHole) &&
                      rects.size() == shownFrame.region.size() &&
                      std::equal(rects.begin(), rects.end(), shownFrame.region.begin(),
                                 [](const RECT& a, const RECT& b) { return EqualRect(&a, &b) != FALSE; });
    if (same) return;
    std::vector<uint8_t> data(sizeof(RGNDATAHEADER) + rects.size() * sizeof(RECT));
    auto* region = reinterpret_cast<RGNDATA*>(data.data());
    region->rdh = RGNDATAHEADER{sizeof(RGNDATAHEADER), RDH_RECTANGLES, static_cast<DWORD>(rects.size()), 0,
                                RECT{0, 0, static_cast<LONG>(width), static_cast<LONG>(height)}};
    if (!rects.empty()) memcpy(region->Buffer, rects.data(), rects.size() * sizeof(RECT));
    HRGN shape = ExtCreateRegion(nullptr, static_cast<DWORD>(data.size()), region);
    if (!shape) return;
    if (!IsRectEmpty(&cut)) {
        HRGN holeRegion = CreateRectRgnIndirect(&cut);
        CombineRgn(shape, shape, holeRegion, RGN_DIFF);
        DeleteObject(holeRegion);
    }
    if (!SetWindowRgn(hwnd, shape, stage == Scrolling)) {
        DeleteObject(shape);  // the system owns the region once it is set
        return;
    }
    shownFrame.regionHole = cut;
    shownFrame.region = std::move(rects);
    shownFrame.regionSet = true;
}

namespace {

// Windows of other processes that overlap an area of the screen, asked to paint until a deadline.
struct WindowsBelow {
    RECT area;
    DWORD self;
    ULONGLONG deadline;

    bool under(HWND w) const {
        RECT r{}, overlap{};
        return IsWindowVisible(w) && GetWindowRect(w, &r) && IntersectRect(&overlap, &r, &area);
    }
    // The window paints its invalid part now (as UpdateWindow does), unless it does not answer in time.
    void paintNow(HWND w) const {
        const ULONGLONG now = GetTickCount64();
        if (now < deadline && under(w))
            SendMessageTimeoutW(w, WM_PAINT, 0, 0, SMTO_ABORTIFHUNG, UINT(deadline - now), nullptr);
    }
};

BOOL CALLBACK paintChildNow(HWND w, LPARAM param) {
    reinterpret_cast<const WindowsBelow*>(param)->paintNow(w);
    return TRUE;
}

BOOL CALLBACK paintBelowNow(HWND w, LPARAM param) {
    const WindowsBelow& below = *reinterpret_cast<const WindowsBelow*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    if (pid != below.self && below.under(w)) {
        RedrawWindow(w, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
        below.paintNow(w);
        EnumChildWindows(w, paintChildNow, param);
    }
    return GetTickCount64() < below.deadline;
}

// Where nothing composes windows, the screen a window just left keeps that window's last pixels until the windows
// below paint again, which their threads do in their own time (a busy program's late). Each window of another
// process under the area, and its children, is asked to paint now; one that does not answer within the budget paints
// later.
void paintWindowsBelow(const RECT& screenArea, DWORD budgetMs) {
    WindowsBelow below{screenArea, GetCurrentProcessId(), GetTickCount64() + budgetMs};
    // A look at the (empty) queue lets the window system send out what this thread asked of it (the new region).
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    EnumWindows(paintBelowNow, reinterpret_cast<LPARAM>(&below));
}

}  // namespace

void WinCap::uncoverSelection() {
    if (!hwnd || !cutMask || !cutMask->hasSelection()) return;
    HRGN shape = CreateRectRgn(0, 0, 0, 0);
    if (!shape) return;
    if (GetWindowRgn(hwnd, shape) == ERROR) SetRectRgn(shape, 0, 0, static_cast<int>(width), static_cast<int>(height));
    const D2D1_RECT_F& s = cutMask->selection;
    RECT hole{LONG(std::floor(s.left)), LONG(std::floor(s.top)), LONG(std::ceil(s.right)), LONG(std::ceil(s.bottom))};
    HRGN area = CreateRectRgnIndirect(&hole);
    CombineRgn(shape, shape, area, RGN_DIFF);
    DeleteObject(area);
    if (!SetWindowRgn(hwnd, shape, FALSE)) DeleteObject(shape);  // the system owns the region once it is set
    shownFrame.regionSet = false;  // the next frame sets the region it draws
    if (!layeredWindowsComposed()) {
        OffsetRect(&hole, x, y);
        paintWindowsBelow(hole, 250);
    }
}

void WinCap::publishRecordingPixels(const uint32_t* frame) {
    AnimRecordState* state = capVideo ? capVideo->animated.get() : nullptr;
    if (!state || !frame) return;
    const int w = static_cast<int>(width), h = static_cast<int>(height);
    const int left = state->x + state->dx - x, top = state->y + state->dy - y;
    std::vector<uint32_t> pixels(static_cast<size_t>(state->width) * state->height, 0);
    for (int row = 0; row < state->height; ++row) {
        const int sy = top + row;
        if (sy < 0 || sy >= h) continue;
        for (int col = 0; col < state->width; ++col) {
            const int sx = left + col;
            if (sx >= 0 && sx < w)
                pixels[static_cast<size_t>(row) * state->width + col] = frame[static_cast<size_t>(sy) * w + sx];
        }
    }
    std::lock_guard guard(state->stageLock);
    state->stagePixels = std::move(pixels);
}
