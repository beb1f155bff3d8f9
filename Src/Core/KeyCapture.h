#pragma once
// Records a chord for a key button of the hotkey and command-key pages: the button shows a spinner and the modifiers
// held so far, the global hotkeys pause, and the keyboard hook delivers every key to the recorder and to no other
// program. The finished chord, a request to clear the binding or a cancellation go back through callbacks.
// Also the small helpers the pages use to name keys, join chords and format their messages.
#include <functional>
#include <string>
#include <vector>

namespace Nimb {
class Button;
class Label;
class WinBase;
}  // namespace Nimb

class KeyCapture {
public:
    KeyCapture() = default;
    ~KeyCapture();
    KeyCapture(const KeyCapture&) = delete;
    KeyCapture& operator=(const KeyCapture&) = delete;

    std::vector<int> pressingOrder;  // modifier bits in the order they were first pressed
    Nimb::WinBase* owner = nullptr;
    int timerId = 0;  // toolkit timer of the spinner (the window timer is this + 0x8000)
    std::function<void(const std::wstring& id)> ended;
    std::function<void(const std::wstring& id, const std::vector<std::wstring>& keys)> commit;
    std::function<void(const std::wstring& id)> clear;
    std::function<bool(const std::vector<std::wstring>& keys)> validate;
    std::function<void(Nimb::Button*, bool)> buttonCallback;
    Nimb::Button* button = nullptr;
    std::wstring id;  // the binding being recorded; not empty exactly while a capture runs
    Nimb::Label* spinnerLabel = nullptr;
    Nimb::Label* textLabel = nullptr;
    int spinnerFrame = 0;
    int accumulatedModifiers = 0;

    void setup(Nimb::WinBase* owner, int timerId, std::function<void(const std::wstring&)> ended,
               std::function<void(const std::wstring&, const std::vector<std::wstring>&)> commit,
               std::function<void(const std::wstring&)> clear,
               std::function<bool(const std::vector<std::wstring>&)> validate);
    // Starts recording on the button; on the button that is already recording it ends the capture instead.
    void begin(Nimb::Button* button, const std::wstring& id, std::function<void(Nimb::Button*, bool)> buttonCallback);
    // Ends a running capture with notification.
    void end();
    // Ends a running capture silently (the page is being torn down).
    void reset();
    bool capturing() const { return !id.empty(); }

    // A key-down while capturing, with the modifiers held.
    void onKey(unsigned vk, unsigned mods);
    // Every key from the keyboard hook (UI thread).
    void onHookKey(unsigned vk, bool up, unsigned mods);
    // A key-up that reached the page's own window (when the hook does not swallow keys).
    void onKeyUp();
    // The page's timer event (id less 0x8000).
    void onTimer(unsigned timerId);
    void showProgress(unsigned mods);
    // Names of the modifier bits: first in pressing order, then Win, Ctrl, Alt, Shift.
    std::vector<std::wstring> modifierNames(unsigned mods) const;
};

// The name a captured chord uses for a key ("Ctrl", "F5", "Num7", "PageUp"); empty for keys that are ignored.
std::wstring keyDisplayName(unsigned vk);
// Modifier bits of the keys held now (GetAsyncKeyState).
unsigned asyncModifiers();
// The stored chord text of captured names ("LWin" and "RWin" become "Win").
std::wstring joinChordKeys(const std::vector<std::wstring>& keys);
// Exactly "Ctrl", "Alt", "Shift", "Win", "LWin" or "RWin".
bool isModifierKeyName(const std::wstring& name);
// The language text of key with every "%1" replaced by first, then every "%2" by second.
std::wstring trFormat2(const std::wstring& key, const std::wstring& first, const std::wstring& second);
