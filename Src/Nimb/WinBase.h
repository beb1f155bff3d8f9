#pragma once
// Base of every top-level window of the program: one window of class "Nimb", its visual tree and the root
// layout node, typed event lists fed by the window procedure, layout and redraw scheduled on WM_PAINT,
// per-monitor DPI, and small helpers (size, position, timers, DWM attributes, the file-open dialog).
#include <windows.h>
#include <shobjidl.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Nimb/Color.h"
#include "Nimb/Dib.h"
#include "Nimb/Runtime/Event.h"
#include "Nimb/Visual.h"

namespace Nimb {

class Node;

class WinBase {
public:
    WinBase();
    // Destroys the window when the owner has not (without firing events), then the node tree.
    virtual ~WinBase();
    WinBase(const WinBase&) = delete;
    WinBase& operator=(const WinBase&) = delete;

    int x = 0, y = 0;
    float width = 0, height = 0;
    float minWidth = 800, minHeight = 600;
    float scale = 1;
    HWND hwnd = nullptr;
    std::wstring title;
    bool trackingMouse = false;
    // The MK_ flags of the last mouse move or button message: which buttons were down when it was sent.
    WPARAM mouseKeys = 0;
    bool maximized = false;
    std::shared_ptr<Compositor> compositor;

    Rt::Event<POINT> mouseMoveEvent;
    Rt::Event<POINT, bool> mouseDownEvent;
    Rt::Event<POINT, bool> mouseUpEvent;
    Rt::Event<POINT> middleDownEvent;
    Rt::Event<POINT> middleUpEvent;
    Rt::Event<POINT, float> wheelEvent;
    Rt::Event<bool*> setCursorEvent;
    Rt::Event<unsigned> keyDownEvent;
    Rt::Event<unsigned> keyUpEvent;
    Rt::Event<unsigned> charEvent;
    Rt::Event<> imeStartEvent;
    Rt::Event<> focusEvent;
    Rt::Event<> blurEvent;
    Rt::Event<unsigned> timerEvent;
    Rt::Event<> sizeEvent;
    Rt::Event<> dpiEvent;
    Rt::Event<> destroyEvent;
    Rt::Event<> maximizeEvent;
    Rt::Event<> minimizeEvent;
    Rt::Event<> restoreEvent;
    Rt::Event<> moveEvent;
    Rt::Event<> captureLostEvent;
    // After every frame that reached the screen: the part of the frame shown again (frame pixels: the window
    // rectangle's for a layered window, else the client area's).
    Rt::Event<RECT> presentedEvent;

    std::unique_ptr<Node> root;
    std::shared_ptr<DesktopWindowTarget> target;
    std::shared_ptr<SurfaceDevice> graphicsDevice;
    bool layoutDirty = true;
    std::vector<Node*> redrawQueue;
    Node* modalNode = nullptr;
    RECT modalRect{};

    // Lays the tree out and applies it; windows that paint more override it and call the base first.
    virtual void render();
    virtual void onCreated() {}
    // True keeps the window's rectangle on a DPI change.
    virtual bool onDpiChanged() { return false; }
    virtual LRESULT hitTest(POINT screen);
    virtual void onGetMinMaxInfo(MINMAXINFO* info);
    virtual LRESULT onSetCursor();

    void create(DWORD exStyle, DWORD style);
    void requestLayout();
    // DIPs; before create they only seed the creation rectangle.
    void setSize(float width, float height);
    void setPosition(int x, int y);
    // Both at once: the window never shows the new size at the old place.
    void setBounds(int x, int y, float width, float height);
    void centerInWorkArea();
    void setTitle(const std::wstring& text);
    // The tick arrives as timerEvent(id); the window timer id is id + 0x8000.
    void setTimer(unsigned elapseMs, unsigned id);
    void disableTransitions();
    void setSquareCorners();
    void enableShadow();
    std::wstring pickOpenFile(const COMDLG_FILTERSPEC* specs, UINT count);
    // A drawing surface of the window's drawing device, or null when no Direct2D device exists.
    std::shared_ptr<DrawingSurface> createDrawingSurface(float width, float height);
    bool isBlockedByModal(Node* node, POINT p) const;
    void handleMouseMove(POINT p);

