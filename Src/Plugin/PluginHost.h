#pragma once
// The host of the optional Dorn plug-in.
#include <string>

namespace PluginHost {

// Loads the plug-in from the component folder once; nothing when it is absent.
void load();
// Calls the plug-in's shutdown entry and frees it; safe when nothing is loaded.
void unload();
// Version text of the loaded plug-in; empty without one.
std::wstring pluginVersion();
// Hands a file to the loaded plug-in's hang entry; nothing without a plug-in or without that entry.
void hangFile(const std::wstring& path);

}  // namespace PluginHost

// The component folder of the plug-in and the downloadable engines.
std::wstring pluginDir();
