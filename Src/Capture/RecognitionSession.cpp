// The OCR and translate tools of the capture window: the OCR window laid over the selection, recognition and
// translation on workers, the cached recognition and translation of an unchanged selection, and the bars kept
// above the OCR window.
#include "Capture/RecognitionSession.h"

#include <utility>

#include "Capture/OcrJobs.h"
#include "Capture/WinCap.h"
#include "Core/AppContext.h"
#include "Nimb/Lang.h"
#include "Nimb/Util.h"
#include "Ocr/OcrOverlay.h"
#include "Ocr/ToolOcr.h"
#include "Ocr/ToolQrcode.h"
#include "Tool/ToolCap.h"
#include "Tool/ToolSub.h"
#include "Translate/ProviderText.h"

namespace {

void refreshBar(WinCap& cap) {
    if (!cap.toolCap) return;
    cap.toolCap->clearCurrentTool(true);
    cap.toolCap->refreshToggleButtons();
}

// A fresh result that succeeded without lines: what a pending window shows until the recognition returns.
OcrResult placeholderResult() {
    OcrResult r;
    r.ok = true;
    return r;
}

// Replaces the OCR window with a new one over the selection. A ready window shows its result without the reveal.
void openOcrWindow(WinCap& cap, OcrResult result, bool translated, std::vector<uint8_t> pixels, int width,
                   int height, bool pending) {
    // The old panel is destroyed before the new one is constructed, so two OCR windows never exist
    // side by side in this session. slot refers to the ocrPanel member itself, which owns the new
    // panel.
    cap.recognition->closeCodeResult();
    cap.recognition->ocrPanel.reset();
    std::unique_ptr<ToolOcr>& slot = cap.recognition->ocrPanel;
    slot = std::make_unique<ToolOcr>(&cap, std::move(result), translated, std::move(pixels), width, height);
    ToolOcr& panel = *slot;
    if (!pending) {
        panel.revealPending = false;
        panel.skipNextReveal = true;
    }
    const HWND window = cap.hwnd;
    const uint64_t start = cap.recognition->ocrStart;
    // The frozen screen under the selection, which the window covers.
    panel.paintBackdrop = [&cap](ID2D1DeviceContext* dc) {
        // Drawn at the capture window's full size from its origin, so the coordinates are the
        // capture window's, not the panel's.
        if (ID2D1Bitmap* screen = cap.baseBitmap())
            dc->DrawBitmap(screen, D2D1::RectF(0, 0, cap.width, cap.height), 1, D2D1_BITMAP_INTERPOLATION_MODE_LINEAR);
    };
    // The shapes go first and the mask is painted over them.
    panel.paintUnder = [&cap](ID2D1DeviceContext* dc) {
        cap.paintShapes(dc, false, false);
        if (cap.cutMask) cap.cutMask->paint(dc, false);
    };
    // Queued rather than run at once, so the capture window is not destroyed while the panel's own
    // callback is still on the stack. Empty text finishes the capture instead and leaves this
    // handler's clipboard step out.
    panel.onCopyRequest = [window](const std::wstring& text) {
        postToCaptureWindow(window, [text](WinCap& c) {
            if (!IsWindow(c.hwnd)) return;
            if (text.empty()) {
                c.finishCapture(false);
                return;
            }
            Nimb::setClipboardText(text);
            DestroyWindow(c.hwnd);
        });
    };
    // The start number keeps a late request from closing a newer panel: one queued under start 3
    // does nothing once start 4 has replaced it.
    panel.onCloseRequest = [window, start] {
        postToCaptureWindow(window, [start](WinCap& c) {
            if (IsWindow(c.hwnd) && c.recognition->ocrStart == start) c.recognition->closeOcr();
        });
    };
    panel.createWindow(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, WS_POPUP);
    // For a top-level window this sets the owner, not a parent: the panel stays above the capture
    // window and is destroyed with it.
    if (panel.hwnd) SetWindowLongPtrW(panel.hwnd, GWLP_HWNDPARENT, LONG_PTR(cap.hwnd));
    // Activating the panel can bring it above the tool bars, so they are raised again each time it
    // gets the focus.
    panel.focusEvent.add([window] {
        WinCap* c = WinCap::instance;
        if (c && c->hwnd == window) c->raiseToolBars();
    });
    cap.recognition->placeOcrWindow();
}

void startScanBar(ToolOcr* panel) {
    if (!panel || !panel->hwnd || panel->scanning) return;
    panel->startScan();
}

// A window left pending by a worker that could not start says so.
void reportNoWorker(ToolOcr* panel) {
    if (!panel) return;
    panel->clearPending();
    panel->showStatus(tr(L"ocr.fail"), true);
}

}  // namespace

RecognitionSession::RecognitionSession(WinCap& window) : window_(window) {}

RecognitionSession::~RecognitionSession() = default;

// A panel in translate mode counts as not open here, so this tool replaces it with a recognition
// panel; only a plain OCR panel is closed. toggleTranslate mirrors this.
void RecognitionSession::toggleOcr() {
    if (!ocrPanel || ocrPanel->translateMode) startOcrInternal(false);
    else closeOcr();
    refreshBar(window_);
}

void RecognitionSession::toggleTranslate() {
    if (ocrPanel && ocrPanel->translateMode) closeOcr();
    else startOcrInternal(true);
    refreshBar(window_);
}

