/*
 * Places a window over a recognised picture, runs a scan bar until a result arrives, then fades
 * the text in line by line. placeOver may come before or after createWindow, since the rectangle
 * is stored; onCreated then builds the layers in stacking order. setResult and setTranslatedResult
 * park an early result in deferredResult until onScanTick delivers it, and showArrivedResult stops
 * the scan and calls rebuildView. Line boxes go from image pixels to window pixels through scaleX
 * and scaleY, then to layout units by dividing by scale.
 */
#include "Ocr/ToolOcr.h"

#include <commctrl.h>
#include <mmsystem.h>

#include <algorithm>
#include <cmath>

#include "Core/AppContext.h"
#include "Nimb/Button.h"
#include "Nimb/CallbackGuard.h"
#include "Nimb/Canvas.h"
#include "Nimb/Label.h"
#include "Nimb/Lang.h"
#include "Nimb/Tip.h"
#include "Nimb/VisualAnimation.h"
#include "Ocr/OcrOverlay.h"
#include "Ocr/ToolOcrCompare.h"
#include "Tool/ToolbarMetrics.h"

using namespace Nimb;

namespace {

Color withAlpha(Color c, uint8_t a) {
    c.a = a;
    return c;
}

// Rounds half away from zero.
int roundPixel(float v) { return int(std::lround(v)); }

}  // namespace

ToolOcr::ToolOcr(WinBase* owner, OcrResult r, bool translated, std::vector<uint8_t> pixels, int width, int height)
    : owner(owner), result(std::move(r)), translated(translated), image(std::move(pixels)) {
    // Sizes below 2 become 1, so later divisions by the image size have a non-zero divisor.
    imageWidth = width < 2 ? 1 : width;
    imageHeight = height < 2 ? 1 : height;
    scale = owner && owner->scale > 0 ? owner->scale : 1.0f;
    minWidth = minHeight = 1;
    std::tie(backgroundColor, textColor) = estimatePageColors(image, imageWidth, imageHeight, result.lines);
    subscribeInput();
    // Sizes are set in layout units, so a new DPI scale needs the placement applied again to keep
    // the same pixel size, and the view rebuilt for it.
    dpiEvent.add([this] {
        if (!placed) return;
        applyPlacement();
        rebuildView();
        requestLayout();
    });
    // Ids are compared less 0x8000: the hover timer 0xD200 is expected here as 0x5200 and the scan
    // timer 0xD300 as 0x5300.
    timerEvent.add([this](unsigned id) {
        if (id == kHoverTimer - 0x8000) onHoverTick();
        else if (id == kScanTimer - 0x8000) onScanTick();
    });
}

ToolOcr::~ToolOcr() {
    if (hwnd) {
        KillTimer(hwnd, kHoverTimer);
        KillTimer(hwnd, kScanTimer);
    }
    // Gives back the timer resolution that startScan requested, when a scan is still running.
    if (scanning) timeEndPeriod(1);
    scanning = false;
    // Goes before this window because the compare window is owned by it, and Windows destroys
    // owned windows along with their owner.
    delete compareWindow;
    compareWindow = nullptr;
    if (hwnd && IsWindow(hwnd)) {
        // The subclass and the user data both lead back to this object, so they are detached
        // first; messages sent during DestroyWindow then no longer reach it through them.
        RemoveWindowSubclass(hwnd, Nimb::guardedSubclassProc<paintSubclass>, kPaintSubclass);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        DestroyWindow(hwnd);
    }
    hwnd = nullptr;
    delete tip;
    tip = nullptr;
}

void ToolOcr::createWindow(DWORD exStyle, DWORD style) {
    if (placed) {
        // Setting the geometry before create lets the window be made in place. Positions are
        // screen pixels while sizes are layout units: 300 pixels at scale 1.5 are passed as 200.
        WinBase::setSize(float(placedWidth) / scale, float(placedHeight) / scale);
        WinBase::setPosition(roundPixel(placeRect.left) + offsetX, roundPixel(placeRect.top) + offsetY);
    }
    create(exStyle, style);
    if (hwnd) SetWindowSubclass(hwnd, Nimb::guardedSubclassProc<paintSubclass>, kPaintSubclass, reinterpret_cast<DWORD_PTR>(this));
}

