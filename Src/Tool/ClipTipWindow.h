#pragma once
// A small bubble with a caret that names the control under the pointer: never activated, the mouse passes
// through. Placed above or below its anchor inside the work area. The clipboard panel and the translation page
// share it.
#include <windows.h>

#include <string>

#include "Nimb/WinBase.h"

namespace Nimb {
class Canvas;
class Label;
}  // namespace Nimb

class ClipTipWindow : public Nimb::WinBase {
public:
    // A tip window at the given scale (1 when not positive); null when its window cannot be made.
    static ClipTipWindow* make(float scale);

    void render() override;
    void onCreated() override;
    bool onDpiChanged() override { return false; }

    // Shows the text at the anchor (screen pixels); nothing when the same text and anchor are shown already.
    void showAt(const std::wstring& text, const RECT& anchor);
    void hide();

    Nimb::Canvas* canvas = nullptr;
    Nimb::Node* content = nullptr;
    Nimb::Label* label = nullptr;
    bool caretBelow = false;
    std::wstring shownText;
    RECT shownAnchor{};
};

// Width and height in DIPs of the tip window for a text layout of width x height DIPs.
SIZE clipTipSize(float textWidth, float textHeight);
// Top-left corner (screen pixels) of a tip of width x height pixels for the anchor in the work area, and whether it
// sits above the anchor.
POINT placeClipTip(const RECT& anchor, const RECT& work, int width, int height, float scale, bool& above);
