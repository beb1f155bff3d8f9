/* A stand-in for the offline OCR runtime lw_ppocr_c.dll (C interface v1) for the tests: it returns the lines a
   test prescribes through the double_* exports, and checks the options the program must set. Built with
   PPOCR_DOUBLE_OMIT_RUN it lacks one required export. Loaded by another program, it reads its lines from
   "double_script.txt" beside it (lines "line <x0> <y0> <x1> <y1> <UTF-8 text>", each an axis-aligned box) and counts its runs in "double_runs.txt" there. */
#include <windows.h>

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#define EXPORT __declspec(dllexport)

typedef struct {
    float corners[8];
    float score;
    char text[128];
} Line;

static Line lines[400];
static uint32_t lineCount;
static uint32_t lineCapacity = 256;
static uint64_t textCapacity = 4096;
static uint32_t needBump;
static uint32_t runs;
static int32_t lastWidth, lastHeight;
static HANDLE runThreads[16]; /* the thread of each of the first runs */
static int engines;
static int scriptRead;

/* The path of a file beside this library. */
static void besideLibrary(const char* name, char* path, size_t size) {
    HMODULE self = NULL;
    char* slash;
    path[0] = 0;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       (LPCSTR)&besideLibrary, &self);
    if (!GetModuleFileNameA(self, path, (DWORD)size)) return;
    slash = strrchr(path, '\\');
    if (!slash || (size_t)(slash + 1 - path) + strlen(name) + 1 > size) {
        path[0] = 0;
        return;
    }
    strcpy(slash + 1, name);
}

static void readScript(void) {
    char path[MAX_PATH], row[256];
    FILE* file;
    if (scriptRead) return;
    scriptRead = 1;
    besideLibrary("double_script.txt", path, sizeof path);
    if (!path[0] || !(file = fopen(path, "r"))) return;
    while (fgets(row, sizeof row, file) && lineCount < sizeof lines / sizeof lines[0]) {
        float x0, y0, x1, y1;
        int used = 0;
        row[strcspn(row, "\r\n")] = 0;
        if (sscanf(row, "line %f %f %f %f %n", &x0, &y0, &x1, &y1, &used) == 4 && used > 0) {
            Line* line = &lines[lineCount++];
            const float corners[8] = {x0, y0, x1, y0, x1, y1, x0, y1};
            memcpy(line->corners, corners, sizeof corners);
            line->score = 0.98f;
            strncpy(line->text, row + used, sizeof line->text - 1);
        }
    }
    fclose(file);
}

static void writeRuns(void) {
    char path[MAX_PATH];
    FILE* file;
    besideLibrary("double_runs.txt", path, sizeof path);
    if (!path[0] || !(file = fopen(path, "w"))) return;
    fprintf(file, "%u\n", runs);
    fclose(file);
}


/* Keeps the library above the size an installed runtime must have. */
EXPORT const unsigned char double_padding[110000] = {1};

static void forgetRunThreads(void) {
    int i;
    for (i = 0; i < 16; ++i)
        if (runThreads[i]) {
            CloseHandle(runThreads[i]);
            runThreads[i] = NULL;
        }
}

EXPORT void double_reset(void) {
    forgetRunThreads();
    scriptRead = 1;
    lineCount = 0;
    lineCapacity = 256;
    textCapacity = 4096;
    needBump = 0;
    runs = 0;
    lastWidth = lastHeight = 0;
}
EXPORT void double_add_line(const float* corners, float score, const char* text) {
    if (lineCount >= sizeof lines / sizeof lines[0]) return;
    memcpy(lines[lineCount].corners, corners, sizeof lines[lineCount].corners);
    lines[lineCount].score = score;
    strncpy(lines[lineCount].text, text, sizeof lines[lineCount].text - 1);
    ++lineCount;
}
EXPORT void double_set_info(uint32_t lineCap, uint64_t textCap) {
    lineCapacity = lineCap;
    textCapacity = textCap;
}
/* From now on each run after the first asks for this many more lines than the one before. */
EXPORT void double_set_need_bump(uint32_t bump) {
    needBump = bump;
    forgetRunThreads();
    runs = 0;
}
EXPORT void double_last_run(int32_t* width, int32_t* height, uint32_t* runCount) {
    *width = lastWidth;
    *height = lastHeight;
    *runCount = runs;
}
EXPORT int double_live_engines(void) { return engines; }
/* The thread that made run n (from 1), to wait for its end; NULL when unknown. */
EXPORT HANDLE double_run_thread(uint32_t run) { return run >= 1 && run <= 16 ? runThreads[run - 1] : NULL; }

