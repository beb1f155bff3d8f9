#include "ImageEdit/JpegEncoder.h"

#include <windows.h>
#include <objbase.h>
#include <wincodec.h>
#include <wrl/client.h>

#include <algorithm>

#include "Core/ImageFile.h"

using Microsoft::WRL::ComPtr;

bool encodeJpeg(const std::vector<uint8_t>& bgra, int width, int height, int quality, std::vector<uint8_t>& out) {
    out.clear();
    if (width < 1 || height < 1 || bgra.size() < pixelBufferBytes(width, height)) return false;
    ComPtr<IStream> stream;
    if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &stream))) return false;
    const float imageQuality = static_cast<float>(std::clamp(quality, 1, 100)) / 100.0f;
    if (!encodeWicToStream(stream.Get(), width, height, bgra.data(), GUID_ContainerFormatJpeg, imageQuality,
                           &GUID_WICPixelFormat24bppBGR))
        return false;
    STATSTG stat{};
    if (FAILED(stream->Stat(&stat, STATFLAG_NONAME)) || stat.cbSize.QuadPart == 0 ||
        stat.cbSize.QuadPart > UINT32_MAX)
        return false;
    out.resize(static_cast<size_t>(stat.cbSize.QuadPart));
    LARGE_INTEGER start{};
    ULONG read = 0;
    if (FAILED(stream->Seek(start, STREAM_SEEK_SET, nullptr)) ||
        FAILED(stream->Read(out.data(), static_cast<ULONG>(out.size()), &read)) || read != out.size()) {
        out.clear();
        return false;
    }
    return true;
}
