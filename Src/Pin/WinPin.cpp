// The pin object: construction, creation of its window, its window events and the end of its life.
#include "Pin/WinPin.h"

#include <algorithm>
#include <cmath>

#include "Annot/AnnotDevice.h"
#include "Annot/ShapeStore.h"
#include "Annot/ShapeText.h"
#include "Core/AppContext.h"
#include "Core/UpdateCheck.h"
#include "Nimb/Canvas.h"
#include "Nimb/DeviceWarmUp.h"
#include "Nimb/Dib.h"
#include "Nimb/GraphicsDevice.h"
#include "Nimb/PopupPlacement.h"
#include "Ocr/OcrServices.h"
#include "Ocr/ToolOcr.h"
#include "Pin/PinFeatures.h"
#include "Pin/TopMostKeeper.h"
#include "Tool/CaptureSurface.h"
#include "Tool/ToolCap.h"
#include "Tool/ToolSub.h"
#include "Translate/OfflineTranslator.h"

// Pixels are taken only when the buffer holds at least w x h x 4 bytes, so 200 x 100 needs 80000.
// With a smaller buffer the pin keeps none, and bitmapSize gives 0 x 0 until a bitmap is made some
// other way. The product is computed in size_t so that large sizes do not overflow int.
WinPin::WinPin(int px, int py, int w, int h, std::shared_ptr<const std::vector<uint8_t>> bgra) {
    x = px;
    y = py;
    width = float(w);
    height = float(h);
    minWidth = 1;
    minHeight = 1;
    if (bgra && w > 0 && h > 0 && bgra->size() >= size_t(w) * h * 4) {
        pendingPixels_ = std::move(bgra);
        pendingWidth_ = w;
        pendingHeight_ = h;
        // The device is made on a worker while the window and its first frame are made without it.
        Nimb::prepareGraphicsDevice();
    }
    opacity = pinFeatureInt(L"pinOpacity", 100);
    subscribeEvents();
}

void WinPin::makeDeviceResources() {
    if (deviceResourcesMade_ || closing) return;
    // Set before the work starts, so that a call arriving from one of the steps below returns at
    // once instead of building everything twice.
    deviceResourcesMade_ = true;
    if (!baseImage) {
        if (animated()) createBitmap(animation->frames[frameIndex].bgra.data(), animation->width, animation->height);
        else if (pendingPixels_) createBitmap(pendingPixels_->data(), pendingWidth_, pendingHeight_);
    }
    // The pixels are let go only once the bitmap exists; until then bitmapSize takes the image's
    // size from them.
    if (baseImage) pendingPixels_.reset();
    ensureAnnotation();
    if (!toolCap) toolCap = std::make_unique<ToolCap>(this);
    borderBrush = annotBrush(rgbaColor(pinBorderColor()));
    buttonBrush = annotBrush(D2D1::ColorF(0, 0, 0, 0.45f));
    glyphBrush = annotBrush(D2D1::ColorF(1, 1, 1, 1));
    hudBrush = annotBrush(D2D1::ColorF(0, 0, 0, 0.46f));
    hudTextBrush = annotBrush(D2D1::ColorF(1, 1, 1, 1));
    buildButtonGlyphs();
}

WinPin::~WinPin() {
    historyId.clear();
    ocrPanel.reset();
    snapshotUndone.clear();
    animation.reset();
    hudText.Reset();
    glyphLockClosed.Reset();
    glyphLockOpen.Reset();
    glyphEdit.Reset();
    glyphClose.Reset();
    borderBrush.Reset();
    buttonBrush.Reset();
    glyphBrush.Reset();
    hudBrush.Reset();
    hudTextBrush.Reset();
    contentBitmap.Reset();
    clipGeometry.Reset();
}

// Replaces baseImage only on success, so a failed call leaves the former bitmap in place. The rows
// must be tightly packed (w x 4 bytes each), and at 96 DPI one Direct2D unit is one image pixel.
bool WinPin::createBitmap(const uint8_t* bgra, int w, int h) {
    ID2D1DeviceContext* dc = annotContext();
    if (!dc || !bgra || w < 1 || h < 1) return false;
    Microsoft::WRL::ComPtr<ID2D1Bitmap> bitmap;
    D2D1_BITMAP_PROPERTIES props =
        D2D1::BitmapProperties(D2D1::PixelFormat(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED), 96, 96);
    if (FAILED(dc->CreateBitmap(D2D1::SizeU(w, h), bgra, UINT32(w) * 4, props, &bitmap))) return false;
    baseImage = bitmap;
    return true;
}

