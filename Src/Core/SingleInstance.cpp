/*
 * Decides at start-up whether this process goes on beside copies that already run, and gives
 * running copies a way to signal each other. enforceSingleInstance first tries to create a named
 * mutex, then gathers the processes inspectInstance accepts and follows planTakeOver: start, hand
 * over and end, or replace older copies. Copies signal each other by messages posted to a hidden
 * window titled with the edition's identity, so a process can be reached only once
 * ensureInstanceWindow has run in it. instanceMutex and instanceWindow hold this process's own
 * claim.
 */
#include "Core/SingleInstance.h"

#include <shobjidl.h>
#include <tlhelp32.h>

#include <algorithm>

#include "Core/AppContext.h"
#include "Core/FeatureLaunch.h"
#include "Core/Setting.h"
#include "Core/SystemInfo.h"
#include "Nimb/CallbackGuard.h"
#include "Nimb/Files.h"
#include "Nimb/Lang.h"
#include "Nimb/Util.h"

HWND instanceWindow = nullptr;

namespace {
constexpr wchar_t kInstanceClass[] = L"KorvaneInstance";
// Kept open so the name stays taken while this process lives. The mutex is never acquired: the
// existence of the name is the signal, not its ownership.
HANDLE instanceMutex = nullptr;

// Posting does not wait for the receiver, so a hung copy cannot block this start. A null or
// vanished window is skipped.
void post(HWND window, UINT message) {
    if (window && IsWindow(window)) PostMessageW(window, message, 0, 0);
}

// Runs on the thread that created the window, so requests from other copies are served only while
// that thread pumps messages.
LRESULT CALLBACK instanceWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_DESTROY:
            // Clearing the handle lets ensureInstanceWindow create a new window later.
            if (instanceWindow == hwnd) instanceWindow = nullptr;
            return 0;
        case WM_CLOSE:
            DestroyWindow(hwnd);
            return 0;
        case kInstanceShowSettings:
            featureLaunch().showSettings(0);
            return 0;
        case kInstanceQuit:
            quitApplication();
            return 0;
        case kInstanceSuspendHotkeys:
            if (Setting::instance) Setting::instance->suspendHotkeys(true);
            return 0;
        case kInstanceResumeHotkeys:
            if (Setting::instance) Setting::instance->suspendHotkeys(false);
            return 0;
        default:
            return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}

struct WindowScan {
    DWORD processId;
    HWND instance = nullptr;
    bool large = false;
};

// Returns TRUE even after a match, because the instance window and a large window are usually
// different windows of the same process.
BOOL CALLBACK scanWindow(HWND hwnd, LPARAM param) {
    auto* scan = reinterpret_cast<WindowScan*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (pid != scan->processId) return TRUE;
    wchar_t cls[64] = {};
    GetClassNameW(hwnd, cls, 64);
    if (!scan->instance && wcscmp(cls, kInstanceClass) == 0) scan->instance = hwnd;
    RECT r{};
    if (IsWindowVisible(hwnd) && GetWindowRect(hwnd, &r)) {
        double screen = double(GetSystemMetrics(SM_CXVIRTUALSCREEN)) * GetSystemMetrics(SM_CYVIRTUALSCREEN);
        double area = double(r.right - r.left) * double(r.bottom - r.top);
        // On a 1920x1080 virtual screen, 800x400 gives 320000 / 2073600 = 0.154 and counts as
        // large; 640x480 gives 0.148 and does not.
        if (screen > 0 && area / screen >= 0.15) scan->large = true;
    }
    return TRUE;
}

// True means the process ended within ms or could not be opened. The access mask must include
// SYNCHRONIZE for the wait, and PROCESS_TERMINATE when terminate is set.
bool waitForExit(DWORD pid, DWORD access, DWORD ms, bool terminate) {
    HANDLE process = OpenProcess(access, FALSE, pid);
    if (!process) return true;  // gone already (or not ours to wait for)
    if (terminate) TerminateProcess(process, 0);
    bool ended = WaitForSingleObject(process, ms) == WAIT_OBJECT_0;
    CloseHandle(process);
    return ended;
}

// The two texts of the question, before the language object of start-up exists.
bool askTakeOver() {
    if (!Lang::instance) Lang::load(Setting::instance ? Setting::instance->getLanguage() : defaultLanguageCode());
    return MessageBoxW(nullptr, tr(L"instance.takeOver").c_str(), tr(L"about.sysTip").c_str(),
                       MB_YESNO | MB_ICONQUESTION | MB_SETFOREGROUND | MB_TOPMOST) == IDYES;
}

