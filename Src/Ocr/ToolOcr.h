#pragma once
// The OCR result window: a borderless, transparent, always-on-top tool window laid exactly over the picture that
// was recognised (the capture selection, or a whole pin as its OCR panel). It re-typesets the recognised lines
// where they stand, or the translated paragraphs over the recognised ones, or the whole text reflowed on a plain
// panel; it shows a scan bar while the engine runs, reveals the result line by line, pulses the lines while a
// translation runs, selects text across its boxes, copies it, and opens the source picture beside itself.
#include <windows.h>
#include <d2d1_1.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Nimb/WinBase.h"
#include "Ocr/LineImageAnalysis.h"
#include "Ocr/OcrResult.h"
#include "Ocr/ToolQrcode.h"  // the capture window holds both windows

namespace Nimb {
class Button;
class Canvas;
class Label;
class Node;
}  // namespace Nimb
class Tip;
class ToolOcrCompare;

class ToolOcr : public Nimb::WinBase {
public:
    static constexpr UINT kHoverTimer = 0xD200;  // 100 ms, for the window's life
    static constexpr UINT kScanTimer = 0xD300;   // 8 ms, while scanning
    static constexpr uint64_t kMinScanMs = 550;  // a result waits until the scan bar has shown this long

    // The result window of an image (BGRA, rows top-down, width x height) for an owner window; the window itself
    // is made by createWindow.
    ToolOcr(Nimb::WinBase* owner, OcrResult result, bool translated, std::vector<uint8_t> image, int width,
            int height);
    ~ToolOcr() override;

    void render() override;
    void onCreated() override;
    bool onDpiChanged() override { return true; }
    LRESULT hitTest(POINT screen) override;
    void onGetMinMaxInfo(MINMAXINFO* info) override;
    LRESULT onSetCursor() override;

    // Creates the window (for example WS_EX_TOOLWINDOW | WS_EX_TOPMOST, WS_POPUP).
    void createWindow(DWORD exStyle, DWORD style);
    // Lays the window over rect (owner client pixels) of an owner whose client origin is at (originX, originY).
    void placeOver(const D2D1_RECT_F& rect, int originX, int originY);
    void setResult(OcrResult result);
    // paragraphs: the translation of each paragraph of the result, in order.
    void setTranslatedResult(OcrResult result, std::vector<std::wstring> paragraphs);
    void startScan();
    void stopScan();
    void showLineFrames(const std::vector<OcrLine>& lines);
    void animateReveal(bool pendingLoop);
    void clearPending();
    void showStatus(const std::wstring& text, bool isError);
    void hideStatus();
    // The selection, else everything shown, on the clipboard.
    void copyText();
    std::wstring selectedText() const;
    // Text or one of the window's own buttons lies under the point (client pixels).
    bool hitsControl(POINT p) const;
    void rebuildView();

    Nimb::WinBase* owner = nullptr;
    D2D1_RECT_F placeRect{};
    bool placed = false;
    bool embedded = false;  // a pin's panel: no own buttons; the pin's hooks apply
    int32_t placedWidth = 1, placedHeight = 1;
    std::vector<Nimb::Node*> patches;
    std::vector<Nimb::Node*> lineFrames;
    bool revealPending = true;
    bool skipNextReveal = false;
    bool awaitingTranslation = false;
    std::vector<OcrLine> pendingLines;
    bool scanning = false;
    float scanProgress = 0;
    uint64_t scanStartTick = 0;
    Nimb::Node* scanBar = nullptr;
    std::function<void()> deferredResult;
    int32_t generation = 0;
    OcrResult result;
    bool translated = false;
    bool& translateMode = translated;
    bool reflowMode = false;
    std::wstring statusText;
    bool statusIsError = false;
    Nimb::Node* statusPanel = nullptr;
    Nimb::Label* statusLabel = nullptr;
    std::vector<Nimb::Node*> textNodes;
    std::vector<Nimb::Node*> scrollNodes;
    std::vector<float> scrollBaseTops;
    float scrollOffset = 0;
    float scrollMax = 0;
    Nimb::Button* copyButton = nullptr;
    Nimb::Button* compareButton = nullptr;
    bool buttonsShown = false;
    Tip* tip = nullptr;
    int32_t offsetX = 0, offsetY = 0;
    float buildScale = 1;
    int32_t imageWidth = 1, imageHeight = 1;
    bool dragging = false;
    int32_t anchorNode = -1, anchorChar = 0;
    int32_t focusNode = -1, focusChar = 0;
    POINT dragStart{}, dragCurrent{};
    bool rectDrag = false;
    Nimb::Canvas* canvas = nullptr;
    // Below everything: what lies under the window (set before the window is made, in the owner's pixels). The
    // window then never shows through where the system does not compose layered windows.
    std::function<void(ID2D1DeviceContext*)> paintBackdrop;
    Nimb::Canvas* backdrop = nullptr;
    std::function<void(ID2D1DeviceContext*)> paintUnder;
    std::function<void(ID2D1DeviceContext*)> paintOver;
    std::function<void(POINT)> onHover;
    std::function<bool(POINT)> onHitTest;
    std::function<bool(POINT)> onLeftDown;
    // A press the panel has no use for (a right press, or a left one on none of its controls), when set.
    std::function<void(POINT, bool)> onPassPress;
    std::function<void(const std::wstring&)> onCopyRequest;
    std::function<void()> onCloseRequest;
    uint64_t lastClickTick = 0;
    POINT lastClickPoint{};
    std::vector<uint8_t> image;
    uint32_t backgroundColor = 0xFFFFFFF2;
    uint32_t textColor = 0x14181CFF;
    ToolOcrCompare* compareWindow = nullptr;

