// The callbacks of the plug-in's table that serve the theme, settings, windows, menus, the plain clipboard list and
// the state in local.json, and the filling of the table.
#include "Plugin/HostCallbacks.h"

#include <ctime>

#include "Clipboard/ClipboardStore.h"
#include "Core/ClipboardTransfer.h"
#include "Core/FeatureLaunch.h"
#include "Core/HistoryStore.h"
#include "Core/ImageFile.h"
#include "Core/Log.h"
#include "Nimb/Files.h"
#include "Nimb/PinMenu.h"
#include "Nimb/Theme.h"
#include "Nimb/Util.h"

namespace {

Setting::ClipboardItem* itemAt(std::vector<Setting::ClipboardItem>& items, int index) {
    if (index < 0 || size_t(index) >= items.size()) return nullptr;
    return &items[size_t(index)];
}

std::vector<Setting::ClipboardItem> allItems() {
    if (!Setting::instance) return {};
    return ClipboardStore::of(*Setting::instance).loadClipboardItems();
}

PinMenu::Item menuItemOf(const KorvaneMenuItem& entry, void* user, void (*onPick)(void*, int)) {
    PinMenu::Item item;
    item.text = entry.text ? entry.text : L"";
    item.separator = entry.flags & 1;
    item.checked = entry.flags & 2;
    item.enabled = !(entry.flags & 4);
    int id = entry.id;
    if (onPick) item.action = [user, onPick, id] { onPick(user, id); };
    if (entry.children && entry.childCount > 0)
        for (int i = 0; i < entry.childCount; ++i) item.children.push_back(menuItemOf(entry.children[i], user, onPick));
    return item;
}

PinMenu::Item disabledRow(const std::wstring& text) {
    PinMenu::Item item;
    item.text = text;
    item.enabled = false;
    return item;
}

}  // namespace

std::wstring flattenForPreview(const std::wstring& text, size_t max) {
    std::wstring out = text;
    for (auto& c : out)
        if (c == L'\t' || c == L'\n' || c == L'\r') c = L' ';
    while (!out.empty() && out.back() == L' ') out.pop_back();
    if (out.size() > max) out = out.substr(0, max) + L"\u2026";
    return out;
}

std::wstring clipboardPreviewText(const Setting::ClipboardItem& item) {
    if (item.type == L"image") return item.filePath.empty() ? L"图片" : fileNameOf(item.filePath);
    if (item.type == L"files") {
        if (item.files.empty()) return L"文件";
        std::wstring text = flattenForPreview(item.files[0], 36);
        if (item.files.size() >= 2) text += L"  等 " + std::to_wstring(item.files.size()) + L" 个";
        return text;
    }
    return flattenForPreview(item.text, 240);
}

void copyClipboardItem(const Setting::ClipboardItem& item) {
    if (item.type == L"text") {
        Nimb::setClipboardText(item.text);
    } else if (item.type == L"image" && !item.filePath.empty()) {
        LoadedImage image = loadImageFile(item.filePath);
        if (image.width > 0 && image.height > 0 && !image.pixels.empty())
            copyImageToClipboard(image.width, image.height, image.pixels.data());
    } else if (item.type == L"files" && !item.files.empty()) {
        copyFilesToClipboard(item.files, false);
    }
    if (Setting::instance) ClipboardStore::of(*Setting::instance).moveClipboardItemToTop(item.id);
}

