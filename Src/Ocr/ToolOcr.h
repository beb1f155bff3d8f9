#pragma once
// The recognition panel and the decoded-code popup that the capture window holds.
#include <windows.h>

#include <d2d1_1.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Nimb/Runtime/Event.h"
#include "Ocr/OcrResult.h"

namespace Nimb {
class WinBase;
}

#include "Ocr/ToolQrcode.h"

class ToolOcr {
public:
    ToolOcr() = default;
    // The result panel of an image (BGRA, width x height) for an owner window; the window is made by createWindow.
    ToolOcr(Nimb::WinBase* owner, OcrResult result, bool translated, std::vector<uint8_t> image, int width,
            int height);
    HWND hwnd = nullptr;
    bool translateMode = false;
    ~ToolOcr();

    // Lying exactly over a pin: the pin paints its buttons on the panel and takes their clicks.
    bool pinOverlay = false;
    std::function<void(ID2D1DeviceContext*)> overlayPaint;
    std::function<void(POINT)> overlayPointerMove;
    std::function<bool(POINT)> overlayHitTest;
    std::function<bool(POINT)> overlayClick;

    void createWindow(DWORD exStyle, DWORD style);
    // Moves and sizes the panel over the rectangle at that screen origin.
    void placeOver(const D2D1_RECT_F& rect, int originX, int originY);
    // The selected text, else all of it, on the clipboard.
    void copyText();
    // One of the panel's own controls lies under the point (client pixels of the panel).
    bool hitsControl(POINT p) const;

    // What the capture window's recognition and translation drive.
    OcrResult result;  // the result shown
    bool revealPending = true;     // the next non-empty view plays the reveal
    bool skipNextReveal = false;   // the next result arrival shows without the reveal
    bool awaitingTranslation = false;
    bool scanning = false;
    std::vector<OcrLine> pendingLines;  // framed while the translation runs
    std::wstring statusText;  // the status chip's text; empty without a chip
    bool statusIsError = false;
    // Owner's requests: copy (an empty text asks for the whole result) and close (right click).
    std::function<void(const std::wstring&)> onCopyRequest;
    std::function<void()> onCloseRequest;
    // Owner painter under the panel's content, translated by minus the placed rectangle's origin.
    std::function<void(ID2D1DeviceContext*)> paintUnder;
    Rt::Event<> focusEvent;

    void setResult(OcrResult result);
    // The result with paragraph i's translation set over the first line of paragraph i.
    void setTranslatedResult(OcrResult result, std::vector<std::wstring> paragraphs);
    void startScan();
    void stopScan();
    // Ends the scan bar, a held result and the frames of an awaited translation.
    void clearPending();
    void showLineFrames(const std::vector<OcrLine>& lines);
    void animateReveal(bool pendingLoop);
    void showStatus(const std::wstring& text, bool isError);
    void hideStatus();
    // The selected text across the boxes; empty without a selection.
    std::wstring selectedText() const;
};
