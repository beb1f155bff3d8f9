#include "ImageEdit/WinImageEdit.h"

// Link point: the image editor replaces this.
void WinImageEdit::show() {}  // no image editor yet