namespace HostCallbacks {

uint32_t themeColor(void*, int index) {
    const uint32_t palette[] = {theme.textPrimary,  theme.textSecondary, theme.textMuted,   theme.windowBackground,
                                theme.surface,      theme.border,        theme.pillsBackground, theme.inverseText,
                                theme.accent,       theme.popupPanel,    theme.inputBorder, theme.ghostHover,
                                theme.primaryFill,  theme.primaryText,   theme.plainSurface};
    if (index < 0 || size_t(index) >= std::size(palette)) return 0;
    return palette[index];
}

int isDark(void*) { return isDarkTheme ? 1 : 0; }

bool getBool(void*, const wchar_t* key, bool def) {
    if (!key || !Setting::instance) return def;
    return Setting::instance->getFeatureBool(key, def);
}

void setBool(void*, const wchar_t* key, bool value) {
    if (key && Setting::instance) Setting::instance->setFeatureBool(key, value);
}

int getInt(void*, const wchar_t* key, int def) {
    if (!key || !Setting::instance) return def;
    return Setting::instance->getFeatureInt(key, def);
}

void setInt(void*, const wchar_t* key, int value) {
    if (key && Setting::instance) Setting::instance->setFeatureInt(key, value);
}

void openAppearancePage(void*) { featureLaunch().showSettings(SettingPage::Appearance); }

void log(void*, const wchar_t* text) {
    if (text) Log::write(Log::plugin, text);
}

int historyCount(void*) { return Setting::instance ? int(Setting::instance->listHistoryItems(false).size()) : 0; }

int clipboardCount(void*) { return int(allItems().size()); }

void openHistoryPage(void*) { featureLaunch().showSettings(SettingPage::History); }

int hoverPreviewEnabled(void*) {
    return Setting::instance && Setting::instance->getFeatureBool(L"hoverPreview", false) ? 1 : 0;
}

int themeOverrideValue(void* host) { return host ? static_cast<PluginHost::State*>(host)->themeOverride : -1; }

int previewActiveValue(void* host) { return host && static_cast<PluginHost::State*>(host)->previewActive ? 1 : 0; }

void showMenu(void*, const KorvaneMenuItem* items, int count, int x, int y, void* user,
              void (*onPick)(void* user, int id)) {
    if (!items || count <= 0) return;
    std::vector<PinMenu::Item> rows;
    for (int i = 0; i < count; ++i) rows.push_back(menuItemOf(items[i], user, onPick));
    PinMenu::show(std::move(rows), POINT{x, y}, true);
}

int isMenuOpen(void*) {
    PinMenu* menu = PinMenu::openMenu();
    return menu && menu->callerFlag ? 1 : 0;
}

void closeMenu(void*) { PinMenu::close(); }

int lastCaptureRect(void*, int* x, int* y, int* w, int* h) {
    if (!x || !y || !w || !h || !Setting::instance) return 0;
    int rx = 0, ry = 0, rw = 0, rh = 0;
    if (!Setting::instance->getLastCaptureRect(rx, ry, rw, rh) || rw <= 0 || rh <= 0) return 0;
    *x = rx;
    *y = ry;
    *w = rw;
    *h = rh;
    return 1;
}

void openClipboardPanel(void*, int x, int y) {
    if (!Setting::instance) return;
    std::vector<Setting::ClipboardItem> items = ClipboardStore::of(*Setting::instance).loadClipboardItems();
    std::vector<PinMenu::Item> rows;
    rows.push_back(disabledRow(L"剪切板"));
    PinMenu::Item separator;
    separator.separator = true;
    rows.push_back(separator);
    const std::pair<const wchar_t*, const wchar_t*> categories[] = {
        {L"全部", nullptr}, {L"图片", L"image"}, {L"文本", L"text"}, {L"文件", L"files"}};
    for (const auto& [caption, type] : categories) {
        PinMenu::Item row;
        row.text = caption;
        for (const auto& item : items) {
            if (type && item.type != type) continue;
            PinMenu::Item entry;
            entry.text = clipboardPreviewText(item);
            entry.action = [item] { copyClipboardItem(item); };
            row.children.push_back(std::move(entry));
        }
        if (row.children.empty()) row.children.push_back(disabledRow(L"（空）"));
        rows.push_back(std::move(row));
    }
    PinMenu::show(std::move(rows), POINT{x, y}, true);
}

int clipboardItemPreview(void*, int index, wchar_t* buf, int len, int* kind) {
    if (!buf || len < 1) return 0;
    auto items = allItems();
    const auto* item = itemAt(items, index);
    if (!item) return 0;
    writeToBuffer(clipboardPreviewText(*item), buf, len);
    if (kind) *kind = item->type == L"image" ? 1 : item->type == L"files" ? 2 : 0;
    return 1;
}

void clipboardItemCopy(void*, int index) {
    auto items = allItems();
    if (const auto* item = itemAt(items, index)) copyClipboardItem(*item);
}

void clipboardItemDelete(void*, int index) {
    auto items = allItems();
    if (const auto* item = itemAt(items, index)) ClipboardStore::of(*Setting::instance).deleteClipboardItem(item->id);
}

int clipboardItemHang(void*, int index) {
    auto items = allItems();
    const auto* item = itemAt(items, index);
    if (!item) return 0;
    std::wstring path = item->filePath;
    if (item->type == L"files" && !item->files.empty()) path = item->files[0];
    if (path.empty() || !hasExtensionIn(path, {L"png", L"jpg", L"jpeg", L"webp", L"bmp", L"gif"})) return 0;
    PluginHost::hangFile(path);
    return 1;
}

int clipboardItemPath(void*, int index, wchar_t* buf, int len) {
    if (!buf || len < 1) return 0;
    auto items = allItems();
    const auto* item = itemAt(items, index);
    if (!item) return 0;
    std::wstring path = !item->filePath.empty() ? item->filePath : item->files.empty() ? L"" : item->files[0];
    if (path.empty()) return 0;
    writeToBuffer(path, buf, len);
    return 1;
}

int clipboardItemTime(void*, int index, wchar_t* buf, int len) {
    if (!buf || len < 1) return 0;
    auto items = allItems();
    const auto* item = itemAt(items, index);
    if (!item || item->createdAt <= 0) return 0;
    time_t seconds = time_t(item->createdAt / 1000), now = time(nullptr);
    tm when{}, today{};
    localtime_s(&when, &seconds);
    localtime_s(&today, &now);
    wchar_t text[64] = {};
    bool sameDay = when.tm_year == today.tm_year && when.tm_yday == today.tm_yday;
    wcsftime(text, 64, sameDay ? L"%H:%M" : L"%Y-%m-%d", &when);
    std::wstring out = text;
    if (item->type == L"image" && item->width > 0 && item->height > 0)
        out += L"  \u00b7  " + std::to_wstring(item->width) + L"\u00d7" + std::to_wstring(item->height);
    writeToBuffer(out, buf, len);
    return 1;
}

int getState(void*, const wchar_t* path, wchar_t* buf, int len) {
    if (!Setting::instance || !path) return 0;
    std::wstring text = Setting::instance->getLocalJson(path);
    if (text.empty()) return 0;
    writeToBuffer(text, buf, len);
    return int(text.size()) + 1;
}

int setState(void*, const wchar_t* path, const wchar_t* json) {
    if (!Setting::instance || !path || !json) return 0;
    return Setting::instance->setLocalJson(path, json) ? 1 : 0;
}

int openImageInEditor(void*, const wchar_t* path) {
    if (!path || !*path) return 0;
    return featureLaunch().openImageEditor(path) ? 1 : 0;
}

}  // namespace HostCallbacks

