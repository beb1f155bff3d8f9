#pragma once
// Installs the offline translation engine and a language pack on a thread of its own.
#include <cstdint>
#include <functional>
#include <string>

namespace TranslateModelManager {

struct DownloadProgress {
    float fraction = 0;   // overall progress 0..1
    int stage = 0;        // 0 downloading the engine, 1 unpacking it, 2 downloading a pack file, 3 unpacking it
    std::wstring pair;    // direction being fetched (stages 2 and 3)
    uint64_t bytesDone = 0;
    uint64_t bytesTotal = 0;  // 0 when the server gives no length
};

using ProgressCallback = std::function<void(const DownloadProgress&)>;
using DoneCallback = std::function<void(bool ok, const std::wstring& message)>;

// Starts installing the pack (the first pack for an unknown id) and returns at once. Both callbacks run on the
// download thread and may be empty; done runs once, with an empty message on success.
void download(const std::wstring& packId, ProgressCallback progress, DoneCallback done);

// Where the engine package is fetched from.
std::wstring enginePackageUrl();

}  // namespace TranslateModelManager
