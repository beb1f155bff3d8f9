#include "Core/Setting.h"
#include "Pin/PinImage.h"
#include "Pin/WinPin.h"

// Link points: the text and file-list pins come with their own windows.
void pinText(const std::wstring&, POINT) {}
void pinFiles(const std::vector<std::wstring>&, POINT) {}

// Link point: the text and file-list pins fill this list.
std::vector<ClipPin*> clipPinWindows;

// Link point: the quick pin command comes with the quick pin.
void Setting::quickPin() {}
