#include "Plugin/PluginHost.h"

// Link points: the plug-in host replaces these.
void PluginHost::load() {}                                // no plug-in host yet
void PluginHost::unload() {}                              // no plug-in host yet
std::wstring PluginHost::pluginVersion() { return {}; }  // no plug-in loaded yet
void PluginHost::hangFile(const std::wstring&) {}         // no plug-in loaded yet
void PluginHost::quickHangLatest() {}                     // no plug-in loaded yet
void PluginHost::sendCommand(const std::wstring&) {}      // no plug-in loaded yet
std::wstring pluginDir() { return {}; }                    // no component folder yet