// The owners invalidate the window when what their painters draw changed: every paint draws them again.
LRESULT CALLBACK ToolOcr::paintSubclass(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR data) {
    auto* self = reinterpret_cast<ToolOcr*>(data);
    // With a dirty layout the painting is left to render, which calls paintOwner after the base
    // class has drawn.
    if (msg == WM_PAINT && !self->layoutDirty) self->paintOwner();
    return DefSubclassProc(hwnd, msg, wParam, lParam);
}

bool ToolOcr::imageUsable() const { return usableImage(image, imageWidth, imageHeight); }

// Window pixels per image pixel: an image 400 wide in a window 600 wide gives 1.5.
float ToolOcr::scaleX() const { return imageWidth < 1 ? 1.0f : width / float(imageWidth); }
float ToolOcr::scaleY() const { return imageHeight < 1 ? 1.0f : height / float(imageHeight); }

// ---- window slots

void ToolOcr::onCreated() {
    root->setBackground(Color{});
    root->setCornerRadius(0);
    // Added first so that it lies below everything else; paintBackdrop must therefore be set
    // before the window is created.
    if (paintBackdrop) {
        backdrop = root->add<Canvas>();
        backdrop->setPositionType(Flex::Absolute);
        backdrop->setSizePercent(100, 100);
        if (!backdrop->surface) backdrop->setSwapChainMode();
    }
    // Read once here: a window that is embedded at creation gets no buttons or tip, so code using
    // them checks for null.
    if (!embedded) {
        refreshToolbarColors();
        copyButton = makeRoundButton(10, L"\uE647");
        compareButton = makeRoundButton(52, L"\uE677");
        copyButton->clickEvent.add([this](Button*) {
            if (embedded || !onCopyRequest) copyText();
            else onCopyRequest(L"");
        });
        compareButton->clickEvent.add([this](Button*) { toggleCompare(); });
        tip = new Tip(this);
        tip->bind(copyButton, tr(L"ocr.copy"));
        tip->bind(compareButton, tr(L"ocr.compare"));
    }
    SetTimer(hwnd, kHoverTimer, 100, nullptr);

    statusPanel = root->add<Node>();
    statusPanel->setPositionType(Flex::Absolute);
    statusPanel->setPosition(Flex::EdgeLeft, 8);
    statusPanel->setPosition(Flex::EdgeTop, 8);
    statusPanel->setPadding(8, 6, 8, 6);
    statusPanel->setCornerRadius(4);
    statusLabel = statusPanel->add<Label>();
    statusLabel->setFontSize(12);
    statusPanel->hide();

    // Built before the canvas is added, so the owner's painting lies over the text nodes made
    // here.
    rebuildView();

    canvas = root->add<Canvas>();
    canvas->setPositionType(Flex::Absolute);
    canvas->setSizePercent(100, 100);
    if (!canvas->surface) canvas->setSwapChainMode();

    // The canvas covers the whole window, so the status chip and buttons are lifted above it.
    root->raiseChild(statusPanel);
    if (compareButton) root->raiseChild(compareButton);
    if (copyButton) root->raiseChild(copyButton);
    ShowWindow(hwnd, SW_SHOW);
}

// The right offsets keep the buttons apart: 10 + 34 wide + a gap of 8 gives 52 for the second.
// Each starts hidden until onHoverTick finds the cursor inside the window.
Button* ToolOcr::makeRoundButton(float right, const wchar_t* glyph) {
    auto* b = root->add<Button>();
    b->setPositionType(Flex::Absolute);
    b->setSize(34, 34);
    b->setPosition(Flex::EdgeTop, 10);
    b->setPosition(Flex::EdgeRight, right);
    b->setBackground(withAlpha(toolbarColors.background, 0x73));
    b->setHoverBackground(withAlpha(toolbarColors.hover, 0x99));
    b->setBorder(1, withAlpha(toolbarColors.text, 0x26));
    b->setCornerRadius(8);
    b->label->setFontFamily(L"font_family");
    b->label->setFontSize(18);
    b->label->setText(glyph);
    b->setTextColor(toolbarColors.text);
    b->setHoverTextColor(toolbarColors.text);
    b->hide();
    return b;
}

