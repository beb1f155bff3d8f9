#include "Clipboard/WinClipboard.h"

// Link points: the clipboard panel replaces these.
WinClipboard* WinClipboard::instance = nullptr;
void WinClipboard::toggle() {}         // no panel yet
void WinClipboard::fadeClose(bool) {}  // no panel yet
