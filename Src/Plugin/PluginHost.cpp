#include "Plugin/PluginHost.h"

#include <windows.h>

#include "Core/Setting.h"

static bool isDirectory(const std::wstring& path) {
    DWORD attr = GetFileAttributesW(path.c_str());
    return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY);
}

std::wstring pluginDir() {
    Setting* setting = Setting::instance;
    if (setting) {
        std::wstring configured = setting->getPluginDir();
        if (!configured.empty() && isDirectory(configured)) return configured;
    }
    wchar_t exe[MAX_PATH * 4];
    DWORD n = GetModuleFileNameW(nullptr, exe, DWORD(std::size(exe)));
    std::wstring beside(exe, n);
    size_t cut = beside.find_last_of(L"\\/");
    if (n && cut != std::wstring::npos) {
        beside = beside.substr(0, cut) + L"\\plugin";
        if (isDirectory(beside)) return beside;
    }
    return (setting ? setting->dataDir() : std::wstring()) + L"\\plugin";
}

// Link points: the plug-in host replaces these.
void PluginHost::load() {}                                // no plug-in host yet
void PluginHost::unload() {}                              // no plug-in host yet
std::wstring PluginHost::pluginVersion() { return {}; }  // no plug-in loaded yet
void PluginHost::hangFile(const std::wstring&) {}         // no plug-in loaded yet
void PluginHost::quickHangLatest() {}                     // no plug-in loaded yet
void PluginHost::sendCommand(const std::wstring&) {}      // no plug-in loaded yet
