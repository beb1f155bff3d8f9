// QR codes and barcodes in the capture selection: the background scan while the selection changes, the chips of
// the codes found, the explicit scan (Q) and the popup with a code's text.
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cwchar>
#include <thread>

#include "Capture/CodeScan.h"
#include "Capture/RecognitionSession.h"
#include "Capture/WinCap.h"
#include "Core/AppContext.h"
#include "Nimb/Util.h"
#include "Ocr/BarcodeDecode.h"
#include "Ocr/ToolOcr.h"
#include "Ocr/ToolQrcode.h"
#include "Nimb/Runtime/DetachedThread.h"

namespace {

constexpr unsigned kCodeScanDelayMs = 140;
// Stands for no selection scanned yet. It has no area and lies outside the client area, so once
// cancelCodeScan has stored it, scheduleCodeScan treats even the earlier selection as a new one.
const D2D1_RECT_F kNoRect{-1, -1, -1, -1};

// Asked when a scan is scheduled, when it starts and again when its codes arrive, since the
// window's mode can change between those steps.
bool scanModeOk(WinCap& cap) {
    return cap.cutMask && cap.hwnd && !cap.demo && cap.stage != WinCap::Scrolling &&
           cap.stage != WinCap::Recording;
}

bool startsWithNoCase(const std::wstring& text, const wchar_t* prefix) {
    const size_t n = wcslen(prefix);
    return text.size() >= n && CompareStringOrdinal(text.c_str(), int(n), prefix, int(n), TRUE) == CSTR_EQUAL;
}

}  // namespace

bool isLinkText(const std::wstring& text) {
    return startsWithNoCase(text, L"https://") || startsWithNoCase(text, L"http://");
}

D2D1_RECT_F codeChipRect(const D2D1_RECT_F& box, float scale, float clientWidth, float clientHeight) {
    const float u = 36 * scale, m = 2 * scale;
    // A code centred at x 150 with scale 1 gets its chip at 150 - 18 = 132. In a client area 30
    // wide the upper limit would be 30 - 36 - 2 = -8, below the lower one; std::max lifts it to 2,
    // because std::clamp needs its limits in order.
    const float x = std::clamp((box.left + box.right) / 2 - u / 2, m, std::max(m, clientWidth - u - m));
    const float y = std::clamp((box.top + box.bottom) / 2 - u / 2, m, std::max(m, clientHeight - u - m));
    return D2D1::RectF(x, y, x + u, y + u);
}

void codeScanWorker(CodeScanTask task) {
    const uint8_t* pixels = task.pixels->data();
    std::vector<DecodedCode> codes = decodeBarcodes(task.width, task.height, pixels, false, true);
    if (codes.empty()) codes = decodeBarcodes(task.width, task.height, pixels, false, false);
    std::vector<CodeBox> entries;
    for (DecodedCode& code : codes) {
        CodeBox entry;
        // Decoded positions count from the rendered selection's corner; the origin makes them
        // window pixels, so a code at 20 in a selection starting at 300 lands at 320.
        const float ox = float(task.originX), oy = float(task.originY);
        entry.codeRect = D2D1::RectF(code.left + ox, code.top + oy, code.right + ox, code.bottom + oy);
        entry.buttonRect = codeChipRect(entry.codeRect, task.scale, task.clientWidth, task.clientHeight);
        entry.text = std::move(code.text);
        entries.push_back(std::move(entry));
    }
    task.pixels.reset();
    AppContext* app = AppContext::instance;
    if (!app || !app->dispatcherQueue) return;
    // The mask is changed on the window's thread, so the boxes go there through the dispatcher
    // queue. The lambda carries the window handle and the generation rather than pointers, since
    // the window may be gone when it runs.
    app->dispatcherQueue->TryEnqueue(
        [window = task.window, generation = task.generation, entries = std::move(entries)]() mutable {
            applyCodeScanResult(window, generation, std::move(entries));
        });
}

void applyCodeScanResult(HWND window, uint64_t generation, std::vector<CodeBox> entries) {
    WinCap* cap = WinCap::instance;
    if (!cap || cap->hwnd != window) return;
    // Scheduling, cancelling and starting a scan each raise codeScanGeneration, so codes read from
    // an earlier selection fail this comparison and are dropped.
    if (generation != cap->recognition->codeScanGeneration || !scanModeOk(*cap) || !cap->cutMask->hasSelection() ||
        cap->hasShapes())
        return;
    std::vector<CodeBox> kept;
    for (CodeBox& entry : entries)
        if (std::none_of(kept.begin(), kept.end(), [&](const CodeBox& k) { return k.text == entry.text; }))
            kept.push_back(std::move(entry));
    if (kept.empty()) return;  // the list was cleared when the scan was scheduled
    CutMask& mask = *cap->cutMask;
    mask.codeBoxes = std::move(kept);
    if (mask.hoveredCodeBox >= int(mask.codeBoxes.size())) mask.hoveredCodeBox = -1;
    cap->repaint();
}

void RecognitionSession::scheduleCodeScan(bool immediate) {
    if (!scanModeOk(window_)) return;
    if (!window_.cutMask->hasSelection() || window_.hasShapes()) {
        cancelCodeScan();
        return;
    }
    if (rectsNearlyEqual(window_.cutMask->selection, codeScanRect)) return;
    // Puts a scan that is still running out of date at once, though its replacement may start
    // later.
    ++codeScanGeneration;
    codeScanRect = window_.cutMask->selection;
    if (!window_.cutMask->codeBoxes.empty()) {
        window_.cutMask->clearCodeBoxes();
        window_.repaint();
    }
    if (immediate) {
        // An earlier call may have left the timer waiting; without this the same selection would
        // be scanned twice.
        KillTimer(window_.hwnd, windowTimerId(CodeScanStart));
        startCodeScan();
    } else {
        window_.setTimer(kCodeScanDelayMs, CodeScanStart);
    }
}

