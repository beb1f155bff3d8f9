#pragma once
// The selection of the capture window: the rectangle the user selects or that follows the window or element
// under the pointer, and what is painted around it (dim, frame, handles, information bar, code boxes).
// All coordinates are client pixels of the owner window; sizes that must look alike on every monitor are
// multiplied by the selection scale.
#include <windows.h>
#include <d2d1_1.h>
#include <dwrite.h>
#include <wrl/client.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Capture/CaptureTimers.h"
#include "Nimb/RectHit.h"

namespace Nimb {
class WinBase;
}
class ChromePixels;

// One barcode found in the selection.
struct CodeBox {
    D2D1_RECT_F codeRect{};
    D2D1_RECT_F buttonRect{};
    std::wstring text;
};

// The leading-edge x of a character of a text layout.
bool hitTestTextPositionX(IDWriteTextLayout* layout, UINT32 position, float& x);
// Less the owner's screen position, clamped into the owner's client area.
D2D1_RECT_F screenRectToClient(const RECT& screen, Nimb::WinBase* owner);
// EnumDisplayMonitors callback: appends rcMonitor as floats to the std::vector<D2D1_RECT_F> passed as data.
BOOL CALLBACK appendMonitorRect(HMONITOR monitor, HDC, LPRECT, LPARAM data);

class CutMask {
public:
    template <class T>
    using ComPtr = Microsoft::WRL::ComPtr<T>;

    // Hit codes of hitTest and drag modes.
    enum Hit { HitNone = 0, HitMove = 1, HitLeft = 2, HitTop = 3, HitRight = 4, HitBottom = 5, HitTopLeft = 6,
               HitTopRight = 7, HitBottomRight = 8, HitBottomLeft = 9 };
    // Window timers of the owner (SetTimer ids); the owner's timer handler calls the two steps below.
    static constexpr UINT kHoverAnimationTimer = windowTimerId(HoverAnimation);
    static constexpr UINT kHoverRetryTimer = windowTimerId(HoverRetry);
    static constexpr UINT kHoverLatestTimer = windowTimerId(HoverLatest);

    explicit CutMask(Nimb::WinBase* owner);
    ~CutMask();
    CutMask(const CutMask&) = delete;
    CutMask& operator=(const CutMask&) = delete;

    std::function<void()> onSelectionChanged;
    std::function<bool(const RECT& monitor)> monitorFilter;
    D2D1_RECT_F selection{0, 0, 0, 0};
    float borderWidth = 2;
    bool fixed = false;
    bool showDim = true;
    bool showHandles = true;
    bool showBorder = true;
    bool confineToMonitor = false;
    std::vector<D2D1_RECT_F> monitors;  // screen pixels
    ComPtr<ID2D1SolidColorBrush> dimBrush, borderBrush, textBrush, barBrush, iconBrush, railBrush, fillBrush,
        knobBrush, shadowBrush;
    ComPtr<IDWriteTextLayout> positionLayout, sizeLayout, radiusLabelLayout, lockOnIcon, lockOffIcon, radiusIcon,
        shadowIcon, codeIcon;
    std::vector<CodeBox> codeBoxes;
    int hoveredCodeBox = -1;
    D2D1_RECT_F infoBarRect{}, lockChipRect{}, radiusChipRect{}, radiusSliderRect{}, radiusLabelRect{},
        shadowChipRect{}, shadowSwatchRect{}, separatorRect{};
    float sizeLabelX = 0;
    POINT pressPoint{};
    Nimb::WinBase* owner;
    float infoBarInset = 3;
    int dragMode = HitNone;
    D2D1_RECT_F dragStartRect{};
    POINT dragStartPoint{};
    bool dragMoved = false;
    int labelValues[4] = {-1, -1, -1, -1};
    float layoutScale = -1, codeIconScale = -1;
    float cachedScale = 1;
    RECT cachedScaleRect{};
    bool cachedScaleValid = false;
    float aspectRatio = 0;  // height / width; 0 = not locked
    float cornerRadius = 0;
    float lastCornerRadius = 20;
    int shadowSize = 0;
    int lastShadowSize = 10;
    uint32_t shadowColor = 0x00000040;
    int chipDrag = 0;
    int editField = 0;
    std::wstring editText;
    bool editPristine = false;
    D2D1_RECT_F numberFieldRects[4]{};
    std::wstring positionText, sizeText;  // the texts of the two labels
    ComPtr<ID2D1SolidColorBrush> handleBrush;
    D2D1_RECT_F hoverTarget{0, 0, 0, 0};
    std::vector<D2D1_RECT_F> hoverCandidates;  // innermost first
    int candidateIndex = 0;
    bool hoverLocked = false;
    D2D1_RECT_F hoverLockRect{};
    bool hoverAnimating = false;
    uint64_t lastHoverTime = 0;
    POINT lastHoverPoint{};
    int64_t hoverRequestId = 0;
    bool hoverPartial = false;
    bool hoverMode = false;
    int hoverRetries = 0;
    bool hoverRetryPending = false;
    bool hoverLatestPending = false;  // a move too soon after the last question is asked about later
    POINT hoverLatestPoint{};

