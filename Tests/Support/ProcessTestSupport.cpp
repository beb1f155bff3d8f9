/*
 * Runs programs on a virtual Wine desktop and drives them as a user would. Input and screenshots
 * go through host shell commands (runShell with xdotool and import), while window queries go
 * through Desktop::inside, which enters the desktop on a short-lived thread. Process, Notepad and
 * HistoryPageRun start programs there, and waitFor polls for their effects. The remaining helpers
 * prepare copies of the executable, its settings and its version resource. A shared Desktop is
 * made on first use and deleted when the test run ends.
 */
#include "ProcessTestSupport.h"

#include <cstdio>
#include <cstring>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <objbase.h>

#include "Core/SingleInstance.h"
#include "Core/TextFile.h"
#include "Nimb/Files.h"
#include "Nimb/GraphicsDevice.h"
#include "Nimb/Util.h"

namespace ProcessTest {

namespace {

std::wstring tempFolder() {
    wchar_t base[MAX_PATH];
    GetTempPathW(MAX_PATH, base);
    return base;
}

// Each quote inside the text closes the string, adds an escaped quote and reopens it: it's becomes
// 'it'\''s'.
std::string quoteForShell(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

struct EnumState {
    DWORD pid;
    std::vector<WindowInfo>* out;
};

BOOL CALLBACK collect(HWND hwnd, LPARAM param) {
    auto* state = reinterpret_cast<EnumState*>(param);
    WindowInfo info{hwnd, 0, {}, {}, false, {}};
    GetWindowThreadProcessId(hwnd, &info.pid);
    // A pid of 0 collects the windows of all processes.
    if (state->pid && info.pid != state->pid) return TRUE;
    wchar_t text[256] = {};
    GetClassNameW(hwnd, text, 256);
    info.cls = text;
    // Cleared so that a window without a title does not get its class name as one.
    text[0] = 0;
    GetWindowTextW(hwnd, text, 256);
    info.title = text;
    info.visible = IsWindowVisible(hwnd) != FALSE;
    GetWindowRect(hwnd, &info.rect);
    state->out->push_back(info);
    return TRUE;
}

}  // namespace

bool waitFor(const std::function<bool()>& done, DWORD ms) {
    return TestUtil::pumpUntil(done, std::chrono::milliseconds(ms));
}

// Asks Wine's own kernel32 export, looked up at run time, so the result is empty where that export
// does not exist. The returned string lives on the process heap and is freed here.
std::string unixPath(const std::wstring& path) {
    using ToUnix = char*(CDECL*)(LPCWSTR);
    auto toUnix = reinterpret_cast<ToUnix>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!toUnix) return {};
    char* unix = toUnix(path.c_str());
    std::string out = unix ? unix : "";
    HeapFree(GetProcessHeap(), 0, unix);
    return out;
}

// Returns what the command wrote to its standard output. The exit code is not reported: a failing
// command still yields its output, perhaps empty, and callers that care must echo a mark of
// success. nullopt means that there was no Unix path, the shell did not start or the time ran out.
std::optional<std::string> runShell(const std::string& command, DWORD timeoutMs) {
    static int counter = 0;
    std::wstring base = tempFolder() + L"korvane-shell-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                        std::to_wstring(++counter);
    std::wstring outFile = base + L".out", doneFile = base + L".done";
    std::string out = unixPath(outFile), done = unixPath(doneFile);
    if (out.empty()) return std::nullopt;
    // The shell writes the output, then marks completion (waiting on a host process's handle is not reliable).
    std::string script = "(" + command + ") > " + quoteForShell(out) + " 2>/dev/null; touch " + quoteForShell(done);
    if (!TestUtil::startHostShell(script)) return std::nullopt;
    bool finished = waitFor([&] { return GetFileAttributesW(doneFile.c_str()) != INVALID_FILE_ATTRIBUTES; },
                            timeoutMs);
    std::string result = TestUtil::readFileBytes(outFile);
    DeleteFileW(outFile.c_str());
    DeleteFileW(doneFile.c_str());
    if (!finished) return std::nullopt;
    return result;
}

// Makes the next atomic write to path fail by placing a link to /dev/full, where writes report a
// full disk, at the temporary name that write will use. Nothing else may take a temporary name in
// between, or the numbers no longer match.
bool diskFullForNextAtomicWrite(const std::wstring& path) {
    // "<path>.<pid>.<n>.tmp": this call takes n, the next write n + 1.
    std::wstring probe = atomicTempPath(path);
    // For "a.json.120.7.tmp" end is 12 and start is 11, so the number is 7 and the link is named
    // "a.json.120.8.tmp".
    size_t end = probe.size() - 4, start = probe.rfind(L'.', end - 1) + 1;
    std::wstring next = probe.substr(0, start) + std::to_wstring(std::stoul(probe.substr(start, end - start)) + 1) +
                        L".tmp";
    std::string target = unixPath(next);
    // (Wine reports no attributes for a device, so the link is not checked that way.)
    auto answer = runShell("ln -s /dev/full " + quoteForShell(target) + " && echo linked");
    return !target.empty() && answer == std::optional<std::string>("linked\n");
}

std::string runConsole(const std::wstring& commandLine, DWORD timeoutMs) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &sa, 0)) return {};
    // The child inherits the write end but not the read end, which belongs to this process alone.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW si{sizeof si};
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = writeEnd;
    si.hStdError = writeEnd;
    si.hStdInput = nullptr;
    PROCESS_INFORMATION pi{};
    // CreateProcessW may write into the command line, so it gets a copy of its own.
    std::wstring cmd = commandLine;
    bool started =
        CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi);
    // While this process held a write end, ReadFile would never report the end of the output.
    CloseHandle(writeEnd);
    std::string out;
    if (started) {
        char buffer[4096];
        DWORD n = 0;
        while (ReadFile(readEnd, buffer, sizeof buffer, &n, nullptr) && n > 0) out.append(buffer, n);
        // timeoutMs counts from the end of the output, not from the start of the program.
        WaitForSingleObject(pi.hProcess, timeoutMs);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    CloseHandle(readEnd);
    return out;
}

