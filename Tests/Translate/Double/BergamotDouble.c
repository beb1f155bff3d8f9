/* A stand-in for the offline translation engine bergamot.dll for the tests. It appends what it is given to
   "bergamot-double.log" beside itself (loads, unloads, configuration paths, texts, frees) and answers a text with
   "[n]" (n: configurations of the engine) followed by the text, allocated with CoTaskMemAlloc. The text "(empty)"
   gets an empty answer and "(null)" none. An engine whose configuration does not start like one fails to start.
   Built with BERGAMOT_DOUBLE_OMIT_FREE it lacks translator_free. */
#include <windows.h>
#include <objbase.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define EXPORT __declspec(dllexport)

/* Keeps the library above the size an installed engine must have. */
EXPORT const unsigned char double_padding[8400000] = {1};

static wchar_t logPath[MAX_PATH];

static void logLine(const char* a, const char* b) {
    HANDLE file = CreateFileW(logPath, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written;
    WriteFile(file, a, (DWORD)strlen(a), &written, NULL);
    if (b) {
        WriteFile(file, " ", 1, &written, NULL);
        WriteFile(file, b, (DWORD)strlen(b), &written, NULL);
    }
    WriteFile(file, "\n", 1, &written, NULL);
    CloseHandle(file);
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH) {
        DWORD n = GetModuleFileNameW(instance, logPath, MAX_PATH);
        while (n > 0 && logPath[n - 1] != L'\\') --n;
        logPath[n] = 0;
        wcsncat(logPath, L"bergamot-double.log", MAX_PATH - n - 1);
        logLine("attach", NULL);
    } else if (reason == DLL_PROCESS_DETACH) {
        logLine("detach", NULL);
    }
    return TRUE;
}

typedef struct {
    size_t configs;
} Engine;

/* The file at the UTF-8 path starts with the configuration's first line. */
static int looksLikeConfig(const char* path) {
    wchar_t wide[1024];
    if (!MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide, 1024)) return 0;
    FILE* file = _wfopen(wide, L"rb");
    if (!file) return 0;
    char head[21] = {0};
    size_t n = fread(head, 1, 20, file);
    fclose(file);
    return n == 20 && memcmp(head, "relative-paths: true", 20) == 0;
}

EXPORT void* translator_initialize(const char* const* configPaths, size_t count) {
    char line[32];
    snprintf(line, sizeof line, "%u", (unsigned)count);
    logLine("init", line);
    for (size_t i = 0; i < count; ++i) {
        logLine("config", configPaths[i]);
        if (!looksLikeConfig(configPaths[i])) return NULL;
    }
    Engine* engine = (Engine*)malloc(sizeof(Engine));
    engine->configs = count;
    return engine;
}

EXPORT char* translator_translate(void* handle, const char* text, int flags) {
    Engine* engine = (Engine*)handle;
    logLine("translate", text);
    if (flags != 0 || strcmp(text, "(null)") == 0) return NULL;
    const char* body = strcmp(text, "(empty)") == 0 ? NULL : text;
    size_t size = body ? strlen(body) + 32 : 1;
    char* out = (char*)CoTaskMemAlloc(size);
    if (body) snprintf(out, size, "[%u]%s", (unsigned)engine->configs, body);
    else out[0] = 0;
    return out;
}

#ifndef BERGAMOT_DOUBLE_OMIT_FREE
EXPORT void translator_free(void* handle) {
    logLine("free", NULL);
    free(handle);
}
#endif