void ToolOcr::updateCompareButton() {
    if (!compareButton) return;
    Color c = compareWindow ? toolbarColors.accent : toolbarColors.text;
    compareButton->setTextColor(c);
    compareButton->setHoverTextColor(c);
}

void ToolOcr::render() {
    WinBase::render();
    paintOwner();
}

void ToolOcr::paintOwner() {
    if (!placed) return;
    if (backdrop && paintBackdrop) {
        if (ID2D1DeviceContext* dc = backdrop->beginDraw()) {
            dc->Clear(D2D1::ColorF(0, 0));
            // The painter works in the owner's pixels; the shift moves the corner of placeRect to
            // this canvas's origin, so owner x 120 with left 120 lands at 0.
            dc->SetTransform(D2D1::Matrix3x2F::Translation(-placeRect.left, -placeRect.top));
            paintBackdrop(dc);
            dc->SetTransform(D2D1::Matrix3x2F::Identity());
            backdrop->endDraw();
        }
    }
    if (!canvas || (!paintUnder && !paintOver)) return;
    ID2D1DeviceContext* dc = canvas->beginDraw();
    if (!dc) return;
    dc->Clear(D2D1::ColorF(0, 0));
    if (paintUnder) {
        dc->SetTransform(D2D1::Matrix3x2F::Translation(-placeRect.left, -placeRect.top));
        paintUnder(dc);
    }
    // paintOver draws in this window's own pixels, unlike paintUnder, so the shift is undone
    // before it runs.
    dc->SetTransform(D2D1::Matrix3x2F::Identity());
    if (paintOver) paintOver(dc);
    canvas->endDraw();
}

void ToolOcr::onGetMinMaxInfo(MINMAXINFO* info) {
    WinBase::onGetMinMaxInfo(info);
    // Set after the base class so this value stands; a one-pixel selection can then have a window
    // of its exact size.
    info->ptMinTrackSize = POINT{1, 1};
}

LRESULT ToolOcr::onSetCursor() {
    POINT p;
    GetCursorPos(&p);
    ScreenToClient(hwnd, &p);
    if (hitContent(p)) {
        SetCursor(LoadCursorW(nullptr, IDC_IBEAM));
        // TRUE ends the cursor handling, so the text cursor is not replaced by the default one.
        return TRUE;
    }
    return WinBase::onSetCursor();
}

// ---- placement

void ToolOcr::placeOver(const D2D1_RECT_F& rect, int originX, int originY) {
    placeRect = rect;
    offsetX = originX;
    offsetY = originY;
    placed = true;
    // The edges are rounded, not the width, so the size agrees with the rounded position: 10.4 to
    // 20.6 becomes 10 to 21, which is 11 wide, where rounding 10.2 would give 10.
    int w = roundPixel(rect.right) - roundPixel(rect.left), h = roundPixel(rect.bottom) - roundPixel(rect.top);
    if (w < 2) w = 1;
    if (h < 2) h = 1;
    // A pure move keeps the view; a new pixel size, or a scale other than the one the view was
    // built at, calls for a rebuild.
    bool changed = w != placedWidth || h != placedHeight || std::fabs(scale - buildScale) > 0.001f;
    placedWidth = w;
    placedHeight = h;
    applyPlacement();
    if (changed && root) rebuildView();
}

void ToolOcr::applyPlacement() {
    // Before the window exists there is nothing to move; createWindow uses the stored rectangle
    // later.
    if (!hwnd || !placed || placedWidth < 1 || placedHeight < 1) return;
    WinBase::setPosition(roundPixel(placeRect.left) + offsetX, roundPixel(placeRect.top) + offsetY);
    WinBase::setSize(float(placedWidth) / scale, float(placedHeight) / scale);
    requestLayout();
}

