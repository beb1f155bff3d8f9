#pragma once
// Where the offline OCR components live and whether they are installed.
#include <string>

// A regular file (not a folder) is at the path.
bool isRegularFile(const std::wstring& path);
std::wstring ocrModelsDir();   // <component folder>\ocr-models
std::wstring ocrRuntimeDir();  // <component folder>\ocr-runtime\ppocr-v6
// Folder of a model pack: 1 the standard pack, any other value the tiny one.
std::wstring ocrModelPackDir(int variant);
// The four model files of the pack are there and not empty (no marker read).
bool hasPpOcrModelFiles(int variant);
bool isOcrModelPackInstalled(int variant);
bool isOcrModelPackOutdated(int variant);
bool isOcrRuntimeInstalled();
bool isOcrRuntimeOutdated();
