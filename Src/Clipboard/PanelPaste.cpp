// What the panel does with a row: put it back on the clipboard, paste it into the window the user came from with
// a synthetic Ctrl+V, paste one value of a colour row, pin it, mark it as a favourite and delete it.
#include <shlobj.h>

#include <algorithm>
#include <cstring>

#include "Clipboard/ClipboardStore.h"
#include "Clipboard/WinClipboard.h"
#include "Core/AnimatedImage.h"
#include "Core/ClipboardTransfer.h"
#include "Core/ImageFile.h"
#include "Nimb/Files.h"
#include "Nimb/Util.h"
#include "Pin/ClipPin.h"
#include "Pin/PinImage.h"

namespace {

// Sets one block as the clipboard's only content; the block is freed when it does not go in.
bool setClipboardBlock(UINT format, HGLOBAL block) {
    const bool set = Nimb::writeClipboard([&] { return SetClipboardData(format, block) != nullptr; });
    // A successful SetClipboardData hands the block to the system, so it may be freed here only
    // after a failure.
    if (!set) GlobalFree(block);
    return set;
}

// After a write of the program: the watch skips this change, and a used clipboard item becomes the newest.
void recordWrite(const ClipRow& row) {
    Setting* setting = Setting::instance;
    if (!setting) return;
    // Read after the write, because each clipboard change raises the number; a value taken earlier
    // would not match this write.
    lastClipboardSequence = GetClipboardSequenceNumber();
    if (row.fromClipboard) ClipboardStore::of(*setting).moveClipboardItemToTop(row.item.id);
}

// The attribute query succeeds for folders as well as files, so a copied folder passes too.
bool existsAsFileOrFolder(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

// Builds one movable block, a BITMAPINFOHEADER with the pixel rows straight after it, and puts it
// on the clipboard as CF_DIB. Returns false when the file gives no pixels, memory runs out or the
// clipboard refuses, which lets copyRowToClipboard fall back to another form.
bool copyImageFileAsDib(const std::wstring& path) {
    LoadedImage image = loadImageFile(path);  // the first frame as 32-bit BGRA
    if (image.width < 1 || image.height < 1 || image.pixels.empty()) return false;
    // Widened to size_t before multiplying. At 32 bits a row needs no padding: 100 x 50 pixels
    // take 100 * 4 * 50 = 20000 bytes.
    size_t bytes = size_t(image.width) * 4 * image.height;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, sizeof(BITMAPINFOHEADER) + bytes);
    if (!block) return false;
    auto* data = static_cast<uint8_t*>(GlobalLock(block));
    if (!data) {
        GlobalFree(block);
        return false;
    }
    BITMAPINFOHEADER header{};
    header.biSize = sizeof(header);
    header.biWidth = LONG(image.width);
    header.biHeight = -LONG(image.height);  // rows run top-down
    header.biPlanes = 1;
    header.biBitCount = 32;
    header.biCompression = BI_RGB;
    header.biSizeImage = DWORD(bytes);
    memcpy(data, &header, sizeof(header));
    // The smaller of the two sizes keeps the copy inside both the block and the pixel vector.
    memcpy(data + sizeof(header), image.pixels.data(), std::min(bytes, image.pixels.size()));
    GlobalUnlock(block);
    return setClipboardBlock(CF_DIB, block);
}

// Lays out what CF_HDROP expects: a DROPFILES header, each path with its own terminator, and one
// more terminator to end the list. Empty paths and paths that no longer exist are left out; if
// none remains, the clipboard is not touched.
bool copyPathsAsHdrop(const std::vector<std::wstring>& paths) {
    std::vector<std::wstring> kept;
    size_t units = 0;
    for (auto& path : paths)
        if (!path.empty() && existsAsFileOrFolder(path)) {
            kept.push_back(path);
            // One unit more than the characters, for the terminator. Paths of 4 and 5 characters
            // give 5 + 6 = 11 units, and the block reserves 12 to hold the closing one.
            units += path.size() + 1;
        }
    if (kept.empty()) return false;
    // The zero fill supplies the terminators, since the loop below copies only the characters and
    // steps over one unit after each path.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DROPFILES) + (units + 1) * sizeof(wchar_t));
    if (!block) return false;
    auto* drop = static_cast<DROPFILES*>(GlobalLock(block));
    if (!drop) {
        GlobalFree(block);
        return false;
    }
    drop->pFiles = sizeof(DROPFILES);
    drop->fWide = TRUE;
    auto* out = reinterpret_cast<wchar_t*>(reinterpret_cast<uint8_t*>(drop) + sizeof(DROPFILES));
    for (auto& path : kept) {
        memcpy(out, path.c_str(), path.size() * sizeof(wchar_t));
        out += path.size() + 1;
    }
    GlobalUnlock(block);
    return setClipboardBlock(CF_HDROP, block);
}

// Tries the richest form first: picture, then file list, then plain text. A form that fails falls
// through to the next, so an image row whose file is gone can still be copied as text. recordWrite
// runs only after a write that succeeded.
bool copyRowToClipboard(const ClipRow& row) {
    if ((row.kind == L"image" || row.kind == L"screenshot") && !row.previewPath.empty() &&
        fileExists(row.previewPath) && copyImageFileAsDib(row.previewPath)) {
        recordWrite(row);
        return true;
    }
    const std::vector<std::wstring>& files = row.item.files;
    if (row.kind == L"files" || row.kind == L"record") {
        std::vector<std::wstring> paths = files;
        // A row without a file list may still carry a single path, which then counts as a list of
        // one.
        if (paths.empty() && !row.item.filePath.empty()) paths.push_back(row.item.filePath);
        if (!paths.empty() && copyPathsAsHdrop(paths)) {
            recordWrite(row);
            return true;
        }
    }
    std::wstring text = row.text();
    // Without text of its own, the row gives its paths, one per line: "a" and "b" become "a\r\nb",
    // with no break at the end.
    if (text.empty()) {
        if (files.empty()) {
            text = row.item.filePath;
        } else {
            for (size_t i = 0; i < files.size(); ++i) text += (i ? L"\r\n" : L"") + files[i];
        }
    }
    if (text.empty() || !Nimb::setClipboardText(text)) return false;
    recordWrite(row);
    return true;
}

// The check comes first, so a still image returns false without being pinned and the caller can
// pin it another way.
bool pinAnimatedImageFile(const std::wstring& path) {
    return isAnimatedImageFile(path) && pinImageFileCentred(path);
}

// Animated pictures and recordings are pinned centred; other files and text are pinned at the
// cursor. False means that the row held nothing to pin.
bool pinRow(const ClipRow& row) {
    if (row.kind == L"image" || row.kind == L"screenshot") {
        if (row.previewPath.empty()) return false;
        if (!pinAnimatedImageFile(row.previewPath)) pinFilesAtCursor({row.previewPath});
        return true;
    }
    if (row.kind == L"record" && !row.item.filePath.empty()) {
        if (!pinAnimatedImageFile(row.item.filePath)) pinFilesAtCursor({row.item.filePath});
        return true;
    }
    if (row.item.files.empty()) {
        if (row.text().empty()) return false;
        pinTextAtCursor(row.text());
        return true;
    }
    pinFilesAtCursor(row.item.files);
    return true;
}

// The index counts visible rows, and visibleRows maps it to the position in list.rows. Selection
// and flash change only after the copy has worked, so a flash confirms a real write.
bool WinClipboard::copyRow(int index) {
    if (index < 0 || index >= int(list.visibleRows.size())) return false;
    if (!copyRowToClipboard(list.rows[list.visibleRows[index]])) return false;
    list.selectedRow = paste.flashRow = index;
    paste.flashStart = GetTickCount64();
    if (hwnd) {
        setTimer(kFlashMs, kFlashTimer);
        setTimer(kFlashFrameMs, kFlashPaintTimer);
    }
    repaint();
    return true;
}

void WinClipboard::pasteRow(int index) {
    // After a failed copy the clipboard still holds something else, so no paste may be armed.
    if (!copyRow(index)) return;
    armPaste();
}

void WinClipboard::pasteSnippet(const std::wstring& text, int index, int entry) {
    if (text.empty()) return;
    // A text that could not be set would paste whatever the clipboard held before: nothing is armed then.
    if (!Nimb::setClipboardText(text)) return;
    if (Setting* setting = Setting::instance) {
        lastClipboardSequence = GetClipboardSequenceNumber();
        // An index outside the visible rows only skips the move to the top; the text is still
        // pasted.
        if (index >= 0 && index < int(list.visibleRows.size()) && list.rows[list.visibleRows[index]].fromClipboard)
            ClipboardStore::of(*setting).moveClipboardItemToTop(list.rows[list.visibleRows[index]].item.id);
    }
    paste.entryFlash = entry;
    paste.entryFlashStart = GetTickCount64();
    if (hwnd) setTimer(kFlashFrameMs, kFlashPaintTimer);
    repaint();
    armPaste();
}

// Hides the panel, gives the focus back and sends Ctrl+V to the window in front once the panel lost the focus.
void WinClipboard::armPaste() {
    scheduleHide();
    if (activated) refocusPrevious();
    // onPasteTimer sends nothing unless this is set.
    paste.pending = true;
    if (hwnd) setTimer(kPasteDelayMs, kPasteTimer);
}

// Waits until the panel is no longer the foreground window, since the keys would otherwise go to
// the panel itself. While it is still in front, the timer is started again and the paste stays
// pending.
void WinClipboard::onPasteTimer() {
    if (!hwnd) return;
    // A window timer repeats until it is killed, so each tick stops it first. The raw id is the
    // constant plus 0x8000.
    KillTimer(hwnd, kPasteTimer + 0x8000);
    if (!paste.pending) return;
    if (GetForegroundWindow() == hwnd) {
        setTimer(kPasteRetryMs, kPasteTimer);
        return;
    }
    // Cleared before the keys go out, so a late tick cannot paste a second time.
    paste.pending = false;
    INPUT keys[4]{};
    // Ctrl down, V down, V up, Ctrl up: the entries from index 2 on are the releases. One
    // SendInput call keeps other input from slipping in between them.
    const WORD codes[4] = {VK_CONTROL, 'V', 'V', VK_CONTROL};
    for (int i = 0; i < 4; ++i) {
        keys[i].type = INPUT_KEYBOARD;
        keys[i].ki.wVk = codes[i];
        keys[i].ki.dwFlags = i >= 2 ? KEYEVENTF_KEYUP : 0;
    }
    SendInput(4, keys, sizeof(INPUT));
}

void WinClipboard::onFlashPaintTimer() {
    if (!hwnd) return;
    // The entry flash ends here once its time is up; -1 means none. The timer stops only when no
    // row flash is left either.
    if (paste.entryFlash >= 0 && GetTickCount64() - paste.entryFlashStart >= kFlashMs) paste.entryFlash = -1;
    if (paste.flashRow < 0 && paste.entryFlash < 0) {
        KillTimer(hwnd, kFlashPaintTimer + 0x8000);
        return;
    }
    repaint();
}

// Brightness from 0 to 1 for a flash begun at the given tick; a start of 0 means no flash. It
// rises until kFlashInMs, stays full until kFlashHoldMs and falls to 0 at kFlashMs, all three
// measured from the start.
float WinClipboard::Paste::flashLevel(uint64_t start) {
    if (!start) return 0;
    const float in = kFlashInMs, hold = kFlashHoldMs, end = kFlashMs;
    float t = float(GetTickCount64() - start), p;
    if (t < in) p = t / in;
    else if (t <= hold) return 1;
    else p = std::clamp((end - t) / (end - hold), 0.0f, 1.0f);
    // Eases both ends of the ramp: 0.25 becomes 0.0625 * 2.5 = 0.156, while 0, 0.5 and 1 stay as
    // they are.
    return p * p * (3 - 2 * p);  // smooth step
}

float WinClipboard::Paste::entryFlashLevel() const {
    return entryFlash < 0 ? 0 : flashLevel(entryFlashStart);
}

void WinClipboard::deleteRow(int index) {
    Setting* setting = Setting::instance;
    if (!setting || index < 0 || index >= int(list.visibleRows.size())) return;
    const ClipRow& row = list.rows[list.visibleRows[index]];
    // Copied, because the row is a reference into the list, and the store and the lists change
    // below while the id is still needed.
    std::wstring id = row.item.id;
    bool fromClipboard = row.fromClipboard;
    if (fromClipboard) ClipboardStore::of(*setting).deleteClipboardItem(id);
    else setting->deleteHistoryItem(id, true);
    // A paged list drops the one entry from what it has loaded and rebuilds its rows, which avoids
    // reading everything again. The counts stop at zero.
    if (list.paged) {
        if (fromClipboard) {
            auto found = std::find_if(list.clipItems.begin(), list.clipItems.end(),
                                      [&](const Setting::ClipboardItem& item) { return item.id == id; });
            if (found != list.clipItems.end()) list.clipItems.erase(found);
            if (list.totalCount > 0) --list.totalCount;
            if (list.loadedCount > 0) --list.loadedCount;
        } else {
            auto found = std::find_if(list.historyRows.begin(), list.historyRows.end(),
                                      [&](const ClipRow& r) { return r.item.id == id; });
            if (found != list.historyRows.end()) list.historyRows.erase(found);
        }
        rebuildRows();
        layoutRows();
    } else {
        reloadAll();
    }
    repaint();
}

void WinClipboard::toggleFavorite(int index) {
    Setting* setting = Setting::instance;
    if (!setting || index < 0 || index >= int(list.visibleRows.size())) return;
    const ClipRow& row = list.rows[list.visibleRows[index]];
    // The new state is the opposite of what the settings report now, not of anything kept in the
    // row.
    setting->setFavorite(row.item, !setting->isFavorite(row.item));
    repaint();
}

// The panel paints from its state in its render pass, so a change asks for the whole pass again.
void WinClipboard::repaint() {
    if (hwnd) requestLayout();
}
