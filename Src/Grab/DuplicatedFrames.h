#pragma once
// What every reader of desktop duplication shares (the one-shot grab and the recording): the displays' colour
// (advanced colour, SDR white level), the half-float tone table, how a duplicated surface lies on the desktop, its
// upright copy, and opening a duplication.
#include <windows.h>
#include <d3d11.h>
#include <dxgi1_5.h>

#include <cstdint>
#include <string>
#include <vector>

struct DisplayColorInfo {
    std::wstring deviceName;  // GDI device name of the path's source
    bool advancedColor = false;
    float sdrWhiteNits = 80;
};

struct DisplayColor {
    bool advancedColor = false;
    float sdrWhiteNits = 80;
};

// Advanced colour and SDR white level of every active display path.
std::vector<DisplayColorInfo> queryDisplayColorInfos();
// {false, 80} for a device name that is not listed.
DisplayColor lookupDisplayColor(const std::vector<DisplayColorInfo>& infos, const std::wstring& deviceName);
// The SDR white level of the monitor when it runs with advanced colour, else 80.
float sdrWhiteLevelNits(HMONITOR monitor);
// The SDR white level in nits from the display configuration's field (thousandths of 80 nits).
float sdrWhiteNitsFromLevel(ULONG level);

// IEEE 754 binary16 to binary32.
float halfToFloat(uint16_t half);
// One half-float channel value to 8-bit sRGB for an SDR white level in nits (80 when not above 1). With the soft
// knee, values above 0.9 of the white are compressed towards it instead of clipped.
uint8_t toneMapHalf(uint16_t half, float whiteNits, bool softKnee = false);
// The 65536-entry table of toneMapHalf for every half-float pattern.
void fillToneTable(float whiteNits, uint8_t* table, bool softKnee = false);

// How a duplicated surface lies on the desktop.
struct FrameOrientation {
    int rotation = 1;  // DXGI mode rotation: 1 identity, 2 90 degrees, 3 180 degrees, 4 270 degrees
    int width = 0;     // the surface in desktop orientation
    int height = 0;
};
// Surface size sw x sh, desktop size dw x dh, rotation reported by the duplication.
FrameOrientation orientFrame(int sw, int sh, int dw, int dh, int rotation);
// The texel of a sw x sh surface that shows desktop pixel (x, y) of the output under the rotation.
POINT rotatedTexel(int rotation, int x, int y, int sw, int sh);
// An FP16 frame whose sampled pixels (about 128 x 64 of them) all have red, green and blue at most 0.001.
bool frameLooksBlack(const uint8_t* data, int pitch, int sw, int sh);
// Copies the part of a surface that lies in the output buffer, upright. An FP16 surface (8 bytes per pixel,
// red, green, blue, alpha halves) goes through the tone table; an 8-bit BGRA surface is copied. Alpha is 255.
// offX, offY: where the monitor's top-left corner lies in the output.
struct SurfacePixels {
    const uint8_t* data = nullptr;
    int pitch = 0;
    int width = 0, height = 0;  // surface size
    bool fp16 = false;
    const uint8_t* toneTable = nullptr;  // for FP16
    FrameOrientation orientation;
};
void copyFramePixels(const SurfacePixels& src, uint8_t* out, int outW, int outH, int offX, int offY);

// A duplication of the output for the device: with halfFloat, FP16 frames are asked for first and 8-bit BGRA when
// the system refuses them (bgraOnly tells which); without, BGRA only.
HRESULT duplicateOutput(IDXGIOutput5* output, ID3D11Device* device, bool halfFloat, IDXGIOutputDuplication** out,
                        bool* bgraOnly = nullptr);
