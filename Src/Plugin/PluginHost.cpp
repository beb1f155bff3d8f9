#include "Plugin/PluginHost.h"

#include <algorithm>

#include "Clipboard/ClipboardStore.h"
#include "Core/ComponentSeal.h"
#include "Core/Log.h"
#include "Core/Setting.h"
#include "Nimb/Files.h"
#include "Nimb/Theme.h"

namespace PluginHost {

State state;

namespace {

using QuickHangEntry = int (*)(int kind, const wchar_t* text, const wchar_t* const* paths, int count);
using PluginEntry = PluginInterface* (*)();

// The "dorn" folder of the component folder; empty when there is no component folder.
std::wstring dornFolder() {
    std::wstring dir = pluginDir();
    return dir.empty() ? dir : dir + L"\\dorn";
}

QuickHangEntry quickHangEntry() {
    if (!state.module) return nullptr;
    return reinterpret_cast<QuickHangEntry>(reinterpret_cast<void*>(GetProcAddress(state.module, "KorvaneDornQuickHang")));
}

void freeModule() {
    if (state.module) FreeLibrary(state.module);
    state.module = nullptr;
}

}  // namespace

void load() {
    if (state.plugin) return;
    Setting* setting = Setting::instance;
    if (setting) applyAppTheme(setting->getFeatureInt(L"appTheme", 0));
    fillTable();

    std::wstring folder = dornFolder();
    std::wstring dll = folder + L"\\dorn.dll";
    if (folder.empty() || !pathExists(dll)) {
        Log::write(Log::plugin, L"dorn.dll not installed");
        return;
    }
    ComponentLoadGuard guard(dll);
    if (!guard.error().empty()) {
        Log::write(Log::plugin, guard.error());
        return;
    }
    state.module = guard.load();
    if (!state.module) {
        Log::write(Log::plugin, L"LoadLibraryW(dorn.dll) failed");
        return;
    }
    auto entry = reinterpret_cast<PluginEntry>(reinterpret_cast<void*>(GetProcAddress(state.module, "KorvanePluginEntry")));
    if (!entry) {
        Log::write(Log::plugin, L"KorvanePluginEntry missing");
        freeModule();
        return;
    }
    state.plugin = entry();
    if (!state.plugin || !state.plugin->init || !state.plugin->init(&state.table)) {
        Log::write(Log::plugin, L"plugin init failed");
        state.plugin = nullptr;
        freeModule();
        return;
    }

    folder = dornFolder();
    std::wstring marker = folder.empty() ? folder : folder + L"\\.show-intro";
    bool introDue =
        (setting && !setting->getFeatureBool(L"dorn.install_seen", false)) || (!marker.empty() && pathExists(marker));
    if (introDue) {
        if (state.plugin->command) state.plugin->command(L"dorn.intro");
        if (setting) setting->setFeatureBool(L"dorn.install_seen", true);
        if (!marker.empty()) DeleteFileW(marker.c_str());
    } else {
        Log::write(Log::plugin, L"dorn plugin started silently");
    }
    Log::write(Log::plugin, L"dorn plugin loaded");
}

void unload() {
    if (state.plugin) {
        if (state.plugin->shutdown) state.plugin->shutdown();
        state.plugin = nullptr;
    }
    freeModule();
}

std::wstring pluginVersion() {
    if (state.plugin && state.plugin->versionText) return state.plugin->versionText;
    return {};
}

void hangFile(const std::wstring& path) {
    if (state.plugin && state.plugin->hang) state.plugin->hang(path.c_str());
}

void quickHangFile(const std::wstring& path) {
    if (!state.plugin) return;
    if (state.plugin->quickHang) state.plugin->quickHang(path.c_str());
    else if (state.plugin->hang) state.plugin->hang(path.c_str());
}

bool quickHangFiles(const std::vector<std::wstring>& paths) {
    QuickHangEntry entry = quickHangEntry();
    if (!entry || paths.empty()) return false;
    std::vector<const wchar_t*> pointers;
    for (const auto& path : paths) pointers.push_back(path.c_str());
    return entry(2, nullptr, pointers.data(), int(pointers.size())) != 0;
}

bool quickHangText(const std::wstring& text) {
    QuickHangEntry entry = quickHangEntry();
    return entry && entry(0, text.c_str(), nullptr, 0) != 0;
}

void quickHangLatest() {
    Setting* setting = Setting::instance;
    if (!setting || !state.plugin) return;
    for (const auto& item : ClipboardStore::of(*setting).loadClipboardItems()) {
        if (item.type != L"image" || item.filePath.empty() || !pathExists(item.filePath)) continue;
        hangFile(item.filePath);
        return;
    }
    for (const auto& item : setting->listHistoryItems(false)) {
        if (item.filePath.empty() || !pathExists(item.filePath)) continue;
        hangFile(item.filePath);
        return;
    }
}

void sendCommand(const std::wstring& name) {
    if (state.plugin && state.plugin->command) state.plugin->command(name.c_str());
}

bool isActive() { return state.plugin != nullptr; }

void setPreview(bool on) {
    state.previewActive = on;
    sendCommand(L"dorn.preview");
}

}  // namespace PluginHost

bool isDornInstalled() {
    std::wstring dir = pluginDir();
    return !dir.empty() && pathExists(dir + L"\\dorn\\dorn.dll");
}

void writeToBuffer(const std::wstring& text, wchar_t* buf, int len) {
    if (!buf || len < 1) return;
    size_t n = std::min(text.size(), size_t(len - 1));
    text.copy(buf, n);
    buf[n] = 0;
}
