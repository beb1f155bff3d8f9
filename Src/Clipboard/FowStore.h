#pragma once
// local.fow, the encrypted clipboard container: "FOWC", version 1, algorithm 1, four reserved bytes, then the
// payload's UTF-8 bytes protected for the current Windows user with this machine's identity as entropy.
#include <string>

namespace FowStore {

enum class LoadResult { Ok = 0, Missing = 1, Unreadable = 2 };

// Encrypts the text and replaces the file atomically; false with an error text.
bool save(const std::wstring& path, const std::wstring& payload, std::wstring& error);
// Reads, checks and decrypts the file. Missing carries no error text.
LoadResult load(const std::wstring& path, std::wstring& payload, std::wstring& error);
// Protect and unprotect round trip of a fixed payload, no file.
bool selfCheck(std::wstring& error);
bool protect(const std::string& in, std::string& out, std::wstring& error);
bool unprotect(const std::string& in, std::string& out, std::wstring& error);
// The fixed tag, then "|" and the machine GUID when it can be read; built once per process.
const std::string& entropy();

}  // namespace FowStore
