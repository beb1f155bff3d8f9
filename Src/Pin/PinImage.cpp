/*
 * Turns pixels or an image file into a pin window and records it in the pin history. pinImage
 * hashes the pixels, and either re-uses an open pin with the same hash and no live shapes, or
 * creates one and adds it to openPins. Pixels from an existing file get their history item at
 * once; others are handed to a worker thread that writes a PNG and then posts completeHistoryWrite
 * to the UI thread. historyWrites owns these pending writes, and finishPinHistoryWrites must empty
 * it before the program ends so that their items are added.
 */
#include "Pin/PinImage.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cwctype>
#include <list>
#include <memory>
#include <thread>

#include "Annot/ShapeBase.h"
#include "Annot/ShapeStore.h"
#include "Core/AnimatedImage.h"
#include "Core/Fnv1a.h"
#include "Core/HistoryStore.h"
#include "Core/ImageFile.h"
#include "Core/Setting.h"
#include "Nimb/Host.h"
#include "Nimb/Runtime/Json.h"
#include "Ocr/ToolOcr.h"
#include "Pin/WinPin.h"

using Rt::JsonArray;

// Holds raw pointers. Entries may be closing or have lost their window, so the loops over it test
// closing or hwnd before using a pin.
std::vector<WinPin*> openPins;
int64_t pinIdCounter = 0;

// The sides are mixed in before the bytes, so a 2 by 8 and a 4 by 4 picture with identical bytes
// get different hashes. Null data is allowed and leaves a hash of the sides alone.
uint64_t hashPinPixels(unsigned width, unsigned height, const uint8_t* data, size_t size) {
    uint64_t h = 0x14650FB0739D0383ull;
    auto mix = [&h](uint64_t v) {
        h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
        h *= 0x100000001B3ull;
        h ^= h >> 32;
    };
    mix(uint64_t(width));
    mix(uint64_t(height));
    // Rounds down to whole 8-byte words: 20 bytes give 16, read as two words, and the last 4 go
    // into a third word padded with zeros.
    size_t whole = data ? size / 8 * 8 : 0;
    for (size_t i = 0; i < whole; i += 8) {
        uint64_t word;
        // memcpy reads the word without requiring data + i to be aligned to 8 bytes.
        memcpy(&word, data + i, 8);  // little-endian on every target of this program
        mix(word);
    }
    if (data && size % 8) {
        uint64_t word = 0;
        memcpy(&word, data + whole, size - whole);
        mix(word);
    }
    return h;
}

std::wstring pinHistoryFileName(int width, int height, const std::vector<uint8_t>& bgra) {
    wchar_t name[64];
    swprintf(name, 64, L"pin-%08x-%dx%d.png", fnv1a32(bgra.data(), bgra.size()), width, height);
    return name;
}

