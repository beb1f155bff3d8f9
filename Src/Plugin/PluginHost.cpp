#include "Plugin/PluginHost.h"

// Link points: the plug-in host replaces these.
std::wstring PluginHost::pluginVersion() { return {}; }  // no plug-in loaded yet
void PluginHost::hangFile(const std::wstring&) {}         // no plug-in loaded yet
std::wstring pluginDir() { return {}; }                    // no component folder yet
