#include "Pin/PinWindows.h"

// Link point: pins come with the pin subsystem.
void pinImage(int, int, int, int, const std::vector<uint8_t>&, const std::wstring&) {}
// Link point: no pin exists until pins come.
int pinWindowCount() { return 0; }
