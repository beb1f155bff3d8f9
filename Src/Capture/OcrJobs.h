#pragma once
// The workers of the capture window's OCR and translate tools and the way their results come back: each job
// recognises (and translates) a copy of the selection's pixels on a thread of its own, then queues its result
// for the capture window on the UI thread, which applies it only while that window and that start are current.
#include <windows.h>

#include <d2d1.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Ocr/OcrResult.h"
#include "Translate/TranslateRecords.h"

class WinCap;

struct OcrJob {
    HWND window = nullptr;  // the capture window that started it
    uint64_t start = 0;     // its number among that window's starts
    D2D1_RECT_F rect{};     // the selection it recognises
    std::vector<uint8_t> pixels;  // BGRA, top-down, own copy
    int32_t width = 0, height = 0;
    // Translation jobs only: raw comes from the cache when cacheHit, else it is recognised first.
    bool cacheHit = false;
    OcrResult raw;
    TranslateRequest request;
    std::wstring key;  // ocrTranslationKey of the request
};

// Queues call on the UI thread; it runs only when the capture window then open has this handle.
void postToCaptureWindow(HWND window, std::function<void(WinCap&)> call);
// Thread bodies; each owns its job.
void runOcrJob(std::unique_ptr<OcrJob> job);
void runOcrTranslateJob(std::unique_ptr<OcrJob> job);
// Starts a job on a detached thread; false when the thread could not be started.
bool startOcrJob(std::unique_ptr<OcrJob> job, bool translate);
