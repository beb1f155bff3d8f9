#pragma once
// Diagnostics of the demo canvas's slide-show control: lines appended, time-stamped, to "Korvane-ppt.log" in the
// temporary folder, only when the environment variable KORVANE_PPT_LOG is set to a non-empty value (looked up once
// per process). Lines are UTF-16 without a byte-order mark.
void pptDebugLog(const wchar_t* format, ...);
