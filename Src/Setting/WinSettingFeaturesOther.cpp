// The recognition and other tabs of the features page: OCR engine, model size and result layout, the translation
// provider; feature tips, previews, silent capture, clipboard encryption and retention, tool-bar alignment, guide
// lines and the depth of the capture trail.
#include <algorithm>
#include <cwctype>

#include "Clipboard/ClipboardStore.h"
#include "Core/Setting.h"
#include "Nimb/Button.h"
#include "Nimb/Host.h"
#include "Nimb/Lang.h"
#include "Nimb/Modal.h"
#include "Nimb/TextBox.h"
#include "Nimb/Theme.h"
#include "Nimb/Util.h"
#include "Nimb/WinBase.h"
#include "Ocr/OcrComponents.h"
#include "Ocr/OcrServices.h"
#include "Plugin/PluginHost.h"
#include "Setting/WinSettingFeatures.h"
#include "Tool/CaptureSurface.h"

using namespace Nimb;
using SettingUi::rgba;

namespace {

Setting* settings() { return Setting::instance; }

// The id is what gets stored; the key only finds the caption in the language table.
struct Provider {
    const wchar_t* id;
    const wchar_t* key;
};
// The list position is never stored, so entries can be reordered without changing a user's choice.
// The first entry is shown for an unknown id, and the count of 6 is repeated in buildTranslate.
constexpr Provider kProviders[6] = {{L"youdao", L"setting.fnTransYoudao"}, {L"baidu", L"setting.fnTransBaidu"},
                                    {L"index", L"setting.fnTransIndex"},   {L"microsoft", L"setting.fnTransMs"},
                                    {L"google", L"setting.fnTransGoogle"}, {L"offline", L"setting.fnTransOffline"}};

// Runs parallel to kTrailKeys. 0 is no trail and -1 is unlimited, while -2 is no depth at all: it
// makes chooseTrailDepth open the dialog for a custom number.
constexpr int kTrailDepths[6] = {0, 3, 5, 10, -2, -1};
constexpr const wchar_t* kTrailKeys[6] = {L"setting.captureTrailNone",   L"setting.captureTrail3",
                                          L"setting.captureTrail5",      L"setting.captureTrail10",
                                          L"setting.captureTrailCustom", L"setting.captureTrailUnlimited"};
// In the order of the drop-down's texts, with -1 for permanent first, since position 0 is also the
// fallback for an unlisted number.
constexpr int kClipRetention[4] = {-1, 7, 30, 60};

// Caption for a depth that the list does not offer: 25 gives "25 张".
std::wstring depthCaption(int n) { return std::to_wstring(n) + L" 张"; }

// A selection row of the other tab: title, tip, a 140-wide drop-down.
Button* otherSelectRow(Node* parent, const wchar_t* title, const wchar_t* tip, const std::vector<std::wstring>& items,
                       int selected, std::function<void(int, const std::wstring&)> onSelect,
                       const std::wstring& caption = {}) {
    // The caption matters when the shown text is not one of the items, as with a custom trail
    // depth; the other callers leave it empty.
    SettingUi::RowRef row = SettingUi::settingRow(parent, tr(title), L"", 32, tr(tip));
    row.row->setMarginBottom(0);
    Button* ddl = SettingUi::selectDdl(row.control, items, selected, std::move(onSelect), false, {}, caption);
    ddl->setWidth(140);
    ddl->setFlexShrink(0);
    return ddl;
}

}  // namespace

Node* pairRow(Node* parent) {
    auto* row = parent->add<Node>();
    row->setFlexDirection(Flex::Row);
    row->setWidthPercent(100);
    return row;
}

// Each half keeps 6 free on its inner side, which leaves a gap of 12 between the two cells of a
// line.
Node* halfCell(Node* row, bool right) {
    auto* cell = row->add<Node>();
    cell->setFlexDirection(Flex::Column);
    cell->setWidthPercent(50);
    if (right)
        cell->setPaddingLeft(6);
    else
        cell->setPaddingRight(6);
    return cell;
}

// ---- recognition tab

