/*
 * Judges from the files on disk whether the OCR model packs and the runtime are in place; no
 * answer is cached, so each question reads the folders again. An item needs its files at a
 * plausible size, and then the marker beside them decides: the expected identifier means
 * installed, a different or unreadable marker means outdated. An item whose files fail the size
 * check is neither of the two.
 */
#include "Ocr/OcrComponents.h"

#include <windows.h>

#include <filesystem>
#include <fstream>

#include "Core/ComponentSources.h"
#include "Nimb/Files.h"

static const wchar_t* const kModelFiles[] = {L"det.lwm", L"cls.lwm", L"rec.lwm", L"ppocr_keys.txt"};

// The contents of data count only after a true result, so callers test this before fileSize.
static bool fileInfo(const std::wstring& path, WIN32_FILE_ATTRIBUTE_DATA& data) {
    return GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) &&
           !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

static uint64_t fileSize(const WIN32_FILE_ATTRIBUTE_DATA& data) {
    return (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

bool isRegularFile(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    return fileInfo(path, data);
}

// The marker's first line without trailing CR, LF and spaces equals the identifier.
static bool markerSays(const std::wstring& path, const std::string& id) {
    // Binary mode keeps a CR at the end of the line, which the loop below strips.
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    if (!in) return false;
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' ')) line.pop_back();
    return line == id;
}

std::wstring ocrModelsDir() { return pluginDir() + L"\\ocr-models"; }
std::wstring ocrRuntimeDir() { return pluginDir() + L"\\ocr-runtime\\ppocr-v6"; }

std::wstring ocrModelPackDir(int variant) {
    return ocrModelsDir() + (variant == 1 ? L"\\ppocr-v6" : L"\\ppocr-v6-tiny");
}

bool hasPpOcrModelFiles(int variant) {
    std::wstring dir = ocrModelPackDir(variant);
    for (const wchar_t* name : kModelFiles) {
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (!fileInfo(dir + L"\\" + name, data) || fileSize(data) == 0) return false;
    }
    return true;
}

// The identifiers must stay equal to those downloadModels writes, or a fresh install would read as
// outdated.
bool isOcrModelPackInstalled(int variant) {
    return folderExists(ocrModelPackDir(variant)) && hasPpOcrModelFiles(variant) &&
           markerSays(ocrModelPackDir(variant) + L"\\pack.id",
                      variant == 1 ? "ppocrv6-small-1.2.2" : "ppocrv6-tiny-1.2.2");
}

bool isOcrModelPackOutdated(int variant) {
    return folderExists(ocrModelPackDir(variant)) && hasPpOcrModelFiles(variant) && !isOcrModelPackInstalled(variant);
}

// A library of 102400 bytes or less counts as absent, so such a runtime is not even outdated.
static bool hasRuntimeLibrary() {
    WIN32_FILE_ATTRIBUTE_DATA data;
    return fileInfo(ocrRuntimeDir() + L"\\lw_ppocr_c.dll", data) && fileSize(data) > 102400;
}

bool isOcrRuntimeInstalled() { return hasRuntimeLibrary() && markerSays(ocrRuntimeDir() + L"\\runtime.id", "1.2.2"); }

bool isOcrRuntimeOutdated() { return hasRuntimeLibrary() && !isOcrRuntimeInstalled(); }
