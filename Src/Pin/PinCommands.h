#pragma once
// The pin commands of the global hotkeys (quick_pin is Setting::quickPin).

// Reopens the first pin of the pin history that is not open and was not restored yet in this run.
void restoreClosedPin();
// Hides or shows every image pin and clip pin; nothing when there is none.
void togglePinsVisible();
