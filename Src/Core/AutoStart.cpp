/*
 * Turns starting at logon on and off for the current user, and keeps the system entry, the config
 * and the local state in step. Setting::setAutoStart does the work: it removes both kinds of
 * entry, adds a Run value or a logon task, then stores the flag and the executable's path. The
 * administrator switch and the path check both go back through it when the entry has to be made
 * anew. A task is deleted by running schtasks.exe but created over COM from the XML template.
 */
#include "Core/AutoStart.h"

#include <windows.h>
#include <sddl.h>
#include <taskschd.h>

#include <cwchar>
#include <vector>

#include "Core/AppContext.h"
#include "Core/Setting.h"
#include "Nimb/Files.h"

namespace {

// @SID@ stands here twice and @EXE@ once; buildAutoStartTaskXml fills them in. HighestAvailable is
// what gives the program its elevated rights at logon, and PT0S means no time limit, so the
// scheduler does not end a program that runs all day.
constexpr wchar_t kTaskXml[] =
    L"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n"
    L"<Task version=\"1.2\" xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">\n"
    L"  <RegistrationInfo>\n"
    L"    <Description>Korvane 开机自启</Description>\n"
    L"    <URI>\\Korvane</URI>\n"
    L"  </RegistrationInfo>\n"
    L"  <Triggers>\n"
    L"    <LogonTrigger>\n"
    L"      <Enabled>true</Enabled>\n"
    L"      <UserId>@SID@</UserId>\n"
    L"    </LogonTrigger>\n"
    L"  </Triggers>\n"
    L"  <Principals>\n"
    L"    <Principal id=\"Author\">\n"
    L"      <UserId>@SID@</UserId>\n"
    L"      <LogonType>InteractiveToken</LogonType>\n"
    L"      <RunLevel>HighestAvailable</RunLevel>\n"
    L"    </Principal>\n"
    L"  </Principals>\n"
    L"  <Settings>\n"
    L"    <MultipleInstancesPolicy>IgnoreNew</MultipleInstancesPolicy>\n"
    L"    <DisallowStartIfOnBatteries>false</DisallowStartIfOnBatteries>\n"
    L"    <StopIfGoingOnBatteries>false</StopIfGoingOnBatteries>\n"
    L"    <AllowHardTerminate>true</AllowHardTerminate>\n"
    L"    <StartWhenAvailable>false</StartWhenAvailable>\n"
    L"    <RunOnlyIfNetworkAvailable>false</RunOnlyIfNetworkAvailable>\n"
    L"    <IdleSettings>\n"
    L"      <StopOnIdleEnd>false</StopOnIdleEnd>\n"
    L"      <RestartOnIdle>false</RestartOnIdle>\n"
    L"    </IdleSettings>\n"
    L"    <AllowStartOnDemand>true</AllowStartOnDemand>\n"
    L"    <Enabled>true</Enabled>\n"
    L"    <Hidden>false</Hidden>\n"
    L"    <RunOnlyIfIdle>false</RunOnlyIfIdle>\n"
    L"    <WakeToRun>false</WakeToRun>\n"
    L"    <ExecutionTimeLimit>PT0S</ExecutionTimeLimit>\n"
    L"    <Priority>7</Priority>\n"
    L"  </Settings>\n"
    L"  <Actions Context=\"Author\">\n"
    L"    <Exec>\n"
    L"      <Command>@EXE@</Command>\n"
    L"      <Arguments>--auto-start</Arguments>\n"
    L"    </Exec>\n"
    L"  </Actions>\n"
    L"</Task>\n";
// Counts the characters without the terminating zero. Any edit of the template, even one blank,
// stops the build until the number is changed with it.
static_assert(sizeof(kTaskXml) / sizeof(wchar_t) - 1 == 1465, "the task definition");

// The returned object shares its data with config, so an Insert on the result lands in the
// document. A "common" that is missing or not an object is replaced by an empty one.
Rt::JsonObject commonSection(Rt::JsonObject& config) {
    const Rt::JsonValue* v = config.find(L"common");
    if (v && v->ValueType() == Rt::JsonValueType::Object) return v->GetObject();
    Rt::JsonObject created;
    config.Insert(L"common", created);
    return created;
}

void deleteRunValue() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kRunKeyPath, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
    RegDeleteValueW(key, kAutoStartName);
    RegCloseKey(key);
}

