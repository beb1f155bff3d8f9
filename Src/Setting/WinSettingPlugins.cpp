/*
 * Shows four component cards (text recognition, offline translation, a plug-in and a viewer link)
 * and lets the user download, update, delete or move the first three. refreshState reads what is
 * on disk into the card flags, and updateHover turns those flags into visible buttons. Downloads
 * and the folder move work in the background and report through postToUiThread, where the alive
 * token is checked before the page is touched. beginCard and finishCard bracket each download,
 * while the moving flag blocks downloads and deletions during a move. Loaded components are
 * released before their files are deleted or moved.
 */
#include "Setting/WinSettingPlugins.h"

#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <algorithm>
#include <cstdio>
#include <cwctype>
#include <filesystem>
#include <thread>

#include "Core/AppContext.h"
#include "Core/Setting.h"
#include "Core/UpdateCheck.h"
#include "Core/WorkerSettings.h"
#include "Nimb/Files.h"
#include "Nimb/Lang.h"
#include "Nimb/Modal.h"
#include "Nimb/ScrollerBox.h"
#include "Nimb/SettingUi.h"
#include "Nimb/Theme.h"
#include "Nimb/Tip.h"
#include "Ocr/OcrComponents.h"
#include "Ocr/OcrDownloads.h"
#include "Ocr/OcrServices.h"
#include "Plugin/DornInstaller.h"
#include "Plugin/PluginHost.h"
#include "Translate/OfflineTranslator.h"
#include "Translate/TranslateModelManager.h"
#include "Translate/TranslatePacks.h"
#include "Nimb/Runtime/DetachedThread.h"

namespace fs = std::filesystem;
using Nimb::Button;
using Nimb::Label;
using Nimb::Node;
using SettingUi::rgba;

