/*
 * Runs command lines of the host system from a program under Wine, through functions that only
 * Wine's own DLLs export. Paths are translated and quoted for the shell, and the output and exit
 * code come back through files in a scratch folder that lasts as long as the call.
 */
#include "HostTools.h"

#include <windows.h>

#include <cstdlib>
#include <vector>

#include "Support/TestUtil.h"

namespace HostTools {

namespace {

using UnixSpawn = LONG(CDECL*)(char* const*, int);
using UnixFileName = char*(CDECL*)(LPCWSTR);

// Gives null where the module lacks the export, which is how callers notice that Wine is absent.
template <class F>
F wineExport(const wchar_t* module, const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(module), name)));
}

}  // namespace

bool available() {
    return wineExport<UnixSpawn>(L"ntdll.dll", "__wine_unix_spawnvp") != nullptr &&
           wineExport<UnixFileName>(L"kernel32.dll", "wine_get_unix_file_name") != nullptr;
}

std::string hostPath(const std::wstring& path) {
    auto toUnix = wineExport<UnixFileName>(L"kernel32.dll", "wine_get_unix_file_name");
    if (!toUnix) return {};
    char* unix = toUnix(path.c_str());
    std::string out = unix ? unix : "";
    HeapFree(GetProcessHeap(), 0, unix);
    return out;
}

std::string shellPath(const std::wstring& path) {
    std::string out = "'";
    // A quote inside the path closes the string, adds an escaped quote and reopens it: a'b becomes
    // 'a'\''b'.
    for (char c : hostPath(path)) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

Result run(const std::string& command) {
    Result result;
    auto spawn = wineExport<UnixSpawn>(L"ntdll.dll", "__wine_unix_spawnvp");
    if (!spawn) return result;
    TestUtil::TempDir scratch;
    const std::wstring output = scratch.file(L"output"), code = scratch.file(L"code");
    // The exit code goes through a file: the spawn reports only whether the shell itself ran.
    std::string script = "(" + command + ") >" + shellPath(output) + " 2>&1; echo $? >" + shellPath(code);
    std::vector<char*> argv = {const_cast<char*>("/bin/sh"), const_cast<char*>("-c"), script.data(), nullptr};
    spawn(argv.data(), 1);
    std::string codeText = TestUtil::readFileBytes(code);
    // Without a written exit code the shell never ran, so the code stays -1.
    if (codeText.empty()) return result;
    result.code = std::atoi(codeText.c_str());
    result.output = TestUtil::readFileBytes(output);
    return result;
}

}  // namespace HostTools
