#include "App/DelayLoad.h"

#include <delayimp.h>

#include <cstring>
#include <string>

namespace {

// What a function of a missing library returns, by the library's convention: an HRESULT, an NTSTATUS, or zero
// (FALSE, a null handle) with the last error set.
HRESULT WINAPI missingHresultFunction() { return HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND); }
LONG WINAPI missingNtstatusFunction() { return LONG(0xC0000135); }  // STATUS_DLL_NOT_FOUND
INT_PTR WINAPI missingZeroFunction() {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
}

FARPROC stubFor(const char* dll) {
    for (const char* name : {"dwrite.dll", "d2d1.dll", "d3d11.dll", "dxgi.dll", "mfplat.dll", "mfreadwrite.dll", "dwmapi.dll",
                             "shcore.dll", "oleacc.dll"})
        if (_stricmp(dll, name) == 0) return reinterpret_cast<FARPROC>(&missingHresultFunction);
    if (_stricmp(dll, "bcrypt.dll") == 0) return reinterpret_cast<FARPROC>(&missingNtstatusFunction);
    return reinterpret_cast<FARPROC>(&missingZeroFunction);
}

std::wstring widen(const char* text) {
    std::wstring wide;
    for (; text && *text; ++text) wide += wchar_t(static_cast<unsigned char>(*text));
    return wide;
}

FARPROC WINAPI delayLoadFailed(unsigned notice, PDelayLoadInfo info) {
    if (notice == dliFailLoadLib) {
        OutputDebugStringW((L"[Korvane] the system library " + widen(info->szDll) +
                            L" could not be loaded; what needs it reports that it failed\n")
                               .c_str());
        // A module without the library's functions: each of them then fails below, one stub each.
        return reinterpret_cast<FARPROC>(GetModuleHandleW(nullptr));
    }
    if (notice == dliFailGetProc) {
        if (info->dlp.fImportByName)
            OutputDebugStringW((L"[Korvane] " + widen(info->szDll) + L" has no function " +
                                widen(info->dlp.szProcName) + L"\n")
                                   .c_str());
        return stubFor(info->szDll);
    }
    return nullptr;
}

}  // namespace

void handleMissingSystemLibraries() { __pfnDliFailureHook2 = &delayLoadFailed; }
