/*
 * Turns captured desktop surfaces, 8-bit BGRA or half-float, into opaque BGRA pixels in a caller's
 * buffer. Half-float surfaces are converted through a table from fillToneTable, built for one
 * white level, so it must be ready before copyFramePixels runs. orientFrame decides whether the
 * surface still has to be turned, and rotatedTexel then maps each output pixel back to its source.
 * The display queries supply white levels, and the duplication call picks the surface format;
 * neither keeps state here.
 */
#include "Grab/DuplicatedFrames.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The raw 16 bits of the half are the index, so the table needs 65536 entries.
uint8_t toneFor(const uint8_t* table, const uint8_t* half) {
    uint16_t v;
    memcpy(&v, half, 2);
    return table[v];
}

// One source pixel into one BGRA output pixel.
void convertPixel(const SurfacePixels& src, const uint8_t* in, uint8_t* out) {
    // Half-float pixels are stored R, G, B, A with two bytes each, so blue is at offset 4.
    if (src.fp16) {
        out[0] = toneFor(src.toneTable, in + 4);
        out[1] = toneFor(src.toneTable, in + 2);
        out[2] = toneFor(src.toneTable, in);
    } else {
        out[0] = in[0];
        out[1] = in[1];
        out[2] = in[2];
    }
    out[3] = 255;
}

}  // namespace

float sdrWhiteNitsFromLevel(ULONG level) {
    // Windows gives the level in thousandths of 80 nits: 1000 is 80 nits, 2500 is 200.
    return static_cast<float>(level) * 80.0f / 1000.0f;
}

std::vector<DisplayColorInfo> queryDisplayColorInfos() {
    std::vector<DisplayColorInfo> out;
    UINT32 pathCount = 0, modeCount = 0;
    if (GetDisplayConfigBufferSizes(QDC_ONLY_ACTIVE_PATHS, &pathCount, &modeCount) != ERROR_SUCCESS) return out;
    std::vector<DISPLAYCONFIG_PATH_INFO> paths(pathCount);
    std::vector<DISPLAYCONFIG_MODE_INFO> modes(modeCount);
    if (QueryDisplayConfig(QDC_ONLY_ACTIVE_PATHS, &pathCount, paths.data(), &modeCount, modes.data(), nullptr) !=
        ERROR_SUCCESS)
        return out;
    paths.resize(pathCount);
    for (const auto& path : paths) {
        DISPLAYCONFIG_SOURCE_DEVICE_NAME source{};
        source.header.type = DISPLAYCONFIG_DEVICE_INFO_GET_SOURCE_NAME;
        source.header.size = sizeof source;
        source.header.adapterId = path.sourceInfo.adapterId;
        source.header.id = path.sourceInfo.id;
        if (DisplayConfigGetDeviceInfo(&source.header) != ERROR_SUCCESS) continue;
        DisplayColorInfo info;
        info.deviceName = source.viewGdiDeviceName;
        DISPLAYCONFIG_GET_ADVANCED_COLOR_INFO color{};
        color.header.type = DISPLAYCONFIG_DEVICE_INFO_GET_ADVANCED_COLOR_INFO;
        color.header.size = sizeof color;
        color.header.adapterId = path.targetInfo.adapterId;
        color.header.id = path.targetInfo.id;
        // Bit 1 says that advanced colour is on; bit 0 says only that the display supports it.
        if (DisplayConfigGetDeviceInfo(&color.header) == ERROR_SUCCESS) info.advancedColor = (color.value & 2) != 0;
        if (info.advancedColor) {
            DISPLAYCONFIG_SDR_WHITE_LEVEL white{};
            white.header.type = DISPLAYCONFIG_DEVICE_INFO_GET_SDR_WHITE_LEVEL;
            white.header.size = sizeof white;
            white.header.adapterId = path.targetInfo.adapterId;
            white.header.id = path.targetInfo.id;
            if (DisplayConfigGetDeviceInfo(&white.header) == ERROR_SUCCESS && white.SDRWhiteLevel != 0)
                info.sdrWhiteNits = sdrWhiteNitsFromLevel(white.SDRWhiteLevel);
        }
        out.push_back(std::move(info));
    }
    return out;
}

