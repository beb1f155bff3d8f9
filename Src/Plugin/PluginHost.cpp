/*
 * Loads an optional DLL, gives its init function a table of host callbacks and passes files, texts
 * and commands to the functions it offers. The shared state holds the module, the interface the
 * DLL returned and the callback table, and the calls made after loading test the interface or the
 * module first. A marker file is written around calls into the plug-in; load refuses to start a
 * plug-in whose marker was left behind. Unloading runs shutdown, then drops the interface pointer,
 * then frees the module.
 */
#include "Plugin/PluginHost.h"

#include <algorithm>
#include <mutex>

#include "Clipboard/ClipboardStore.h"
#include "Core/ComponentSeal.h"
#include "Core/Log.h"
#include "Core/Setting.h"
#include "Core/TextFile.h"
#include "Nimb/Files.h"
#include "Nimb/Lang.h"
#include "Nimb/Theme.h"
#include "Nimb/Util.h"

namespace PluginHost {

// The plug-in receives the address of the table in here, so the object has to stay in place while
// the module is loaded.
State state;

namespace {

using QuickHangEntry = int (*)(int kind, const wchar_t* text, const wchar_t* const* paths, int count);
using PluginEntry = PluginInterface* (*)();

// The "dorn" folder of the component folder; empty when there is no component folder.
std::wstring dornFolder() {
    std::wstring dir = pluginDir();
    return dir.empty() ? dir : dir + L"\\dorn";
}

// Looks the export up anew on each call, so no pointer into the module outlives freeModule. Null
// means no module or no such export.
QuickHangEntry quickHangEntry() {
    if (!state.module) return nullptr;
    return reinterpret_cast<QuickHangEntry>(reinterpret_cast<void*>(GetProcAddress(state.module, "KorvaneDornQuickHang")));
}

// The interface pointer came from the module, so state.plugin must be null or unset before this
// runs.
void freeModule() {
    if (state.module) FreeLibrary(state.module);
    state.module = nullptr;
}

// Language key of why the installed plug-in is not running (empty when it runs or is not installed), and the text
// that fills its %1.
std::wstring loadErrorKey, loadErrorArg;

// Lies in the plug-in's folder while the host calls into the plug-in, holding the call's name ("start" while it is
// loaded and started). Found at the next load, it means the plug-in crashed or hung the program in that call: it is
// not started again until it is installed again.
constexpr wchar_t kCallMarker[] = L"\\.calling";

void fail(const std::wstring& logLine, const wchar_t* key, const std::wstring& arg = {}) {
    Log::write(Log::plugin, logLine);
    loadErrorKey = key;
    loadErrorArg = arg;
}

// Marks a call into the plug-in for as long as it runs. A call made inside another (the plug-in calling the host,
// which calls the plug-in again) keeps the outer mark.
class CallMark {
public:
    // The depth and path are shared by all marks on all threads, so only the first of several
    // overlapping calls is named. If the marker cannot be created, the call still goes ahead
    // without one.
    explicit CallMark(const std::wstring& call) {
        std::lock_guard lock(mutex);
        if (depth++ > 0) return;
        std::wstring folder = dornFolder();
        path = folder.empty() ? folder : folder + kCallMarker;
        if (path.empty()) return;
        std::string name = wideToUtf8(call);
        HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_HIDDEN, nullptr);
        if (file == INVALID_HANDLE_VALUE) return;
        DWORD written = 0;
        WriteFile(file, name.data(), DWORD(name.size()), &written, nullptr);
        CloseHandle(file);
    }
    // The last mark to end deletes the file. A crash or a killed process never gets here, which is
    // why the marker survives it.
    ~CallMark() {
        std::lock_guard lock(mutex);
        if (--depth == 0 && !path.empty()) DeleteFileW(path.c_str());
    }
    CallMark(const CallMark&) = delete;
    CallMark& operator=(const CallMark&) = delete;

private:
    static inline std::mutex mutex;
    static inline int depth = 0;
    static inline std::wstring path;
};

// The call a marker names; "start" for a marker without a name.
std::wstring markedCall(const std::wstring& marker) {
    std::vector<uint8_t> bytes;
    readFileWhole(marker, 1024, bytes);
    std::wstring call = Nimb::fromUtf8(std::string(bytes.begin(), bytes.end()));
    return call.empty() ? L"start" : call;
}

}  // namespace

