#pragma once
// The two small windows of the settings-style pages: a drop-down popup that floats at an anchor node of its owner
// and closes on a click elsewhere, and the speech-bubble hover tip that explains a button.
#include <functional>
#include <memory>
#include <string>

#include "Nimb/Canvas.h"
#include "Nimb/Label.h"
#include "Nimb/ScrollerBox.h"
#include "Nimb/WinBase.h"

namespace Nimb {
class Button;
}

namespace SettingUi {

class Popup : public Nimb::WinBase {
public:
    // width and height in DIPs; the window is made hidden.
    Popup(Nimb::WinBase* owner, float width, float height);
    ~Popup() override;

    std::function<void()> onDismiss;
    HHOOK mouseHook = nullptr;
    Nimb::WinBase* owner;
    Nimb::Node* anchor = nullptr;
    Nimb::Node* secondAnchor = nullptr;
    bool overlapAnchor = false;
    // Pixels at the top of the popup that let clicks through to the window below.
    float passThroughHeight = 0;
    Nimb::ScrollerBox* content = nullptr;
    float dipWidth, dipHeight;
    Rt::EventToken downToken{}, wheelToken{};

    void onCreated() override;
    LRESULT hitTest(POINT screen) override;
    void open();
    void reposition();

    // The popup the mouse hook serves, or null.
    static Popup* current();
    static LRESULT CALLBACK mouseHookProc(int code, WPARAM wParam, LPARAM lParam);

private:
    bool subscribed_ = false;
    std::weak_ptr<bool> ownerAlive_;  // expires with the owner window object
};

// The popup of the open drop-down select (at most one in the process).
std::unique_ptr<Popup>& dropDownHolder();
// Closes the drop-down popup; its destruction is posted to the dispatcher queue when there is an App.
void destroyPopup();
// The screen rectangle of a node of its window, scroll offsets of enclosing scroller boxes subtracted.
RECT nodeScreenRect(Nimb::Node* node);

class HoverTip : public Nimb::WinBase {
public:
    explicit HoverTip(Nimb::WinBase* owner);
    ~HoverTip() override;

    std::function<void()> onHide;
    Nimb::WinBase* owner;
    Nimb::Node* anchor = nullptr;
    Nimb::Node* content = nullptr;
    Nimb::Label* label = nullptr;
    Nimb::Canvas* background = nullptr;
    std::wstring text;
    float caretX = 0;
    bool caretBelow = true;
    bool shown = false;
    bool cursorInside = false;
    bool customBuilt = false;
    bool insetMode = false;
    bool noWrap = false;
    float inset = 12;
    float gap = 4;
    Rt::EventToken ownerMoveToken{}, ownMoveToken{};
    Nimb::ComPtr<ID2D1SolidColorBrush> brush;

    void render() override;
    void onCreated() override;
    void bind(Nimb::Button* button, const std::wstring& text);
    void showFor(Nimb::Node* anchor, const std::wstring& text, bool noWrap = false);
    void moveToAnchor();
    void showSized(float width, float height);
    void place();
    void applyInset();
    bool containsCursor(float margin) const;
    void hide();

private:
    std::weak_ptr<bool> ownerAlive_;  // expires with the owner window object
};

}  // namespace SettingUi