// ---- Desktop

Desktop::Desktop() {
    static int counter = 0;
    name_ = L"KorvaneE2E-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++counter);
    // As large as the X screen: Wine 8 publishes a virtual desktop's size as the monitor of every later process of
    // the session, even after the desktop is gone, so any other size would leave the next test programs a wrong
    // screen. (The test programs take turns, so covering the screen disturbs none.)
    auto geometry = runShell("xdotool getdisplaygeometry");
    int width = 0, height = 0;
    if (geometry) std::istringstream(*geometry) >> width >> height;
    // Without a screen size there is no explorer and no keeper thread; the destructor copes with
    // both missing.
    if (width <= 0 || height <= 0) return;
    std::wstring cmd = L"C:\\windows\\explorer.exe /desktop=" + name_ + L"," + std::to_wstring(width) + L"x" +
                       std::to_wstring(height);
    STARTUPINFOW si{sizeof si};
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return;
    CloseHandle(pi.hThread);
    explorer_ = pi.hProcess;
    HANDLE started = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // The keeper thread holds the desktop open, with a window of its own on it, until the
    // destructor posts WM_QUIT. Its id is stored before the event is set, so the destructor has a
    // thread to post to.
    keeper_ = std::thread([this, started] {
        keeperId_ = GetCurrentThreadId();
        HDESK desk = nullptr;
        // Explorer creates the desktop in its own time, so opening it is tried for about 30 s (300
        // times 100 ms).
        for (int i = 0; i < 300 && !(desk = OpenDesktopW(name_.c_str(), 0, FALSE, GENERIC_ALL)); ++i) Sleep(100);
        HWND window = nullptr;
        // The thread must join the desktop before it makes a window, since SetThreadDesktop fails
        // for a thread that already has one.
        if (desk && SetThreadDesktop(desk))
            window = CreateWindowExW(WS_EX_TOOLWINDOW, L"STATIC", L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr,
                                     nullptr);
        MSG msg;
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue exists before it is announced
        SetEvent(started);
        // Keys become characters as in any program's loop (an EDIT control copies on the Ctrl+C character).
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (window) DestroyWindow(window);
        if (desk) CloseDesktop(desk);
    });
    WaitForSingleObject(started, INFINITE);
    CloseHandle(started);
    // The desktop is up once its explorer has made the taskbar (shown when the first program shows a window) and
    // its X window stands at the screen's origin. Sandboxes starting side by side can take a while for both.
    bool hasTaskbar = waitFor([&] {
        bool found = false;
        inside([&] { found = FindWindowW(L"Shell_TrayWnd", nullptr) != nullptr; });
        return found;
    }, 90000);
    std::string xName = "^" + Nimb::toUtf8(name_) + " - Wine desktop$";
    std::optional<std::string> position;
    const bool placed = hasTaskbar && waitFor([&] {
        position = runShell("xdotool getwindowgeometry $(xdotool search --name '" + xName + "' | head -n 1)");
        // The tests use Windows coordinates for xdotool and screenshots as well, which agree only
        // while the X window stands at 0,0.
        return position && position->find("Position: 0,0") != std::string::npos;
    }, 30000);
    ready_ = hasTaskbar && placed;
    if (!ready_)
        std::fprintf(stderr, "virtual desktop not ready: %s\n",
                     !hasTaskbar ? "no taskbar after 90 s" : ("its X window: " + position.value_or("not found")).c_str());
}

