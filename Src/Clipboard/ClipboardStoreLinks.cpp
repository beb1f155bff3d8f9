#include "Core/Setting.h"

// Link points: the clipboard store replaces these.
bool Setting::isClipboardEncrypted() { return false; }                           // no encrypted store yet
std::vector<Setting::ClipboardItem> Setting::loadClipboardItems() { return {}; }  // no store yet
void Setting::saveClipboardItems(const std::vector<ClipboardItem>&) {}             // no store yet
