#pragma once
// Base of the tool bars (the main bar, the style bar, the scrolling-capture bar and the recording bar): a
// borderless top-most toolkit window that paints its own rounded body into a root canvas and holds its items in a
// row node. A press on the empty body over an edge of the capture selection passes through to the capture window.
#include <d2d1_1.h>
#include <wrl/client.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Nimb/Canvas.h"
#include "Nimb/Tip.h"
#include "Nimb/WinBase.h"

class CaptureSurface;
namespace Nimb {
class Button;
}

class ToolbarWindow : public Nimb::WinBase {
public:
    ToolbarWindow() = default;
    ~ToolbarWindow() override;

    void render() override;
    bool onDpiChanged() override { return false; }
    LRESULT hitTest(POINT screen) override;
    void onGetMinMaxInfo(MINMAXINFO* info) override;

    // Recomputes the items and the window size for the current metrics and scale.
    virtual void relayout() {}
    // The capture window the bar works for, or null.
    virtual CaptureSurface* captureHost() { return nullptr; }
    virtual void hideChildPopups() {}
    virtual void paintBackground(ID2D1DeviceContext* context);
    // The body that paintBackground draws, composed on the CPU for a bar drawn there (width x height premultiplied
    // pixels).
    virtual std::vector<uint32_t> backgroundPixels(int width, int height);

    // Called first by every bar's onCreated: colours, tooltips, body brush, root canvas and the row node (DIPs).
    void setupRoot(float padLeft, float padRight, float top, float bottom);
    // Takes the window's DPI; true when the bar was laid out again for a new scale.
    bool updateDpi();
    // Places the items now when a changed bar was not laid out yet. Its paint lays it out, but the system hands
    // input over before paints: a press right after the items were rebuilt would else meet them unplaced. The paint
    // still lays out and draws the whole bar.
    void placeItemsIfDue();
    // Adds a 34-DIP icon-font button with the bars' look to the row; a click calls onClick.
    Nimb::Button* addBarButton(const wchar_t* glyph, std::function<void()> onClick);
    // Adds the muted 24-DIP grip that the bar is dragged by, rightMargin DIPs before the next item.
    Nimb::Button* addDragHandle(float rightMargin);
    // Shows the window without activating it, or hides it.
    void show();
    void hide();
    bool shown() const;

    Nimb::Canvas* rootCanvas = nullptr;
    Nimb::Node* barNode = nullptr;
    Microsoft::WRL::ComPtr<ID2D1SolidColorBrush> barBrush;
    std::unique_ptr<Tip> tip;
    float barScale = 0;
};

// The drawing tools of the recording and scrolling-capture bars: id, icon glyph and tip key.
struct BarDrawingTool {
    const wchar_t* id;
    const wchar_t* glyph;
    const wchar_t* tip;
};
inline constexpr BarDrawingTool kBarDrawingTools[] = {
    {L"rect", L"\uE632", L"tool.rect"},         {L"arrow", L"\uE637", L"tool.arrow"},
    {L"pen", L"\uE61A", L"tool.pen"},           {L"text", L"\uE622", L"tool.text"},
    {L"number", L"\uE618", L"tool.number"},     {L"mosaic", L"\uE628", L"tool.mosaic"},
    {L"eraser", L"\uE606", L"tool.eraser"},
};

// The bars' button look: size x size DIPs with the margins, rounded, the hover colour, the content centred.
void styleBarButton(Nimb::Button* button, float size, float marginH, float marginV);
// The look at the configured tool-bar size's inner button size, filling the item cell.
void styleGlyphButton(Nimb::Button* button);

// The node or one of its shown descendants is a button, slider or text box under the point (window pixels).
bool hitsInteractiveControl(Nimb::Node* node, POINT point);
// The window's scale from its DPI, else from its monitor; 0 without a window.
float windowDpiScale(HWND hwnd);