D2D1_SIZE_U WinPin::bitmapSize() const {
    if (baseImage) return baseImage->GetPixelSize();
    return pendingPixels_ ? D2D1::SizeU(pendingWidth_, pendingHeight_) : D2D1::SizeU(0, 0);
}

bool WinPin::hasLiveShapes() const {
    return shapeStore && shapeStore->hasLiveShapes();
}

bool WinPin::ocrWindowOpen() const {
    return ocrPanel && ocrPanel->hwnd && IsWindow(ocrPanel->hwnd);
}

// A null entry gives false rather than being skipped, so that each flag keeps the index of its
// entry in the store.
std::vector<bool> WinPin::undoneFlags() const {
    std::vector<bool> flags;
    if (shapeStore)
        for (const auto& e : shapeStore->entries) flags.push_back(e && e->undone);
    return flags;
}

// One frame is not enough: such an image is treated as a still picture, and no frame timer is
// started for it.
bool WinPin::animated() const {
    return animation && animation->width > 0 && animation->height > 0 && animation->frames.size() >= 2;
}

// Ties the window's events to the pin's handlers. The handlers capture this, so the pin has to
// outlive the events of its window; onClosed therefore leaves the deletion to a queued step.
void WinPin::subscribeEvents() {
    moveEvent.add([this] {
        if (editMode) layoutToolWindows();
        placeOcrPanel();
    });
    // A DPI change is only noted here, and the next size event applies the zoom size for it. The
    // glyphs are rebuilt at once if they were made already; otherwise makeDeviceResources builds
    // them later.
    dpiEvent.add([this] {
        dpiChanged = true;
        if (deviceResourcesMade_) buildButtonGlyphs();
        repaint();
        if (ocrWindowOpen()) {
            placeOcrPanel();
            InvalidateRect(ocrPanel->hwnd, nullptr, FALSE);
        }
    });
    sizeEvent.add([this] {
        // The flag is cleared before applyZoomSize, so a size event raised by that resize does not
        // enter this branch again.
        if (dpiChanged) {
            dpiChanged = false;
            applyZoomSize();
            if (editMode) layoutToolWindows();
        }
        hideOcrPanelBriefly();
    });
    // Input that comes before the device's objects were made (right after the first frame) makes them first.
    mouseDownEvent.add([this](POINT p, bool right) {
        makeDeviceResources();
        onPress(p, right);
    });
    mouseMoveEvent.add([this](POINT p) {
        makeDeviceResources();
        onMove(p);
    });
    mouseUpEvent.add([this](POINT p, bool right) {
        makeDeviceResources();
        onRelease(p, right);
    });
    // Without the capture no button release may arrive, so the armed drag, the move flag and the
    // resize edges are dropped here.
    captureLostEvent.add([this] {
        dragArmed = false;
        windowMoved = false;
        resizeEdges = 0;
    });
    wheelEvent.add([this](POINT p, float delta) {
        makeDeviceResources();
        onWheel(p, delta);
    });
    timerEvent.add([this](unsigned id) { onPinTimer(id); });
    keyDownEvent.add([this](unsigned vk) {
        makeDeviceResources();
        handleKey(int(vk));
    });
    charEvent.add([this](unsigned ch) {
        makeDeviceResources();
        onTextChar(ch);
    });
    focusEvent.add([this] { raiseOcrPanel(); });
    destroyEvent.add([this] { onClosed(); });
}

