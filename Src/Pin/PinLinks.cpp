#include "Core/Setting.h"
#include "Pin/PinImage.h"
#include "Pin/WinPin.h"

// Link point: the pin windows come with the pins.
Nimb::WinBase* pinImage(int, int, int, int, std::vector<uint8_t>, const std::wstring&) { return nullptr; }
void pinText(const std::wstring&, POINT) {}
void pinFiles(const std::vector<std::wstring>&, POINT) {}

// Link points: the pins fill these lists.
std::vector<WinPin*> pinWindows;
std::vector<ClipPin*> clipPinWindows;

// Link points: the pin commands come with the pins.
void restoreClosedPin() {}
void togglePinsVisible() {}
void Setting::quickPin() {}

// Link points: editing a pin comes with the pins.
void WinPin::endEdit(bool) {}
void WinPin::saveAs() {}
