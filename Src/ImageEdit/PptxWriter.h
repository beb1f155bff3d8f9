#pragma once
// Pieces of the PPTX writer (DocPageList::writePptx) that are worth seeing on their own.
#include <cstdint>
#include <string>

// Pixels in English Metric Units (x 9525, 96 pixels per inch), in decimal.
std::string emuString(int pixels);
// A slide part without its XML declaration: one picture (relationship relId) at x, y with extent cx x cy EMU.
std::string slideXml(const std::string& relId, int x, int y, int cx, int cy);

// The slide size for a first page of width x height pixels: scaled down with its aspect kept until both sides fit
// the largest slide the format allows (51206400 EMU), then each side raised to the smallest (914400 EMU).
struct SlideSize {
    int64_t cx = 0;
    int64_t cy = 0;
};
SlideSize slideSizeFor(int width, int height);

// A picture of width x height pixels fitted into the slide with its aspect kept and centred, in EMU.
struct SlidePicture {
    int64_t x = 0;
    int64_t y = 0;
    int64_t cx = 0;
    int64_t cy = 0;
};
SlidePicture fitPicture(const SlideSize& slide, int width, int height);