DisplayColor lookupDisplayColor(const std::vector<DisplayColorInfo>& infos, const std::wstring& deviceName) {
    for (const auto& info : infos)
        if (info.deviceName == deviceName) return {info.advancedColor, info.sdrWhiteNits};
    return {};
}

float sdrWhiteLevelNits(HMONITOR monitor) {
    MONITORINFOEXW info{};
    info.cbSize = sizeof info;
    if (!monitor || !GetMonitorInfoW(monitor, &info)) return 80.0f;
    const DisplayColor color = lookupDisplayColor(queryDisplayColorInfos(), info.szDevice);
    // 80 nits is the value 1.0 in scRGB, so it leaves values unscaled in toneMapHalf; it also
    // stands in for an unknown monitor.
    return color.advancedColor ? color.sdrWhiteNits : 80.0f;
}

float halfToFloat(uint16_t half) {
    uint32_t sign = static_cast<uint32_t>(half & 0x8000) << 16;
    uint32_t exponent = (half >> 10) & 0x1F;
    uint32_t mantissa = half & 0x3FF;
    uint32_t bits;
    if (exponent == 0) {
        if (mantissa == 0) {
            bits = sign;
        } else {
            // Subnormal: shift the mantissa up until its leading bit becomes the implicit one.
            int e = -1;
            // 0x0001 takes ten shifts, so e ends at 9 and the exponent field is 127 - 15 - 9 =
            // 103, which is 2^-24.
            do {
                ++e;
                mantissa <<= 1;
            } while ((mantissa & 0x400) == 0);
            bits = sign | static_cast<uint32_t>(127 - 15 - e) << 23 | (mantissa & 0x3FF) << 13;
        }
    } else if (exponent == 31) {
        bits = sign | 0x7F800000u | mantissa << 13;
    } else {
        bits = sign | (exponent + 127 - 15) << 23 | mantissa << 13;
    }
    float out;
    memcpy(&out, &bits, 4);
    return out;
}

uint8_t toneMapHalf(uint16_t half, float whiteNits, bool softKnee) {
    const float w = whiteNits > 1 ? whiteNits : 80;
    // Divides so that SDR white becomes 1: at 200 nits the divisor is 2.5, so a stored 2.5 gives 1
    // and, without the knee, 255.
    float v = halfToFloat(half) / std::max(0.01f, w / 80.0f);
    if (softKnee && v > 0.9f) {
        const float f = (v - 0.9f) / 0.1f;
        // Bends values above 0.9 towards 1, so highlights keep some difference: 1.0 becomes 0.95,
        // which encodes to 249.
        v = f / (f + 1) * 0.1f + 0.9f;
    }
    // Written as a negation so that NaN gives 0 too, as do zero and negative values.
    if (!(v > 0)) return 0;
    if (v >= 1) return 255;
    const float s = v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 0.41666666f) - 0.055f;
    return static_cast<uint8_t>(std::clamp(std::lround(s * 255.0f), 0L, 255L));  // half away from zero
}

void fillToneTable(float whiteNits, uint8_t* table, bool softKnee) {
    for (uint32_t i = 0; i < 65536; ++i) table[i] = toneMapHalf(static_cast<uint16_t>(i), whiteNits, softKnee);
}

FrameOrientation orientFrame(int sw, int sh, int dw, int dh, int rotation) {
    FrameOrientation out;
    int e = 1;
    if (sw >= 1 && sh >= 1 && dw >= 1 && dh >= 1) {
        // Quarter turns swap the sides. A surface that already has the desktop's size needs no
        // turn; one with swapped sides, such as 1920 x 1080 for a desktop of 1080 x 1920, does.
        // Sizes that fit neither way fall back to 1.
        if (rotation == 2 || rotation == 4) {
            if (sw == dw && sh == dh) e = 1;
            else if (sw == dh && sh == dw) e = rotation;
        } else if (sw == dw && rotation != 0 && sh == dh) {
            e = rotation;
        }
    }
    out.rotation = e;
    if (e == 2 || e == 4) {
        out.width = sh;
        out.height = sw;
    } else {
        out.width = sw;
        out.height = sh;
    }
    return out;
}

