// The output tab of the features page: history retention and switch, the three file-name templates and the three
// folders, each template and folder in an output row that shows the built-in default as placeholder and stores an
// empty string for it.
#include <shobjidl.h>

#include <algorithm>

#include "Core/FileNames.h"
#include "Core/Setting.h"
#include "Nimb/Button.h"
#include "Nimb/GraphicsDevice.h"
#include "Nimb/Host.h"
#include "Nimb/Label.h"
#include "Nimb/Lang.h"
#include "Nimb/SettingPopup.h"
#include "Nimb/TextBox.h"
#include "Nimb/Theme.h"
#include "Nimb/WinBase.h"
#include "Setting/WinSetting.h"
#include "Setting/WinSettingFeatures.h"

using namespace Nimb;
using SettingUi::rgba;

namespace {

// Can return null, so callers test the result; the stored handlers call it again when they run
// instead of keeping the pointer from the build.
Setting* settings() { return Setting::instance; }

// The kind decides two things: a folder row gets the extra folder button, and a template row
// previews its expanded name on hover.
enum OutputRowKind { TemplateRow = 0, FolderRow = 1 };

// Shared by every output row; recomputed on each build of the tab.
float labelColumnWidth = 150;

// Order and count must match the captions given to the retention row in buildOutput, because the
// chosen index is used directly here. The last entry, -1, goes with the "forever" caption and is
// the fallback for unknown values.
constexpr int kRetentionDays[5] = {1, 3, 7, 30, -1};

// Returns an empty string both on cancel and on failure, and the folder button takes that as no
// change. The calling thread must have COM initialised, otherwise no dialog is created and the
// result is empty.
std::wstring pickFolder(HWND owner, const std::wstring& start) {
    IFileOpenDialog* dialog = nullptr;
    if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&dialog))))
        return {};
    std::wstring chosen;
    FILEOPENDIALOGOPTIONS options = 0;
    // The current options are read first and only added to, so the dialog keeps its defaults.
    // FOS_FORCEFILESYSTEM limits the choice to items with a real path, which SIGDN_FILESYSPATH
    // below depends on.
    if (SUCCEEDED(dialog->GetOptions(&options)) &&
        SUCCEEDED(dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM))) {
        IShellItem* folder = nullptr;
        // A start folder that can't be parsed, for instance because it no longer exists, is
        // skipped and the dialog opens where it would by itself.
        if (!start.empty() && SUCCEEDED(SHCreateItemFromParsingName(start.c_str(), nullptr, IID_PPV_ARGS(&folder)))) {
            dialog->SetFolder(folder);
            folder->Release();
        }
        IShellItem* result = nullptr;
        PWSTR path = nullptr;
        // Show returns a failure code on cancel, so the chain stops there with result and path
        // still null.
        if (SUCCEEDED(dialog->Show(owner)) && SUCCEEDED(dialog->GetResult(&result)) &&
            SUCCEEDED(result->GetDisplayName(SIGDN_FILESYSPATH, &path)) && path)
            chosen = path;
        // The path string belongs to the caller and must be freed here; CoTaskMemFree accepts
        // null.
        CoTaskMemFree(path);
        if (result) result->Release();
    }
    dialog->Release();
    return chosen;
}

uint32_t placeholderColor() { return isDarkTheme ? 0x737373FF : 0x71717AFF; }

Button* rowIconButton(Node* row, const wchar_t* glyph) {
    auto* button = row->add<Button>();
    button->label->setText(glyph);
    button->label->setFontFamily(L"font_family");
    button->label->setFontSize(20);
    button->setSize(32, 32);
    button->setFlexShrink(0);
    button->setCornerRadius(8);
    button->setBorderWidth(0);
    button->setMarginLeft(8);
    // The glyph itself selects the style: the clear button is red on the same red at alpha 0x33,
    // about 20 percent, and any other glyph is black on pale grey. The hover colours repeat the
    // normal ones.
    bool clear = std::wstring(glyph) == L"\uE65B";
    uint32_t text = clear ? 0xFF383CFF : 0x000000FF, fill = clear ? 0xFF383C33 : 0xF5F4F4FF;
    button->setTextColor(rgba(text));
    button->setHoverTextColor(rgba(text));
    button->setBackground(rgba(fill));
    button->setHoverBackground(rgba(fill));
    // Starts hidden; OutputRowState::refreshButtons decides when it appears.
    button->hide();
    return button;
}

// What one row's handlers share. The box's focus handler holds the shared_ptr that keeps this
// alive after outputRow returns, while the other handlers use a raw pointer, so that focus handler
// must stay attached as long as they can run.
struct OutputRowState {
    TextBox* box = nullptr;
    Button* clear = nullptr;
    Button* folder = nullptr;
    std::wstring defaultText;
    // True only while the box holds the default that gaining focus put there and nothing has
    // changed the text since.
    bool filledWithDefault = false;
    std::function<void(const std::wstring&)> onChange;