void WinPin::onCreated() {
    setSquareCorners();
    TopMostKeeper keeper;
    // Once closing is set the keeper stops holding the window up. The record dies at WM_NCDESTROY,
    // so its captured pointer is not used after the window is gone.
    keeper.shouldStayTopMost = [this] { return topMost && !closing; };
    keeper.onReasserted = [this] { onTopMostReasserted(); };
    installTopMostKeeper(hwnd, std::move(keeper));
    canvas = root->add<Nimb::Canvas>();
    canvas->setSizePercent(100, 100);
    borderShown = pinFeatureBool(L"pinBorderDefaultEnabled", true);

    D2D1_SIZE_U size = bitmapSize();
    if (pinFeatureBool(L"pinAutoFit", true) && size.width > 0 && size.height > 0) {
        RECT pinRect{x, y, x + int(width), y + int(height)};
        HMONITOR monitor = MonitorFromRect(&pinRect, MONITOR_DEFAULTTONEAREST);
        MONITORINFO info{sizeof info};
        if (monitor && GetMonitorInfoW(monitor, &info)) {
            const RECT& work = info.rcWork;
            // The smaller ratio makes both sides fit: 4000 x 2000 in a work area of 1920 x 1040
            // gives min(0.48, 0.52) = 0.48. An image that fits already (1 or more) is left as it
            // is, and the zoom never goes below 0.1 here, so an extremely large image can still
            // stick out.
            float s = std::min(float(work.right - work.left) / float(size.width),
                               float(work.bottom - work.top) / float(size.height));
            if (s < 1) {
                zoom = std::max(s, 0.1f);
                applyZoomSize();
                int w = int(std::lround(width)), h = int(std::lround(height));
                // Moves the pin only as far as needed: 800 wide at x 1500 in a work area from 0 to
                // 1920 goes to 1120. The inner max keeps the upper bound from falling below the
                // lower one when the pin is larger than the area, as std::clamp requires; the pin
                // then starts at the left or top edge.
                int nx = std::clamp(x, int(work.left), std::max(int(work.left), int(work.right) - w));
                int ny = std::clamp(y, int(work.top), std::max(int(work.top), int(work.bottom) - h));
                SetWindowPos(hwnd, nullptr, nx, ny, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            }
        }
    }
    // Shown only after the fitting, so that the first frame is composed at the final size and
    // place.
    showWindow(SW_SHOW);
    if (pinFeatureBool(L"pinAutoOcr", false) && !animated()) toggleOcrPanel(false);
    if (animated()) startAnimation();
    if (!CaptureSurface::current()) CaptureSurface::registerEscHotkey(hwnd);
}

void WinPin::showWindow(int command) {
    if (!hwnd) return;
    // A layered window is on the screen only from its first frame on; until then a click at its place goes to
    // the window below. The frame is drawn first, so the pin takes the pointer from the moment it is shown.
    if (showPlainFirstFrame()) {
        ShowWindow(hwnd, command);
        // The CPU frame stays until Direct2D draws the same one, after the device's objects are made on a timer:
        // the system shows the frame when the thread is idle (Wine sends it to the X server only then). Input or a
        // paint that comes first makes them at once.
        ValidateRect(hwnd, nullptr);
        // The qualified call runs the base class's render and not WinPin's override.
        WinBase::render();
        layoutDirty = false;
        setTimer(1, kPinDeviceTimer);
        return;
    }
    // The plain frame was refused, so the device's objects are made now and a full frame is drawn
    // before the window appears.
    makeDeviceResources();
    drawFrame();
    ShowWindow(hwnd, command);
    // Wine drops the paint requests a layered window gets while it is hidden, so the frame drawn meanwhile
    // would never show: ask for one now that the window is visible.
    InvalidateRect(hwnd, nullptr, FALSE);
}

namespace {
// The image (premultiplied BGRA, width x height) drawn at the scale into a w x h frame as Direct2D's linear
// interpolation draws it: each pixel centre sampled between the four nearest image pixels.
std::vector<uint8_t> scaleLinear(const uint8_t* bgra, int width, int height, float scale, int w, int h) {
    std::vector<uint8_t> out(size_t(w) * h * 4);
    std::vector<int> x0(w), x1(w);
    std::vector<float> fx(w);
    for (int x = 0; x < w; ++x) {
        // Maps the centre of an output pixel back into the image: at scale 0.5, x = 3 gives 3.5 /
        // 0.5 - 0.5 = 6.5, halfway between image pixels 6 and 7. The clamp repeats the edge pixel
        // instead of reading outside the row. Columns are worked out once because they are the
        // same for every row.
        const float sx = std::clamp((x + 0.5f) / scale - 0.5f, 0.f, float(width - 1));
        x0[x] = int(sx);
        x1[x] = std::min(x0[x] + 1, width - 1);
        fx[x] = sx - float(x0[x]);
    }
    for (int y = 0; y < h; ++y) {
        const float sy = std::clamp((y + 0.5f) / scale - 0.5f, 0.f, float(height - 1));
        const int y0 = int(sy), y1 = std::min(y0 + 1, height - 1);
        const float fy = sy - float(y0);
        const uint8_t *top = bgra + size_t(y0) * width * 4, *bottom = bgra + size_t(y1) * width * 4;
        uint8_t* row = out.data() + size_t(y) * w * 4;
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c) {
                // Mixes along the two rows first and then between them: 100 and 200 at fx 0.25
                // give 125 above, and with 145 below and fy 0.5 the result is 135. A mix stays
                // between its inputs, so it fits a byte.
                const float up = top[x0[x] * 4 + c] + (top[x1[x] * 4 + c] - top[x0[x] * 4 + c]) * fx[x];
                const float down = bottom[x0[x] * 4 + c] + (bottom[x1[x] * 4 + c] - bottom[x0[x] * 4 + c]) * fx[x];
                row[x * 4 + c] = uint8_t(std::lround(up + (down - up) * fy));
            }
    }
    return out;
}
}  // namespace