    bool hasSelection() const;
    float selectionScale();
    int hitTest(POINT p);
    void beginPress(POINT p);
    int beginDrag(POINT p);
    void dragTo(POINT p);
    bool nudgeDrag(float dx, float dy);
    void cancelDrag();
    bool moveBy(float dx, float dy, const POINT* cursor);
    bool confineRect(D2D1_RECT_F& rect, const POINT* cursor, const D2D1_RECT_F* fallback);
    // The drawing state: the selection spanned by the press point and the pointer.
    void spanTo(POINT p);

    bool requestHover(POINT p, bool force);
    void onHoverResult(const std::vector<RECT>& rects, bool ok, int64_t requestId, bool partial, bool early);
    void cancelHover();
    void setHoverTarget(const D2D1_RECT_F& rect);
    void stopHoverAnimation();
    void stopHoverRetry();
    void stopHoverLatest();
    void hoverAnimationStep();  // timer HoverAnimation
    void hoverRetry();          // timer HoverRetry
    void hoverLatest();         // timer HoverLatest
    // The wheel while nothing is selected: +1 towards outer candidates, -1 inwards; true when the index changed.
    bool stepCandidate(int direction);
    void reset();

    // Information bar, chips and number editing.
    void relayout();
    // The bar's rectangles from the measured label widths.
    void layoutInfoBar(float positionWidth, float sizeWidth);
    ComPtr<IDWriteTextLayout> makeIconLayout(wchar_t glyph, float box);
    void rebuildRadiusLabel();
    // Chip codes: 0 none, 1 lock, 2 rounded corners, 3 radius slider, 4 shadow, 5 shadow colour swatch.
    int chipAt(POINT p);
    bool pressInfoBar(POINT p);
    void setRadiusFromSlider(float x);
    bool pickShadowColor();
    bool isOnNumberField(POINT p);
    // Field 1..4: left, top, width or height of the selection, rounded.
    int numberFieldValue(int field);
    bool beginNumberEdit(POINT p);
    void commitNumberEdit();
    // The four number rectangles from the labels' character positions (done on every paint of the bar).
    void updateNumberFieldRects();
    // Backspace, Tab, Enter and Esc, and the digits, while a number is edited.
    void numberEditKey(int vk);
    void numberEditChar(wchar_t ch);

    void paint(ID2D1DeviceContext* dc, bool withDim);
    void paintDim(ID2D1DeviceContext* dc);
    void paintBorder(ID2D1DeviceContext* dc, bool outside);
    void paintHandles(ID2D1DeviceContext* dc);
    void paintCodeBoxes(ID2D1DeviceContext* dc);
    void paintInfoBar(ID2D1DeviceContext* dc);
    void paintChips(ID2D1DeviceContext* dc);
    void paintShadow(ID2D1DeviceContext* dc);
    // What paint draws without the dim, drawn on the CPU into a frame. Rounded corners, the drop shadow, code
    // boxes and a number being typed are left to Direct2D: canPaintOnCpu is false while any of them shows.
    bool canPaintOnCpu();
    void paintOnCpu(ChromePixels& canvas);
    void clearCodeBoxes();
    int codeBoxAt(POINT p);
    // Bakes the rounded corners and the drop shadow into an output image (which may grow).
    bool applySelectionEffects(std::vector<uint8_t>& bgra, int& width, int& height);

private:
    // Where the numbers lie in the labels of these values at this scale.
    struct NumberOffsets {
        int values[4] = {-1, -1, -1, -1};
        float scale = -1;
        float x0 = 0, x1 = 0, y0 = 0, w1 = 0, h0 = 0;
    } numberOffsets;
    float labelTop(IDWriteTextLayout* layout) const;
    void repaintOwner();
    void changedByUser();
};
