#pragma once
// Where the program's files are and small questions about files: the running executable, known folders, whether a
// path exists, and reading a whole file.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

// Full path of the running executable; empty when it cannot be read.
std::wstring ownExePath();
// Full path of the running executable's folder, without a trailing separator.
std::wstring moduleFolder();
// A known folder of the shell (FOLDERID_...); empty when it cannot be obtained.
std::wstring knownFolderPath(const GUID& id);
// The roaming data folder "Korvane"; empty when the known folder cannot be obtained.
std::wstring roamingDataDir();

// The last component of a path (after the last "\\" or "/"); the whole path when it has no separator.
std::wstring fileNameOf(const std::wstring& path);
// The path without its last component; empty when it has no separator.
std::wstring folderOf(const std::wstring& path);

// A file (not a folder) at the path.
bool fileExists(const std::wstring& path);
bool folderExists(const std::wstring& path);
// A file or a folder at the path.
bool pathExists(const std::wstring& path);

// Deletes a file, or a folder with everything in it. A junction or link is removed itself, never what it points to.
// True when nothing is left at the path.
bool deleteTree(const std::wstring& path);

// The arguments that make Explorer show a file selected: "/select," and the path as one quoted argument. Empty for
// a path that could break out of the quotes (a quote or a control character), which no Windows file name holds.
std::wstring explorerSelectArguments(const std::wstring& path);

// The whole file; false (and out empty) when it cannot be read or is larger than maxBytes. An empty file gives true.
bool readFileWhole(const std::wstring& path, uint64_t maxBytes, std::vector<uint8_t>& out);
