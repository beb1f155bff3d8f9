/*
 * Tries the OCR engines in order of preference and returns the first success. A failure leads on
 * to the next engine only when it is marked retryable, and an exception is turned into such a
 * failure. When all engines fail that way, the caller gets the failure of the first.
 */
#include <new>
#include <vector>

#include "Core/Setting.h"
#include "Ocr/OcrComponents.h"
#include "Ocr/OcrServices.h"
#include "Ocr/PpOcrRuntime.h"
#include "Ocr/SystemOcr.h"

// Engine ids: 0 the offline runtime, 4 the system engine.
static std::vector<int> buildEngineOrder() {
    int e = Setting::instance ? Setting::instance->getFeatureInt(L"ocrEngine", 0) : 0;
    bool offline = isRegularFile(ocrRuntimeDir() + L"\\lw_ppocr_c.dll") &&
                   (hasPpOcrModelFiles(0) || hasPpOcrModelFiles(1));
    std::vector<int> order;
    // The system engine is listed exactly once, so the order is never empty: with the offline
    // files present, setting 0 gives 0, 4 and setting 4 gives 4, 0.
    if (e == 4) order.push_back(4);
    if (offline) order.push_back(0);
    if (e != 4) order.push_back(4);
    return order;
}

OcrResult recognizeText(int32_t width, int32_t height, const uint8_t* pixels) {
    std::vector<int> order = buildEngineOrder();
    OcrResult firstFailure;
    for (size_t i = 0; i < order.size(); ++i) {
        OcrResult r;
        try {
            r = order[i] == 0 ? recognizePpOcr(width, height, pixels) : recognizeSystemOcr(width, height, pixels);
        } catch (const std::bad_alloc&) {
            r = OcrResult();
            r.error = L"OCR 内存不足";
            r.retryable = true;
        } catch (...) {
            r = OcrResult();
            r.error = L"OCR 引擎运行异常";
            r.retryable = true;
        }
        if (r.ok) {
            r.fallbackUsed = i > 0;
            return r;
        }
        if (!r.retryable) return r;
        if (i == 0) firstFailure = std::move(r);
    }
    return firstFailure;
}