Desktop::~Desktop() {
    // The keeper leaves the desktop before its explorer is ended. It is not joinable when the
    // constructor returned early.
    if (keeper_.joinable()) {
        PostThreadMessageW(keeperId_, WM_QUIT, 0, 0);
        keeper_.join();
    }
    if (explorer_) {
        TerminateProcess(explorer_, 0);
        WaitForSingleObject(explorer_, 10000);
        CloseHandle(explorer_);
    }
}

// Runs f on a new thread attached to the desktop, because the attachment is per thread and the
// caller may own windows that forbid it. The join keeps variables captured by reference valid.
// When the desktop cannot be entered f does not run, so callers set a failure value beforehand.
void Desktop::inside(const std::function<void()>& f) const {
    std::thread([&] {
        HDESK desk = OpenDesktopW(name_.c_str(), 0, FALSE, GENERIC_ALL);
        if (desk && SetThreadDesktop(desk)) f();
        if (desk) CloseDesktop(desk);
    }).join();
}

std::vector<WindowInfo> Desktop::windows(DWORD pid) const {
    std::vector<WindowInfo> out;
    inside([&] {
        EnumState state{pid, &out};
        EnumWindows(collect, reinterpret_cast<LPARAM>(&state));
    });
    return out;
}

// A null title matches any title; the first match in enumeration order is returned, whether
// visible or not.
std::optional<WindowInfo> Desktop::find(DWORD pid, const std::wstring& cls, const std::wstring* title) const {
    for (auto& w : windows(pid))
        if (w.cls == cls && (!title || w.title == *title)) return w;
    return std::nullopt;
}

bool Desktop::post(HWND window, UINT message) const {
    bool ok = false;
    inside([&] { ok = PostMessageW(window, message, 0, 0) != FALSE; });
    return ok;
}

RECT Desktop::clientRect(HWND window) const {
    RECT client{};
    inside([&] {
        GetClientRect(window, &client);
        // The two points are the corners of the rectangle, so it comes back in screen coordinates.
        MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&client), 2);
    });
    return client;
}

// The rectangle stays empty while the taskbar is missing or hidden.
RECT Desktop::taskbar() const {
    RECT r{};
    inside([&] {
        if (HWND tray = FindWindowW(L"Shell_TrayWnd", nullptr); tray && IsWindowVisible(tray)) GetWindowRect(tray, &r);
    });
    return r;
}