// Maps an output pixel to its source pixel; sw and sh are the surface's sizes before turning. With
// 1920 x 1080 and rotation 2, output (0, 0) reads (0, 1079).
POINT rotatedTexel(int rotation, int x, int y, int sw, int sh) {
    switch (rotation) {
        case 2: return POINT{y, sh - x - 1};
        case 3: return POINT{sw - x - 1, sh - y - 1};
        case 4: return POINT{sw - y - 1, x};
        default: return POINT{x, y};
    }
}

// For half-float surfaces only, as it steps 8 bytes per pixel. Samples a grid, every 15th column
// and 16th row at 1920 x 1080, and calls the frame black when no sampled colour channel is above
// 0.001.
bool frameLooksBlack(const uint8_t* data, int pitch, int sw, int sh) {
    int stepX = std::max(1, sw / 128), stepY = std::max(1, sh / 64);
    for (int y = 0; y < sh; y += stepY) {
        const uint8_t* row = data + static_cast<size_t>(y) * pitch;
        for (int x = 0; x < sw; x += stepX) {
            const uint8_t* p = row + static_cast<size_t>(x) * 8;
            for (int c = 0; c < 3; ++c) {
                uint16_t v;
                memcpy(&v, p + c * 2, 2);
                if (halfToFloat(v) > 0.001f) return false;
            }
        }
    }
    return true;
}

// offX and offY place the turned frame in the output and may be negative; output pixels outside
// the frame stay untouched. out has rows of outW * 4 bytes without padding.
void copyFramePixels(const SurfacePixels& src, uint8_t* out, int outW, int outH, int offX, int offY) {
    const int bpp = src.fp16 ? 8 : 4;
    const int ow = src.orientation.width, oh = src.orientation.height;
    const int x0 = std::max(0, offX), x1 = std::min(outW, offX + ow);
    const int y0 = std::max(0, offY), y1 = std::min(outH, offY + oh);
    if (x1 <= x0 || y1 <= y0) return;
    const int sw = src.width, sh = src.height;
    if (src.orientation.rotation == 1) {
        // With offX -100 the copy starts at source column 100 and output column 0.
        int sx0 = std::max(0, -offX), sx1 = std::min(x1 - offX, sw);
        for (int y = y0; y < y1; ++y) {
            int sy = y - offY;
            if (sy < 0 || sy >= sh || sx1 <= sx0) continue;
            const uint8_t* in = src.data + static_cast<size_t>(sy) * src.pitch + static_cast<size_t>(sx0) * bpp;
            uint8_t* dst = out + (static_cast<size_t>(y) * outW + (sx0 + offX)) * 4;
            if (!src.fp16) {
                memcpy(dst, in, static_cast<size_t>(sx1 - sx0) * 4);
                // The copied fourth byte is the surface's own, so it is set to opaque as
                // convertPixel does.
                for (int x = 0; x < sx1 - sx0; ++x) dst[x * 4 + 3] = 255;
            } else {
                for (int x = sx0; x < sx1; ++x, in += bpp, dst += 4) convertPixel(src, in, dst);
            }
        }
        return;
    }
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const POINT t = rotatedTexel(src.orientation.rotation, x - offX, y - offY, sw, sh);
            if (t.y < 0 || t.y >= sh || t.x < 0 || t.x >= sw) continue;
            convertPixel(src, src.data + static_cast<size_t>(t.y) * src.pitch + static_cast<size_t>(t.x) * bpp,
                         out + (static_cast<size_t>(y) * outW + x) * 4);
        }
}

HRESULT duplicateOutput(IDXGIOutput5* output, ID3D11Device* device, bool halfFloat, IDXGIOutputDuplication** out,
                        bool* bgraOnly) {
    if (bgraOnly) *bgraOnly = false;
    if (halfFloat) {
        const DXGI_FORMAT both[] = {DXGI_FORMAT_R16G16B16A16_FLOAT, DXGI_FORMAT_B8G8R8A8_UNORM};
        if (SUCCEEDED(output->DuplicateOutput1(device, 0, 2, both, out))) return S_OK;
    }
    const DXGI_FORMAT bgra[] = {DXGI_FORMAT_B8G8R8A8_UNORM};
    const HRESULT hr = output->DuplicateOutput1(device, 0, 1, bgra, out);
    // True only when half-float was asked for and the BGRA request had to serve instead.
    if (bgraOnly) *bgraOnly = halfFloat && SUCCEEDED(hr);
    return hr;
}
