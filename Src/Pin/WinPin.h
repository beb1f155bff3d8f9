#pragma once
// What the application core uses of the pins: the lists of open image pins and clip pins.
#include <vector>

#include "Nimb/WinBase.h"

class WinPin : public Nimb::WinBase {};
class ClipPin : public Nimb::WinBase {};

// Every open image pin.
extern std::vector<WinPin*> pinWindows;
// Every open text or file-list pin.
extern std::vector<ClipPin*> clipPinWindows;