void writeRunValue(const std::wstring& command) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kRunKeyPath, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
    // The size is in bytes and includes the terminating zero: a command of 10 characters gives 22.
    RegSetValueExW(key, kAutoStartName, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                   DWORD((command.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
}

// Blocks the caller until schtasks ends, at most 15 s. The exit code is dropped, so deleting a
// task that does not exist is no error.
void runSchtasks(const std::wstring& arguments) {
    std::wstring exe = schtasksPath();
    if (!exe.empty()) runHiddenProcess(exe, arguments);
}

// Registers the task through the Task Scheduler's own interface: the definition goes over as text, with no file that
// another process could swap before the scheduler reads it.
void registerTask(const std::wstring& exePath) {
    std::wstring sid = currentUserSid();
    if (sid.empty()) return;
    std::wstring xml = buildAutoStartTaskXml(sid, exePath);
    ITaskService* service = nullptr;
    ITaskFolder* folder = nullptr;
    IRegisteredTask* task = nullptr;
    BSTR root = SysAllocString(L"\\"), name = SysAllocString(kAutoStartName), definition = SysAllocString(xml.c_str());
    VARIANT none{};
    VariantInit(&none);
    // Kept apart from hr because it decides about CoUninitialize: S_FALSE (already initialised on
    // this thread) is a success that must be balanced, while RPC_E_CHANGED_MODE is a failure that
    // must not be, though COM can still be used.
    HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    HRESULT hr = CoCreateInstance(__uuidof(TaskScheduler), nullptr, CLSCTX_INPROC_SERVER, __uuidof(ITaskService),
                                  reinterpret_cast<void**>(&service));
    // Four empty variants mean the local machine and the caller's own identity. Each step runs
    // only after the one before succeeded, so hr ends up holding the first failure.
    if (SUCCEEDED(hr)) hr = service->Connect(none, none, none, none);
    if (SUCCEEDED(hr)) hr = service->GetFolder(root, &folder);
    if (SUCCEEDED(hr))
        hr = folder->RegisterTask(name, definition, TASK_CREATE_OR_UPDATE, none, none, TASK_LOGON_INTERACTIVE_TOKEN,
                                  none, &task);
    if (FAILED(hr)) {
        wchar_t line[80];
        swprintf(line, 80, L"[Korvane] the autostart task was not registered (0x%08lX)\n", static_cast<unsigned long>(hr));
        OutputDebugStringW(line);
    }
    // The interfaces have to be released before CoUninitialize; those that no step reached are
    // still null.
    if (task) task->Release();
    if (folder) folder->Release();
    if (service) service->Release();
    SysFreeString(root);
    SysFreeString(name);
    SysFreeString(definition);
    if (SUCCEEDED(com)) CoUninitialize();
}

}  // namespace

int runHiddenProcess(const std::wstring& exePath, const std::wstring& arguments) {
    if (exePath.empty()) return -1;
    // CreateProcessW may write into the command line, so it gets a string of its own instead of
    // the caller's constant one.
    std::wstring commandLine = exePath + L" " + arguments;
    STARTUPINFOW si{sizeof si};
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(exePath.c_str(), commandLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                        nullptr, &si, &pi))
        return -1;
    // Stays -2 when the wait times out. Closing the handles below does not end the process.
    int result = -2;
    if (WaitForSingleObject(pi.hProcess, 15000) == WAIT_OBJECT_0) {
        DWORD code = 0;
        GetExitCodeProcess(pi.hProcess, &code);
        result = int(code);
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return result;
}

// Works in one pass over the source, so the ampersand of an inserted entity is not escaped again:
// R&D becomes R&amp;D.
std::wstring xmlEscape(const std::wstring& text) {
    std::wstring out;
    for (wchar_t c : text) {
        switch (c) {
            case L'"': out += L"&quot;"; break;
            case L'&': out += L"&amp;"; break;
            case L'\'': out += L"&apos;"; break;
            case L'<': out += L"&lt;"; break;
            case L'>': out += L"&gt;"; break;
            default: out += c;
        }
    }
    return out;
}

std::wstring schtasksPath() {
    wchar_t folder[260];
    // On success the result is the length without the zero; with too small a buffer it is the size
    // needed. Anything above 259 therefore means that the folder was not written.
    UINT n = GetSystemDirectoryW(folder, 260);
    if (n == 0 || n > 259) return {};
    std::wstring path(folder, n);
    if (path.back() != L'\\') path += L'\\';
    return path + L"schtasks.exe";
}

std::wstring currentUserSid() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
    DWORD size = 0;
    // This call is meant to fail and only reports the size needed. If size is still 0 afterwards,
    // the second call is skipped and the result stays empty.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    std::wstring out;
    if (size && GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
        LPWSTR text = nullptr;
        if (ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text) && text) {
            out = text;
            LocalFree(text);
        }
    }
    CloseHandle(token);
    return out;
}

