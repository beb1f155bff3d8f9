// What the capture window delivers: the selection composed with its shapes and the captured cursor, written to
// a file and put on the clipboard by the finish action, saved through the dialog, or auto-saved on close.
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Annot/AnnotDevice.h"
#include "Capture/CaptureTimers.h"
#include "Capture/RecognitionSession.h"
#include "Capture/WinCap.h"
#include "Capture/WindowTrail.h"
#include "Core/ClipboardTransfer.h"
#include "Core/FileNames.h"
#include "Core/ImageFile.h"
#include "Core/Setting.h"
#include "Nimb/Lang.h"
#include "Nimb/Modal.h"
#include "Nimb/Pixels.h"
#include "Nimb/Util.h"
#include "Ocr/ToolOcr.h"
#include "Tool/ToolCap.h"
#include "Video/CapVideo.h"

namespace {

const wchar_t kAutoSaveFallback[] = L"Korvane_auto_{{YYYY-MM-DD_HH-mm-ss}}";

// The values handled in this file: 1 saves and puts the file on the clipboard, 2 saves and cuts
// the file to the clipboard, 3 saves nothing and copies the image. Anything else, including the 0
// given without a settings object, saves the file and copies the image.
int finishAction() {
    return Setting::instance ? Setting::instance->getCaptureFinishAction() : 0;
}

// Without a settings object the caller gets its own default, so the save paths need no check of
// their own.
std::wstring featureString(const wchar_t* key, const std::wstring& def) {
    return Setting::instance ? Setting::instance->getFeatureString(key, def) : def;
}

// Takes the main tool bar out of the top-most band (false) or puts it back (true), without moving or activating it.
void setBarTopMost(HWND bar, bool on) {
    // The handle is read before the save dialog opens and used again after it closes; IsWindow
    // covers a bar destroyed in between.
    if (bar && IsWindow(bar))
        SetWindowPos(bar, on ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

// Alpha is the fourth byte of each BGRA pixel, so indexes 3, 7, 11 and so on are set.
void opaque(std::vector<uint8_t>& bgra) {
    for (size_t i = 3; i < bgra.size(); i += 4) bgra[i] = 255;
}

// What the OCR window delivers instead of the image: its selected text, else the text of a successful result.
std::wstring ocrOutputText(const ToolOcr& panel) {
    // An empty return tells finishCapture to deliver the image after all.
    std::wstring selected = panel.selectedText();
    if (!selected.empty()) return selected;
    return panel.result.ok ? panel.result.text : std::wstring();
}

}  // namespace

// Fills pixels with tightly packed BGRA rows of outWidth * 4 bytes. The picture comes from one of
// three sources: the shape renderer, the grab in memory, or a read back of the screen bitmap. Each
// is made opaque, then the cursor is blended in and the mask effects run last. On false the
// outputs must not be used, as some may already have been written.
bool WinCap::renderSelection(std::vector<uint8_t>& pixels, int& outWidth, int& outHeight, bool withShapes,
                             bool withMaskEffects) {
    ID2D1Bitmap* screen = baseBitmap();
    if (!cutMask || !cutMask->hasSelection() || !screen) return false;
    const D2D1_RECT_F sel = cutMask->selection;
    if (sel.right - sel.left < kMinSelectionPx || sel.bottom - sel.top < kMinSelectionPx) return false;
    const D2D1_SIZE_U screenSize = screen->GetPixelSize();
    // Fractional edges grow outwards to whole pixels and are held inside the bitmap: a selection
    // from 10.4 to 20.2 gives 10 to 21, so 11 columns. The row copies below rely on this clamping
    // to stay within the grab.
    const int left = std::max(0, static_cast<int>(std::floor(sel.left)));
    const int top = std::max(0, static_cast<int>(std::floor(sel.top)));
    const int right = std::min(static_cast<int>(screenSize.width), static_cast<int>(std::ceil(sel.right)));
    const int bottom = std::min(static_cast<int>(screenSize.height), static_cast<int>(std::ceil(sel.bottom)));
    if (right <= left || bottom <= top) return false;

    if (withShapes && annotating && hasShapes()) {
        SIZE size{};
        // The renderer reports its own size, and the cursor loop below takes its limits from that
        // rather than from the rounded rectangle.
        if (!renderToPixels(pixels, size, &sel, true) || size.cx <= 0 || size.cy <= 0) return false;
        outWidth = size.cx;
        outHeight = size.cy;
        opaque(pixels);
    } else if (screen == baseImage.Get() &&
               screenGrab.image.size() == static_cast<size_t>(screenSize.width) * screenSize.height * 4) {
        // The grab kept on the CPU.
        const int w = right - left, h = bottom - top;
        pixels.resize(static_cast<size_t>(w) * h * 4);
        // Copied row by row because the grab's rows are as wide as the screen and the output's
        // only as wide as the selection. The size test above makes sure that the grab really has
        // that layout.
        for (int row = 0; row < h; ++row)
            memcpy(&pixels[static_cast<size_t>(row) * w * 4],
                   &screenGrab.image[(static_cast<size_t>(top + row) * screenSize.width + left) * 4],
                   static_cast<size_t>(w) * 4);
        opaque(pixels);
        outWidth = w;
        outHeight = h;
    } else {
        // Reached when the base bitmap is not the grab's, or when the grab's bytes do not match
        // its size; the pixels are then read back through the device context.
        ID2D1DeviceContext* dc = annotContext();
        if (!dc) return false;
        const int w = right - left, h = bottom - top;
        D2D1_RECT_U part{static_cast<UINT32>(left), static_cast<UINT32>(top), static_cast<UINT32>(right),
                         static_cast<UINT32>(bottom)};
        if (!readBitmapPixels(dc, screen, part, pixels)) return false;
        opaque(pixels);
        outWidth = w;
        outHeight = h;
    }

    // The captured cursor, blended in where it overlaps the output.
    if (effects.showCursor && effects.cursorValid && effects.cursorWidth > 0 && effects.cursorHeight > 0 &&
        effects.cursorPixels.size() >= static_cast<size_t>(effects.cursorWidth) * effects.cursorHeight * 4) {
        // From screen to window coordinates, back by the hotspot to the cursor image's corner,
        // then relative to the output. With the pointer at 500, the window at 0, a hotspot of 4
        // and left at 400, the image starts at column 96. The result can be negative, which the
        // bounds checks in the loops handle.
        const int cx = press.cursorScreenPos.x - x - effects.cursorHotspotX - left;
        const int cy = press.cursorScreenPos.y - y - effects.cursorHotspotY - top;
        for (int j = 0; j < effects.cursorHeight; ++j) {
            const int oy = cy + j;
            if (oy < 0 || oy >= outHeight) continue;
            for (int i = 0; i < effects.cursorWidth; ++i) {
                const int ox = cx + i;
                if (ox < 0 || ox >= outWidth) continue;
                const uint8_t* s = &effects.cursorPixels[(static_cast<size_t>(j) * effects.cursorWidth + i) * 4];
                const int a = s[3];
                if (a == 0) continue;
                uint8_t* d = &pixels[(static_cast<size_t>(oy) * outWidth + ox) * 4];
                // Straight alpha blending in whole numbers: a source of 200 with alpha 128 over
                // 100 gives (25600 + 12700) / 255 = 150.
                for (int c = 0; c < 3; ++c) d[c] = a == 255 ? s[c] : static_cast<uint8_t>((s[c] * a + d[c] * (255 - a)) / 255);
                d[3] = 255;
            }
        }
    }
    // The effects come after the cursor so that they apply to it as well, and their failure fails
    // the whole render.
    if (withMaskEffects) return cutMask->applySelectionEffects(pixels, outWidth, outHeight);
    return true;
}

bool WinCap::usesFocusWindowTemplate() {
    return startOptions.focusedWindowSelection && Setting::instance &&
           Setting::instance->getFeatureBool(L"saveWindowName", false);
}

// Stored in screen coordinates by adding the window's origin: with the window at -1920, a left
// edge of 100.4 becomes -1820. Width and height are rounded from the exact size, not taken from
// the rounded edges.
void WinCap::rememberCaptureRect() {
    if (!cutMask || !cutMask->hasSelection() || !Setting::instance) return;
    const D2D1_RECT_F& s = cutMask->selection;
    Setting::instance->setLastCaptureRect(static_cast<int>(std::lround(s.left + x)),
                                          static_cast<int>(std::lround(s.top + y)),
                                          static_cast<int>(std::lround(s.right - s.left)),
                                          static_cast<int>(std::lround(s.bottom - s.top)));
}

// Text from the OCR window goes first and ends the delivery without a file, history item or trail
// entry. Otherwise the image is rendered, saved, put on the clipboard and recorded. With copyOnly
// nothing is saved and the window stays open. A failed render leaves the window open too.
void WinCap::finishCapture(bool copyOnly) {
    if (recognition->ocrPanel) {
        std::wstring text = ocrOutputText(*recognition->ocrPanel);
        if (!text.empty()) {
            Nimb::setClipboardText(text);
            if (!copyOnly) DestroyWindow(hwnd);
            return;
        }
    }
    std::vector<uint8_t> pixels;
    int w = 0, h = 0;
    if (!renderSelection(pixels, w, h, true, true)) return;
    if (!copyOnly) rememberCaptureRect();
    const int action = finishAction();
    std::wstring path;
    if (!copyOnly && action != 3) {
        path = usesFocusWindowTemplate() ? saveCaptureWithFocusTemplate(pixels, w, h)
                                         : saveCaptureWithUserTemplate(pixels, w, h, startOptions.foregroundApp);
    }
    // The file actions need a path. With copyOnly, action 3 or an empty path from saving, the
    // image itself goes to the clipboard.
    if (!path.empty() && action == 1) copyFileToClipboard(path);
    else if (!path.empty() && action == 2) cutFileToClipboard(path);
    else copyImageToClipboard(w, h, pixels.data());
    if (!path.empty() && Setting::instance) Setting::instance->addHistoryItem(path, w, h, L"capture", pixels);
    if (trail) trail->push();
    if (!copyOnly) DestroyWindow(hwnd);
}

// The image is rendered before the dialog opens, so the file holds the selection as it was when
// saving was asked for.
void WinCap::saveCaptureAs(bool keepOpen) {
    std::vector<uint8_t> pixels;
    int w = 0, h = 0;
    if (!renderSelection(pixels, w, h, true, true)) return;
    if (!keepOpen) rememberCaptureRect();
    // The main tool bar gives up its top-most place while the dialog is open, so that it cannot cover the dialog.
    const HWND bar = toolCap ? toolCap->hwnd : nullptr;
    setBarTopMost(bar, false);
    const std::wstring format = extensionForSaveFormat(featureString(L"saveFormat", L"PNG (*.png)"));
    std::wstring name = usesFocusWindowTemplate()
                            ? expandNameTemplate(L"焦点窗口_{{YYYY-MM-DD_HH-mm-ss}}", L"焦点窗口_{{YYYY-MM-DD_HH-mm-ss}}",
                                                 startOptions.foregroundApp)
                            : expandNameTemplate(featureString(L"manualSaveFormat", L""),
                                                 L"Korvane_{{YYYY-MM-DD_HH-mm-ss}}", startOptions.foregroundApp);
    // A template may contain folders, but the dialog is given only a file name: "shots/a" becomes
    // "a".
    if (size_t slash = name.find_last_of(L'/'); slash != std::wstring::npos) name = name.substr(slash + 1);
    const std::wstring path = showSaveImageDialog(hwnd, format, name, getLastSaveDir(false));
    // A cancelled dialog and a failed write end alike: the bar goes back on top, the window stays
    // open, and neither the last folder, the history nor the trail changes.
    if (path.empty() || !saveImageFile(path, w, h, pixels.data(), 0)) {
        setBarTopMost(bar, true);
        return;
    }
    setLastSaveDir(false, path);
    if (Setting::instance) Setting::instance->addHistoryItem(path, w, h, L"capture", pixels);
    if (trail) trail->push();
    if (keepOpen) setBarTopMost(bar, true);  // the demo canvas goes on with its bar
    else DestroyWindow(hwnd);
}

// Discards a running recording first, then auto-saves if the setting is on, the window is not the
// demo canvas and a selection is in place. The window is destroyed whatever comes of the
// auto-save.
void WinCap::closeCapture() {
    if (stage == Recording && capVideo && capVideo->running()) capVideo->discard();
    const bool autoSave = Setting::instance && Setting::instance->getFeatureBool(L"autoSaveAfterCapture", false);
    if (autoSave && !demo && stage == Selected) {
        std::vector<uint8_t> pixels;
        int w = 0, h = 0;
        if (renderSelection(pixels, w, h, true, true)) {
            // Only a capture that reached the clipboard or a file enters the trail.
            bool delivered = false;
            if (finishAction() == 3) {
                copyImageToClipboard(w, h, pixels.data());
                delivered = true;
            } else {
                std::wstring path =
                    usesFocusWindowTemplate()
                        ? saveCaptureWithFocusTemplate(pixels, w, h)
                        : saveCaptureWithTemplate(pixels, w, h, featureString(L"autoSaveFormat", L""),
                                                  kAutoSaveFallback, startOptions.foregroundApp);
                if (!path.empty()) {
                    // The settings object needs no check here, since autoSave can only be true
                    // when it exists.
                    Setting::instance->addHistoryItem(path, w, h, L"autosave", pixels);
                    delivered = true;
                }
            }
            if (delivered && trail) trail->push();
        }
    }
    DestroyWindow(hwnd);
}

// Does nothing while another modal is open. Esc is given up for the time of the question and
// registered again only when the answer is no.
void WinCap::confirmExitRecording() {
    if (SettingUi::Modal::current) return;
    releaseEscHotkey(hwnd);
    HWND window = hwnd;
    SettingUi::confirm(
        this, tr(L"video.exitRecordingConfirm"),
        [window](bool yes) {
            // The answer arrives later, so the callback keeps the window handle instead of this
            // and acts only if the current capture window still has that handle.
            WinCap* cap = WinCap::instance;
            if (!cap || cap->hwnd != window) return;
            if (yes) cap->closeCapture();
            else WinCap::registerEscHotkey(window);
        },
        tr(L"setting.confirm"), tr(L"setting.cancel"));
}
