#pragma once
// The system keys page: the command keys of the capture, recording and demo scenes by group, read-only boxes for the
// fixed ones, key buttons that record a new key for the others, refusal of keys fixed to another command, a question
// before taking a key from a command of an overlapping scene, and a button that restores every default.
#include <string>
#include <utility>
#include <vector>

#include "Core/KeyCapture.h"
#include "Nimb/Node.h"
#include "Setting/WinSettingHotkeys.h"

namespace Nimb {
class Button;
}

class WinSettingSystemKeys : public Nimb::Node {
public:
    explicit WinSettingSystemKeys(Nimb::WinBase* window);
    ~WinSettingSystemKeys() override;

    KeyCapture keyCapture;
    std::vector<std::pair<std::wstring, Nimb::Button*>> keyButtons;  // the rebindable rows, in display order
    std::wstring captureCommand;
    Nimb::Button* restoreButton = nullptr;
    // The text of each read-only box, by command (for the fixed rows).
    std::vector<std::pair<std::wstring, Nimb::Label*>> fixedLabels;

    void applyChord(const std::wstring& command, const std::vector<std::wstring>& keys);
    void refreshKeyButton(const std::wstring& command);
    void refreshRestoreButton();
    void restoreDefaults();
    Nimb::Button* keyButton(const std::wstring& command) const;

private:
    KeyPageEvents events_;
};

// "Click to set" for no key, "Right Mouse Button" for MouseRight, else the chord.
std::wstring commandKeyLabel(const std::wstring& chord);
// The recorder's validator for the command being recorded.
bool isValidCommandChord(const std::wstring& command, const std::vector<std::wstring>& keys);
