/*
 * Drives two windows that open without activation: a drop-down at an anchor node and a hover
 * bubble with a caret. Opening the drop-down sizes, places, draws and shows it, then installs a
 * mouse hook; a press elsewhere, seen by the hook or the owner, runs onDismiss or else
 * destroyPopup, which defers the deletion. The bubble goes from a button's hover event through
 * showFor, which measures the text, to showSized and place, which settle its side and caret. Both
 * listen to the owner's events and keep a token that tells whether the owner still exists when
 * they unsubscribe.
 */
#include "Nimb/SettingPopup.h"

#include <algorithm>
#include <cmath>

#include "Nimb/CallbackGuard.h"
#include "Nimb/Host.h"
#include "Nimb/Button.h"
#include "Nimb/GraphicsDevice.h"
#include "Nimb/Theme.h"
#include "Nimb/PopupPlacement.h"

using namespace Nimb;

namespace SettingUi {

namespace {

// Set by open and cleared by the destructor. The hook procedure gets no object pointer, so it
// finds its popup here.
Popup* g_current = nullptr;

bool ownerIsTopmost(WinBase* owner) {
    return owner && owner->hwnd && (GetWindowLongPtrW(owner->hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST);
}

// Height of the caret band of the hover bubble, DIPs.
constexpr float kCaretBand = 6;

// The bubble's padding with the caret band added on the caret side.
void setCaretInset(Node* content, bool caretBelow) {
    // With the caret below, the padding is 8 on top and 14 at the bottom, so the text stays
    // centred in the body rather than in the whole window.
    content->setPadding(12, 8 + (caretBelow ? 0 : kCaretBand), 12, 8 + (caretBelow ? kCaretBand : 0));
}

// A rounded body with a caret on its bottom (caretBelow) or top edge at caretX, pixels.
void paintBubble(ID2D1DeviceContext* dc, float width, float height, float scale, ID2D1Brush* brush, float caretX,
                 bool caretBelow) {
    ComPtr<ID2D1Factory> factory;
    // Direct2D does not mix resources of different factories, so the caret path is made by the
    // factory behind this context.
    dc->GetFactory(&factory);
    float band = kCaretBand * scale, radius = 8 * scale, half = 6 * scale;
    D2D1_ROUNDED_RECT body{D2D1::RectF(0, caretBelow ? 0 : band, width, caretBelow ? height - band : height), radius,
                           radius};
    dc->FillRoundedRectangle(body, brush);
    ComPtr<ID2D1PathGeometry> caret;
    ComPtr<ID2D1GeometrySink> sink;
    if (FAILED(factory->CreatePathGeometry(&caret)) || FAILED(caret->Open(&sink))) return;
    // Keeps the caret's base clear of the rounded corners: at scale 1 and width 200 its centre
    // stays between 14 and 186. The inner max stops the upper bound from falling below the lower
    // one in a narrow bubble, which std::clamp does not allow.
    float cx = std::clamp(caretX, radius + half, std::max(radius + half, width - radius - half));
    float edge = caretBelow ? height - band : band, tip = caretBelow ? height : 0;
    sink->BeginFigure(D2D1::Point2F(cx - half, edge), D2D1_FIGURE_BEGIN_FILLED);
    sink->AddLine(D2D1::Point2F(cx, tip));
    sink->AddLine(D2D1::Point2F(cx + half, edge));
    sink->EndFigure(D2D1_FIGURE_END_CLOSED);
    sink->Close();
    dc->FillGeometry(caret.Get(), brush);
}

}  // namespace

RECT nodeScreenRect(Node* node) {
    float offset = node->ancestorScrollOffset();
    POINT tl{LONG(std::lround(node->left)), LONG(std::lround(node->top - offset))};
    // Without a window handle the result stays in client coordinates.
    if (node->window->hwnd) ClientToScreen(node->window->hwnd, &tl);
    return RECT{tl.x, tl.y, tl.x + LONG(std::lround(node->width)), tl.y + LONG(std::lround(node->height))};
}

std::unique_ptr<Popup>& dropDownHolder() {
    static std::unique_ptr<Popup> holder;
    return holder;
}

// Empties the holder at once, so a new popup can take its place, but puts off the deletion: the
// call may come from the popup's own event handler or from the hook while it is working with that
// popup.
void destroyPopup() {
    auto& holder = dropDownHolder();
    if (!holder) return;
    // A refused task still frees the popup with the last reference.
    auto shared = std::shared_ptr<Popup>(holder.release());
    postToUi([shared]() mutable { shared.reset(); });
}

// ---- Popup

Popup::Popup(WinBase* ownerWindow, float w, float h) : owner(ownerWindow), dipWidth(w), dipHeight(h) {
    scale = owner->scale;
    ownerAlive_ = owner->aliveToken();
    width = w * scale;
    height = h * scale;
    DWORD ex = WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW;
    if (ownerIsTopmost(owner)) ex |= WS_EX_TOPMOST;
    create(ex, WS_POPUP);
    // For a top-level window this sets the owner, which keeps the popup above it.
    if (hwnd && owner->hwnd) SetWindowLongPtrW(hwnd, GWLP_HWNDPARENT, LONG_PTR(owner->hwnd));
}

Popup::~Popup() {
    if (g_current == this) g_current = nullptr;
    if (mouseHook) UnhookWindowsHookEx(mouseHook);
    // The owner may be destroyed first; its events are touched only while the token lives.
    if (subscribed_ && !ownerAlive_.expired()) {
        owner->mouseDownEvent.remove(downToken);
        owner->wheelEvent.remove(wheelToken);
    }
    if (hwnd && IsWindow(hwnd)) {
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);  // no message reaches the half-destroyed object
        DestroyWindow(hwnd);
    }
    hwnd = nullptr;
    onDismiss = nullptr;
}

Popup* Popup::current() { return g_current; }

void Popup::onCreated() {
    root->setBackground(Color{});
    content = root->add<ScrollerBox>();
    content->setPositionType(Flex::Absolute);
    content->setSizePercent(100, 100);
    // No thumb and no drag lane in a drop-down; overflowing entries still scroll by wheel.
    content->showBar = false;
}

LRESULT Popup::hitTest(POINT screen) {
    if (passThroughHeight > 0 && hwnd) {
        ScreenToClient(hwnd, &screen);
        // HTTRANSPARENT makes the system go on to the windows below that belong to the same
        // thread.
        if (screen.y >= 0 && screen.y < passThroughHeight) return HTTRANSPARENT;
    }
    return HTCLIENT;
}

void Popup::open() {
    // Worked out again from the DIP size, since scale or the DIP size may have changed after
    // construction. This has to come before reposition, which uses both values to decide whether
    // the popup fits.
    width = scale * dipWidth;
    height = scale * dipHeight;
    if (hwnd) SetWindowPos(hwnd, nullptr, x, y, int(width), int(height), SWP_NOZORDER | SWP_NOACTIVATE);
    reposition();
    // Laid out and drawn before it shows: a click as soon as it is visible finds its entries in place.
    requestLayout();
    drawFrame();
    // Raised without activation, so the keyboard focus stays where it was.
    if (hwnd)
        SetWindowPos(hwnd, ownerIsTopmost(owner) ? HWND_TOPMOST : HWND_TOP, x, y, int(width), int(height),
                     SWP_SHOWWINDOW | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
    g_current = this;
    // A low-level hook also sees presses in other programs' windows, which the owner's events do
    // not report. It is installed once and kept if open is called again.
    if (!mouseHook) mouseHook = SetWindowsHookExW(WH_MOUSE_LL, Nimb::guardedHookProc<mouseHookProc>, GetModuleHandleW(nullptr), 0);
    if (owner && !subscribed_) {
        subscribed_ = true;
        // Unlike the hook, this handler does not look at the position: a press reported by the
        // owner dismisses the popup wherever it lands.
        downToken = owner->mouseDownEvent.add([this](POINT, bool) {
            if (onDismiss)
                onDismiss();
            else
                destroyPopup();
        });
        // The wheel may have scrolled the anchor, so the popup follows it.
        wheelToken = owner->wheelEvent.add([this](POINT, float) { reposition(); });
    }
    requestLayout();
    if (hwnd) InvalidateRect(hwnd, nullptr, FALSE);
}

void Popup::reposition() {
    if (!hwnd || !anchor || !owner || !owner->hwnd) return;
    RECT a = nodeScreenRect(anchor);
    int d = int(4 * scale);
    int px, py;
    if (!overlapAnchor) {
        px = a.left;
        py = a.bottom + d;
        // One pixel at the wanted corner picks the monitor whose work area limits the popup.
        RECT probe{px, py, px + 1, py + 1};
        MONITORINFO mi{sizeof mi};
        if (HMONITOR monitor = MonitorFromRect(&probe, MONITOR_DEFAULTTONEAREST); monitor && GetMonitorInfoW(monitor, &mi)) {
            RECT work = mi.rcWork;
            // Lines up the right edges instead when the popup would reach past the work area. For
            // an anchor from 1800 to 1900, a width of 300 and a work area ending at 1920, px goes
            // from 1800 to 1600, so the popup also ends at 1900.
            if (work.right - d < px + int(width)) px += (a.right - a.left) - int(width);
            px = std::max(px, int(work.left));
            // Flips above the anchor with the same gap. With an anchor from 980 to 1010, a height
            // of 200, a gap of 4 and a work area ending at 1040, py goes from 1014 to 776.
            if (work.bottom < py + int(height)) py = a.top - int(height) - d;
        }
    } else {
        px = a.left - 1;
        py = a.top - 1;
    }
    x = px;
    y = py;
    SetWindowPos(hwnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT CALLBACK Popup::mouseHookProc(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HC_ACTION && (wParam == WM_LBUTTONDOWN || wParam == WM_RBUTTONDOWN || wParam == WM_MBUTTONDOWN) &&
        g_current && g_current->hwnd) {
        Popup* popup = g_current;
        POINT pt = reinterpret_cast<const MSLLHOOKSTRUCT*>(lParam)->pt;
        HWND under = WindowFromPoint(pt);
        if (under != popup->hwnd) {
            bool onAnchor = false;
            // Only a left press on an anchor spares the popup; a right or middle press there
            // dismisses it like a press elsewhere.
            if (wParam == WM_LBUTTONDOWN && popup->owner && popup->owner->hwnd) {
                auto inside = [&](Node* node) {
                    RECT r = nodeScreenRect(node);
                    return PtInRect(&r, pt) != FALSE;
                };
                onAnchor = (popup->anchor && inside(popup->anchor)) ||
                           (popup->secondAnchor && popup->secondAnchor != popup->anchor && inside(popup->secondAnchor));
            }
            if (!onAnchor) {
                // The popup pointer is not used after this, since onDismiss may free the popup.
                if (popup->onDismiss)
                    popup->onDismiss();
                else
                    destroyPopup();
            }
        }
    }
    // The press is passed on in each case, so the click that closes the popup still reaches its
    // target.
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// ---- HoverTip

HoverTip::HoverTip(WinBase* ownerWindow) : owner(ownerWindow) {
    if (owner) {
        scale = owner->scale;
        ownerAlive_ = owner->aliveToken();
        ownerMoveToken = owner->mouseMoveEvent.add([this](POINT p) {
            if (!shown || !anchor) return;
            // The 12 DIP margin is wider than the default gap of 4, so the pointer can cross from
            // the anchor to the bubble without hiding it.
            if ((p.x == kFarAway.x || !anchor->hitTest(p)) && !containsCursor(12)) hide();
        });
    }
    create(WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW | WS_EX_TOPMOST, WS_POPUP);
}

HoverTip::~HoverTip() {
    if (owner && !ownerAlive_.expired()) owner->mouseMoveEvent.remove(ownerMoveToken);
    if (hwnd && IsWindow(hwnd)) {
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);  // no message reaches the half-destroyed object
        DestroyWindow(hwnd);
    }
    hwnd = nullptr;
    brush.Reset();
    onHide = nullptr;
}

void HoverTip::onCreated() {
    ownMoveToken = mouseMoveEvent.add([this](POINT p) {
        if (p.x == kFarAway.x || p.y == kFarAway.y) {
            // Acts only if the pointer had been inside, so a leave without an earlier move over
            // the bubble does not hide it.
            if (cursorInside) {
                cursorInside = false;
                hide();
            }
        } else {
            cursorInside = true;
        }
    });
    root->setBackground(Color{});
    background = root->add<Canvas>();
    background->setPositionType(Flex::Absolute);
    background->setSizePercent(100, 100);
    content = root->add<Node>();
    content->setPositionType(Flex::Absolute);
    // Left and right are pinned but not top or bottom, so the height follows the label, which
    // showFor depends on.
    content->setPosition(Flex::EdgeLeft, 0);
    content->setPosition(Flex::EdgeRight, 0);
    content->setFlexDirection(Flex::Column);
    content->setAlignItems(Flex::AlignCenter);
    content->setJustifyContent(Flex::JustifyCenter);
    setCaretInset(content, caretBelow);
    label = content->add<Label>();
    label->setFontSize(12);
    // The bubble is the reverse of the theme: dark text in the dark theme, over the light grey
    // that render picks.
    label->setTextColor(Color::fromRgba(isDarkTheme ? 0x262626FF : 0xFFFFFFFF));
}

void HoverTip::render() {
    WinBase::render();
    if (!background) return;
    // Before its first tip the bubble waits for the graphics device: the owner's window opens without it.
    if (!brush && (anchor || GraphicsDevice::getWithoutDevice()->d2dContext)) {
        if (auto* device = GraphicsDevice::instance(); device && device->d2dContext) {
            float c = isDarkTheme ? 229 / 255.f : 38 / 255.f;
            device->d2dContext->CreateSolidColorBrush(D2D1::ColorF(c, c, c, 1), &brush);
        }
    }
    if (!brush) return;
    if (auto* dc = background->beginDraw()) {
        // Cleared to transparent, so the corners and the band beside the caret show what lies
        // behind.
        dc->Clear(D2D1::ColorF(0, 0, 0, 0));
        paintBubble(dc, width, height, scale, brush.Get(), caretX, caretBelow);
        background->endDraw();
    }
}

void HoverTip::bind(Button* button, const std::wstring& tipText) {
    // Both handlers capture this tip and are not removed here, so the tip has to outlive the
    // button's hover events.
    button->hoverEnterEvent.add([this, tipText](Button* b) { showFor(b, tipText, false); });
    button->hoverLeaveEvent.add([this](Button* b) {
        // When another button has already taken over the tip, the late leave of the old one must
        // not hide it.
        if (anchor == b && !containsCursor(12)) hide();
    });
}

// Sizes the bubble in two passes: the width comes from the text measured on one line, the height
// from the label once it is laid out at that width. The anchor and text are stored even if the
// window cannot be shown.
void HoverTip::showFor(Node* target, const std::wstring& tipText, bool singleLine) {
    if (!target) return;
    anchor = target;
    text = tipText;
    noWrap = singleLine;
    if (!owner || !label || !hwnd) return;
    label->setText(text);
    // Only a hidden bubble is moved ahead of measuring; a visible one stays put until place has
    // its final position.
    if (!shown) moveToAnchor();
    float s = scale > 0 ? scale : 1;
    float textWidth = 1;
    ComPtr<IDWriteTextLayout> layout;
    // The huge limits keep the text from wrapping. It is measured in pixels and divided by s,
    // which gives DIPs.
    layout = createTextLayout(text, 12 * s, 100000, 100000);
    if (layout) {
        DWRITE_TEXT_METRICS m{};
        if (SUCCEEDED(layout->GetMetrics(&m))) textWidth = std::max(1.f, m.widthIncludingTrailingWhitespace / s);
    }
    // 26 is the side padding of 12 + 12 and 2 to spare. Text 100 wide gives 126; text 400 wide
    // gives 280, which leaves 256 for wrapped lines, or 426 with noWrap.
    float w = noWrap || textWidth <= 256 ? textWidth + 26 : 280;
    // The height of 400 is provisional: this pass lets the label wrap at width w, so its height
    // can be read below.
    setSize(w, 400);
    render();
    float h = std::max(1.f, label->height / s);
    // Adds the padding of 8 + 8 and the caret band: a label 16 high gives 38.
    showSized(w, h + 16 + kCaretBand);
}

void HoverTip::moveToAnchor() {
    if (!owner || !owner->hwnd || !anchor) return;
    RECT a = nodeScreenRect(anchor);
    ToolbarChrome::moveWindowTo(this, a.left, a.top);
}

// The order matters: place needs the final size, applyInset needs the side that place chose, and
// the last render paints the settled caret before the window shows.
void HoverTip::showSized(float w, float h) {
    setSize(w, h);
    render();
    place();
    if (insetMode) applyInset();
    render();
    if (hwnd) SetWindowPos(hwnd, HWND_TOPMOST, x, y, int(width), int(height), SWP_NOACTIVATE | SWP_SHOWWINDOW);
    shown = true;
}

void HoverTip::place() {
    if (!hwnd || !anchor || !owner || !owner->hwnd) return;
    RECT a = nodeScreenRect(anchor);
    RECT work = monitorWorkArea(a);
    float cx = (a.left + a.right) / 2.f;
    // Asks for a bubble centred on the anchor: with an anchor from 100 to 140 and a width of 80,
    // cx is 120 and the left edge 80. The present side, caret and position go in as well.
    PopupPlacement p = placePopup(work, float(a.top), float(a.bottom), width, height, gap * scale, cx - width / 2, cx,
                                  false, caretBelow, caretX, x, y);
    // A bubble above its anchor has the caret at the bottom. When the side changes, the padding
    // must move with it, or the text would sit in the caret band.
    if (p.above != caretBelow) {
        caretBelow = p.above;
        setCaretInset(content, caretBelow);
    }
    caretX = p.caretX;
    if (p.x != x || p.y != y) {
        x = p.x;
        y = p.y;
        SetWindowPos(hwnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // Asked for even when the window did not move, since the caret or its side may have changed.
    requestLayout();
    InvalidateRect(hwnd, nullptr, FALSE);
}

// Pins the content's top and bottom edges instead of padding it, with the caret band added on the
// caret's side: an inset of 12 with the caret below gives 12 on top and 18 at the bottom. It runs
// after place, which may have set the padding again.
void HoverTip::applyInset() {
    content->setPosition(Flex::EdgeTop, caretBelow ? inset : inset + kCaretBand);
    content->setPosition(Flex::EdgeBottom, caretBelow ? inset + kCaretBand : inset);
    content->setPaddingAll(0);
}

// Asks the system for the cursor, so it also works when the last move event went to another
// window. The margin is in DIPs: 12 at scale 1.5 widens the window rectangle by 18 pixels on each
// side. A hidden bubble, or a failed query, counts as not containing it.
bool HoverTip::containsCursor(float margin) const {
    if (!shown || !hwnd) return false;
    POINT p;
    RECT r;
    if (!GetCursorPos(&p) || !GetWindowRect(hwnd, &r)) return false;
    int m = int(std::lround(margin * scale));
    return p.x >= r.left - m && p.x < r.right + m && p.y >= r.top - m && p.y < r.bottom + m;
}

void HoverTip::hide() {
    if (!shown) return;
    cursorInside = false;
    if (hwnd) ShowWindow(hwnd, SW_HIDE);
    // Cleared before onHide, so a callback that calls hide again returns at once and onHide runs
    // once per showing.
    shown = false;
    if (onHide) onHide();
}

}  // namespace SettingUi