namespace {

bool fileExists(const std::wstring& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// A shape counts against re-use when it is neither undone nor transient (fading ink).
bool hasCountingShape(WinPin* pin) {
    if (!pin->shapeStore) return false;
    return pin->shapeStore->hasLiveShapes();
}

// Looks for a pin that can stand in for a new one. A hash of 0 matches nothing, so it cannot be
// mistaken for a pin whose contentHash is still 0. The bitmap's size is compared as well as the
// hash, and a pin with live shapes is refused because it no longer shows just these pixels.
WinPin* findReusablePin(uint64_t hash, int width, int height) {
    if (hash == 0) return nullptr;
    for (WinPin* pin : openPins) {
        if (pin->closing || !pin->hwnd || !IsWindow(pin->hwnd) || pin->contentHash != hash) continue;
        D2D1_SIZE_U size = pin->bitmapSize();
        if (int(size.width) != width || int(size.height) != height || hasCountingShape(pin)) continue;
        return pin;
    }
    return nullptr;
}

void loadAnimation(WinPin* pin, const std::wstring& filePath) {
    if (filePath.empty() || !isAnimatedImageFile(filePath)) return;
    size_t dot = filePath.find_last_of(L'.');
    std::wstring ext = dot == std::wstring::npos ? L"" : filePath.substr(dot);
    for (wchar_t& c : ext) c = wchar_t(std::towlower(c));
    AnimatedImage decoded;
    bool ok = false;
    if (ext == L".gif") ok = loadGifFrames(filePath, false, decoded);
    else if (ext == L".webp") ok = loadGifFrames(filePath, true, decoded);
    else if (ext == L".png" || ext == L".apng") ok = loadApngFrames(filePath, decoded);
    // The frames must have exactly the pin's size; otherwise the pin stays a still picture. This
    // relies on being called while the pin's width and height are still those of its picture.
    if (!ok || decoded.width != int(std::lround(pin->width)) || decoded.height != int(std::lround(pin->height)))
        return;
    auto animation = std::make_unique<PinAnimation>();
    animation->width = decoded.width;
    animation->height = decoded.height;
    for (AnimationFrame& frame : decoded.frames)
        animation->frames.push_back(PinAnimationFrame{frame.delayMs, std::move(frame.pixels)});
    pin->animation = std::move(animation);
    pin->frameIndex = 0;
    pin->showFrame(0);
}

// Adds the pin's item for the file to the front of the history (or moves its earlier item there); its id, or
// empty without settings.
std::wstring addHistoryItem(int width, int height, const std::wstring& path) {
    Setting* setting = Setting::instance;
    if (!setting) return L"";
    setting->historyListDirty = true;
    int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
    // The lock covers loading, changing and storing the list as one step. If it were taken after
    // the load, an item stored by another holder in between would be lost.
    std::lock_guard lock(localStateMutex);
    std::vector<Setting::HistoryItem> items = setting->loadHistoryItems();
    Setting::HistoryItem item;
    // A file pinned before keeps its id, so pins and keys that refer to the item stay valid; only
    // its size, time and place in the list are renewed.
    for (const auto& old : items)
        if (old.filePath == path && old.source == L"pin") {
            item.id = old.id;
            break;
        }
    if (item.id.empty()) {
        wchar_t id[64];
        // The time is in milliseconds, and the counter separates items made within the same one:
        // "p1700000000000-1" and "p1700000000000-2".
        swprintf(id, 64, L"p%lld-%d", static_cast<long long>(now), int(++pinIdCounter));
        item.id = id;
    }
    item.filePath = path;
    item.source = L"pin";
    item.width = width;
    item.height = height;
    item.createdAt = now;
    JsonArray array;
    array.Append(historyItemToJson(item));
    for (const auto& old : items)
        if (!(old.filePath == path && old.source == L"pin")) array.Append(historyItemToJson(old));
    Rt::JsonObject history = setting->getHistorySection();
    history.Insert(L"items", array);
    setting->setHistorySection(history);
    return item.id;
}

// A pinned capture's history PNG, written on a worker thread so that the pin shows first; its item is added on
// the UI thread once the file is complete, and the pin of those pixels takes the item's id.
struct HistoryWrite {
    uint64_t serial = 0;
    std::thread worker;
    int width = 0, height = 0;
    uint64_t hash = 0;
    std::wstring path;
    bool written = false;
    ~HistoryWrite() {
        if (worker.joinable()) worker.join();  // a write left at the very end still finishes
    }
};
std::list<std::unique_ptr<HistoryWrite>> historyWrites;
uint64_t historyWriteSerial = 0;

// Reached from the worker's posted call or from finishPinHistoryWrites, whichever comes first. The
// lookup by serial rather than by pointer lets the later one find nothing and return.
void completeHistoryWrite(uint64_t serial) {
    auto it = std::find_if(historyWrites.begin(), historyWrites.end(), [serial](auto& w) { return w->serial == serial; });
    if (it == historyWrites.end()) return;  // completed already
    std::unique_ptr<HistoryWrite> done = std::move(*it);
    historyWrites.erase(it);
    // The join waits for the worker to end, which makes its results in written and path visible to
    // the reads below. A failed write adds no history item.
    done->worker.join();
    if (!done->written) return;
    const std::wstring id = addHistoryItem(done->width, done->height, done->path);
    // The pin may be closed by now; an open pin of the same pixels without an item is given this one.
    for (WinPin* pin : openPins)
        if (!pin->closing && pin->historyId.empty() && pin->contentHash == done->hash) pin->historyId = id;
}

// The serial, sides and hash are filled in before the thread starts, because the worker reads the
// entry without a lock.
void writeHistoryLater(WinPin* pin, int width, int height, std::shared_ptr<const std::vector<uint8_t>> bgra,
                       const std::wstring& folder) {
    auto write = std::make_unique<HistoryWrite>();
    write->width = width;
    write->height = height;
    write->hash = pin->contentHash;
    write->serial = ++historyWriteSerial;
    HistoryWrite* w = write.get();
    historyWrites.push_back(std::move(write));
    w->worker = std::thread([w, folder, pixels = std::move(bgra)] {
        // COM is set up per thread, so the worker needs its own call; CoUninitialize must balance
        // it only when it succeeded.
        const bool com = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
        const std::wstring path = folder + L"\\" + pinHistoryFileName(w->width, w->height, *pixels);
        // The name carries the pixels' hash and size, so a file already there under it is taken as
        // this picture and not written again.
        w->written = fileExists(path) || saveImageFile(path, w->width, w->height, pixels->data(), 0);
        w->path = path;
        if (com) CoUninitialize();
        // Without a UI queue the write is completed at the latest when the program ends.
        Nimb::postToUi([serial = w->serial] { completeHistoryWrite(serial); });
    });
}

// The pin's history item: at once for a file pinned from disk, after its PNG is written for pixels.
void writeHistory(WinPin* pin, int width, int height, std::shared_ptr<const std::vector<uint8_t>> bgra,
                  const std::wstring& filePath) {
    Setting* setting = Setting::instance;
    if (!setting || width < 1 || height < 1) return;
    if (!filePath.empty() && fileExists(filePath)) {
        pin->historyId = addHistoryItem(width, height, filePath);
        return;
    }
    // The product is widened to size_t before multiplying, since 30000 by 30000 by 4 would
    // overflow an int. A buffer too short for the sides gets no history item.
    if (bgra->size() < size_t(width) * height * 4) return;
    writeHistoryLater(pin, width, height, std::move(bgra), setting->pinHistoryDir());
}

}  // namespace

// Takes the pixels by value so that they can be moved into a shared buffer without a copy. The
// hash is taken before that move, which leaves bgra empty.
WinPin* pinImage(int x, int y, int width, int height, std::vector<uint8_t> bgra, const std::wstring& filePath) {
    uint64_t hash = hashPinPixels(unsigned(width), unsigned(height), bgra.data(), bgra.size());
    if (WinPin* pin = findReusablePin(hash, width, height)) {
        pin->hiddenByFocus = false;
        if (!IsWindowVisible(pin->hwnd)) pin->showWindow(SW_SHOWNOACTIVATE);
        pin->shake.start(pin->hwnd, pin->topMost);
        if (pin->ocrPanel && !pin->thumbnail) pin->raiseOcrPanel();
        return pin;
    }
    // The pin and the history writer share the pixels: the pin's bitmap is made from them after its first frame.
    auto shared = std::make_shared<const std::vector<uint8_t>>(std::move(bgra));
    auto pin = std::make_unique<WinPin>(x, y, width, height, shared);
    loadAnimation(pin.get(), filePath);
    // The hash must be set before writeHistory, which copies it into the pending write;
    // completeHistoryWrite later finds the pin by it.
    pin->contentHash = hash;
    pin->create(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, WS_POPUP | WS_MINIMIZEBOX | WS_MAXIMIZEBOX);
    openPins.push_back(pin.get());
    writeHistory(pin.get(), width, height, std::move(shared), filePath);
    // Ownership leaves the unique_ptr here, and the caller gets the same raw pointer that openPins
    // holds.
    return pin.release();
}

// Each completion removes its entry before joining the worker, so the loop ends even when a PNG
// could not be written. Calls still waiting in the UI queue then find their serial gone.
void finishPinHistoryWrites() {
    while (!historyWrites.empty()) completeHistoryWrite(historyWrites.front()->serial);
}

bool pinImageFileCentred(const std::wstring& path, bool onCursorMonitor) {
    LoadedImage image = loadImageFile(path);
    if (image.width < 1 || image.height < 1 || image.pixels.empty()) return false;
    POINT cursor{};
    GetCursorPos(&cursor);
    RECT work{};
    MONITORINFO info{sizeof(info)};
    if (onCursorMonitor && GetMonitorInfoW(MonitorFromPoint(cursor, MONITOR_DEFAULTTONEAREST), &info))
        work = info.rcWork;
    else SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    // Half the free space goes on each side: 1920 wide with an 800 wide picture gives 560. A
    // picture larger than the work area gives a negative value, which becomes 0 below, so its top
    // left corner stays visible.
    int dx = (work.right - work.left - image.width) / 2, dy = (work.bottom - work.top - image.height) / 2;
    pinImage(work.left + (dx < 1 ? 0 : dx), work.top + (dy < 1 ? 0 : dy), image.width, image.height,
             std::move(image.pixels), path);
    return true;
}
