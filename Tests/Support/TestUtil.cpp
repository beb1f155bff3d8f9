/*
 * Runs waits, files, folders and second processes for the tests. For work that must happen in
 * another process, startHelper runs this same executable again with a mode as its first argument;
 * runAsHelper, called first in wmain, recognises the mode, does the job and has the program end
 * without running a test. The two sides meet through a named event: the parent creates it before
 * the start, the helper opens it by name and sets it when ready. Waits on this thread's own
 * windows and queue go through pumpUntil, which keeps messages moving meanwhile.
 */
#include "Support/TestUtil.h"

#include <winioctl.h>

#include <cstdio>
#include <map>
#include <memory>

#include "Nimb/Files.h"
#include "Nimb/GraphicsDevice.h"
#include "Nimb/Host.h"
#include "Nimb/Util.h"

namespace TestUtil {

// The flag makes repeated calls cheap: the font is handed to the graphics device once in the life
// of the process.
void addIconFont() {
    static bool added = false;
    if (added) return;
    Nimb::GraphicsDevice::addPrivateFonts({L"icon.ttf"});
    added = true;
}

TempDir::TempDir() {
    wchar_t base[MAX_PATH];
    GetTempPathW(MAX_PATH, base);
    static int counter = 0;
    // The counter separates folders of one process, the process id those of programs running
    // together, and the tick count those left by an earlier process with the same id. GetTempPathW
    // ends its path with a backslash, so none is added.
    path_ = std::wstring(base) + L"korvane-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
            std::to_wstring(++counter) + L"-" + std::to_wstring(GetTickCount64());
    CreateDirectoryW(path_.c_str(), nullptr);
}

// (Not the shell's delete: under Wine it takes about 2.5 ms a file.)
TempDir::~TempDir() { deleteTree(path_); }

// The condition is tested before the clock, so one that already holds gives true even with a zero
// timeout. It is called on this thread, between rounds of messages.
bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        // Wakes for a message or after 10 ms, whichever is first: a condition changed by another
        // thread or process brings no message here and would otherwise go unnoticed.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    return true;
}

bool runQueued(std::chrono::milliseconds timeout) {
    // Shared with the posted function, which may still run after a time-out has returned from
    // here; a plain local would be gone by then.
    auto ran = std::make_shared<bool>(false);
    return Nimb::postToUi([ran] { *ran = true; }) && pumpUntil([ran] { return *ran; }, timeout);
}

