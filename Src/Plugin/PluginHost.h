#pragma once
// What the application core uses of the plug-in host.

namespace PluginHost {

// Loads the plug-in from the component folder once; nothing when it is absent.
void load();
// Calls the plug-in's shutdown entry and frees it; safe when nothing is loaded.
void unload();

}  // namespace PluginHost
