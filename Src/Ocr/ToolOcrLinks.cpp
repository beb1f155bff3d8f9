// Link points: the recognition panel's window and its controls come with the recognition panel.
#include "Ocr/ToolOcr.h"

// The constructor keeps only the translated flag; the other bodies ignore their arguments.
// copyText, hitsControl and selectedText are also defined in ToolOcrInput.cpp, so one program can
// link only one of these two files, or the linker meets duplicate definitions.
ToolOcr::ToolOcr(Nimb::WinBase*, OcrResult, bool translated, std::vector<uint8_t>, int, int)
    : translateMode(translated) {}
void ToolOcr::createWindow(DWORD, DWORD) {}
void ToolOcr::placeOver(const D2D1_RECT_F&, int, int) {}
void ToolOcr::copyText() {}
bool ToolOcr::hitsControl(POINT) const { return false; }
void ToolOcr::setResult(OcrResult) {}
void ToolOcr::setTranslatedResult(OcrResult, std::vector<std::wstring>) {}
void ToolOcr::startScan() {}
void ToolOcr::stopScan() {}
void ToolOcr::clearPending() {}
void ToolOcr::showLineFrames(const std::vector<OcrLine>&) {}
void ToolOcr::animateReveal(bool) {}
void ToolOcr::showStatus(const std::wstring&, bool) {}
void ToolOcr::hideStatus() {}
std::wstring ToolOcr::selectedText() const { return {}; }