bool WinPin::showPlainFirstFrame() {
    const D2D1_SIZE_U size = bitmapSize();
    const std::vector<uint8_t>* pixels = animated() ? &animation->frames[frameIndex].bgra : pendingPixels_.get();
    const int w = int(width), h = int(height), imageWidth = int(size.width), imageHeight = int(size.height);
    // Each condition names something the CPU frame does not draw or could spoil: a read-out,
    // shapes, a thumbnail, another zoom mode, or a frame already presented by the render target.
    // The exact byte count also keeps the scaling and composing loops within the buffer.
    if (deviceResourcesMade_ || !pixels || !layered || (target && target->frameWidth() > 0) || thumbnail ||
        editMode || hudText || hasLiveShapes() || zoomMode != 0 || w < 1 || h < 1 || imageWidth < 1 ||
        pixels->size() != size_t(imageWidth) * size_t(imageHeight) * 4)
        return false;
    RECT window{};
    GetWindowRect(hwnd, &window);
    // UpdateLayeredWindow takes the extent as the window's new size, so a window that does not yet
    // have the expected size is refused rather than resized here.
    if (window.right - window.left != w || window.bottom - window.top != h) return false;
    // A pin fitted into the work area shows the image scaled as its Direct2D frame does.
    std::vector<uint8_t> scaled;
    const uint8_t* image = pixels->data();
    if (imageWidth != w || imageHeight != h) {
        // One scale, taken from the width, serves both axes; a last row that falls past the image
        // through rounding is held at the edge by the clamp in scaleLinear.
        scaled = scaleLinear(image, imageWidth, imageHeight, float(w) / float(imageWidth), w, h);
        image = scaled.data();
    }
    const int borderWidth = pinFeatureInt(L"pinBorderWidth", 2);
    const float stroke = borderShown && borderWidth > 0 ? float(borderWidth) * scale : 0;
    const float radius = float(pinFeatureInt(L"pinBorderRadius", 6)) * scale;
    // Under the pointer a pin is fully opaque unless it is locked, edited, pressed for a drag or
    // having its opacity adjusted. Otherwise the setting counts, held to 10 to 100, so that a
    // value of 5 gives 0.1.
    const bool opaque = hoverOnPin && !locked && !editMode && !dragArmed && !opacityAdjusting;
    const float alpha = opaque ? 1.f : float(std::clamp(opacity, 10, 100)) / 100.f;
    Nimb::DibSection frame;
    if (!frame.resize(w, h)) return false;
    composePlainPinFrame(image, w, h, stroke, radius, pinBorderColor(), alpha, frame.bits());
    POINT source{0, 0};
    SIZE extent{w, h};
    // The constant alpha stays at 255 because the opacity is already worked into the frame's
    // pixels; a lower value would fade the pin twice.
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    if (!UpdateLayeredWindow(hwnd, nullptr, nullptr, &extent, frame.dc(), &source, 0, &blend, ULW_ALPHA)) return false;
    presentedEvent.invoke(RECT{0, 0, w, h});
    return true;
}

// Allows a pin to span all monitors and to shrink to one pixel, where the system's default limits
// would stop it earlier.
void WinPin::onGetMinMaxInfo(MINMAXINFO* info) {
    int vx = GetSystemMetrics(SM_XVIRTUALSCREEN), vy = GetSystemMetrics(SM_YVIRTUALSCREEN);
    info->ptMaxSize = POINT{GetSystemMetrics(SM_CXVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN)};
    info->ptMaxPosition = POINT{vx, vy};
    info->ptMinTrackSize = POINT{1, 1};
    info->ptMaxTrackSize = POINT{20000, 20000};
}

// Gives the middle of the image, in image pixels, and a size of 14 % of its width held to 40 to
// 80: a width of 400 gives 56, 200 gives 40 and 1000 gives 80. Without an image the outputs are
// left untouched.
bool WinPin::stylePreviewAnchor(float* px, float* py, float* size) {
    D2D1_SIZE_U s = bitmapSize();
    if (s.width == 0 || s.height == 0) return false;
    *px = float(s.width) / 2;
    *py = float(s.height) / 2;
    *size = std::clamp(0.14f * float(s.width), 40.f, 80.f);
    return true;
}

