#include "Core/Setting.h"
#include "Pin/WinPin.h"

// Link point: the text and file-list pins fill this list.
std::vector<ClipPin*> clipPinWindows;

// Link point: the quick pin command comes with the quick pin.
void Setting::quickPin() {}