// Opens the panel and fills it in one of three ways: at once from a cached recognition, by a
// queued call from a cached translation, or later from a worker. The caller refreshes the bar
// afterwards.
void RecognitionSession::startOcrInternal(bool translate) {
    if (!window_.cutMask || !window_.cutMask->hasSelection()) return;
    cancelCodeScan();
    closeCodeResult();
    const D2D1_RECT_F rect = window_.cutMask->selection;
    std::vector<uint8_t> pixels;
    int width = 0, height = 0;
    // Returning before ocrStart is advanced leaves an earlier OCR panel and its running job
    // current.
    if (!window_.renderSelection(pixels, width, height, false, false)) return;
    OcrOverlayCache& cache = OcrOverlayCache::instance();
    const bool hit = cache.ocrHit(rect);
    // Advanced before the job and the panel are made, since both record the new number; from here
    // on, results of earlier starts no longer match.
    ++ocrStart;

    auto job = std::make_unique<OcrJob>();
    job->window = window_.hwnd;
    job->start = ocrStart;
    job->rect = rect;
    job->width = width;
    job->height = height;

    if (!translate) {
        if (hit) {
            OcrResult laid = layoutOcrResult(cache.ocrResult, pixels, width, height);
            const bool copy = laid.ok && !laid.text.empty();
            // Copied now because laid is moved into the panel on the next line.
            const std::wstring text = laid.text;
            openOcrWindow(window_, std::move(laid), false, std::move(pixels), width, height, false);
            if (copy) Nimb::setClipboardText(text);
            window_.repaint();
            return;
        }
        // The job gets its own copy, as the panel takes the original on the next line.
        job->pixels = pixels;
        openOcrWindow(window_, placeholderResult(), false, std::move(pixels), width, height, true);
        startScanBar(ocrPanel.get());
        window_.repaint();
        if (!startOcrJob(std::move(job), false)) reportNoWorker(ocrPanel.get());
        return;
    }

    // The pixels are copied into the panel here because the cached layout and the job below still
    // need them.
    openOcrWindow(window_, placeholderResult(), true, pixels, width, height, true);
    window_.repaint();
    job->cacheHit = hit;
    if (hit) job->raw = cache.ocrResult;
    job->request = ocrTranslateRequest();
    job->key = ocrTranslationKey(job->request);
    if (hit) {
        OcrResult laid = layoutOcrResult(job->raw, pixels, width, height);
        // The laid-out text is part of the lookup, matching what storeTranslation was given, so
        // the layout has to come first. On a miss the worker still skips recognition through
        // cacheHit.
        if (cache.translationHit(rect, job->key, laid.text)) {
            ocrPanel->revealPending = false;
            ocrPanel->skipNextReveal = true;
            // No worker is started; the cached result is copied into a queued call, which runs
            // after toggleTranslate has refreshed the bar, and only if no later start has begun.
            postToCaptureWindow(window_.hwnd, [start = ocrStart, laid = std::move(laid),
                                       result = cache.translationResult](WinCap& cap) {
                if (cap.recognition->ocrStart == start) cap.recognition->applyOcrTranslation(laid, result);
            });
            return;
        }
    }
    startScanBar(ocrPanel.get());
    job->pixels = std::move(pixels);
    if (!startOcrJob(std::move(job), true)) reportNoWorker(ocrPanel.get());
}

void RecognitionSession::closeOcr() {
    // Keys go on reaching the capture window when the OCR window had them.
    const bool hadFocus = ocrPanel && ocrPanel->hwnd && GetForegroundWindow() == ocrPanel->hwnd;
    // The foreground test above has to come before this, since the panel's window handle goes with
    // the panel. ocrStart stays as it is, so a job still running can fill the cache.
    ocrPanel.reset();
    if (hadFocus && window_.hwnd && IsWindow(window_.hwnd)) SetForegroundWindow(window_.hwnd);
    if (window_.toolCap) window_.toolCap->refreshOcrTranslateButtons();
    window_.repaint();
}

void RecognitionSession::placeOcrWindow() {
    if (!ocrPanel || !ocrPanel->hwnd || !window_.cutMask || !window_.cutMask->hasSelection()) return;
    ocrPanel->placeOver(window_.cutMask->selection, window_.x, window_.y);
    window_.raiseToolBars();
}

// toolSub is raised first and toolCap second, so toolCap ends on top where they overlap.
// SWP_NOACTIVATE leaves the keyboard focus where it is.
void WinCap::raiseToolBars() {
    for (HWND bar : {toolSub ? toolSub->hwnd : nullptr, toolCap ? toolCap->hwnd : nullptr})
        if (bar && IsWindow(bar) && IsWindowVisible(bar))
            SetWindowPos(bar, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE);
}

// Reached from the worker's result and from the cached translation alike. If the panel has been
// closed meanwhile, nothing happens and the clipboard is left alone.
void RecognitionSession::applyOcrTranslation(OcrResult laid, const TranslateResult& result) {
    if (!ocrPanel) return;
    ToolOcr& panel = *ocrPanel;
    if (result.ok) {
        Nimb::setClipboardText(result.text);
        panel.setTranslatedResult(std::move(laid), translationLines(result.text));
        if (result.partial) panel.showStatus(tr(L"ocr.partial"), false);
        else panel.hideStatus();
    } else {
        // When the translation fails the panel shows the recognised text instead, under the error
        // status.
        panel.setResult(std::move(laid));
        // "Translation failed: " and the cause.
        panel.showStatus(trWithArg(L"ocr.translateFailed", result.error.empty() ? tr(L"ocr.unknownCause")
                                                                                 : translateErrorForPerson(result.error)),
                         true);
    }
    if (panel.hwnd) InvalidateRect(panel.hwnd, nullptr, FALSE);
}
