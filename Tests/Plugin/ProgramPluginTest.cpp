// Korvane.exe itself with the test plug-in in plugin\dorn beside it, run as this test's debuggee so that the test
// reads its debugger output: the introduction on the first start, a silent second start, and the one log line
// without a plug-in.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cwctype>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Core/TextFile.h"
#include "Nimb/Files.h"
#include "Support/ComponentTestSupport.h"
#include "Support/ProgramRun.h"
#include "Support/TestUtil.h"

namespace {

bool hasVisibleWindow(DWORD pid) {
    struct Search {
        DWORD pid;
        bool found;
    } search{pid, false};
    EnumWindows(
        [](HWND hwnd, LPARAM param) -> BOOL {
            auto* s = reinterpret_cast<Search*>(param);
            DWORD owner = 0;
            GetWindowThreadProcessId(hwnd, &owner);
            if (owner == s->pid && IsWindowVisible(hwnd)) s->found = true;
            return !s->found;
        },
        LPARAM(&search));
    return search.found;
}

// Runs the program as a debuggee until done(lines of debugger output so far) holds once one of its windows is
// shown (or at once, without untilWindow), or 120 s passed; then ends it. Returns the lines.
std::vector<std::wstring> runAndReadDebugOutput(const std::wstring& exe, const std::wstring& args,
                                                const std::function<bool(const std::vector<std::wstring>&)>& done,
                                                bool untilWindow = true) {
    std::vector<std::wstring> lines;
    std::wstring cmd = L"\"" + exe + L"\" " + args, pending;
    STARTUPINFOW si{sizeof si};
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, DEBUG_ONLY_THIS_PROCESS, nullptr, nullptr,
                        &si, &pi)) {
        ADD_FAILURE() << "CreateProcessW failed: " << GetLastError();
        return lines;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    bool ending = false;
    for (;;) {
        DEBUG_EVENT ev{};
        if (!WaitForDebugEvent(&ev, 100)) {
            if (!ending && ((done(lines) && (!untilWindow || hasVisibleWindow(pi.dwProcessId))) ||
                            std::chrono::steady_clock::now() > deadline)) {
                TerminateProcess(pi.hProcess, 0);
                ending = true;
            }
            continue;
        }
        DWORD status = DBG_CONTINUE;
        switch (ev.dwDebugEventCode) {
        case OUTPUT_DEBUG_STRING_EVENT: {
            const auto& s = ev.u.DebugString;
            SIZE_T read = 0;
            if (s.fUnicode) {
                std::wstring text(s.nDebugStringLength, L'\0');
                ReadProcessMemory(pi.hProcess, s.lpDebugStringData, text.data(), text.size() * sizeof(wchar_t), &read);
                pending += text.c_str();
            } else {
                std::string text(s.nDebugStringLength, '\0');
                ReadProcessMemory(pi.hProcess, s.lpDebugStringData, text.data(), text.size(), &read);
                for (char c : std::string(text.c_str())) pending += wchar_t(static_cast<unsigned char>(c));
            }
            for (size_t lf; (lf = pending.find(L'\n')) != std::wstring::npos; pending.erase(0, lf + 1))
                lines.push_back(pending.substr(0, lf));
            break;
        }
        case EXCEPTION_DEBUG_EVENT:
            if (ev.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT) status = DBG_EXCEPTION_NOT_HANDLED;
            break;
        case CREATE_PROCESS_DEBUG_EVENT:
            if (ev.u.CreateProcessInfo.hFile) CloseHandle(ev.u.CreateProcessInfo.hFile);
            break;
        case LOAD_DLL_DEBUG_EVENT:
            if (ev.u.LoadDll.hFile) CloseHandle(ev.u.LoadDll.hFile);
            break;
        default:
            break;
        }
        bool exited = ev.dwDebugEventCode == EXIT_PROCESS_DEBUG_EVENT;
        ContinueDebugEvent(ev.dwProcessId, ev.dwThreadId, status);
        if (exited) break;
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return lines;
}

std::vector<std::wstring> pluginLines(const std::vector<std::wstring>& lines) {
    std::vector<std::wstring> out;
    for (const auto& line : lines)
        if (line.rfind(L"[KorvanePlugin] ", 0) == 0) out.push_back(line);
    return out;
}

bool contains(const std::vector<std::wstring>& lines, const std::wstring& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

}  // namespace

TEST(ProgramPlugin, FirstStartIntroducesThePluginTheNextStartsSilently) {
    TestUtil::TempDir dir;
    std::wstring exe = dir.file(L"Korvane.exe"), dorn = dir.file(L"plugin\\dorn");
    ASSERT_TRUE(CopyFileW((TestUtil::moduleDir() + L"\\Korvane.exe").c_str(), exe.c_str(), FALSE));
    CreateDirectoryW(dir.file(L"plugin").c_str(), nullptr);
    CreateDirectoryW(dorn.c_str(), nullptr);
    ASSERT_TRUE(CopyFileW((TestUtil::moduleDir() + L"\\test_dorn.dll").c_str(), (dorn + L"\\dorn.dll").c_str(), FALSE));
    TestUtil::sealComponents(dorn);  // Korvane.exe runs elevated under Wine
    // Portable mode: config.json beside the program.
    TestUtil::writeFileBytes(dir.file(L"config.json"), "{\"features\":{}}");
    const std::wstring loaded = L"[KorvanePlugin] dorn plugin loaded";
    auto untilLoaded = [&](const std::vector<std::wstring>& lines) { return contains(lines, loaded); };

    std::vector<std::wstring> first = pluginLines(runAndReadDebugOutput(exe, L"--auto-quit=true", untilLoaded));
    EXPECT_EQ(first, std::vector<std::wstring>{loaded});
    std::string calls = TestUtil::readFileBytes(dorn + L"\\calls.txt");
    EXPECT_EQ(calls, "init 6 1\ncommand dorn.intro\n");
    std::wstring config;
    ASSERT_TRUE(readTextFile(dir.file(L"config.json"), config));
    config.erase(std::remove_if(config.begin(), config.end(), iswspace), config.end());
    EXPECT_NE(config.find(L"\"dorn.install_seen\":true"), std::wstring::npos);

    std::vector<std::wstring> second = pluginLines(runAndReadDebugOutput(exe, L"--auto-quit=true", untilLoaded));
    EXPECT_EQ(second, (std::vector<std::wstring>{L"[KorvanePlugin] dorn plugin started silently", loaded}));

    // Without the dorn folder: one line, and the program goes on to its window.
    DeleteFileW((dorn + L"\\dorn.dll").c_str());
    DeleteFileW((dorn + L"\\calls.txt").c_str());
    RemoveDirectoryW(dorn.c_str());
    const std::wstring absent = L"[KorvanePlugin] dorn.dll not installed";
    std::vector<std::wstring> third = pluginLines(runAndReadDebugOutput(
        exe, L"--auto-quit=true", [&](const std::vector<std::wstring>& lines) { return contains(lines, absent); }));
    EXPECT_EQ(third, std::vector<std::wstring>{absent});
}

// A plug-in that crashes or hangs the program while it starts, or later in a command: the person starts the program
// again (after ending the hung one), and this time it starts without calling into the plug-in and says which call
// went wrong.
TEST(ProgramPlugin, APluginThatCrashedOrHungTheProgramIsNotStartedAgain) {
    const struct {
        const wchar_t* fault;
        bool toggle;  // runs resident and the person presses the plug-in's hotkey (F9)
        const char* calls;
        const wchar_t* skipped;
    } cases[] = {
        {L"crash-init", false, "init 6 1\n", L"[KorvanePlugin] dorn plugin failed to start last time"},
        {L"hang-init", false, "init 6 1\n", L"[KorvanePlugin] dorn plugin failed to start last time"},
        {L"crash-command", true, "init 6 1\ncommand dorn.toggle\n",
         L"[KorvanePlugin] dorn plugin crashed in its last call (command dorn.toggle); not started again"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.fault, c.fault + wcslen(c.fault)));
        TestUtil::TempDir dir;
        std::wstring exe = dir.file(L"Korvane.exe"), dorn = dir.file(L"plugin\\dorn");
        ASSERT_TRUE(CopyFileW((TestUtil::moduleDir() + L"\\Korvane.exe").c_str(), exe.c_str(), FALSE));
        ASSERT_EQ(SHCreateDirectoryExW(nullptr, dorn.c_str(), nullptr), ERROR_SUCCESS);
        ASSERT_TRUE(
            CopyFileW((TestUtil::moduleDir() + L"\\test_dorn.dll").c_str(), (dorn + L"\\dorn.dll").c_str(), FALSE));
        TestUtil::sealComponents(dorn);
        TestUtil::writeFileBytes(dorn + L"\\" + c.fault, "");
        TestUtil::writeFileBytes(dir.file(L"config.json"),
                                 "{\"features\":{\"dorn.install_seen\":true},\"shortcutKey\":{\"dorn_toggle\":\"F9\"}}");
        // A key reaches the hotkeys only through a window of the desktop in front: a window of the test, clicked.
        std::optional<ProgramRun::PatternScreen> front;
        if (c.toggle) front.emplace();
        bool pressed = false;
        auto allCalled = [&](const std::vector<std::wstring>&) {
            if (c.toggle && !pressed && ProgramRun::waitHotkeyHeld(VK_F9, 0))
                pressed = ProgramRun::click({960, 540}) && ProgramRun::key("F9");
            return TestUtil::readFileBytes(dorn + L"\\calls.txt") == c.calls;
        };
        runAndReadDebugOutput(exe, c.toggle ? L"" : L"--auto-quit=true", allCalled, false);
        EXPECT_EQ(TestUtil::readFileBytes(dorn + L"\\calls.txt"), c.calls);

        std::vector<std::wstring> again = pluginLines(runAndReadDebugOutput(
            exe, L"--auto-quit=true", [&](const std::vector<std::wstring>& lines) { return contains(lines, c.skipped); }));
        EXPECT_EQ(again, std::vector<std::wstring>{c.skipped});
        EXPECT_EQ(TestUtil::readFileBytes(dorn + L"\\calls.txt"), c.calls);  // not called again
    }
}
