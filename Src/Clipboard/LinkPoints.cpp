#include "Clipboard/ClipboardServices.h"

WinClipboard* WinClipboard::instance = nullptr;

// Link points: the panel comes with the clipboard panel.
void WinClipboard::toggle() {}
void WinClipboard::fadeClose(bool) {}
