#pragma once
// Helpers of the cache folder: copying and moving its files, and rewriting the paths stored in state files
// when files move. The folder itself and its move are members of Setting.
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Nimb/Runtime/Json.h"

// Lower-cased full path of a moved file -> its new full path.
using PathRemap = std::map<std::wstring, std::wstring>;
using PrefixPairs = std::vector<std::pair<std::wstring, std::wstring>>;

// "." and ".." resolved, '/' turned into '\', doubled separators and a trailing one removed.
std::wstring normalizePathLexically(const std::wstring& path);
// Begins with a drive letter, a colon and a separator, or with a network root.
bool isAbsolutePath(const std::wstring& path);

// Copies a folder tree, replacing files of the same name. Symbolic links, junctions and other entries that
// are neither folders nor regular files are skipped. copied, when given, receives every source file copied.
bool copyTree(const std::wstring& source, const std::wstring& target, std::vector<std::wstring>* copied = nullptr);
// Removes the files of a tree that a copy took (and only those), then every folder of it left empty.
void removeCopiedTree(const std::wstring& folder, const std::vector<std::wstring>& copied);
// Moves the files directly in oldFolder into newFolder, recording each move in the remap.
void moveFolderFiles(PathRemap& remap, const std::wstring& oldFolder, const std::wstring& newFolder);
void remapStoredPath(const PathRemap& remap, bool& changed, std::wstring& path);
void replaceAllBytes(std::string& text, const std::string& oldBytes, const std::string& newBytes, bool& changed);
// Replaces the prefixes in a state file, both plain and with JSON's doubled backslashes. UTF-8 files are
// rewritten byte by byte, UTF-16LE files (FF FE) in their decoded text. A first rewrite keeps a copy
// "<file>.cache-move.bak".
void rewritePathPrefixes(const std::wstring& file, const PrefixPairs& pairs);
// The same for every string (and key) of a JSON document; true when anything changed.
bool rewriteJsonPathPrefixes(Rt::JsonObject& doc, const PrefixPairs& pairs);
// Copies file to "<file>.cache-move.bak" unless that copy exists.
void keepCacheMoveBackup(const std::wstring& file);
