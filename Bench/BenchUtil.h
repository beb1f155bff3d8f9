#pragma once
// Helpers the benchmarks share: timing, the message loop, and running ImageMagick from inside Wine.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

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

// Runs ImageMagick's convert with the arguments (the host's under Wine); true when it exited with 0.
inline bool runConvert(const std::vector<std::string>& args) {
    using Spawn = LONG(CDECL*)(char* const*, int);
    auto spawn = reinterpret_cast<Spawn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "__wine_unix_spawnvp")));
    if (spawn) {
        std::vector<std::string> all = {"/usr/bin/convert"};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        return spawn(argv.data(), 1) == 0;
    }
    std::wstring cmd = L"magick convert";
    for (const auto& a : args) cmd += L" \"" + Nimb::fromUtf8(a) + L"\"";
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

}  // namespace Bench
