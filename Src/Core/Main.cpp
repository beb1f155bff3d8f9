// Entry point of Korvane.exe.
#include <windows.h>

#include <cwchar>

#include "Core/SelfTest.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    // The self-test runs alone: nothing else of the program starts.
    if (wcsstr(GetCommandLineW(), L"--selftest")) return runSelfTest();
    return 0;
}
