/*
 * Builds the About page as a column of rows: title, buttons, check status, configuration links and
 * a footer, with a picture placed over the top. The constructor calls the build methods in display
 * order and subscribes to the window's timer, which drives both the spinning icon and the
 * letter-by-letter signature. Buttons lead to the shell, to the configuration import and export,
 * or to the update check, and the static function members carry the calls to dialogs and other
 * programs. The destructor undoes the timers and subscriptions, because the window and the shared
 * tag event outlive the page.
 */
#include "Setting/WinSettingAbout.h"

#include <shellapi.h>
#include <shobjidl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Core/AppContext.h"
#include "Core/FileNames.h"
#include "Core/Setting.h"
#include "Core/TextFile.h"
#include "Core/UpdateCheck.h"
#include "Nimb/Button.h"
#include "Nimb/Files.h"
#include "Nimb/GraphicsDevice.h"
#include "Nimb/ImageBox.h"
#include "Nimb/Lang.h"
#include "Nimb/SettingPopup.h"
#include "Nimb/SettingUi.h"
#include "Nimb/Theme.h"
#include "Nimb/Util.h"
#include "Ocr/OcrComponents.h"
#include "Setting/ConfigTransfer.h"
#include "Setting/ProjectLinks.h"
#include "Setting/WinSetting.h"

using namespace Nimb;
using SettingUi::addLabel;
using SettingUi::rgba;

