#pragma once
// Helpers the benchmarks share: timing, the message loop, and running ImageMagick from inside Wine.
#include <windows.h>
#include <objbase.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "App/App.h"
#include "Core/ImageFile.h"
#include "Core/Setting.h"
#include "Nimb/GraphicsDevice.h"
#include "Nimb/Util.h"
#include "Nimb/WinBase.h"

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

// Desktop-like content of any size, 32-bit BGRA: a gradient wallpaper, a window with text-like strokes, a photo-like
// noisy area and a task bar. Another variant shifts the strokes, the colours and the noise (pages of a document).
inline std::vector<uint8_t> desktopPicture(int width, int height, int variant = 0) {
    std::vector<uint8_t> px(size_t(width) * height * 4);
    uint32_t seed = 12345u + 977u * uint32_t(variant);
    const int line = std::max(8, height / 54), stroke = line * 7 / 20;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &px[(size_t(y) * width + x) * 4];
            uint8_t b = uint8_t(120 + (x + variant * 40) * 80 / width), g = uint8_t(60 + y * 90 / height),
                    r = uint8_t(40 + variant * 5);
            if (x > width * 5 / 64 && x < width * 37 / 64 && y > height / 11 && y < height * 4 / 5) {
                b = g = r = 250;
                const int row = y - height / 8 - variant;
                if (row > 0 && row % line < stroke && (x / 5) % 7 != 0 && x < width / 12 + (y * 37 % (width / 2)))
                    b = g = r = 30;
            }
            if (x > width * 5 / 8 && x < width * 15 / 16 && y > height * 3 / 16 && y < height * 2 / 3) {
                seed = seed * 1664525u + 1013904223u;
                b = uint8_t((x + y) / 6 + (seed >> 28));
                g = uint8_t(x / 10 + (seed >> 24 & 15));
                r = uint8_t(y / 3 + (seed >> 20 & 15));
            }
            if (y > height - height / 27) b = g = r = 32;
            p[0] = b;
            p[1] = g;
            p[2] = r;
            p[3] = 255;
        }
    return px;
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

// A bare GDI BitBlt of the virtual screen into a memory bitmap (made by the constructor), released with the object.
struct BareScreenGrab {
    ScreenRect vs = virtualScreenRect();
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, vs.width, vs.height);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BareScreenGrab() { BitBlt(memory, 0, 0, vs.width, vs.height, screen, vs.x, vs.y, SRCCOPY); }
    ~BareScreenGrab() {
        SelectObject(memory, old);
        DeleteObject(bitmap);
        DeleteDC(memory);
        ReleaseDC(nullptr, screen);
    }
    BareScreenGrab(const BareScreenGrab&) = delete;
    BareScreenGrab& operator=(const BareScreenGrab&) = delete;
};

// One bare GDI BitBlt of the virtual screen into a memory bitmap, in milliseconds: the baseline of the capture
// benchmarks.
inline double bareScreenBitBltMs() {
    auto start = Clock::now();
    BareScreenGrab grab;
    GdiFlush();
    return msSince(start);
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

// Handles what the thread has to do until it idles (nothing queued for 50 ms, at most 2 s): where a person's next
// click or key comes, a moment after what they look at showed.
inline void pumpUntilIdle() {
    auto end = Clock::now() + std::chrono::seconds(2);
    while (Clock::now() < end &&
           MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT) != WAIT_TIMEOUT) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
}

