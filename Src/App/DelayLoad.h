#pragma once
// The program binds some system DLLs on their first use (see CMakeLists.txt). When one of them is missing (Media
// Foundation on an N edition of Windows), its functions fail the way they fail on their own (an HRESULT, an NTSTATUS
// or zero with ERROR_MOD_NOT_FOUND), so the feature that called them reports its failure in words; without this,
// the first call would end the program with an exception.
#include <windows.h>

// Installs the failure hook; the first step of start-up, before any such call.
void handleMissingSystemLibraries();