    // Draws the visual tree (when something changed) and shows the frame on the window. WM_PAINT calls it;
    // code that needs the pixels at once may call it too.
    void present();
    // What a paint does: the layout or the redraws that are due, then present. A window that is not shown yet
    // draws its first frame with it, so that it shows complete from its first moment.
    void drawFrame();
    // Lays out and draws the first frame, then shows the window with the command (SW_SHOWNA and the like): a layered
    // window is on the screen only from its first frame on, and until then a click at its place goes to the window
    // below it.
    void showWithFirstFrame(int showCommand);
    // The opacity (0..1) a layered window's frame is shown with, applied by the system to the kept frame: a change
    // shows the frame again at once without drawing it anew, and at 0 nothing goes out. A window that is not layered
    // applies it to its root visual.
    void setFrameOpacity(float opacity);
    float frameOpacity() const { return frameOpacity_; }
    // Premultiplied 0xAARRGGBB of a pixel of the last frame, in client pixels.
    uint32_t framePixel(int px, int py) const;
    // The window shows its frame with per-pixel alpha (UpdateLayeredWindow): every window without a caption
    // unless it is opaque.
    bool layered = false;
    // Chosen before create: the window covers its whole area with its own pixels, so it is not layered even
    // without a caption.
    bool opaqueFrame = false;
    // Chosen before create: render() writes the frame (ownFrameBits) instead of drawing the visual tree.
    bool drawsOwnFrame = false;
    // The frame of a window that draws its own: top-down premultiplied BGRA of the client size, made when missing
    // or resized (then all of it is due); null for other windows or when it cannot be made.
    uint32_t* ownFrameBits();
    // Takes a frame filled ahead (its pixels kept, all of it due) when it has the client size; false otherwise.
    bool adoptOwnFrame(DibSection& frame);
    // A rectangle of the own frame that changed (client pixels); present shows the rectangles reported since the
    // last present, nothing when none.
    void addOwnFrameDirty(const RECT& rect);

    static LRESULT CALLBACK windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

    // Expires when this object is destroyed: popups and cards that subscribe to its events check it before
    // they unsubscribe.
    std::weak_ptr<bool> aliveToken() const { return alive_; }

private:
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    friend class Node;
    LRESULT handleMessage(UINT msg, WPARAM wParam, LPARAM lParam);
    std::optional<LRESULT> onWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam);
    std::optional<LRESULT> onPointerMessage(UINT msg, WPARAM wParam, LPARAM lParam);
    void onKeyboardMessage(UINT msg, WPARAM wParam, LPARAM lParam);
    void onSize(WPARAM wParam, LPARAM lParam);
    SurfaceDevice* ensureGraphicsDevice();
    // After a lost device: drops the drawing device and the nodes' surfaces, then draws everything again on
    // the new device (the window's own render, then every node's).
    void recreateGraphics();
    // Shows the area of a frame held by source (width x height pixels) on the window.
    void showFrame(HDC source, int width, int height, const RECT& area);
    void presentOwnFrame();
    uint64_t deviceGeneration_ = 0;
    float frameOpacity_ = 1;
    bool frameOpacityDue_ = false;  // the whole frame goes out again with the new opacity
    DibSection ownFrame_;
    RECT ownFrameDirty_{};
    RECT exposed_{};  // what WM_PAINT was asked to paint again
    // The nodes taken out of redrawQueue while WM_PAINT redraws them (a destroyed node leaves a null entry).
    std::vector<Node*> redrawing_;
};

// Far-away point sent as a mouse move when the pointer leaves the window.
constexpr POINT kFarAway{0x7fffffff, 0x7fffffff};

}  // namespace Nimb
