// Memory benchmark of a day's use: the resident Korvane.exe runs a series of 40 area captures (F1, a dragged
// selection, Ctrl+C), where every tenth capture (the 5th, 15th, ...) is pinned instead and the pin closed again with
// Esc, over a desktop-like window of this benchmark. Prints the working set (as the system reports it; under Wine
// the resident size of the Linux process) at the start (idle, before the first capture), after every ten captures
// (once it holds still) and after a quiet minute, with the ratios against the goal: after the quiet minute at most
// 1.5 times the start, and from the 10th capture to the 40th no more growth than 0.5 MB a capture. The program gives
// the graphics device back a quiet minute after the last capture window closed; under Wine the software renderer's
// libraries stay mapped once loaded (about 70 MB of resident code) and so stay in the last figure: the benchmark
// reads the host's map of the process and prints that part, and the growth since the start by kind of memory (host
// libraries, the host allocator's heaps, X11 shared images, mapped DLLs and fonts, the Windows-side memory). Before
// the series it runs its baseline, BareDevice.exe, a bare program that shows a full-screen window and makes, uses
// and releases the graphics device: what that keeps, the system keeps for any program, and the benchmark prints
// what the resident program keeps beyond it.
// Run under Wine with a display of 1920x1080 or more: wine BenchCaptureMemory.exe (Korvane.exe is taken from the
// same folder), for example through Tools/test-sandbox.sh.
#include <windows.h>
#include <psapi.h>
#include <shellapi.h>

#include <cmath>
#include <cstdio>
#include <atomic>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "BenchUtil.h"
#include "Nimb/Files.h"
#include "Tool/ToolbarMetrics.h"

namespace {

using Bench::Clock;
constexpr int kCaptures = 40;
constexpr DWORD kStartSettleMs = 6500;  // the start-up releases the graphics device 1.5 s after start
constexpr DWORD kQuietMs = 60000;
constexpr DWORD kQuietSettleMs = 5000;  // for a release due at the end of the quiet minute
constexpr DWORD kBareSettleMs = 2000;   // the baseline's start
const wchar_t* const kCaptureTitle = L"Korvane 墨川";

// Waits until done or the time is up; false on time-out.
bool waitFor(const std::function<bool()>& done, DWORD ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (Clock::now() > end) return false;
        Sleep(20);
    }
    return true;
}

// A full-screen window of desktop-like content, painted by a thread of its own.
class DesktopWindow {
public:
    DesktopWindow() {
        thread_ = std::thread([this] {
            const int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
            pixels_ = Bench::desktopPicture(w, h);
            WNDCLASSW wc{};
            wc.lpfnWndProc = proc;
            wc.hInstance = GetModuleHandleW(nullptr);
            wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
            wc.lpszClassName = L"KorvaneBenchDesktop";
            RegisterClassW(&wc);
            hwnd_ = CreateWindowExW(WS_EX_TOOLWINDOW, wc.lpszClassName, L"desktop", WS_POPUP | WS_VISIBLE, 0, 0, w, h,
                                    nullptr, nullptr, wc.hInstance, nullptr);
            SetWindowLongPtrW(hwnd_, GWLP_USERDATA, LONG_PTR(this));
            InvalidateRect(hwnd_, nullptr, FALSE);
            threadId_ = GetCurrentThreadId();
            ready_ = true;
            MSG msg;
            while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
            DestroyWindow(hwnd_);
        });
        waitFor([this] { return ready_.load(); }, 10000);
    }
    ~DesktopWindow() {
        PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
        thread_.join();
    }

private:
    static LRESULT CALLBACK proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
        auto* self = reinterpret_cast<DesktopWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (msg != WM_PAINT || !self) return DefWindowProcW(hwnd, msg, wParam, lParam);
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        RECT r;
        GetClientRect(hwnd, &r);
        BITMAPINFO bi{};
        bi.bmiHeader = {sizeof(BITMAPINFOHEADER), r.right, -r.bottom, 1, 32, BI_RGB};
        SetDIBitsToDevice(dc, 0, 0, r.right, r.bottom, 0, 0, 0, r.bottom, self->pixels_.data(), &bi, DIB_RGB_COLORS);
        EndPaint(hwnd, &ps);
        return 0;
    }

    std::thread thread_;
    std::atomic<bool> ready_{false};
    DWORD threadId_ = 0;
    HWND hwnd_ = nullptr;
    std::vector<uint8_t> pixels_;
};

