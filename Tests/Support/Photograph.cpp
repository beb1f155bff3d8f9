/*
 * Takes a picture of the X screen by starting ImageMagick on the Unix side, and decodes PNG files
 * through WIC. The two halves meet in a file on drive Z:, whose path unixPath turns into the
 * host's form. WIC is a COM library, so readPng needs COM initialised on the calling thread.
 */
#include "Support/Photograph.h"

#include <wincodec.h>
#include <wrl/client.h>

#include "Nimb/InputDriver.h"
#include "Support/TestUtil.h"

namespace TestUtil {

// The Unix path of a Windows path on drive Z: (empty for another drive).
std::string unixPath(const std::wstring& path) {
    if (path.size() < 2 || (path[0] != L'Z' && path[0] != L'z') || path[1] != L':') return {};
    std::string out;
    // "Z:\tmp\a.png" becomes "/tmp/a.png"; characters are narrowed one by one, so the path must be
    // ASCII.
    for (wchar_t c : path.substr(2)) out += c == L'\\' ? '/' : char(c);
    return out;
}

Png readPng(const std::wstring& path) {
    Png png;
    Microsoft::WRL::ComPtr<IWICImagingFactory> factory;
    Microsoft::WRL::ComPtr<IWICBitmapDecoder> decoder;
    Microsoft::WRL::ComPtr<IWICBitmapFrameDecode> frame;
    Microsoft::WRL::ComPtr<IWICFormatConverter> converter;
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&factory))) ||
        FAILED(factory->CreateDecoderFromFilename(path.c_str(), nullptr, GENERIC_READ, WICDecodeMetadataCacheOnLoad,
                                                  &decoder)) ||
        FAILED(decoder->GetFrame(0, &frame)) || FAILED(factory->CreateFormatConverter(&converter)) ||
        FAILED(converter->Initialize(frame.Get(), GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr, 0,
                                     WICBitmapPaletteTypeCustom)))
        return png;
    converter->GetSize(&png.width, &png.height);
    png.pixels.resize(size_t(png.width) * png.height);
    // BGRA bytes read as a little-endian uint32_t give 0xAARRGGBB, with no padding between rows.
    if (FAILED(converter->CopyPixels(nullptr, png.width * 4, UINT(png.pixels.size() * 4),
                                     reinterpret_cast<BYTE*>(png.pixels.data()))))
        png = Png{};
    return png;
}

// Photographs the whole X screen into the file (a path on drive Z:).
bool photograph(const std::wstring& shot) {
    // An old picture would satisfy the wait below at once.
    DeleteFileW(shot.c_str());
    std::string target = unixPath(shot);
    // The picture is made under a temporary name and renamed, so the awaited file appears
    // complete.
    if (target.empty() ||
        !InputDriver::startUnix("import -window root '" + target + ".tmp.png' && mv '" + target + ".tmp.png' '" + target + "'"))
        return false;
    return TestUtil::pumpUntil([&] { return GetFileAttributesW(shot.c_str()) != INVALID_FILE_ATTRIBUTES; },
                               std::chrono::seconds(30));
}

}  // namespace TestUtil
