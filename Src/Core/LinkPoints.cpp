// Calls into parts of the core that are not built yet.
#include "Core/Hotkeys.h"
#include "Core/Setting.h"

// Link point: the application object answers this from the process token.
bool isBuiltinAdministrator() { return false; }
// Link point: start-up answers this once its run guard is installed.
bool runGuardInstalled() { return false; }
