#pragma once
// The host of the optional Dorn plug-in.
#include <string>
#include <vector>

namespace PluginHost {

// Loads the plug-in from the component folder once; nothing when it is absent.
void load();
// Calls the plug-in's shutdown entry and frees it; safe when nothing is loaded.
void unload();
// Version text of the loaded plug-in; empty without one.
std::wstring pluginVersion();
// Hands a file to the loaded plug-in's hang entry; nothing without a plug-in or without that entry.
void hangFile(const std::wstring& path);
// The dorn_quick_hang command: hands the newest clipboard image file, else the newest history file, to the plug-in.
void quickHangLatest();
// Sends a command name to the loaded plug-in's command entry; nothing without a plug-in or without that entry.
void sendCommand(const std::wstring& name);
// True while a plug-in is loaded and running.
bool isActive();
// Turns the plug-in's live preview of its appearance options on or off; nothing without a plug-in.
void setPreview(bool on);

}  // namespace PluginHost

// The component folder of the plug-in and the downloadable engines.
std::wstring pluginDir();

// The non-empty texts joined with one LF between them, no LF at the end.
std::wstring joinNonEmptyLines(const std::vector<std::wstring>& texts);