    void refreshButtons() const {
        // A row at rest that shows just its placeholder has no buttons; focusing the box or giving
        // it a text brings them up.
        bool shown = box->focused || !box->text().empty();
        for (Button* b : {clear, folder})
            if (b) {
                if (shown)
                    b->show();
                else
                    b->hide();
            }
    }
};

// The row's frame and its label cell (with the feature's tip when it has one).
Node* addOutputRowFrame(Node* parent, const std::wstring& label, const wchar_t* featureTipKey) {
    auto* row = parent->add<Node>();
    row->setFlexDirection(Flex::Row);
    row->setWidthPercent(100);
    row->setAlignItems(Flex::AlignCenter);
    YGNodeStyleSetMinWidth(row->yogaNode, 0);
    YGNodeStyleSetMinHeight(row->yogaNode, 0);
    row->setBackground(rgba(theme.surface));
    row->setBorder(1, rgba(theme.border));
    row->setCornerRadius(16);
    row->setPadding(12, 8, 8, 8);
    row->setMarginBottom(12);

    auto* cell = row->add<Node>();
    // The same width in each row lines the boxes up, so buildOutput has to set labelColumnWidth
    // before it adds the first row.
    cell->setWidth(labelColumnWidth);
    cell->setFlexShrink(0);
    cell->setFlexDirection(Flex::Row);
    cell->setAlignItems(Flex::AlignCenter);
    Label* text = SettingUi::addLabel(cell, label, 13, theme.textPrimary);
    text->setFlexShrink(0);
    if (featureTipKey) SettingUi::addFeatureTip(cell, tr(featureTipKey));
    return row;
}

// The text box, empty while the value is the default (which shows as the placeholder).
TextBox* addOutputBox(Node* row, const std::wstring& value, const std::wstring& defaultText) {
    auto* box = row->add<TextBox>();
    box->setHeight(32);
    // Zero base width plus grow lets the box take whatever the label and the visible buttons
    // leave; the zero minimum lets it shrink below the width of its text.
    box->setWidthPercent(0);
    box->setFlexGrow(1);
    box->setFlexShrink(1);
    YGNodeStyleSetMinWidth(box->yogaNode, 0);
    box->setCornerRadius(8);
    box->setBorder(1, rgba(theme.border));
    box->setBackground(rgba(theme.surface));
    box->setTextColor(rgba(theme.textPrimary));
    box->setPaddingLeft(8);
    box->setPaddingRight(8);
    box->setFontSize(13);
    box->setVerticalCenter(true);
    box->setMarginLeft(12);
    box->setPlaceholder(defaultText);
    box->setPlaceholderColor(rgba(placeholderColor()));
    // A stored value that equals the default looks the same as nothing stored; the setting itself
    // isn't rewritten here.
    box->setText(value.empty() || value == defaultText ? std::wstring() : value);
    return box;
}

// Focus fills an empty box with the default to edit; leaving it empties a box that still holds the default and
// stores anything else. Typing keeps the buttons and the height in step.
void followOutputBoxEdits(const std::shared_ptr<OutputRowState>& state) {
    TextBox* box = state->box;
    OutputRowState* s = state.get();
    box->focusChangedEvent.add([state](TextBox* b, bool focused) {
        if (focused) {
            if (b->text().empty()) {
                // The text goes in before the flag is set, because the text-changed handler clears
                // the flag and would otherwise undo it.
                b->setText(state->defaultText);
                state->filledWithDefault = true;
            } else {
                state->filledWithDefault = false;
            }
            state->refreshButtons();
            b->fitHeight(112, 32);
            return;
        }
        bool changed = false;
        // An untouched fill is taken back without storing anything, since the box was empty when
        // it got the focus.
        if (state->filledWithDefault) {
            state->filledWithDefault = false;
            b->setText(L"");
        } else if (b->text() == state->defaultText) {
            b->setText(L"");
        } else {
            // Reached even when the text was not edited, in which case the same value is stored
            // once more. A box the user emptied stores the empty string and so returns to the
            // default.
            changed = true;
        }
        // The buttons go on the next turn, so that the press that took the focus still reaches them.
        std::weak_ptr<bool> alive = b->aliveToken();
        // The lambda keeps the state alive but not the box, so the token is checked before the
        // state touches the box. If nothing can be queued, the buttons are refreshed at once.
        if (!postToUi([state, alive] {
                if (!alive.expired()) state->refreshButtons();
            }))
            state->refreshButtons();
        b->setHeight(32);
        b->window->requestLayout();
        if (changed && state->onChange) state->onChange(b->text());
    });
    // Writes made while the box has no focus refresh the buttons themselves (the focus loss a turn later).
    box->textChangedEvent.add([s](TextBox* b, const std::wstring&) {
        s->filledWithDefault = false;
        if (!b->focused) return;
        s->refreshButtons();
        b->fitHeight(112, 32);
    });
}

