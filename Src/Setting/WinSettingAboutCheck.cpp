// The About page's update check: the start of a check, the answer about the program's release, the wait for the
// plug-in's release tag, the outcome shown in the status row and the two looks of the check button.
#include <chrono>

#include "Core/AppContext.h"
#include "Core/UpdateCheck.h"
#include "Nimb/Button.h"
#include "Nimb/Lang.h"
#include "Nimb/Runtime/Timer.h"
#include "Nimb/SettingUi.h"
#include "Nimb/Theme.h"
#include "Ocr/OcrComponents.h"
#include "Setting/ProjectLinks.h"
#include "Setting/WinSetting.h"
#include "Setting/WinSettingAbout.h"

using namespace Nimb;
using SettingUi::rgba;

namespace {

// Runs one update check at a time from press to outcome and keeps the button and status row in
// step with it. A check needs two answers, the program's newest tag and the plug-in's tag, which
// can come in either order; whichever completes the pair leads to showCheckResult. If the
// plug-in's tag is still unknown when the program's answer is in, a delayed fallback ends the
// wait. The checkSerial counter ties answers to their check, so starting another makes pending
// ones stale.
constexpr auto kDornFallbackDelay = std::chrono::milliseconds(1500);
constexpr wchar_t kCheckGlyph = 0xE60A, kUpdateGlyph = 0xE65A;

// Takes 0xRRGGBB and appends an opaque alpha byte: 0x5EC322 becomes 0x5EC322FF. Colours already
// written with alpha, such as kRed, must not pass through here.
uint32_t pick(uint32_t light, uint32_t dark) { return (isDarkTheme ? dark : light) << 8 | 0xFF; }
uint32_t successGreen() { return pick(0x5EC322, 0x4ADE80); }
uint32_t mutedColor() { return pick(0xA1A1AA, 0x737373); }
constexpr uint32_t kRed = 0xEF4444FF;

}  // namespace

void WinSettingAbout::onCheckButton() {
    if (!updateMode) {
        startCheck();
        return;
    }
    // The target is copied first because the next line clears it. Leaving update mode before
    // acting means the next press starts a new check.
    bool toApp = updateTargetApp;
    updateMode = updateTargetApp = false;
    refreshCheckButton();
    if (toApp) {
        openShell(kReleasesUrl);
        return;
    }
    auto show = [] { WinSetting::show(SettingPage::Plugins); };
    // TryEnqueue returns false when the queue refuses the work, so the page is then shown
    // directly, as it is without a queue.
    if (!AppContext::instance || !AppContext::instance->dispatcherQueue || !AppContext::instance->dispatcherQueue->TryEnqueue(show)) show();
}

void WinSettingAbout::startCheck() {
    ++checkSerial;
    checking = true;
    checked = checkOk = appUpdate = false;
    // A tag that is already known spares this check the fallback delay.
    dornTagKnown = !latestDornTag().empty();
    dornUpdate = dornTagKnown && isDornUpdateAvailable();
    ocrUpdate = isOcrRuntimeOutdated() || isOcrModelPackOutdated(0) || isOcrModelPackOutdated(1);
    updateMode = updateTargetApp = false;
    refreshCheckButton();
    if (setSpinning) setSpinning(true);
    // Must follow refreshCheckButton, which would put the idle caption back.
    if (checkButtonText) checkButtonText->setText(tr(L"about.checkingBtn"));
    setStatus(tr(L"about.checking"), L"", mutedColor());
    startDornUpdateCheck();
    // The answer comes on the UI thread; the page ignores one for a gone page or an older request.
    std::weak_ptr<bool> alive = aliveToken();
    // The serial is captured by value, so the answer carries the number of its own check even
    // after checkSerial has moved on.
    fetchLatestTagThen(programFeedUrl(), [alive, page = this, serial = checkSerial](bool found, std::wstring tag) {
        if (!alive.expired()) page->onLatestTag(serial, found, tag);
    });
}

void WinSettingAbout::onLatestTag(int requestId, bool found, const std::wstring& tag) {
    if (requestId != checkSerial) return;
    checked = true;
    checkOk = found;
    // A failed fetch short-circuits here, so its tag is never parsed.
    appUpdate = checkOk && parseVersion3(tag) > appFileVersion();
    if (!dornTagKnown) {
        scheduleDornFallback(checkSerial);
        return;
    }
    if (checking && checked) {
        checking = false;
        showCheckResult();
    }
}