InstanceDecision claimName(const std::wstring& identity, InstanceDecision decision) {
    // The name was already won at the start of enforceSingleInstance, so only the window is left
    // to create.
    if (instanceMutex) {
        ensureInstanceWindow(identity);
        return decision;
    }
    // A departing copy may still hold the name for a moment, so it is tried 20 times, 100 ms
    // apart, about two seconds in all.
    for (int attempt = 0; attempt < 20; ++attempt) {
        HANDLE mutex = CreateMutexW(nullptr, FALSE, identity.c_str());
        if (!mutex) return decision;
        if (GetLastError() != ERROR_ALREADY_EXISTS) {
            instanceMutex = mutex;
            ensureInstanceWindow(identity);
            return decision;
        }
        // An open handle here would itself keep the name alive, and every later attempt would find
        // it existing.
        CloseHandle(mutex);
        Sleep(100);
    }
    // The name stayed taken; the process still goes on, without the mutex but reachable through
    // its window.
    ensureInstanceWindow(identity);
    return decision;
}
}  // namespace

bool isProductExeName(const std::wstring& fileName) {
    std::wstring name = Nimb::foldCase(fileName);
    // 11 is the length of "korvane.exe", the shortest match; the check also keeps size() - 4 from
    // wrapping on short names.
    return name.size() >= 11 && name.rfind(L"korvane", 0) == 0 && name.compare(name.size() - 4, 4, L".exe") == 0;
}

bool isProgramImage(const std::wstring& path) {
    return isProductExeName(fileNameOf(path)) && Nimb::foldCase(fileVersionString(path, L"OriginalFilename")) == L"korvane.exe";
}

bool isMirnExeName(const std::wstring& fileName) { return Nimb::foldCase(fileName).find(L"mirn") != std::wstring::npos; }

std::wstring instanceIdentity(bool mirn) { return mirn ? L"Korvane.Mirn" : L"Korvane"; }

uint64_t fileVersion(const std::wstring& path) {
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
    if (size == 0) return 0;
    std::vector<uint8_t> block(size);
    if (!GetFileVersionInfoW(path.c_str(), 0, size, block.data())) return 0;
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    // 52 bytes is the size of VS_FIXEDFILEINFO. The info pointer points into block, so it must be
    // read before block goes away.
    if (!VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&info), &length) || !info || length < 52)
        return 0;
    return (uint64_t(info->dwFileVersionMS) << 32) | info->dwFileVersionLS;
}

HWND InstanceInfo::window() const {
    if (instanceWindow && IsWindow(instanceWindow)) return instanceWindow;
    return FindWindowW(kInstanceClass, instanceIdentity(isMirn).c_str());
}

std::vector<DWORD> findOtherInstanceProcesses() {
    std::vector<DWORD> ids;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return ids;
    PROCESSENTRY32W entry{sizeof entry};
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
        if (entry.th32ProcessID != GetCurrentProcessId() && isProductExeName(entry.szExeFile))
            ids.push_back(entry.th32ProcessID);
    CloseHandle(snapshot);
    return ids;
}

// On false, info is left untouched. A process that cannot be opened, or whose path does not fit
// the 260-character buffer, is treated as no instance.
bool inspectInstance(DWORD processId, InstanceInfo& info) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    if (!process) return false;
    wchar_t buffer[260];
    DWORD size = 260;
    bool ok = QueryFullProcessImageNameW(process, 0, buffer, &size);
    CloseHandle(process);
    if (!ok) return false;
    std::wstring path(buffer, size);
    if (!isProgramImage(path)) return false;
    info = InstanceInfo{};
    info.processId = processId;
    info.isMirn = isMirnExeName(fileNameOf(path));
    info.version = fileVersion(path);
    WindowScan scan{processId};
    EnumWindows(scanWindow, reinterpret_cast<LPARAM>(&scan));
    info.instanceWindow = scan.instance;
    info.largeWindow = scan.large;
    return true;
}

