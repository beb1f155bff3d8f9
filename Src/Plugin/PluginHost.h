#pragma once
// The host of the optional Dorn plug-in: where it lives, loading it with the host callback table, the commands and
// files handed to it, and the plain C records shared with it.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Core/ComponentSources.h"

struct PluginHostTable;

// The plug-in's own table, returned by its entry point KorvanePluginEntry. Every function may be null.
struct PluginInterface {
    void* reserved0;
    void* reserved1;
    const wchar_t* versionText;
    void* reserved3;
    bool (*init)(const PluginHostTable* table);
    void (*shutdown)();
    void (*hang)(const wchar_t* path);
    void (*quickHang)(const wchar_t* path);
    void* reserved8;
    void* reserved9;
    void (*command)(const wchar_t* name);
};

// One entry of a plug-in menu.
struct KorvaneMenuItem {
    const wchar_t* text;  // null: empty
    int32_t id;
    uint32_t flags;  // bit 0 separator, bit 1 checked, bit 2 disabled
    const KorvaneMenuItem* children;
    int32_t childCount;
};
static_assert(sizeof(KorvaneMenuItem) == 32);

// The table handed to the plug-in's init: a version, the host pointer and 43 callbacks in slot order.
struct PluginHostTable {
    int32_t version;
    void* host;
    void* slots[43];
};
static_assert(sizeof(PluginHostTable) == 360);

namespace PluginHost {

// The process-wide host object; its address is the host pointer of every callback.
struct State {
    HMODULE module = nullptr;
    PluginInterface* plugin = nullptr;
    PluginHostTable table{};
    int32_t themeOverride = -1;
    bool previewActive = false;
};
extern State state;

// Loads the plug-in from the component folder once; nothing when it is absent.
void load();
// Calls the plug-in's shutdown entry and frees it; safe when nothing is loaded.
void unload();
// Version text of the loaded plug-in; empty without one.
std::wstring pluginVersion();
// Hands a file to the loaded plug-in's hang entry; nothing without a plug-in or without that entry.
void hangFile(const std::wstring& path);
// Hands the image file of a quick pin to the plug-in's quickHang entry (hang when it has none).
void quickHangFile(const std::wstring& path);
// Offers files to the plug-in's KorvaneDornQuickHang; false when nothing took them (the caller pins them).
bool quickHangFiles(const std::vector<std::wstring>& paths);
// Offers a text to the plug-in's KorvaneDornQuickHang (kind 0); false when nothing took it.
bool quickHangText(const std::wstring& text);
// The dorn_quick_hang command: hands the newest clipboard image file, else the newest history file, to the plug-in.
void quickHangLatest();
// Sends a command name to the loaded plug-in's command entry; nothing without a plug-in or without that entry.
void sendCommand(const std::wstring& name);
// True while a plug-in is loaded and running.
bool isActive();
// Why the installed plug-in is not running, in words; empty when it runs or is not installed.
std::wstring loadError();
// A new installation in the folder: the plug-in is started again even though it crashed last time.
void forgetFailedStart(const std::wstring& dornFolder);
// Stores the preview flag of the plug-in's appearance options and tells the plug-in.
void setPreview(bool on);
// Fills the callback table (version 6, host pointer, the 43 callbacks).
void fillTable();

}  // namespace PluginHost

// "dorn.dll" is in the component folder's "dorn" folder.
bool isDornInstalled();

// Writes the text into a caller buffer of len units (cut to len - 1 and a NUL); nothing for a null buffer or len < 1.
void writeToBuffer(const std::wstring& text, wchar_t* buf, int len);
