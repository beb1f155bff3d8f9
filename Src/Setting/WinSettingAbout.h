#pragma once
// The About page: name, version and slogan, the update check with its status line and the check frequency, links
// to the project, configuration import and export, the data folder, and a footer with a signature that lights up
// letter by letter and a community tip.
#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Nimb/Label.h"
#include "Nimb/Node.h"
#include "Nimb/Runtime/Event.h"

namespace Nimb {
class Button;
}
namespace SettingUi {
class HoverTip;
}

// A label that turns about its own centre.
class SpinLabel : public Nimb::Label {
public:
    using Nimb::Label::Label;
    void applyLayout() override;
};

class WinSettingAbout : public Nimb::Node {
public:
    explicit WinSettingAbout(Nimb::WinBase* window);
    ~WinSettingAbout() override;

    // Toolkit timer ids of the page (the window timers are these + 0x8000).
    static constexpr unsigned kSignatureTimer = 20752;  // window timer 53520
    static constexpr unsigned kSpinTimer = 20753;

    // Replaceable by tests: message boxes, the file dialogs, opening addresses and starting the program again.
    static std::function<int(HWND owner, const std::wstring& text, const std::wstring& caption, UINT flags)>
        messageBox;
    static std::function<std::wstring(HWND owner)> chooseImportFile;
    static std::function<std::wstring(HWND owner)> chooseExportFile;
    static std::function<void(const std::wstring& target)> openShell;
    static std::function<bool(const std::wstring& exe, const std::wstring& parameters)> startProgram;

    // Widgets of the check.
    Nimb::Button* checkButton = nullptr;
    Nimb::Label* checkButtonText = nullptr;
    SpinLabel* checkButtonIcon = nullptr;
    std::function<void(bool)> setSpinning;
    Nimb::Node* statusDot = nullptr;
    Nimb::Label* statusText = nullptr;
    Nimb::Label* statusSuffix = nullptr;
    Nimb::Button* frequencySelect = nullptr;
    Nimb::Label* versionPillText = nullptr;

    // State of the check.
    int checkSerial = 0;
    bool checking = false;
    bool checked = false;
    bool checkOk = false;
    bool appUpdate = false;
    bool dornTagKnown = false;
    bool dornUpdate = false;
    bool ocrUpdate = false;
    bool updateMode = false;
    bool updateTargetApp = false;
    bool checkButtonHovered = false;

    Nimb::Node* artBox = nullptr;
    Nimb::Button* communityButton = nullptr;
    Nimb::Label* communityLabel = nullptr;
    Nimb::Button* signatureButton = nullptr;
    std::vector<Nimb::Label*> signatureLetters;
    int litLetters = 0;
    std::unique_ptr<SettingUi::HoverTip> communityTip;
    std::unique_ptr<SettingUi::HoverTip> quoteTip;
    Rt::EventToken dornTagToken{}, timerToken{};
    // The actions of the bottom row (import, export, open data folder).
    std::vector<Nimb::Button*> actionLinks;

    void applyLayout() override;

    void setStatus(const std::wstring& text, const std::wstring& suffix, uint32_t dotColor);
    void onCheckButton();
    void onCheckFrequency(int index);
    // The newest tag of the program's feed (exactly as in the feed) for the check of that serial.
    void onLatestTag(int requestId, bool found, const std::wstring& tag);
    void onDornTag();
    void showCheckResult();
    void refreshCheckButton();
    void refreshCheckButtonColors();
    void leaveUpdateMode();
    void importConfig();
    void exportConfig();
    void resetSignature();
    void showAuthorQuoteNow();
    void showCommunityTip();

private:
    void startCheck();
    void scheduleDornFallback(int serial);
    void onTimer(unsigned id);
    void buildFooter();
    void buildTitle();
    void buildButtonRow();
    void buildStatusRow();
    void buildActionLinks();
    void buildArt();
    void spinStep();
    float spinAngle_ = 0;
    uint64_t spinStart_ = 0;
};

// Starts the program again after an import: same options plus --wait-pid, then this instance quits.
void restartAfterImport(HWND owner);
// Writes an RCDATA resource to the temporary folder; the path, or empty on any failure.
std::wstring writeResourceToTemp(const wchar_t* resourceName, const std::wstring& fileName);