std::wstring buildAutoStartTaskXml(const std::wstring& sid, const std::wstring& exePath) {
    std::wstring xml = kTaskXml;
    const std::wstring sidText = xmlEscape(sid);
    // The search goes on behind the inserted text, so that text is not scanned again.
    for (size_t at = xml.find(L"@SID@"); at != std::wstring::npos; at = xml.find(L"@SID@", at + sidText.size()))
        xml.replace(at, 5, sidText);
    // Filled in after the SID, so a path that happens to contain @SID@ is left as it is.
    size_t exe = xml.find(L"@EXE@");
    if (exe != std::wstring::npos) xml.replace(exe, 5, xmlEscape(exePath));
    return xml;
}

// ---- Setting

void Setting::setAutoStart(bool enable) {
    // Both kinds are removed whatever is wanted now; after a change of the administrator setting
    // the entry of the other kind would otherwise remain beside the new one.
    deleteRunValue();
    runSchtasks(L"/Delete /TN \"Korvane\" /F");

    std::wstring exe = ownExePath();
    if (enable) {
        // The built-in Administrator gets the Run value even with the administrator setting on.
        // The path is quoted because it may hold blanks.
        if (!getRunAsAdmin() || isBuiltinAdministrator()) writeRunValue(L"\"" + exe + L"\" --auto-start");
        else registerTask(exe);
    }

    commonSection(configDoc).Insert(L"autoStart", Rt::JsonValue::CreateBooleanValue(enable));
    storeAutoStartExe(enable ? exe : std::wstring());
    saveConfig();
}

void Setting::storeAutoStartExe(const std::wstring& exe) {
    std::lock_guard lock(localStateMutex);
    // A local.json that exists but cannot be read now is left alone rather than written over.
    std::wstring text;
    if (fileExists(localPath()) && !readTextFile(localPath(), text)) return;
    // The lock covers loading and saving, so the other members of the document go back as they
    // were read. A "state" that is not an object is started anew.
    Rt::JsonObject doc = loadLocal();
    const Rt::JsonValue* v = doc.find(L"state");
    Rt::JsonObject state = v && v->ValueType() == Rt::JsonValueType::Object ? v->GetObject() : Rt::JsonObject();
    state.Insert(L"autoStartExe", Rt::JsonValue::CreateStringValue(exe));
    doc.Insert(L"state", state);
    saveLocal(doc);
}

// The new choice must be stored before setAutoStart runs, since that reads it through
// getRunAsAdmin to choose between the Run value and the task.
void Setting::setRunAsAdmin(bool on) {
    if (isBuiltinAdministrator()) return;
    commonSection(configDoc).Insert(L"runAsAdmin", Rt::JsonValue::CreateBooleanValue(on));
    saveConfig();
    if (getAutoStart()) setAutoStart(true);
}

void Setting::syncAutoStartExe() {
    if (!getAutoStart()) return;
    std::wstring exe = ownExePath();
    if (exe.empty()) return;
    std::wstring stored = getAutoStartExe();
    // Catches a program that was moved: stored C:\A\x.exe, now running as D:\A\x.exe, makes the
    // entry anew. A difference in letter case alone does not, but a missing stored path does.
    if (stored.empty() || _wcsicmp(stored.c_str(), exe.c_str()) != 0) setAutoStart(true);
}
