/*
 * Connects the toolkit's host hooks to the current AppContext, passes idle-release requests and
 * the final plugin unload to featureLaunch(), and handles quitting and relaunching. The shared
 * state is AppContext::instance: without it, posts are refused, idle-release and quit requests do
 * nothing, and a restart command line carries over no earlier arguments. restartElevated ties the
 * relaunch steps together: build the parameters, start the new process, then quit this one.
 */
#include "Core/AppContext.h"

#include <shellapi.h>

#include <vector>

#include "Core/FeatureLaunch.h"
#include "Nimb/Files.h"
#include "Nimb/Host.h"

AppContext* AppContext::instance = nullptr;
bool autoQuitMode = false;
std::unique_ptr<RunGuard> runGuard;

// Runs when runGuard is reset or, failing that, at static destruction, so what featureLaunch()
// returns must still be usable then.
RunGuard::~RunGuard() { featureLaunch().unloadPlugin(); }

void AppContext::scheduleIdleRelease(DWORD delayMs) {
    if (AppContext::instance) featureLaunch().scheduleIdleRelease(delayMs);
}

AppContext::AppContext() {
    Nimb::HostHooks& host = Nimb::host();
    // The instance is read when a task is posted, not when the hook is set, so a false result
    // tells the caller that the task was not queued.
    host.post = [](std::function<void()> task) {
        return AppContext::instance && AppContext::instance->dispatcherQueue &&
               AppContext::instance->dispatcherQueue->TryEnqueue(std::move(task));
    };
    host.openWindows = []() -> std::vector<Nimb::WinBase*>* {
        return AppContext::instance ? &AppContext::instance->windows : nullptr;
    };
}

void quitApplication() {
    if (!AppContext::instance) return;
    AppContext::instance->exitEvent.invoke();
    PostQuitMessage(0);
}

// ---- relaunch

namespace {

// One argument as the command-line parser reads it back: unchanged unless it is empty or holds a blank or a
// quote; then quoted, with quotes escaped and the backslashes before them (and at the end) doubled.
std::wstring quoteArgument(const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // For n backslashes before a quote, 2n+1 are written: n pairs that read back as n, and one
        // that escapes the quote. Before other characters they stay as they are.
        if (c == L'"') out.append(backslashes * 2 + 1, L'\\');
        else out.append(backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

}  // namespace

std::wstring buildRestartArgs(bool elevated) {
    std::wstring out;
    if (AppContext* app = AppContext::instance) {
        for (auto& [key, value] : app->args) {
            // Both are decided anew for this relaunch; copying them would pass on an old process
            // id or an elevation flag not asked for.
            if (key == L"--elevated" || key == L"--wait-pid") continue;
            out += L" " + quoteArgument(value == L"true" ? key : key + L"=" + value);
        }
    }
    if (elevated) out += L" --elevated";
    out += L" --wait-pid=" + std::to_wstring(GetCurrentProcessId());
    return out;
}

bool relaunchElevated(const std::wstring& parameters) {
    std::wstring exe = ownExePath();
    // Must live until ShellExecuteExW returns, because info holds a pointer into it.
    SHELLEXECUTEINFOW info{sizeof info};
    info.lpVerb = L"runas";
    info.lpFile = exe.c_str();
    info.lpParameters = parameters.c_str();
    info.nShow = SW_SHOWNORMAL;
    return ShellExecuteExW(&info) != FALSE;
}

bool restartElevated() {
    if (!relaunchElevated(buildRestartArgs(true))) return false;
    quitApplication();
    return true;
}

bool isProcessElevated() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    // A failed query counts as not elevated.
    bool elevated = GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) &&
                    elevation.TokenIsElevated != 0;
    CloseHandle(token);
    return elevated;
}

bool isBuiltinAdministrator() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    bool builtin = false;
    // The SID lies inside buffer, so it is read before the buffer goes out of scope. A size of 0
    // from the first call skips the check and gives false.
    if (size && GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
        PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
        if (IsValidSid(sid)) {
            UCHAR count = *GetSidSubAuthorityCount(sid);
            builtin = count >= 4 && *GetSidSubAuthority(sid, count - 1) == DOMAIN_USER_RID_ADMIN;
        }
    }
    CloseHandle(token);
    return builtin;
}