void WinSettingAbout::scheduleDornFallback(int serial) {
    std::weak_ptr<bool> alive = aliveToken();
    auto queue = AppContext::instance ? AppContext::instance->dispatcherQueue : nullptr;
    // Does nothing if the page is gone, a newer check has begun, or onDornTag has already finished
    // this one.
    auto finish = [alive, page = this, serial] {
        if (alive.expired() || serial != page->checkSerial) return;
        if (!page->checking || !page->checked || page->dornTagKnown) return;
        page->dornTagKnown = true;
        page->dornUpdate = isDornUpdateAvailable();
        page->checking = false;
        page->showCheckResult();
    };
    if (!queue) {
        finish();
        return;
    }
    // The timer fires on a pool thread, so it only queues the work; the page's fields are touched
    // on the dispatcher's thread.
    Rt::ThreadPoolTimer::CreateTimer([queue, finish](Rt::ThreadPoolTimer&) { queue->TryEnqueue(finish); },
                                     kDornFallbackDelay);
}

void WinSettingAbout::onDornTag() {
    dornTagKnown = true;
    dornUpdate = isDornUpdateAvailable();
    // Before the program's answer the tag is only recorded, and onLatestTag finishes. A tag
    // arriving after the fallback redraws the result.
    if (!checked) return;
    checking = false;
    showCheckResult();
}

void WinSettingAbout::showCheckResult() {
    if (setSpinning) setSpinning(false);
    updateMode = updateTargetApp = false;
    const std::wstring justNow = tr(L"about.justNow");
    auto offer = [&](const wchar_t* key, bool toApp) {
        setStatus(tr(key), justNow, successGreen());
        updateMode = true;
        updateTargetApp = toApp;
    };
    // Order matters: a program update outranks the components, and any offer outranks a failed
    // fetch. With checkOk false but ocrUpdate true, the row shows the OCR offer, not the failure.
    if (dornUpdate && appUpdate) offer(L"about.dornAndAppUpdate", true);
    else if (appUpdate) offer(L"about.appUpdate", true);
    else if (dornUpdate && ocrUpdate) offer(L"about.componentUpdate", false);
    else if (ocrUpdate) offer(L"about.ocrUpdate", false);
    else if (dornUpdate) offer(L"about.dornUpdate", false);
    else if (!checked) setStatus(tr(L"about.notChecked"), L"", mutedColor());
    else if (checkOk) setStatus(tr(L"about.upToDate"), justNow, successGreen());
    else setStatus(tr(L"about.checkFailed"), L"", kRed);
    refreshCheckButton();
}

void WinSettingAbout::leaveUpdateMode() {
    // Refreshing during a check would replace the checking caption with the idle one.
    if (checking) return;
    updateMode = updateTargetApp = false;
    refreshCheckButton();
}

void WinSettingAbout::refreshCheckButton() {
    if (!checkButton || !checkButtonText || !checkButtonIcon) return;
    checkButtonText->setText(tr(updateMode ? L"about.updateNowBtn" : L"about.checkUpdate"));
    checkButtonIcon->setText(std::wstring(1, updateMode ? kUpdateGlyph : kCheckGlyph));
    if (updateMode) {
        checkButton->setBorder(1, rgba(pick(0x86EFAC, 0x1F6B3A)));
        checkButton->setBackground(rgba(pick(0xF0FDF4, 0x14311F)));
        checkButton->setHoverBackground(rgba(pick(0xE4F9EC, 0x1B3F28)));
    } else {
        checkButton->setBorder(1, rgba(pick(0x18181B, 0xFAFAFA)));
        checkButton->setBackground(rgba(pick(0x18181B, 0xFAFAFA)));
        checkButton->setHoverBackground(rgba(pick(0x27272A, 0xE5E5E5)));
    }
    checkButton->setCornerRadius(8);
    refreshCheckButtonColors();
}

void WinSettingAbout::refreshCheckButtonColors() {
    if (!checkButtonText || !checkButtonIcon) return;
    // Hover changes the text colour only in update mode. The plain green already includes its
    // alpha, so it bypasses pick.
    uint32_t color = updateMode ? (checkButtonHovered ? pick(0x248A3D, 0x5BE37A) : 0x34C759FF)
                                : pick(0xFAFAFA, 0x171717);
    checkButtonText->setTextColor(rgba(color));
    checkButtonIcon->setTextColor(rgba(color));
}
