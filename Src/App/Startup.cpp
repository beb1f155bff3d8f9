/*
 * Holds the steps that wWinMain calls to bring the program up and take it down, together with the
 * timers and the idle release that run in between. startSetting comes before the steps that read
 * the configuration, and openFirstWindow before the slower tidying of the stores. While the
 * program rests, requestIdleRelease waits on a detached thread and then hands the freeing of
 * memory to the application's dispatcher queue. The clipboard functions at the end find duplicates
 * by key and confirm them by content. shutdownApplication and then releaseApp undo the start, with
 * COM closed last.
 */
#include "App/Startup.h"

#include <malloc.h>
#include <objbase.h>
#include <ole2.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cwchar>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "Annot/AnnotHost.h"
#include "App/App.h"
#include "App/Tray.h"
#include "Capture/WinCap.h"
#include "Clipboard/ClipboardServices.h"
#include "Clipboard/ClipboardStore.h"
#include "Core/Log.h"
#include "Core/SecretSetting.h"
#include "Core/UpdateCheck.h"
#include "ImageEdit/WinImageEdit.h"
#include "Nimb/GraphicsDevice.h"
#include "Nimb/Lang.h"
#include "Ocr/OcrServices.h"
#include "Pin/PinImage.h"
#include "Pin/WinPin.h"
#include "Plugin/PluginHost.h"
#include "Setting/WinSetting.h"
#include "Translate/WinQuickTranslate.h"
#include "Video/CapVideo.h"
#include "Nimb/Runtime/DetachedThread.h"

// Counts completed releases; one that was skipped or ended in an exception is not included.
uint32_t idleReleaseCount = 0;

namespace {
// Raised by each request. A release carries the number it was queued with and does nothing if a
// newer request has come since.
std::atomic<uint32_t> idleReleaseGeneration{0};
// The pending idle release: when it is due, the queue of the latest request, and whether a thread waits for it.
// Never destroyed: its thread may still wait while the process exits.
struct IdleWait {
    // Guards the other members; the waiting thread and the requesting threads both use them.
    std::mutex mutex;
    std::condition_variable changed;
    std::chrono::steady_clock::time_point due;
    std::shared_ptr<Rt::DispatcherQueue> queue;
    bool waiting = false;
};
IdleWait& idleWait = *new IdleWait;

constexpr UINT_PTR kReleaseDeviceTimer = 0;
constexpr UINT_PTR kWarmUpTimer = 23066;
constexpr UINT_PTR kFullscreenTimer = 23067;

// Runs from the dispatcher queue, so a window or pin may have opened since the request; the
// conditions are tested here and not when the wait begins. Exceptions are caught so that they do
// not leave the queue's callback.
void runIdleRelease(uint32_t generation) {
    if (idleReleaseGeneration.load() != generation) return;
    if (!openPins.empty() || !clipPinWindows.empty()) return;
    if (!App::instance || !App::instance->windows.empty()) return;
    try {
        releasePpOcrRuntime();
        unloadOfflineTranslator();
        clearShapeClipboard();
        Nimb::GraphicsDevice::release();
        // The heaps give their free pages back to the system (Wine 8 keeps them: its compaction is a stub).
        _heapmin();
        HeapCompact(GetProcessHeap(), 0);
        // Passing -1 for both sizes asks Windows to empty the working set; pages still in use come
        // back on demand.
        SetProcessWorkingSetSize(GetCurrentProcess(), SIZE_T(-1), SIZE_T(-1));
        ++idleReleaseCount;
    } catch (...) {
        OutputDebugStringW(L"[Korvane] idle release failed\n");
    }
}

template <class T>
void destroyWindowObject(T*& global) {
    // The global is cleared before the window is destroyed, so handlers that run meanwhile see no
    // instance, and a second call finds null and does nothing.
    T* window = global;
    global = nullptr;
    if (!window) return;
    if (window->hwnd) DestroyWindow(window->hwnd);
    delete window;
}
}  // namespace

// The latest request decides, whether it is later or earlier. With 60000 ms asked at second 0 and
// again at second 20, the same thread wakes, sees the new due time and queues one release at
// second 80.
void requestIdleRelease(DWORD delayMs) {
    App* app = App::current();
    if (!app) return;
    // One waiting thread at a time: a request while it waits moves its due time.
    std::lock_guard lock(idleWait.mutex);
    ++idleReleaseGeneration;
    idleWait.due = std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs);
    idleWait.queue = app->dispatcherQueue;
    // Without this wake-up, a request with a shorter delay would still wait for the older due
    // time.
    idleWait.changed.notify_all();
    if (idleWait.waiting) return;
    idleWait.waiting = true;
    Rt::runDetached([] {
        std::unique_lock lock(idleWait.mutex);
        while (std::chrono::steady_clock::now() < idleWait.due) idleWait.changed.wait_until(lock, idleWait.due);
        // Cleared under the lock in which the due time was last checked: a request that comes
        // after it starts a new thread instead of relying on one that is about to end.
        idleWait.waiting = false;
        const uint32_t generation = idleReleaseGeneration.load();
        std::shared_ptr<Rt::DispatcherQueue> queue = std::move(idleWait.queue);
        lock.unlock();
        if (queue) queue->TryEnqueue([generation] { runIdleRelease(generation); });
    });
}

