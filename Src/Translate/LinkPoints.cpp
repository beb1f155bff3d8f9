#include "Translate/WinQuickTranslate.h"

WinQuickTranslate* WinQuickTranslate::instance = nullptr;

// Link points: the popup comes with the translation.
void WinQuickTranslate::toggle() {}
void WinQuickTranslate::hide(bool) {}
