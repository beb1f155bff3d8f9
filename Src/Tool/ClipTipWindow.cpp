/*
 * Shows a small text bubble beside an anchor rectangle. make creates the window at a token size
 * and onCreated fills it; showAt then measures the text, picks a side, sets size and position, and
 * only then makes the window visible. The side chosen sets caretBelow, which render uses to draw
 * the bubble with its caret.
 */
#include "Tool/ClipTipWindow.h"

#include <cmath>

#include "Nimb/Canvas.h"
#include "Nimb/GraphicsDevice.h"
#include "Nimb/Label.h"
#include "Nimb/Node.h"
#include "Nimb/Theme.h"
#include "Tool/ToolbarChrome.h"

using Nimb::Color;

ClipTipWindow* ClipTipWindow::make(float scale) {
    auto* tip = new ClipTipWindow();
    tip->scale = scale > 0 ? scale : 1.0f;
    // Only a size to create the window with; showAt sets the real one.
    tip->setSize(1, 1);
    tip->create(WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT | WS_EX_TOPMOST, WS_POPUP);
    if (!tip->hwnd) {
        delete tip;
        return nullptr;
    }
    return tip;
}

void ClipTipWindow::onCreated() {
    root->setBackground(Color{});
    canvas = root->add<Nimb::Canvas>();
    canvas->setPositionType(Nimb::Flex::Absolute);
    canvas->setSizePercent(100, 100);
    content = root->add<Nimb::Node>();
    content->setPositionType(Nimb::Flex::Absolute);
    content->setPosition(Nimb::Flex::EdgeLeft, 0);
    content->setPosition(Nimb::Flex::EdgeRight, 0);
    content->setFlexDirection(Nimb::Flex::Column);
    content->setAlignItems(Nimb::Flex::AlignCenter);
    content->setJustifyContent(Nimb::Flex::JustifyCenter);
    content->setPadding(12, 8, 12, 8);
    label = content->add<Nimb::Label>();
    label->setWidthPercent(100);
    label->setFontSize(12);
    // The bubble contrasts with the theme: dark text on a light bubble in the dark theme, white on
    // a dark one otherwise. render picks the matching fill.
    label->setTextColor(isDarkTheme ? Color::fromRgba(0x262626FF) : Color::fromRgba(0xFFFFFFFF));
}

void ClipTipWindow::render() {
    WinBase::render();
    if (!canvas) return;
    ID2D1DeviceContext* context = canvas->beginDraw();
    if (!context) return;
    // Leaves everything outside the bubble and its caret transparent.
    context->Clear(D2D1::ColorF(0, 0, 0, 0));
    auto brush = ToolbarChrome::makeSolidBrush(context, isDarkTheme ? 0xE5E5E5FF : 0x262626FF);
    RECT client{};
    GetClientRect(hwnd, &client);
    float w = float(client.right), h = float(client.bottom);
    ToolbarChrome::paintPopupBackground(context, w, h, scale, brush.Get(), w / 2, caretBelow, 0, 0);
    canvas->endDraw();
}

// 24 is the padding of 12 on both sides, 22 the vertical padding of 8 + 14 with the caret's side
// included. A text of 80.3 x 15.2 gives 105 x 38.
SIZE clipTipSize(float textWidth, float textHeight) {
    return SIZE{LONG(std::ceil(textWidth + 24)), LONG(std::ceil(textHeight + 22))};
}

// Above is preferred when the tip and its gap of 4 DIPs fit there, then below; when neither fits,
// the roomier side wins. A tip 57 pixels high at scale 1.5 needs (38 + 4) * 1.5 = 63 pixels, so
// with 50 above and 900 below it goes below.
POINT placeClipTip(const RECT& anchor, const RECT& work, int width, int height, float s, bool& above) {
    float needed = (float(height) / s + 4) * s;
    float roomAbove = float(anchor.top - work.top), roomBelow = float(work.bottom - anchor.bottom);
    above = roomAbove >= needed || (roomBelow < needed && roomAbove > roomBelow);
    float x = (anchor.left + anchor.right) / 2.0f - width / 2.0f;
    float lo = float(work.left + 4), hi = float(work.right - 4 - width);
    // Keeps 4 pixels from the sides of the work area. In an area too narrow for that, lo exceeds
    // hi, which std::clamp does not allow, and the tip stays centred on the anchor.
    if (lo <= hi) x = std::clamp(x, lo, hi);
    float y = above ? anchor.top - 4 * s - height : anchor.bottom + 4 * s;
    return POINT{LONG(std::lround(x)), LONG(std::lround(y))};
}

void ClipTipWindow::showAt(const std::wstring& text, const RECT& anchor) {
    if (!hwnd) return;
    if (text == shownText && EqualRect(&anchor, &shownAnchor) && IsWindowVisible(hwnd)) return;
    shownText = text;
    shownAnchor = anchor;
    float s = scale;
    float w = 1, h = 12;
    // Measured twice, in pixels, and divided back to DIPs: first unwrapped for the width, capped
    // at 300, then wrapped at 300 for the height. If a layout fails, the starting values 1 and 12
    // stand.
    if (auto layout = Nimb::createTextLayout(text, 12 * s, 100000, 100000)) {
        DWRITE_TEXT_METRICS m{};
        if (SUCCEEDED(layout->GetMetrics(&m))) w = std::clamp(m.width / s, 1.0f, 300.0f);
    }
    if (auto layout = Nimb::createTextLayout(text, 12 * s, 300 * s, 4000)) {
        DWRITE_TEXT_METRICS m{};
        if (SUCCEEDED(layout->GetMetrics(&m))) h = std::max(m.height / s, 1.0f);
    }
    SIZE size = clipTipSize(w, h);
    MONITORINFO info{sizeof(info)};
    RECT work{};
    if (GetMonitorInfoW(MonitorFromRect(&anchor, MONITOR_DEFAULTTONEAREST), &info)) work = info.rcWork;
    bool above = false;
    // Placement works in pixels, while setSize below takes DIPs.
    int pw = int(std::lround(size.cx * s)), ph = int(std::lround(size.cy * s));
    POINT at = placeClipTip(anchor, work, pw, ph, s, above);
    label->setText(text);
    // A tip above its anchor points down. The caret's side gets 14 instead of 8; the sum stays 22,
    // so clipTipSize need not know the side.
    caretBelow = above;
    content->setPadding(12, above ? 8 : 14, 12, above ? 14 : 8);
    setSize(float(size.cx), float(size.cy));
    setPosition(at.x, at.y);
    requestLayout();
    // Drawn before it is shown, so the previous text does not appear first.
    render();
    ShowWindow(hwnd, SW_SHOWNOACTIVATE);
    SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    InvalidateRect(hwnd, nullptr, FALSE);
}

// Forgets text and anchor, so the next showAt measures and places anew.
void ClipTipWindow::hide() {
    shownText.clear();
    shownAnchor = {};
    if (hwnd) ShowWindow(hwnd, SW_HIDE);
}