// Logs the time since the process was created, not since wWinMain. File times count 100 ns units,
// so a difference of 25000 is written as 2.5 ms.
void noteStartupStep(const wchar_t* step) {
    FILETIME created{}, unused{}, now{};
    GetProcessTimes(GetCurrentProcess(), &created, &unused, &unused, &unused);
    GetSystemTimePreciseAsFileTime(&now);
    auto ticks = [](const FILETIME& t) { return (uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
    Log::writef(Log::startup, L"%8.1f ms  %ls", double(ticks(now) - ticks(created)) / 10000.0, step);
}

// Affects libraries loaded by bare name from now on: they are looked up in System32 and in
// directories added at run time, not in the program's folder, the current directory or PATH. It
// has to precede the first delayed load.
void limitLibrarySearch() { SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32 | LOAD_LIBRARY_SEARCH_USER_DIRS); }

void registerExitHandler() {
    if (!App::instance) return;
    // The capture window is looked up when the event fires, as it may not exist yet at
    // registration.
    App::instance->exitEvent.add([] {
        if (WinCap::instance && WinCap::instance->capVideo) WinCap::instance->capVideo->discard();
    });
}

// Lets a previous process end before the single-instance check, for at most 15 seconds. Text that
// is not all digits is refused up front, because wcstoull would also accept blanks and a sign.
void waitForProcess(const std::wstring& pidText) {
    if (pidText.empty() || pidText.find_first_not_of(L"0123456789") != std::wstring::npos) return;
    errno = 0;
    unsigned long long pid = wcstoull(pidText.c_str(), nullptr, 10);
    // A number beyond 32 bits would be cut down to another process id: 4294967296 would become 0.
    if (errno == ERANGE || pid > 0xFFFFFFFFull) return;
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, DWORD(pid));
    if (!process) return;
    WaitForSingleObject(process, 15000);
    CloseHandle(process);
}

// Takes ownership of the setting and frees the previous one unless it is the same object. The
// instance pointer is set first because protectPlainSecrets gets no setting passed in.
void startSetting(Setting* setting) {
    Setting* old = Setting::instance;
    Setting::instance = setting;
    if (old != setting) delete old;

    setting->sanitizeValueTypes();
    setting->initCacheDir();
    setting->mergeLegacyState();

    // Made before the cache move, which rewrites the file paths an encrypted clipboard store holds.
    ClipboardStore& clipboard = ClipboardStore::of(*setting);
    // Encryption is switched on but its file does not exist yet. A failure is logged and the start
    // continues.
    if (clipboard.isClipboardEncrypted() && !fileExists(clipboard.localFowPath())) {
        std::wstring error;
        if (!clipboard.setClipboardEncrypt(true, error))
            OutputDebugStringW((L"[Korvane] clipboard encrypt migration failed: " + error + L"\n").c_str());
    }

    setting->relocateCache();
    setting->dropLegacyKeys();
    setting->dropLegacyShortcuts();
    protectPlainSecrets();
}

void tidyStoresAfterStart() {
    Setting* setting = Setting::instance;
    if (!setting) return;
    ClipboardStore& clipboard = ClipboardStore::of(*setting);
    clipboard.removeOrphanImageFiles();
    setting->applyHistoryRetention();

    if (clipboard.isClipboardEncrypted()) {
        auto items = clipboard.loadClipboardItems();
        // The encrypted store is written back only when a duplicate was really dropped.
        if (dedupeClipboardItems(items)) clipboard.saveClipboardItems(items);
    }

    clipboard.pruneClipboardHistory();
    // Started last, so that the watch does not add items between the load and the save above.
    startClipboardWatch();
}

void loadLanguage() {
    Lang* old = Lang::instance;
    Lang::instance = new Lang();
    delete old;
    Lang::load(Setting::instance ? Setting::instance->getLanguage() : defaultLanguageCode());
}

// True tells the caller to exit because an elevated copy has been started. A process started with
// "--elevated" does not relaunch, even if it did not get the rights; otherwise it could restart
// itself endlessly. If the relaunch fails, the program goes on without them.
bool restartAsAdministratorIfAsked() {
    Setting* setting = Setting::instance;
    App* app = App::current();
    if (!setting || !app) return false;
    auto it = app->args.find(L"--elevated");
    bool elevatedStart = it != app->args.end() && it->second == L"true";
    if (!setting->getRunAsAdmin() && !elevatedStart) return false;
    if (elevatedStart) {
        // The process may hold administrator rights now: register the entry again with them.
        if (setting->getAutoStart()) setting->setAutoStart(true);
        return false;
    }
    if (isProcessElevated()) return false;
    return relaunchElevated(buildRestartArgs(true));
}

