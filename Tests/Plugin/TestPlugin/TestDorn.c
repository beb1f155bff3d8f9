/* A stand-in for the Dorn plug-in, for the plug-in host tests. It declares the interface from the published
 * offsets, not from the host's header, so that a layout slip of the host shows. Every call the host makes is
 * recorded as one UTF-8 line in "calls.txt" beside the DLL; its Test* exports make it call table slots and the
 * host's exported functions from inside the DLL. A file "fail-init" beside the DLL makes init fail, "crash-init" makes
 * it crash, "hang-init" makes it never return and "crash-command" makes every command crash; with "note-marker" each
 * call also records what the host's marker ".calling" beside the DLL holds meanwhile. */
#include <windows.h>

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

/* The host table: version at 0, host pointer at 8, slot k at 16 + 8 k, 360 bytes. */
typedef struct {
    int32_t version;
    int32_t padding;
    void* host;
    void* slot[43];
} HostTable;
_Static_assert(offsetof(HostTable, host) == 8, "host pointer");
_Static_assert(offsetof(HostTable, slot) == 16, "first slot");
_Static_assert(sizeof(HostTable) == 360, "table size");

/* A menu entry: text at 0, id at 8, flags at 12, children at 16, childCount at 24, 32 bytes. */
typedef struct MenuItem {
    const wchar_t* text;
    int32_t id;
    uint32_t flags;
    const struct MenuItem* children;
    int32_t childCount;
    int32_t padding;
} MenuItem;
_Static_assert(sizeof(MenuItem) == 32, "menu item size");

/* An entry record: 6688 bytes. */
typedef struct {
    int32_t kind, source, width, height, duration, padding;
    int64_t createdAt;
    wchar_t title[512];
    wchar_t path[1024];
    wchar_t preview[1024];
    wchar_t tags[768];
} EntryInfo;
_Static_assert(offsetof(EntryInfo, createdAt) == 24, "createdAt");
_Static_assert(offsetof(EntryInfo, title) == 32, "title");
_Static_assert(offsetof(EntryInfo, path) == 1056, "path");
_Static_assert(offsetof(EntryInfo, preview) == 3104, "preview");
_Static_assert(offsetof(EntryInfo, tags) == 5152, "tags");
_Static_assert(sizeof(EntryInfo) == 6688, "entry size");

/* The plug-in's own table: eleven 8-byte slots. */
typedef struct {
    void* slot0;
    void* slot1;
    const wchar_t* versionText;
    void* slot3;
    BOOLEAN (*init)(const HostTable*);
    void (*shutdown)(void);
    void (*hang)(const wchar_t*);
    void (*quickHang)(const wchar_t*);
    void* slot8;
    void* slot9;
    void (*command)(const wchar_t*);
} Interface;
_Static_assert(offsetof(Interface, command) == 80, "command slot");

static HMODULE self;
static const HostTable* table;

static void record(const char* what, const wchar_t* text) {
    wchar_t path[MAX_PATH];
    DWORD n = GetModuleFileNameW(self, path, MAX_PATH);
    while (n > 0 && path[n - 1] != L'\\') --n;
    lstrcpyW(path + n, L"calls.txt");
    FILE* f = _wfopen(path, L"ab");
    if (!f) return;
    char utf8[4096] = "";
    if (text) WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8, NULL, NULL);
    fprintf(f, text ? "%s %s\n" : "%s\n", what, utf8);
    fclose(f);
}

static BOOL besideExists(const wchar_t* name) {
    wchar_t path[MAX_PATH];
    DWORD n = GetModuleFileNameW(self, path, MAX_PATH);
    while (n > 0 && path[n - 1] != L'\\') --n;
    lstrcpyW(path + n, name);
    return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

/* "marker <its text>", or "marker none" without one. */
static void noteMarker(void) {
    if (!besideExists(L"note-marker")) return;
    wchar_t path[MAX_PATH];
    DWORD n = GetModuleFileNameW(self, path, MAX_PATH);
    while (n > 0 && path[n - 1] != L'\\') --n;
    lstrcpyW(path + n, L".calling");
    char text[256] = "none";
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                              OPEN_EXISTING, 0, NULL);
    if (file != INVALID_HANDLE_VALUE) {
        DWORD read = 0;
        ReadFile(file, text, sizeof text - 1, &read, NULL);
        text[read] = 0;
        CloseHandle(file);
    }
    wchar_t wide[256];
    MultiByteToWideChar(CP_UTF8, 0, text, -1, wide, 256);
    record("marker", wide);
}

