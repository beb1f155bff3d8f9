#include "Plugin/PluginHost.h"

#include <algorithm>

#include "Clipboard/ClipboardStore.h"
#include "Core/ComponentSeal.h"
#include "Core/Log.h"
#include "Core/Setting.h"
#include "Nimb/Files.h"
#include "Nimb/Lang.h"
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

// Language key of why the installed plug-in is not running; empty when it runs or is not installed.
std::wstring loadErrorKey;

// Lies in the plug-in's folder while the host calls into the plug-in to start it. Found at the next load, it means
// the plug-in crashed or hung the program last time: it is not started again until it is installed again.
constexpr wchar_t kStartingMarker[] = L"\\.starting";

void fail(const std::wstring& logLine, const wchar_t* key) {
    Log::write(Log::plugin, logLine);
    loadErrorKey = key;
}

}  // namespace

void load() {
    if (state.plugin) return;
    Setting* setting = Setting::instance;
    if (setting) applyAppTheme(setting->getFeatureInt(L"appTheme", 0));
    fillTable();

    loadErrorKey.clear();
    std::wstring folder = dornFolder();
    std::wstring dll = folder + L"\\dorn.dll";
    if (folder.empty() || !pathExists(dll)) {
        Log::write(Log::plugin, L"dorn.dll not installed");
        return;
    }
    std::wstring starting = folder + kStartingMarker;
    if (pathExists(starting)) return fail(L"dorn plugin failed to start last time", L"setting.plugDornCrashed");
    ComponentLoadGuard guard(dll);
    if (!guard.error().empty()) return fail(guard.error(), L"setting.plugDornRefused");
    HANDLE mark = CreateFileW(starting.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (mark != INVALID_HANDLE_VALUE) CloseHandle(mark);
    state.module = guard.load();
    if (!state.module) {
        DeleteFileW(starting.c_str());
        return fail(L"LoadLibraryW(dorn.dll) failed", L"setting.plugDornBroken");
    }
    auto entry = reinterpret_cast<PluginEntry>(reinterpret_cast<void*>(GetProcAddress(state.module, "KorvanePluginEntry")));
    if (!entry) {
        freeModule();
        DeleteFileW(starting.c_str());
        return fail(L"KorvanePluginEntry missing", L"setting.plugDornBroken");
    }
    state.plugin = entry();
    if (!state.plugin || !state.plugin->init || !state.plugin->init(&state.table)) {
        state.plugin = nullptr;
        freeModule();
        DeleteFileW(starting.c_str());
        return fail(L"plugin init failed", L"setting.plugDornInitFailed");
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
    DeleteFileW(starting.c_str());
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

std::wstring loadError() { return loadErrorKey.empty() ? std::wstring() : tr(loadErrorKey); }

void forgetFailedStart(const std::wstring& dornFolder) { DeleteFileW((dornFolder + kStartingMarker).c_str()); }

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