void writeFileBytes(const std::wstring& path, const std::string& bytes) {
    FILE* f = _wfopen(path.c_str(), L"wb");
    if (!f) return;
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

// A file that cannot be opened and an empty one both give an empty string.
std::string readFileBytes(const std::wstring& path) {
    FILE* f = _wfopen(path.c_str(), L"rb");
    if (!f) return {};
    std::string out;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    fclose(f);
    return out;
}

// The text is optional, and runAsHelper tells the cases apart by the argument count: program,
// mode, time and event make 4, a text makes 5. It goes last and in quotes so that blanks do not
// split it.
HANDLE holdClipboardInOtherProcess(unsigned ms, const std::wstring& text) {
    const std::wstring held = uniqueEventName(L"KorvaneTestClipboardHeld");
    std::wstring args = L"--hold-clipboard " + std::to_wstring(ms) + L" " + held;
    if (!text.empty()) args += L" \"" + text + L"\"";
    return startHelper(args, held);
}

HelperProcess& HelperProcess::operator=(HelperProcess&& other) noexcept {
    // Without this test, assigning an object to itself would end its own helper.
    if (this != &other) {
        end();
        process_ = std::exchange(other.process_, nullptr);
    }
    return *this;
}

void HelperProcess::end() {
    if (!process_) return;
    TerminateProcess(process_, 0);
    // TerminateProcess only asks for the end; the wait lets the process be gone, and with it its
    // hold on the clipboard, before the caller goes on.
    WaitForSingleObject(process_, 20000);
    CloseHandle(std::exchange(process_, nullptr));
}

HelperProcess manageClipboardInOtherProcess(const std::wstring& text, bool renderLate) {
    const std::wstring ready = uniqueEventName(L"KorvaneTestClipboardManaged");
    const std::wstring mode = renderLate ? L"--manage-clipboard-late" : L"--manage-clipboard";
    // The quotes keep even an empty text an argument of its own, so that the helper still counts
    // the 4 it expects.
    return HelperProcess(startHelper(mode + L" \"" + text + L"\" " + ready, ready));
}

namespace {

// The clipboard manager of manageClipboardInOtherProcess: argv[2] the text, argv[3] the event set once it owns it.
void manageClipboard(wchar_t** argv, bool renderLate) {
    // Static because a window procedure must be a lambda without captures and still has to reach
    // the text.
    static std::wstring text;
    text = argv[2];
    WNDCLASSW wc{};
    wc.lpszClassName = L"KorvaneTestClipboardManager";
    wc.lpfnWndProc = [](HWND window, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        // Shared by both messages below: whichever comes first uses up the single attempt to open
        // the clipboard, and later ones leave it alone.
        static bool opened = false;
        if (message == WM_DESTROYCLIPBOARD && !opened) {
            opened = true;
            if (OpenClipboard(nullptr)) CloseClipboard();
        }
        if (message == WM_RENDERFORMAT && wParam == CF_UNICODETEXT) {
            // Asked for the text the first time, it opens the clipboard without a window while the reader has it open.
            const bool took = !opened && OpenClipboard(nullptr);
            opened = true;
            const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
            if (HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes)) {
                memcpy(GlobalLock(block), text.c_str(), bytes);
                GlobalUnlock(block);
                // Once SetClipboardData succeeds the block belongs to the system; it is freed here
                // only when the call failed.
                if (!SetClipboardData(CF_UNICODETEXT, block)) GlobalFree(block);
            }
            // Closes only what was opened here, not the clipboard the reader holds open.
            if (took) CloseClipboard();
            return 0;
        }
        return DefWindowProcW(window, message, wParam, lParam);
    };
    RegisterClassW(&wc);
    HWND window = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    if (!window) return;
    auto promise = [] {
        SetClipboardData(CF_UNICODETEXT, nullptr);  // rendered when asked for (gives null either way)
        return true;
    };
    // On failure the helper ends without setting the event; startHelper waits on the process too,
    // so it does not sit out its full time.
    if (!(renderLate ? Nimb::writeClipboard(promise, window) : Nimb::setClipboardText(text, window))) return;
    if (HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[3])) SetEvent(ready);
    // The condition never holds, so this just serves the window's messages for 20 seconds, the
    // longest the manager lives if HelperProcess::end does not stop it sooner.
    pumpUntil([] { return false; }, std::chrono::seconds(20));
}

// The map is made on first use, so a registration during the initialisation of another file's
// statics finds it ready whatever the order.
std::map<std::wstring, std::function<void(int, wchar_t**)>>& helpers() {
    static std::map<std::wstring, std::function<void(int, wchar_t**)>> modes;
    return modes;
}

}  // namespace

// A second registration of a mode replaces the first. The result is always true, which lets a call
// initialise a static variable.
bool registerHelper(const std::wstring& mode, std::function<void(int argc, wchar_t** argv)> run) {
    helpers()[mode] = std::move(run);
    return true;
}

namespace {

std::vector<std::function<void()>>& startSteps() {
    static std::vector<std::function<void()>> steps;
    return steps;
}

}  // namespace

bool registerStartStep(std::function<void()> step) {
    startSteps().push_back(std::move(step));
    return true;
}

// Steps run in the order they were registered. A step must not register another, since growing the
// vector could move it while it is being walked.
void runStartSteps() {
    for (auto& step : startSteps()) step();
}

// Gives the process handle, which the caller must close, or null when the start failed. A handle
// says that the process started; it may have ended already or not be ready yet.
HANDLE startHelper(const std::wstring& args, const std::wstring& readyEvent) {
    // Made before the process, so that the helper's OpenEventW finds it, and manual-reset, so that
    // a signal given before the wait begins is kept.
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, readyEvent.c_str());
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring cmd = L"\"" + std::wstring(exe) + L"\" " + args;
    STARTUPINFOW si{sizeof si};
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(exe, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        const DWORD error = GetLastError();
        char text[256] = {};
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                       sizeof text, nullptr);
        fprintf(stderr, "the helper process did not start (error %lu: %s)\n", error, text);
        CloseHandle(ready);
        return nullptr;
    }
    CloseHandle(pi.hThread);
    HANDLE both[] = {ready, pi.hProcess};
    // Either handle ends the wait: the event when the helper is ready, the process when it ended
    // early. After 10 seconds the caller gets the handle anyway.
    WaitForMultipleObjects(2, both, FALSE, 10000);
    CloseHandle(ready);
    return pi.hProcess;
}

