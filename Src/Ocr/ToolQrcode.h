#pragma once
// The popup that shows the text of a decoded QR code or barcode beside the code in the capture window: a speech
// bubble above the code (below it when there is no room above) with the text in a read-only box, a copy button,
// and for web links a text that opens the link when clicked.
#include <windows.h>
#include <d2d1.h>
#include <wrl/client.h>

#include <functional>
#include <string>

#include "Nimb/WinBase.h"

class CaptureSurface;
namespace Nimb {
class Button;
class Canvas;
class TextBox;
}  // namespace Nimb

// Where the popup goes for an anchor (owner client pixels) at scale a in an owner ownerWidth pixels wide: the
// body's top-left corner in owner client pixels, the caret's x from the body's left edge, and whether the popup
// sits above the anchor.
struct CodePopupPlacement {
    float x = 0, y = 0, caretX = 0;
    bool above = true;
};
CodePopupPlacement placeCodePopup(const D2D1_RECT_F& anchor, float a, float ownerWidth);

class ToolQrcode : public Nimb::WinBase {
public:
    static constexpr float kBodyWidth = 280, kBodyHeight = 80, kCaretHeight = 6;

    ToolQrcode(CaptureSurface* owner, std::wstring text, bool isLink, D2D1_RECT_F anchor);
    ~ToolQrcode() override;

    void render() override;
    void onCreated() override;
    // Scale, size and position for the anchor.
    void place();

    CaptureSurface* owner = nullptr;
    std::wstring text;
    bool isLink = false;
    D2D1_RECT_F anchor{};
    Nimb::Canvas* canvas = nullptr;
    Nimb::TextBox* textBox = nullptr;
    Nimb::Button* copyButton = nullptr;
    float caretX = 0;
    bool above = true;
    bool hovered = false;
    Nimb::Color textColor;
    POINT pressPoint{};
    bool dragged = false;

private:
    // Runs f on the window thread after the current message, while this popup's capture window still exists:
    // what f does may destroy this popup.
    void afterMessage(std::function<void(CaptureSurface*)> f);
    void openLink();
    Microsoft::WRL::ComPtr<ID2D1SolidColorBrush> bodyBrush_;
};
