/*
 * Turns clipboard changes into history entries. Both the listener message and a one-second poll of
 * the sequence number record the source windows and restart a short settle timer; when it fires,
 * readAndStoreClipboard reads the data object once, holds the sources against the blacklist and
 * hands files, text or pixels to the ClipboardStore. The format readers share two flags:
 * clipboardHeld, set through noteHeld, and clipboardContentTooLarge, which ends the search for a
 * format. The window, its timers and OLE, which the first read initializes, are released together
 * in stopClipboardWatch.
 */
#include "Clipboard/ClipboardWatch.h"

#include <ole2.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <functional>

#include "Clipboard/ClipboardServices.h"
#include "Clipboard/ClipboardStore.h"
#include "Core/ClipboardTransfer.h"
#include "Core/HistoryStore.h"
#include "Nimb/CallbackGuard.h"
#include "Nimb/Util.h"

// Set only after OleInitialize succeeded, so that stopClipboardWatch makes exactly one matching
// OleUninitialize.
bool clipboardOleInitialized = false;
std::vector<SourceAppInfo> clipboardSources;
// True while clipboardSources already describes a change; readAndStoreClipboard clears it once the
// sources were judged and records them itself when it finds it false.
bool clipboardSourcesRecorded = false;

namespace {

// The poll finds changes for which no listener message was handled, and repeats reads that were
// given up because the clipboard was busy.
constexpr UINT_PTR kPollTimer = 1;
constexpr UINT_PTR kSettleTimer = 2;
constexpr UINT kPollMs = 1000;
// SetTimer with an id already in use restarts that timer, so a burst of changes less than 300 ms
// apart ends in one read.
constexpr UINT kSettleMs = 300;
constexpr ULONG kStreamPiece = 64 * 1024;

// Set when another program held the clipboard open while a format was asked for: the read is not complete.
bool clipboardHeld = false;

// Passes the result through so that it can wrap a call in place. It only ever sets the flag;
// readClipboardCapture clears it before each read.
HRESULT noteHeld(HRESULT result) {
    if (result == CLIPBRD_E_CANT_OPEN) clipboardHeld = true;
    return result;
}

void addClipboardSource(HWND window) {
    if (!window) return;
    SourceAppInfo info(window);
    if (info.title.empty() && info.processName.empty()) return;
    // Compared without case, because the foreground window and the clipboard owner often belong to
    // the same program and should be listed once.
    std::wstring title = Nimb::toLower(info.title), process = Nimb::toLower(info.processName);
    for (const auto& known : clipboardSources)
        if (Nimb::toLower(known.title) == title && Nimb::toLower(known.processName) == process) return;
    clipboardSources.push_back(std::move(info));
}

// One format of the data object as a global memory block; a stream is copied into a new block. The caller frees
// what it gets.
HGLOBAL fetchBlock(IDataObject* data, CLIPFORMAT format) {
    FORMATETC request{format, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium{};
    if (SUCCEEDED(noteHeld(data->GetData(&request, &medium)))) {
        HGLOBAL copy = nullptr;
        // When the source delivers this medium, the function ends here even if nothing was copied;
        // the stream is only asked for when the block request itself fails.
        if (medium.tymed == TYMED_HGLOBAL && medium.hGlobal &&
            clipboardContentFits(GlobalSize(medium.hGlobal), kMaxClipboardBlockBytes, L"bytes")) {
            SIZE_T size = GlobalSize(medium.hGlobal);
            const void* source = GlobalLock(medium.hGlobal);
            if (source && size) {
                // The medium goes back to its source in ReleaseStgMedium, so the caller needs a
                // block of its own.
                copy = GlobalAlloc(GMEM_MOVEABLE, size);
                if (void* target = copy ? GlobalLock(copy) : nullptr) {
                    memcpy(target, source, size);
                    GlobalUnlock(copy);
                }
            }
            if (source) GlobalUnlock(medium.hGlobal);
        }
        ReleaseStgMedium(&medium);
        return copy;
    }
    request.tymed = TYMED_ISTREAM;
    if (FAILED(noteHeld(data->GetData(&request, &medium)))) return nullptr;
    std::vector<uint8_t> bytes;
    if (medium.tymed == TYMED_ISTREAM && medium.pstm) {
        std::vector<uint8_t> piece(kStreamPiece);
        for (;;) {
            ULONG got = 0;
            if (FAILED(medium.pstm->Read(piece.data(), kStreamPiece, &got)) || got == 0) break;
            // Checked before the piece is appended, so an endless stream cannot fill memory; the
            // emptied buffer then makes the result null.
            if (!clipboardContentFits(bytes.size() + got, kMaxClipboardBlockBytes, L"bytes")) {
                bytes.clear();
                break;
            }
            bytes.insert(bytes.end(), piece.begin(), piece.begin() + got);
        }
    }
    ReleaseStgMedium(&medium);
    if (bytes.empty()) return nullptr;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    if (void* target = block ? GlobalLock(block) : nullptr) {
        memcpy(target, bytes.data(), bytes.size());
        GlobalUnlock(block);
    }
    return block;
}

// Runs read(pointer, size) over the locked block and frees it.
template <typename Read>
bool withBlock(HGLOBAL block, Read read) {
    if (!block) return false;
    bool ok = false;
    if (const void* p = GlobalLock(block)) {
        ok = read(p, GlobalSize(block));
        GlobalUnlock(block);
    }
    GlobalFree(block);
    return ok;
}

bool readFiles(IDataObject* data, ClipboardCapture& out) {
    return withBlock(fetchBlock(data, CF_HDROP), [&](const void* p, size_t size) {
        if (size < sizeof(DROPFILES)) return false;
        // DragQueryFileW reads the list through the handle, so hand it a block of its own.
        HGLOBAL copy = GlobalAlloc(GMEM_MOVEABLE, size + 4);
        if (!copy) return false;
        if (void* target = GlobalLock(copy)) {
            memcpy(target, p, size);
            // Four zero bytes are two wide terminators, the end mark of a path list, so
            // DragQueryFileW stops inside the block even when the source left them out.
            memset(static_cast<uint8_t*>(target) + size, 0, 4);
            GlobalUnlock(copy);
        }
        HDROP drop = static_cast<HDROP>(copy);
        // The index 0xFFFFFFFF asks for the number of files instead of a name.
        UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
        for (UINT i = 0; i < count; ++i) {
            UINT length = DragQueryFileW(drop, i, nullptr, 0);
            if (!length) continue;
            // The reported length leaves out the terminator, hence one more unit for the call; the
            // resize below cuts it off again.
            std::wstring path(length + 1, L'\0');
            UINT got = DragQueryFileW(drop, i, path.data(), length + 1);
            path.resize(got);
            if (!path.empty()) out.files.push_back(path);
        }
        GlobalFree(copy);
        return !out.files.empty();
    });
}

bool readUnicodeText(IDataObject* data, ClipboardCapture& out) {
    return withBlock(fetchBlock(data, CF_UNICODETEXT), [&](const void* p, size_t size) {
        const auto* text = static_cast<const wchar_t*>(p);
        size_t units = size / sizeof(wchar_t);
        // GlobalSize may be larger than what the source asked for, so the text ends at the first
        // NUL, or at the block's end when there is none. A block of 10 bytes is searched as 5
        // units.
        const wchar_t* end = std::find(text, text + units, L'\0');
        if (!clipboardContentFits(size_t(end - text), kMaxClipboardTextChars, L"characters")) return false;
        out.text.assign(text, end);
        return !out.text.empty();
    });
}

bool readAnsiText(IDataObject* data, ClipboardCapture& out) {
    return withBlock(fetchBlock(data, CF_TEXT), [&](const void* p, size_t size) {
        const auto* text = static_cast<const char*>(p);
        size_t length = std::find(text, text + size, '\0') - text;
        if (length == 0 || !clipboardContentFits(length, kMaxClipboardTextChars, L"characters")) return false;
        // The first call only measures. The length is passed explicitly, so no terminator is
        // needed or counted, and chars can be smaller than length in a multibyte code page.
        int chars = MultiByteToWideChar(CP_ACP, 0, text, int(length), nullptr, 0);
        if (chars <= 0) return false;
        out.text.resize(size_t(chars));
        MultiByteToWideChar(CP_ACP, 0, text, int(length), out.text.data(), chars);
        return true;
    });
}

bool readImage(IDataObject* data, CLIPFORMAT format, ClipboardCapture& out) {
    // Registering the same name again returns the same id, so this matches the format that
    // readClipboardCapture passes in.
    static const UINT png = RegisterClipboardFormatW(L"PNG");
    return withBlock(fetchBlock(data, format), [&](const void* p, size_t size) {
        return format == png ? decodeClipboardPng(p, size, out.width, out.height, out.pixels)
                             : decodeClipboardDib(p, size, out.width, out.height, out.pixels);
    });
}

bool readBitmap(IDataObject* data, ClipboardCapture& out) {
    FORMATETC request{CF_BITMAP, nullptr, DVASPECT_CONTENT, -1, TYMED_GDI};
    STGMEDIUM medium{};
    if (FAILED(noteHeld(data->GetData(&request, &medium)))) return false;
    // The bitmap belongs to the medium and must be decoded before the medium is released.
    bool ok = medium.tymed == TYMED_GDI && decodeClipboardBitmap(medium.hBitmap, out.width, out.height, out.pixels);
    ReleaseStgMedium(&medium);
    return ok;
}

// A copy that asks clipboard monitors and histories to leave it alone, as password managers mark theirs.
bool optsOutOfHistory(IDataObject* data) {
    static const CLIPFORMAT exclude = CLIPFORMAT(RegisterClipboardFormatW(L"ExcludeClipboardContentFromMonitorProcessing"));
    static const CLIPFORMAT ignore = CLIPFORMAT(RegisterClipboardFormatW(L"Clipboard Viewer Ignore"));
    static const CLIPFORMAT history = CLIPFORMAT(RegisterClipboardFormatW(L"CanIncludeInClipboardHistory"));
    for (CLIPFORMAT format : {exclude, ignore}) {
        FORMATETC request{format, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL | TYMED_ISTREAM};
        // For these two formats mere presence is the request; their content is not read.
        if (noteHeld(data->QueryGetData(&request)) == S_OK) return true;
    }
    bool refused = false;
    withBlock(fetchBlock(data, history), [&](const void* p, size_t size) {
        // This format counts by its value: only a DWORD of 0 refuses. A missing format never runs
        // the callback and a block under 4 bytes leaves the 1, so both allow the copy.
        DWORD allowed = 1;
        if (size >= sizeof allowed) memcpy(&allowed, p, sizeof allowed);
        refused = allowed == 0;
        return true;
    });
    return refused;
}

}  // namespace

void recordClipboardSources() {
    clipboardSources.clear();
    clipboardSourcesRecorded = true;
    HWND owner = GetClipboardOwner();
    DWORD pid = 0;
    // The list is already emptied and marked as recorded here, so a copy by this process has no
    // sources that a blacklist rule could match.
    if (owner && GetWindowThreadProcessId(owner, &pid) && pid == GetCurrentProcessId()) return;
    addClipboardSource(GetForegroundWindow());
    addClipboardSource(owner);
}

ClipboardCapture readClipboardCapture() {
    ClipboardCapture out;
    if (!clipboardOleInitialized) {
        if (FAILED(OleInitialize(nullptr))) return out;
        clipboardOleInitialized = true;
    }
    IDataObject* data = nullptr;
    // Both flags must start clear, or the outcome of an earlier read would throw this one away.
    clipboardHeld = false;
    if (FAILED(noteHeld(OleGetClipboard(&data))) || !data) {
        out.heldByOther = clipboardHeld;
        return out;
    }
    // A copy that opted out looks like an empty clipboard and not like a held one, so the caller
    // marks it as handled and does not read it again.
    if (optsOutOfHistory(data)) {
        data->Release();
        return out;
    }
    const CLIPFORMAT png = CLIPFORMAT(RegisterClipboardFormatW(L"PNG"));
    clipboardContentTooLarge = false;
    // Formats in order of preference; content over a limit ends the read with nothing rather than falling back to
    // another form of the same content.
    const std::function<bool()> readers[] = {
        [&] { return readFiles(data, out); },          [&] { return readUnicodeText(data, out); },
        [&] { return readAnsiText(data, out); },       [&] { return readImage(data, png, out); },
        [&] { return readImage(data, CF_DIBV5, out); }, [&] { return readImage(data, CF_DIB, out); },
        [&] { return readBitmap(data, out); },
    };
    bool got = false;
    for (const auto& read : readers)
        if ((got = read()) || clipboardContentTooLarge) break;
    // Even a successful reader does not count if any request met a held clipboard: a preferred
    // format may have been skipped only for that reason, such as files in favor of their text.
    if (!got || clipboardContentTooLarge || clipboardHeld) out = ClipboardCapture();
    out.heldByOther = clipboardHeld;
    data->Release();
    return out;
}

void readAndStoreClipboard() {
    Setting* setting = Setting::instance;
    if (!setting || !clipboardWatchWindow) return;
    // Taken before the read, so that a change during the read shows as a different number
    // afterwards.
    DWORD seq = GetClipboardSequenceNumber();
    if (seq == lastClipboardSequence) return;
    ClipboardCapture capture = readClipboardCapture();
    // A change that overlapped the read, or a clipboard held open by another program, is read again later.
    if (GetClipboardSequenceNumber() != seq || capture.heldByOther) return;
    // Only now is the change marked as handled. The returns above leave the old number, so the
    // next poll sees a difference and starts another attempt.
    lastClipboardSequence = seq;
    if (takeExpectedOwnClipboardChange(seq) || capture.empty()) return;
    if (!clipboardSourcesRecorded) recordClipboardSources();
    std::vector<std::wstring> rules = setting->getWindowBlacklist();
    for (const auto& source : clipboardSources) {
        if (source.title.empty() && source.processName.empty() && source.displayName.empty()) continue;
        for (const auto& rule : rules) {
            if (matchBlacklistRule(rule, source.title, source.processName, source.displayName)) {
                // The change is already marked as handled, so a blacklisted copy is dropped for
                // good; the sources are released for the next one.
                clipboardSourcesRecorded = false;
                return;
            }
        }
    }
    clipboardSourcesRecorded = false;
    if (!capture.files.empty()) ClipboardStore::of(*setting).addClipboardFiles(capture.files);
    else if (!capture.text.empty()) ClipboardStore::of(*setting).addClipboardText(capture.text, true);
    else ClipboardStore::of(*setting).addClipboardImage(capture.width, capture.height, capture.pixels);
}

// Runs on the thread that made the window, which therefore needs a message loop. Neither trigger
// reads at once; both leave that to the settle timer.
LRESULT CALLBACK clipboardWatchProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CLIPBOARDUPDATE) {
        recordClipboardSources();
        SetTimer(window, kSettleTimer, kSettleMs, nullptr);
        return 0;
    }
    if (message == WM_TIMER && wParam == kPollTimer) {
        if (GetClipboardSequenceNumber() == lastClipboardSequence) return 0;
        recordClipboardSources();
        SetTimer(window, kSettleTimer, kSettleMs, nullptr);
        return 0;
    }
    if (message == WM_TIMER && wParam == kSettleTimer) {
        // Window timers repeat until killed; this one is meant to fire once per settled change.
        KillTimer(window, kSettleTimer);
        readAndStoreClipboard();
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

void startClipboardWatch() {
    if (clipboardWatchWindow) return;
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{sizeof wc};
    wc.lpfnWndProc = Nimb::guardedWndProc<clipboardWatchProc>;
    wc.hInstance = instance;
    wc.lpszClassName = L"KorvaneClipboardWatch";
    // A class that is still registered is as good as a new one, so only other errors stop the
    // start.
    if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return;
    clipboardWatchWindow =
        CreateWindowExW(0, L"KorvaneClipboardWatch", L"", 0, 0, 0, 0, 0, nullptr, nullptr, instance, nullptr);
    if (!clipboardWatchWindow) return;
    AddClipboardFormatListener(clipboardWatchWindow);
    SetTimer(clipboardWatchWindow, kPollTimer, kPollMs, nullptr);
    // Starting from the current number keeps whatever was on the clipboard before the watch out of
    // the history.
    lastClipboardSequence = GetClipboardSequenceNumber();
}

// Has to run on the thread that started the watch, since DestroyWindow and OleUninitialize act
// only for their own thread. Calling it when nothing runs does nothing.
void stopClipboardWatch() {
    if (clipboardWatchWindow) {
        KillTimer(clipboardWatchWindow, kPollTimer);
        KillTimer(clipboardWatchWindow, kSettleTimer);
        RemoveClipboardFormatListener(clipboardWatchWindow);
        DestroyWindow(clipboardWatchWindow);
        clipboardWatchWindow = nullptr;
        // Possible only after the window is destroyed, as a class with a living window cannot be
        // unregistered.
        UnregisterClassW(L"KorvaneClipboardWatch", GetModuleHandleW(nullptr));
    }
    if (clipboardOleInitialized) {
        OleUninitialize();
        clipboardOleInitialized = false;
    }
}
