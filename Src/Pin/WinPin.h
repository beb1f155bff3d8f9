#pragma once
// An image pin: a borderless, always-on-top window that shows one picture on the desktop. It zooms, fades,
// rotates, flips, shrinks to a thumbnail, plays animated files, locks and is annotated like the capture window.
#include <d2d1_1.h>
#include <dwrite.h>
#include <wrl/client.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Annot/AnnotHost.h"
#include "Nimb/PinMenu.h"
#include "Pin/ClipPin.h"
#include "Pin/PinShake.h"
#include "Tool/PinBarLink.h"

namespace Nimb {
class Canvas;
}
class ToolOcr;

struct PinAnimationFrame {
    int delayMs = 100;
    std::vector<uint8_t> bgra;  // width x height x 4, premultiplied, top-down
};

struct PinAnimation {
    int width = 0;
    int height = 0;
    std::vector<PinAnimationFrame> frames;
};

// Toolkit ids of the pin's timers (the window timer id less 0x8000).
constexpr unsigned kPinHudTimer = 101;        // 32869: hides the HUD
constexpr unsigned kPinOcrShowTimer = 102;    // 32870: shows the OCR panel again after a move or zoom
constexpr unsigned kPinShakeTick = 103;       // 32871: shake steps
constexpr unsigned kPinAnimationTimer = 104;  // 32872: next animation frame
constexpr unsigned kPinDeviceTimer = 105;     // 32873: the device's objects, made after the first frame

class WinPin : public AnnotHost, public PinBarLink {
public:
    // The object only; pinImage creates the window. The pixels (premultiplied BGRA of width x height) are kept until
    // the pin's bitmap is made from them, after its first frame.
    explicit WinPin(int x = 0, int y = 0, int width = 0, int height = 0,
                    std::shared_ptr<const std::vector<uint8_t>> bgra = nullptr);
    ~WinPin();

    // Slots of the window base and the annotation host.
    void render() override;
    void onCreated() override;
    void onGetMinMaxInfo(MINMAXINFO* info) override;
    LRESULT onSetCursor() override;
    void onKey(int vk) override;
    int opacityPercent() override { return opacity; }
    void setOpacityPercent(int percent) override { setOpacity(percent); }
    void layoutToolWindows() override;
    void setIdleCursor() override;
    bool stylePreviewAnchor(float* x, float* y, float* size) override;
    bool onRightButtonDown() override;
    bool handlesDoubleClick() override { return true; }
    bool dragWindow(POINT windowPoint) override;
    void endWindowDrag() override;

    // View.
    void zoomTo(float zoom, POINT anchor);
    void applyZoomSize();
    void setOpacity(int percent);
    void setZoomMode(int mode);
    void enterThumbnail(POINT client);
    void exitThumbnail();
    bool animated() const;
    void showFrame(size_t index);
    void startAnimation();
    void pauseAnimation();
    void resumeAnimation();
    // rotate 1 clockwise, -1 counter-clockwise; flipH mirrors left to right, flipV top to bottom.
    void transformImage(int rotate, bool flipH, bool flipV = false);
    void updateHud();
    void buildButtonGlyphs();
    void paintButtons(ID2D1DeviceContext* ctx);
    void hideOcrPanelBriefly();
    void placeOcrPanel();
    void raiseOcrPanel();
    // The largest zoom of a bitmap of that size.
    static float maxZoomFor(int bitmapWidth, int bitmapHeight);

    // Menu and commands.
    void showContextMenu(POINT screen);
    void copyImage();
    void copyAsFile();
    void saveAs() override;
    void restoreAfterDialog(HWND previousForeground, RECT rect);
    void toggleOcrPanel(bool autoCopy);
    void importToImageEditor();
    void toggleFocusMode();
    void toggleTopMost();
    // The context menu's entries as they are shown now.
    std::vector<PinMenu::Item> menuItems();

    // Pointer, keys and edit mode.
    int buttonAt(POINT client) const;
    void updateHover(POINT client);
    void clearHover();
    int resizeEdgesAt(POINT client) const;
    void handleKey(int vk);
    void setEditMode(bool on);
    void endEdit(bool keep) override;
    void ownToolWindows();
    void raiseToolWindows();
    void onTopMostReasserted();
    // Shows the window (SW_SHOW or SW_SHOWNOACTIVATE) with a fresh frame.
    void showWindow(int command);
    // What needs the graphics device (the image's bitmap, the brushes and glyphs, the shape store and the bars).
    // A new pin shows its first frame from the CPU without them; they are made once the UI thread is idle (so the
    // frame reaches the screen first), or at once by the first frame, input or command that needs them. Does
    // nothing once they exist.
    void makeDeviceResources();
    bool deviceResourcesMade() const { return deviceResourcesMade_; }
    void onClosed();

    // The bitmap's pixel size (0 x 0 without one); before the bitmap is made, the size of the pixels it is made from.
    D2D1_SIZE_U bitmapSize() const;
    bool hasLiveShapes() const;
    bool ocrWindowOpen() const;
    // The shape store's undone flags (test and snapshot helper).
    std::vector<bool> undoneFlags() const;