void PluginHost::fillTable() {
    using namespace HostCallbacks;
    const void* slots[] = {
        reinterpret_cast<const void*>(themeColor),          reinterpret_cast<const void*>(isDark),
        reinterpret_cast<const void*>(getBool),             reinterpret_cast<const void*>(setBool),
        reinterpret_cast<const void*>(getInt),              reinterpret_cast<const void*>(setInt),
        reinterpret_cast<const void*>(openAppearancePage),  reinterpret_cast<const void*>(HostCallbacks::log),
        reinterpret_cast<const void*>(historyCount),        reinterpret_cast<const void*>(clipboardCount),
        reinterpret_cast<const void*>(openHistoryPage),     reinterpret_cast<const void*>(hoverPreviewEnabled),
        reinterpret_cast<const void*>(themeOverrideValue),  reinterpret_cast<const void*>(previewActiveValue),
        reinterpret_cast<const void*>(showMenu),            reinterpret_cast<const void*>(isMenuOpen),
        reinterpret_cast<const void*>(closeMenu),           reinterpret_cast<const void*>(lastCaptureRect),
        reinterpret_cast<const void*>(openClipboardPanel),  reinterpret_cast<const void*>(clipboardCount),
        reinterpret_cast<const void*>(clipboardItemPreview), reinterpret_cast<const void*>(clipboardItemCopy),
        reinterpret_cast<const void*>(clipboardItemDelete), reinterpret_cast<const void*>(clipboardItemHang),
        reinterpret_cast<const void*>(clipboardItemPath),   reinterpret_cast<const void*>(clipboardItemTime),
        reinterpret_cast<const void*>(entryCount),          reinterpret_cast<const void*>(entryReset),
        reinterpret_cast<const void*>(entryInfo),           reinterpret_cast<const void*>(entryCopy),
        reinterpret_cast<const void*>(entryHang),           reinterpret_cast<const void*>(entryDelete),
        reinterpret_cast<const void*>(entryReveal),         reinterpret_cast<const void*>(entrySetTags),
        reinterpret_cast<const void*>(entryTagList),        reinterpret_cast<const void*>(entryClipboardId),
        reinterpret_cast<const void*>(clipboardTextById),   reinterpret_cast<const void*>(clipboardAddText),
        reinterpret_cast<const void*>(clipboardUpdateText), reinterpret_cast<const void*>(clipboardDeleteById),
        reinterpret_cast<const void*>(getState),            reinterpret_cast<const void*>(setState),
        reinterpret_cast<const void*>(openImageInEditor),
    };
    static_assert(std::size(slots) == 43);
    state.table.version = 6;
    state.table.host = &state;
    for (size_t i = 0; i < std::size(slots); ++i) state.table.slots[i] = const_cast<void*>(slots[i]);
}