void openFirstWindow() {
    if (autoQuitMode) {
        WinCap::init(0);
        return;
    }
    createTray();
    App* app = App::current();
    if (!app) return;
    auto it = app->args.find(L"--enter");
    // "true" is what the parser stores for a bare "--enter"; it counts as a start in the tray.
    if (it == app->args.end() || it->second == L"tray" || it->second == L"true") {
        runScheduledUpdateChecks();
    } else if (it->second == L"edit" || it->second == L"image") {
        // The iterator is invalid after this line, so its value must not be read again.
        app->args.erase(it);
        WinImageEdit::show();
    } else {
        WinCap::init(0);
    }
}

// With a null window, SetTimer ignores these ids and assigns its own. The one-time callbacks
// therefore stop the id they are handed and not the constant. The timers fire only while this
// thread runs its message loop.
void startThreadTimers() {
    SetTimer(nullptr, kReleaseDeviceTimer, 1500, releaseDeviceWhenIdle);
    SetTimer(nullptr, kWarmUpTimer, 2000, warmUpTooltips);
    SetTimer(nullptr, kFullscreenTimer, 1000, watchFullscreenForeground);
}

void CALLBACK releaseDeviceWhenIdle(HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    if (App::instance && App::instance->windows.empty()) Nimb::GraphicsDevice::release();
}

void CALLBACK warmUpTooltips(HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    if (!App::instance || !App::instance->windows.empty() || WinCap::instance) return;
    wchar_t value[17] = {};
    DWORD n = GetEnvironmentVariableW(L"KORVANE_WARMUP", value, 17);
    // On success the length excludes the terminator, and for a value that is too long it is the
    // size needed. Up to 16 characters are thus accepted, and anything longer is treated as unset.
    std::wstring mode = n > 0 && n < 17 ? std::wstring(value, n) : std::wstring();
    if (mode.empty()) mode = L"tip";
    if (mode == L"off" || mode == L"0") return;
    auto* window = new TipWarmupWindow();
    window->setSize(64, 64);
    window->create(0x080000A8, WS_POPUP);
    if (window->hwnd) DestroyWindow(window->hwnd);
    if (mode == L"tipd2d") Nimb::GraphicsDevice::instance();
    delete window;
}

// Compares with the whole monitor and not its work area, allowing one pixel at each edge. On a
// 1920 x 1080 monitor at the origin, a window ending at 1919, 1079 counts; one ending at 1920,
// 1040 above a taskbar does not.
bool isFullscreenWindow(HWND window) {
    // The desktop itself is not a program in front (Wine makes it the foreground when no window is in front).
    if (window == GetDesktopWindow()) return false;
    wchar_t cls[64] = {};
    GetClassNameW(window, cls, 64);
    for (const wchar_t* shell : {L"Progman", L"WorkerW", L"Shell_TrayWnd"})
        if (wcscmp(cls, shell) == 0) return false;
    // A maximised window can cover the monitor when the taskbar hides itself, yet with a title bar
    // it is ordinary. WS_CAPTION consists of two bits, so both must be compared.
    if (IsZoomed(window) && (GetWindowLongPtrW(window, GWL_STYLE) & WS_CAPTION) == WS_CAPTION) return false;
    RECT r{};
    if (!GetWindowRect(window, &r)) return false;
    MONITORINFO info{sizeof info};
    if (!GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &info)) return false;
    const RECT& m = info.rcMonitor;
    return r.left <= m.left + 1 && r.top <= m.top + 1 && r.right >= m.right - 1 && r.bottom >= m.bottom - 1;
}

void CALLBACK watchFullscreenForeground(HWND, UINT, UINT_PTR, DWORD) {
    Setting* setting = Setting::instance;
    bool fullscreen = false;
    if (setting && setting->getFeatureBool(L"pauseHotkeysFullscreen", false)) {
        HWND foreground = GetForegroundWindow();
        DWORD pid = 0;
        if (foreground) GetWindowThreadProcessId(foreground, &pid);
        // The program's own windows are left out, so one that fills the screen does not pause the
        // hotkeys.
        fullscreen = foreground && IsWindowVisible(foreground) && !IsIconic(foreground) &&
                     pid != GetCurrentProcessId() && isFullscreenWindow(foreground);
    }
    // Acts on a change only, not every second. Turning the option off while paused makes
    // fullscreen false, which brings the hotkeys back here.
    if (!setting || fullscreen == setting->fullscreenPaused) return;
    setting->fullscreenPaused = fullscreen;
    if (fullscreen) setting->unregisterHotkeys();
    else setting->applyHotkeys();
}