struct Window {
    HWND hwnd = nullptr;
    RECT rect{};
    std::wstring cls, title;
};

// The visible top-level windows of a process.
std::vector<Window> windowsOf(DWORD pid) {
    struct Search {
        DWORD pid;
        std::vector<Window> found;
    } search{pid, {}};
    EnumWindows(
        [](HWND w, LPARAM data) -> BOOL {
            auto* s = reinterpret_cast<Search*>(data);
            DWORD owner = 0;
            GetWindowThreadProcessId(w, &owner);
            if (owner != s->pid || !IsWindowVisible(w)) return TRUE;
            Window info{w};
            GetWindowRect(w, &info.rect);
            wchar_t text[256] = {};
            GetClassNameW(w, text, 256);
            info.cls = text;
            text[0] = 0;
            GetWindowTextW(w, text, 256);
            info.title = text;
            s->found.push_back(info);
            return TRUE;
        },
        LPARAM(&search));
    return search.found;
}

std::optional<Window> findWindow(DWORD pid, const std::function<bool(const Window&)>& match) {
    for (const Window& w : windowsOf(pid))
        if (match(w)) return w;
    return std::nullopt;
}

bool isCapture(const Window& w) { return w.cls == L"Nimb" && w.title == kCaptureTitle; }

void sendKeys(std::vector<WORD> keys) {
    std::vector<INPUT> inputs;
    auto input = [](WORD vk, bool up) {
        INPUT in{};
        in.type = INPUT_KEYBOARD;
        in.ki.wVk = vk;
        in.ki.wScan = WORD(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
        in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
        return in;
    };
    for (WORD vk : keys) inputs.push_back(input(vk, false));
    for (auto it = keys.rbegin(); it != keys.rend(); ++it) inputs.push_back(input(*it, true));
    SendInput(UINT(inputs.size()), inputs.data(), sizeof(INPUT));
}

bool xdotool(const std::string& args) { return Bench::runShell("xdotool " + args); }

std::string at(LONG x, LONG y) { return " mousemove " + std::to_string(x) + " " + std::to_string(y); }

bool drag(const RECT& r) {
    return xdotool(at(r.left, r.top).substr(1) + " mousedown 1" + at((r.left * 3 + r.right) / 4, (r.top * 3 + r.bottom) / 4) +
                   at((r.left + r.right) / 2, (r.top + r.bottom) / 2) + at(r.right, r.bottom) + " mouseup 1" +
                   at(1800, 1000));
}

// The pin button of the capture's main bar (scale 1): after the drag handle, nine buttons and two separators.
POINT pinButton(const Window& bar) {
    const ToolbarMetrics::Sizes m = ToolbarMetrics::forToolbarSize(1);
    const float b = m.buttonSize, inset = (b - 8 - m.iconSize) / 2;
    return POINT{bar.rect.left + int(12 + 24 + (8 - inset) + 10 * b + 2 * 17 + b / 2), bar.rect.top + int(b / 2)};
}

double workingSetMb(HANDLE process) {
    PROCESS_MEMORY_COUNTERS counters{sizeof counters};
    if (!GetProcessMemoryInfo(process, &counters, sizeof counters)) return -1;
    return counters.WorkingSetSize / (1024.0 * 1024.0);
}

// The working set once it holds still: the renderer frees a closed window's objects on a thread of its own a moment
// after the window went, so a figure taken at once may still hold them. Waits until two readings a second apart
// differ by less than 0.5 MB (at most 15 s).
double settledWorkingSetMb(HANDLE process) {
    double last = workingSetMb(process);
    for (int i = 0; i < 15; ++i) {
        Sleep(1000);
        const double now = workingSetMb(process);
        if (std::abs(now - last) < 0.5) return now;
        last = now;
    }
    return last;
}

// One area capture: F1 opens the capture window, a drag selects the area, and Ctrl+C copies it (or the main bar's
// pin button pins it, and Esc closes the pin). False with the reason printed when a step did not happen.
bool capture(DWORD pid, int index, bool pin) {
    std::optional<Window> window;
    for (int attempt = 0; attempt < 15 && !window; ++attempt) {
        sendKeys({VK_F1});
        waitFor([&] { return (window = findWindow(pid, isCapture)).has_value(); }, 2000);
    }
    if (!window) {
        std::printf("capture %d: no capture window after F1\n", index);
        return false;
    }
    const RECT area{200 + index * 7, 150 + index * 5, 900 + index * 3, 600 + index * 2};
    auto barShown = [&](const Window& w) {
        return w.rect.bottom - w.rect.top == 42 && w.rect.left == area.left && w.rect.top == area.bottom + 4;
    };
    std::optional<Window> bar;
    // The first drag may come before the window takes input; the drag is made again then.
    for (int attempt = 0; attempt < 5 && !bar; ++attempt) {
        drag(area);
        waitFor([&] { return (bar = findWindow(pid, barShown)).has_value(); }, 5000);
    }
    if (!bar) {
        std::printf("capture %d: no main bar under the selection\n", index);
        return false;
    }
    if (!pin) {
        sendKeys({VK_CONTROL, 'C'});
    } else {
        const POINT p = pinButton(*bar);
        xdotool(at(p.x, p.y).substr(1) + " click 1");
    }
    if (!waitFor([&] { return !findWindow(pid, isCapture); }, 30000)) {
        std::printf("capture %d: the capture window stays\n", index);
        return false;
    }
    if (!pin) return true;
    auto pinShown = [&](const Window& w) { return w.rect.left == area.left && w.rect.top == area.top; };
    std::optional<Window> pinWindow;
    if (!waitFor([&] { return (pinWindow = findWindow(pid, pinShown)).has_value(); }, 10000)) {
        std::printf("capture %d: no pin\n", index);
        return false;
    }
    for (int attempt = 0; attempt < 10 && findWindow(pid, pinShown); ++attempt) {
        const LONG x = (area.left + area.right) / 2, y = (area.top + area.bottom) / 2;
        xdotool(at(x, y).substr(1) + " click 1" + at(1800, 1000));
        sendKeys({VK_ESCAPE});
        waitFor([&] { return !findWindow(pid, pinShown); }, 2000);
    }
    if (findWindow(pid, pinShown)) {
        std::printf("capture %d: Esc did not close the pin\n", index);
        return false;
    }
    return true;
}

// Under Wine: the resident size in MB of what the program's host process maps, read from its smaps by the host's
// shell: each file by its path, and anonymous memory under three names: "[heap]" (the host allocator's main heap),
// "[host]" (anonymous memory at the host's addresses: its allocator's other arenas and the renderer's own mappings)
// and "[windows]" (anonymous memory in the low addresses where Wine places the program's heaps and virtual
// allocations). Empty outside Wine or when the process is not found.
std::map<std::string, double> mappedFilesMb(const std::wstring& folder, const std::string& program,
                                            const std::string& name) {
    std::map<std::string, double> files;
    if (!Bench::hostSpawn()) return files;
    const std::wstring out = folder + L"\\maps-" + Nimb::fromUtf8(name) + L".txt";
    // The program's command line holds its scratch folder, which is this process's own.
    const std::string pattern = "[k]orvane-bench-" + std::to_string(GetCurrentProcessId()) + "." + program + "[.]exe";
    if (!Bench::runShell("pid=$(pgrep -f '" + pattern + "' | head -1) && [ -n \"$pid\" ] && awk "
                         "'/^[0-9a-f]+-[0-9a-f]+ /{f=$6; if (f == \"\") f=(length($1) >= 25 && $1 >= \"7f\") ? "
                         "\"[host]\" : \"[windows]\"} /^Rss:/{r[f] += $2} "
                         "END{for (k in r) print r[k], k}' /proc/$pid/smaps > '" +
                         Bench::unixPath(out) + "'"))
        return files;
    if (FILE* f = _wfopen(out.c_str(), L"rb")) {
        double kb = 0;
        char path[1024];
        while (std::fscanf(f, "%lf %1023s", &kb, path) == 2) files[path] = kb / 1024;
        std::fclose(f);
    }
    return files;
}

// The growth in resident MB from before to after of what the pick selects (a path or one of the names above).
double growthMb(const std::map<std::string, double>& before, const std::map<std::string, double>& after,
                const std::function<bool(const std::string&)>& pick) {
    double growth = 0;
    for (const auto& [key, mb] : after)
        if (pick(key)) growth += mb;
    for (const auto& [key, mb] : before)
        if (pick(key)) growth -= mb;
    return growth;
}

// The growth from the start to the quiet minute by kind of memory.
void printGrowthByKind(const std::map<std::string, double>& start, const std::map<std::string, double>& quiet) {
    auto isLibrary = [](const std::string& k) { return k[0] == '/' && k.find(".so") != std::string::npos; };
    auto isSharedImage = [](const std::string& k) { return k.find("/SYSV") == 0; };
    const double libraries = growthMb(start, quiet, isLibrary);
    const double allocator =
        growthMb(start, quiet, [](const std::string& k) { return k == "[heap]" || k == "[host]"; });
    const double images = growthMb(start, quiet, isSharedImage);
    const double files =
        growthMb(start, quiet, [&](const std::string& k) { return k[0] == '/' && !isLibrary(k) && !isSharedImage(k); });
    const double windows = growthMb(start, quiet, [](const std::string& k) { return k == "[windows]"; });
    std::printf("growth from the start by kind: host libraries %.1f MB, host allocator (its heaps and the renderer's "
                "own memory) %.1f MB, X11 shared images %.1f MB, DLLs and fonts mapped %.1f MB, the program's "
                "Windows-side memory (its heaps and virtual allocations, with those of Wine's DLLs) %.1f MB\n",
                libraries, allocator, images, files, windows);
}

// The resident MB of the libraries mapped in after than before.
double librariesLoaded(const std::map<std::string, double>& before, const std::map<std::string, double>& after) {
    double loaded = 0;
    for (const auto& [path, mb] : after)
        if (!before.count(path) && path.find(".so") != std::string::npos) loaded += mb;
    return loaded;
}

// The baseline: BareDevice.exe shows a full-screen window and makes, uses and releases the graphics device. Its
// working set before and a few seconds after, and the libraries it loaded meanwhile; false when it did not run.
struct Baseline {
    double start = 0, after = 0, loaded = 0;
};
bool runBaseline(const std::wstring& folder, Baseline& out) {
    const std::wstring exe = folder + L"\\BareDevice.exe";
    const std::wstring suffix = std::to_wstring(GetCurrentProcessId());
    const std::wstring goName = L"KorvaneBareDeviceGo" + suffix, doneName = L"KorvaneBareDeviceDone" + suffix;
    HANDLE go = CreateEventW(nullptr, TRUE, FALSE, goName.c_str());
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, doneName.c_str());
    std::wstring cmd = L"\"" + exe + L"\" " + goName + L" " + doneName;
    STARTUPINFOW si{sizeof si};
    PROCESS_INFORMATION process{};
    bool ok = go && done &&
              CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &si,
                             &process);
    if (ok) {
        Sleep(kBareSettleMs);
        out.start = workingSetMb(process.hProcess);
        const auto before = mappedFilesMb(folder, "BareDevice", "bare-start");
        SetEvent(go);
        ok = WaitForSingleObject(done, 60000) == WAIT_OBJECT_0;
        Sleep(kQuietSettleMs);
        out.after = workingSetMb(process.hProcess);
        out.loaded = librariesLoaded(before, mappedFilesMb(folder, "BareDevice", "bare-after"));
        TerminateProcess(process.hProcess, 0);
        WaitForSingleObject(process.hProcess, 10000);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    for (HANDLE h : {go, done})
        if (h) CloseHandle(h);
    return ok;
}

