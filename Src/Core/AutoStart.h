#pragma once
// Starting with the user's logon: a value under the Run key, or, when the program runs as administrator, the
// scheduled task "Korvane" (a Run entry cannot start an elevated process without a prompt).
#include <string>

// Runs an executable hidden and waits up to 15 s: its exit code, -2 when it is still running (left so), -1 when
// it cannot be started.
int runHiddenProcess(const std::wstring& exePath, const std::wstring& arguments);
std::wstring xmlEscape(const std::wstring& text);
// schtasks.exe in the system folder; empty when that folder cannot be read (it is then not run at all, so a
// program of that name in the current folder is never started).
std::wstring schtasksPath();
// The string SID of the process user; empty on failure.
std::wstring currentUserSid();
// The task definition with the user's SID and the executable's path filled in (both XML-escaped).
std::wstring buildAutoStartTaskXml(const std::wstring& sid, const std::wstring& exePath);

constexpr wchar_t kRunKeyPath[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr wchar_t kAutoStartName[] = L"Korvane";