// (No --sync: it waits forever when the pointer is already there. The X server handles the motion before the
// button in any case.)
bool Desktop::moveMouse(int x, int y) const {
    // True means that the shell command finished, not that the pointer arrived; pointerAt checks
    // that.
    return runShell("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y)).has_value();
}

// Repeats the move on each poll until the cursor position seen inside the desktop agrees.
bool Desktop::pointerAt(int x, int y) const {
    return waitFor([&] {
        moveMouse(x, y);
        POINT p{};
        inside([&] { GetCursorPos(&p); });
        return p.x == x && p.y == y;
    }, 30000);
}

HWND Desktop::foreground() const {
    HWND front = nullptr;
    inside([&] { front = GetForegroundWindow(); });
    return front;
}

// Moving and clicking in one command keeps other input calls from coming between. Buttons use X
// numbering: 1 is left, 3 is right.
bool Desktop::click(int x, int y, int button) const {
    return runShell("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click " +
                    std::to_string(button))
        .has_value();
}

bool Desktop::keys(const std::string& xdotoolCommands) const {
    const std::string xName = "^" + Nimb::toUtf8(name_) + " - Wine desktop$";
    // Keys go to the focused X window, so the desktop's window gets the focus first; --sync waits
    // until it has it.
    return runShell("W=$(xdotool search --name '" + xName + "' | head -n 1); xdotool windowfocus --sync $W; xdotool " +
                    xdotoolCommands)
        .has_value();
}

LoadedImage Desktop::screenshot(const RECT& r) const {
    static int counter = 0;
    std::wstring file = tempFolder() + L"korvane-shot-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                        std::to_wstring(++counter) + L".png";
    // A rectangle from (10, 20) to (110, 70) gives "100x50+10+20"; +repage then drops the offset
    // from the saved image.
    std::string crop = std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top) + "+" +
                       std::to_string(r.left) + "+" + std::to_string(r.top);
    LoadedImage image;
    if (runShell("import -window root -crop " + crop + " +repage " + quoteForShell(unixPath(file))))
        image = loadImageFile(file);
    DeleteFileW(file.c_str());
    return image;
}

namespace {
Desktop* shared = nullptr;

// Deletes the shared desktop once all tests have run, which also ends its explorer.
class SharedDesktopEnvironment : public testing::Environment {
public:
    void TearDown() override {
        delete shared;
        shared = nullptr;
    }
};
// Registered during static initialisation, before the tests run; googletest owns the object and
// deletes it.
[[maybe_unused]] const auto* registered = testing::AddGlobalTestEnvironment(new SharedDesktopEnvironment());
}  // namespace

Desktop& sharedDesktop() {
    if (!shared) shared = new Desktop();
    return *shared;
}

void runInDesktop(const std::function<void()>& f) {
    Desktop& desktop = sharedDesktop();
    // The graphics device keeps hidden windows of the thread that made it: it is made and released on one thread.
    Nimb::GraphicsDevice::release();
    std::thread([&] {
        HDESK desk = OpenDesktopW(desktop.name().c_str(), 0, FALSE, GENERIC_ALL);
        // A failed ASSERT leaves just this lambda: f is skipped and the failure is recorded, but
        // the caller of runInDesktop carries on.
        ASSERT_TRUE(desk && SetThreadDesktop(desk));
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
        f();
        // The device has to go while COM and the desktop are still open on the thread that made
        // it.
        Nimb::GraphicsDevice::release();
        CoUninitialize();
        CloseDesktop(desk);
    }).join();
}