// A scratch folder of this benchmark process under the temporary folder.
inline std::wstring tempFolder() {
    wchar_t base[MAX_PATH];
    GetTempPathW(MAX_PATH, base);
    std::wstring folder = std::wstring(base) + L"korvane-bench-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

// A configuration in the folder data (its cache beside it), the program's own while the object lives.
struct ScopedSetting : Setting {
    ScopedSetting(const std::wstring& data, const std::wstring& exeDir) : Setting(data, exeDir) {
        cacheDirPath = data + L"\\cache";
        instance = this;
    }
    ~ScopedSetting() {
        if (instance == this) instance = nullptr;
    }
    ScopedSetting(const ScopedSetting&) = delete;
    ScopedSetting& operator=(const ScopedSetting&) = delete;
};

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

// Writes folder\policy.xml with resource limits large enough for the benchmarks' images (the distribution's
// default policy allows 256 MiB of memory and 16K pixels a side) and returns its path; pass the folder to runConvert.
inline std::wstring writeConvertPolicy(const std::wstring& folder) {
    const std::wstring policy = folder + L"\\policy.xml";
    if (FILE* f = _wfopen(policy.c_str(), L"wb")) {
        fputs("<policymap>\n"
              "  <policy domain=\"resource\" name=\"memory\" value=\"4GiB\"/>\n"
              "  <policy domain=\"resource\" name=\"map\" value=\"4GiB\"/>\n"
              "  <policy domain=\"resource\" name=\"disk\" value=\"8GiB\"/>\n"
              "  <policy domain=\"resource\" name=\"area\" value=\"1GP\"/>\n"
              "  <policy domain=\"resource\" name=\"width\" value=\"64KP\"/>\n"
              "  <policy domain=\"resource\" name=\"height\" value=\"64KP\"/>\n"
              "</policymap>\n",
              f);
        fclose(f);
    }
    return policy;
}

// Runs ImageMagick's convert with the arguments (the host's under Wine); true when it exited with 0. A non-empty
// policyFolder (a Windows path holding a policy.xml) replaces the system's resource limits for this run.
inline bool runConvert(const std::vector<std::string>& args, const std::wstring& policyFolder = {}) {
    if (HostSpawn spawn = hostSpawn()) {
        std::vector<std::string> all = {"/usr/bin/convert"};
        // The variable is a list split at colons, and Wine's path of a drive has one ("dosdevices/c:"): the shell
        // hands over the folder's physical path instead.
        if (!policyFolder.empty())
            all = {"/bin/sh", "-c", "MAGICK_CONFIGURE_PATH=\"$(cd \"$0\" && pwd -P)\" exec /usr/bin/convert \"$@\"",
                   unixPath(policyFolder)};
        all.insert(all.end(), args.begin(), args.end());
        return spawnHost(spawn, all);
    }
    if (!policyFolder.empty()) SetEnvironmentVariableW(L"MAGICK_CONFIGURE_PATH", policyFolder.c_str());
    std::wstring cmd = L"magick convert";
    for (const auto& a : args) cmd += L" \"" + Nimb::fromUtf8(a) + L"\"";
    const bool ok = runWindowsCommand(cmd);
    if (!policyFolder.empty()) SetEnvironmentVariableW(L"MAGICK_CONFIGURE_PATH", nullptr);
    return ok;
}

// Runs a shell command line: the host's /bin/sh under Wine, cmd.exe elsewhere; true when it exited with 0.
inline bool runShell(const std::string& command) {
    if (HostSpawn spawn = hostSpawn()) return spawnHost(spawn, {"/bin/sh", "-c", command});
    return runWindowsCommand(L"cmd /c " + Nimb::fromUtf8(command));
}

// Watches for the first frame of a toolkit window on the screen: the first window of this thread that was hidden
// when the watch started and is now shown with a frame it presented (before or after it was shown) while visible()
// held (a window that fades in presents a fully transparent frame first). The time is taken in the message that
// completed it, not when the caller's loop looks.
class FirstFrameWatch {
public:
    explicit FirstFrameWatch(std::function<bool()> visible = nullptr) : visible_(std::move(visible)) {
        current() = this;
        EnumThreadWindows(GetCurrentThreadId(), [](HWND hwnd, LPARAM) { return current()->noteWindow(hwnd), TRUE; }, 0);
        hook_ = SetWindowsHookExW(WH_CALLWNDPROCRET, afterMessage, nullptr, GetCurrentThreadId());
        start_ = Clock::now();
    }
    ~FirstFrameWatch() {
        if (hook_) UnhookWindowsHookEx(hook_);
        for (auto& [hwnd, seen] : seen_)
            if (auto* window = seen.alive.lock() ? seen.window : nullptr) window->presentedEvent.remove(seen.token);
        current() = nullptr;
    }
    FirstFrameWatch(const FirstFrameWatch&) = delete;
    FirstFrameWatch& operator=(const FirstFrameWatch&) = delete;

    bool done() const { return shown_ != nullptr; }
    HWND window() const { return shown_; }
    // From the start of the watch to the first frame on the screen.
    double ms() const { return std::chrono::duration<double, std::milli>(shownAt_ - start_).count(); }
    // Pumps messages until the first frame showed; the time in milliseconds, or -1 after 20 s.
    template <class F>
    static double time(F command, std::function<bool()> visible = nullptr);

private:
    struct Seen {
        Nimb::WinBase* window = nullptr;
        std::weak_ptr<bool> alive;
        Rt::EventToken token{};
        bool presented = false;
    };
    static FirstFrameWatch*& current() {
        static FirstFrameWatch* watch = nullptr;
        return watch;
    }
    static Nimb::WinBase* toolkitWindow(HWND hwnd) {
        wchar_t name[8] = {};
        GetClassNameW(hwnd, name, 8);
        return wcscmp(name, L"Nimb") == 0 ? reinterpret_cast<Nimb::WinBase*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA))
                                          : nullptr;
    }
    // A window shown before the watch started never counts.
    void noteWindow(HWND hwnd) {
        if (seen_.count(hwnd)) return;
        if (IsWindowVisible(hwnd)) {
            seen_[hwnd] = Seen{};
            return;
        }
        Nimb::WinBase* window = toolkitWindow(hwnd);
        if (!window) return;  // not yet a toolkit window: it is looked at again with its next message
        Seen& seen = seen_[hwnd];
        seen.window = window;
        seen.alive = window->aliveToken();
        seen.token = window->presentedEvent.add([this, hwnd](RECT) {
            if (visible_ && !visible_()) return;
            seen_[hwnd].presented = true;
            check(hwnd);
        });
    }
    void check(HWND hwnd) {
        auto it = seen_.find(hwnd);
        if (shown_ || it == seen_.end() || !it->second.presented || !IsWindowVisible(hwnd)) return;
        shown_ = hwnd;
        shownAt_ = Clock::now();
    }
    static LRESULT CALLBACK afterMessage(int code, WPARAM wParam, LPARAM lParam) {
        const auto* m = reinterpret_cast<const CWPRETSTRUCT*>(lParam);
        if (FirstFrameWatch* watch = current(); code == HC_ACTION && watch && !watch->shown_) {
            watch->noteWindow(m->hwnd);
            watch->check(m->hwnd);
        }
        return CallNextHookEx(nullptr, code, wParam, lParam);
    }

    std::function<bool()> visible_;
    HHOOK hook_ = nullptr;
    Clock::time_point start_, shownAt_;
    HWND shown_ = nullptr;
    std::map<HWND, Seen> seen_;
};

