#include "Translate/WinQuickTranslate.h"

// Link points: the selection-translate popup replaces these.
WinQuickTranslate* WinQuickTranslate::instance = nullptr;
void WinQuickTranslate::toggle() {}    // no popup yet
void WinQuickTranslate::hide(bool) {}  // no popup yet
