#pragma once
// Helpers shared by the tests: scratch folders, message pumping and files.
#include <windows.h>

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace TestUtil {

// A fresh empty folder under the temporary folder, removed with its content when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::wstring& path() const { return path_; }
    std::wstring file(const std::wstring& name) const { return path_ + L"\\" + name; }

private:
    std::wstring path_;
};

// Runs the thread's message loop until done() is true or the time-out passes; returns done().
// Makes the icon font the program ships beside it known to the toolkit, once per test program.
void addIconFont();

bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(30));
// Runs the messages until the tasks queued for the UI so far have run (a task queued after them has); false when
// nothing can be queued or the time runs out.
bool runQueued(std::chrono::milliseconds timeout = std::chrono::seconds(30));
void writeFileBytes(const std::wstring& path, const std::string& bytes);
std::string readFileBytes(const std::wstring& path);
// A helper process that is ended, and waited for, when this goes out of scope (or at end()).
class HelperProcess {
public:
    explicit HelperProcess(HANDLE process = nullptr) : process_(process) {}
    HelperProcess(HelperProcess&& other) noexcept : process_(std::exchange(other.process_, nullptr)) {}
    HelperProcess& operator=(HelperProcess&& other) noexcept;
    ~HelperProcess() { end(); }
    explicit operator bool() const { return process_ != nullptr; }
    void end();

private:
    HANDLE process_;
};

// Starts this test program again as a helper that opens the clipboard, keeps it open for ms and exits; with a text,
// it first copies that text and opens the clipboard again at once (a program that holds it right after its copy).
// Returns once the clipboard is held; the handle is the helper process.
HANDLE holdClipboardInOtherProcess(unsigned ms, const std::wstring& text = L"");
// Starts this test program again as a clipboard manager that owns the text and, told once that another program
// empties the clipboard, opens it without a window then (under Wine that takes the open clipboard over). With
// renderLate it gives the text only when a reader asks for it, and the first time opens the clipboard the same way
// in the middle of that read. Returns once it owns the text (empty when it did not start); the helper lives 20 s
// unless ended.
HelperProcess manageClipboardInOtherProcess(const std::wstring& text, bool renderLate = false);
// Run by the test main before GoogleTest: true when this process is such a helper (it has then done its job).
bool runAsHelper(int argc, wchar_t** argv);
// Adds a helper mode to this test program: when argv[1] is mode, run(argc, argv) runs instead of the tests.
// Call it from a static initialiser of the test file that needs the helper.
bool registerHelper(const std::wstring& mode, std::function<void(int argc, wchar_t** argv)> run);
// Adds a step that the test main runs before the tests start (after COM is initialised): for the set-up that a
// part of the test support needs in every program that links it. Call it from a static initialiser.
bool registerStartStep(std::function<void()> step);
// Run by the test main: the steps registered so far, in order.
void runStartSteps();
// Starts this test program again with the arguments (a helper mode and its arguments). Returns once the helper has
// set the event named readyEvent, or has ended, or after 10 s; the handle is the helper process.
HANDLE startHelper(const std::wstring& args, const std::wstring& readyEvent);
// For a helper mode: shows a top-most popup window of the class (registered here with proc and the cursor) at
// (x, y), w x h, sets the event named readyEvent, runs its messages and ends the process.
[[noreturn]] void runHelperWindow(const wchar_t* className, WNDPROC proc, const wchar_t* cursor, int x, int y, int w,
                                  int h, const wchar_t* readyEvent);
// A name for a named event that no other process of the test run uses.
std::wstring uniqueEventName(const std::wstring& prefix);
// A tag of this process that no other process of the test run has, also in another sandbox of the test command
// (process ids repeat across wineservers): for names of files outside the Wine prefix, such as under /tmp.
std::wstring processTag();
// Folder of the running test program (the build folder, where Korvane.exe is too).
std::wstring moduleDir();

// Starts a command of the host's shell (/bin/sh -c) through Wine's spawn of host programs, without waiting for it;
// false when it could not be started. (CreateProcess of a host program is not used: after the spawn Wine 8 resumes
// and closes a thread handle it never set, so a stale value closes whatever handle of the caller has it now; here
// that was once the COM classes key, and every later WIC call of the test process failed.)
bool startHostShell(const std::string& command);
// Runs a copy of Korvane.exe placed in folder (so that its logs land there) with the arguments; its exit code, 1000
// when it did not end within timeoutMs, 2000 when it did not start.
DWORD runCopyOfKorvane(const std::wstring& folder, const std::wstring& args, DWORD timeoutMs = 120000);
// Names of the files (not folders) in a folder.
std::vector<std::wstring> filesIn(const std::wstring& folder);
// Makes a junction (a mount-point reparse point) at link, a folder that does not exist yet, pointing at target.
bool makeJunction(const std::wstring& link, const std::wstring& target);
// Asks the Explorer windows that a test opened (to show a file) to close.
void closeExplorerWindows();
// Waits until an Explorer window whose title holds the folder's name shows; false after the time-out.
bool explorerShows(const std::wstring& folderName, std::chrono::milliseconds timeout = std::chrono::seconds(30));

// For its scope, a setting that only tests change holds another value (a pause between tries, a wait).
template <typename T>
class ScopedValue {
public:
    ScopedValue(T& setting, T value) : setting_(setting), saved_(std::exchange(setting, value)) {}
    ~ScopedValue() { setting_ = saved_; }
    ScopedValue(const ScopedValue&) = delete;
    ScopedValue& operator=(const ScopedValue&) = delete;

private:
    T& setting_;
    T saved_;
};

}  // namespace TestUtil
