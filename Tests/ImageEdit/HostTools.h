#pragma once
// The host's (Linux) tools run from inside Wine on files this test program wrote: qpdf, poppler's pdfinfo,
// pdfimages and pdftoppm, xmllint, LibreOffice and ImageMagick.
#include <string>

namespace HostTools {

struct Result {
    int code = -1;       // the command line's exit code; -1 when it could not be started
    std::string output;  // its standard output and error together
};

// True when this program runs under Wine, which can start host programs.
bool available();
// The host path of a Windows path.
std::string hostPath(const std::wstring& path);
// Runs a command line of the host's /bin/sh and waits until it has ended.
Result run(const std::string& command);
// A path quoted for the shell.
std::string shellPath(const std::wstring& path);

}  // namespace HostTools
