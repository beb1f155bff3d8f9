#pragma once
// What the annotation model asks of the capture window.
#include <d2d1.h>

class AnnotHost;

// The selection rectangle when the host is the capture window and a selection exists.
bool captureSelectionRect(AnnotHost* host, D2D1_RECT_F* out);
// Puts a board rectangle of the demo canvas back (pageIndex -1: the canvas board) when the host is the
// capture window.
void applyBoardRect(AnnotHost* host, int pageIndex, const D2D1_RECT_F& rect);
