#pragma once
// Diagnostic lines of the features, one channel each. A channel writes its lines to the debugger output after its
// prefix and, while its environment variable is set (looked up once per process), appends them to its file in the
// temporary folder.
#include <atomic>
#include <mutex>
#include <string>

namespace Log {

enum class FileText {
    Utf8,           // the prefixed line as UTF-8, ending in LF
    Utf16Stamped,   // "[hh:mm:ss.mmm] " and the message as UTF-16 code units (no byte-order mark), ending in CRLF
};

struct Channel {
    const wchar_t* prefix = nullptr;        // before the message in the debugger output (and in a UTF-8 file)
    bool toDebugger = true;
    const wchar_t* fileVariable = nullptr;  // nullptr: never a file
    const wchar_t* fileName = nullptr;      // in the temporary folder
    FileText fileText = FileText::Utf8;
    int maxLines = 0;                       // lines of the process at most; 0: every line

    std::atomic<int> written{0};
    std::once_flag variableOnce;
    bool toFile = false;
};

// The HDR grab: the first 80 lines; KORVANE_HDR_LOG adds "Korvane-hdr.log".
extern Channel hdr;
// The demo canvas's slide show: only to "Korvane-ppt.log", and only while KORVANE_PPT_LOG is set.
extern Channel slideShow;
// The plug-in host and what the plug-in asks to log.
extern Channel plugin;
// The clipboard stores.
extern Channel clipboard;
// The steps of start-up and the time each is reached: only to "Korvane-startup.log", while KORVANE_STARTUP_LOG is set.
extern Channel startup;

void write(Channel& channel, const std::wstring& message);
// A printf-style message (%ls for a wide string), cut at 1023 units.
void writef(Channel& channel, const wchar_t* format, ...);

}  // namespace Log