// Asked from a thread of the desktop, leaving this thread's graphics device alone: under Wine, once threads of this
// process have met the virtual desktop, a device released and made again on this thread can fail to find a monitor
// (D3D11CreateDevice returns DXGI_ERROR_INVALID_CALL). A probe that finds the chord free holds it for a moment, and
// a program registering it in that moment is refused and tries again only 30 s later; so the probing starts once
// every running Korvane has finished its start (the first wait for input), where it registers its chords.
bool waitForHotkeyTaken(UINT mods, UINT vk, DWORD ms) {
    // One deadline covers the idle waits and the probing. The remainder is clamped to 0, because
    // an unsigned subtraction past the deadline would wrap to a huge wait.
    const ULONGLONG end = GetTickCount64() + ms;
    for (DWORD pid : findOtherInstanceProcesses()) {
        HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, pid);
        if (!process) continue;
        const ULONGLONG now = GetTickCount64();
        WaitForInputIdle(process, now < end ? DWORD(end - now) : 0);
        CloseHandle(process);
    }
    const ULONGLONG now = GetTickCount64();
    return waitFor([&] {
        bool taken = false;
        sharedDesktop().inside([&] {
            // A refused registration counts as taken. A granted one is undone at once on the same
            // thread, since a hotkey registered without a window belongs to its thread.
            taken = !RegisterHotKey(nullptr, 0xBFFF, mods, vk);
            if (!taken) UnregisterHotKey(nullptr, 0xBFFF);
        });
        return taken;
    }, now < end ? DWORD(end - now) : 0);
}

// Right-clicks the tray icon up to 8 times, waiting up to 5 s for the menu after each click;
// nullopt when none became visible or a click could not be sent.
std::optional<WindowInfo> openTrayMenu(const Desktop& desktop, DWORD pid, POINT icon) {
    std::optional<WindowInfo> menu;
    // The click is sent again only when no menu shows for a while: Wine's tray drops the clicks that come before the
    // icon's window takes input. A menu that comes late is waited for, since another right click on the icon would
    // close it again.
    for (int attempt = 0; attempt < 8 && !menu; ++attempt) {
        if (!desktop.click(icon.x, icon.y, 3)) break;
        waitFor([&] { return (menu = desktop.find(pid, L"Nimb")) && menu->visible; }, 5000);
        // A hidden window of the class is no menu; dropping it lets the loop try again.
        if (menu && !menu->visible) menu.reset();
    }
    return menu;
}

// ---- Notepad

Notepad::Notepad(const Desktop& desktop)
    : desktop_(desktop), process_(L"C:\\windows\\notepad.exe", L"", desktop.name()) {
    if (!process_.started()) return;
    waitFor([&] {
        for (const WindowInfo& info : desktop_.windows(process_.pid()))
            if (info.cls == L"Notepad" && info.visible) window_ = info.hwnd;
        if (!window_) return false;
        desktop_.inside([&] {
            edit_ = FindWindowExW(window_, nullptr, L"Edit", nullptr);
            if (edit_ && GetForegroundWindow() != window_) SetForegroundWindow(window_);
            // edit_ doubles as the mark of success: it is cleared until Notepad is in the
            // foreground, so the wait goes on and a timeout leaves it null.
            if (edit_ && GetForegroundWindow() != window_) edit_ = nullptr;
        });
        return edit_ != nullptr;
    }, 60000);
    // A person clicks into the page before typing.
    RECT page{};
    if (edit_) desktop_.inside([&] { GetWindowRect(edit_, &page); });
    if (edit_ && !desktop_.click((page.left + page.right) / 2, (page.top + page.bottom) / 2, 1)) edit_ = nullptr;
}

std::wstring Notepad::text() const {
    std::wstring text;
    desktop_.inside([&] {
        const int length = int(SendMessageW(edit_, WM_GETTEXTLENGTH, 0, 0));
        // Room for the terminating NUL; the second resize cuts the text to the count WM_GETTEXT
        // returns, which leaves the NUL out.
        text.resize(size_t(length) + 1);
        text.resize(size_t(SendMessageW(edit_, WM_GETTEXT, WPARAM(text.size()), LPARAM(text.data()))));
    });
    return text;
}