// Does not return: the process ends with the message loop, so proc has to post the quit message
// unless the parent terminates the helper.
void runHelperWindow(const wchar_t* className, WNDPROC proc, const wchar_t* cursor, int x, int y, int w, int h,
                     const wchar_t* readyEvent) {
    WNDCLASSW cls{};
    cls.lpfnWndProc = proc;
    cls.hInstance = GetModuleHandleW(nullptr);
    cls.lpszClassName = className;
    cls.hCursor = LoadCursorW(nullptr, cursor);
    RegisterClassW(&cls);
    HWND window = CreateWindowExW(WS_EX_TOPMOST, className, L"", WS_POPUP | WS_VISIBLE, x, y, w, h, nullptr, nullptr,
                                  cls.hInstance, nullptr);
    // Sends the first WM_PAINT straight to proc, ahead of the event that tells the parent the
    // window is there.
    UpdateWindow(window);
    if (HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, readyEvent)) SetEvent(ready);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    ExitProcess(0);
}

std::wstring uniqueEventName(const std::wstring& prefix) {
    static int counter = 0;
    return prefix + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++counter);
}

// Registered modes are looked up before the built-in ones and get the arguments unchecked, so each
// has to test argc itself. This runs before wmain sets up COM; a mode that needs it must do so on
// its own.
bool runAsHelper(int argc, wchar_t** argv) {
    if (argc >= 2) {
        auto found = helpers().find(argv[1]);
        if (found != helpers().end()) {
            found->second(argc, argv);
            return true;
        }
    }
    const bool renderLate = argc == 4 && std::wstring(argv[1]) == L"--manage-clipboard-late";
    if (renderLate || (argc == 4 && std::wstring(argv[1]) == L"--manage-clipboard")) {
        manageClipboard(argv, renderLate);
        return true;
    }
    if ((argc == 4 || argc == 5) && std::wstring(argv[1]) == L"--hold-clipboard") {
        HANDLE held = OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[3]);
        HWND owner = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
        bool open = false;
        // Another program may have the clipboard open for a moment: up to 100 tries, 10 ms apart,
        // about a second in all.
        for (int i = 0; i < 100 && !(open = OpenClipboard(owner)); ++i) Sleep(10);
        if (open && argc == 5) {
            const std::wstring text = argv[4];
            const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
            HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes);
            memcpy(GlobalLock(block), text.c_str(), bytes);
            GlobalUnlock(block);
            // Makes the window given to OpenClipboard the owner, which SetClipboardData below
            // relies on.
            EmptyClipboard();
            SetClipboardData(CF_UNICODETEXT, block);
            // The copy is made, and the clipboard taken again at once, before a reader told of the copy opens it.
            CloseClipboard();
            open = OpenClipboard(owner);
        }
        SetEvent(held);
        Sleep(static_cast<DWORD>(_wtoi(argv[2])));
        CloseClipboard();
        return true;
    }
    return false;
}

// Gives the program's own exit code, 2000 when it did not start, or 1000 when it ran past the
// timeout and was terminated.
DWORD runCopyOfKorvane(const std::wstring& folder, const std::wstring& args, DWORD timeoutMs) {
    std::wstring exe = folder + L"\\Korvane.exe";
    CopyFileW((moduleDir() + L"\\Korvane.exe").c_str(), exe.c_str(), FALSE);
    std::wstring cmd = L"\"" + exe + L"\" " + args;
    STARTUPINFOW si{sizeof si};
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return 2000;
    DWORD code = 1000;
    if (WaitForSingleObject(pi.hProcess, timeoutMs) == WAIT_OBJECT_0) GetExitCodeProcess(pi.hProcess, &code);
    else TerminateProcess(pi.hProcess, 1000);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return code;
}

std::wstring processTag() {
    std::wstring tag = std::to_wstring(GetCurrentProcessId());
    wchar_t sandbox[128];
    DWORD n = GetEnvironmentVariableW(L"KORVANE_TEST_TAG", sandbox, 128);
    // With a value too long for the buffer the call returns the size needed, 128 or more, and the
    // buffer is not to be read; the tag is then the process id alone.
    if (n > 0 && n < 128) tag += L"-" + std::wstring(sandbox, n);
    return tag;
}

// The folder comes without a trailing backslash; callers add their own.
std::wstring moduleDir() {
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring dir = exe;
    return dir.substr(0, dir.find_last_of(L"\\/"));
}