// ---- results

void ToolOcr::setResult(OcrResult r) {
    // Too early a result is parked with its own copy of the data, and onScanTick calls back in
    // here once the time is up. A later result replaces one still parked.
    if (scanning && GetTickCount64() - scanStartTick < kMinScanMs) {
        deferredResult = [this, r]() mutable { setResult(std::move(r)); };
        return;
    }
    result = std::move(r);
    showArrivedResult();
}

void ToolOcr::setTranslatedResult(OcrResult r, std::vector<std::wstring> paragraphs) {
    if (scanning && GetTickCount64() - scanStartTick < kMinScanMs) {
        deferredResult = [this, r, paragraphs]() mutable { setTranslatedResult(std::move(r), std::move(paragraphs)); };
        return;
    }
    result = std::move(r);
    // Works on the stored result, so it must follow the move above.
    applyParagraphTranslations(result, paragraphs);
    showArrivedResult();
}

void ToolOcr::showArrivedResult() {
    // The new lines can change the estimate of page and text colours, so it is made again before
    // the view is rebuilt.
    if (!image.empty())
        std::tie(backgroundColor, textColor) = estimatePageColors(image, imageWidth, imageHeight, result.lines);
    awaitingTranslation = false;
    pendingLines.clear();
    stopScan();
    // skipNextReveal suppresses one reveal and is then used up. Both flags are settled before
    // rebuildView runs.
    revealPending = !skipNextReveal;
    skipNextReveal = false;
    rebuildView();
}

void ToolOcr::clearPending() {
    stopScan();
    // Dropping the parked result keeps it from appearing after the wait was cancelled.
    deferredResult = nullptr;
    awaitingTranslation = false;
    pendingLines.clear();
    for (Node* frame : lineFrames) root->removeChild(frame);
    lineFrames.clear();
}

// ---- scan bar

void ToolOcr::startScan() {
    // A second call during a scan changes nothing, so the start tick and the timer resolution
    // request stay single.
    if (scanning || !root) return;
    scanning = true;
    scanProgress = 0;
    if (!scanBar) {
        scanBar = root->add<Node>();
        scanBar->setPositionType(Flex::Absolute);
        scanBar->setPosition(Flex::EdgeLeft, 0);
        scanBar->setPosition(Flex::EdgeTop, 0);
        scanBar->setSize(width / scale, 1);
        auto brush = createLinearGradientBrush(*compositor);
        brush->setStartPoint(Vec2{0, 0});
        brush->setEndPoint(Vec2{0, 1});
        // Clear at the top edge and full accent at the bottom, so the bar has a fading tail as it
        // moves down.
        brush->appendStop(0, withAlpha(toolbarColors.accent, 0));
        brush->appendStop(1, withAlpha(toolbarColors.accent, 255));
        scanBar->visual->setBrush(brush);
        scanBar->visual->setOpacity(0.12f);
    }
    scanStartTick = GetTickCount64();
    if (hwnd) {
        // Each request must be matched by timeEndPeriod, which stopScan or the destructor calls.
        timeBeginPeriod(1);
        SetTimer(hwnd, kScanTimer, 8, nullptr);
    }
    updateScanBar();
    requestLayout();
}

void ToolOcr::updateScanBar() {
    if (!scanBar) return;
    float H = height / scale;
    if (H <= 1) return;
    float d = std::min(100.0f, 0.45f * H);
    scanBar->setSize(width / scale, d);
    // With H 400 the bar is 100 high and its top runs from -200 at progress 0, through 50 at one
    // half, towards 300 at 1. It thus starts out of sight and comes into view after a fifth of the
    // pass.
    scanBar->setPosition(Flex::EdgeTop, (d + H) * scanProgress - 2 * d);
}

