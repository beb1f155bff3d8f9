#pragma once
// The background code scan of the capture selection: the task a worker decodes, the placing of a code's chip and
// the helpers the scan and its popup share. The scan's steps on the window belong to its RecognitionSession.
#include <windows.h>
#include <d2d1.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Capture/CutMask.h"

struct CodeScanTask {
    HWND window = nullptr;
    uint64_t generation = 0;
    int32_t width = 0, height = 0;
    int32_t originX = 0, originY = 0;  // the selection's left and top, rounded down
    float scale = 1;
    float clientWidth = 0, clientHeight = 0;
    std::shared_ptr<const std::vector<uint8_t>> pixels;  // BGRA, top-down
};

// Decodes the task's pixels (QR codes first, then every symbology when none was found) and posts the codes to
// the window thread. The body of the scan's worker thread.
void codeScanWorker(CodeScanTask task);
// Takes a scan's codes into the capture window's mask, unless the window or the scan is no longer the same.
void applyCodeScanResult(HWND window, uint64_t generation, std::vector<CodeBox> entries);
// The chip of a code box (window pixels): a 36 x scale square centred on it, kept 2 x scale inside the client area.
D2D1_RECT_F codeChipRect(const D2D1_RECT_F& box, float scale, float clientWidth, float clientHeight);
// A web link: starts with "https://" (at least 8 characters) or "http://" (at least 7), in any letter case.
bool isLinkText(const std::wstring& text);