template <class F>
double FirstFrameWatch::time(F command, std::function<bool()> visible) {
    FirstFrameWatch watch(std::move(visible));
    command();
    if (!pumpUntil([&] { return watch.done(); })) return -1;
    return watch.ms();
}

// A bare layered popup of w x h pixels: class, window, a DIB section filled with one colour, UpdateLayeredWindow and
// ShowWindow, in milliseconds; the window is destroyed afterwards (not timed). The baseline of the first-frame
// benchmarks of the program's layered windows.
inline double bareLayeredWindowMs(int w, int h) {
    auto start = Clock::now();
    static ATOM atom = [] {
        WNDCLASSEXW wc{sizeof wc};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.lpszClassName = L"BenchBareLayered";
        return RegisterClassExW(&wc);
    }();
    HWND hwnd = atom ? CreateWindowExW(WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE,
                                       L"BenchBareLayered", L"", WS_POPUP, 100, 100, w, h, nullptr, nullptr,
                                       GetModuleHandleW(nullptr), nullptr)
                     : nullptr;
    if (!hwnd) return -1;
    BITMAPINFO bi{};
    bi.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB};
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC memory = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(memory, bitmap);
    if (bits) std::fill_n(static_cast<uint32_t*>(bits), size_t(w) * h, 0xFFF4F4F5u);
    POINT src{0, 0}, at{100, 100};
    SIZE size{w, h};
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    const bool shown = bits && UpdateLayeredWindow(hwnd, nullptr, &at, &size, memory, &src, 0, &blend, ULW_ALPHA);
    ShowWindow(hwnd, SW_SHOWNA);
    GdiFlush();
    double ms = msSince(start);
    SelectObject(memory, old);
    DeleteDC(memory);
    DeleteObject(bitmap);
    DestroyWindow(hwnd);
    return shown ? ms : -1;
}

// A bare Win32 popup menu of the texts (an empty text is a separator), from CreatePopupMenu to the end of its first
// paint, in milliseconds; the menu is closed afterwards (not timed).
inline double barePopupMenuMs(const std::vector<std::wstring>& texts) {
    static HWND owner = [] {
        WNDCLASSEXW wc{sizeof wc};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"BenchMenuOwner";
        RegisterClassExW(&wc);
        return CreateWindowExW(WS_EX_TOOLWINDOW, L"BenchMenuOwner", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
    }();
    static Clock::time_point paintedAt;
    static bool painted;
    painted = false;
    HHOOK hook = SetWindowsHookExW(
        WH_CALLWNDPROCRET,
        [](int code, WPARAM wParam, LPARAM lParam) -> LRESULT {
            const auto* m = reinterpret_cast<const CWPRETSTRUCT*>(lParam);
            wchar_t name[8] = {};
            if (code == HC_ACTION && !painted && m->message == WM_PAINT && GetClassNameW(m->hwnd, name, 8) &&
                wcscmp(name, L"#32768") == 0) {
                painted = true;
                paintedAt = Clock::now();
                EndMenu();
            }
            return CallNextHookEx(nullptr, code, wParam, lParam);
        },
        nullptr, GetCurrentThreadId());
    auto start = Clock::now();
    HMENU menu = CreatePopupMenu();
    UINT id = 1;
    for (const std::wstring& text : texts)
        AppendMenuW(menu, text.empty() ? MF_SEPARATOR : MF_STRING, text.empty() ? 0 : id++, text.c_str());
    POINT pt{};
    GetCursorPos(&pt);
    TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY, pt.x, pt.y, 0, owner, nullptr);
    DestroyMenu(menu);
    UnhookWindowsHookEx(hook);
    return painted ? std::chrono::duration<double, std::milli>(paintedAt - start).count() : -1;
}

}  // namespace Bench
