#pragma once
// One-line hints over the buttons of a toolkit window, shown after a delay in the system tooltip control
// (tracking mode), so they have the system look and may extend outside the window.
#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "Nimb/Button.h"

// Effective DPI of the monitor divided by 96; 1.0 when unknown.
float monitorScale(HMONITOR monitor);

class Tip {
public:
    explicit Tip(Nimb::WinBase* owner);
    ~Tip();
    Tip(const Tip&) = delete;
    Tip& operator=(const Tip&) = delete;

    // Show-delay timer on the owner window; it arrives in the owner's timerEvent less 0x8000.
    static constexpr UINT kTimerId = 0xD100;
    static constexpr UINT kDelayMs = 1000;

    // When set and true for a hovered button, no tip is shown for it.
    std::function<bool(Nimb::Button*)> veto;
    // When set: a screen rectangle the tip stays off when it can (it goes below its anchor instead of above).
    std::function<RECT()> keepClear;
    Nimb::WinBase* owner;
    HWND hwnd = nullptr;
    float fontScale = 0;
    HFONT font = nullptr;
    Nimb::Node* anchor = nullptr;
    std::wstring text;
    float anchorX = 0, anchorY = 0;
    float belowY = 0;
    bool shown = false;
    Rt::EventToken timerToken;
    // Track point less the window's top-left corner while tracking.
    POINT trackInset{0, 0};

    // Shows the text over the button while it is hovered. The tip must outlive the button. Binding a button again
    // changes its text, also of the tip it shows now.
    void bind(Nimb::Button* button, const std::wstring& text);
    void showFor(Nimb::Node* anchor, const std::wstring& text);
    // Screen pixels: the tip's bottom at y centred on x, or below belowY when there is no room above.
    void showAt(Nimb::Node* anchor, float x, float y, float belowY, const std::wstring& text);
    void hide();

private:
    struct BoundText {
        std::weak_ptr<bool> alive;
        std::wstring text;
    };
    std::map<Nimb::Button*, BoundText> texts;
    TTTOOLINFOW toolInfo(const wchar_t* text) const;
    void showNow();
    void updateFont(POINT p);
    SIZE bubbleSize();
    SIZE trackedSize();
    // The size the tip shows the current text at; p is where it is measured when not shown yet.
    SIZE measure(POINT p);
    POINT place(SIZE size) const;
};