namespace {

// The glyphs are private-use characters that mean something only in kIconFont, so they are set
// together with that font.
constexpr wchar_t kGlyphDownload[] = L"\uE65A";
constexpr wchar_t kGlyphDelete[] = L"\uE65B";
constexpr wchar_t kGlyphUpdate[] = L"\uE60A";
constexpr wchar_t kGlyphFolder[] = L"\uE61C";
constexpr wchar_t kIconFont[] = L"font_family";
constexpr wchar_t kViewerPage[] = L"https://korvane.app/viewer";
constexpr unsigned kBusyWindowTimer = 0xBC00;

// A translation pack in the drop-down: catalogue id, language key of its name, and the size note
// shown beside it.
struct PackRow {
    const wchar_t* id;
    const wchar_t* key;
    const wchar_t* note;
};
// trPack is an index into this table, and the drop-down is filled in the same order.
constexpr PackRow kPacks[] = {
    {L"zh-en", L"setting.plugLangZhEn", L"83m"}, {L"zh-Hant", L"setting.plugLangZhHant", L"71m"},
    {L"ru", L"setting.plugLangRu", L"45m"},      {L"ko", L"setting.plugLangKo", L"94m"},
    {L"ja", L"setting.plugLangJa", L"81m"},      {L"fr", L"setting.plugLangFr", L"50m"},
    {L"de", L"setting.plugLangDe", L"49m"},
};
// Indexed by OCR plan, 0 or 1, like ocrPlan.
constexpr const wchar_t* kOcrChip[] = {L"PP-OCRv6 轻量", L"PP-OCRv6 标准"};

// Hands the pieces of a new card from buildComponentCard to build. The pointers are plain
// references to nodes created under the card's parent.
struct CardParts {
    Node* card = nullptr;
    Node* titleRow = nullptr;
    Label* desc = nullptr;
    Label* status = nullptr;
    Node* chips = nullptr;
    Button* action = nullptr;
    Button* remove = nullptr;
};

// Shifts the colour up and puts alpha in the low byte: 0x34C759 with 0x33 becomes 0x34C75933.
Nimb::Color withAlpha(uint32_t rgb, uint8_t alpha) { return rgba(rgb << 8 | alpha); }

// Sets font and size along with the text, because setCardProgress changes all three while a
// download runs.
void setGlyph(Button* button, const wchar_t* glyph) {
    button->label->setFontFamily(kIconFont);
    button->label->setFontSize(18);
    button->label->setText(glyph);
}

// One button serves for both deleting and updating: red with the delete glyph, or green with the
// update glyph. The look must agree with Card::update, which decides what a click does.
void setDeleteLook(Button* button, bool update) {
    if (!button) return;
    uint32_t rgb = update ? 0x34C759 : 0xFF383C;
    setGlyph(button, update ? kGlyphUpdate : kGlyphDelete);
    button->setBackground(withAlpha(rgb, 0x33));
    button->setHoverBackground(withAlpha(rgb, 0x33));
    button->setTextColor(withAlpha(rgb, 0xFF));
    button->setHoverTextColor(withAlpha(rgb, 0xFF));
}

Button* squareButton(Node* parent) {
    auto* button = parent->add<Button>();
    button->setSize(36, 36);
    button->setPaddingAll(0);
    button->setCornerRadius(10);
    button->setJustifyContent(Nimb::Flex::JustifyCenter);
    button->setAlignItems(Nimb::Flex::AlignCenter);
    return button;
}

// Lays out a card as a text column beside a fixed button box, with a chip row underneath. Status,
// chips and both buttons start hidden; refreshState and updateHover reveal them.
CardParts buildComponentCard(Node* parent, const std::wstring& title, const std::wstring& description) {
    CardParts parts;
    Node* card = parts.card = parent->add<Node>();
    card->setFlexDirection(Nimb::Flex::Column);
    card->setWidthPercent(100);
    card->setBorder(1, rgba(isDarkTheme ? 0x222222FF : 0xE7E4E4FF));
    card->setCornerRadius(10);
    card->setPaddingAll(12);
    card->setMarginBottom(16);
    Node* row = card->add<Node>();
    row->setFlexDirection(Nimb::Flex::Row);
    row->setWidthPercent(100);
    row->setAlignItems(Nimb::Flex::AlignStart);
    Node* text = row->add<Node>();
    text->setFlexDirection(Nimb::Flex::Column);
    // A zero basis with grow 1 gives the text the width left over by the button box, so a long
    // description wraps instead of squeezing the buttons.
    YGNodeStyleSetFlexBasisPercent(text->yogaNode, 0);
    text->setFlexGrow(1);
    text->setFlexShrink(1);
    text->setMarginRight(12);
    Node* buttons = row->add<Node>();
    buttons->setSize(36, 36);
    buttons->setFlexShrink(0);
    buttons->setAlignItems(Nimb::Flex::AlignEnd);
    parts.titleRow = text->add<Node>();
    parts.titleRow->setFlexDirection(Nimb::Flex::Row);
    parts.titleRow->setWidthPercent(100);
    parts.titleRow->setAlignItems(Nimb::Flex::AlignCenter);
    SettingUi::addLabel(parts.titleRow, title, 13, theme.titleText)->setFlexShrink(0);
    parts.desc = SettingUi::addLabel(text, description, 12, theme.textSecondary);
    parts.desc->setWidthPercent(100);
    parts.desc->setMarginTop(4);
    parts.status = SettingUi::addLabel(text, L"", 12, theme.textMuted);
    parts.status->setWidthPercent(100);
    parts.status->setMarginTop(4);
    parts.status->hide();

    parts.action = squareButton(buttons);
    setGlyph(parts.action, kGlyphDownload);
    uint32_t fill = isDarkTheme ? 0x222222FF : 0xF5F4F4FF;
    parts.action->setBackground(rgba(fill));
    parts.action->setHoverBackground(rgba(fill));
    parts.action->setTextColor(rgba(isDarkTheme ? 0xFFFFFFFF : 0x000000FF));
    parts.action->setHoverTextColor(rgba(isDarkTheme ? 0xFFFFFFFF : 0x000000FF));
    parts.action->setVisualVisible(false);
    parts.remove = squareButton(buttons);
    // Absolute position lays this button over the action button in the same 36 by 36 box, which
    // works because updateHover shows at most one of them.
    parts.remove->setPositionType(Nimb::Flex::Absolute);
    setDeleteLook(parts.remove, false);
    parts.remove->setVisualVisible(false);

    parts.chips = card->add<Node>();
    parts.chips->setFlexDirection(Nimb::Flex::Row);
    parts.chips->setWidthPercent(100);
    parts.chips->setAlignItems(Nimb::Flex::AlignCenter);
    parts.chips->setMarginTop(10);
    parts.chips->hide();
    return parts;
}

// Rebuilds the row from scratch on each call; with no texts the row is hidden so that it takes no
// part in the card.
void fillChipRow(Node* row, const std::vector<std::wstring>& texts) {
    if (!row) return;
    row->clearChildren();
    if (texts.empty()) {
        row->hide();
        return;
    }
    for (size_t i = 0; i < texts.size(); ++i) {
        Label* chip = SettingUi::addLabel(row, texts[i], 11, isDarkTheme ? 0x4ADE80FF : 0x5EC322FF);
        chip->setBackground(withAlpha(0x5EC322, 0x2A));
        chip->setCornerRadius(10);
        chip->setPadding(7, 2, 7, 2);
        chip->setFlexShrink(0);
        if (i + 1 < texts.size()) chip->setMarginRight(6);
    }
    row->show();
}

// A message with a single confirm button; the answer is ignored.
void notice(Nimb::WinBase* window, const std::wstring& text) {
    SettingUi::confirm(window, text, [](bool) {}, tr(L"setting.confirm"), {}, true);
}

std::wstring lower(std::wstring text) {
    for (auto& c : text) c = wchar_t(std::towlower(c));
    return text;
}

// Tests the last two folder names without regard to case, as Windows paths ignore it.
bool endsWithKorvanePlugin(const fs::path& path) {
    return lower(path.filename().wstring()) == L"plugin" && lower(path.parent_path().filename().wstring()) == L"korvane";
}

// Path functions would see an empty file name after a trailing separator. Stopping at three
// characters keeps a drive root such as "C:\" intact.
fs::path withoutTrailingSeparator(const std::wstring& text) {
    std::wstring t = text;
    while (t.size() > 3 && (t.back() == L'\\' || t.back() == L'/')) t.pop_back();
    return fs::path(t);
}

// Shows the system folder dialog and returns the chosen path, or an empty string on cancel or
// failure. COM must already be initialized on the calling thread.
std::wstring defaultPickFolder(HWND owner, const std::wstring& start) {
    IFileOpenDialog* dialog = nullptr;
    if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&dialog)))) return {};
    std::wstring result;
    FILEOPENDIALOGOPTIONS options = 0;
    dialog->GetOptions(&options);
    // Keeps the dialog's default options and adds folder picking; forcing the file system rules
    // out virtual folders that have no path.
    dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
    std::wstring title = tr(L"setting.pluginsCustomDir");
    dialog->SetTitle(title.c_str());
    IShellItem* folder = nullptr;
    // A start folder that cannot be resolved is skipped, and the dialog opens wherever Windows
    // chooses.
    if (!start.empty() && SUCCEEDED(SHCreateItemFromParsingName(start.c_str(), nullptr, IID_PPV_ARGS(&folder)))) {
        dialog->SetFolder(folder);
        folder->Release();
    }
    IShellItem* item = nullptr;
    if (SUCCEEDED(dialog->Show(owner)) && SUCCEEDED(dialog->GetResult(&item))) {
        PWSTR path = nullptr;
        if (SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, &path))) {
            result = path;
            // The shell allocated this string, so the caller has to free it, after copying it into
            // result.
            CoTaskMemFree(path);
        }
        item->Release();
    }
    dialog->Release();
    return result;
}