    // The names the pin panel uses for its hooks.
    bool& pinOverlay = embedded;
    std::function<void(ID2D1DeviceContext*)>& overlayPaint = paintOver;
    std::function<void(POINT)>& overlayPointerMove = onHover;
    std::function<bool(POINT)>& overlayHitTest = onHitTest;
    std::function<bool(POINT)>& overlayClick = onLeftDown;
    std::function<void(POINT, bool)>& overlayPress = onPassPress;

private:
    static constexpr UINT_PTR kPaintSubclass = 0x0C41;
    static LRESULT CALLBACK paintSubclass(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                          DWORD_PTR data);
    // Draws the owner's painters on the full-window canvas.
    void paintOwner();
    void applyPlacement();
    // Shows the result just stored: page colours, pending state and scan bar cleared, the view rebuilt.
    void showArrivedResult();
    void updateScanBar();
    void onScanTick();
    void startReveal();
    void runPendingReveal();
    void onHoverTick();
    void toggleCompare();
    void updateCompareButton();
    Nimb::Button* makeRoundButton(float right, const wchar_t* glyph);
    bool imageUsable() const;
    float scaleX() const;
    float scaleY() const;

    // The view (ToolOcrView.cpp, ToolOcrTranslated.cpp).
    void layoutLines(const std::vector<float>& sizes, const std::vector<uint32_t>& colours,
                     const std::vector<std::vector<ColorRun>>& runs, const std::vector<int32_t>& align);
    void layoutReflowed(const std::vector<uint32_t>& colours, const std::vector<int32_t>& align);
    void layoutFallback(const std::wstring& joined);
    void layoutTranslatedParagraphs(const std::vector<float>& sizes, const std::vector<float>& keptSize,
                                    const std::vector<uint32_t>& colours, const std::vector<int32_t>& align,
                                    float leftQuartile);
    struct TranslatedParagraph;
    struct TranslatedFlow;
    void placeRotatedParagraph(const TranslatedParagraph& paragraph, TranslatedFlow& flow);
    bool placeParagraphOverLines(const TranslatedParagraph& paragraph, const std::vector<uint32_t>& colours,
                                 TranslatedFlow& flow);
    void placeParagraphBox(const TranslatedParagraph& paragraph, bool centred, TranslatedFlow& flow);
    void addScrollNode(Nimb::Node* node, float baseTop);
    void addPatchRect(float l, float t, float r, float b, uint32_t colour);
    void addRotatedPatch(float cx, float cy, float w, float h, float angle, uint32_t colour);
    void addPaddedRotatedPatch(float cx, float cy, float w, float h, float angle, uint32_t colour);
    void addLinePatch(const OcrLine& line, uint32_t colour);
    void clearView();

    // Input (ToolOcrInput.cpp).
    void subscribeInput();
    bool hitContent(POINT p) const;
    bool onButton(POINT p) const;
    std::pair<int32_t, int32_t> hitTextAt(POINT p);
    void updateSelection();
    void clearSelection();
    bool doubleClick(POINT p);
    void onLeftButtonDown(POINT p);
    void onKey(unsigned vk);
    void onWheel(float delta);
    bool mostlyVertical() const;
};