// Judges the menu bar by its looks: it photographs the strip above the client area and counts
// pixels in the system's highlight colour. More than 20 mean that an item is lit.
bool Notepad::menuBarActive() const {
    RECT bar{};
    COLORREF highlight = 0;
    desktop_.inside([&] {
        RECT window{}, client{};
        GetWindowRect(window_, &window);
        GetClientRect(window_, &client);
        POINT top{0, 0};
        ClientToScreen(window_, &top);
        // The menu bar ends where the client area begins: with a client top of 66 and a menu
        // height of 20 the strip runs from 46 to 66.
        bar = RECT{window.left, top.y - GetSystemMetrics(SM_CYMENU), window.right, top.y};
        highlight = GetSysColor(COLOR_HIGHLIGHT);
    });
    if (bar.bottom <= bar.top || bar.right <= bar.left) return false;
    const LoadedImage shot = desktop_.screenshot(bar);
    int lit = 0;
    for (size_t i = 0; i + 3 < shot.pixels.size(); i += 4)
        if (RGB(shot.pixels[i + 2], shot.pixels[i + 1], shot.pixels[i]) == highlight) ++lit;
    return lit > 20;
}

// ---- Process

Process::Process(const std::wstring& exe, const std::wstring& args, const std::wstring& desktop) {
    // The quotes keep a path with spaces together as the first argument.
    std::wstring cmd = L"\"" + exe + L"\"" + (args.empty() ? L"" : L" " + args);
    std::wstring desk = desktop;
    STARTUPINFOW si{sizeof si};
    si.lpDesktop = desk.empty() ? nullptr : desk.data();
    if (CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &info_)) return;
    // Read before any other call can overwrite it.
    const DWORD error = GetLastError();
    // A null process handle marks a program that never started; running, waitExit and the
    // destructor test for it.
    info_ = PROCESS_INFORMATION{};
    char* text = nullptr;
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    startError_ = "CreateProcess failed: " + (n ? std::string(text, n) : "error " + std::to_string(error));
    if (text) LocalFree(text);
}

// Ends a program that is still running and waits up to 10 s for it to go, so that it does not
// outlive its test.
Process::~Process() {
    if (!info_.hProcess) return;
    if (running()) {
        TerminateProcess(info_.hProcess, 1);
        WaitForSingleObject(info_.hProcess, 10000);
    }
    CloseHandle(info_.hThread);
    CloseHandle(info_.hProcess);
}

bool Process::running() const {
    return info_.hProcess && WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT;
}

// nullopt covers both a program that never started and one still running after ms.
std::optional<DWORD> Process::waitExit(DWORD ms) {
    if (!info_.hProcess) return std::nullopt;
    if (!waitFor([&] { return !running(); }, ms)) return std::nullopt;
    DWORD code = 0;
    GetExitCodeProcess(info_.hProcess, &code);
    return code;
}

// ---- copies of the executable

ExeCopy::ExeCopy(const std::wstring& configJson, const std::wstring& name) {
    exe_ = dir_.file(name);
    CopyFileW((TestUtil::moduleDir() + L"\\Korvane.exe").c_str(), exe_.c_str(), FALSE);
    // With an empty configJson the copy has no config.json beside it.
    if (configJson.empty()) return;
    TestUtil::writeFileBytes(dir_.file(L"config.json"), utf16WithBom(configJson));
}

// The text as little-endian UTF-16 behind its byte order mark: "A" becomes FF FE 41 00.
std::string utf16WithBom(const std::wstring& text) {
    std::string bytes = "\xFF\xFE";
    for (wchar_t c : text) {
        bytes += char(c & 0xFF);
        bytes += char(c >> 8);
    }
    return bytes;
}

KeptLocalState::KeptLocalState()
    : path(roamingDataDir() + L"\\local.json"), saved(TestUtil::readFileBytes(path)) {}

KeptLocalState::~KeptLocalState() {
    // Empty saved content is taken as no file, so whatever the test wrote is deleted.
    if (saved.empty()) DeleteFileW(path.c_str());
    else TestUtil::writeFileBytes(path, saved);
}

