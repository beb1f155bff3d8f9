// Link points: the size fields, the document properties, and saving and exporting come with their own parts of
// the editor.
#include "ImageEdit/WinImageEdit.h"

void WinImageEdit::refreshSizeFields() {}
void WinImageEdit::applySizeFields(Nimb::TextBox*) {}
void WinImageEdit::buildDocProps() {}
void WinImageEdit::refreshDocProps() {}
void WinImageEdit::saveOutput() {}
