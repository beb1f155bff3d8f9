#pragma once
// Fetching a component zip through its list of URLs, and the checks around it.
#include <functional>
#include <string>
#include <vector>

// At least 1 MiB, a zip's local header signature first and its end-of-central-directory signature in the tail.
bool isPlausibleZip(const std::wstring& path);
// The first regular file below folder named name (ignoring case) whose path contains filter (when not empty).
std::wstring findFileRecursive(const std::wstring& folder, const std::wstring& name, const std::wstring& filter = {});

namespace OcrPackFetch {

enum class Outcome { Fetched, Failed, UnknownDigest };

// Tries each URL in turn; keeps the file only when it is a plausible zip whose digest is a known component's.
// Otherwise the file is deleted, progress goes back to 0 and the next URL is tried. UnknownDigest when no URL
// gave a usable file and at least one gave a zip of unknown digest.
Outcome fetch(const std::vector<std::wstring>& urls, const std::wstring& file, const std::function<void(float)>& progress);
bool tryDownload(const std::vector<std::wstring>& urls, const std::wstring& file,
                 const std::function<void(float)>& progress);

}  // namespace OcrPackFetch