// Clear stores the default; the folder button stores a chosen folder.
void wireOutputRowButtons(OutputRowState* s) {
    s->clear->clickEvent.add([s](Button*) {
        s->filledWithDefault = false;
        s->box->setText(L"");
        s->box->blur();
        // The press has already taken the focus from the box, so storing can't be left to the
        // focus handler.
        if (s->onChange) s->onChange(L"");
        s->refreshButtons();
    });
    if (s->folder)
        s->folder->clickEvent.add([s](Button*) {
            std::wstring start = s->box->text().empty() ? s->defaultText : s->box->text();
            HWND owner = WinSetting::instance ? WinSetting::instance->hwnd : s->box->window->hwnd;
            // The chooser is a replaceable function; when it is unset the press acts like a
            // cancel.
            std::wstring path = WinSettingFeatures::chooseFolder ? WinSettingFeatures::chooseFolder(owner, start) : L"";
            if (path.empty()) return;
            s->filledWithDefault = false;
            // The text must be set before the focus is given: an empty box would be filled with
            // the default by the focus handler.
            s->box->setText(path);
            s->box->focus();
            if (s->onChange) s->onChange(path);
            s->refreshButtons();
        });
}

// On hover a template row shows the file name its template gives; another row shows its tip, when it has one.
void bindOutputRowTips(OutputRowState* s, OutputRowKind kind, const wchar_t* hoverTipKey) {
    SettingUi::HoverTip* tip = SettingUi::tipHost();
    if (!tip) return;
    TextBox* box = s->box;
    if (kind == TemplateRow) {
        box->hoverEnterEvent.add([s, tip](TextBox* b) {
            if (b->focused) return;
            std::wstring nameTemplate = b->text().empty() ? s->defaultText : b->text();
            // An empty box previews the default template, and an expansion that comes out empty
            // shows no tip.
            std::wstring name = expandNameTemplate(nameTemplate, s->defaultText, L"");
            if (!name.empty()) tip->showFor(b, tr(L"setting.previewPrefix") + name, true);
        });
    } else if (hoverTipKey && *hoverTipKey) {
        // The key is copied because the handler outlives this call, and it is translated at each
        // hover rather than once.
        std::wstring key = hoverTipKey;
        box->hoverEnterEvent.add([key, tip](TextBox* b) { tip->showFor(b, tr(key.c_str()), false); });
    }
    if (kind == TemplateRow || (hoverTipKey && *hoverTipKey))
        box->hoverLeaveEvent.add([tip](TextBox* b) {
            // The tip is hidden only while it is still anchored to this box, as another row may
            // have claimed it meanwhile, and not while it reports the cursor within it.
            if (tip->anchor == b && !tip->containsCursor(12)) tip->hide();
        });
}

TextBox* outputRow(Node* parent, const std::wstring& label, const std::wstring& value, const std::wstring& defaultText,
                   OutputRowKind kind, std::function<void(const std::wstring&)> onChange, const wchar_t* hoverTipKey,
                   const wchar_t* featureTipKey) {
    Node* row = addOutputRowFrame(parent, label, featureTipKey);
    auto state = std::make_shared<OutputRowState>();
    state->defaultText = defaultText;
    state->onChange = std::move(onChange);
    state->box = addOutputBox(row, value, defaultText);
    // Added before the clear button, so that clear stays last in the row.
    if (kind == FolderRow) state->folder = rowIconButton(row, L"\uE61C");
    state->clear = rowIconButton(row, L"\uE65B");
    // Needs box and both button pointers in place; a row that opens with its own value shows its
    // buttons straight away.
    state->refreshButtons();

    followOutputBoxEdits(state);
    wireOutputRowButtons(state.get());
    bindOutputRowTips(state.get(), kind, hoverTipKey);
    return state->box;
}

}  // namespace

std::function<std::wstring(HWND, const std::wstring&)> WinSettingFeatures::chooseFolder = pickFolder;