static BOOLEAN onInit(const HostTable* t) {
    wchar_t text[32];
    wsprintfW(text, L"%d %d", t->version, t->host != NULL);
    record("init", text);
    noteMarker();
    if (besideExists(L"fail-init")) return 0;
    if (besideExists(L"crash-init")) *(volatile int*)NULL = 1;
    if (besideExists(L"hang-init")) Sleep(INFINITE);
    table = t;
    return 1;
}
static void onShutdown(void) {
    record("shutdown", NULL);
    noteMarker();
}
static void onHang(const wchar_t* path) {
    record("hang", path);
    noteMarker();
}
static void onQuickHang(const wchar_t* path) {
    record("quickHang", path);
    noteMarker();
}
static void onCommand(const wchar_t* name) {
    record("command", name);
    noteMarker();
    if (besideExists(L"crash-command")) *(volatile int*)NULL = 1;
}

static Interface plugin = {NULL, NULL, L"9.8.7", NULL, onInit, onShutdown, onHang, onQuickHang, NULL, NULL, onCommand};

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH) self = instance;
    return TRUE;
}

#ifndef TEST_DORN_OMIT_ENTRY
__declspec(dllexport) Interface* KorvanePluginEntry(void) { return &plugin; }
#endif

__declspec(dllexport) int KorvaneDornQuickHang(int kind, const wchar_t* text, const wchar_t* const* paths, int count) {
    wchar_t line[64];
    wsprintfW(line, L"%d %d", kind, count);
    record("quickHangEntry", line);
    if (text) record("quickHangText", text);
    for (int i = 0; i < count; ++i) record("quickHangPath", paths[i]);
    noteMarker();
    return 1;
}

/* ---- table slots called from inside the plug-in */

#define SLOT(k, type) ((type)table->slot[k])

__declspec(dllexport) uint32_t TestThemeColor(int index) {
    return SLOT(0, uint32_t (*)(void*, int))(table->host, index);
}
__declspec(dllexport) int TestThemeOverride(void) { return SLOT(12, int (*)(void*))(table->host); }
__declspec(dllexport) int TestPreviewActive(void) { return SLOT(13, int (*)(void*))(table->host); }
__declspec(dllexport) BOOLEAN TestGetBool(const wchar_t* key, BOOLEAN def) {
    return SLOT(2, BOOLEAN (*)(void*, const wchar_t*, BOOLEAN))(table->host, key, def);
}
__declspec(dllexport) void TestSetInt(const wchar_t* key, int value) {
    SLOT(5, void (*)(void*, const wchar_t*, int))(table->host, key, value);
}
__declspec(dllexport) int TestGetState(const wchar_t* path, wchar_t* buf, int len) {
    return SLOT(40, int (*)(void*, const wchar_t*, wchar_t*, int))(table->host, path, buf, len);
}
__declspec(dllexport) int TestSetState(const wchar_t* path, const wchar_t* json) {
    return SLOT(41, int (*)(void*, const wchar_t*, const wchar_t*))(table->host, path, json);
}

static void onPick(void* user, int id) {
    wchar_t text[32];
    wsprintfW(text, L"%d %d", (int)(INT_PTR)user, id);
    record("pick", text);
}

