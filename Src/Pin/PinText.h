#pragma once
// The text tests that decide how a pinned file or text is shown.
#include <string>

// png, jpg, jpeg, webp, bmp, gif, avif, jxl (any case); false without a '.' in the last path component.
bool hasImageExtension(const std::wstring& path);
// mp4, mov, mkv, avi, wmv, webm, flv, m4v, gif, apng.
bool hasVideoExtension(const std::wstring& path);
// The path names an existing directory; false on any error.
bool isDirectoryPath(const std::wstring& path);
// One token starting with http://, https://, ftp:// or file:// (any case).
bool looksLikeUrl(const std::wstring& text);
// "%1 items" with the folder's entry count (0 to 999, or "1000+").
std::wstring folderItemCountText(const std::wstring& folder);
