#include "Plugin/PluginHost.h"

#include <windows.h>

#include "Core/Setting.h"
#include "Nimb/Files.h"

std::wstring pluginDir() {
    Setting* setting = Setting::instance;
    if (setting) {
        std::wstring configured = setting->getPluginDir();
        if (!configured.empty() && folderExists(configured)) return configured;
    }
    if (std::wstring exeFolder = moduleFolder(); !exeFolder.empty()) {
        std::wstring beside = exeFolder + L"\\plugin";
        if (folderExists(beside)) return beside;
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
bool PluginHost::isActive() { return false; }             // no plug-in loaded yet
void PluginHost::setPreview(bool) {}                      // no plug-in loaded yet
