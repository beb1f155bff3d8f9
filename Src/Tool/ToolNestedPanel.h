#pragma once
// The second-level option popup of the style bar: opened by a row's button under (or above) it, with a caret
// pointing at it, it shows one content at a time, chosen by its mode: a slider with its value label, sometimes with
// a colour swatch or icon buttons, or the emoji grid of the number row.
#include <d2d1_1.h>
#include <wrl/client.h>

#include <functional>
#include <memory>
#include <string>

#include "Nimb/Button.h"
#include "Nimb/Canvas.h"
#include "Nimb/PropSlider.h"
#include "Nimb/Tip.h"
#include "Nimb/WinBase.h"

class ToolSub;

class ToolNestedPanel : public Nimb::WinBase {
public:
    enum Mode {
        Closed = 0,
        Corner = 1,
        WmAngle = 2,
        WmOpacity = 3,
        PatinaWm = 4,
        EmojiGrid = 5,
        BoardOpacity = 6,
        MarkerOpacity = 7,
        RectOpacity = 8,
        ShapeSides = 9,
        TextStroke = 10,
    };

    explicit ToolNestedPanel(ToolSub* owner);
    ~ToolNestedPanel() override;

    void render() override;
    void onCreated() override;
    void onGetMinMaxInfo(MINMAXINFO* info) override;

    void showAt(const RECT& workArea, Nimb::Button* anchor, float width, float height);
    void place(const RECT& workArea, Nimb::Button* anchor);
    void replace(const RECT& workArea);
    void close();
    // Hides the window without ending the content (the style bar hides with its popups).
    void hideWindow();
    void resetContent();
    void resetBarLayout();
    void refreshScale();
    PropSlider::Pair addSlider(float min, float max, float value, std::function<void(float)> onChange);
    Nimb::Button* makeIconBtn(const wchar_t* glyph, const std::wstring& tooltip, bool active,
                              std::function<void()> onClick);
    void refreshStrokeSwatch();
    void rebuildPatinaWmRow();

    // The opening of each mode; the rows add their own toggling around them.
    void openCorner(Nimb::Button* anchor);
    void openWmAngle(Nimb::Button* anchor);
    void openWmOpacity(Nimb::Button* anchor);
    void openPatinaWm(Nimb::Button* anchor);
    void openBoardOpacity(Nimb::Button* anchor);
    void openPenOpacity(Nimb::Button* anchor);
    void openRectOpacity(Nimb::Button* anchor);
    void openShapeSides(Nimb::Button* anchor, bool star);
    void openTextStroke(Nimb::Button* anchor);

    // Width of a one-slider popup, DIPs.
    static float sliderPopupWidth();

    float dipWidth = 0, dipHeight = 0;
    ToolSub* owner;
    int mode = Closed;
    Nimb::Node* barNode = nullptr;
    Nimb::Canvas* rootCanvas = nullptr;
    Microsoft::WRL::ComPtr<ID2D1SolidColorBrush> bodyBrush;
    std::unique_ptr<Tip> tip;
    Nimb::Button* anchorButton = nullptr;
    RECT workArea{};
    float caretX = 0;
    bool above = false;
    bool shown = false;
    bool needsRepaint = false;
    bool borderless = false;
    bool star = false;
    Nimb::Slider* slider = nullptr;
    Nimb::Label* valueLabel = nullptr;
    Nimb::Button* strokeButton = nullptr;
    Nimb::Node* strokeRing = nullptr;
    Nimb::Label* strokeSwatch = nullptr;
    std::wstring title;
    bool tipShown = false, sidesPreviewShown = false, markerPreviewShown = false;

private:
    // The shared opening: closes what was shown, sets the mode and title; build then fills the bar node.
    void open(int newMode, Nimb::Button* anchor, const wchar_t* titleKey, float width,
              const std::function<void()>& build);
    void onHover(POINT p);
    void apply();
};
