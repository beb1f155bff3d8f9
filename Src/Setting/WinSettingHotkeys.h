#pragma once
// The global hotkeys page: one row per hotkey command with a key button that records a chord, refusal of the chords
// Windows keeps, a question before common editing chords and before taking a chord from another command, and a
// button that restores every default.
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Core/KeyCapture.h"
#include "Nimb/Node.h"
#include "Nimb/Runtime/Event.h"

namespace Nimb {
class Button;
}

// The page's handlers of the window's key, mouse, focus and timer events, shared with the system keys page.
struct KeyPageEvents {
    Nimb::WinBase* window = nullptr;
    Rt::EventToken keyDown{}, keyUp{}, mouseDown{}, timer{}, blur{}, mouseMove{};

    // Routes the window's input to the capture while it runs; onMove runs on every pointer move.
    void subscribe(Nimb::WinBase* owner, std::weak_ptr<bool> alive, KeyCapture* capture, std::function<void()> onMove);
    void unsubscribe();
};

class WinSettingHotkeys : public Nimb::Node {
public:
    explicit WinSettingHotkeys(Nimb::WinBase* window);
    ~WinSettingHotkeys() override;

    KeyCapture keyCapture;
    std::vector<Nimb::Button*> keyButtons;
    std::vector<std::pair<std::wstring, std::wstring>> actionLabels;  // command, row label
    Nimb::Button* restoreButton = nullptr;

    void buildGroup(const std::wstring& caption, const std::vector<std::pair<std::wstring, std::wstring>>& rows,
                    Nimb::Node* parent, bool first);
    void commitChord(const std::wstring& command, const std::vector<std::wstring>& keys);
    void applyShortcut(const std::wstring& command, const std::vector<std::wstring>& keys);
    void refreshRestoreButton();
    void restoreDefaults();
    // The key button of a command, or null.
    Nimb::Button* keyButton(const std::wstring& command) const;

private:
    void refreshAllButtons();
    KeyPageEvents events_;
};

// 1 for a chord Windows keeps for itself, 2 for a common editing or saving chord, else 0.
int reservedChordKind(const std::wstring& chord);
// Modifier mask (Alt 1, Ctrl 2, Shift 4, Win 8) and key code of a chord; false without a key.
bool parseHotkeyChord(const std::wstring& chord, int& mods, int& vk);
// One key with modifiers, or a lone function, PrintScreen, ScrollLock or Pause key.
bool isValidHotkeyChord(const std::vector<std::wstring>& keys);
// Shows the command's chord (or "Click to set") on its button.
void refreshHotkeyButton(Nimb::Button* button, const std::wstring& command);
// The look of a key button: green while it records, else an outlined field.
void styleKeyButton(Nimb::Button* button, bool capturing);
