#pragma once
// Small helpers of the collage canvas: which files it takes, its open-file filter, brushes and strokes, the handle
// dot of frame corners and cut ends, and the hint painted into empty cells.
#include <d2d1_1.h>
#include <shobjidl.h>
#include <wrl/client.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The text from the path's last "." on, lower-cased, is an image extension the collage takes.
bool isCollageImageFile(const std::wstring& path);
// "图片文件" with the image patterns, then "所有文件".
const std::vector<COMDLG_FILTERSPEC>& collageOpenFilter();
// A brush of the 0xRRGGBBAA colour; null without a target or when creation fails.
Microsoft::WRL::ComPtr<ID2D1SolidColorBrush> solidBrush(ID2D1RenderTarget* target, uint32_t rgba);
// Draws w x h pixels off screen (a WIC bitmap, premultiplied BGRA, cleared to transparent) and reads them back top
// down into pixels; false when the target cannot be made or drawing fails.
bool renderOffscreen(int w, int h, const std::function<void(ID2D1RenderTarget*)>& draw, std::vector<uint8_t>& pixels);
// The dash pattern {4, 3} for the toolkit's Direct2D factory (kept for that factory); null without one.
ID2D1StrokeStyle* dashedStroke();
// A white dot with a green ring and a soft shadow, centred at (x, y).
void drawHandleDot(ID2D1RenderTarget* target, float x, float y, float scale);
// A plus sign and "Drop or choose an image" in a cell (view pixels) of at least 90 x 70 times scale.
void drawEmptyCellHint(ID2D1RenderTarget* target, const D2D1_RECT_F& cell, float scale);