/* A menu of "Alpha" (id 1), a separator, "Off" (id 2, disabled) and "More" with the child "Child" (id 3). */
__declspec(dllexport) void TestShowMenu(int x, int y) {
    MenuItem child = {L"Child", 3, 0, NULL, 0, 0};
    MenuItem items[4] = {{L"Alpha", 1, 0, NULL, 0, 0},
                         {NULL, 0, 1, NULL, 0, 0},
                         {L"Off", 2, 4, NULL, 0, 0},
                         {L"More", 4, 0, &child, 1, 0}};
    SLOT(14, void (*)(void*, const MenuItem*, int, int, int, void*, void (*)(void*, int)))
    (table->host, items, 4, x, y, (void*)(INT_PTR)77, onPick);
}
__declspec(dllexport) int TestIsMenuOpen(void) { return SLOT(15, int (*)(void*))(table->host); }
__declspec(dllexport) void TestCloseMenu(void) { SLOT(16, void (*)(void*))(table->host); }
__declspec(dllexport) void TestOpenClipboardPanel(int x, int y) {
    SLOT(18, void (*)(void*, int, int))(table->host, x, y);
}
__declspec(dllexport) int TestOpenImageInEditor(const wchar_t* path) {
    return SLOT(42, int (*)(void*, const wchar_t*))(table->host, path);
}

__declspec(dllexport) int64_t TestEntryCount(void) { return SLOT(26, int64_t (*)(void*))(table->host); }
__declspec(dllexport) void TestEntryReset(void) { SLOT(27, void (*)(void*))(table->host); }
/* The kind, source and title of an entry as the plug-in's own record layout reads them. */
__declspec(dllexport) int TestEntryInfo(int index, int* kind, int* source, int64_t* createdAt, wchar_t* title,
                                        wchar_t* path) {
    static EntryInfo info;
    memset(&info, 0x5A, sizeof info);
    int ok = SLOT(28, int (*)(void*, int, EntryInfo*))(table->host, index, &info);
    *kind = info.kind;
    *source = info.source;
    *createdAt = info.createdAt;
    lstrcpynW(title, info.title, 512);
    lstrcpynW(path, info.path, 1024);
    return ok;
}
__declspec(dllexport) void TestEntryDelete(int index) { SLOT(31, void (*)(void*, int))(table->host, index); }
__declspec(dllexport) int TestEntryClipboardId(int index, wchar_t* buf, int len) {
    return SLOT(35, int (*)(void*, int, wchar_t*, int))(table->host, index, buf, len);
}

__declspec(dllexport) int TestTextById(const wchar_t* id, wchar_t* buf, int len) {
    return SLOT(36, int (*)(void*, const wchar_t*, wchar_t*, int))(table->host, id, buf, len);
}
__declspec(dllexport) int TestAddText(const wchar_t* text, const wchar_t* tags, wchar_t* idBuf, int len) {
    return SLOT(37, int (*)(void*, const wchar_t*, const wchar_t*, wchar_t*, int))(table->host, text, tags, idBuf, len);
}
__declspec(dllexport) int TestUpdateText(const wchar_t* id, const wchar_t* text, const wchar_t* tags) {
    return SLOT(38, int (*)(void*, const wchar_t*, const wchar_t*, const wchar_t*))(table->host, id, text, tags);
}

/* ---- the host's exported functions, found on the program's own module */

static FARPROC hostExport(const char* name) { return GetProcAddress(GetModuleHandleW(NULL), name); }

__declspec(dllexport) int TestEntryPaths(int index, wchar_t* buf, int len) {
    FARPROC f = hostExport("KorvaneEntryPaths");
    return f ? ((int (*)(void*, int, wchar_t*, int))(void*)f)(NULL, index, buf, len) : -100;
}
__declspec(dllexport) int64_t TestApplyFilter(int category, const wchar_t* tag, const wchar_t* search) {
    FARPROC f = hostExport("KorvaneClipboardApplyFilter");
    return f ? ((int64_t (*)(void*, int, const wchar_t*, const wchar_t*))(void*)f)(NULL, category, tag, search) : -100;
}
__declspec(dllexport) int64_t TestLoadMore(void) {
    FARPROC f = hostExport("KorvaneClipboardLoadMore");
    return f ? ((int64_t (*)(void))(void*)f)() : -100;
}
__declspec(dllexport) int TestHasMore(void) {
    FARPROC f = hostExport("KorvaneClipboardHasMore");
    return f ? ((int (*)(void))(void*)f)() : -100;
}
__declspec(dllexport) int TestPinTextAt(const wchar_t* text, int x, int y) {
    FARPROC f = hostExport("KorvanePinTextAt");
    if (!f) return 0;
    ((void (*)(const wchar_t*, int, int))(void*)f)(text, x, y);
    return 1;
}