namespace {

constexpr float kArtWidth = 524, kArtHeight = 192.5512f;
constexpr wchar_t kCheckGlyph = 0xE60A, kUpdateGlyph = 0xE65A, kFeedbackGlyph = 0xE682, kRepoGlyph = 0xE67B,
                  kFolderGlyph = 0xE61C, kChangelogGlyph = 0xE637;
// Length of one full turn of the check icon in milliseconds; spinStep derives the angle from it.
constexpr unsigned kSpinPeriodMs = 900;
const wchar_t kSignature[] = L"Made with care by the Korvane team";
const wchar_t kCommunityTitle[] = L"扫码加入腾讯频道";
const wchar_t kCommunityBody[] = L"欢迎加入频道反馈问题和建议。";
const wchar_t kCommunityGroup[] = L"用户交流群";

// Appends full opacity to an RGB value: the light text colour 0x09090B becomes 0x09090BFF. The two
// constant colours further down already include their opacity byte.
uint32_t pick(uint32_t light, uint32_t dark) { return (isDarkTheme ? dark : light) << 8 | 0xFF; }
uint32_t textColor() { return pick(0x09090B, 0xFAFAFA); }
uint32_t secondaryColor() { return pick(0x71717A, 0xA3A3A3); }
uint32_t mutedColor() { return pick(0xA1A1AA, 0x737373); }
uint32_t dividerColor() { return pick(0xE7E4E4, 0x222222); }
uint32_t neutralFill() { return pick(0xFFFFFF, 0x171717); }
uint32_t neutralHover() { return pick(0xF5F4F4, 0x262626); }
uint32_t primaryFill() { return pick(0x18181B, 0xFAFAFA); }
uint32_t primaryHover() { return pick(0x27272A, 0xE5E5E5); }
uint32_t primaryText() { return pick(0xFAFAFA, 0x171717); }
uint32_t accentBorder() { return pick(0x86EFAC, 0x1F6B3A); }
uint32_t accentFill() { return pick(0xF0FDF4, 0x14311F); }
uint32_t successGreen() { return pick(0x5EC322, 0x4ADE80); }
constexpr uint32_t kFixedGreen = 0x34C759FF;
constexpr uint32_t kRed = 0xEF4444FF;

Node* makeAboutRow(Node* page) {
    auto* row = page->add<Node>();
    row->setWidthPercent(100);
    row->setFlexDirection(Flex::Row);
    row->setJustifyContent(Flex::JustifyCenter);
    row->setAlignItems(Flex::AlignCenter);
    return row;
}

// outText, when given, receives the label so that the caller can change the text later; the pill
// remains its owner through the node tree.
Node* makeVersionPill(Node* parent, const std::wstring& text, bool accent, Label** outText = nullptr) {
    auto* pill = parent->add<Node>();
    pill->setHeight(22);
    pill->setCornerRadius(999);
    pill->setPadding(10, 0, 10, 0);
    pill->setBorder(1, rgba(accent ? accentBorder() : dividerColor()));
    pill->setBackground(rgba(accent ? accentFill() : neutralFill()));
    pill->setJustifyContent(Flex::JustifyCenter);
    pill->setAlignItems(Flex::AlignCenter);
    auto* label = pill->add<Label>();
    label->setText(text);
    label->setFontSize(11.5f);
    label->setTextColor(rgba(accent ? kFixedGreen : secondaryColor()));
    if (outText) *outText = label;
    return pill;
}

// The button's own label is emptied and replaced by a separate icon and text, which can then be
// coloured and rotated independently. The optional out pointers give the caller access to both;
// they stay valid as long as the button does.
Button* iconButton(Node* parent, wchar_t glyph, const std::wstring& text, bool primary, std::function<void()> onClick,
                   Label** outText = nullptr, SpinLabel** outIcon = nullptr) {
    auto* button = parent->add<Button>();
    button->label->setText(L"");
    button->setHeight(36);
    button->setCornerRadius(8);
    button->setPadding(16, 0, 16, 0);
    button->setFlexDirection(Flex::Row);
    button->setJustifyContent(Flex::JustifyCenter);
    button->setAlignItems(Flex::AlignCenter);
    uint32_t content = primary ? primaryText() : textColor();
    button->setBorder(1, rgba(primary ? primaryFill() : dividerColor()));
    button->setBackground(rgba(primary ? primaryFill() : neutralFill()));
    button->setHoverBackground(rgba(primary ? primaryHover() : neutralHover()));
    auto* icon = button->add<SpinLabel>();
    icon->setFontFamily(L"font_family");
    icon->setText(std::wstring(1, glyph));
    icon->setFontSize(15);
    icon->setMarginRight(7);
    icon->setTextColor(rgba(content));
    auto* label = button->add<Label>();
    label->setText(text);
    label->setFontSize(13);
    label->setTextColor(rgba(content));
    if (onClick) button->clickEvent.add([onClick](Button*) { onClick(); });
    if (outText) *outText = label;
    if (outIcon) *outIcon = icon;
    return button;
}

// A plain text button: transparent, no border, no hover fill.
Button* bareButton(Node* parent) {
    auto* button = parent->add<Button>();
    button->label->setText(L"");
    button->setBackground(Color{});
    button->setHoverBackground(Color{});
    button->setPaddingAll(0);
    button->setFlexDirection(Flex::Row);
    button->setAlignItems(Flex::AlignCenter);
    return button;
}

Button* makeActionLink(Node* row, const std::wstring& text, const wchar_t* glyph, bool first,
                       std::function<void()> onClick) {
    auto* button = row->add<Button>();
    button->label->setText(L"");
    button->setHeight(22);
    button->setCornerRadius(6);
    button->setPadding(6, 0, 6, 0);
    // The negative margin of the first link cancels its inner padding of 6, so its text, not its
    // hover box, lines up with the left edge of the row.
    button->setMarginLeft(first ? -6.f : 2.f);
    button->setFlexDirection(Flex::Row);
    button->setJustifyContent(Flex::JustifyCenter);
    button->setAlignItems(Flex::AlignCenter);
    button->setBackground(Color{});
    button->setHoverBackground(rgba(neutralHover()));
    Label* label = addLabel(button, text, 11.5f, mutedColor());
    Label* icon = nullptr;
    if (glyph) {
        icon = addLabel(button, glyph, 14, mutedColor());
        icon->setFontFamily(L"font_family");
        icon->setMarginLeft(5);
    }
    // Copies the two label pointers. Both labels are children of the button whose events hold this
    // function, so they live as long as it can be called; the icon may be null.
    auto paint = [label, icon](uint32_t color) {
        label->setTextColor(rgba(color));
        if (icon) icon->setTextColor(rgba(color));
    };
    button->hoverEnterEvent.add([paint](Button*) { paint(primaryFill()); });
    button->hoverLeaveEvent.add([paint](Button*) { paint(mutedColor()); });
    if (onClick) button->clickEvent.add([onClick](Button*) { onClick(); });
    return button;
}

// Shows the system's open dialog for a single JSON file and returns its path. The calls are
// chained, so the first failure ends the sequence. Cancelling makes Show fail too, and callers see
// the same empty string for a cancel and for an error.
std::wstring pickImportFileDialog(HWND owner) {
    ComPtr<IFileOpenDialog> dialog;
    ComPtr<IShellItem> item;
    PWSTR path = nullptr;
    FILEOPENDIALOGOPTIONS options = 0;
    COMDLG_FILTERSPEC spec{L"JSON (*.json)", L"*.json"};
    if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_ALL, IID_PPV_ARGS(&dialog))) ||
        FAILED(dialog->GetOptions(&options)) ||
        FAILED(dialog->SetOptions(options | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST | FOS_FILEMUSTEXIST)) ||
        FAILED(dialog->SetFileTypes(1, &spec)) || FAILED(dialog->SetFileTypeIndex(1)) ||
        FAILED(dialog->Show(owner)) || FAILED(dialog->GetResult(&item)) ||
        FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &path)))
        return {};
    std::wstring out = path ? path : L"";
    // GetDisplayName hands over memory that the caller has to release, so the text is copied
    // first.
    CoTaskMemFree(path);
    return out;
}