// The folder with its parents; true when it exists afterwards.
bool makeFolderTree(const fs::path& folder) {
    // The return code is ignored because an existing folder is reported as an error too; the
    // directory check below gives the real answer.
    SHCreateDirectoryExW(nullptr, folder.wstring().c_str(), nullptr);
    std::error_code ec;
    return fs::is_directory(folder, ec);
}

void removeTree(const std::wstring& path) { deleteTree(path); }

}  // namespace

// The folder picker, the shell call and the two OCR downloads go through function variables, so
// each can be exchanged without changing the page's code.
std::function<std::wstring(HWND, const std::wstring&)> WinSettingPlugins::pickFolder = defaultPickFolder;
std::function<void(const std::wstring&)> WinSettingPlugins::openShell = [](const std::wstring& target) {
    ShellExecuteW(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
};

std::function<void(int, OcrProgress, OcrDone)> WinSettingPlugins::downloadOcrRuntime = OcrRuntimeManager::download;
std::function<void(int, OcrProgress, OcrDone)> WinSettingPlugins::downloadOcrModels = OcrModelManager::download;

// Returns at once and runs the work later on the UI thread. The page can be destroyed in between,
// so each lambda that uses it has to check the alive token when it runs, not when it is posted.
void postToUiThread(std::function<void()> work) {
    // Without the queue (the program is shutting down) the work is dropped: it must never run on the worker.
    if (AppContext::instance && AppContext::instance->dispatcherQueue) AppContext::instance->dispatcherQueue->TryEnqueue(std::move(work));
}

// Turns the action button's glyph into a percentage; finishCard puts the glyph back through
// setGlyph.
void setCardProgress(WinSettingPlugins::Card& card, float fraction) {
    if (!card.action) return;
    // Adding 0.5 rounds to the nearest percent: 0.875 becomes 88. The clamp keeps odd fractions
    // within 0 to 100.
    int percent = std::clamp(int(fraction * 100 + 0.5f), 0, 100);
    card.action->label->setFontFamily(L"");
    card.action->label->setFontSize(12);
    card.action->label->setText(std::to_wstring(percent) + L"%");
}

// Counts 1024 * 1024 bytes as a megabyte, so 1572864 bytes read "1.5 MB".
std::wstring formatMegabytes(uint64_t bytes) {
    wchar_t text[64];
    swprintf(text, 64, L"%.1f MB", double(bytes) / (1024.0 * 1024.0));
    return text;
}

// Stages 0 and 1 fetch and unpack the engine, 3 unpacks a pack, and any other value reads as a
// pack download.
std::wstring translationStageText(const TranslateModelManager::DownloadProgress& report) {
    const wchar_t* key = report.stage == 0   ? L"setting.plugStageDlEngine"
                         : report.stage == 1 ? L"setting.plugStageExEngine"
                         : report.stage == 3 ? L"setting.plugStageExPack"
                                             : L"setting.plugStageDlPack";
    std::wstring text = tr(key);
    if (!report.pair.empty()) text += L" " + report.pair;
    // Byte counts are added only for the two download stages. With an unknown total of 0, just the
    // received amount is shown.
    if ((report.stage == 0 || report.stage == 2) && (report.bytesDone || report.bytesTotal)) {
        text += L" " + formatMegabytes(report.bytesDone);
        if (report.bytesTotal) text += L" / " + formatMegabytes(report.bytesTotal);
    }
    return text;
}

// True as soon as one entry is found. A missing or unreadable folder counts as empty.
bool isNonEmptyFolder(const std::wstring& path) {
    if (path.empty()) return false;
    std::error_code ec;
    if (!fs::is_directory(path, ec)) return false;
    fs::directory_iterator it(path, ec);
    return !ec && it != fs::directory_iterator();
}

// Makes a key for comparing folders, not for display or storage. weakly_canonical also handles
// paths whose last parts do not exist yet; if it fails, the text as given is used.
std::wstring folderCompareKey(const std::wstring& path) {
    std::error_code ec;
    fs::path canonical = fs::weakly_canonical(path, ec);
    std::wstring key = lower(ec || canonical.empty() ? path : canonical.wstring());
    while (key.size() > 3 && (key.back() == L'\\' || key.back() == L'/')) key.pop_back();
    return key;
}

// Maps the user's pick to the real component folder. A pick that already ends in both fixed folder
// names is kept, one ending in the first gets "plugin" added, and any other gets both. Picking the
// same place again thus does not nest the names.
std::wstring componentFolderFor(const std::wstring& pickedText) {
    fs::path picked = withoutTrailingSeparator(pickedText);
    if (endsWithKorvanePlugin(picked)) return picked.wstring();
    if (lower(picked.filename().wstring()) == L"korvane") return (picked / L"plugin").wstring();
    return (picked / L"Korvane" / L"plugin").wstring();
}

// Copies the tree and returns an empty string on success, or the path that failed. The source is
// left untouched: copied entries go into copiedOut so that removeCopiedEntries can delete them
// later. A source that does not exist counts as success, since there is nothing to move.
std::wstring copyComponentFolder(const std::wstring& source, const std::wstring& destination,
                                 const std::function<void(int)>& progress, std::vector<std::wstring>* copiedOut) {
    std::error_code ec;
    if (!fs::is_directory(source, ec)) return {};
    // The first pass adds up file sizes, so the second can report progress by bytes instead of by
    // file count.
    uintmax_t total = 0;
    for (fs::recursive_directory_iterator it(source, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code kind;
        if (it->is_regular_file(kind)) total += it->file_size(kind);
    }
    if (ec) return source;
    if (!makeFolderTree(destination)) return destination;
    uintmax_t copied = 0;
    // 101 can't be a real percentage, so the first file always triggers a report.
    int lastPercent = 101;
    for (fs::recursive_directory_iterator it(source, ec), end; !ec && it != end; it.increment(ec)) {
        // The relative path places the entry under the destination and also names it in an error.
        fs::path rel = it->path().lexically_relative(source);
        if (rel.empty()) return source;
        fs::path dst = fs::path(destination) / rel;
        std::error_code step, kind;
        if (it->is_directory(kind)) {
            if (!makeFolderTree(dst)) return rel.wstring();
        } else if (it->is_regular_file(kind)) {
            // Overwriting lets a move be repeated into a folder where an earlier attempt left
            // files.
            if (!makeFolderTree(dst.parent_path()) || !fs::copy_file(it->path(), dst, fs::copy_options::overwrite_existing, step) || step)
                return rel.wstring();
            copied += it->file_size(kind);
            // With 50 of 200 bytes copied this gives 25. A total of 0 means all files are empty
            // and counts as 100.
            int percent = total ? int(copied * 100 / total) : 100;
            // Reports only when the number changes, which keeps many small files from flooding the
            // UI queue.
            if (percent != lastPercent && progress) progress(percent);
            lastPercent = percent;
        } else {
            continue;  // other kinds stay in the source
        }
        // Reached only after the entry exists at the destination, so the list holds nothing that
        // would be lost by deleting the original.
        if (copiedOut) copiedOut->push_back(it->path().wstring());
    }
    if (ec) return source;
    return {};
}

// Deletes just the listed entries, so files that appeared in the source after the copy survive.
// Errors are ignored: what cannot be deleted stays behind.
void removeCopiedEntries(const std::wstring& source, const std::vector<std::wstring>& copied) {
    std::error_code ec;
    // Files first; then folders deepest first, each only when nothing is left in it.
    std::vector<std::wstring> folders;
    for (const auto& path : copied) {
        if (fs::is_directory(path, ec)) folders.push_back(path);
        else fs::remove(path, ec);
    }
    // A folder's path is longer than its parent's, so sorting by length puts children first:
    // "C:\a\b" is emptied and removed before "C:\a".
    std::sort(folders.begin(), folders.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
    for (const auto& folder : folders)
        if (fs::is_empty(folder, ec) && !ec) fs::remove(folder, ec);
    // The source folder itself isn't in the list, so it is tried last, under the same condition.
    if (fs::is_empty(source, ec) && !ec) fs::remove(source, ec);
}

// Builds the page, then subscribes to the window and to the event for the latest plug-in version.
WinSettingPlugins::WinSettingPlugins(Nimb::WinBase* owner) : Node(owner), tip(std::make_unique<Tip>(owner)) {
    // The plan indexes kOcrChip and is flipped with 1 - ocrPlan, so a stored value outside 0 and 1
    // must not get through.
    if (Setting::instance) ocrPlan = std::clamp(Setting::instance->getOcrPackVariant(), 0, 1);
    setFlexDirection(Nimb::Flex::Column);
    build();
    auto alive = aliveToken();
    moveToken = owner->mouseMoveEvent.add([this, alive](POINT p) {
        if (!alive.expired()) updateHover(p);
    });
    timerToken = owner->timerEvent.add([this, alive](unsigned id) {
        // Other users of the window share this event, so foreign timer ids are ignored.
        if (id != kBusyTimer || alive.expired()) return;
        busyDots = (busyDots + 1) % 4;
        renderBusyText();
    });
    // The newest version can become known while the page is open; the card may then switch from
    // delete to update under a resting pointer.
    dornTagToken = latestDornTagEvent().add([this, alive] {
        if (alive.expired()) return;
        refreshState();
        updateHoverAtCursor();
    });
}

WinSettingPlugins::~WinSettingPlugins() {
    stopBusyText();
    tip->hide();
    if (window) {
        window->mouseMoveEvent.remove(moveToken);
        window->timerEvent.remove(timerToken);
    }
    // Outside the window check, because this event does not belong to the window.
    latestDornTagEvent().remove(dornTagToken);
}

// Creates header, cards and footer. The order of the addCard calls fixes the card indexes used
// throughout: 0 recognition, 1 translation, 2 plug-in, 3 viewer.
void WinSettingPlugins::build() {
    SettingUi::sectionHeader(this, tr(L"setting.plugins"), tr(L"setting.pluginsDesc"), tr(L"setting.pluginsTip"));
    auto* scroller = add<Nimb::ScrollerBox>();
    scroller->setWidthPercent(100);
    scroller->setFlexGrow(1);
    scroller->setFlexShrink(1);
    Node* content = scroller->content;
    content->setFlexDirection(Nimb::Flex::Column);
    content->setWidthPercent(100);

    auto styleDdl = [](Button* ddl) {
        ddl->setWidth(120);
        ddl->setMarginLeft(6);
        ddl->setFlexShrink(0);
        ddl->setBorderWidth(0);
        ddl->setTextColor(rgba(theme.textSecondary));
        ddl->setHoverTextColor(rgba(theme.textSecondary));
    };
    auto addCard = [this](const CardParts& parts) {
        cards.push_back(Card{parts.card, parts.action, parts.remove});
    };

    CardParts ocr = buildComponentCard(content, tr(L"setting.plugOcrTitle"), tr(L"setting.plugOcrDesc"));
    styleDdl(SettingUi::selectDdl(ocr.titleRow, {tr(L"setting.plugOcrTiny"), tr(L"setting.plugOcrSmall")}, ocrPlan,
                                  [this](int i, const std::wstring&) {
                                      ocrPlan = i;
                                      if (Setting::instance) Setting::instance->setOcrPackVariant(i);
                                      // Released after the new choice is stored, so the runtime
                                      // loaded for the previous plan is not kept in use.
                                      releasePpOcrRuntime();
                                      refreshState();
                                  }));
    addCard(ocr);
    ocrChips = ocr.chips;
    ocrStatus = ocr.status;

    std::vector<std::wstring> packNames, notes;
    for (const auto& pack : kPacks) {
        packNames.push_back(tr(pack.key));
        notes.push_back(pack.note);
    }
    CardParts trCard = buildComponentCard(content, tr(L"setting.plugTransTitle"), tr(L"setting.plugTransDesc"));
    styleDdl(SettingUi::selectDdl(trCard.titleRow, packNames, trPack,
                                  [this](int i, const std::wstring&) {
                                      // The selection lives only in the page and decides which
                                      // pack the card downloads or deletes.
                                      trPack = i;
                                      refreshState();
                                  },
                                  false, notes));
    addCard(trCard);
    trChips = trCard.chips;
    trStatus = trCard.status;

    CardParts dorn = buildComponentCard(content, tr(L"setting.plugDornTitle"), tr(L"setting.plugDornDesc"));
    addCard(dorn);
    dornChips = dorn.chips;
    dornStatus = dorn.status;

    CardParts viewer = buildComponentCard(content, tr(L"setting.plugLumoTitle"), tr(L"setting.plugLumoDesc"));
    SettingUi::addFeatureTip(viewer.titleRow, tr(L"setting.plugLumoTip"));
    addCard(viewer);

    cards[0].action->clickEvent.add([this](Button*) { startOcrDownload(); });
    // The same button updates or deletes. The flag is read at the click, since refreshState may
    // have changed it since the page was built.
    cards[0].remove->clickEvent.add([this](Button*) { cards[0].update ? startOcrDownload() : deleteCard(0); });
    cards[1].action->clickEvent.add([this](Button*) { startTrDownload(); });
    cards[1].remove->clickEvent.add([this](Button*) { deleteCard(1); });
    cards[2].action->clickEvent.add([this](Button*) { startDornDownload(); });
    cards[2].remove->clickEvent.add([this](Button*) { cards[2].update ? startDornDownload() : deleteCard(2); });
    // The viewer isn't installed from here: its button just opens a web page, so it needs no
    // delete handler.
    cards[3].action->clickEvent.add([](Button*) { openShell(kViewerPage); });

    Node* footer = add<Node>();
    footer->setFlexDirection(Nimb::Flex::Row);
    footer->setWidthPercent(100);
    footer->setAlignItems(Nimb::Flex::AlignCenter);
    footer->setMarginTop(16);
    folderButton = SettingUi::outlineBtn(footer, kGlyphFolder, [this] { choosePluginDir(); }, 32);
    tip->bind(folderButton, tr(L"setting.pluginsCustomDirTip"));
    // outlineBtn received the glyph as ordinary text, so the icon font has to be set afterwards.
    folderButton->label->setFontFamily(kIconFont);
    folderButton->label->setFontSize(16);
    folderButton->setPaddingAll(0);
    folderButton->setMarginRight(8);
    SettingUi::outlineBtn(footer, tr(L"setting.pluginsOpenDir"), [] {
        std::wstring dir = pluginDir();
        // Before the first download the folder may not exist, so it is created before being
        // opened.
        if (makeFolderTree(dir)) openShell(dir);
    });
    Node* spacer = footer->add<Node>();
    spacer->setFlexGrow(1);
    spacer->setFlexShrink(1);
    summary = SettingUi::addLabel(footer, L"", 12, theme.textSecondary);
    summary->setFlexShrink(0);
    summary->setMarginLeft(12);

    // Must come after the cards and the summary label exist, as it fills them in.
    refreshState();
    SettingUi::trimLastMargins(this);
}

// Recomputes chips, card flags, button looks and the summary from what is installed now. It hides
// buttons that no longer apply but shows none; that is left to updateHover, so callers that may
// change things under the pointer run updateHoverAtCursor next.
void WinSettingPlugins::refreshState() {
    if (cards.size() < 4) return;
    std::vector<std::wstring> chips;
    bool runtimeInstalled = isOcrRuntimeInstalled(), runtimeOutdated = isOcrRuntimeOutdated();
    // A plan gets a chip when its models and the runtime are both installed, or when either of
    // them is outdated, since an outdated part is still present.
    for (int plan : {0, 1})
        if ((isOcrModelPackInstalled(plan) && runtimeInstalled) || isOcrModelPackOutdated(plan) || runtimeOutdated)
            chips.push_back(kOcrChip[plan]);
    fillChipRow(ocrChips, chips);
    bool ocrSelected = isOcrModelPackInstalled(ocrPlan) && runtimeInstalled;

    chips.clear();
    bool engine = isOfflineEngineInstalled();
    // Packs are of no use without the engine, so none are listed when it is missing.
    if (engine)
        for (const auto& pack : translatePackCatalog()) {
            if (!isTranslatePackInstalled(pack.id)) continue;
            // A catalogue pack without a row in kPacks shows its id instead of a name.
            std::wstring text = pack.id;
            for (const auto& row : kPacks)
                if (pack.id == row.id) text = tr(row.key);
            chips.push_back(text);
        }
    fillChipRow(trChips, chips);
    bool trSelected = engine && isTranslatePackInstalled(kPacks[trPack].id);

    // Either sign is enough: the files are on disk or the plug-in is running.
    bool dornPresent = isDornInstalled() || PluginHost::isActive();
    std::wstring version = PluginHost::pluginVersion();
    // The version can be empty, for instance when the plug-in is installed but not loaded; the
    // chip then shows this fixed number.
    if (version.empty()) version = L"0.1.2";
    fillChipRow(dornChips, dornPresent ? std::vector<std::wstring>{L"苇栈 v" + version} : std::vector<std::wstring>{});
    // An installed plug-in that did not start says why, unless the card shows how an installation ended.
    if (dornStatus && !cards[2].busy && !dornOutcomeShown) {
        std::wstring why = dornPresent ? PluginHost::loadError() : L"";
        dornStatus->setText(why);
        if (why.empty()) dornStatus->hide();
        else dornStatus->show();
    }
    cards[2].update = dornPresent && isDornUpdateAvailable();
    setDeleteLook(cards[2].remove, cards[2].update);

    cards[0].installed = ocrSelected;
    cards[1].installed = trSelected;
    cards[2].installed = dornPresent;
    cards[2].downloadable = !dornPresent && !cards[2].busy;
    cards[3].installed = false;
    cards[0].update = runtimeOutdated || isOcrModelPackOutdated(ocrPlan);
    // A pending update counts as installed, so hovering offers the second button, in its update
    // look, rather than a fresh download.
    cards[0].installed = ocrSelected || cards[0].update;
    setDeleteLook(cards[0].remove, cards[0].update);
    cards[0].downloadable = !cards[0].installed && !cards[0].busy;
    cards[1].downloadable = !cards[1].installed && !cards[1].busy;
    cards[3].downloadable = true;
    // Takes away buttons that have just become invalid without waiting for the next pointer move;
    // a busy card keeps its percentage.
    for (Card& card : cards) {
        if (!card.downloadable && !card.busy && card.action) card.action->setVisualVisible(false);
        if (!card.installed && card.remove) card.remove->setVisualVisible(false);
    }

    // Counts component folders with something in them, so the sum runs from 0 to 3 and does not
    // depend on the selected plan or pack.
    int count = 0;
    // An older version kept the OCR engine in "ocr-bin".
    if (isNonEmptyFolder(ocrModelsDir()) || isNonEmptyFolder(pluginDir() + L"\\ocr-bin")) ++count;
    if (isNonEmptyFolder(translateDir())) ++count;
    if (isNonEmptyFolder(pluginDir() + L"\\dorn")) ++count;
    std::wstring text = tr(L"setting.pluginsSummary");
    size_t at = text.find(L"%1");
    if (at != std::wstring::npos) text.replace(at, 2, std::to_wstring(count));
    // During a move this label shows the move's progress, which must not be overwritten.
    if (summary && !moving) summary->setText(text);
    if (window) window->requestLayout();
}

// Decides from the card flags and the pointer which button each card shows. A busy card shows its
// progress wherever the pointer is; an idle one shows a button only while hovered: delete or
// update if installed, otherwise download.
void WinSettingPlugins::updateHover(POINT p) {
    for (Card& card : cards) {
        if (!card.node) continue;
        if (card.busy) {
            if (card.action) card.action->setVisualVisible(true);
            if (card.remove) card.remove->setVisualVisible(false);
            continue;
        }
        bool inside = card.node->hitTest(p);
        bool offerDelete = inside && card.installed && card.remove;
        if (card.remove) card.remove->setVisualVisible(offerDelete);
        if (card.action) card.action->setVisualVisible(!offerDelete && inside && !card.installed && card.downloadable);
    }
}

// Applies the hover rules without a mouse event, for when a card changes under a resting pointer.
// The cursor position is in screen coordinates and has to be converted for hitTest.
void WinSettingPlugins::updateHoverAtCursor() {
    if (!window || !window->hwnd) return;
    POINT p{};
    GetCursorPos(&p);
    ScreenToClient(window->hwnd, &p);
    updateHover(p);
}

// Puts a card into its busy state: 0% on the button, no delete button, chips replaced by the
// animated status line. Each call needs a matching finishCard, which is what clears busy again.
void WinSettingPlugins::beginCard(int index, Node* chips, Label* status, const std::wstring& prefix) {
    Card& card = cards[size_t(index)];
    card.busy = true;
    if (card.remove) card.remove->setVisualVisible(false);
    if (card.action) card.action->setVisualVisible(true);
    if (chips) chips->hide();
    setCardProgress(card, 0);
    startBusyText(status, prefix, L"");
}

// Installs or updates the plug-in on a worker thread. The texts, addresses and folder are read
// here and copied into the worker, which touches the page only through postToUiThread.
void WinSettingPlugins::startDornDownload() {
    if (cards.size() < 4 || moving || cards[2].busy) return;
    std::wstring title = tr(L"setting.plugDornTitle");
    std::wstring downloading = tr(L"setting.plugDownloading") + L"「" + title + L"」";
    beginCard(2, dornChips, dornStatus, downloading);
    // The running plug-in is unloaded before the installer works on its folder; the load after the
    // installation is its counterpart.
    PluginHost::unload();
    std::wstring tag = latestDornTag();
    std::wstring latest = DornInstaller::latestUrl(), versioned = DornInstaller::dornVersionedUrl(tag);
    // The settings snapshot is taken on the UI thread and put into effect by the scope object
    // inside the worker.
    Rt::runDetached([page = this, alive = aliveToken(), title, downloading, latest, versioned, base = pluginDir(),
                 settings = WorkerSettings::take()] {
        WorkerSettingsScope scope(settings);
        DornInstaller::Hooks hooks;
        hooks.progress = [=](uint64_t received, uint64_t total) {
            postToUiThread([=] {
                if (alive.expired() || page->cards.size() < 4) return;
                // The download fills the first 90 percent: 10 of 20 MB gives 0.45. An unknown
                // total stays at 0.
                setCardProgress(page->cards[2], total ? float(double(received) * 0.9 / double(total)) : 0.f);
                std::wstring text = downloading;
                if (total) text += L" " + formatMegabytes(received) + L" / " + formatMegabytes(total);
                page->setBusyPrefix(text);
            });
        };
        hooks.installing = [=] {
            postToUiThread([=] {
                if (alive.expired() || page->cards.size() < 4) return;
                // Installing reports no steps of its own, so the bar rests at 95 until finishCard.
                setCardProgress(page->cards[2], 0.95f);
                page->setBusyPrefix(tr(L"setting.plugDornInstalling") + L"「" + title + L"」");
            });
        };
        // install runs to its end on this thread; an empty outcome text makes finishCard hide the
        // status line.
        std::wstring message = DornInstaller::outcomeText(DornInstaller::install(base, latest, versioned, hooks));
        postToUiThread([=] {
            // Runs even when the page is gone or the installation failed, because the plug-in was
            // unloaded at the start.
            PluginHost::load();
            if (!alive.expired() && page->cards.size() >= 4) page->finishCard(2, message);
        });
    });
}

// Downloads the selected plan and, if the other plan's pack or any runtime is already present,
// that plan too. On a fresh machine only the selected plan is fetched.
void WinSettingPlugins::startOcrDownload() {
    if (cards.size() < 3 || moving || cards[0].busy) return;
    int other = 1 - ocrPlan;
    std::vector<int> plans{ocrPlan};
    if (isOcrModelPackInstalled(other) || isOcrModelPackOutdated(other) || isOcrRuntimeInstalled() ||
        isOcrRuntimeOutdated())
        plans.push_back(other);
    beginCard(0, ocrChips, ocrStatus, tr(L"setting.plugDownloading"));
    startOcrStep(0, plans);
}

// Handles one plan (runtime first, then models) and calls itself with i + 1 when both succeed. The
// first failure ends the chain with its message, leaving later plans unstarted. The list is passed
// by value, so changing the drop-down meanwhile has no effect on it.
void WinSettingPlugins::startOcrStep(int i, std::vector<int> plans) {
    if (cards.size() < 3) return;
    float n = float(plans.size());
    // Past the last plan everything has succeeded: the engine setting is written and the card
    // closes without a message.
    if (size_t(i) >= plans.size()) {
        if (Setting::instance) Setting::instance->setFeatureInt(L"ocrEngine", 0);
        finishCard(0, L"");
        return;
    }
    int plan = plans[size_t(i)];
    auto alive = aliveToken();
    WinSettingPlugins* page = this;
    // Each plan takes 1/n of the bar, half for the runtime and half for the models. With two
    // plans, the second one's models at 50% give (1 + 0.5 + 0.25) / 2 = 0.875.
    auto progressAt = [=](float base) {
        return [=](float f) {
            postToUiThread([=] {
                if (!alive.expired() && page->cards.size() >= 3) setCardProgress(page->cards[0], (i + base + 0.5f * f) / n);
            });
        };
    };
    downloadOcrRuntime(plan, progressAt(0), [=](bool ok, const std::wstring& message) {
        postToUiThread([=] {
            // Stops the chain if the page has gone, before the model download is started.
            if (alive.expired() || page->cards.size() < 3) return;
            if (!ok) {
                page->finishCard(0, message);
                return;
            }
            setCardProgress(page->cards[0], (i + 0.5f) / n);
            downloadOcrModels(plan, progressAt(0.5f), [=](bool packOk, const std::wstring& packMessage) {
                postToUiThread([=] {
                    if (alive.expired() || page->cards.size() < 3) return;
                    if (!packOk) page->finishCard(0, packMessage);
                    else page->startOcrStep(i + 1, plans);
                });
            });
        });
    });
}

// Downloads the pack selected at this moment. Its row is in a constant table, so the id stays
// valid for the whole download even if another pack is chosen meanwhile.
void WinSettingPlugins::startTrDownload() {
    if (cards.size() < 3 || moving || cards[1].busy) return;
    const PackRow& pack = kPacks[trPack];
    beginCard(1, trChips, trStatus, tr(L"setting.plugDownloading") + L"「" + tr(pack.key) + L"」");
    auto alive = aliveToken();
    WinSettingPlugins* page = this;
    TranslateModelManager::download(
        pack.id,
        [=](const TranslateModelManager::DownloadProgress& report) {
            postToUiThread([=] {
                if (alive.expired() || page->cards.size() < 3) return;
                setCardProgress(page->cards[1], report.fraction);
                page->setBusyPrefix(translationStageText(report));
            });
        },
        [=](bool ok, const std::wstring& message) {
            postToUiThread([=] {
                // Success passes an empty message, which hides the status line; refreshState then
                // shows the new chip.
                if (!alive.expired() && page->cards.size() >= 3) page->finishCard(1, ok ? L"" : message);
            });
        });
}

// Asks before deleting. The viewer, card 3, has nothing on disk, and the question texts cover
// cards 0 to 2 only.
void WinSettingPlugins::deleteCard(int card) {
    if (card < 0 || card >= int(cards.size()) || moving || card > 2) return;
    static const wchar_t* keys[] = {L"setting.plugDelOcrConfirm", L"setting.plugDelTrConfirm",
                                    L"setting.plugDelDornConfirm"};
    SettingUi::confirm(window, tr(keys[card]), [this, card, alive = aliveToken()](bool ok) {
        if (ok && !alive.expired()) removeComponent(card);
    });
}

// Releases the component first and deletes its files second, since Windows refuses to delete a
// library that is still loaded. Afterwards the card is brought up to date.
void WinSettingPlugins::removeComponent(int card) {
    if (card == 0) {
        releasePpOcrRuntime();
        removeTree(ocrModelPackDir(ocrPlan));
        // Both plans share the runtime, so it goes only when the other plan's models are not
        // installed either. The older engine folder is removed with it.
        if (!isOcrModelPackInstalled(1 - ocrPlan)) {
            releasePpOcrRuntime();
            removeTree(ocrRuntimeDir());
            removeTree(pluginDir() + L"\\ocr-bin");
        }
    } else if (card == 1) {
        unloadOfflineTranslator();
        // Deletes only the selected pack; the other packs stay.
        removeTranslatePack(kPacks[trPack].id);
    } else if (card == 2) {
        PluginHost::unload();
        if (Setting::instance) {
            // Clears the plug-in's stored flags, so a later installation starts with them unset.
            Setting::instance->setFeatureBool(L"dorn.intro_v2", false);
            Setting::instance->setFeatureBool(L"dorn.install_seen", false);
        }
        removeTree(pluginDir() + L"\\dorn");
    }
    refreshState();
    updateHoverAtCursor();
}

// Ends what beginCard started. An empty message means success; any other text remains in the
// status line.
void WinSettingPlugins::finishCard(int index, const std::wstring& message) {
    if (index < 0 || size_t(index) >= cards.size()) return;
    stopBusyText();
    Card& card = cards[size_t(index)];
    // Must be cleared before refreshState, which does not mark a busy card as downloadable.
    card.busy = false;
    if (card.action) {
        setGlyph(card.action, kGlyphDownload);
        card.action->setVisualVisible(false);
    }
    // Set before refreshState, which would otherwise replace the installation's message with the
    // plug-in's load error.
    if (index == 2) dornOutcomeShown = !message.empty();
    Label* status = index == 0 ? ocrStatus : index == 1 ? trStatus : index == 2 ? dornStatus : nullptr;
    if (status) {
        if (message.empty()) {
            status->hide();
        } else {
            status->setText(message);
            status->show();
        }
    }
    refreshState();
    updateHoverAtCursor();
}

// Starts the animated text, prefix plus up to three dots plus suffix, on a label. The timer
// advances the dots every 420 ms.
void WinSettingPlugins::startBusyText(Label* label, const std::wstring& prefix, const std::wstring& suffix) {
    busyLabel = label;
    busyPrefix = prefix;
    busySuffix = suffix;
    busyDots = 0;
    busyActive = true;
    renderBusyText();
    if (label) label->show();
    if (window) window->setTimer(420, kBusyTimer);
}

// Does nothing when no text is running, so the destructor can call it freely. Clearing busyActive
// also makes progress reports still in the queue ineffective.
void WinSettingPlugins::stopBusyText() {
    if (!busyActive && !busyLabel) return;
    busyActive = false;
    if (window && window->hwnd) KillTimer(window->hwnd, kBusyWindowTimer);
    busyLabel = nullptr;
    busyPrefix.clear();
    busySuffix.clear();
}

void WinSettingPlugins::renderBusyText() {
    if (!busyLabel) return;
    static const wchar_t* dots[] = {L"", L".", L"..", L"..."};
    // The mask keeps the index within the four dot strings.
    busyLabel->setText(busyPrefix + dots[busyDots & 3] + busySuffix);
    if (window) window->requestLayout();
}

// Changes the text without restarting the dots. A report that arrives after stopBusyText is
// dropped.
void WinSettingPlugins::setBusyPrefix(const std::wstring& prefix) {
    if (!busyActive) return;
    busyPrefix = prefix;
    busySuffix.clear();
    renderBusyText();
}

// Moves all components to a folder the user picks: check the target, release everything, copy on a
// worker, switch the setting, then delete the originals. Until the copy has succeeded the old
// folder remains complete and in use.
void WinSettingPlugins::choosePluginDir() {
    if (!Setting::instance || moving) return;
    for (const Card& card : cards)
        if (card.busy) return notice(window, tr(L"setting.pluginsDirBusy"));
    std::wstring cur = pluginDir();
    fs::path curPath = withoutTrailingSeparator(cur);
    std::error_code ec;
    fs::path start = curPath;
    // Opens the dialog two levels up, at the folder the user would have picked, because
    // componentFolderFor adds the two fixed names again.
    if (endsWithKorvanePlugin(curPath) && !curPath.parent_path().parent_path().empty())
        start = curPath.parent_path().parent_path();
    if (!fs::is_directory(start, ec)) start = Setting::instance->dataDir();
    std::wstring picked = pickFolder(window ? window->hwnd : nullptr, start.wstring());
    if (picked.empty()) return;
    std::wstring target = componentFolderFor(picked);
    std::wstring kc = folderCompareKey(cur), kp = folderCompareKey(picked), kt = folderCompareKey(target);
    if (!kc.empty()) {
        // Picking the current folder, or a place that leads to it, needs no copying; the path is
        // just stored.
        if (kp == kc || kt == kc) {
            Setting::instance->setPluginDir(cur);
            return;
        }
        // Tests whether the target lies below the current folder, which would make the copy walk
        // into its own output. A shared prefix is not enough: for "c:\a\plugin", "c:\a\plugin\x"
        // is inside, but "c:\a\plugin2" is not, as its next character is no separator.
        bool inside = kt.size() > kc.size() && kt.compare(0, kc.size(), kc) == 0 &&
                      (kc.back() == L'\\' || kc.back() == L'/' || kt[kc.size()] == L'\\' || kt[kc.size()] == L'/');
        if (inside)
            return notice(window, tr(L"setting.pluginsDirNested"));
    }
    // Checked before anything is unloaded, so a target that cannot be created leaves the
    // components running.
    if (!makeFolderTree(target)) return notice(window, tr(L"setting.pluginsDirCreateFailed"));
    releasePpOcrRuntime();
    unloadOfflineTranslator();
    PluginHost::unload();
    // Blocks further moves, downloads and deletions until the posted completion resets it.
    moving = true;
    startBusyText(summary, tr(L"setting.pluginsDirMoving"), L" 0%");
    Rt::runDetached([page = this, alive = aliveToken(), cur, target] {
        std::vector<std::wstring> copied;
        std::wstring error = copyComponentFolder(
            cur, target,
            [=](int percent) {
                postToUiThread([=] {
                    // Progress posted late must not write into a label whose animation has ended.
                    if (alive.expired() || !page->busyActive) return;
                    page->busySuffix = L" " + std::to_wstring(percent) + L"%";
                    page->renderBusyText();
                });
            },
            &copied);
        postToUiThread([=] {
            // The setting switches only after a complete copy; after a failure it still names the
            // old folder.
            if (error.empty() && Setting::instance) Setting::instance->setPluginDir(target);
            // Loads the plug-in again from whichever folder is now set, whether or not the page
            // still exists.
            PluginHost::load();
            if (!alive.expired()) {
                page->moving = false;
                page->stopBusyText();
                page->refreshState();
                if (!error.empty()) {
                    std::wstring text = tr(L"setting.pluginsDirMoveFailed");
                    size_t at = text.find(L"%1");
                    if (at != std::wstring::npos) text.replace(at, 2, error);
                    notice(page->window, text);
                }
            }
            // The originals are deleted last, once the setting points to the copy, and on a worker
            // again so that a large tree does not block the window.
            if (error.empty()) Rt::runDetached([cur, copied] { removeCopiedEntries(cur, copied); });
        });
    });
}
