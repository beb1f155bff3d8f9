#pragma once
// The host of the optional Dorn plug-in.
#include <string>

namespace PluginHost {

// Version text of the loaded plug-in; empty without one.
std::wstring pluginVersion();
// Hands a file to the loaded plug-in's hang entry; nothing without a plug-in or without that entry.
void hangFile(const std::wstring& path);

}  // namespace PluginHost

// The component folder of the plug-in and the downloadable engines.
std::wstring pluginDir();