std::wstring jsonEscaped(const std::wstring& text) {
    std::wstring out;
    for (wchar_t c : text) {
        if (c == L'\\' || c == L'"') out += L'\\';
        out += c;
    }
    return out;
}

}  // namespace

int wmain() {
    const std::wstring folder = Bench::tempFolder();
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring here = self;
    here = here.substr(0, here.find_last_of(L"\\/"));
    const std::wstring exe = folder + L"\\Korvane.exe", shots = folder + L"\\shots";
    if (!CopyFileW((here + L"\\Korvane.exe").c_str(), exe.c_str(), FALSE)) {
        std::printf("Korvane.exe not found beside the benchmark (build the target BenchCaptureMemory)\n");
        return 1;
    }
    CreateDirectoryW(shots.c_str(), nullptr);
    // A portable configuration beside the program: no autostart entry, no update checks, captures saved inside the
    // scratch folder.
    const std::string config = Nimb::toUtf8(
        LR"({"common":{"autoStart":false,"runAsAdmin":false,"language":"en-US","languageAuto":false,)"
        LR"("updateCheckFreq":3},"features":{"screenshotDir":")" + jsonEscaped(shots) + L"\"}}");
    if (FILE* f = _wfopen((folder + L"\\config.json").c_str(), L"wb")) {
        fwrite(config.data(), 1, config.size(), f);
        fclose(f);
    }

    DesktopWindow desktop;
    Baseline baseline;
    const bool baselineRan =
        CopyFileW((here + L"\\BareDevice.exe").c_str(), (folder + L"\\BareDevice.exe").c_str(), FALSE) &&
        runBaseline(folder, baseline);
    if (!baselineRan) std::printf("BareDevice.exe did not run: no baseline\n");
    std::wstring cmd = L"\"" + exe + L"\"";
    STARTUPINFOW si{sizeof si};
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &si, &process)) {
        std::printf("Korvane.exe did not start\n");
        return 1;
    }
    const DWORD pid = process.dwProcessId;
    auto tray = [&] { return FindWindowW(L"KorvaneInstance", nullptr) != nullptr; };
    if (!waitFor(tray, 30000)) std::printf("no instance window seen; measuring anyway\n");
    Sleep(kStartSettleMs);
    const double start = workingSetMb(process.hProcess);
    std::printf("working set at start (idle):        %8.1f MB\n", start);
    std::fflush(stdout);
    const std::map<std::string, double> startFiles = mappedFilesMb(folder, "Korvane", "start");

    std::vector<double> afterTens;
    bool ok = true;
    for (int i = 1; i <= kCaptures && ok; ++i) {
        ok = capture(pid, i, i % 10 == 5);
        if (ok && i % 10 == 0) {
            afterTens.push_back(settledWorkingSetMb(process.hProcess));
            std::printf("working set after %2d captures:      %8.1f MB\n", i, afterTens.back());
            std::fflush(stdout);
        }
    }
    if (ok) {
        Sleep(kQuietMs + kQuietSettleMs);
        const double quiet = workingSetMb(process.hProcess);
        std::printf("working set after a quiet minute:   %8.1f MB\n", quiet);
        const double growth = (afterTens.back() - afterTens.front()) / (kCaptures - 10);
        std::printf("quiet minute / start: %.2f (goal: at most 1.5)\n", start > 0 ? quiet / start : 0.0);
        // Libraries that the process loaded after the start stay mapped once loaded: under Wine those of the
        // software renderer (LLVM, the DRI driver), which the graphics device loads and no release unloads.
        const std::map<std::string, double> quietFiles = mappedFilesMb(folder, "Korvane", "quiet");
        if (!quietFiles.empty()) {
            const double loaded = librariesLoaded(startFiles, quietFiles);
            std::printf("of it, libraries loaded since the start (the software renderer's): %.1f MB\n", loaded);
            std::printf("quiet minute less those / start: %.2f\n", start > 0 ? (quiet - loaded) / start : 0.0);
            printGrowthByKind(startFiles, quietFiles);
        }
        if (baselineRan) {
            std::printf("baseline, a bare program that shows a full-screen window and makes, uses and releases the "
                        "graphics device: %.1f MB at start, %.1f MB after (%.1f MB of it libraries loaded since its "
                        "start)\n",
                        baseline.start, baseline.after, baseline.loaded);
            std::printf("what the program keeps beyond the baseline's growth: %.1f MB\n",
                        (quiet - start) - (baseline.after - baseline.start));
        }
        std::printf("growth from the 10th capture to the 40th: %.2f MB a capture (goal: at most 0.5)\n", growth);
    }

    if (HWND instance = FindWindowW(L"KorvaneInstance", nullptr)) PostMessageW(instance, 0x800C, 0, 0);
    if (WaitForSingleObject(process.hProcess, 30000) != WAIT_OBJECT_0) TerminateProcess(process.hProcess, 1);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    deleteTree(folder);
    return ok ? 0 : 1;
}