namespace {
// Copies the version resource out of the executable, lets change edit the copy and writes it back.
// When change returns false the file is left as it was.
bool rewriteVersion(const std::wstring& exe, const std::function<bool(std::vector<uint8_t>&)>& change) {
    HMODULE module = LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!module) return false;
    std::vector<uint8_t> block;
    WORD language = 0;
    EnumResourceLanguagesW(
        module, MAKEINTRESOURCEW(16), MAKEINTRESOURCEW(1),
        [](HMODULE, LPCWSTR, LPCWSTR, WORD lang, LONG_PTR param) -> BOOL {
            *reinterpret_cast<WORD*>(param) = lang;
            // Stops at the first language found. The update must name the same language, or it
            // would add a second resource instead of replacing this one.
            return FALSE;
        },
        reinterpret_cast<LONG_PTR>(&language));
    if (HRSRC found = FindResourceExW(module, MAKEINTRESOURCEW(16), MAKEINTRESOURCEW(1), language)) {
        auto* data = static_cast<const uint8_t*>(LockResource(LoadResource(module, found)));
        if (data) block.assign(data, data + SizeofResource(module, found));
    }
    // The file cannot be rewritten while it is mapped; the block was copied because the mapping
    // ends here.
    FreeLibrary(module);
    if (block.empty() || !change(block)) return false;
    HANDLE update = BeginUpdateResourceW(exe.c_str(), FALSE);
    if (!update) return false;
    bool ok = UpdateResourceW(update, MAKEINTRESOURCEW(16), MAKEINTRESOURCEW(1), language,
                              block.empty() ? nullptr : block.data(), DWORD(block.size()));
    // The second argument discards the changes when the update failed; the call is needed either
    // way to release the handle.
    return EndUpdateResourceW(update, !ok) && ok;
}
}  // namespace

bool setFileVersion(const std::wstring& exe, uint32_t ms, uint32_t ls) {
    return rewriteVersion(exe, [&](std::vector<uint8_t>& block) {
        const uint32_t signature = 0xFEEF04BD;
        for (size_t i = 0; i + 16 <= block.size(); i += 4) {
            if (std::memcmp(&block[i], &signature, 4) != 0) continue;
            std::memcpy(&block[i + 8], &ms, 4);
            std::memcpy(&block[i + 12], &ls, 4);
            return true;
        }
        return false;
    });
}

bool renameInVersionResource(const std::wstring& exe, const std::wstring& from, const std::wstring& to) {
    // Equal lengths keep the sizes and offsets stored inside the resource valid.
    if (from.size() != to.size()) return false;
    return rewriteVersion(exe, [&](std::vector<uint8_t>& block) {
        size_t bytes = from.size() * sizeof(wchar_t);
        bool changed = false;
        for (size_t i = 0; i + bytes <= block.size(); i += 2) {
            if (std::memcmp(&block[i], from.data(), bytes) != 0) continue;
            std::memcpy(&block[i], to.data(), bytes);
            changed = true;
        }
        return changed;
    });
}

// Calls create on a thread attached to the desktop, because a window's messages go to the thread
// that made it, and serves them there until the destructor posts WM_QUIT.
DesktopWindowThread::DesktopWindowThread(const std::wstring& desktop, std::function<HWND()> create) {
    thread_ = std::thread([this, desktop, create = std::move(create)] {
        HDESK desk = OpenDesktopW(desktop.c_str(), 0, FALSE, GENERIC_ALL);
        if (desk) SetThreadDesktop(desk);
        HWND window = create();
        if (window) UpdateWindow(window);
        // Stored before ready_ is set, since the destructor reads it once ready_ is true.
        threadId_ = GetCurrentThreadId();
        ready_ = true;
        MSG msg;
        // Keys become characters as in any program's loop (an EDIT control copies on the Ctrl+C character).
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (window) DestroyWindow(window);
        if (desk) CloseDesktop(desk);
    });
    waitFor([&] { return ready_.load(); }, 10000);
}

