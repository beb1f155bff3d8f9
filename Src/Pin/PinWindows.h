#pragma once
// Image pins as the capture window uses them.
#include <cstdint>
#include <string>
#include <vector>

// Opens a pin window with the image at a screen position.
void pinImage(int x, int y, int width, int height, const std::vector<uint8_t>& pixels, const std::wstring& source);
// The number of open pins.
int pinWindowCount();
