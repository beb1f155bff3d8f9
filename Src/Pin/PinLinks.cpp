#include "Pin/PinImage.h"

// Link point: the pin windows come with the pins.
Nimb::WinBase* pinImage(int, int, int, int, std::vector<uint8_t>, const std::wstring&) { return nullptr; }
