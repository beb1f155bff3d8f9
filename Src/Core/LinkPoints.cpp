// Calls into parts of the core that are not built yet.
#include "Core/Setting.h"

// Link point: the hotkey service subscribes its handlers and registers the hotkeys here.
void Setting::initShortcutKeys() {}
// Link point: the hotkey service registers the global hotkeys here.
void Setting::applyHotkeys() {}
// Link point: the hotkey service unregisters the global hotkeys here.
void Setting::unregisterHotkeys() {}

// Stands here until the hotkey service is built.
void Setting::suspendHotkeys(bool suspend) {
    if (suspend == hotkeysSuspended) return;
    hotkeysSuspended = suspend;
    if (suspend) unregisterHotkeys();
    else applyHotkeys();
}