// Forgets the scanned rectangle as well as the chips. A start timer that is still waiting isn't
// stopped here; startCodeScan tests the mode, the selection and the shapes again.
void RecognitionSession::cancelCodeScan() {
    ++codeScanGeneration;
    codeScanRect = kNoRect;
    if (window_.cutMask && !window_.cutMask->codeBoxes.empty()) {
        window_.cutMask->clearCodeBoxes();
        window_.repaint();
    }
}

void RecognitionSession::startCodeScan() {
    if (!scanModeOk(window_) || !window_.cutMask->hasSelection() || window_.hasShapes()) return;
    auto pixels = std::make_shared<std::vector<uint8_t>>();
    int w = 0, h = 0;
    if (!window_.renderSelection(*pixels, w, h, false, false) || w < 8 || h < 8) return;
    CodeScanTask task;
    task.window = window_.hwnd;
    // Raised once more, so when several scans were started just the last can deliver.
    task.generation = ++codeScanGeneration;
    task.width = w;
    task.height = h;
    task.originX = int32_t(std::floor(window_.cutMask->selection.left));
    task.originY = int32_t(std::floor(window_.cutMask->selection.top));
    task.scale = window_.scale;
    task.clientWidth = window_.width;
    task.clientHeight = window_.height;
    task.pixels = std::move(pixels);
    Rt::runDetached([task = std::move(task)]() mutable { codeScanWorker(std::move(task)); });
}

void RecognitionSession::scanQrcode() {
    std::vector<uint8_t> pixels;
    int w = 0, h = 0;
    if (!window_.renderSelection(pixels, w, h, false, false)) return;
    if (!window_.cutMask || !window_.cutMask->hasSelection()) {
        DestroyWindow(window_.hwnd);
        return;
    }
    std::vector<DecodedCode> codes = decodeBarcodes(w, h, pixels.data(), true, false);
    const DecodedCode* largest = nullptr;
    // Below zero, so a code whose box has no area can still be chosen; with equal areas the first
    // one stays.
    int64_t largestArea = -1;
    for (const DecodedCode& code : codes) {
        const int64_t area = int64_t(code.right - code.left) * int64_t(code.bottom - code.top);
        if (area > largestArea) {
            largestArea = area;
            largest = &code;
        }
    }
    closeCodeResult();
    const D2D1_RECT_F& s = window_.cutMask->selection;
    if (!largest) {
        const float cx = (s.left + s.right) / 2, cy = (s.top + s.bottom) / 2;
        showCodeResult(D2D1::RectF(cx - 1, cy - 1, cx + 1, cy + 1), L"", false);
    } else {
        const float ox = std::floor(s.left), oy = std::floor(s.top);
        const D2D1_RECT_F anchor = D2D1::RectF(largest->left + ox, largest->top + oy, largest->right + ox,
                                               largest->bottom + oy);
        showCodeResult(anchor, largest->text, isLinkText(largest->text));
    }
    hoveredCode = -1;
    codeResultRect = s;
    window_.repaint();
}

void RecognitionSession::showCodeChip(int index) {
    if (!window_.cutMask || index < 0 || index >= int(window_.cutMask->codeBoxes.size())) return;
    ocrPanel.reset();  // a code result replaces the recognition panel
    const D2D1_RECT_F chip = window_.cutMask->codeBoxes[index].buttonRect;
    const std::wstring text = window_.cutMask->codeBoxes[index].text;
    closeCodeResult();
    showCodeResult(chip, text, isLinkText(text));
    // Set after closeCodeResult, which puts hoveredCode back to -1.
    window_.cutMask->hoveredCodeBox = hoveredCode = index;
    codeResultRect = window_.cutMask->selection;
    window_.repaint();
}

void RecognitionSession::showCodeResult(const D2D1_RECT_F& anchor, const std::wstring& text, bool isLink) {
    auto popup = std::make_unique<ToolQrcode>(&window_, text, isLink, anchor);
    codePopup.reset();
    popup->place();
    DWORD exStyle = WS_EX_TOPMOST | WS_EX_TOOLWINDOW;
    // A link's popup doesn't become the active window when clicked, so the keyboard stays with the
    // window that had it.
    if (isLink) exStyle |= WS_EX_NOACTIVATE;
    popup->create(exStyle, WS_POPUP);
    // For a top-level window this sets the owner: the popup stays above the capture window and
    // goes when that is destroyed.
    if (popup->hwnd) SetWindowLongPtrW(popup->hwnd, GWLP_HWNDPARENT, LONG_PTR(window_.hwnd));
    codePopup = std::move(popup);
}

void RecognitionSession::closeCodeResult() {
    hoveredCode = -1;
    codePopup.reset();
}

// The text is taken from the popup before closeCodeResult destroys it; with an empty text the
// clipboard keeps what it has.
void RecognitionSession::copyCodeAndClose() {
    if (!codePopup) return;
    if (!codePopup->text.empty()) Nimb::setClipboardText(codePopup->text);
    closeCodeResult();
    DestroyWindow(window_.hwnd);
}

void RecognitionSession::dropStaleCodeResult() {
    if (codePopup && (!window_.cutMask || !rectsNearlyEqual(window_.cutMask->selection, codeResultRect)))
        closeCodeResult();
}