HWND ownerOf(Node* node) { return node && node->window ? node->window->hwnd : nullptr; }

// Runs the work later on the dispatcher queue, or immediately when there is no queue or it refuses
// the work. Callers must therefore cope with both.
void postToQueue(std::function<void()> work) {
    if (AppContext::instance && AppContext::instance->dispatcherQueue && AppContext::instance->dispatcherQueue->TryEnqueue(work)) return;
    work();
}

}  // namespace

// Dialogs, the shell and program starts go through replaceable function members. The page's
// handlers call these members, so assigning another function changes what they do without touching
// the handlers.
std::function<int(HWND, const std::wstring&, const std::wstring&, UINT)> WinSettingAbout::messageBox =
    [](HWND owner, const std::wstring& text, const std::wstring& caption, UINT flags) {
        return MessageBoxW(owner, text.c_str(), caption.c_str(), flags);
    };
std::function<std::wstring(HWND)> WinSettingAbout::chooseImportFile = pickImportFileDialog;
std::function<std::wstring(HWND)> WinSettingAbout::chooseExportFile = [](HWND owner) {
    return showSaveFileDialog(owner, L"json", L"Korvane-config.json", L"");
};
std::function<void(const std::wstring&)> WinSettingAbout::openShell = [](const std::wstring& target) {
    ShellExecuteW(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
};
std::function<bool(const std::wstring&, const std::wstring&)> WinSettingAbout::startProgram =
    [](const std::wstring& exe, const std::wstring& parameters) {
        SHELLEXECUTEINFOW info{};
        info.cbSize = sizeof info;
        info.lpFile = exe.c_str();
        info.lpParameters = parameters.c_str();
        info.nShow = SW_SHOWNORMAL;
        // The result matters to restartAfterImport, which ends the running program only after the
        // new one has started.
        return ShellExecuteExW(&info) != FALSE;
    };

void SpinLabel::applyLayout() {
    Label::applyLayout();
    // The centre depends on the size, so it is set again after each layout; with an outdated one
    // the icon would wobble instead of turning in place.
    visual->setCenterPoint(Vec3{width / 2, height / 2, 0});
}

// Copies an embedded resource to a file in the temp folder, for loaders that need a path. Returns
// the path, or an empty string on failure. The caller deletes the file, and an existing file of
// that name is overwritten.
std::wstring writeResourceToTemp(const wchar_t* resourceName, const std::wstring& fileName) {
    HMODULE module = GetModuleHandleW(nullptr);
    HRSRC resource = FindResourceW(module, resourceName, RT_RCDATA);
    if (!resource) return {};
    HGLOBAL loaded = LoadResource(module, resource);
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    DWORD size = SizeofResource(module, resource);
    if (!bytes || size == 0) return {};
    wchar_t temp[MAX_PATH + 1]{};
    DWORD n = GetTempPathW(MAX_PATH, temp);
    // GetTempPathW returns 0 on failure and the needed size when the buffer is too small, so both
    // cases are rejected before the text is used.
    if (n == 0 || n > MAX_PATH) return {};
    std::wstring path = std::wstring(temp) + fileName;  // the folder ends in a separator
    FILE* file = _wfopen(path.c_str(), L"wb");
    if (!file) return {};
    bool ok = fwrite(bytes, 1, size, file) == size;
    // fclose stands on the left so that it runs even after a failed write. Its own result counts
    // too, because buffered data may reach the disk only then.
    ok = fclose(file) == 0 && ok;
    if (!ok) {
        // A partly written file is removed so that nobody loads a truncated picture.
        DeleteFileW(path.c_str());
        return {};
    }
    return path;
}

// Starts a new instance first and only then ends this one, announcing the exit before the message
// loop is told to quit. If the start fails, the program keeps running and shows a message instead.
void restartAfterImport(HWND owner) {
    std::wstring exe = ownExePath();
    if (!exe.empty() && WinSettingAbout::startProgram(exe, buildRestartArgs(false))) {
        if (AppContext::instance) AppContext::instance->exitEvent.invoke();
        PostQuitMessage(0);
        return;
    }
    WinSettingAbout::messageBox(owner, tr(L"about.importDone"), tr(L"about.sysTip"), MB_OK | MB_ICONEXCLAMATION);
}

WinSettingAbout::WinSettingAbout(WinBase* owner) : Node(owner) {
    setFlexDirection(Flex::Column);
    setWidthPercent(100);
    YGNodeStyleSetMinWidth(yogaNode, 0);
    // The handlers capture this, so each of them first checks a token that expires with the page.
    auto alive = aliveToken();
    if (window) timerToken = window->timerEvent.add([this, alive](unsigned id) {
        if (!alive.expired()) onTimer(id);
    });

    buildTitle();
    buildButtonRow();
    buildStatusRow();
    // This event does not belong to the page, so the token is kept and the destructor uses it to
    // unsubscribe.
    dornTagToken = latestDornTagEvent().add([this, alive] {
        if (!alive.expired()) onDornTag();
    });
    buildActionLinks();
    buildFooter();
    buildArt();
}

// The name, the version pills and the slogan.
void WinSettingAbout::buildTitle() {
    Node* titleRow = makeAboutRow(this);
    titleRow->setMarginTop(96.5512f);
    Label* title = addLabel(titleRow, L"Korvane", 56, textColor());
    title->setFontFamily(L"Segoe UI");
    title->textNode->setSemiBold();

    Node* versionRow = makeAboutRow(this);
    versionRow->setMarginTop(18);
    Version3 version = appFileVersion();
    // The label of the number pill is kept in versionPillText; the second pill has fixed text and
    // needs no pointer.
    makeVersionPill(versionRow, formatWide3Ints(L"v%d.%d.%d", version[0], version[1], version[2]), false,
                    &versionPillText);
    makeVersionPill(versionRow, L"Mirn beta", true)->setMarginLeft(9);

    Node* sloganRow = makeAboutRow(this);
    sloganRow->setMarginTop(16);
    addLabel(sloganRow, tr(L"about.slogan"), 13.5f, textColor());
}

// Check for updates (its icon spins while a check runs), feedback and the repository.
void WinSettingAbout::buildButtonRow() {
    Node* buttonRow = makeAboutRow(this);
    // An automatic top margin absorbs the free height of the column, which pushes this row and
    // those after it to the bottom of the page.
    YGNodeStyleSetMarginAuto(buttonRow->yogaNode, YGEdgeTop);
    checkButton = iconButton(buttonRow, kCheckGlyph, tr(L"about.checkUpdate"), true, [this] { onCheckButton(); },
                             &checkButtonText, &checkButtonIcon);
    checkButton->setMarginRight(10);
    // The hover state is stored in a flag and the colours are set in one place,
    // refreshCheckButtonColors, instead of in each handler.
    checkButton->hoverEnterEvent.add([this](Button*) {
        checkButtonHovered = true;
        refreshCheckButtonColors();
    });
    checkButton->hoverLeaveEvent.add([this](Button*) {
        checkButtonHovered = false;
        refreshCheckButtonColors();
    });
    // Starting records the current time and sets a 16 ms timer; stopping kills the timer and turns
    // the icon back to 0 degrees. The function exists only when there is an icon, so callers have
    // to test it first.
    if (checkButtonIcon) setSpinning = [this](bool on) {
        if (!window) return;
        if (on) {
            spinStart_ = GetTickCount64();
            window->setTimer(16, kSpinTimer);
            return;
        }
        // window->setTimer takes the plain timer number, while the direct KillTimer call needs it
        // with 0x8000 added. The same holds for the signature timer.
        if (window->hwnd) KillTimer(window->hwnd, kSpinTimer + 0x8000);
        spinAngle_ = 0;
        checkButtonIcon->visual->setRotationAngleInDegrees(0);
    };
    iconButton(buttonRow, kFeedbackGlyph, tr(L"about.feedback"), false, [] { openShell(kIssuesUrl); })
        ->setMarginRight(10);
    iconButton(buttonRow, kRepoGlyph, tr(L"about.repo"), false, [] { openShell(kRepoUrl); });
}

// The result of the last check and how often checks run.
void WinSettingAbout::buildStatusRow() {
    Node* statusRow = makeAboutRow(this);
    statusRow->setMarginTop(18);
    statusDot = statusRow->add<Node>();
    statusDot->setSize(6, 6);
    statusDot->setCornerRadius(3);
    statusDot->setBackground(rgba(mutedColor()));
    statusDot->setMarginRight(8);
    statusText = addLabel(statusRow, tr(L"about.notChecked"), 12, mutedColor());
    statusSuffix = addLabel(statusRow, L"", 12, mutedColor());
    statusSuffix->setMarginLeft(4);
    // The value doubles as the position in the list below: 0 day, 1 week, 2 month, 3 never. A
    // stored value outside the range is clamped, so 7 reads as never, and without settings the
    // list starts at week.
    int frequency = Setting::instance ? std::clamp(Setting::instance->getUpdateCheckFreq(), 0, 3) : 1;
    frequencySelect = SettingUi::selectDdl(
        statusRow,
        {tr(L"about.checkFreqDay"), tr(L"about.checkFreqWeek"), tr(L"about.checkFreqMonth"),
         tr(L"about.checkFreqNever")},
        frequency, [this](int index, const std::wstring&) { onCheckFrequency(index); }, true);
    frequencySelect->setSize(64, 20);
    frequencySelect->setMarginLeft(10);
    frequencySelect->setFlexShrink(0);
    frequencySelect->setBorderWidth(0);
    frequencySelect->setBackground(Color{});
    frequencySelect->setHoverBackground(rgba(neutralHover()));
    frequencySelect->setTextColor(rgba(mutedColor()));
    frequencySelect->setPadding(4, 0, 4, 0);
    frequencySelect->setCornerRadius(4);
    // The select brings its own child labels, so their size and colour are set here to match the
    // small status line. Children of other types are passed over.
    for (auto& child : frequencySelect->children)
        if (auto* label = dynamic_cast<Label*>(child.get())) {
            label->setFontSize(12);
            label->setTextColor(rgba(mutedColor()));
        }
}

// Import and export of the configuration and the data folder, under a divider.
void WinSettingAbout::buildActionLinks() {
    auto* divider = add<Node>();
    divider->setHeight(1);
    divider->setWidthPercent(100);
    divider->setBackground(rgba(dividerColor()));
    divider->setMarginTop(18);
    divider->setMarginBottom(16);

    auto* actions = add<Node>();
    actions->setWidthPercent(100);
    actions->setFlexDirection(Flex::Row);
    actions->setAlignItems(Flex::AlignCenter);
    // makeActionLink expects zero-terminated text, which a single character is not, so the glyph
    // is wrapped in a string that stays alive.
    static const std::wstring folderGlyph(1, kFolderGlyph);
    actionLinks.push_back(makeActionLink(actions, tr(L"about.importConfig"), nullptr, true, [this] { importConfig(); }));
    actionLinks.push_back(makeActionLink(actions, tr(L"about.exportConfig"), nullptr, false, [this] { exportConfig(); }));
    actionLinks.push_back(makeActionLink(actions, tr(L"about.openDataDir"), folderGlyph.c_str(), false, [] {
        if (Setting::instance) openShell(Setting::instance->dataDir());
    }));
}

// The picture across the page's top, read from the program's resources; an old copy in the data folder goes.
void WinSettingAbout::buildArt() {
    artBox = add<Node>();
    // Taken out of the column's flow, so the picture uses no height; applyLayout places it.
    artBox->setPositionType(Flex::Absolute);
    artBox->setSize(kArtWidth, kArtHeight);
    auto* art = artBox->add<ImageBox>();
    art->setSize(kArtWidth, kArtHeight);
    std::wstring artPath = writeResourceToTemp(L"about", L"Korvane-about-art.png");
    if (!artPath.empty()) {
        // The image is requested in real pixels so that it stays sharp: at a scale of 1.5 the
        // width of 524 becomes 786. A missing or zero scale counts as 1.
        float s = window && window->scale > 0 ? window->scale : 1;
        art->loadFile(artPath, kArtWidth * s, kArtHeight * s);
        DeleteFileW(artPath.c_str());
    }
    if (Setting::instance) DeleteFileW((Setting::instance->dataDir() + L"\\about-art.png").c_str());
}

void WinSettingAbout::buildFooter() {
    auto* footer = add<Node>();
    footer->setWidthPercent(100);
    footer->setFlexDirection(Flex::Row);
    footer->setAlignItems(Flex::AlignCenter);
    footer->setMarginTop(10);
    addLabel(footer, L"Korvane \x00A9 2026 \x00B7", 11.5f, mutedColor())->setMarginRight(4);

    signatureButton = bareButton(footer);
    // Each character, spaces included, gets a label of its own, so onTimer can light them one at a
    // time.
    for (const wchar_t* c = kSignature; *c; ++c) {
        Label* letter = addLabel(signatureButton, std::wstring(1, *c), 11.5f, mutedColor());
        letter->setFlexShrink(0);
        signatureLetters.push_back(letter);
    }
    // Each visit starts again from the muted state. At 100 ms a letter, the 34 characters take
    // about 3.4 seconds before the quote appears.
    signatureButton->hoverEnterEvent.add([this](Button*) {
        resetSignature();
        if (window) window->setTimer(100, kSignatureTimer);
    });
    signatureButton->hoverLeaveEvent.add([this](Button*) {
        if (window && window->hwnd) KillTimer(window->hwnd, kSignatureTimer + 0x8000);
        // If the quote is not showing, the letters are muted at once. If it is, they stay lit
        // until it hides, and its onHide handler mutes them.
        if (!quoteTip || !quoteTip->shown) {
            resetSignature();
            return;
        }
        // The tip stays open while the pointer is over it, so that moving from the signature to
        // the tip does not close it.
        if (quoteTip->anchor == signatureButton && !quoteTip->containsCursor(12)) quoteTip->hide();
    });

    addLabel(footer, L"\x00B7", 11.5f, mutedColor())->setMargin(8, 0, 8, 0);

    Button* changelog = bareButton(footer);
    Label* changelogText = addLabel(changelog, tr(L"about.changelog"), 11.5f, mutedColor());
    Label* changelogIcon = addLabel(changelog, std::wstring(1, kChangelogGlyph), 11, mutedColor());
    changelogIcon->setFontFamily(L"font_family");
    changelogIcon->setMarginLeft(4);
    changelog->hoverEnterEvent.add([changelogText, changelogIcon](Button*) {
        changelogText->setTextColor(rgba(textColor()));
        changelogIcon->setTextColor(rgba(textColor()));
    });
    changelog->hoverLeaveEvent.add([changelogText, changelogIcon](Button*) {
        changelogText->setTextColor(rgba(mutedColor()));
        changelogIcon->setTextColor(rgba(mutedColor()));
    });
    changelog->clickEvent.add([](Button*) { openShell(kReleasesUrl); });

    // An empty node that takes up the remaining width and so moves the community link to the right
    // edge.
    footer->add<Node>()->setFlexGrow(1);

    communityButton = bareButton(footer);
    communityLabel = addLabel(communityButton, tr(L"about.community"), 11.5f, mutedColor());
    communityButton->hoverEnterEvent.add([this](Button*) {
        communityLabel->setTextColor(rgba(textColor()));
        showCommunityTip();
    });
    communityButton->hoverLeaveEvent.add([this](Button*) {
        communityLabel->setTextColor(rgba(mutedColor()));
        if (communityTip && communityTip->shown && communityTip->anchor == communityButton &&
            !communityTip->containsCursor(12))
            communityTip->hide();
    });
}

// The window goes on after the page, so timers that would still fire and the timer handler are
// removed here. The tag event is released even without a window.
WinSettingAbout::~WinSettingAbout() {
    if (window) {
        if (window->hwnd) {
            KillTimer(window->hwnd, kSignatureTimer + 0x8000);
            KillTimer(window->hwnd, kSpinTimer + 0x8000);
        }
        window->timerEvent.remove(timerToken);
    }
    latestDornTagEvent().remove(dornTagToken);
    // Cleared before the tip is destroyed: should that run onHide, resetSignature finds an empty
    // list.
    signatureLetters.clear();
    quoteTip.reset();
    communityTip.reset();
    // The function captures this and must not be kept beyond the page.
    setSpinning = nullptr;
}

void WinSettingAbout::applyLayout() {
    Node::applyLayout();
    if (!artBox || !window) return;
    float artWidth = kArtWidth * (window->scale > 0 ? window->scale : 1);
    // Set after the base layout, so that this offset is the one that remains. It centres the
    // picture on whole pixels: a page 1000 wide at scale 1 gives (1000 - 524) / 2 = 238. The
    // negative top offset moves it 14 pixels above the page's upper edge.
    artBox->visual->setOffset(Vec3{std::round((width - artWidth) / 2), -14, 0});
}

// Handles the page's two timers and ignores other numbers, since the event belongs to the window.
// A signature step lights one letter; the step that lights the last one also stops the timer and
// shows the quote.
void WinSettingAbout::onTimer(unsigned id) {
    if (id == kSpinTimer) {
        spinStep();
        return;
    }
    if (id != kSignatureTimer) return;
    if (litLetters < int(signatureLetters.size())) {
        signatureLetters[size_t(litLetters)]->setTextColor(rgba(textColor()));
        ++litLetters;
    }
    if (litLetters < int(signatureLetters.size())) return;
    if (window && window->hwnd) KillTimer(window->hwnd, kSignatureTimer + 0x8000);
    showAuthorQuoteNow();
}

void WinSettingAbout::spinStep() {
    if (!checkButtonIcon) return;
    // The angle follows the clock and not the number of ticks, so late or dropped ticks do not
    // slow the spin. After 1125 ms the remainder is 225 of 900, which gives 90 degrees.
    uint64_t elapsed = GetTickCount64() - spinStart_;
    spinAngle_ = float(elapsed % kSpinPeriodMs) * 360.f / float(kSpinPeriodMs);
    checkButtonIcon->visual->setRotationAngleInDegrees(spinAngle_);
}

void WinSettingAbout::resetSignature() {
    for (Label* letter : signatureLetters) letter->setTextColor(rgba(mutedColor()));
    // The counter has to return to 0 together with the colours, because onTimer uses it as the
    // index of the next letter.
    litLetters = 0;
}

void WinSettingAbout::showAuthorQuoteNow() {
    if (!window || !window->hwnd || !signatureButton) return;
    POINT cursor{};
    GetCursorPos(&cursor);
    ScreenToClient(window->hwnd, &cursor);
    // The pointer is checked again because it may have left the signature by the time the last
    // letter lights.
    if (!signatureButton->hitTest(cursor)) return;
    if (!quoteTip) {
        quoteTip = std::make_unique<SettingUi::HoverTip>(window);
        // The letters stay lit while the quote is visible and are muted when it hides, for
        // whatever reason it does.
        quoteTip->onHide = [this] { resetSignature(); };
    }
    quoteTip->showFor(signatureButton, tr(L"about.authorQuote"), false);
}

// Shows the tip with the QR code and the channel. The body text is measured on each call, while
// the nodes are built only on the first one and then reused with the colours and picture chosen at
// that time.
void WinSettingAbout::showCommunityTip() {
    if (!window || !window->hwnd) return;
    if (!communityTip) communityTip = std::make_unique<SettingUi::HoverTip>(window);
    SettingUi::HoverTip* tip = communityTip.get();
    float w = 240, h = 0;
    ComPtr<IDWriteTextLayout> layout;
    // The very large limits keep the text on one line, so the measured width is its natural one.
    // If measuring fails, the width of 240 and height of 0 set above are used.
    layout = createTextLayout(kCommunityBody, 12, 100000, 100000);
    DWRITE_TEXT_METRICS metrics{};
    if (layout && SUCCEEDED(layout->GetMetrics(&metrics))) {
        w = std::ceil(metrics.widthIncludingTrailingWhitespace) + 1;
        h = metrics.height;
    }
    if (!tip->hwnd) return;
    // The leave handler of the community button compares this anchor before it hides the tip.
    tip->anchor = communityButton;
    if (!tip->customBuilt && tip->content) {
        tip->customBuilt = true;
        // The tip's ordinary text label is hidden, since the custom row takes its place.
        if (tip->label) tip->label->hide();
        uint32_t titleColor = isDarkTheme ? 0x262626FF : 0xFFFFFFFF;
        uint32_t bodyColor = isDarkTheme ? 0x6A6A6AFF : 0xB5B5B5FF;
        auto* row = tip->content->add<Node>();
        row->setFlexDirection(Flex::Row);
        row->setAlignItems(Flex::AlignStart);
        auto* qr = row->add<ImageBox>();
        qr->setSize(88, 88);
        qr->setFlexShrink(0);
        std::wstring qrPath = isDarkTheme ? writeResourceToTemp(L"qrcode_black", L"Korvane-qrcode-black.png")
                                          : writeResourceToTemp(L"qrcode_white", L"Korvane-qrcode-white.png");
        if (!qrPath.empty()) {
            // The tip is a window of its own, so the picture is sized by the tip's scale and not
            // by the page's.
            float s = tip->scale > 0 ? tip->scale : 1;
            qr->loadFile(qrPath, 88 * s, 88 * s);
            DeleteFileW(qrPath.c_str());
        }
        auto* column = row->add<Node>();
        column->setFlexDirection(Flex::Column);
        column->setFlexShrink(0);
        column->setMarginLeft(12);
        column->setJustifyContent(Flex::JustifyCenter);
        Label* title = addLabel(column, kCommunityTitle, 13, titleColor);
        title->textNode->setSemiBold();
        addLabel(column, kCommunityBody, 12, bodyColor)->setMarginTop(2);
        Label* group = addLabel(column, kCommunityGroup, 13, titleColor);
        group->textNode->setSemiBold();
        group->setMarginTop(14);
        group->setFlexShrink(0);
        Button* link = bareButton(column);
        link->setMarginTop(2);
        link->setJustifyContent(Flex::JustifyStart);
        Label* number = addLabel(link, kCommunityChannel, 12, bodyColor);
        link->hoverEnterEvent.add([number](Button*) { number->setTextColor(rgba(successGreen())); });
        link->hoverLeaveEvent.add([number, bodyColor](Button*) { number->setTextColor(rgba(bodyColor)); });
        // The link lies inside the tip and cannot outlive it, which is why the plain pointer may
        // be captured.
        link->clickEvent.add([tip](Button*) {
            tip->hide();
            openShell(kCommunityUrl);
        });
    }
    // An open tip stays where it is, so hovering over the button again does not make it jump.
    if (!tip->shown) tip->moveToAnchor();
    float padding = tip->inset;
    // The extra 100 is the picture's 88 plus the gap of 12, and the height never falls below the
    // picture. With w 200, h 16 and an inset of 8 the size is 316 by 110: max(86, 88) + 6 + 16.
    tip->showSized(w + 100 + 2 * padding, std::max(h + 70, 88.f) + 6 + 2 * padding);
}

// Sets the three parts of the status line together, so that text and dot colour always match;
// parts that do not exist yet are skipped.
void WinSettingAbout::setStatus(const std::wstring& text, const std::wstring& suffix, uint32_t dotColor) {
    if (statusText) statusText->setText(text);
    if (statusSuffix) statusSuffix->setText(suffix);
    if (statusDot) statusDot->setBackground(rgba(dotColor));
}

void WinSettingAbout::onCheckFrequency(int index) {
    Setting* setting = Setting::instance;
    if (!setting) return;
    const Rt::JsonValue* common = setting->configDoc.find(L"common");
    // A missing section, or one that is not an object, is replaced first, so that the lookup below
    // finds an object to write into.
    if (!common || common->ValueType() != Rt::JsonValueType::Object)
        setting->configDoc.Insert(L"common", Rt::JsonObject());
    setting->configDoc.GetNamedObject(L"common")
        .Insert(L"updateCheckFreq", Rt::JsonValue::CreateNumberValue(double(std::clamp(index, 0, 3))));
    setting->saveConfig();
    // Index 3 means never. For the other choices the scheduled check runs right away, after
    // saving, so it can work with the new setting.
    if (index != 3) runScheduledUpdateChecks();
}

void WinSettingAbout::importConfig() {
    HWND owner = ownerOf(this);
    std::wstring path = chooseImportFile ? chooseImportFile(owner) : std::wstring();
    // An empty path means that the dialog was cancelled or failed, and the import ends without a
    // message.
    if (path.empty()) return;
    Setting* setting = Setting::instance;
    if (!setting || !importConfigFile(*setting, path)) {
        messageBox(owner, tr(L"about.importFailed"), tr(L"about.sysTip"), MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    messageBox(owner, tr(L"about.importOk"), tr(L"about.sysTip"), MB_OK | MB_ICONINFORMATION);
    // The restart is queued so that this click handler can normally finish first. It captures the
    // window handle and not this, because the page may be gone by the time it runs.
    postToQueue([owner] { restartAfterImport(owner); });
}

void WinSettingAbout::exportConfig() {
    HWND owner = ownerOf(this);
    std::wstring path = chooseExportFile ? chooseExportFile(owner) : std::wstring();
    // Cancelling ends quietly. A successful export gives no message either; only a failed one is
    // reported.
    if (path.empty() || !Setting::instance) return;
    if (!exportConfigFile(*Setting::instance, path))
        messageBox(owner, tr(L"about.exportFailed"), tr(L"about.sysTip"), MB_OK | MB_ICONEXCLAMATION);
}