void load() {
    if (state.plugin) return;
    Setting* setting = Setting::instance;
    // The theme and the table are set before the early returns below, so they are ready even
    // without a plug-in; init needs the filled table.
    if (setting) applyAppTheme(setting->getFeatureInt(L"appTheme", 0));
    fillTable();

    loadErrorKey.clear();
    loadErrorArg.clear();
    std::wstring folder = dornFolder();
    std::wstring dll = folder + L"\\dorn.dll";
    if (folder.empty() || !pathExists(dll)) {
        Log::write(Log::plugin, L"dorn.dll not installed");
        return;
    }
    std::wstring marker = folder + kCallMarker;
    // Returning here leaves the marker in place, so later loads refuse as well until
    // forgetFailedStart deletes it.
    if (pathExists(marker)) {
        std::wstring call = markedCall(marker);
        if (call == L"start") return fail(L"dorn plugin failed to start last time", L"setting.plugDornCrashed");
        return fail(L"dorn plugin crashed in its last call (" + call + L"); not started again",
                    L"setting.plugDornCrashedIn", call);
    }
    ComponentLoadGuard guard(dll);
    // A refusal by the guard comes before the marker is written and before the library is loaded.
    if (!guard.error().empty()) return fail(guard.error(), L"setting.plugDornRefused");
    {
        // The block ends this mark before the intro command is sent; otherwise that command would
        // run under the name "start". The failure returns inside also remove the marker, so an
        // orderly failure is tried again at the next load.
        CallMark mark(L"start");
        state.module = guard.load();
        if (!state.module) return fail(L"LoadLibraryW(dorn.dll) failed", L"setting.plugDornBroken");
        auto entry =
            reinterpret_cast<PluginEntry>(reinterpret_cast<void*>(GetProcAddress(state.module, "KorvanePluginEntry")));
        if (!entry) {
            freeModule();
            return fail(L"KorvanePluginEntry missing", L"setting.plugDornBroken");
        }
        state.plugin = entry();
        if (!state.plugin || !state.plugin->init || !state.plugin->init(&state.table)) {
            // Cleared before the module is freed, so that isActive and the senders don't use a
            // pointer into unloaded code.
            state.plugin = nullptr;
            freeModule();
            return fail(L"plugin init failed", L"setting.plugDornInitFailed");
        }
    }

    folder = dornFolder();
    std::wstring intro = folder.empty() ? folder : folder + L"\\.show-intro";
    // The intro is due when the setting has not recorded it yet or when the .show-intro file
    // exists; without settings only the file counts.
    bool introDue =
        (setting && !setting->getFeatureBool(L"dorn.install_seen", false)) || (!intro.empty() && pathExists(intro));
    if (introDue) {
        sendCommand(L"dorn.intro");
        // Recorded after the command returns, so an intro that ends the program is not counted as
        // seen.
        if (setting) setting->setFeatureBool(L"dorn.install_seen", true);
        if (!intro.empty()) DeleteFileW(intro.c_str());
    } else {
        Log::write(Log::plugin, L"dorn plugin started silently");
    }
    Log::write(Log::plugin, L"dorn plugin loaded");
}

// Shutdown has to run while the code is still mapped, so the module goes last. A plug-in without a
// shutdown entry is just dropped.
void unload() {
    if (state.plugin) {
        if (state.plugin->shutdown) {
            CallMark mark(L"shutdown");
            state.plugin->shutdown();
        }
        state.plugin = nullptr;
    }
    freeModule();
}

// Returns a copy of the text, which stays valid after the module is freed.
std::wstring pluginVersion() {
    if (state.plugin && state.plugin->versionText) return state.plugin->versionText;
    return {};
}

void hangFile(const std::wstring& path) {
    if (!state.plugin || !state.plugin->hang) return;
    CallMark mark(L"hang");
    // The pointer is valid only during the call; a plug-in that needs the path later has to copy
    // it.
    state.plugin->hang(path.c_str());
}

void quickHangFile(const std::wstring& path) {
    if (!state.plugin) return;
    if (!state.plugin->quickHang) return hangFile(path);
    CallMark mark(L"quickHang");
    state.plugin->quickHang(path.c_str());
}

// Needs only the module and its export, not the interface. The pointer array borrows the strings
// of paths and lasts just for the call; kind 2 goes with the paths and a null text.
bool quickHangFiles(const std::vector<std::wstring>& paths) {
    QuickHangEntry entry = quickHangEntry();
    if (!entry || paths.empty()) return false;
    std::vector<const wchar_t*> pointers;
    for (const auto& path : paths) pointers.push_back(path.c_str());
    CallMark mark(L"KorvaneDornQuickHang");
    return entry(2, nullptr, pointers.data(), int(pointers.size())) != 0;
}

bool quickHangText(const std::wstring& text) {
    QuickHangEntry entry = quickHangEntry();
    if (!entry) return false;
    CallMark mark(L"KorvaneDornQuickHang");
    return entry(0, text.c_str(), nullptr, 0) != 0;
}

// Takes the first image item whose file still exists, in the order the store returns them, and
// turns to the history only when there is none. Entries whose files are gone are skipped.
void quickHangLatest() {
    Setting* setting = Setting::instance;
    if (!setting || !state.plugin) return;
    for (const auto& item : ClipboardStore::of(*setting).loadClipboardItems()) {
        if (item.type != L"image" || item.filePath.empty() || !pathExists(item.filePath)) continue;
        hangFile(item.filePath);
        return;
    }
    for (const auto& item : setting->listHistoryItems(false)) {
        if (item.filePath.empty() || !pathExists(item.filePath)) continue;
        hangFile(item.filePath);
        return;
    }
}

void sendCommand(const std::wstring& name) {
    if (!state.plugin || !state.plugin->command) return;
    // The command name becomes part of the marker, so a crash in dorn.preview is reported as
    // "command dorn.preview".
    CallMark mark(L"command " + name);
    state.plugin->command(name.c_str());
}

bool isActive() { return state.plugin != nullptr; }

// Only the key and its argument are stored; the text is looked up at each call.
std::wstring loadError() {
    if (loadErrorKey.empty()) return {};
    return loadErrorArg.empty() ? tr(loadErrorKey) : trWithArg(loadErrorKey.c_str(), loadErrorArg);
}

void forgetFailedStart(const std::wstring& dornFolder) { DeleteFileW((dornFolder + kCallMarker).c_str()); }

void setPreview(bool on) {
    // Set before the command, so host code called back while the plug-in handles it already finds
    // the new value.
    state.previewActive = on;
    sendCommand(L"dorn.preview");
}

}  // namespace PluginHost

bool isDornInstalled() {
    std::wstring dir = pluginDir();
    return !dir.empty() && pathExists(dir + L"\\dorn\\dorn.dll");
}

// With len 5, "abcdefg" is cut to the 4 units "abcd" and the NUL goes to buf[4].
void writeToBuffer(const std::wstring& text, wchar_t* buf, int len) {
    if (!buf || len < 1) return;
    size_t n = std::min(text.size(), size_t(len - 1));
    text.copy(buf, n);
    buf[n] = 0;
}