static void setMessage(void* error, const char* text) { strncpy((char*)error + 8, text, 255); }

EXPORT void lw_ocr_options_init(void* options) {
    memset(options, 0, 136);
    *(float*)((char*)options + 8) = 0.5f;
    *(int32_t*)((char*)options + 132) = 960;
}
EXPORT void lw_ocr_info_init(void* info) { memset(info, 0, 24); }
EXPORT void lw_ocr_result_init(void* result) { memset(result, 0, 40); }
EXPORT void lw_error_init(void* error) { memset(error, 0, 264); }
EXPORT const char* lw_status_string(int32_t status) { return status ? "LW_E_FAILED" : "LW_OK"; }

EXPORT int32_t lw_ocr_create(const char* det, const char* cls, const char* rec, const char* keys, void* options,
                             void** engine, void* error) {
    if (!det || !cls || !rec || !keys || !strstr(keys, "ppocr_keys.txt")) {
        setMessage(error, "model paths missing");
        return 2;
    }
    if (fabsf(*(float*)((char*)options + 8) - 0.7f) > 1e-6f || *(int32_t*)((char*)options + 132) != 3200) {
        setMessage(error, "unexpected options");
        return 3;
    }
    readScript();
    *engine = &engines;
    ++engines;
    return 0;
}
EXPORT void lw_ocr_free(void* engine) {
    if (engine == &engines) --engines;
}
EXPORT int32_t lw_ocr_get_info(void* engine, void* info) {
    *(uint32_t*)((char*)info + 8) = lineCapacity;
    *(uint64_t*)((char*)info + 16) = textCapacity;
    return engine == &engines ? 0 : 1;
}

#ifndef PPOCR_DOUBLE_OMIT_RUN
EXPORT int32_t lw_ocr_run_bgr_u8(void* engine, const uint8_t* bgr, uint64_t bytes, int32_t width, int32_t height,
                                 int32_t stride, void* lineBuffer, uint32_t lineBufferCount, void* textBuffer,
                                 uint64_t textBufferBytes, void* result, void* error) {
    uint32_t need = lineCount + runs * needBump;
    uint64_t textNeed = 0;
    uint32_t i;
    if (engine != &engines || !bgr || bytes != (uint64_t)width * height * 3 || stride != width * 3) {
        setMessage(error, "bad image");
        return 1;
    }
    if (runs < 16)
        DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &runThreads[runs], SYNCHRONIZE,
                        FALSE, 0);
    ++runs;
    writeRuns();
    lastWidth = width;
    lastHeight = height;
    for (i = 0; i < lineCount; ++i) textNeed += strlen(lines[i].text);
    *(uint32_t*)((char*)result + 8) = need;
    *(uint64_t*)((char*)result + 32) = textNeed;
    if (need > lineBufferCount || textNeed > textBufferBytes) return 0;
    textNeed = 0;
    for (i = 0; i < lineCount; ++i) {
        char* record = (char*)lineBuffer + (size_t)i * 80;
        uint64_t length = strlen(lines[i].text);
        memcpy(record, lines[i].corners, 32);
        memcpy(record + 40, &lines[i].score, 4);
        memcpy(record + 64, &textNeed, 8);
        memcpy(record + 72, &length, 8);
        memcpy((char*)textBuffer + textNeed, lines[i].text, length);
        textNeed += length;
    }
    *(uint32_t*)((char*)result + 4) = lineCount;
    return 0;
}
#endif
