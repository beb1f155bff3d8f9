#pragma once
// Downloads of the offline OCR runtime and its model packs, each on a thread of its own.
#include <functional>
#include <string>

using OcrProgress = std::function<void(float fraction)>;
using OcrDone = std::function<void(bool ok, const std::wstring& message)>;

namespace OcrModelManager {
// Installs model pack variant (1 standard, else tiny); done runs once on the download thread.
void download(int variant, OcrProgress progress, OcrDone done);
}

namespace OcrRuntimeManager {
// Installs the runtime; the variant is carried along and not used.
void download(int variant, OcrProgress progress, OcrDone done);
}
