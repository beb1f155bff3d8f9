/*
 * Reads the system's build number through RtlGetVersion and compares it with the first build that
 * offers the exclusion.
 */
#include "Nimb/CaptureExclusion.h"

bool excludeFromCaptureSupported(DWORD buildNumber) { return buildNumber > 19040; }

bool supportsExcludeFromCapture() {
    // Worked out once, on the first call; a missing function or a failed query counts as
    // unsupported.
    static const bool supported = [] {
        using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
        HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        auto fn = ntdll ? reinterpret_cast<RtlGetVersionFn>(
                              reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")))
                        : nullptr;
        if (!fn) return false;
        OSVERSIONINFOW info{};
        info.dwOSVersionInfoSize = sizeof info;  // 276 bytes
        return fn(&info) == 0 && excludeFromCaptureSupported(info.dwBuildNumber);
    }();
    return supported;
}