// The link must not exist yet: its folder is created here, empty, and then turned into the
// junction.
bool makeJunction(const std::wstring& link, const std::wstring& target) {
    if (!CreateDirectoryW(link.c_str(), nullptr)) return false;
    // Backup semantics are what lets CreateFileW open a folder at all; the other flag opens the
    // folder itself rather than what a reparse point leads to.
    HANDLE folder = CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (folder == INVALID_HANDLE_VALUE) return false;
    // The mount-point reparse buffer: tag, data length, reserved, then the offsets and lengths (bytes) of the
    // substitute name ("\??\" and the target) and the print name, both stored with a terminating zero.
    const std::wstring substitute = L"\\??\\" + target;
    // Eight words of header come first: two for the tag, one each for length and reserved, four
    // for the offsets and lengths. For the target C:\t (4 characters, substitute 8) that makes 8 +
    // 9 + 5 = 22 words.
    std::vector<WORD> words(8 + substitute.size() + 1 + target.size() + 1, 0);
    // The length leaves out the first four words: in the example (22 - 4) * 2 = 36 bytes.
    const WORD dataLength = WORD((words.size() - 4) * 2);
    *reinterpret_cast<DWORD*>(words.data()) = IO_REPARSE_TAG_MOUNT_POINT;
    words[2] = dataLength;
    words[4] = 0;
    words[5] = WORD(substitute.size() * 2);
    // The print name starts after the substitute and its zero, which the substitute's length does
    // not count: in the example length 16, offset 18.
    words[6] = WORD((substitute.size() + 1) * 2);
    words[7] = WORD(target.size() * 2);
    std::copy(substitute.begin(), substitute.end(), words.begin() + 8);
    std::copy(target.begin(), target.end(), words.begin() + 8 + substitute.size() + 1);
    DWORD returned = 0;
    bool ok = DeviceIoControl(folder, FSCTL_SET_REPARSE_POINT, words.data(), DWORD(words.size() * 2), nullptr, 0,
                              &returned, nullptr);
    CloseHandle(folder);
    if (!ok) RemoveDirectoryW(link.c_str());
    return ok && (GetFileAttributesW(link.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT);
}

namespace {
bool isExplorerWindow(HWND w) {
    wchar_t cls[32] = {};
    GetClassNameW(w, cls, 32);
    const std::wstring kind = cls;
    return kind == L"ExploreWClass" || kind == L"CabinetWClass" || kind == L"ExplorerWClass";  // the last Wine's
}
}  // namespace

// Posts the close and returns at once; the windows may still be there for a while.
void closeExplorerWindows() {
    EnumWindows(
        [](HWND w, LPARAM) -> BOOL {
            if (isExplorerWindow(w)) PostMessageW(w, WM_CLOSE, 0, 0);
            return TRUE;
        },
        0);
}

// The name may stand anywhere in the title, so a window showing a longer name that contains it
// matches too.
bool explorerShows(const std::wstring& folderName, std::chrono::milliseconds timeout) {
    return pumpUntil(
        [&] {
            struct Search {
                const std::wstring* name;
                bool found;
            } search{&folderName, false};
            EnumWindows(
                [](HWND w, LPARAM param) -> BOOL {
                    auto* s = reinterpret_cast<Search*>(param);
                    wchar_t title[512] = {};
                    if (isExplorerWindow(w) && GetWindowTextW(w, title, 512) > 0 &&
                        std::wstring(title).find(*s->name) != std::wstring::npos)
                        s->found = true;
                    // Returning FALSE stops the enumeration at the first match.
                    return !s->found;
                },
                LPARAM(&search));
            return search.found;
        },
        timeout);
}

// Names without their path, subfolders left out, in the order the file system gives them; empty
// also when the folder cannot be read.
std::vector<std::wstring> filesIn(const std::wstring& folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(data.cFileName);
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return names;
}

// True means that the shell was started, not that the command succeeded: nothing waits for it
// here. Outside Wine ntdll has no such export, and the answer is false.
bool startHostShell(const std::string& command) {
    using Spawn = LONG(CDECL*)(char* const*, int);
    static const auto spawn = reinterpret_cast<Spawn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "__wine_unix_spawnvp")));
    if (!spawn) return false;
    // Copies, because argv takes pointers to writable characters.
    std::string shell = "/bin/sh", flag = "-c", line = command;
    char* argv[] = {shell.data(), flag.data(), line.data(), nullptr};
    return spawn(argv, 0) == 0;
}

}  // namespace TestUtil
