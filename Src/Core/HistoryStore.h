#pragma once
// Free helpers of the history store (captures, recordings and pins in local.json "history"). The store's
// operations are members of Setting.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Core/Setting.h"

Rt::JsonObject historyItemToJson(const Setting::HistoryItem& item);
// Missing keys, and keys holding another JSON type, give the defaults.
Setting::HistoryItem historyItemFromJson(const Rt::JsonObject& object);
void sortHistoryItemsNewestFirst(std::vector<Setting::HistoryItem>& items);

std::vector<std::wstring> readFavoriteKeys(const Rt::JsonObject& history);
bool containsString(const std::vector<std::wstring>& list, const std::wstring& text);
// "clipboard:" + id, "file:" + the lower-cased path, or "history:" + id.
std::wstring favoriteKeyOf(const Setting::HistoryItem& item);
Rt::JsonArray historyTagsArray(const Rt::JsonObject& history);

// The text before the first "{{", after its last separator, lower-cased.
std::wstring templateFixedPrefix(const std::wstring& templateText);
// The text after the last '.' of the path, lower-cased, is one of the extensions (lower-case, without dot).
bool hasExtensionIn(const std::wstring& path, const std::vector<std::wstring>& extensions);
// An item id that names a file of its own in a cache folder: not empty, not "." or "..", and without a
// separator or any other character that a file name cannot hold.
bool isSafeThumbId(const std::wstring& id);
// The system clock in milliseconds since 1970-01-01 UTC.
int64_t currentTimeMs();
// Last-write time in milliseconds since 1970-01-01 UTC; 0 when it cannot be read.
int64_t fileTimeMs(const std::wstring& path);

extern const std::vector<std::wstring> kHistoryImageExtensions;
extern const std::vector<std::wstring> kHistoryVideoExtensions;

// Averages boxes of pixels so that the longer side is at most 512; the image unchanged when it fits.
std::vector<uint8_t> shrinkForThumbnail(const uint8_t* pixels, int width, int height, int& newWidth, int& newHeight);

bool isInPinHistoryDir(const std::wstring& path);
bool isPathUnder(const std::wstring& path, const std::wstring& folder);
// Inside one of the program's cache folders (current or older layouts).
bool isInsideCacheFolders(const std::wstring& path);
// Files of the cache folders are removed at once, any other goes to the Recycle Bin. Never called while
// holding localStateMutex: the shell's operation can take long.
void deleteOrRecycleFile(const std::wstring& path);
// Called with each file just before it goes to the Recycle Bin (tests watch the order of events with it).
extern std::function<void(const std::wstring& path)> beforeRecycleHook;
// False only when the path names a drive or share that cannot be reached now (unplugged, offline).
bool isVolumeReachable(const std::wstring& path);
