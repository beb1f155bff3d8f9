// Start-up benchmark: the time from the start of Korvane.exe to its tray icon being added, and its working set
// 5 s after the start-up's idle release (the graphics device goes 1500 ms after start), against BareTray.exe, a
// bare Win32 program that only adds a tray icon and is stripped like the product, in one run. Both are copied into
// the same scratch folder and started the same way, each start in a fresh Wine virtual desktop whose taskbar shows
// once the first tray icon is added. Prints the medians and their ratios (Korvane / bare program; the goal is at
// most 1.2 for the time to the tray icon and at most 1.2 for the working set).
// Run under Wine with a display: wine BenchStartup.exe (Korvane.exe and BareTray.exe are taken from the same
// folder).
#include <windows.h>
#include <psapi.h>
#include <shellapi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "Nimb/Files.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRounds = 5;
constexpr DWORD kIdleReleaseMs = 1500;
constexpr DWORD kSettleMs = 5000;

std::wstring folderOfThisProgram() {
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring dir = path;
    return dir.substr(0, dir.find_last_of(L"\\/"));
}

bool taskbarShown(const std::wstring& desktop) {
    bool shown = false;
    std::thread([&] {
        HDESK desk = OpenDesktopW(desktop.c_str(), 0, FALSE, GENERIC_ALL);
        if (desk && SetThreadDesktop(desk)) {
            HWND tray = FindWindowW(L"Shell_TrayWnd", nullptr);
            shown = tray && IsWindowVisible(tray);
        }
        if (desk) CloseDesktop(desk);
    }).join();
    return shown;
}

bool taskbarExists(const std::wstring& desktop) {
    bool exists = false;
    std::thread([&] {
        HDESK desk = OpenDesktopW(desktop.c_str(), 0, FALSE, GENERIC_ALL);
        if (desk && SetThreadDesktop(desk)) exists = FindWindowW(L"Shell_TrayWnd", nullptr) != nullptr;
        if (desk) CloseDesktop(desk);
    }).join();
    return exists;
}

struct Sample {
    double trayMs = -1;
    double workingSetMb = -1;
};

// One start of the command line in a new virtual desktop.
Sample measure(const std::wstring& exe, const std::wstring& args, int round) {
    Sample sample;
    std::wstring desktop = L"KorvaneBench-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(round);
    // As large as the screen: Wine keeps a virtual desktop's size as every later process's monitor.
    static const std::wstring size =
        std::to_wstring(GetSystemMetrics(SM_CXSCREEN)) + L"x" + std::to_wstring(GetSystemMetrics(SM_CYSCREEN));
    std::wstring explorerCmd = L"C:\\windows\\explorer.exe /desktop=" + desktop + L"," + size;
    STARTUPINFOW si{sizeof si};
    PROCESS_INFORMATION explorer{};
    if (!CreateProcessW(nullptr, explorerCmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &explorer))
        return sample;
    for (int i = 0; i < 300 && !taskbarExists(desktop); ++i) Sleep(50);

    std::wstring cmd = L"\"" + exe + L"\"" + args;
    STARTUPINFOW psi{sizeof psi};
    psi.lpDesktop = desktop.data();
    PROCESS_INFORMATION process{};
    auto start = Clock::now();
    if (CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &psi, &process)) {
        while (Clock::now() - start < std::chrono::seconds(30)) {
            if (taskbarShown(desktop)) {
                sample.trayMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                break;
            }
            Sleep(1);
        }
        std::this_thread::sleep_until(start + std::chrono::milliseconds(kIdleReleaseMs + kSettleMs));
        PROCESS_MEMORY_COUNTERS counters{sizeof counters};
        if (GetProcessMemoryInfo(process.hProcess, &counters, sizeof counters))
            sample.workingSetMb = counters.WorkingSetSize / (1024.0 * 1024.0);
        TerminateProcess(process.hProcess, 0);
        WaitForSingleObject(process.hProcess, 10000);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    TerminateProcess(explorer.hProcess, 0);
    WaitForSingleObject(explorer.hProcess, 10000);
    CloseHandle(explorer.hThread);
    CloseHandle(explorer.hProcess);
    return sample;
}

double median(std::vector<double> values) {
    values.erase(std::remove_if(values.begin(), values.end(), [](double v) { return v < 0; }), values.end());
    if (values.empty()) return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int wmain() {
    // Korvane runs from a scratch folder with a portable configuration: no autostart entry, no update checks.
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::wstring folder = std::wstring(temp) + L"korvane-bench-startup-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(folder.c_str(), nullptr);
    std::wstring korvane = folder + L"\\Korvane.exe", bare = folder + L"\\BareTray.exe";
    for (const wchar_t* name : {L"Korvane.exe", L"BareTray.exe"})
        if (!CopyFileW((folderOfThisProgram() + L"\\" + name).c_str(), (folder + L"\\" + name).c_str(), FALSE)) {
            std::printf("%ls not found beside the benchmark (build the target BenchStartup)\n", name);
            return 1;
        }
    std::wstring config = L"\xFEFF{\"common\":{\"autoStart\":false,\"runAsAdmin\":false,\"updateCheckFreq\":3}}";
    HANDLE file = CreateFileW((folder + L"\\config.json").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(file, config.data(), DWORD(config.size() * sizeof(wchar_t)), &written, nullptr);
    CloseHandle(file);

    std::vector<double> korvaneTray, korvaneSet, bareTray, bareSet;
    for (int round = 0; round < kRounds; ++round) {
        Sample k = measure(korvane, L"", round * 2);
        Sample b = measure(bare, L"", round * 2 + 1);
        korvaneTray.push_back(k.trayMs);
        korvaneSet.push_back(k.workingSetMb);
        bareTray.push_back(b.trayMs);
        bareSet.push_back(b.workingSetMb);
    }
    double kt = median(korvaneTray), bt = median(bareTray), ks = median(korvaneSet), bs = median(bareSet);
    std::printf("medians of %d starts each, every start in a fresh virtual desktop\n", kRounds);
    std::printf("start to tray icon added   Korvane %8.1f ms   bare tray program %8.1f ms   ratio %.2f\n", kt, bt,
                bt > 0 ? kt / bt : 0.0);
    std::printf("working set %.1f s after start   Korvane %8.1f MB   bare tray program %8.1f MB   ratio %.2f\n",
                (kIdleReleaseMs + kSettleMs) / 1000.0, ks, bs, bs > 0 ? ks / bs : 0.0);
    std::printf("goals: tray ratio at most 1.2, working set ratio at most 1.2\n");

    deleteTree(folder);
    return 0;
}