void WinSettingFeatures::buildRecognition(Node* tab) {
    SettingUi::tipLabel(tab, tr(L"setting.fnTabOcr"));
    // Relies on tipLabel having just appended its label as the tab's last child. The same holds
    // for the second label below.
    tab->children.back()->setMarginTop(0);
    buildOcr(tab);
    SettingUi::tipLabel(tab, tr(L"setting.fnTabTrans"));
    tab->children.back()->setMarginTop(0);
    buildTranslate(tab);
}

// Offers only engines that can be used on this machine, so the list varies in length. engineValues
// translates a position into the stored number, and the model-size row appears only when there is
// a choice to make.
void WinSettingFeatures::buildOcr(Node* tab) {
    Setting* s = settings();
    std::vector<int> installed;
    // A model pack counts only together with the runtime. Without the runtime the list of
    // installed variants stays empty, whatever packs are present.
    bool runtime = isOcrRuntimeInstalled();
    for (int variant : {0, 1})
        if (runtime && isOcrModelPackInstalled(variant)) installed.push_back(variant);
    std::vector<std::wstring> engineTexts;
    std::vector<int> engineValues;
    if (!installed.empty()) {
        engineTexts.push_back(L"PP-OCRv6");
        engineValues.push_back(0);
    }
    engineTexts.push_back(tr(L"setting.fnOcrSystem"));
    engineValues.push_back(4);
    int engine = s ? s->getFeatureInt(L"ocrEngine", 0) : 0;
    // With a pack installed the values are {0, 4}, so a stored 4 shows position 1. Without one
    // they are {4}: a stored 0 is not found, gives 1, and falls back to position 0, the system
    // engine. The store is not changed by this.
    int shown = int(std::find(engineValues.begin(), engineValues.end(), engine) - engineValues.begin());
    if (shown >= int(engineValues.size())) shown = 0;

    Node* line = pairRow(tab);
    engineSelect = SettingUi::simpleSelectRow(
        halfCell(line, false), tr(L"setting.fnOcrModel"), engineTexts, shown,
        [this, engineValues](int index, const std::wstring&) {
            Setting* s = settings();
            if (!s || index < 0 || index >= int(engineValues.size())) return;
            // Read before the write, so that choosing the same engine again does not rebuild the
            // tab.
            int old = s->getFeatureInt(L"ocrEngine", 0);
            s->setFeatureInt(L"ocrEngine", engineValues[size_t(index)]);
            // The model-size row depends on the engine, so the tab is built anew. That is deferred
            // because this handler belongs to a button which the rebuild destroys.
            if (engineValues[size_t(index)] != old) deferRebuildTab(3);
        });
    SettingUi::simpleSelectRow(halfCell(line, true), tr(L"setting.fnOcrResultMode"),
                               {tr(L"setting.fnOcrResultOverlay"), tr(L"setting.fnOcrResultReflow")},
                               std::clamp(s ? s->getFeatureInt(L"ocrResultMode", 0) : 0, 0, 1),
                               [](int index, const std::wstring&) {
                                   if (Setting* s = settings()) s->setOcrResultMode(index);
                               });

    // After a rebuild the old button is gone, and the row may not be made this time, so the
    // pointer must not keep its former value.
    tierSelect = nullptr;
    // Tests the stored engine, not the shown one. With a single pack there is nothing to choose,
    // so the row is left out.
    if (engine == 0 && installed.size() == 2) {
        Node* tierLine = pairRow(tab);
        SettingUi::RowRef row = SettingUi::settingRow(halfCell(tierLine, false), tr(L"setting.fnOcrTier"), L"", 32,
                                                      tr(L"setting.plugOcrTierTip"));
        int variant = s ? s->getOcrPackVariant() : 0;
        // Both variants are installed here, so the list is {0, 1} and variant 1 shows position 1.
        // Any other number falls back to 0.
        int position = int(std::find(installed.begin(), installed.end(), variant) - installed.begin());
        if (position >= int(installed.size())) position = 0;
        std::vector<std::wstring> names;
        for (int v : installed) names.push_back(v == 0 ? L"轻量" : L"标准");
        tierSelect = SettingUi::selectDdl(row.control, names, position, [installed](int index, const std::wstring&) {
            if (index < 0 || index >= int(installed.size())) return;
            if (Setting* s = settings()) s->setOcrPackVariant(installed[size_t(index)]);
            // Comes after the new variant is stored, so the choice is already in the settings when
            // the runtime is next needed.
            releasePpOcrRuntime();
        });
        tierSelect->setWidth(140);
        tierSelect->setFlexShrink(0);
    }
}