// Works without settings too: the rows then show defaults and the handlers store nothing.
void WinSettingFeatures::buildOutput(Node* tab) {
    Setting* s = settings();
    const std::wstring defaultFolder = defaultScreenshotDir();

    float scale = owner && owner->scale > 0 ? owner->scale : 1.0f;
    float w = 110;
    for (const wchar_t* key : {L"setting.manualSaveFmt", L"setting.autoSaveFmt", L"setting.videoRecordFmt",
                               L"setting.fnScreenshotDir", L"setting.fnRecordDir", L"setting.cachePath"}) {
        // Measured at the scaled font size and divided back. At scale 1.5 a label 180 wide counts
        // as 120 and gives a column of 130; the result stays between 120 and 170. A new row's
        // label key belongs in this list as well.
        if (auto layout = createTextLayout(tr(key), 13 * scale, 1e6f, 1e6f)) {
            DWRITE_TEXT_METRICS metrics{};
            if (SUCCEEDED(layout->GetMetrics(&metrics))) w = std::max(w, metrics.width / scale);
        }
    }
    labelColumnWidth = std::min(170.0f, w + 10);

    Node* column = SettingUi::column(tab);
    int days = s ? s->getFeatureInt(L"historyRetentionDays", -1) : -1;
    // 7 days gives index 2. A value not in the table, such as 14, gives 5 and is shown as the last
    // entry, but the stored number stays until the user picks another.
    int shown = int(std::find(std::begin(kRetentionDays), std::end(kRetentionDays), days) - std::begin(kRetentionDays));
    if (shown >= 5) shown = 4;
    retentionSelect = SettingUi::simpleSelectRow(
        column, tr(L"setting.retentionDays"),
        {tr(L"setting.retention1d"), tr(L"setting.retention3d"), tr(L"setting.retention7d"),
         tr(L"setting.retention30d"), tr(L"setting.retentionForever")},
        shown, [](int index, const std::wstring&) {
            Setting* s = settings();
            if (!s) return;
            s->setFeatureInt(L"historyRetentionDays", kRetentionDays[index >= 0 && index < 5 ? index : 4]);
            // Applied at once, so a shorter retention doesn't wait for a later trigger.
            s->applyHistoryRetention();
        });
    disableHistorySwitch = SettingUi::simpleToggleRow(
        column, tr(L"setting.disableHistory"), s && s->getFeatureBool(L"disableCaptureHistory", false), [](bool on) {
            if (Setting* s = settings()) s->setFeatureBool(L"disableCaptureHistory", on);
            WinSetting::updateHistoryMenuItem();
        });
    SettingUi::arrangeTwoColumns(column);

    std::wstring caption = tr(L"setting.formatAndPath"), tip = tr(L"setting.outputSectionTip");
    SettingUi::labelWithTip(tab, caption, tip.empty() ? SettingUi::featureTipFor(caption) : tip);

    // Returns a handler that owns a copy of the key and fetches the settings when it runs.
    auto store = [](const wchar_t* key) {
        std::wstring name = key;
        return [name](const std::wstring& text) {
            if (Setting* s = settings()) s->setFeatureString(name.c_str(), text);
        };
    };
    auto value = [s](const wchar_t* key) { return s ? s->getFeatureString(key, L"") : std::wstring(); };
    // Drops the pointers from an earlier build before the new boxes are added.
    outputBoxes.clear();
    outputBoxes.push_back(outputRow(tab, tr(L"setting.manualSaveFmt"), value(L"manualSaveFormat"),
                                    defaultManualSaveFormat(), TemplateRow, store(L"manualSaveFormat"), nullptr, nullptr));
    outputBoxes.push_back(outputRow(tab, tr(L"setting.autoSaveFmt"), value(L"autoSaveFormat"), defaultAutoSaveFormat(),
                                    TemplateRow, store(L"autoSaveFormat"), nullptr, nullptr));
    outputBoxes.push_back(outputRow(tab, tr(L"setting.videoRecordFmt"), value(L"videoRecordFormat"),
                                    defaultVideoRecordFormat(), TemplateRow, store(L"videoRecordFormat"), nullptr,
                                    nullptr));
    outputBoxes.push_back(outputRow(tab, tr(L"setting.fnScreenshotDir"), value(L"screenshotDir"), defaultFolder,
                                    FolderRow, store(L"screenshotDir"), nullptr, nullptr));
    outputBoxes.push_back(outputRow(tab, tr(L"setting.fnRecordDir"), value(L"recordDir"), defaultFolder, FolderRow,
                                    store(L"recordDir"), nullptr, nullptr));
    // Unlike the other rows, this one stores through setCacheDir instead of the generic feature
    // string.
    outputBoxes.push_back(outputRow(tab, tr(L"setting.cachePath"), value(L"cacheDir"),
                                    s ? s->defaultCacheDir() : std::wstring(), FolderRow,
                                    [](const std::wstring& text) {
                                        if (Setting* s = settings()) s->setCacheDir(text);
                                    },
                                    nullptr, L"setting.cacheDirTip"));
}
