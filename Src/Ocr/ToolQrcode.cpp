/*
 * Shows decoded text in a small bubble window next to its code, with copying and, for links,
 * opening on a click. The constructor stores the text and anchor, onCreated positions the window
 * and builds its children, and render paints the bubble behind them. Position comes first, because
 * whether the bubble sits above or below the anchor decides where the caret strip and the children
 * go. Actions that may close the popup go through afterMessage, so they run against the capture
 * window and not from inside the popup's own event.
 */
#include "Ocr/ToolQrcode.h"

#include <shellapi.h>

#include <algorithm>
#include <cmath>

#include "Core/AppContext.h"
#include "Nimb/Button.h"
#include "Nimb/Canvas.h"
#include "Nimb/GraphicsDevice.h"
#include "Nimb/Lang.h"
#include "Nimb/RectHit.h"
#include "Nimb/TextBox.h"
#include "Nimb/Tip.h"
#include "Nimb/Util.h"
#include "Tool/CaptureSurface.h"
#include "Tool/ToolbarChrome.h"
#include "Tool/ToolbarMetrics.h"

using namespace Nimb;

CodePopupPlacement placeCodePopup(const D2D1_RECT_F& anchor, float a, float ownerWidth) {
    CodePopupPlacement p;
    const float margin = 4 * a, gap = 5 * a;
    p.above = true;
    // Body, caret and gap need 91 units above the anchor. At scale 1 an anchor with its top at 50
    // gives -41, which is less than the margin of 4, so the popup goes below it.
    p.y = anchor.top - gap - (ToolQrcode::kBodyHeight + ToolQrcode::kCaretHeight) * a;
    if (p.y < margin) {
        p.above = false;
        p.y = anchor.bottom + gap;
    }
    p.y = std::max(margin, p.y);
    const float pw = ToolQrcode::kBodyWidth * a, cx = (anchor.left + anchor.right) / 2;
    // In an owner narrower than the popup hi falls below the margin. The max in the next line
    // keeps the upper bound of the clamp from dropping under the lower one, which std::clamp does
    // not allow.
    const float hi = ownerWidth - pw - margin;
    p.x = std::clamp(cx - pw / 2, margin, std::max(margin, hi));
    const float corner = 16 * a;
    // The caret points at the anchor's centre but stays 16 units clear of the body's ends, away
    // from the rounded corners. With the anchor centred at 20, the body starts at 4 and the caret,
    // wanted at 16, stays there.
    p.caretX = std::clamp(cx - p.x, corner, std::max(corner, pw - corner));
    return p;
}

ToolQrcode::ToolQrcode(CaptureSurface* owner, std::wstring text, bool isLink, D2D1_RECT_F anchor)
    : owner(owner), text(std::move(text)), isLink(isLink), anchor(anchor) {
    width = kBodyWidth;
    height = kBodyHeight;
    if (owner) scale = owner->scale;
    if (!isLink) {
        // A link popup takes no activation and so no keys.
        keyDownEvent.add([this](unsigned vk) {
            if (vk != VK_ESCAPE) return;
            afterMessage([](CaptureSurface* cap) {
                cap->closeCodeResult();
                cap->repaint();
            });
        });
    }
}

ToolQrcode::~ToolQrcode() {
    if (hwnd && IsWindow(hwnd)) {
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);  // no message reaches the half-destroyed object
        DestroyWindow(hwnd);
    }
    hwnd = nullptr;
    text.clear();
}

// The closure holds the capture window's handle and not this, since the popup may be gone when it
// runs. It does nothing unless the current capture still has that handle. If the queue is missing
// or refuses the call, f runs at once, so a caller must not touch the popup after this returns.
void ToolQrcode::afterMessage(std::function<void(CaptureSurface*)> f) {
    HWND capture = owner ? owner->hwnd : nullptr;
    auto run = [capture, f = std::move(f)] {
        if (CaptureSurface::current() && CaptureSurface::current()->hwnd == capture && capture) f(CaptureSurface::current());
    };
    AppContext* app = AppContext::instance;
    if (!app || !app->dispatcherQueue || !app->dispatcherQueue->TryEnqueue(run)) run();
}

