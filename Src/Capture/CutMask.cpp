/*
 * Keeps the capture window's selection rectangle and paints the dimming, frame, handles and code
 * chips around it. While hovering, requestHover asks HoverQuery for the rectangles under the
 * pointer, and onHoverResult turns the answer into hoverTarget, towards which the selection glides
 * on a timer. beginPress takes that target over and spanTo replaces it with a rectangle drawn from
 * the press point. For later changes beginDrag must come before dragTo, which works from the start
 * it recorded. The selection and target are in client pixels, monitors and queries in screen
 * pixels, so the owner's position is added or taken off between them.
 */
#include "Capture/CutMask.h"

#include <algorithm>
#include <cmath>

#include "Annot/AnnotDevice.h"
#include "Capture/HoverQuery.h"
#include "Nimb/Tip.h"
#include "Nimb/WinBase.h"
#include "Tool/ToolbarMetrics.h"

using Microsoft::WRL::ComPtr;

namespace {

bool isEmpty(const D2D1_RECT_F& r) {
    return !(r.right > r.left && r.bottom > r.top);
}

bool nearlyEqual(const D2D1_RECT_F& a, const D2D1_RECT_F& b, float tolerance) {
    return std::fabs(a.left - b.left) <= tolerance && std::fabs(a.top - b.top) <= tolerance &&
           std::fabs(a.right - b.right) <= tolerance && std::fabs(a.bottom - b.bottom) <= tolerance;
}

bool sameRect(const D2D1_RECT_F& a, const D2D1_RECT_F& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Left and top belong to the rectangle, right and bottom do not, so a point on the line between
// two monitors lies in one of them: with 0..1920 and 1920..3840, x 1920 is in the second.
bool containsHalfOpen(const D2D1_RECT_F& r, float x, float y) {
    return r.left <= x && x < r.right && r.top <= y && y < r.bottom;
}

// The value is 0xRRGGBBAA with alpha in the lowest byte: 0xFF000080 becomes red 1, green 0, blue 0
// and alpha 128 / 255, about 0.5.
D2D1_COLOR_F colorOf(uint32_t rgba) {
    return D2D1::ColorF(((rgba >> 24) & 0xFF) / 255.0f, ((rgba >> 16) & 0xFF) / 255.0f, ((rgba >> 8) & 0xFF) / 255.0f,
                        (rgba & 0xFF) / 255.0f);
}

// A brush that can't be made stays null; paintDim, paintBorder, paintHandles and paintCodeBoxes
// test for that and draw nothing.
void makeBrush(ID2D1DeviceContext* dc, const D2D1_COLOR_F& color, ComPtr<ID2D1SolidColorBrush>& out) {
    if (!dc || FAILED(dc->CreateSolidColorBrush(color, &out))) out.Reset();
}

D2D1_RECT_F grown(const D2D1_RECT_F& r, float by) {
    return D2D1::RectF(r.left - by, r.top - by, r.right + by, r.bottom + by);
}

}  // namespace

// Takes off the window's origin and clamps to the client area. With a window at x -1920 and 3840
// wide, a screen edge at -100 becomes 1820. A rectangle wholly outside shrinks to no area at the
// border, and without an owner the width and height are 0, so the result is empty.
D2D1_RECT_F screenRectToClient(const RECT& screen, Nimb::WinBase* owner) {
    float ox = owner ? static_cast<float>(owner->x) : 0, oy = owner ? static_cast<float>(owner->y) : 0;
    float w = owner ? owner->width : 0, h = owner ? owner->height : 0;
    auto cx = [&](LONG v) { return std::clamp(static_cast<float>(v) - ox, 0.0f, w); };
    auto cy = [&](LONG v) { return std::clamp(static_cast<float>(v) - oy, 0.0f, h); };
    return D2D1::RectF(cx(screen.left), cy(screen.top), cx(screen.right), cy(screen.bottom));
}

// data points to the vector being filled, in screen pixels. TRUE is returned even when a monitor's
// information can't be read, since FALSE would end the enumeration before the other monitors.
BOOL CALLBACK appendMonitorRect(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
    MONITORINFO info{sizeof info};
    if (GetMonitorInfoW(monitor, &info)) {
        const RECT& r = info.rcMonitor;
        reinterpret_cast<std::vector<D2D1_RECT_F>*>(data)->push_back(
            D2D1::RectF(float(r.left), float(r.top), float(r.right), float(r.bottom)));
    }
    return TRUE;
}

CutMask::CutMask(Nimb::WinBase* ownerWindow) : owner(ownerWindow) {
    refreshToolbarColors();
    ID2D1DeviceContext* dc = annotContext();
    makeBrush(dc, D2D1::ColorF(0, 0, 0, 0.46f), dimBrush);
    makeBrush(dc, toolbarColors.selection.toD2D(), borderBrush);
    makeBrush(dc, D2D1::ColorF(1, 1, 1, 230 / 255.0f), textBrush);
    makeBrush(dc, D2D1::ColorF(30 / 255.0f, 30 / 255.0f, 30 / 255.0f, 191 / 255.0f), barBrush);
    makeBrush(dc, D2D1::ColorF(1, 1, 1, 179 / 255.0f), iconBrush);
    makeBrush(dc, toolbarColors.hover.toD2D(), railBrush);
    makeBrush(dc, toolbarColors.accent.toD2D(), fillBrush);
    makeBrush(dc, toolbarColors.text.toD2D(), knobBrush);
    makeBrush(dc, colorOf(shadowColor), shadowBrush);
    makeBrush(dc, D2D1::ColorF(1, 1, 1, 1), handleBrush);
    HoverQuery::invalidate();
    hoverResultCallback = [this](const std::vector<RECT>& rects, bool ok, int64_t id, bool partial, bool early) {
        onHoverResult(rects, ok, id, partial, early);
    };
    float s = selectionScale();
    borderWidth = 2 * s;
    infoBarInset = 3 * s;
}

CutMask::~CutMask() {
    cancelHover();
    hoverResultCallback = nullptr;
}

void CutMask::repaintOwner() {
    if (!owner) return;
    owner->layoutDirty = true;
    if (owner->hwnd) InvalidateRect(owner->hwnd, nullptr, FALSE);
}

void CutMask::changedByUser() {
    relayout();
    if (onSelectionChanged) onSelectionChanged();
}

bool CutMask::hasSelection() const {
    return selection.right > selection.left && selection.bottom > selection.top;
}

// The scale of the monitor that holds the selection, or the owner's while nothing is selected. Hit
// tests and painting ask for it again and again, so the last answer is kept for as long as the
// selection, rounded to whole screen pixels, stays the same.
float CutMask::selectionScale() {
    if (!owner) return 1;
    if (!hasSelection()) return owner->scale;
    RECT r{static_cast<LONG>(std::lround(selection.left + owner->x)),
           static_cast<LONG>(std::lround(selection.top + owner->y)),
           static_cast<LONG>(std::lround(selection.right + owner->x)),
           static_cast<LONG>(std::lround(selection.bottom + owner->y))};
    if (cachedScaleValid && EqualRect(&r, &cachedScaleRect)) return cachedScale;
    cachedScale = monitorScale(MonitorFromRect(&r, MONITOR_DEFAULTTONEAREST));
    cachedScaleRect = r;
    cachedScaleValid = true;
    return cachedScale;
}

// Each edge has a grip band reaching 14 x scale to either side. Corners are tested before edges
// and edges before the inside: for a selection 100..300 by 100..200 at scale 1, (110, 110) is the
// top left corner, (110, 150) the left edge and (150, 150) a move. Where bands overlap the earlier
// test wins, so halfway down a tall selection 20 wide its middle counts as the left edge.
int CutMask::hitTest(POINT p) {
    if (!hasSelection()) return HitNone;
    const float d = 14 * selectionScale();
    const float x = static_cast<float>(p.x), y = static_cast<float>(p.y);
    const float L = selection.left, T = selection.top, R = selection.right, B = selection.bottom;
    const bool nearL = L - d <= x && x <= L + d, nearR = R - d <= x && x <= R + d;
    const bool nearT = T - d <= y && y <= T + d, nearB = B - d <= y && y <= B + d;
    const bool spanY = T - d <= y && y <= B + d, spanX = L - d <= x && x <= R + d;
    if (nearL && nearT) return HitTopLeft;
    if (nearR && nearT) return HitTopRight;
    if (nearR && nearB) return HitBottomRight;
    if (nearL && nearB) return HitBottomLeft;
    if (nearL && spanY) return HitLeft;
    if (nearR && spanY) return HitRight;
    if (nearT && spanX) return HitTop;
    if (nearB && spanX) return HitBottom;
    if (L <= x && x <= R && T <= y && y <= B) return HitMove;
    return HitNone;
}

// Takes the hovered rectangle as the selection at the press. The animation and the delayed query
// are stopped first, or a later tick would move the selection again; spanTo measures from
// pressPoint.
void CutMask::beginPress(POINT p) {
    pressPoint = p;
    stopHoverAnimation();
    stopHoverLatest();
    hoverLocked = false;
    if (!isEmpty(hoverTarget)) {
        // Rounded outwards so that no part of the target is lost: 10.4..99.2 becomes 10..100.
        D2D1_RECT_F snapped = D2D1::RectF(std::floor(hoverTarget.left), std::floor(hoverTarget.top),
                                          std::ceil(hoverTarget.right), std::ceil(hoverTarget.bottom));
        selection = snapped;
        hoverTarget = snapped;
    }
    relayout();
}

// Keeps the rectangle and the point the drag starts from. dragTo works from these and not from its
// previous result, so clamping in one step leaves no trace in the next, and cancelDrag can go
// back.
int CutMask::beginDrag(POINT p) {
    dragMode = hitTest(p);
    dragStartRect = selection;
    dragStartPoint = p;
    dragMoved = false;
    return dragMode;
}

void CutMask::dragTo(POINT p) {
    if (dragMode == HitNone || !owner) return;
    const float dx = static_cast<float>(p.x - dragStartPoint.x), dy = static_cast<float>(p.y - dragStartPoint.y);
    const float W = owner->width, H = owner->height;
    if (dragMode != HitMove && !dragMoved) {
        // A resize waits until the pointer has gone more than 3 pixels, both axes added: (2, 1)
        // does nothing, (2, 2) starts it. From then on dragMoved lets smaller distances through.
        // Moving the whole selection has no such threshold.
        if (std::fabs(dx) + std::fabs(dy) <= 3) return;
        dragMoved = true;
    }
    float L = dragStartRect.left, T = dragStartRect.top, R = dragStartRect.right, B = dragStartRect.bottom;
    D2D1_RECT_F next;
    if (dragMode == HitMove) {
        const float w = R - L, h = B - T;
        float left = L + dx, top = T + dy;
        if (left > W - w) left = W - w;
        else if (left < 0) left = 0;
        if (top > H - h) top = H - h;
        else if (top < 0) top = 0;
        next = D2D1::RectF(left, top, left + w, top + h);
        D2D1_RECT_F fallback = selection;
        confineRect(next, &p, &fallback);
    } else {
        const int m = dragMode;
        const bool leftDragged = m == HitLeft || m == HitTopLeft || m == HitBottomLeft;
        const bool topDragged = m == HitTop || m == HitTopLeft || m == HitTopRight;
        const bool rightDragged = m == HitRight || m == HitTopRight || m == HitBottomRight;
        const bool bottomDragged = m == HitBottom || m == HitBottomRight || m == HitBottomLeft;
        if (leftDragged) L += dx;
        if (topDragged) T += dy;
        if (rightDragged) R += dx;
        if (bottomDragged) B += dy;
        L = std::clamp(L, 0.0f, W);
        R = std::clamp(R, 0.0f, W);
        T = std::clamp(T, 0.0f, H);
        B = std::clamp(B, 0.0f, H);
        // An edge pulled across the opposite one turns the rectangle over: with 100..200 and the
        // left edge moved by 150, the result is 200..250.
        next = D2D1::RectF(std::min(L, R), std::min(T, B), std::max(L, R), std::max(T, B));
        // At least 4 pixels remain; with the left edge dragged it is the left that gives way, so
        // the right one stays put.
        if (next.right - next.left < 4) {
            if (leftDragged) next.left = next.right - 4;
            else next.right = next.left + 4;
        }
        if (next.bottom - next.top < 4) {
            if (topDragged) next.top = next.bottom - 4;
            else next.bottom = next.top + 4;
        }
        // aspectRatio is height divided by width. A top or bottom edge dragged alone sets the
        // height and the width follows, so at 0.5 a height of 100 gives a width of 200; a corner
        // or side sets the width and the height follows from it.
        if (aspectRatio > 0) {
            const float r = aspectRatio;
            float w, h;
            if ((topDragged || bottomDragged) && !leftDragged && !rightDragged) {
                h = std::max(next.bottom - next.top, 4.0f);
                w = std::max(h / r, 4.0f);
                next.right = next.left + w;
            } else {
                w = std::max(next.right - next.left, 4.0f);
                h = std::max(r * w, 4.0f);
                if (leftDragged && !rightDragged) next.left = next.right - w;
                else next.right = next.left + w;
            }
            // The height grows away from the edge that isn't dragged; when a side alone is dragged
            // the top stays.
            if (topDragged && !bottomDragged) next.top = next.bottom - h;
            else next.bottom = next.top + h;
            // Back into the window, size kept.
            if (next.left < 0) {
                next.right -= next.left;
                next.left = 0;
            }
            if (next.top < 0) {
                next.bottom -= next.top;
                next.top = 0;
            }
            if (next.right > W) {
                next.left -= next.right - W;
                next.right = W;
            }
            if (next.bottom > H) {
                next.top -= next.bottom - H;
                next.bottom = H;
            }
            if (next.left < 0) next.left = 0;
            if (next.top < 0) next.top = 0;
        }
        confineRect(next, nullptr, nullptr);
    }
    if (sameRect(next, selection)) return;
    selection = next;
    changedByUser();
}

// Shifts the dragged edges of the start rectangle and lets dragTo run with no pointer distance, so
// the nudge gets the same limits as a drag and lasts when the pointer moves on.
bool CutMask::nudgeDrag(float dx, float dy) {
    if (dragMode == HitNone || (dx == 0 && dy == 0)) return false;
    const int m = dragMode;
    D2D1_RECT_F& r = dragStartRect;
    if (m == HitMove) {
        r.left += dx;
        r.right += dx;
        r.top += dy;
        r.bottom += dy;
    } else {
        if (m == HitLeft || m == HitTopLeft || m == HitBottomLeft) r.left += dx;
        if (m == HitRight || m == HitTopRight || m == HitBottomRight) r.right += dx;
        if (m == HitTop || m == HitTopLeft || m == HitTopRight) r.top += dy;
        if (m == HitBottom || m == HitBottomRight || m == HitBottomLeft) r.bottom += dy;
    }
    // Without this the threshold in dragTo would stop a resize, since the distance is 0.
    dragMoved = true;
    dragTo(dragStartPoint);
    return true;
}

void CutMask::cancelDrag() {
    if (dragMode == HitNone) return;
    selection = dragStartRect;
    dragMode = HitNone;
    relayout();
    repaintOwner();
}

bool CutMask::moveBy(float dx, float dy, const POINT* cursor) {
    if (!hasSelection() || !owner) return false;
    const float w = selection.right - selection.left, h = selection.bottom - selection.top;
    const float maxLeft = std::max(owner->width - w, 0.0f), maxTop = std::max(owner->height - h, 0.0f);
    float left = selection.left + dx, top = selection.top + dy;
    if (left > maxLeft) left = maxLeft;
    else if (left < 0) left = 0;
    if (top > maxTop) top = maxTop;
    else if (top < 0) top = 0;
    if (left == selection.left && top == selection.top) return false;
    D2D1_RECT_F previous = selection;
    selection = D2D1::RectF(left, top, left + w, top + h);
    confineRect(selection, cursor, &previous);
    changedByUser();
    return true;
}

// Moves or shrinks rect, in client pixels, to fit one monitor and returns whether it changed. The
// monitor is the one under cursor, or under the rectangle's centre when there is no cursor; a
// point in a gap between monitors leaves rect alone.
bool CutMask::confineRect(D2D1_RECT_F& rect, const POINT* cursor, const D2D1_RECT_F* fallback) {
    if (!confineToMonitor || monitors.empty() || !owner) return false;
    const float ox = static_cast<float>(owner->x), oy = static_cast<float>(owner->y);
    float px = cursor ? static_cast<float>(cursor->x) : (rect.left + rect.right) * 0.5f;
    float py = cursor ? static_cast<float>(cursor->y) : (rect.top + rect.bottom) * 0.5f;
    px += ox;
    py += oy;
    auto monitorAt = [&](float x, float y) -> const D2D1_RECT_F* {
        for (const auto& m : monitors)
            if (containsHalfOpen(m, x, y)) return &m;
        return nullptr;
    };
    const D2D1_RECT_F* monitor = monitorAt(px, py);
    if (!monitor) return false;
    if (monitorFilter) {
        RECT m{static_cast<LONG>(monitor->left), static_cast<LONG>(monitor->top), static_cast<LONG>(monitor->right),
               static_cast<LONG>(monitor->bottom)};
        // A monitor the filter refuses is replaced by the one under the fallback's centre, which
        // isn't put to the filter again.
        if (!monitorFilter(m)) {
            if (!fallback) return false;
            monitor = monitorAt((fallback->left + fallback->right) * 0.5f + ox,
                                (fallback->top + fallback->bottom) * 0.5f + oy);
            if (!monitor) return false;
        }
    }
    const float mw = monitor->right - monitor->left, mh = monitor->bottom - monitor->top;
    float w = rect.right - rect.left, h = rect.bottom - rect.top;
    // Larger than the monitor: a caller with a fallback gets that back whole, so a move keeps its
    // size; others get the size cut below.
    if ((w > mw || h > mh) && fallback) {
        if (nearlyEqual(rect, *fallback, 0.01f)) return false;
        rect = *fallback;
        return true;
    }
    w = std::min(w, mw);
    h = std::min(h, mh);
    float left = rect.left + ox, top = rect.top + oy;
    // Slides the rectangle rather than cutting it: on a monitor 0..1920 a width of 200 at 1800
    // goes to 1720.
    if (left > monitor->right - w) left = monitor->right - w;
    else if (left < monitor->left) left = monitor->left;
    if (top > monitor->bottom - h) top = monitor->bottom - h;
    else if (top < monitor->top) top = monitor->top;
    D2D1_RECT_F next = D2D1::RectF(left - ox, top - oy, left - ox + w, top - oy + h);
    if (nearlyEqual(next, rect, 0.01f)) return false;
    rect = next;
    return true;
}

// Ends hovering and spans the selection from pressPoint to p, in whichever direction; the press
// point picks the monitor, so a pointer crossing into the next one doesn't switch it.
void CutMask::spanTo(POINT p) {
    stopHoverAnimation();
    stopHoverLatest();
    hoverTarget = D2D1::RectF(0, 0, 0, 0);
    hoverCandidates.clear();
    candidateIndex = 0;
    hoverLocked = false;
    hoverMode = false;
    selection = D2D1::RectF(float(std::min(pressPoint.x, p.x)), float(std::min(pressPoint.y, p.y)),
                            float(std::max(pressPoint.x, p.x)), float(std::max(pressPoint.y, p.y)));
    confineRect(selection, &pressPoint, nullptr);
    relayout();
}

bool CutMask::requestHover(POINT p, bool force) {
    hoverMode = true;
    // After stepCandidate the chosen candidate holds while the pointer stays in hoverLockRect;
    // leaving it lets hovering go on.
    if (hoverLocked) {
        if (rectContainsPoint(hoverLockRect, p)) return false;
        hoverLocked = false;
        stopHoverRetry();
    }
    const uint64_t now = GetTickCount64();
    if (!force) {
        // Two pauses limit the queries: 24 ms after the last one, and 50 ms while the pointer is
        // still in the target and has moved less than 10 pixels, both axes added. After 10 ms the
        // wait is 14; after 30 ms with a 4 pixel move inside the target it is 20.
        uint64_t wait = 0;
        if (lastHoverTime != 0 && now - lastHoverTime < 24) wait = 24 - (now - lastHoverTime);
        else if (hoverTarget.right - hoverTarget.left > 0 && rectContainsPoint(hoverTarget, p) &&
                 now - lastHoverTime < 50 && std::abs(p.x - lastHoverPoint.x) + std::abs(p.y - lastHoverPoint.y) < 10)
            wait = 50 - (now - lastHoverTime);
        if (wait) {
            // Asked about once the pause is over, unless a later move comes first: a pointer that stops right
            // after a move gets what is under it where it stopped.
            hoverLatestPoint = p;
            // A timer already running isn't set again, so a steady stream of moves changes the
            // point asked about but doesn't put the query off.
            if (!hoverLatestPending && owner && owner->hwnd)
                SetTimer(owner->hwnd, kHoverLatestTimer, UINT(wait), nullptr);
            hoverLatestPending = true;
            return false;
        }
    }
    stopHoverLatest();
    lastHoverTime = now;
    lastHoverPoint = p;
    candidateIndex = 0;
    hoverRetries = 0;
    stopHoverRetry();
    POINT screen{p.x + (owner ? owner->x : 0), p.y + (owner ? owner->y : 0)};
    hoverRequestId = HoverQuery::request(screen, owner ? owner->hwnd : nullptr, false);
    return true;
}

void CutMask::onHoverResult(const std::vector<RECT>& rects, bool ok, int64_t requestId, bool partial, bool early) {
    // Answers to a query that has been replaced, and those that come after a candidate was locked,
    // are dropped.
    if (!owner || requestId != hoverRequestId || hoverLocked) return;
    auto fillCandidates = [&] {
        hoverCandidates.clear();
        if (ok)
            for (const RECT& r : rects) hoverCandidates.push_back(screenRectToClient(r, owner));
    };
    // An early answer can set a first target or one with a smaller area, but not enlarge it, and
    // is ignored once a further candidate was chosen. It leaves hoverPartial and the retry state
    // as they are.
    if (early) {
        if (candidateIndex >= 1 || !ok || rects.empty()) return;
        fillCandidates();
        const D2D1_RECT_F& first = hoverCandidates.front();
        auto area = [](const D2D1_RECT_F& r) { return (r.right - r.left) * (r.bottom - r.top); };
        bool targetHasArea = hoverTarget.right > hoverTarget.left && hoverTarget.bottom > hoverTarget.top;
        if (first.right - first.left > 0 && (!targetHasArea || area(hoverTarget) > area(first)))
            setHoverTarget(first);
        return;
    }
    hoverPartial = partial;
    fillCandidates();
    const int count = static_cast<int>(hoverCandidates.size());
    candidateIndex = count == 0 ? 0 : std::clamp(candidateIndex, 0, count - 1);
    D2D1_RECT_F candidate = count == 0 ? D2D1::RectF(0, 0, 0, 0) : hoverCandidates[candidateIndex];
    if (!nearlyEqual(candidate, hoverTarget, 0.5f)) setHoverTarget(candidate);
    if (partial) {
        // An incomplete answer is asked for again on a timer, five times at most for one
        // requestHover, and just while the last point lies in the target.
        if (hoverRetries < 5 && !hoverRetryPending && hoverTarget.right - hoverTarget.left > 0 &&
            rectContainsPoint(hoverTarget, lastHoverPoint)) {
            hoverRetryPending = true;
            ++hoverRetries;
            if (owner->hwnd) SetTimer(owner->hwnd, kHoverRetryTimer, kHoverRetryMs, nullptr);
        }
    } else {
        stopHoverRetry();
    }
}

// Leaves hover mode but keeps the selection and target. hoverRequestId takes the id cancel
// returns, which onHoverResult compares with those of later answers.
void CutMask::cancelHover() {
    hoverMode = false;
    stopHoverLatest();
    candidateIndex = 0;
    hoverLocked = false;
    stopHoverRetry();
    hoverPartial = false;
    hoverRetries = 0;
    hoverRequestId = HoverQuery::cancel();
    HoverQuery::invalidate();
}

void CutMask::setHoverTarget(const D2D1_RECT_F& rect) {
    hoverTarget = rect;
    if (rect.right - rect.left < 2 || rect.bottom - rect.top < 2) {
        stopHoverAnimation();
        selection = D2D1::RectF(0, 0, 0, 0);
    } else if (selection.right - selection.left >= 1) {
        // With a selection already there the change is animated: hoverAnimationStep does the
        // layout and repainting, so this returns early. A difference up to 0.35 pixel needs no
        // timer and the target is taken directly.
        if (!nearlyEqual(selection, rect, 0.35f)) {
            hoverAnimating = true;
            if (owner && owner->hwnd) SetTimer(owner->hwnd, kHoverAnimationTimer, kFrameTickMs, nullptr);
            return;
        }
        selection = rect;
        stopHoverAnimation();
    } else {
        stopHoverAnimation();
        selection = rect;
    }
    relayout();
    repaintOwner();
}

void CutMask::stopHoverAnimation() {
    hoverAnimating = false;
    if (owner && owner->hwnd) KillTimer(owner->hwnd, kHoverAnimationTimer);
}

void CutMask::stopHoverLatest() {
    if (!hoverLatestPending) return;
    hoverLatestPending = false;
    if (owner && owner->hwnd) KillTimer(owner->hwnd, kHoverLatestTimer);
}

// Ends the pause set in requestHover. The flag is read before stopHoverLatest clears it, and force
// skips the pauses, which could otherwise put the same point off again.
void CutMask::hoverLatest() {
    const bool pending = hoverLatestPending && hoverMode;
    stopHoverLatest();
    if (pending) requestHover(hoverLatestPoint, true);
}

void CutMask::stopHoverRetry() {
    if (!hoverRetryPending) return;
    hoverRetryPending = false;
    if (owner && owner->hwnd) KillTimer(owner->hwnd, kHoverRetryTimer);
}

void CutMask::hoverAnimationStep() {
    if (!hoverAnimating) {
        if (owner && owner->hwnd) KillTimer(owner->hwnd, kHoverAnimationTimer);
        return;
    }
    // k is about 0.7, so each tick covers 70 percent of what is left: 100 pixels become 30, 9,
    // 2.7, 0.8 and 0.25, within 0.4 after five ticks. Steps like these only approach the target,
    // so it is then set exactly.
    const float k = 1 - std::exp(-1.2f);
    selection.left += (hoverTarget.left - selection.left) * k;
    selection.top += (hoverTarget.top - selection.top) * k;
    selection.right += (hoverTarget.right - selection.right) * k;
    selection.bottom += (hoverTarget.bottom - selection.bottom) * k;
    if (nearlyEqual(selection, hoverTarget, 0.4f)) {
        selection = hoverTarget;
        stopHoverAnimation();
    }
    relayout();
    repaintOwner();
}

void CutMask::hoverRetry() {
    stopHoverRetry();
    if (hoverLocked || !owner || !owner->hwnd || !hoverPartial || !(hoverTarget.right - hoverTarget.left > 0) ||
        !rectContainsPoint(hoverTarget, lastHoverPoint))
        return;
    POINT cursor{};
    if (!GetCursorPos(&cursor)) return;
    cursor.x -= owner->x;
    cursor.y -= owner->y;
    // Asks again just when the pointer is within 6 pixels of the last point on both axes; farther
    // away the answer would be for a place it has left.
    if (std::abs(cursor.x - lastHoverPoint.x) > 6 || std::abs(cursor.y - lastHoverPoint.y) > 6) return;
    POINT screen{lastHoverPoint.x + owner->x, lastHoverPoint.y + owner->y};
    hoverRequestId = HoverQuery::request(screen, owner->hwnd, true);
}

bool CutMask::stepCandidate(int direction) {
    const int n = static_cast<int>(hoverCandidates.size());
    if (n < 2) return false;
    const int g = std::clamp(candidateIndex, 0, n - 1);
    const int next = std::clamp(g + (direction > 0 ? 1 : -1), 0, n - 1);
    if (next == candidateIndex) return false;
    candidateIndex = next;
    // The lock covers the one of the two with the lower index: from 0 to 1 it is candidate 0, from
    // 2 to 1 candidate 1.
    hoverLockRect = direction > 0 ? hoverCandidates[g] : hoverCandidates[next];
    hoverLocked = true;
    stopHoverRetry();
    setHoverTarget(hoverCandidates[next]);
    repaintOwner();
    return true;
}

void CutMask::reset() {
    stopHoverAnimation();
    stopHoverLatest();
    hoverTarget = D2D1::RectF(0, 0, 0, 0);
    hoverCandidates.clear();
    candidateIndex = 0;
    hoverLocked = false;
    hoverMode = false;
    lastHoverTime = 0;
    lastHoverPoint = POINT{};
    selection = D2D1::RectF(0, 0, 0, 0);
    positionLayout.Reset();
    sizeLayout.Reset();
    radiusLabelLayout.Reset();
    fixed = false;
    aspectRatio = 0;
    cornerRadius = 0;
    shadowSize = 0;
    infoBarRect = lockChipRect = radiusChipRect = radiusSliderRect = radiusLabelRect = shadowChipRect =
        shadowSwatchRect = separatorRect = D2D1_RECT_F{};
    sizeLabelX = 0;
    chipDrag = 0;
    for (int& v : labelValues) v = -1;
}

// Painted from back to front: the code chips come last and cover the rest.
void CutMask::paint(ID2D1DeviceContext* dc, bool withDim) {
    if (!dc || !hasSelection()) return;
    if (withDim && showDim) paintDim(dc);
    if (showBorder) {
        paintShadow(dc);
        paintBorder(dc, false);
    }
    if (showHandles) paintHandles(dc);
    paintInfoBar(dc);
    paintCodeBoxes(dc);
}

void CutMask::paintDim(ID2D1DeviceContext* dc) {
    if (!dimBrush || !owner) return;
    const D2D1_RECT_F window = D2D1::RectF(0, 0, owner->width, owner->height);
    const float w = selection.right - selection.left, h = selection.bottom - selection.top;
    if (w <= 1 || h <= 1) {
        dc->FillRectangle(window, dimBrush.Get());
        return;
    }
    ID2D1Factory1* factory = annotFactory();
    if (!factory) return;
    const float s = selectionScale();
    // No more than half the shorter side, or the arcs at two corners would overlap.
    const float radius = std::min(cornerRadius * s, std::min(w, h) * 0.5f);
    // The window less the selection: both outlines in one path filled even-odd (Wine's Direct2D cannot
    // combine geometries; the pixels are the same).
    ComPtr<ID2D1PathGeometry> path;
    ComPtr<ID2D1GeometrySink> sink;
    if (FAILED(factory->CreatePathGeometry(&path)) || FAILED(path->Open(&sink))) return;
    // Even-odd filling leaves the selection open: a point inside both outlines is crossed twice
    // and stays unfilled.
    sink->SetFillMode(D2D1_FILL_MODE_ALTERNATE);
    sink->BeginFigure(D2D1::Point2F(window.left, window.top), D2D1_FIGURE_BEGIN_FILLED);
    const D2D1_POINT_2F corners[3] = {{window.right, window.top}, {window.right, window.bottom},
                                      {window.left, window.bottom}};
    sink->AddLines(corners, 3);
    sink->EndFigure(D2D1_FIGURE_END_CLOSED);
    const D2D1_RECT_F& r = selection;
    if (radius > 0.5f) {
        const D2D1_SIZE_F size = D2D1::SizeF(radius, radius);
        auto arc = [&](float x, float y) {
            sink->AddArc(D2D1::ArcSegment(D2D1::Point2F(x, y), size, 0, D2D1_SWEEP_DIRECTION_CLOCKWISE,
                                          D2D1_ARC_SIZE_SMALL));
        };
        sink->BeginFigure(D2D1::Point2F(r.left + radius, r.top), D2D1_FIGURE_BEGIN_FILLED);
        sink->AddLine(D2D1::Point2F(r.right - radius, r.top));
        arc(r.right, r.top + radius);
        sink->AddLine(D2D1::Point2F(r.right, r.bottom - radius));
        arc(r.right - radius, r.bottom);
        sink->AddLine(D2D1::Point2F(r.left + radius, r.bottom));
        arc(r.left, r.bottom - radius);
        sink->AddLine(D2D1::Point2F(r.left, r.top + radius));
        arc(r.left + radius, r.top);
    } else {
        sink->BeginFigure(D2D1::Point2F(r.left, r.top), D2D1_FIGURE_BEGIN_FILLED);
        const D2D1_POINT_2F inner[3] = {{r.right, r.top}, {r.right, r.bottom}, {r.left, r.bottom}};
        sink->AddLines(inner, 3);
    }
    sink->EndFigure(D2D1_FIGURE_END_CLOSED);
    if (FAILED(sink->Close())) return;
    dc->FillGeometry(path.Get(), dimBrush.Get());
}

void CutMask::paintBorder(ID2D1DeviceContext* dc, bool outside) {
    if (!borderBrush) return;
    const float half = borderWidth * 0.5f;
    // A stroke lies half on either side of its line. With borderWidth 2 and a left edge at 100 the
    // line is at 101 and covers 100..102; outside puts it at 99, covering 98..100.
    D2D1_RECT_F frame = grown(selection, outside ? half : -half);
    if (frame.right - frame.left < 1 || frame.bottom - frame.top < 1) frame = selection;
    const float s = selectionScale();
    const float radius =
        std::min(std::min(frame.right - frame.left, frame.bottom - frame.top) * 0.5f, cornerRadius * s);
    if (radius > 0.5f)
        dc->DrawRoundedRectangle(D2D1::RoundedRect(frame, radius, radius), borderBrush.Get(), borderWidth);
    else
        dc->DrawRectangle(frame, borderBrush.Get(), borderWidth);
}

void CutMask::paintHandles(ID2D1DeviceContext* dc) {
    if (!handleBrush || !borderBrush) return;
    D2D1_RECT_F a = grown(selection, -borderWidth * 0.5f);
    if (a.right - a.left < 1 || a.bottom - a.top < 1) a = selection;
    const float s = selectionScale();
    const float half = 4 * s;
    const float cx = (a.left + a.right) * 0.5f, cy = (a.top + a.bottom) * 0.5f;
    const D2D1_POINT_2F points[8] = {{a.left, a.top},    {cx, a.top},         {a.right, a.top}, {a.right, cy},
                                     {a.right, a.bottom}, {cx, a.bottom}, {a.left, a.bottom}, {a.left, cy}};
    for (const auto& p : points) {
        D2D1_RECT_F box = D2D1::RectF(p.x - half, p.y - half, p.x + half, p.y + half);
        dc->FillRectangle(box, handleBrush.Get());
        dc->DrawRectangle(box, borderBrush.Get(), s);
    }
}

void CutMask::paintCodeBoxes(ID2D1DeviceContext* dc) {
    if (codeBoxes.empty()) return;
    const float s = selectionScale();
    // The glyph's layout is kept until the scale changes. If it couldn't be made it is tried again
    // at the next paint, and the chips appear without it.
    if (!codeIcon || std::fabs(codeIconScale - s) > 0.01f) {
        codeIcon.Reset();
        IDWriteFactory* write = annotWriteFactory();
        IDWriteTextFormat* format = annotTextFormat(L"font_family");
        if (write && format) {
            const wchar_t glyph[] = L"\xE604";
            if (SUCCEEDED(write->CreateTextLayout(glyph, 1, format, 26 * s, 26 * s, &codeIcon))) {
                DWRITE_TEXT_RANGE all{0, 1};
                codeIcon->SetFontSize(21 * s, all);
                codeIcon->SetTextAlignment(DWRITE_TEXT_ALIGNMENT_CENTER);
                codeIcon->SetParagraphAlignment(DWRITE_PARAGRAPH_ALIGNMENT_CENTER);
            }
        }
        codeIconScale = s;
    }
    ComPtr<ID2D1SolidColorBrush> fill, shadow, white;
    makeBrush(dc, D2D1::ColorF(0, 0, 0, 89 / 255.0f), shadow);
    makeBrush(dc, D2D1::ColorF(1, 1, 1, 1), white);
    makeBrush(dc, D2D1::ColorF(0, 0, 0, 1), fill);
    if (!fill || !shadow || !white) return;
    for (size_t i = 0; i < codeBoxes.size(); ++i) {
        const D2D1_RECT_F& b = codeBoxes[i].buttonRect;
        const float w = b.right - b.left, h = b.bottom - b.top;
        if (w < 2 || h < 2) continue;
        fill->SetColor(static_cast<int>(i) == hoveredCodeBox ? D2D1::ColorF(54 / 255.0f, 201 / 255.0f, 90 / 255.0f)
                                                              : D2D1::ColorF(47 / 255.0f, 178 / 255.0f, 79 / 255.0f));
        const float r = std::min(0.28f * w, 12 * s);
        D2D1_RECT_F down = D2D1::RectF(b.left, b.top + 2 * s, b.right, b.bottom + 2 * s);
        dc->FillRoundedRectangle(D2D1::RoundedRect(down, r, r), shadow.Get());
        dc->FillRoundedRectangle(D2D1::RoundedRect(b, r, r), fill.Get());
        // The white ring is 2 x scale wide and its line lies one scale inside the chip, so its
        // outer side meets the chip's edge; the radius shrinks by the same amount to keep the
        // curves parallel.
        const float ri = std::max(r - s, 0.0f);
        dc->DrawRoundedRectangle(D2D1::RoundedRect(grown(b, -s), ri, ri), white.Get(), 2 * s);
        if (codeIcon)
            dc->DrawTextLayout(D2D1::Point2F((b.left + b.right) * 0.5f - 13 * s, (b.top + b.bottom) * 0.5f - 13 * s),
                               codeIcon.Get(), white.Get());
    }
}

// hoveredCodeBox is an index into codeBoxes, so the two are cleared together.
void CutMask::clearCodeBoxes() {
    codeBoxes.clear();
    hoveredCodeBox = -1;
}

// Each chip answers 2 x scale beyond its edges, 40 instead of 36 wide at scale 1. Where two
// overlap the lower index wins; -1 means none.
int CutMask::codeBoxAt(POINT p) {
    const float grow = 2 * selectionScale();
    for (size_t i = 0; i < codeBoxes.size(); ++i)
        if (rectContainsPoint(grown(codeBoxes[i].buttonRect, grow), p)) return static_cast<int>(i);
    return -1;
}
