#include "Plugin/PluginHost.h"

// Link point: the plug-in host loads the plug-in here.
void PluginHost::load() {}
// Link point: the plug-in host unloads the plug-in here.
void PluginHost::unload() {}