// Takes the scale of the monitor under the anchor's top centre, which can differ from the owner's.
// The scale has to be settled before placeCodePopup, whose result is in pixels and relative to the
// owner; the owner's origin is added for the screen position.
void ToolQrcode::place() {
    float a = 1;
    if (owner) {
        POINT p{owner->x + LONG(std::lround((anchor.left + anchor.right) / 2)), owner->y + LONG(std::lround(anchor.top))};
        a = monitorScale(MonitorFromPoint(p, MONITOR_DEFAULTTONEAREST));
    }
    if (std::fabs(a - scale) > 0.01f) {
        scale = a;
        if (root) root->rescale();
    }
    CodePopupPlacement p = placeCodePopup(anchor, scale, owner ? owner->width : 1920.0f);
    above = p.above;
    caretX = p.caretX;
    setSize(kBodyWidth, kBodyHeight + kCaretHeight);
    const int ox = owner ? owner->x : 0, oy = owner ? owner->y : 0;
    setPosition(ox + int(std::lround(p.x)), oy + int(std::lround(p.y)));
}

void ToolQrcode::onCreated() {
    place();
    root->setBackground(Color{});
    canvas = root->add<Canvas>();
    canvas->setPositionType(Flex::Absolute);
    canvas->setSizePercent(100, 100);
    refreshToolbarColors();
    // Without a graphics device the brush stays null and render then draws no bubble.
    if (auto* device = GraphicsDevice::instance(); device && device->d2dContext) {
        D2D1_COLOR_F fill = toolbarColors.background.toD2D();
        fill.a = 240 / 255.0f;
        device->d2dContext->CreateSolidColorBrush(fill, &bodyBrush_);
    }
    // Below the anchor the caret takes the top strip of the window, so the children move down by
    // its height.
    const float b = above ? 0 : kCaretHeight;

    textBox = root->add<TextBox>();
    textBox->setPositionType(Flex::Absolute);
    textBox->setPosition(Flex::EdgeLeft, 12);
    textBox->setPosition(Flex::EdgeTop, 12 + b);
    textBox->setPaddingAll(0);
    textBox->setBackground(Color{});
    textBox->setFontSize(13);
    textBox->setReadOnly(true);
    textBox->setVerticalCenter(false);
    textBox->setSelectionColor(Color::opaque(0x1890FF));
    textBox->setSelectedTextColor(Color::opaque(0xFFFFFF));
    // Kept as a member because the hover handler needs it to restore the colour when the pointer
    // leaves the text.
    textColor = toolbarColors.text;
    textColor.a = 255;
    if (!text.empty()) {
        textBox->setTextColor(textColor);
        textBox->setText(text);
    } else {
        textBox->setTextColor(toolbarColors.dimmedText);
        textBox->setText(tr(L"cap.qrcodeEmpty"));
    }

    if (!text.empty()) {
        copyButton = root->add<Button>();
        copyButton->setSize(30, 30);
        copyButton->setPositionType(Flex::Absolute);
        copyButton->setPosition(Flex::EdgeRight, 8);
        copyButton->setPosition(Flex::EdgeTop, 8 + b);
        copyButton->setBackground(Color{});
        copyButton->setHoverBackground(toolbarColors.hover);
        copyButton->setCornerRadius(8);
        copyButton->setAlignItems(Flex::AlignCenter);
        copyButton->setJustifyContent(Flex::JustifyCenter);
        copyButton->label->setText(L"\uE647");
        copyButton->label->setFontFamily(L"font_family");
        copyButton->label->setFontSize(20);
        copyButton->setTextColor(toolbarColors.text);
        copyButton->setHoverTextColor(toolbarColors.text);
        copyButton->clickEvent.add([this](Button*) { afterMessage([](CaptureSurface* cap) { cap->copyCodeAndClose(); }); });
    }

    mouseDownEvent.add([this](POINT p, bool) {
        pressPoint = p;
        dragged = false;
    });
    mouseMoveEvent.add([this](POINT p) {
        // The pointer's leave comes as a move far away: it ends the hover, never starts a drag.
        const bool left = p.x == kFarAway.x && p.y == kFarAway.y;
        // More than 4 pixels on either axis counts as a drag and stays so until the next press.
        // This lets a link's text be selected without opening it on release.
        if (!left && (std::abs(p.x - pressPoint.x) > 4 || std::abs(p.y - pressPoint.y) > 4)) dragged = true;
        const bool over = !left && isLink && textBox && textBox->isOverText(p);
        if (over == hovered) return;
        // Set before WM_SETCURSOR is sent, because the cursor handler reads it. Sending the
        // message changes the cursor at once, without waiting for another mouse move.
        hovered = over;
        textBox->setTextColor(hovered ? Color::opaque(0x597EF7) : textColor);
        SendMessageW(hwnd, WM_SETCURSOR, WPARAM(hwnd), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    });
    setCursorEvent.add([this](bool* handled) {
        // Leaving handled untouched lets the usual cursor apply outside the link.
        if (!hovered) return;
        SetCursor(LoadCursorW(nullptr, IDC_HAND));
        *handled = true;
    });
    if (isLink) {
        mouseUpEvent.add([this](POINT p, bool right) {
            if (right || dragged || !textBox || !textBox->isOverText(p)) return;
            // The copy button lies over the popup, so a release within it must not open the link
            // as well.
            if (copyButton && rectContainsPoint(D2D1::RectF(copyButton->left, copyButton->top,
                                                            copyButton->left + copyButton->width,
                                                            copyButton->top + copyButton->height),
                                                p))
                return;
            openLink();
        });
    }
    // With the copy button the text is 280 - 24 - 46 = 210 wide, without it 256, and 56 high in
    // both cases.
    textBox->setSize(std::max(kBodyWidth - 24 - (copyButton ? 46.0f : 0.0f), 40.0f), std::max(kBodyHeight - 24, 20.0f));
    // Shown without activation, so the popup does not take the keyboard focus.
    ShowWindow(hwnd, SW_SHOWNOACTIVATE);
}

// The link is copied into the closure because closing the capture may destroy this popup and its
// text. The capture window is destroyed before the link opens, and cap is not used after that.
void ToolQrcode::openLink() {
    std::wstring link = text;
    afterMessage([link](CaptureSurface* cap) {
        if (!link.empty()) setClipboardText(link);
        DestroyWindow(cap->hwnd);
        ShellExecuteW(nullptr, L"open", link.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    });
}

void ToolQrcode::render() {
    WinBase::render();
    if (!canvas || !bodyBrush_) return;
    ID2D1DeviceContext* dc = canvas->beginDraw();
    if (!dc) return;
    dc->Clear(D2D1::ColorF(0, 0, 0, 0));
    const float a = scale, W = std::floor(width), H = std::floor(height), c = kCaretHeight * a;
    // The body leaves out the strip of the caret, which lies on the side facing the anchor. The
    // caret's tip touches the window's edge and its base the edge of the body.
    const D2D1_RECT_F body = above ? D2D1::RectF(0, 0, W, H - c) : D2D1::RectF(0, c, W, H);
    const float radius = std::min({10 * a, (body.right - body.left) / 2, (body.bottom - body.top) / 2});
    const float tipY = above ? H : 0, baseY = above ? H - c : c, caret = caretX;
    ID2D1SolidColorBrush* brush = bodyBrush_.Get();
    // The painter calls back with a context enlarged by s, so each length and position is
    // multiplied by it.
    ToolbarChrome::paintSupersampled(dc, D2D1::RectF(0, 0, W, H), [=](ID2D1DeviceContext* context, float s) {
        const D2D1_RECT_F scaled = D2D1::RectF(body.left * s, body.top * s, body.right * s, body.bottom * s);
        ToolbarChrome::paintBarWithCaret(context, scaled, radius * s, brush, a * s, caret * s, tipY * s, baseY * s, 0);
    });
    canvas->endDraw();
}