void WinSettingFeatures::buildTranslate(Node* tab) {
    Setting* s = settings();
    std::vector<std::wstring> names;
    for (const Provider& p : kProviders) names.push_back(tr(p.key));
    std::wstring provider = s ? s->getFeatureString(L"translateProvider", L"youdao") : L"youdao";
    // Stays 0 if no id matches, so an unknown provider is shown as the first entry while the
    // stored text is left alone.
    int shown = 0;
    for (int i = 0; i < 6; ++i)
        if (provider == kProviders[i].id) shown = i;

    Node* line = pairRow(tab);
    providerSelect = SettingUi::simpleSelectRow(halfCell(line, false), tr(L"setting.fnTransService"), names, shown,
                                                [](int index, const std::wstring&) {
                                                    // Keeps the table access below within its six
                                                    // entries.
                                                    if (index < 0 || index >= 6) return;
                                                    if (Setting* s = settings())
                                                        s->setFeatureString(L"translateProvider", kProviders[index].id);
                                                });
    SettingUi::simpleToggleRow(halfCell(line, true), tr(L"setting.fnDictMode"),
                               s && s->getFeatureBool(L"translateDictMode", false), [](bool on) {
                                   if (Setting* s = settings()) s->setFeatureBool(L"translateDictMode", on);
                               });
    Node* second = pairRow(tab);
    SettingUi::simpleToggleRow(halfCell(second, false), tr(L"setting.quickNewSession"),
                               s && s->getFeatureBool(L"quickTranslateNewSession", false), [](bool on) {
                                   if (Setting* s = settings()) s->setFeatureBool(L"quickTranslateNewSession", on);
                               });
}

// ---- other tab

