#pragma once
// The second-level option popup of the style bar: opened by a row's button under (or above) it, with a caret
// pointing at it, it shows one content at a time, chosen by its mode: a slider with its value label, sometimes with
// a colour swatch or icon buttons, or the emoji grid of the number row.
#include <functional>
#include <string>

#include "Nimb/Button.h"
#include "Nimb/PropSlider.h"
#include "Tool/ToolPopup.h"

class ToolNestedPanel : public ToolPopup {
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

    void showAt(const RECT& workArea, Nimb::Button* anchor, float width, float height);
    void place(const RECT& workArea, Nimb::Button* anchor);
    void replace(const RECT& workArea);
    void close();
    // Hides the window without ending the content (the style bar hides with its popups).
    void hideWindow();
    void resetContent();
    void resetBarLayout();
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
    // The number row's emoji grid (344 x 208 DIPs): 28 emoji, the current one marked; a pick sets the emoji.
    void openEmojiGrid(Nimb::Button* anchor);
    void rebuildEmojiGrid();

    // Width of a one-slider popup, DIPs.
    static float sliderPopupWidth();

    float dipWidth = 0, dipHeight = 0;
    int mode = Closed;
    Nimb::Button* anchorButton = nullptr;
    RECT workArea{};
    bool needsRepaint = false;
    bool star = false;
    Nimb::Slider* slider = nullptr;
    Nimb::Label* valueLabel = nullptr;
    Nimb::Button* strokeButton = nullptr;
    Nimb::Node* strokeRing = nullptr;
    Nimb::Label* strokeSwatch = nullptr;
    std::wstring title;
    bool tipShown = false, sidesPreviewShown = false, markerPreviewShown = false;

protected:
    void resizeForScale() override {
        if (dipWidth > 0 && dipHeight > 0) setSize(dipWidth, dipHeight);
    }

private:
    // The shared opening: closes what was shown, sets the mode and title; build then fills the bar node.
    void open(int newMode, Nimb::Button* anchor, const wchar_t* titleKey, float width,
              const std::function<void()>& build);
    void onHover(POINT p);
    void apply();
};
