#pragma once
// The host callbacks of the plug-in's table and the helpers they share. Plain C functions: the host pointer
// first, UTF-16 texts, caller buffers whose length counts the NUL.
#include <cstdint>
#include <string>

#include "Core/Setting.h"
#include "Plugin/PluginHost.h"

struct KorvaneEntryInfo;

namespace HostCallbacks {

// Theme, settings, windows and log (slots 0 to 13).
uint32_t themeColor(void* host, int index);
int isDark(void* host);
bool getBool(void* host, const wchar_t* key, bool def);
void setBool(void* host, const wchar_t* key, bool value);
int getInt(void* host, const wchar_t* key, int def);
void setInt(void* host, const wchar_t* key, int value);
void openAppearancePage(void* host);
void log(void* host, const wchar_t* text);
int historyCount(void* host);
int clipboardCount(void* host);
void openHistoryPage(void* host);
int hoverPreviewEnabled(void* host);
int themeOverrideValue(void* host);
int previewActiveValue(void* host);

// Menus (slots 14 to 16 and 18).
void showMenu(void* host, const KorvaneMenuItem* items, int count, int x, int y, void* user,
              void (*onPick)(void* user, int id));
int isMenuOpen(void* host);
void closeMenu(void* host);
int lastCaptureRect(void* host, int* x, int* y, int* w, int* h);
void openClipboardPanel(void* host, int x, int y);

// The clipboard item list (slots 19 to 25).
int clipboardItemPreview(void* host, int index, wchar_t* buf, int len, int* kind);
void clipboardItemCopy(void* host, int index);
void clipboardItemDelete(void* host, int index);
int clipboardItemHang(void* host, int index);
int clipboardItemPath(void* host, int index, wchar_t* buf, int len);
int clipboardItemTime(void* host, int index, wchar_t* buf, int len);

// The entry cache (slots 26 to 35).
int64_t entryCount(void* host);
void entryReset(void* host);
int entryInfo(void* host, int index, KorvaneEntryInfo* out);
void entryCopy(void* host, int index);
int entryHang(void* host, int index);
void entryDelete(void* host, int index);
void entryReveal(void* host, int index);
void entrySetTags(void* host, int index, const wchar_t* tagsText);
int entryTagList(void* host, wchar_t* buf, int len);
int entryClipboardId(void* host, int index, wchar_t* buf, int len);

// Clipboard text items by id (slots 36 to 39).
int clipboardTextById(void* host, const wchar_t* id, wchar_t* buf, int len);
int clipboardAddText(void* host, const wchar_t* text, const wchar_t* tagsText, wchar_t* idBuf, int len);
int clipboardUpdateText(void* host, const wchar_t* id, const wchar_t* text, const wchar_t* tagsText);
int clipboardDeleteById(void* host, const wchar_t* id);

// State in local.json and the image editor (slots 40 to 42).
int getState(void* host, const wchar_t* path, wchar_t* buf, int len);
int setState(void* host, const wchar_t* path, const wchar_t* json);
int openImageInEditor(void* host, const wchar_t* path);

}  // namespace HostCallbacks

// Every tab, LF and CR becomes a space, trailing spaces go; longer than max: the first max units and "…".
std::wstring flattenForPreview(const std::wstring& text, size_t max);
// The one-line preview of a clipboard item.
std::wstring clipboardPreviewText(const Setting::ClipboardItem& item);
// Puts the item on the clipboard (text, image or file list) and moves it to the top of the store.
void copyClipboardItem(const Setting::ClipboardItem& item);