void shutdownApplication() {
    destroyTray();
    destroyTrayFlash();

    // Pending writes are finished while the pins still exist.
    finishPinHistoryWrites();
    // All windows go before the first object is freed, so a message sent meanwhile still finds its
    // pin alive. Handling the destruction must not alter openPins, which this loop is walking.
    for (WinPin* pin : openPins)
        if (pin->hwnd) DestroyWindow(pin->hwnd);
    for (WinPin* pin : openPins) delete pin;
    openPins.clear();

    destroyWindowObject(WinCap::instance);
    destroyWindowObject(WinSetting::instance);
    destroyWindowObject(clipboardPanel);
    clearShapeClipboard();

    Lang* lang = Lang::instance;
    Lang::instance = nullptr;
    delete lang;

    // The watch ends before the store is closed and its Setting freed.
    stopClipboardWatch();

    if (Setting* setting = Setting::instance) {
        ClipboardStore::of(*setting).closeClipboardDb();
        Setting::instance = nullptr;
        delete setting;
    }

    std::unique_ptr<RunGuard> guard = std::move(runGuard);
    guard.reset();  // unloads the plug-in; an exception here ends the process
}

// Balances CoInitializeEx in wWinMain; the graphics device and the App are released while COM is
// still available.
void releaseApp() {
    Nimb::GraphicsDevice::release();
    App::destroy(App::instance);
    CoUninitialize();
}

// ---- clipboard de-duplication

uint64_t clipTextHash(const std::wstring& text) {
    // Works like FNV-1a, but on 16-bit units and from a different start value, so results differ
    // from the standard hash. The product is meant to wrap.
    uint64_t hash = 0x14650FB0739D0383ull;
    for (wchar_t unit : text) {
        hash ^= uint16_t(unit);
        hash *= 0x100000001B3ull;
    }
    return hash;
}

// Builds lookup keys whose prefix separates the kinds. The shared "p|" lets an image stored in a
// file meet a copied list holding just that file. An image of hash 7 and 640 x 480 also gets
// "i|7|640x480".
std::vector<std::wstring> clipboardContentKeys(const Setting::ClipboardItem& item) {
    if (item.type == L"text") {
        std::wstring text = normalizeClipText(item.text);
        return {L"t|" + std::to_wstring(text.size()) + L"|" + std::to_wstring(clipTextHash(text))};
    }
    if (item.type == L"image") {
        std::vector<std::wstring> keys = {L"i|" + std::to_wstring(item.hash) + L"|" +
                                          std::to_wstring(item.width) + L"x" + std::to_wstring(item.height)};
        if (!item.filePath.empty()) keys.push_back(L"p|" + normalizePathKey(item.filePath));
        return keys;
    }
    if (item.type == L"files") {
        if (item.files.size() == 1) return {L"p|" + normalizePathKey(item.files[0])};
        return {L"f|" + fileListKey(item.files)};
    }
    return {L"x|" + item.id};
}

// The first of several equal items stays and collects the tags of the others. byKey holds
// positions and not pointers, because kept may move its elements as it grows.
bool dedupeClipboardItems(std::vector<Setting::ClipboardItem>& items) {
    std::vector<Setting::ClipboardItem> kept;
    std::unordered_map<std::wstring, std::vector<size_t>> byKey;
    bool changed = false;
    for (auto& item : items) {
        auto keys = clipboardContentKeys(item);
        Setting::ClipboardItem* first = nullptr;
        for (auto& key : keys) {
            auto found = byKey.find(key);
            if (found == byKey.end()) continue;
            for (size_t index : found->second) {
                // A shared key only makes a candidate, since hashes can collide; the content
                // decides.
                if (isSameClipboardContent(kept[index], item)) {
                    first = &kept[index];
                    break;
                }
            }
            if (first) break;
        }
        if (!first) {
            kept.push_back(item);
            for (auto& key : keys) byKey[key].push_back(kept.size() - 1);
            continue;
        }
        changed = true;
        for (auto& tag : item.tags)
            if (std::find(first->tags.begin(), first->tags.end(), tag) == first->tags.end()) first->tags.push_back(tag);
        if (item.type == L"image" && !item.filePath.empty()) {
            std::wstring path = normalizePathKey(item.filePath);
            // The kept item may refer to the very same file, as its image or in its file list;
            // deleting it would then leave that item without its content.
            bool used = first->type == L"image" && normalizePathKey(first->filePath) == path;
            for (auto& other : first->files) used = used || normalizePathKey(other) == path;
            if (!used) DeleteFileW(item.filePath.c_str());
        }
    }
    if (changed) items = std::move(kept);
    return changed;
}
