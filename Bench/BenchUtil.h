#pragma once
// Helpers the benchmarks share: timing, the message loop, and running ImageMagick from inside Wine.
#include <windows.h>
#include <objbase.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "Core/App.h"
#include "Core/ImageFile.h"
#include "Nimb/GraphicsDevice.h"
#include "Nimb/Util.h"

namespace Bench {

using Clock = std::chrono::steady_clock;

// The fastest of runs calls of f in milliseconds; -1 when a call fails.
template <typename F>
double bestMs(int runs, F f) {
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        auto start = Clock::now();
        if (!f()) return -1;
        best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return best;
}

// COM, the App object with its dispatcher queue and the icon font, as the capture road has them.
inline void startCaptureApp() {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    App::instance = new App();
    App::instance->dispatcherQueue = Rt::DispatcherQueue::CreateOnCurrentThread();
    Nimb::GraphicsDevice::addPrivateFonts({L"icon.ttf"});
}

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

inline double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// One bare GDI BitBlt of the virtual screen into a memory bitmap, in milliseconds: the baseline of the capture
// benchmarks.
inline double bareScreenBitBltMs() {
    ScreenRect vs = virtualScreenRect();
    auto start = Clock::now();
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, vs.width, vs.height);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, vs.width, vs.height, screen, vs.x, vs.y, SRCCOPY);
    GdiFlush();
    double ms = msSince(start);
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return ms;
}

// Runs the message loop until done (tested after every message) or 20 s; false on time-out.
template <class F>
bool pumpUntil(F done) {
    auto end = Clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (Clock::now() > end) return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT);
        MSG msg;
        while (!done() && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    return true;
}

// A scratch folder of this benchmark process under the temporary folder.
inline std::wstring tempFolder() {
    wchar_t base[MAX_PATH];
    GetTempPathW(MAX_PATH, base);
    std::wstring folder = std::wstring(base) + L"korvane-bench-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

// The host path of a Windows path under Wine; the path itself elsewhere.
inline std::string unixPath(const std::wstring& path) {
    using ToUnix = char*(CDECL*)(LPCWSTR);
    auto toUnix = reinterpret_cast<ToUnix>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!toUnix) return Nimb::toUtf8(path);
    char* unix = toUnix(path.c_str());
    std::string out = unix ? unix : "";
    HeapFree(GetProcessHeap(), 0, unix);
    return out;
}

// Wine's spawn of a host program (argv[0] a host path), waiting for it; null outside Wine.
using HostSpawn = LONG(CDECL*)(char* const*, int);
inline HostSpawn hostSpawn() {
    return reinterpret_cast<HostSpawn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "__wine_unix_spawnvp")));
}

inline bool spawnHost(HostSpawn spawn, std::vector<std::string> all) {
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    return spawn(argv.data(), 1) == 0;
}

// Runs a command line and waits; true when it exited with 0.
inline bool runWindowsCommand(std::wstring cmd) {
    STARTUPINFOW si{sizeof si};
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi))
        return false;
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return code == 0;
}

// Runs ImageMagick's convert with the arguments (the host's under Wine); true when it exited with 0.
inline bool runConvert(const std::vector<std::string>& args) {
    if (HostSpawn spawn = hostSpawn()) {
        std::vector<std::string> all = {"/usr/bin/convert"};
        all.insert(all.end(), args.begin(), args.end());
        return spawnHost(spawn, all);
    }
    std::wstring cmd = L"magick convert";
    for (const auto& a : args) cmd += L" \"" + Nimb::fromUtf8(a) + L"\"";
    return runWindowsCommand(cmd);
}

// Runs a shell command line: the host's /bin/sh under Wine, cmd.exe elsewhere; true when it exited with 0.
inline bool runShell(const std::string& command) {
    if (HostSpawn spawn = hostSpawn()) return spawnHost(spawn, {"/bin/sh", "-c", command});
    return runWindowsCommand(L"cmd /c " + Nimb::fromUtf8(command));
}

}  // namespace Bench