    uint64_t contentHash = 0;
    std::wstring historyId;
    bool closing = false;
    bool dpiChanged = false;
    bool editMode = false;
    bool locked = false;
    bool borderShown = true;
    // The main bar's view of the pin.
    AnnotHost* barAnnotHost() override { return this; }
    bool barBorderShown() const override { return borderShown; }
    void toggleBarBorder() override {
        borderShown = !borderShown;
        InvalidateRect(hwnd, nullptr, FALSE);
    }
    bool hoverOnPin = false;
    bool thumbnail = false;
    bool topMost = true;
    bool focusMode = false;
    bool hiddenByFocus = false;
    bool opacityAdjusting = false;
    bool toolBarPlacedByHand = false;  // set when the user drags the tool bar; edit mode clears it
    int opacity = 100;
    int hudMode = 0;
    Microsoft::WRL::ComPtr<IDWriteTextLayout> hudText;
    int hoveredButton = 0;
    int zoomMode = 0;
    float cropZoom = 1;
    struct {
        int x = 0, y = 0, width = 0, height = 0;
        float zoom = 1;
    } thumbMemory;
    POINT dragPress{};
    bool dragArmed = false;
    bool windowMoved = false;  // the pin's own move flag (AnnotHost::dragMoved belongs to the shapes)
    int resizeEdges = 0;
    POINT resizePress{};
    int startX = 0, startY = 0, startWidth = 0, startHeight = 0;
    float startZoom = 1;
    uint64_t lastPressTick = 0;
    POINT lastPressPoint{};
    uint64_t keyIgnoreUntil = 0;
    uint64_t mouseIgnoreUntil = 0;
    std::unique_ptr<PinAnimation> animation;
    size_t frameIndex = 0;
    bool animationPaused = false;
    size_t snapshotCount = 0;
    std::vector<bool> snapshotUndone;
    bool snapshotValid = false;
    std::unique_ptr<ToolOcr> ocrPanel;
    bool ocrPanelHiddenForMove = false;
    PinShake shake;
    Nimb::Canvas* canvas = nullptr;
    Microsoft::WRL::ComPtr<ID2D1SolidColorBrush> borderBrush, buttonBrush, glyphBrush, hudBrush, hudTextBrush;
    Microsoft::WRL::ComPtr<IDWriteTextLayout> glyphLockClosed, glyphLockOpen, glyphEdit, glyphClose;
    // The content before opacity and the border clip, and the clip's geometry with what it was built for.
    Microsoft::WRL::ComPtr<ID2D1Bitmap1> contentBitmap;
    Microsoft::WRL::ComPtr<ID2D1RoundedRectangleGeometry> clipGeometry;
    float clipWidth = -1, clipHeight = -1, clipRadius = -1;

private:
    // The first frame composed on the CPU from the pixels the pin is made from (or the first frame of its animation)
    // when the look is plain (the image at its own size or fitted into the work area, with its border, no shapes or
    // read-out); false when it is not, or when it could not be shown.
    bool showPlainFirstFrame();
    // The pixels the bitmap is made from, until it is made, and their size.
    std::shared_ptr<const std::vector<uint8_t>> pendingPixels_;
    int pendingWidth_ = 0, pendingHeight_ = 0;
    bool deviceResourcesMade_ = false;
    void subscribeEvents();
    void onPress(POINT p, bool right);
    void onMove(POINT p);
    void onRelease(POINT p, bool right);
    void onWheel(POINT p, float delta);
    void onPinTimer(unsigned id);
    void endPointerGesture();
    bool createBitmap(const uint8_t* bgra, int width, int height);
    bool paintContent(ID2D1DeviceContext* ctx, float W, float H, D2D1_SIZE_U size);
    void paintFace(ID2D1DeviceContext* ctx, float W, float H, float s, float alpha);
    void showOthersHiddenByFocus();
};

// White under every pixel of premultiplied BGRA: colour bytes c become min(255, c + 255 - alpha), alpha 255.
void flattenOntoWhite(std::vector<uint8_t>& pixels);

// Every image pin, in creation order (newest last). A pin leaves it in the queued step after its window closed.
extern std::vector<WinPin*> openPins;
extern int64_t pinIdCounter;


// Reopens the newest closed pin of the pin history that is not open and was not restored yet in this run.
void restoreClosedPin();
// Hides or shows every image pin and clip pin; nothing when there is none.
void togglePinsVisible();
// Every pin takes the border colour of the settings again.
void refreshPinBorderColor();

// A plain pin's frame on the CPU, as its Direct2D frame draws it: the image (premultiplied BGRA of width x height,
// the window's size) clipped to the rounded rectangle of the border, the border (stroke pixels wide, 0 for none, on a
// rectangle inset by half of it, with the corner radius) over it, both at the opacity alpha. A pixel left fully
// transparent keeps alpha 1, so that the window takes the mouse there.
void composePlainPinFrame(const uint8_t* bgra, int width, int height, float stroke, float radius, uint32_t borderRgba,
                          float alpha, uint32_t* out);
