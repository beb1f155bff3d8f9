#pragma once
#include <string>

namespace HistoryUi {

// Pins the image file's first frame centred in the primary monitor's work area; nothing for an undecodable file.
void pinImageFileCentered(const std::wstring& path);

}  // namespace HistoryUi
