// Link points: the editor's modes come with the editor window.
#include "ImageEdit/WinImageEdit.h"

void WinImageEdit::openImage(const std::wstring&) {}