void WinPin::onTopMostReasserted() {
    if (!ocrWindowOpen() || !AppContext::instance || !AppContext::instance->dispatcherQueue) return;
    HWND panel = ocrPanel->hwnd;
    // The keeper may call this while the pin's own z-order change is still under way, so the panel
    // is raised in a later step. Only the handle is captured, since pin and panel may be gone by
    // then.
    AppContext::instance->dispatcherQueue->TryEnqueue([panel] {
        if (IsWindow(panel))
            SetWindowPos(panel, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    });
}

void WinPin::onPinTimer(unsigned id) {
    switch (id) {
    case kPinHudTimer:
        // Window timers repeat until killed, so this one is stopped at its first tick to act once.
        KillTimer(hwnd, 0x8000 + kPinHudTimer);
        hudText.Reset();
        repaint();
        break;
    case kPinOcrShowTimer:
        KillTimer(hwnd, 0x8000 + kPinOcrShowTimer);
        ocrPanelHiddenForMove = false;
        if (ocrWindowOpen() && !thumbnail) {
            placeOcrPanel();
            InvalidateRect(ocrPanel->hwnd, nullptr, FALSE);
            ShowWindow(ocrPanel->hwnd, SW_SHOWNOACTIVATE);
        }
        break;
    case kPinDeviceTimer:
        KillTimer(hwnd, 0x8000 + kPinDeviceTimer);
        makeDeviceResources();
        repaint();  // Direct2D's frame follows the CPU one, also when input made the objects first
        break;
    case kPinShakeTick:
        shake.tick(hwnd);
        break;
    case kPinAnimationTimer:
        if (!animated() || animationPaused || editMode || thumbnail) break;
        {
            // Wraps to the first frame after the last (with 3 frames, 2 is followed by 0). The
            // timer is set anew for every frame because each has its own delay; a delay of 0
            // becomes 1 ms.
            size_t next = (frameIndex + 1) % animation->frames.size();
            showFrame(next);
            setTimer(unsigned(std::max(1, animation->frames[next].delayMs)), kPinAnimationTimer);
        }
        break;
    default:
        onTimer(id);
    }
}

// ---- the end of a pin

void WinPin::showOthersHiddenByFocus() {
    for (WinPin* other : openPins) {
        if (other == this || !other->hiddenByFocus) continue;
        other->hiddenByFocus = false;
        if (other->hwnd && IsWindow(other->hwnd)) other->showWindow(SW_SHOWNOACTIVATE);
    }
}

namespace {
// The queued step of a closed pin: it leaves the list and is destroyed; the last one may end the run.
void finishClosedPin(WinPin* pin) {
    // The pointer is only compared until it is found in the list. A pin that is no longer listed
    // is not deleted, so a repeated call cannot free it twice.
    auto it = std::remove(openPins.begin(), openPins.end(), pin);
    bool found = it != openPins.end();
    openPins.erase(it, openPins.end());
    if (found) delete pin;
    // What follows is for the last pin only: either the program ends or the scheduled update
    // checks run.
    if (!openPins.empty()) return;
    AppContext* app = AppContext::instance;
    bool autoQuit = false;
    if (app) {
        auto arg = app->args.find(L"--auto-quit");
        autoQuit = arg != app->args.end() && arg->second == L"true";
    }
    if (autoQuit) {
        app->exitEvent.invoke();
        PostQuitMessage(0);
    } else {
        runScheduledUpdateChecks();
    }
    AppContext::scheduleIdleRelease();
}
}  // namespace

void WinPin::onClosed() {
    if (closing) return;
    // Set first, because the teardown below destroys windows and can bring events back to the pin;
    // a second call then returns at once, and makeDeviceResources and the keeper's predicate
    // refuse from here on.
    closing = true;
    PinMenu::closeFor(hwnd);
    CaptureSurface::releaseEscHotkey(hwnd);
    if (focusMode) showOthersHiddenByFocus();
    ocrPanel.reset();
    if (toolCap && toolCap->hwnd && IsWindow(toolCap->hwnd)) DestroyWindow(toolCap->hwnd);
    if (toolSub) toolSub->hideAll();
    releasePpOcrRuntime();
    unloadOfflineTranslator();
    selected = nullptr;
    editedText = nullptr;
    // Deletion waits for a queued step, since this runs inside an event of the pin's own window
    // and its members are still in use up the call stack.
    if (AppContext::instance && AppContext::instance->dispatcherQueue)
        AppContext::instance->dispatcherQueue->TryEnqueue([this] { finishClosedPin(this); });
}
