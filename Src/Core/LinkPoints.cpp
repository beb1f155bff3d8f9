// Calls into parts of the core that are not built yet.
#include "Core/Setting.h"

// Link point: the application object answers this from the process token.
bool isBuiltinAdministrator() { return false; }
// Link point: the hotkey service registers the global hotkeys here.
void Setting::applyHotkeys() {}