bool ensureInstanceWindow(const std::wstring& identity) {
    if (instanceWindow) return true;
    // The class is registered once per process, on the first call; a failed result is kept and
    // makes later calls return false.
    static ATOM atom = [] {
        WNDCLASSEXW wc{sizeof wc};
        wc.lpfnWndProc = Nimb::guardedWndProc<instanceWindowProc>;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = kInstanceClass;
        return RegisterClassExW(&wc);
    }();
    if (!atom) return false;
    // Never shown, yet a top-level window rather than a message-only one, so that EnumWindows and
    // FindWindowW in other copies can find it.
    instanceWindow = CreateWindowExW(WS_EX_TOOLWINDOW, kInstanceClass, identity.c_str(), WS_POPUP, 0, 0, 0, 0,
                                     nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    return instanceWindow != nullptr;
}

void resumeMirnHotkeys() {
    for (DWORD pid : findOtherInstanceProcesses()) {
        InstanceInfo info;
        if (inspectInstance(pid, info) && info.isMirn) post(info.window(), kInstanceResumeHotkeys);
    }
}

TakeOverPlan planTakeOver(uint64_t ownVersion, const std::vector<InstanceInfo>& sameEdition) {
    TakeOverPlan plan;
    if (sameEdition.empty()) return plan;
    size_t newest = 0;
    // The strict comparison keeps the earliest of equal versions. With own version 5 and found 3,
    // 7, 4, index 1 is the target and 7 >= 5 hands over; with own version 8 it is a takeover.
    for (size_t i = 1; i < sameEdition.size(); ++i)
        if (sameEdition[i].version > sameEdition[newest].version) newest = i;
    plan.target = newest;
    if (sameEdition[newest].version >= ownVersion) {
        plan.kind = TakeOverPlan::HandOver;
    } else {
        plan.kind = TakeOverPlan::TakeOver;
        plan.ask = sameEdition[newest].largeWindow;
    }
    return plan;
}

InstanceDecision enforceSingleInstance() {
    std::wstring ownPath = ownExePath();
    uint64_t ownVersion = fileVersion(ownPath);
    bool ownMirn = isMirnExeName(fileNameOf(ownPath));
    std::wstring identity = instanceIdentity(ownMirn);
    SetCurrentProcessExplicitAppUserModelID(identity.c_str());

    InstanceDecision decision;
    HANDLE mutex = CreateMutexW(nullptr, FALSE, identity.c_str());
    if (!mutex) return decision;
    // Must be read before any other API call can overwrite the last error.
    bool mutexExisted = GetLastError() == ERROR_ALREADY_EXISTS;
    // Closing our handle lets the name disappear with the copy that holds it, so claimName can
    // create it afresh.
    if (mutexExisted) CloseHandle(mutex);
    else instanceMutex = mutex;

    std::vector<InstanceInfo> found;
    for (DWORD pid : findOtherInstanceProcesses()) {
        InstanceInfo info;
        if (inspectInstance(pid, info)) found.push_back(info);
    }
    std::vector<InstanceInfo> sameEdition, mirn;
    for (auto& info : found) {
        if (info.isMirn == ownMirn) sameEdition.push_back(info);
        if (!ownMirn && info.isMirn) mirn.push_back(info);
    }

    if (!ownMirn) {
        for (auto& info : mirn) post(info.window(), kInstanceSuspendHotkeys);
        if (AppContext::instance) AppContext::instance->exitEvent.add(resumeMirnHotkeys);
    } else {
        bool fullRuns = std::any_of(found.begin(), found.end(), [](const InstanceInfo& i) { return !i.isMirn; });
        // The full edition has priority on the hotkeys, so a Mirn copy starts with them suspended
        // while one runs.
        decision.hotkeysActive = fullRuns ? 0 : 1;
    }

    // If the name existed but no process was found, the plan stays Start and control falls through
    // to claimName, which waits for the name.
    if (sameEdition.empty() && !mutexExisted) {
        ensureInstanceWindow(identity);
        return decision;
    }
    TakeOverPlan plan = planTakeOver(ownVersion, sameEdition);
    if (plan.kind == TakeOverPlan::HandOver) {
        post(sameEdition[plan.target].window(), kInstanceShowSettings);
        decision.proceed = 0;
        return decision;
    }
    if (plan.kind == TakeOverPlan::TakeOver) {
        if (plan.ask && !askTakeOver()) {
            decision.proceed = 0;
            return decision;
        }
        // All copies are asked to quit before the first wait, so they shut down side by side. Each
        // then gets 1.5 seconds before it is terminated.
        for (auto& info : sameEdition) post(info.window(), kInstanceQuit);
        for (auto& info : sameEdition)
            if (!waitForExit(info.processId, SYNCHRONIZE, 1500, false))
                waitForExit(info.processId, SYNCHRONIZE | PROCESS_TERMINATE, 2000, true);
    }
    return claimName(identity, decision);
}
