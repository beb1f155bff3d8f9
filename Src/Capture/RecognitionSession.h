#pragma once
// Recognition in the capture window: the OCR window laid over the selection (recognition and translation run on
// workers, see OcrJobs.h), the background code scan of the selection with its chips, the explicit scan (Q) and the
// popup with a code's text. The window makes one as it is created and keeps it until it goes.
#include <d2d1.h>

#include <cstdint>
#include <memory>
#include <string>

#include "Ocr/OcrResult.h"
#include "Translate/TranslateRecords.h"

class ToolOcr;
class ToolQrcode;
class WinCap;

class RecognitionSession {
public:
    explicit RecognitionSession(WinCap& window);
    ~RecognitionSession();
    RecognitionSession(const RecognitionSession&) = delete;
    RecognitionSession& operator=(const RecognitionSession&) = delete;

    // The OCR window: recognition, or translation, of the selection; toggling opens it or closes it.
    void toggleOcr();
    void toggleTranslate();
    void startOcrInternal(bool translate);
    void closeOcr();
    // Places the OCR window over the selection, with the bars kept above it.
    void placeOcrWindow();
    // A translation shown in the OCR window.
    void applyOcrTranslation(OcrResult laid, const TranslateResult& result);

    // The background scan of the selection: scheduled as it changes (at once or after a short pause), cancelled
    // with its chips; and its start on a worker.
    void scheduleCodeScan(bool immediate);
    void cancelCodeScan();
    void startCodeScan();
    // The explicit scan: the largest code of the selection in the popup, or the popup saying there is none.
    void scanQrcode();
    // The popup of a code chip; the popup at an anchor (window pixels) with a code's text; its end; copying its
    // text closes the capture window; the popup goes once the selection it belongs to changed.
    void showCodeChip(int index);
    void showCodeResult(const D2D1_RECT_F& anchor, const std::wstring& text, bool isLink);
    void closeCodeResult();
    void copyCodeAndClose();
    void dropStaleCodeResult();

    std::unique_ptr<ToolOcr> ocrPanel;
    std::unique_ptr<ToolQrcode> codePopup;
    // Number of the latest recognition start: results of an earlier start are dropped.
    uint64_t ocrStart = 0;
    // Number of the latest scan (a result of another is dropped) and the selection it scans.
    uint64_t codeScanGeneration = 0;
    D2D1_RECT_F codeScanRect{-1, -1, -1, -1};
    // The selection the popup belongs to, and the chip it shows (-1: none).
    D2D1_RECT_F codeResultRect{};
    int hoveredCode = -1;

private:
    WinCap& window_;
};
