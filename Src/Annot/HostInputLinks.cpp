// Typed text and the input method switch come with text entry; until then the annotation layer takes no keys.
#include "Annot/AnnotHost.h"

void AnnotHost::onTextChar(unsigned) {}  // link point

void setImeEnabled(HWND, bool) {}  // link point
