// The recognition and translation workers of the capture window and the UI-thread steps that apply their results.
#include "Capture/OcrJobs.h"

#include <objbase.h>

#include <thread>

#include "Capture/RecognitionSession.h"
#include "Capture/WinCap.h"
#include "Core/AppContext.h"
#include "Core/WorkerSettings.h"
#include "Nimb/Lang.h"
#include "Nimb/Util.h"
#include "Ocr/OcrOverlay.h"
#include "Ocr/OcrServices.h"
#include "Ocr/ToolOcr.h"
#include "Translate/TranslateService.h"
#include "Nimb/Runtime/DetachedThread.h"

namespace {

// COM for the worker (the system engine needs it); a failure is ignored, recognition runs all the same.
struct WorkerCom {
    // S_FALSE also counts as success and has to be balanced like S_OK; only a failed
    // CoInitializeEx must not be followed by CoUninitialize.
    bool ok = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    ~WorkerCom() {
        if (ok) CoUninitialize();
    }
};

// Like postToCaptureWindow, and only while no later start of that window has begun.
void postToStart(HWND window, uint64_t start, std::function<void(WinCap&)> call) {
    // The number is compared on the UI thread when the call runs, not when it is queued. If start
    // 4 is still being recognised when start 5 begins, the result carrying 4 is dropped here.
    postToCaptureWindow(window, [start, call = std::move(call)](WinCap& cap) {
        if (cap.recognition->ocrStart == start) call(cap);
    });
}

// Keeps the raw recognition rather than the laid-out one, because startOcrInternal lays a cached
// result out again with the pixels it has just rendered. Called only from calls posted to the UI
// thread.
void storeRecognition(const OcrResult& raw, const D2D1_RECT_F& rect) {
    OcrOverlayCache& cache = OcrOverlayCache::instance();
    cache.ocrResult = raw;
    cache.ocrRect = rect;
    cache.ocrValid = true;
}

void repaintPanel(ToolOcr& panel) {
    if (panel.hwnd) InvalidateRect(panel.hwnd, nullptr, FALSE);
}

}  // namespace

// The call is queued even when the caller is already on the UI thread, so it runs after the
// caller's current work. The window is checked at that later moment; if it is closing or another
// has taken its place, the call is dropped without notice.
void postToCaptureWindow(HWND window, std::function<void(WinCap&)> call) {
    AppContext* app = AppContext::instance;
    if (!app || !app->dispatcherQueue) return;
    app->dispatcherQueue->TryEnqueue([window, call = std::move(call)] {
        WinCap* cap = WinCap::instance;
        if (cap && !cap->closing && cap->hwnd == window && IsWindow(window)) call(*cap);
    });
}

void runOcrJob(std::unique_ptr<OcrJob> job) {
    WorkerCom com;
    OcrResult raw = recognizeText(job->width, job->height, job->pixels.data());
    OcrResult laid = layoutOcrResult(raw, job->pixels, job->width, job->height);
    postToStart(job->window, job->start, [raw = std::move(raw), laid = std::move(laid), rect = job->rect](WinCap& cap) {
        storeRecognition(raw, rect);
        // closeOcr leaves ocrStart unchanged, so a result can arrive when there is no panel; the
        // recognition is cached all the same.
        if (cap.recognition->ocrPanel) {
            cap.recognition->ocrPanel->setResult(laid);
            repaintPanel(*cap.recognition->ocrPanel);
        }
        if (laid.ok && !laid.text.empty()) Nimb::setClipboardText(laid.text);
        cap.repaint();
    });
}

void runOcrTranslateJob(std::unique_ptr<OcrJob> job) {
    WorkerCom com;
    // A cache hit saves only the recognition: the layout below still reads the job's pixels, so
    // they have to be filled in either way.
    OcrResult raw = job->cacheHit ? job->raw : recognizeText(job->width, job->height, job->pixels.data());
    OcrResult laid = layoutOcrResult(raw, job->pixels, job->width, job->height);
    std::vector<std::wstring> paragraphs = ocrParagraphTexts(laid);

    if (!laid.ok || paragraphs.empty()) {
        postToStart(job->window, job->start, [raw = std::move(raw), laid = std::move(laid), rect = job->rect](WinCap& cap) {
            storeRecognition(raw, rect);
            if (!cap.recognition->ocrPanel) return;
            cap.recognition->ocrPanel->clearPending();
            // The engine's own message is shown only for a failed result that has one; a
            // successful result without paragraphs gets the general text.
            const bool ownError = !laid.ok && !laid.error.empty();
            cap.recognition->ocrPanel->showStatus(ownError ? laid.error : tr(L"ocr.fail"), true);
            repaintPanel(*cap.recognition->ocrPanel);
        });
        return;
    }

    // The recognised lines pulse as frames while the translation runs.
    postToStart(job->window, job->start, [lines = laid.lines](WinCap& cap) {
        ToolOcr* panel = cap.recognition->ocrPanel.get();
        // The placeholder result has no lines, so a waiting panel passes this test, while one that
        // already shows lines keeps them.
        if (!panel || !panel->hwnd || !panel->result.lines.empty()) return;
        panel->clearPending();
        panel->awaitingTranslation = true;
        panel->pendingLines = lines;
        panel->showLineFrames(panel->pendingLines);
        panel->animateReveal(true);
    });

    const OcrJob& j = *job;
    TranslateService::translate(
        std::move(paragraphs), j.request,
        [window = j.window, start = j.start, raw, laid, rect = j.rect, key = j.key](const TranslateResult& result) {
            // The result is only a reference here, so it is copied into the queued call along with
            // the other captures, none of which point into the job.
            postToStart(window, start, [raw, laid, rect, key, result](WinCap& cap) {
                storeRecognition(raw, rect);
                OcrOverlayCache::instance().storeTranslation(rect, key, laid.text, result);
                cap.recognition->applyOcrTranslation(laid, result);
            });
        });
}

bool startOcrJob(std::unique_ptr<OcrJob> job, bool translate) {
    // The settings are taken on the calling thread, while the lambda is being built, and put in
    // force on the worker by the scope below. The lambda is mutable because the job is moved out
    // of it.
    return Rt::runDetached([job = std::move(job), translate, settings = WorkerSettings::take()]() mutable {
        WorkerSettingsScope scope(settings);
        if (translate) runOcrTranslateJob(std::move(job));
        else runOcrJob(std::move(job));
    });
}