void ToolOcr::onScanTick() {
    if (!scanning) return;
    scanProgress += 0.0266667f;
    // Subtracting 1 keeps the overshoot: a pass takes 38 ticks, and the next begins near 0.0133.
    if (scanProgress >= 1) scanProgress -= 1;
    updateScanBar();
    // The exact complement of the test in setResult: 549 ms still waits and 550 delivers, so the
    // call below is not parked again.
    if (deferredResult && GetTickCount64() - scanStartTick > kMinScanMs - 1) {
        // Moved to a local first, so the closure stays alive while it runs and deferredResult is
        // free to be set anew.
        auto deliver = std::move(deferredResult);
        deferredResult = nullptr;
        deliver();
        return;
    }
    requestLayout();
}

void ToolOcr::stopScan() {
    // Remembered so that timeEndPeriod is called for a running scan and not on a repeated stop;
    // the rest may be repeated without effect on the pairing.
    bool was = scanning;
    scanning = false;
    if (hwnd) KillTimer(hwnd, kScanTimer);
    if (was && hwnd) timeEndPeriod(1);
    if (scanBar && root) root->removeChild(scanBar);
    scanBar = nullptr;
    scanProgress = 0;
    requestLayout();
}

// ---- reveal

void ToolOcr::startReveal() {
    if (result.lines.empty() || textNodes.empty()) {
        revealPending = false;
        return;
    }
    // Hidden before the frames appear; the animation brings patches and text back.
    for (Node* n : patches) n->visual->setOpacity(0);
    for (Node* n : textNodes) n->visual->setOpacity(0);
    showLineFrames(result.lines);
    std::weak_ptr<bool> token = root->aliveToken();
    int32_t at = generation;
    auto run = [this, token, at] {
        // The call may run after the view has gone or been replaced. The token is tested first
        // because reading generation goes through this object; a changed generation means the
        // nodes belong to a newer view.
        if (token.expired() || at != generation) return;
        runPendingReveal();
    };
    AppContext* app = AppContext::instance;
    // Runs at once when it cannot be queued, otherwise the text would stay at opacity 0.
    if (!app || !app->dispatcherQueue || !app->dispatcherQueue->TryEnqueue(run)) run();
}

void ToolOcr::runPendingReveal() { animateReveal(false); }

void ToolOcr::showLineFrames(const std::vector<OcrLine>& lines) {
    if (!root) return;
    float sx = scaleX(), sy = scaleY();
    for (const OcrLine& line : lines) {
        auto* frame = root->add<Node>();
        frame->setPositionType(Flex::Absolute);
        QuadGeometry q = quadGeometry(line, sx, sy);
        float l, t, w, h;
        if (q.valid) {
            w = q.width, h = q.height;
            // The quad is given by its centre: centre 100, 50 with size 60 by 20 puts the corner
            // at 70, 40. The rotation then turns the frame about its own middle.
            l = q.centreX - w / 2, t = q.centreY - h / 2;
            frame->visual->setCenterPoint(Vec3{w / 2, h / 2, 0});
            frame->visual->setRotationAngleInDegrees(q.angleDegrees);
        } else {
            l = sx * line.x, t = sy * line.y;
            w = std::max(1.0f, sx * line.w), h = std::max(1.0f, sy * line.h);
        }
        frame->setPosition(Flex::EdgeLeft, l / scale);
        frame->setPosition(Flex::EdgeTop, t / scale);
        frame->setSize(w / scale, h / scale);
        frame->setBackground(withAlpha(toolbarColors.accent, 0x1A));
        frame->setBorder(1, withAlpha(toolbarColors.accent, 0xCC));
        frame->setCornerRadius(3);
        // Frames start invisible and are shown by animateReveal, which must be called afterwards.
        frame->visual->setOpacity(0);
        lineFrames.push_back(frame);
    }
    requestLayout();
}

namespace {

void animateOpacity(Compositor& compositor, Node* node, std::initializer_list<std::pair<float, float>> keys,
                    float duration, bool forever) {
    auto animation = std::make_shared<ScalarKeyFrameAnimation>();
    // Key times are milliseconds and become fractions of the duration: 230 of 460 is 0.5. Callers
    // keep them within the duration.
    for (auto [time, value] : keys) animation->insertKeyFrame(time / duration, value);
    animation->setDuration(uint32_t(duration));
    animation->setForever(forever);
    startAnimation(compositor, node->visual, L"Opacity", animation);
}

}  // namespace