DesktopWindowThread::~DesktopWindowThread() {
    while (!ready_) Sleep(10);
    // The constructor gives up waiting after 10 s, so the destructor waits for ready_ itself;
    // before that there is no thread id to post to.
    PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
    thread_.join();
}

// Counts pixels whose red, green and blue each lie within 24 of rgb, ignoring alpha. For 0x34C759
// red may run from 28 to 76.
int countNear(const LoadedImage& image, uint32_t rgb) {
    int n = 0;
    for (size_t i = 0; i + 3 < image.pixels.size(); i += 4) {
        const uint8_t* p = &image.pixels[i];
        if (std::abs(int(p[2]) - int((rgb >> 16) & 0xFF)) <= 24 && std::abs(int(p[1]) - int((rgb >> 8) & 0xFF)) <= 24 &&
            std::abs(int(p[0]) - int(rgb & 0xFF)) <= 24)
            ++n;
    }
    return n;
}

// Asks the program to quit through its KorvaneInstance window and returns its exit code; nullopt
// when there is no such window, the post fails or it still runs after 30 s.
std::optional<DWORD> quitResident(const Desktop& desktop, Process& process) {
    auto instance = desktop.find(process.pid(), L"KorvaneInstance");
    if (!instance || !desktop.post(instance->hwnd, 0x800C)) return std::nullopt;
    return process.waitExit(30000);
}

std::optional<WindowInfo> waitShown(const Desktop& desktop, DWORD pid, const std::wstring& title, DWORD ms) {
    std::optional<WindowInfo> found;
    waitFor([&] { return (found = desktop.find(pid, L"Nimb", &title)) && found->visible; }, ms);
    // After a timeout found may still hold a hidden window, so visibility is tested again.
    return found && found->visible ? found : std::nullopt;
}

// Writes local.json, starts the copy and opens its window with Ctrl+Alt+H. The file must be in
// place before the program starts. The first step that fails sets failure_ and ends the run, so
// client_ is filled in only on success.
HistoryPageRun::HistoryPageRun(const Desktop& desktop, const ExeCopy& copy, const std::wstring& localJson) {
    CreateDirectoryW(roamingDataDir().c_str(), nullptr);  // a fresh prefix has no data folder yet
    TestUtil::writeFileBytes(restore_.path, utf16WithBom(localJson));
    process_.emplace(copy.exe(), L"", desktop.name());
    if (!process_->started()) {
        failure_ = "Korvane.exe did not start: " + process_->startError();
        return;
    }
    // Pressed before the program has registered the chord, the keys would not reach it as a
    // hotkey.
    if (!waitForHotkeyTaken(MOD_CONTROL | MOD_ALT, 'H')) {
        failure_ = "Ctrl+Alt+H was never registered";
        return;
    }
    if (!desktop.keys("key ctrl+alt+h")) {
        failure_ = "xdotool could not press Ctrl+Alt+H";
        return;
    }
    const std::optional<WindowInfo> centre = waitShown(desktop, process_->pid(), L"Korvane Settings");
    if (!centre) {
        failure_ = "no settings centre";
        return;
    }
    client_ = desktop.clientRect(centre->hwnd);
}

// ---- ProgramInDesktop

void ProgramInDesktop::SetUp() {
    // A fatal failure in SetUp makes googletest skip the test's body, so no test runs without a
    // desktop.
    ASSERT_TRUE(desktop.ready()) << "no virtual desktop";
    ASSERT_TRUE(findOtherInstanceProcesses().empty()) << "a Korvane process already runs in this Wine session";
}

std::optional<WindowInfo> ProgramInDesktop::waitShown(DWORD pid, const std::wstring& title, DWORD ms) const {
    return ProcessTest::waitShown(desktop, pid, title, ms);
}

}  // namespace ProcessTest