void WinSettingFeatures::buildOther(Node* tab) {
    Setting* s = settings();
    // Makes one switch row whose truth is the store and not the button. The tip and the follow-up
    // may be null. The pointer s serves only to show the first state; the click handler fetches
    // the settings anew.
    auto switchRow = [this, s](Node* parent, const wchar_t* title, const wchar_t* key, bool def,
                               std::function<void(bool)> followUp, const wchar_t* tip) {
        SettingUi::RowRef row = SettingUi::settingRow(parent, tr(title), L"", 24, tip ? tr(tip) : std::wstring());
        row.row->setMarginBottom(0);
        auto* toggle = row.control->add<Button>();
        SettingUi::setToggle(toggle, s ? s->getFeatureBool(key, def) : def);
        std::wstring name = key;
        toggle->clickEvent.add([this, name, def, followUp](Button* b) {
            Setting* s = settings();
            if (!s) return;
            // Inverts the stored flag, using the default if it is missing: for featureTips, whose
            // default is true, the first click stores false.
            bool v = !s->getFeatureBool(name.c_str(), def);
            s->setFeatureBool(name.c_str(), v);
            SettingUi::setToggle(b, v);
            // Runs after the write, so a follow-up such as applyFeatureTips can already read the
            // new value.
            if (followUp) followUp(v);
            refreshRestoreButton();
        });
        return toggle;
    };

    Node* first = SettingUi::column(tab);
    featureTipsSwitch =
        switchRow(first, L"setting.featureTips", L"featureTips", true, [](bool) { SettingUi::applyFeatureTips(); },
                  nullptr);
    switchRow(first, L"setting.hotkeyTip", L"hotkeyTip", false, nullptr, nullptr);
    hoverPreviewSwitch = switchRow(
        first, L"setting.hoverPreview", L"hoverPreview", false, [](bool) { PluginHost::sendCommand(L"hoverPreview"); },
        L"setting.hoverPreviewTip");
    switchRow(first, L"setting.rememberToolStyle", L"rememberToolStyle", false, nullptr, nullptr);
    SettingUi::arrangeTwoColumns(first);

    Node* second = pairRow(tab);
    second->setMarginTop(12);
    switchRow(halfCell(second, false), L"setting.silentCapture", L"silentCapture", true, nullptr,
              L"setting.silentCaptureTip");
    switchRow(halfCell(second, true), L"setting.pauseHotkeysFullscreen", L"pauseHotkeysFullscreen", false, nullptr,
              L"setting.pauseHotkeysFullscreenTip");

    Node* third = pairRow(tab);
    third->setMarginTop(12);
    SettingUi::RowRef encrypt = SettingUi::settingRow(halfCell(third, false), tr(L"setting.clipboardEncrypt"), L"", 24,
                                                      tr(L"setting.clipboardEncryptTip"));
    encrypt.row->setMarginBottom(0);
    // Not a switchRow, because this state belongs to the clipboard store, and changing it needs a
    // confirmation and can fail.
    encryptSwitch = encrypt.control->add<Button>();
    SettingUi::setToggle(encryptSwitch, s && ClipboardStore::of(*s).isClipboardEncrypted());
    encryptSwitch->clickEvent.add([this](Button*) { clickEncryptSwitch(); });
    switchRow(halfCell(third, true), L"setting.saveWindowName", L"saveWindowName", false, nullptr,
              L"setting.saveWindowNameTip");

    Node* fourth = pairRow(tab);
    fourth->setMarginTop(12);
    int days = s ? s->getFeatureInt(L"clipboardRetentionDays", -1) : -1;
    // 30 gives position 2. An unlisted number such as 14 gives 4, one past the end, and is shown
    // as permanent without being rewritten.
    int retention = int(std::find(std::begin(kClipRetention), std::end(kClipRetention), days) - std::begin(kClipRetention));
    if (retention >= 4) retention = 0;
    clipRetentionSelect = otherSelectRow(
        halfCell(fourth, false), L"setting.clipboardRetention", L"setting.clipboardRetentionTip",
        {tr(L"setting.clipboardRetentionPermanent"), tr(L"setting.clipboardRetention7"),
         tr(L"setting.clipboardRetention30"), tr(L"setting.clipboardRetention60")},
        retention, [this](int p, const std::wstring&) {
            Setting* s = settings();
            if (!s || p < 0 || p > 3) return;
            int v = kClipRetention[p];
            // Only the three limited periods get through; whatever else the table might hold
            // becomes -1, permanent.
            if (v != 7 && v != 30 && v != 60) v = -1;
            s->setFeatureInt(L"clipboardRetentionDays", v);
            // Needs the new period in the settings first, so that a shorter one takes effect now
            // and not at some later pruning.
            ClipboardStore::of(*s).pruneClipboardHistory();
            refreshRestoreButton();
        });
    alignSelect = otherSelectRow(
        halfCell(fourth, true), L"setting.toolbarAlign", L"setting.toolbarAlignTip",
        {tr(L"setting.alignLeft"), tr(L"setting.alignRight"), tr(L"setting.alignCenter")},
        s ? s->getFeatureInt(L"captureToolbarAlign", 0) : 0, [this](int p, const std::wstring&) {
            Setting* s = settings();
            if (!s) return;
            s->setFeatureInt(L"captureToolbarAlign", std::clamp(p, 0, 2));
            refreshRestoreButton();
            // If a capture is open at this moment, its tool bar moves at once; otherwise the
            // stored value is all that is needed.
            if (CaptureSurface* cap = CaptureSurface::current()) cap->placeToolbar();
        });

    Node* fifth = pairRow(tab);
    fifth->setMarginTop(12);
    guideLinesSwitch = switchRow(
        halfCell(fifth, false), L"setting.captureGuideLines", L"captureGuideLines", false,
        [](bool) {
            if (CaptureSurface* cap = CaptureSurface::current()) {
                cap->requestLayout();
                // The handle is checked because InvalidateRect with a null window would repaint
                // every window on the screen.
                if (cap->hwnd) InvalidateRect(cap->hwnd, nullptr, FALSE);
            }
        },
        L"setting.captureGuideLinesTip");

    int depth = s ? s->getFeatureInt(L"captureTrailDepth", 0) : 0;
    // The values, texts, position and caption are kept as members because chooseTrailDepth and the
    // dialog's callbacks need them after this method has returned.
    trailDepthValues.assign(std::begin(kTrailDepths), std::end(kTrailDepths));
    trailDepthTexts.clear();
    for (const wchar_t* key : kTrailKeys) trailDepthTexts.push_back(tr(key));
    auto found = std::find(trailDepthValues.begin(), trailDepthValues.end(), depth);
    // A stored 5 gives position 2 and -1 gives 5, while a custom 25 is not in the list and gives
    // -1, no position.
    trailDepthIndex = found == trailDepthValues.end() ? -1 : int(found - trailDepthValues.begin());
    // A custom depth gets its own caption, since none of the list's texts fits it.
    if (depth > 0 && depth != 3 && depth != 5 && depth != 10)
        trailDepthCaption = depthCaption(depth);
    else
        trailDepthCaption = trailDepthTexts[size_t(std::max(trailDepthIndex, 0))];
    trailDepthSelect =
        otherSelectRow(halfCell(fifth, true), L"setting.captureTrail", L"setting.captureTrailTip", trailDepthTexts,
                       trailDepthIndex, [this](int p, const std::wstring&) { chooseTrailDepth(p); }, trailDepthCaption);
}

