#include "Setting/WinSetting.h"

// Link points: the settings centre replaces these.
void WinSetting::show(int) {}    // no settings window yet
void WinSetting::toggle(int) {}  // no settings window yet