// With pendingLoop the frames pulse over and over and the text is left alone; without it the
// frames flash once and the text fades in behind them.
void ToolOcr::animateReveal(bool pendingLoop) {
    size_t n = lineFrames.size();
    if (!pendingLoop) {
        revealPending = false;
        n = result.lines.size();
    }
    float D = pendingLoop ? 660.0f : 460.0f;
    // Lines start 20 ms apart, squeezed so the last starts by 200 ms: 5 lines end at 80, while 21
    // lines use steps of 10. One line needs no step, which also avoids dividing by zero.
    float step = n < 2 ? 0.0f : std::min(200.0f / float(n - 1), 20.0f);
    for (size_t i = 0; i < lineFrames.size() && (pendingLoop || i < n); ++i) {
        float t = float(i) * step;
        // A frame is full from t + 55 to t + 140, then fades. For a last line at t 200 the end
        // would be 470, so it is held to 459 in a 460 ms run.
        animateOpacity(*compositor, lineFrames[i], {{t, 0}, {t + 55, 1}, {t + 140, 1}, {std::min(D - 1, t + 270), 0}},
                       D, pendingLoop);
        if (pendingLoop) continue;
        // Text begins to appear at t + 140, just as its frame starts to fade. The lists may differ
        // in length, so a missing partner is passed over.
        for (Node* node : {i < patches.size() ? patches[i] : nullptr, i < textNodes.size() ? textNodes[i] : nullptr})
            if (node) animateOpacity(*compositor, node, {{0, 0}, {t + 140, 0}, {t + 260, 1}, {D, 1}}, D, false);
    }
}

// ---- status chip

void ToolOcr::showStatus(const std::wstring& text, bool isError) {
    // Kept even when there is no panel yet to show it.
    statusText = text;
    statusIsError = isError;
    if (!statusPanel) return;
    statusPanel->setBackground(isError ? Color::fromRgba(0xE81123CC) : Color::fromRgba(0x333333CC));
    statusLabel->setTextColor(Color::fromRgba(0xFFFFFFFF));
    statusLabel->setText(text);
    statusPanel->show();
    // Nodes added since creation, such as the scan bar and line frames, would otherwise lie over
    // the chip.
    root->raiseChild(statusPanel);
    requestLayout();
}

void ToolOcr::hideStatus() {
    statusText.clear();
    if (statusPanel) statusPanel->hide();
    requestLayout();
}

// ---- buttons

void ToolOcr::onHoverTick() {
    if (!hwnd) return;
    POINT cursor;
    GetCursorPos(&cursor);
    if (embedded) {
        // The hook gets the point on every tick, also when the cursor is outside the window, so it
        // can notice the cursor leaving.
        if (onHover) {
            POINT p = cursor;
            ScreenToClient(hwnd, &p);
            onHover(p);
        }
        return;
    }
    if (!copyButton) return;
    RECT r;
    GetWindowRect(hwnd, &r);
    // Polling the screen position also works when the cursor leaves without a message. The right
    // and bottom edges count as outside, as usual for a RECT.
    bool inside = cursor.x >= r.left && cursor.x < r.right && cursor.y >= r.top && cursor.y < r.bottom;
    // Layout is requested on entering or leaving, not on each tick.
    if (inside == buttonsShown) return;
    buttonsShown = inside;
    if (inside) {
        copyButton->show();
        compareButton->show();
    } else {
        // The tip belongs to the buttons and goes with them.
        if (tip) tip->hide();
        copyButton->hide();
        compareButton->hide();
    }
    requestLayout();
}

void ToolOcr::toggleCompare() {
    if (compareWindow) {
        delete compareWindow;
        compareWindow = nullptr;
    } else if (hwnd && !image.empty()) {
        // Needs the window as its owner and pixels to show; with either absent, the button state
        // stays as it was.
        compareWindow = new ToolOcrCompare(hwnd, scale, image, imageWidth, imageHeight);
    } else {
        return;
    }
    updateCompareButton();
}
