/*
 * Reads codes from a BGRA picture in one pass that keeps nothing between calls. barcodeDecodeSize
 * picks a working size; decodeBarcodes shrinks to it when needed, turns the pixels into one luma
 * byte each, and hands them to a ZBar scanner set up for the wanted formats. The points ZBar
 * reports are in the shrunk picture, so they are scaled back to boxes in the caller's pixels.
 */
#include "Ocr/BarcodeDecode.h"

#include <zbar.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

#include "Core/ImageFile.h"
#include "Nimb/Util.h"

// In C++ the library declares its C interface in namespace zbar.
using namespace zbar;

namespace {

constexpr double kMaxDecodedArea = 1920.0 * 1080.0;
constexpr size_t kMaxSymbols = 16;

constexpr zbar_symbol_type_t kLinearFormats[] = {ZBAR_EAN13, ZBAR_EAN8, ZBAR_UPCA, ZBAR_UPCE,
                                                 ZBAR_CODE128, ZBAR_CODE39, ZBAR_I25};

// Luma of BGRA pixels, the format ZBar scans.
std::vector<uint8_t> grayOf(const uint8_t* bgra, size_t count) {
    std::vector<uint8_t> gray(count);
    // The weights add up to 256, so the shift by 8 keeps white at 255 and cannot overflow a byte.
    // Alpha is ignored.
    for (size_t i = 0; i < count; ++i, bgra += 4) gray[i] = uint8_t((bgra[2] * 77 + bgra[1] * 150 + bgra[0] * 29) >> 8);
    return gray;
}

struct ScannerDeleter {
    void operator()(zbar_image_scanner_t* s) const { zbar_image_scanner_destroy(s); }
};
struct ImageDeleter {
    void operator()(zbar_image_t* i) const { zbar_image_destroy(i); }
};

}  // namespace

void barcodeDecodeSize(int32_t width, int32_t height, int32_t& decodeWidth, int32_t& decodeHeight) {
    decodeWidth = width;
    decodeHeight = height;
    if (width <= 0 || height <= 0) return;
    // The root spreads the area ratio over both sides: 3840 x 2160 has four times the limit, so s
    // is 0.5 and the result 1920 x 1080.
    const double s = std::sqrt(kMaxDecodedArea / (double(width) * double(height)));
    if (s >= 1) return;
    // A very thin picture would round to no width at all: 1 x 4000000 gives s = 0.72 and a width
    // of 0, raised to 1. The area may then stay above the limit.
    decodeWidth = std::max(1, int32_t(std::floor(width * s)));
    decodeHeight = std::max(1, int32_t(std::floor(height * s)));
}

std::vector<DecodedCode> decodeBarcodes(int32_t width, int32_t height, const uint8_t* pixels, bool tryHard,
                                        bool qrOnly) {
    std::vector<DecodedCode> codes;
    if (width <= 0 || height <= 0 || !pixels) return codes;

    int32_t nw = width, nh = height;
    const uint8_t* source = pixels;
    std::vector<uint8_t> shrunk;
    int32_t w = 0, h = 0;
    barcodeDecodeSize(width, height, w, h);
    if (w != width || h != height) {
        shrunk = resizeBicubic(pixels, width, height, w, h);
        // When resizing yields nothing, the full picture is scanned and the factors below stay 1.
        if (!shrunk.empty()) {
            nw = w;
            nh = h;
            source = shrunk.data();
        }
    }
    const double fx = double(width) / nw, fy = double(height) / nh;
    std::vector<uint8_t> gray = grayOf(source, size_t(nw) * size_t(nh));
    // Frees the shrunk copy before the scan; source may point into it and must not be read from
    // here on.
    shrunk = {};

    std::unique_ptr<zbar_image_scanner_t, ScannerDeleter> scanner(zbar_image_scanner_create());
    std::unique_ptr<zbar_image_t, ImageDeleter> image(zbar_image_create());
    if (!scanner || !image) return codes;
    zbar_image_scanner_t* scn = scanner.get();
    // ZBAR_NONE addresses every symbology, so this has to come before the formats are enabled one
    // by one, or it would switch them off again.
    zbar_image_scanner_set_config(scn, ZBAR_NONE, ZBAR_CFG_ENABLE, 0);
    zbar_image_scanner_set_config(scn, ZBAR_QRCODE, ZBAR_CFG_ENABLE, 1);
    if (!qrOnly)
        for (zbar_symbol_type_t format : kLinearFormats) zbar_image_scanner_set_config(scn, format, ZBAR_CFG_ENABLE, 1);
    // Rows (Y density) read upright linear codes; columns (X density) read turned ones. QR finder patterns need
    // both.
    const int density = tryHard ? 1 : 2;
    zbar_image_scanner_set_config(scn, ZBAR_NONE, ZBAR_CFG_X_DENSITY, density);
    zbar_image_scanner_set_config(scn, ZBAR_NONE, ZBAR_CFG_Y_DENSITY, density);

    zbar_image_t* img = image.get();
    zbar_image_set_format(img, zbar_fourcc('Y', '8', '0', '0'));
    zbar_image_set_size(img, unsigned(nw), unsigned(nh));
    // ZBar gets no cleanup handler and reads gray in place. The vector is declared before the
    // image, so it is destroyed after it.
    zbar_image_set_data(img, gray.data(), gray.size(), nullptr);
    if (zbar_scan_image(scn, img) <= 0) return codes;

    for (const zbar_symbol_t* sym = zbar_image_first_symbol(img); sym && codes.size() < kMaxSymbols;
         sym = zbar_symbol_next(sym)) {
        const zbar_symbol_type_t type = zbar_symbol_get_type(sym);
        if (type == ZBAR_PARTIAL || type == ZBAR_NONE) continue;
        const char* data = zbar_symbol_get_data(sym);
        const unsigned length = zbar_symbol_get_data_length(sym);
        if (!data || length == 0) continue;
        std::wstring text = Nimb::fromUtf8(std::string(data, length));
        if (text.empty()) continue;
        const unsigned points = zbar_symbol_get_loc_size(sym);
        if (points == 0) continue;
        int minX = INT32_MAX, minY = INT32_MAX, maxX = INT32_MIN, maxY = INT32_MIN;
        for (unsigned i = 0; i < points; ++i) {
            const int px = zbar_symbol_get_loc_x(sym, i), py = zbar_symbol_get_loc_y(sym, i);
            minX = std::min(minX, px);
            maxX = std::max(maxX, px);
            minY = std::min(minY, py);
            maxY = std::max(maxY, py);
        }
        // A box needs extent on both axes; points that all share one row or column give no result.
        if (maxX <= minX || maxY <= minY) continue;
        DecodedCode code;
        code.text = std::move(text);
        // Rounds outward so that the box keeps covering the symbol: with fx = 1.5, columns 11 to
        // 21 become 16 to 32. The clamps keep it inside the caller's picture.
        code.left = std::max(0, int32_t(std::floor(minX * fx)));
        code.top = std::max(0, int32_t(std::floor(minY * fy)));
        code.right = std::min(width - 1, int32_t(std::ceil(maxX * fx)));
        code.bottom = std::min(height - 1, int32_t(std::ceil(maxY * fy)));
        codes.push_back(std::move(code));
    }
    return codes;
}