// Changes only what the row displays; the caller has already stored the number. 0 shows position
// 0, 10 shows position 3, a negative number shows the unlimited entry, and 25 shows no position
// with the caption "25 张".
void WinSettingFeatures::setTrailDepthShown(int n) {
    int position = -1;
    std::wstring text;
    if (n == 0) {
        position = 0;
    } else if (n < 0) {
        position = 5;
    } else {
        // Only positive numbers get here, so the -2 entry for the custom choice can never match.
        for (int i = 0; i < 6; ++i)
            if (kTrailDepths[i] == n) position = i;
    }
    text = position >= 0 ? trailDepthTexts[size_t(position)] : depthCaption(n);
    SettingUi::setDdlIndex(trailDepthSelect, position);
    SettingUi::setDdlText(trailDepthSelect, text);
}

void WinSettingFeatures::chooseTrailDepth(int position) {
    if (position < 0 || position > 5) return;
    int v = kTrailDepths[position];
    // The custom entry stores nothing yet; the number is written when the dialog returns one.
    if (v == -2) {
        // Takes the custom entry's text off the button again and shows the recorded caption while
        // the dialog is open.
        SettingUi::setDdlIndex(trailDepthSelect, -1);
        SettingUi::setDdlText(trailDepthSelect, trailDepthCaption);
        std::weak_ptr<bool> alive = aliveToken();
        // Posted, so the drop-down's own selection handler has finished before the dialog opens.
        postToUi([this, alive] {
            if (alive.expired()) return;
            // Neither callback checks whether the page still exists; showTrailDepthDialog does
            // that before it calls one of them.
            showTrailDepthDialog([this](int n) { setTrailDepthShown(n); },
                                 [this] {
                                     SettingUi::setDdlIndex(trailDepthSelect, trailDepthIndex);
                                     SettingUi::setDdlText(trailDepthSelect, trailDepthCaption);
                                 });
        });
        return;
    }
    // Keeps the range the dialog also works in: -1 for unlimited, or 0 to 9999.
    if (Setting* s = settings()) s->setFeatureInt(L"captureTrailDepth", v >= -1 && v <= 9999 ? v : 0);
    refreshRestoreButton();
}

