#pragma once
// Tests on rectangles of window pixels, for windows that hit-test what they draw.
#include <windows.h>
#include <d2d1.h>

// left <= x < right and top <= y < bottom.
bool rectContainsPoint(const D2D1_RECT_F& rect, POINT p);
// Every edge differs by less than 0.5.
bool rectsNearlyEqual(const D2D1_RECT_F& a, const D2D1_RECT_F& b);
