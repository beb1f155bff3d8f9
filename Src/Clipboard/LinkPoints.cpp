#include "Clipboard/ClipboardServices.h"

WinClipboard* WinClipboard::instance = nullptr;
HWND clipboardWatchWindow = nullptr;
bool clipboardOleStarted = false;

// Link points: the panel comes with the clipboard history.
void WinClipboard::toggle() {}
void WinClipboard::fadeClose(bool) {}
// Link point: the clipboard watch comes with the clipboard history.
void startClipboardWatch() {}

// Link points: the clipboard store replaces these.
std::wstring Setting::localFowPath() { return dataDirPath + L"\\local.fow"; }
bool Setting::setClipboardEncrypt(bool, std::wstring&) { return true; }  // no encrypted store yet
void Setting::removeOrphanImageFiles() {}                                 // no clipboard images yet
void Setting::pruneClipboardHistory() {}                                  // no clipboard items yet
void Setting::closeClipboardDb() {}                                       // no database yet
