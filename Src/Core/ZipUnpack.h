#pragma once
// Unpacks ZIP archives of downloaded components in-process.
#include <string>

// Unpacks every entry of the zip under destination (made with its parents). Fails, writing nothing further, at
// an entry whose name would land outside destination (absolute, drive letter, "..") or that cannot be read.
bool unpackZip(const std::wstring& zipPath, const std::wstring& destination);
