#include "Pin/WinPin.h"

// Link points: the pins fill these lists.
std::vector<WinPin*> pinWindows;
std::vector<ClipPin*> clipPinWindows;
