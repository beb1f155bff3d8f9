#pragma once
// What the application core uses of the pins: the lists of open image pins and clip pins.
#include <vector>

#include "Nimb/WinBase.h"

class WinPin : public Nimb::WinBase {
public:
    bool borderShown = false;  // the pin draws its border
    // Leaves edit mode, keeping or discarding the changes made since editing began.
    void endEdit(bool keep);
    void saveAs();
};
class ClipPin : public Nimb::WinBase {};

// Every open image pin.
extern std::vector<WinPin*> pinWindows;
// Every open text or file-list pin.
extern std::vector<ClipPin*> clipPinWindows;

// Reopens the first pin of the pin history that is not open and was not restored yet in this run.
void restoreClosedPin();
// Hides or shows every image pin and clip pin; nothing when there is none.
void togglePinsVisible();
