#include "Core/Setting.h"
#include "Pin/PinCommands.h"

// Link points: the pins replace these.
void restoreClosedPin() {}    // no pins yet
void togglePinsVisible() {}   // no pins yet
void Setting::quickPin() {}   // no pins yet