// Asks for a number, stores it and then calls exactly one of the two callbacks, unless the page
// has gone in the meantime, when neither is called and nothing is stored. Both may be empty.
void WinSettingFeatures::showTrailDepthDialog(std::function<void(int)> onValue, std::function<void()> onCancel) {
    SettingUi::ModalOptions options = SettingUi::formLayerOptions(tr(L"setting.captureTrailCustomTitle"));
    // A shared slot between the two callbacks: buildContent puts the text box in, and onResult
    // reads it after this method has long returned. It stays null until the content is built.
    auto box = std::make_shared<TextBox*>(nullptr);
    options.buildContent = [box](Node* card) {
        auto* input = card->add<TextBox>();
        input->setWidthPercent(100);
        input->setHeight(34);
        input->setBorder(1, rgba(theme.border));
        input->setCornerRadius(10);
        input->setBackground(rgba(theme.surface));
        input->setTextColor(rgba(theme.textPrimary));
        input->setPaddingLeft(8);
        input->setPaddingRight(8);
        input->setFontSize(13);
        input->setVerticalCenter(true);
        input->setSingleLine();
        input->setText(L"");
        input->setPlaceholder(tr(L"setting.captureTrailCustomPlaceholder"));
        input->setPlaceholderColor(rgba(isDarkTheme ? 0x737373FF : 0x71717AFF));
        input->setMarginBottom(0);
        *box = input;
    };
    std::weak_ptr<bool> alive = aliveToken();
    options.onResult = [this, alive, box, onValue, onCancel](bool ok) {
        // Comes first because everything after it uses the page, and the text box may have gone
        // with it.
        if (alive.expired()) return;
        std::wstring text = ok && *box ? Nimb::trim((*box)->text(), Nimb::kSpaceTabNewline) : std::wstring();
        // Accepts only the characters 0 to 9 after trimming, so "-5", "1.5" and an empty box are
        // treated like a cancel even when OK was pressed.
        bool digits = !text.empty() && std::all_of(text.begin(), text.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; });
        if (!ok || !digits) {
            if (onCancel) onCancel();
            return;
        }
        long long value = 0;
        for (wchar_t c : text) {
            value = value * 10 + (c - L'0');
            // Stops as soon as the limit is passed, so a long row of digits cannot overflow:
            // "123456" ends at 12345.
            if (value > 9999) break;
        }
        // Up to 9999 the number is taken as it is, and "0012" gives 12; anything larger becomes
        // -1, unlimited.
        int n = value < 10000 ? int(value) : -1;
        if (Setting* s = settings()) s->setFeatureInt(L"captureTrailDepth", n);
        refreshRestoreButton();
        // Called last, when the store already holds the number, because the callback only updates
        // the display.
        if (onValue) onValue(n);
    };
    SettingUi::Modal::show(owner, std::move(options));
}

void WinSettingFeatures::clickEncryptSwitch() {
    Setting* s = settings();
    if (!s) return;
    // The state at the time of the click decides both the question and the target, so the user
    // gets the change that was asked about.
    bool enc = ClipboardStore::of(*s).isClipboardEncrypted();
    std::weak_ptr<bool> alive = aliveToken();
    SettingUi::confirm(
        owner, tr(enc ? L"setting.clipboardEncryptOffConfirm" : L"setting.clipboardEncryptOnConfirm"),
        [this, alive, enc](bool ok) {
            Setting* s = settings();
            if (!ok || !s) return;
            std::wstring error;
            ClipboardStore& store = ClipboardStore::of(*s);
            // The switch is not touched until this succeeds, so after a cancel or a failure it
            // still shows the old state without being set back.
            if (store.setClipboardEncrypt(!enc, error)) {
                // Listeners are told even if the page has been closed, because the stored
                // clipboard has changed either way; only the lines after the check need the page.
                if (store.clipboardChanged) store.clipboardChanged();
                if (alive.expired()) return;
                // Asks the store again instead of assuming the requested state.
                SettingUi::setToggle(encryptSwitch, store.isClipboardEncrypted());
                refreshRestoreButton();
                return;
            }
            // The detailed reason goes to the debug output only; the user sees a general message.
            OutputDebugStringW((L"[Korvane] setClipboardEncrypt failed: " + error + L"\n").c_str());
            // The owner is a member, so it may be read only while the page exists.
            WinBase* window = alive.expired() ? nullptr : owner;
            // Posted so that this dialog's callback returns before the next dialog opens. The page
            // can go in between, hence the second check of the token.
            postToUi([window, alive] {
                if (!alive.expired()) SettingUi::confirm(window, tr(L"setting.clipboardEncryptFailed"), [](bool) {}, {}, {}, true);
            });
        });
}
