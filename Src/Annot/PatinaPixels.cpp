// The pixel work of the aged-repost effect: its repeatable random numbers, the green tint, the JPEG round trip,
// the fake sharer's stamp and the bilinear scaler.
#include <windows.h>
#include <wincodec.h>
#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

#include "Annot/ShapeArea.h"
#include "Nimb/GraphicsDevice.h"
#include "Nimb/PerThread.h"
#include "Nimb/Wic.h"

using Microsoft::WRL::ComPtr;

namespace {

// The pointer is borrowed from the calling thread's slot, so callers must not release it. A failed
// creation leaves the slot empty and the next call tries again.
IWICImagingFactory* wicFactory() {
    static Nimb::PerThread<ComPtr<IWICImagingFactory>> factories;
    ComPtr<IWICImagingFactory>& factory = factories.get();
    if (!factory) factory = newWicFactory();
    return factory.Get();
}

uint8_t clampByte(int v) {
    return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

// Short user names; a run of four digits takes the random number, underscores the random separator.
const wchar_t* const kHandles[20] = {
    L"momo_2023",    L"小鹿_1998",   L"sunny_day_0000", L"阿杰_0712",  L"kiki_love",
    L"老王_8888",    L"cat_lover_01", L"一只咸鱼_1234", L"lemon_tea", L"晚风_2000",
    L"pixel_fan",    L"橘子_0101",   L"night_owl_77",   L"小林_5566",  L"river_1990",
    L"吃瓜群众_0000", L"zz_top",      L"路人甲_1314",    L"blue_sky",  L"奶茶_2468",
};
// fakeRepostHandle writes the two table sizes out as 20 and 15, so a change of length here has to
// be made there too.
const wchar_t kSeparators[15] = {L'-', L'_', L'+', L'~', L'!', L'^', L'&', L'、', L'.', L'。',
                                 L'”', L'“', L'"', L'\'', L'|'};

// The stamp's GDI surface, kept between stamps: one build stamps its work copy up to 41 times, and making a DIB
// section and a CJK font each time costs more than the rest of a generation.
struct StampCanvas {
    HDC dc = nullptr;
    HBITMAP dib = nullptr;
    // The bitmap the DC came with. It has to be selected back before the section is deleted,
    // because GDI does not delete a bitmap that is selected into a DC.
    HGDIOBJ oldBitmap = nullptr;
    // Points into the section's own memory, so it is valid only as long as dib is.
    uint8_t* bits = nullptr;
    uint32_t width = 0, height = 0;
    std::map<int, HFONT> fonts;  // by character height; a few sizes at most

    // Only an exact match of size reuses the section, since stampRepostText takes its rows to be
    // width x 4 bytes. The old pixels are not cleared; the caller overwrites them all.
    bool fit(uint32_t w, uint32_t h) {
        if (!dc) dc = CreateCompatibleDC(nullptr);
        if (!dc) return false;
        if (dib && w == width && h == height) return true;
        if (dib) {
            SelectObject(dc, oldBitmap);
            DeleteObject(dib);
            dib = nullptr;
        }
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = static_cast<LONG>(w);
        // A negative height makes the rows run from the top down, in the order of the picture's
        // own rows.
        info.bmiHeader.biHeight = -static_cast<LONG>(h);
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* memory = nullptr;
        dib = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &memory, nullptr, 0);
        if (!dib || !memory) {
            if (dib) DeleteObject(dib);
            dib = nullptr;
            return false;
        }
        bits = static_cast<uint8_t*>(memory);
        width = w;
        height = h;
        oldBitmap = SelectObject(dc, dib);
        return true;
    }
    HFONT font(int height) {
        // A missing key gives a null entry, so a font that could not be made is tried again at the
        // next request. The negative height passed on asks for the character height, not the cell
        // height.
        HFONT& f = fonts[height];
        if (!f) {
            std::wstring family = Nimb::GraphicsDevice::instance()->resolveFamily(L"Microsoft YaHei UI");
            f = CreateFontW(-height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                            CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH, family.c_str());
        }
        return f;
    }
};

StampCanvas& stampCanvas() {
    static Nimb::PerThread<StampCanvas> canvases;
    return canvases.get();
}

}  // namespace

JpegRoundTripFn patinaRoundTrip = jpegRoundTrip;

// An FNV-1a hash that takes whole UTF-16 units instead of bytes. The text is fixed, so each call
// gives the same seed; changing the text changes all the numbers drawn from it.
uint32_t patinaSeed() {
    uint32_t hash = 0x811c9dc5u;
    for (wchar_t unit : std::wstring(L"Korvane-patina")) {
        hash ^= uint16_t(unit);
        hash *= 16777619u;
    }
    return hash;
}

// One xorshift step on the caller's state, then a fraction from 0 to 0.99999. State 1 becomes
// 270369, which gives 0.70369. A state of 0 would stay 0 for good, so it must start at another
// value.
double patinaFraction(uint32_t& x) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return (x % 100000u) / 100000.0;
}

// Both ends can come up, but rounding gives each of them half the share of an inner value: for 0
// to 7, a 0 needs a fraction below 1/14. One number is drawn even when lo equals hi.
int patinaRandInt(uint32_t& state, int lo, int hi) {
    return static_cast<int>(std::lround(lo + (hi - lo) * patinaFraction(state)));
}

namespace {

// The tint of pixels one at a time, over whole 32-bit pixels.
void greenShiftEach(uint8_t* pixels, uint32_t pitch, uint32_t width, uint32_t height, float amount) {
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* row = pixels + size_t(y) * pitch;
        for (uint32_t x = 0; x < width; ++x) {
            uint32_t p;
            std::memcpy(&p, row + 4 * x, 4);
            int B = p & 255, G = (p >> 8) & 255, R = (p >> 16) & 255;
            // The weights add up to 256, so a grey keeps its level as Y.
            int Y = std::min((150 * G + 77 * R + 29 * B) >> 8, 255);
            // The extra minus one makes the tint; without it greys would pass unchanged. Grey 128
            // gives Cb = Cr = -1 and, as the shifts round down, the target 126, 129, 126. At
            // amount 0.58 that ends as 127, 128, 127.
            int Cb = std::max((((B << 7) - 85 * G - 43 * R) >> 8) - 1, -128);
            int Cr = std::max((((R << 7) - 107 * G - 21 * B) >> 8) - 1, -128);
            int r2 = std::clamp(Y + ((91881 * Cr) >> 16), 0, 255);
            int g2 = std::clamp(Y + ((-46802 * Cr - 22553 * Cb) >> 16), 0, 255);
            int b2 = std::clamp(Y + ((58065 * Cb) >> 15), 0, 255);
            // Each channel moves its share of the way, truncated towards zero: it stays between old and new.
            uint32_t b = B + int(float(b2 - B) * amount), g = G + int(float(g2 - G) * amount),
                     r = R + int(float(r2 - R) * amount);
            p = (p & 0xFF000000u) | r << 16 | g << 8 | b;
            std::memcpy(row + 4 * x, &p, 4);
        }
    }
}

// One channel of four pixels as 32-bit lanes.
__m128i channelOf(__m128i pixels, int shift) {
    return _mm_and_si128(_mm_srli_epi32(pixels, shift), _mm_set1_epi32(255));
}

// c + (c2 - c) x amount truncated for eight 16-bit lanes, as two halves of four 32-bit lanes.
void moveShare(__m128i c, __m128i c2, __m128 amount, __m128i& low, __m128i& high) {
    const __m128i d = _mm_sub_epi16(c2, c), zero = _mm_setzero_si128();
    // Doubling each 16-bit lane and shifting right arithmetically by 16 widens the difference with
    // its sign. The channel itself is never negative, so it is widened with zeros.
    const __m128i dLow = _mm_srai_epi32(_mm_unpacklo_epi16(d, d), 16),
                  dHigh = _mm_srai_epi32(_mm_unpackhi_epi16(d, d), 16);
    // The conversion has to be the truncating one, to match the int cast in greenShiftEach; the
    // rounding one would give other bytes.
    low = _mm_add_epi32(_mm_unpacklo_epi16(c, zero), _mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(dLow), amount)));
    high = _mm_add_epi32(_mm_unpackhi_epi16(c, zero), _mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(dHigh), amount)));
}

}  // namespace

// Eight pixels at a time in 16-bit lanes, the rest of a row one by one: the same bytes either way. The products
// with factors past 16 bits are split into the channel itself plus a high-half product, and the green sum is taken
// whole before its shift, as one multiply-add.
void greenShiftPixels(uint8_t* pixels, uint32_t pitch, uint32_t width, uint32_t height, float amount) {
    if (!pixels) return;
    // Within 0..1 every channel ends between two byte values. The joined lambda ors the channels
    // without masking, so a larger amount could spill into the neighbouring channel.
    amount = std::clamp(amount, 0.0f, 1.0f);
    const __m128 share = _mm_set1_ps(amount);
    // In greenFactors the low half, 18734, meets Cr and the high half, -22553, meets Cb. That
    // order must match the unpacking of (Cr, Cb) below.
    const __m128i alpha = _mm_set1_epi32(int(0xFF000000u)), zero = _mm_setzero_si128(), least = _mm_set1_epi16(-128),
                  one = _mm_set1_epi16(1), most = _mm_set1_epi16(255),
                  greenFactors = _mm_set1_epi32(int((uint32_t(uint16_t(-22553)) << 16) | 18734u));
    auto mul = [](__m128i v, short k) { return _mm_mullo_epi16(v, _mm_set1_epi16(k)); };
    auto byte = [&](__m128i v) { return _mm_min_epi16(_mm_max_epi16(v, zero), most); };
    // ((own << 7) - a x ka - b x kb) >> 8, less one, at least -128.
    auto chroma = [&](__m128i own, __m128i a, short ka, __m128i b, short kb) {
        // The two factors add up to 128 in both uses, so the sum stays within -32640..32640 and
        // fits a signed 16-bit lane.
        const __m128i sum = _mm_sub_epi16(_mm_sub_epi16(_mm_slli_epi16(own, 7), mul(a, ka)), mul(b, kb));
        return _mm_max_epi16(_mm_sub_epi16(_mm_srai_epi16(sum, 8), one), least);
    };
    auto joined = [](__m128i r, __m128i g, __m128i b) {
        return _mm_or_si128(_mm_or_si128(_mm_slli_epi32(r, 16), _mm_slli_epi32(g, 8)), b);
    };
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* row = pixels + size_t(y) * pitch;
        uint32_t x = 0;
        for (; x + 8 <= width; x += 8) {
            __m128i* at = reinterpret_cast<__m128i*>(row + 4 * x);
            const __m128i first = _mm_loadu_si128(at), second = _mm_loadu_si128(at + 1);
            const __m128i B = _mm_packs_epi32(channelOf(first, 0), channelOf(second, 0)),
                          G = _mm_packs_epi32(channelOf(first, 8), channelOf(second, 8)),
                          R = _mm_packs_epi32(channelOf(first, 16), channelOf(second, 16));
            // The luma sum stays below 65536: the shift is taken unsigned.
            const __m128i Y = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(mul(G, 150), mul(R, 77)), mul(B, 29)), 8);
            const __m128i Cb = chroma(B, G, 85, R, 43), Cr = chroma(R, G, 107, B, 21);
            // 91881 = 65536 + 26345, -46802 = -65536 + 18734, 58065 = 32768 + 25297.
            const __m128i r2 = byte(_mm_add_epi16(_mm_add_epi16(Y, Cr), _mm_mulhi_epi16(Cr, _mm_set1_epi16(26345))));
            // Shifting each product by itself would round down twice. With Cr = Cb = -1 the whole
            // sum is -18734 + 22553 = 3819, which shifts to 0, so green becomes Y + 1 as in
            // greenShiftEach.
            const __m128i greenLow = _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(Cr, Cb), greenFactors), 16),
                          greenHigh = _mm_srai_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(Cr, Cb), greenFactors), 16);
            const __m128i g2 = byte(_mm_add_epi16(_mm_sub_epi16(Y, Cr), _mm_packs_epi32(greenLow, greenHigh)));
            // The factor belongs to a shift by 15 but the high-half product shifts by 16, so Cb is
            // doubled first. For Cb = -1 the product gives -1 and the total is Y - 2, the same as
            // one pixel at a time.
            const __m128i b2 = byte(
                _mm_add_epi16(_mm_add_epi16(Y, Cb), _mm_mulhi_epi16(_mm_slli_epi16(Cb, 1), _mm_set1_epi16(25297))));
            __m128i bLow, bHigh, gLow, gHigh, rLow, rHigh;
            moveShare(B, b2, share, bLow, bHigh);
            moveShare(G, g2, share, gLow, gHigh);
            moveShare(R, r2, share, rLow, rHigh);
            _mm_storeu_si128(at, _mm_or_si128(_mm_and_si128(first, alpha), joined(rLow, gLow, bLow)));
            _mm_storeu_si128(at + 1, _mm_or_si128(_mm_and_si128(second, alpha), joined(rHigh, gHigh, bHigh)));
        }
        // The one to seven pixels left go in as a picture one row high, so the pitch passed along
        // has no effect.
        if (x < width) greenShiftEach(row + 4 * x, pitch, width - x, 1, amount);
    }
}

namespace {

// What a thread's JPEG round trips keep between rounds: one patina build runs up to 40 of them, and finding a
// codec by its container format walks the registered codecs each time, and by its class the registry.
struct JpegRounds {
    ComPtr<IStream> stream;
    std::vector<uint8_t> packed;  // the pixels as 24-bit rows
    ComPtr<IClassFactory> encoders, decoders;
    // Set before the lookup, whatever it finds, so a missing class factory is not looked up again
    // in every round.
    bool codecsLooked = false;
};

// A new codec from a kept class factory; false when there is none (the imaging factory is asked then).
template <typename Codec>
bool newCodec(IClassFactory* classFactory, ComPtr<Codec>& codec) {
    return classFactory && SUCCEEDED(classFactory->CreateInstance(nullptr, IID_PPV_ARGS(&codec)));
}

JpegRounds& jpegRounds() {
    static Nimb::PerThread<JpegRounds> rounds;
    return rounds.get();
}

}  // namespace

// Encodes into a memory stream and decodes back over the same pixels. They are written only after
// the last call that can fail, so a false return leaves the picture as it was.
bool jpegRoundTrip(uint8_t* pixels, uint32_t pitch, uint32_t width, uint32_t height, int quality) {
    IWICImagingFactory* factory = wicFactory();
    if (!pixels || !factory || width == 0 || height == 0) return false;
    JpegRounds& rounds = jpegRounds();
    if (!rounds.stream && FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &rounds.stream))) return false;
    if (!rounds.codecsLooked) {
        rounds.codecsLooked = true;
        CoGetClassObject(CLSID_WICJpegEncoder, CLSCTX_INPROC_SERVER, nullptr, IID_PPV_ARGS(&rounds.encoders));
        CoGetClassObject(CLSID_WICJpegDecoder, CLSCTX_INPROC_SERVER, nullptr, IID_PPV_ARGS(&rounds.decoders));
    }
    IStream* stream = rounds.stream.Get();
    const UINT stride = width * 3;
    std::vector<uint8_t>& packed = rounds.packed;
    // Rows lie back to back without padding, and the fourth byte is dropped because JPEG has no
    // alpha. Resizing a vector keeps its capacity, so later rounds of the same or a smaller size
    // allocate nothing here.
    packed.resize(size_t(stride) * height);
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* s = pixels + size_t(y) * pitch;
        uint8_t* d = packed.data() + size_t(y) * stride;
        for (uint32_t x = 0; x < width; ++x, s += 4, d += 3) std::memcpy(d, s, 3);
    }
    const LARGE_INTEGER start{};
    const ULARGE_INTEGER empty{};
    ComPtr<IWICBitmapEncoder> encoder;
    ComPtr<IWICBitmapFrameEncode> frame;
    ComPtr<IPropertyBag2> bag;
    // The stream still holds the last round's file and position. Emptying it keeps the tail of a
    // longer old file from staying behind the new one, and the seek makes the encoder start at
    // byte 0.
    if (FAILED(stream->SetSize(empty)) || FAILED(stream->Seek(start, STREAM_SEEK_SET, nullptr)) ||
        (!newCodec(rounds.encoders.Get(), encoder) &&
         FAILED(factory->CreateEncoder(GUID_ContainerFormatJpeg, nullptr, &encoder))) ||
        FAILED(encoder->Initialize(stream, WICBitmapEncoderNoCache)) || FAILED(encoder->CreateNewFrame(&frame, &bag)))
        return false;
    if (bag) {
        PROPBAG2 option{};
        option.pstrName = const_cast<LPOLESTR>(L"ImageQuality");
        VARIANT value;
        VariantInit(&value);
        value.vt = VT_R4;
        // WIC takes the quality as a float from 0 to 1: 75 becomes 0.75, and 3 is raised to 0.05.
        // Without a property bag the encoder uses its default.
        value.fltVal = std::clamp(quality, 5, 100) / 100.0f;
        bag->Write(1, &option, &value);
    }
    // SetPixelFormat writes back the format the encoder will really take, hence the comparison
    // afterwards: rows of three bytes would be misread under any other.
    WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
    if (FAILED(frame->Initialize(bag.Get())) || FAILED(frame->SetSize(width, height)) ||
        FAILED(frame->SetPixelFormat(&format)) || format != GUID_WICPixelFormat24bppBGR ||
        FAILED(frame->WritePixels(height, stride, static_cast<UINT>(packed.size()), packed.data())) ||
        FAILED(frame->Commit()) || FAILED(encoder->Commit()))
        return false;

    ComPtr<IWICBitmapDecoder> decoder;
    ComPtr<IWICBitmapFrameDecode> decoded;
    // Encoding left the stream at its end, so it is rewound first. A kept decoder that fails in
    // Initialize may already have read from the stream, hence the second rewind before the imaging
    // factory tries.
    if (FAILED(stream->Seek(start, STREAM_SEEK_SET, nullptr)) ||
        ((!newCodec(rounds.decoders.Get(), decoder) ||
          FAILED(decoder->Initialize(stream, WICDecodeMetadataCacheOnDemand))) &&
         (FAILED(stream->Seek(start, STREAM_SEEK_SET, nullptr)) ||
          FAILED(factory->CreateDecoderFromStream(stream, nullptr, WICDecodeMetadataCacheOnDemand, &decoder)))) ||
        FAILED(decoder->GetFrame(0, &decoded)))
        return false;
    UINT w = 0, h = 0;
    WICPixelFormatGUID decodedFormat{};
    // The copies below go by the caller's width and height, so a decoded picture of another size
    // must not get past here.
    if (FAILED(decoded->GetSize(&w, &h)) || w != width || h != height || FAILED(decoded->GetPixelFormat(&decodedFormat)))
        return false;
    if (decodedFormat == GUID_WICPixelFormat24bppBGR) {
        // The decoder's own rows, widened here: the same bytes a converter to 32-bit BGRA gives.
        if (FAILED(decoded->CopyPixels(nullptr, stride, static_cast<UINT>(packed.size()), packed.data()))) return false;
        for (uint32_t y = 0; y < height; ++y) {
            const uint8_t* s = packed.data() + size_t(y) * stride;
            uint8_t* d = pixels + size_t(y) * pitch;
            for (uint32_t x = 0; x < width; ++x, s += 3, d += 4) {
                std::memcpy(d, s, 3);
                d[3] = 255;
            }
        }
        return true;
    }
    // For a decoder that reports any layout other than 24-bit BGR, such as 8-bit grey.
    ComPtr<IWICFormatConverter> converter;
    if (FAILED(factory->CreateFormatConverter(&converter)) ||
        FAILED(converter->Initialize(decoded.Get(), GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr, 0,
                                     WICBitmapPaletteTypeCustom)))
        return false;
    std::vector<uint8_t> out(size_t(width) * 4 * height);
    if (FAILED(converter->CopyPixels(nullptr, width * 4, static_cast<UINT>(out.size()), out.data()))) return false;
    for (uint32_t y = 0; y < height; ++y)
        std::memcpy(pixels + size_t(y) * pitch, out.data() + size_t(y) * width * 4, size_t(width) * 4);
    return true;
}

// Always draws three numbers, even for a name without digits, so later draws do not depend on the
// name chosen. Fractions 0.08, 0.25 and 0.5 pick entry 1, separator '~' and 4999, which gives
// "@小鹿~4999".
std::wstring fakeRepostHandle(uint32_t& state) {
    int index = std::clamp(static_cast<int>(patinaFraction(state) * 20), 0, 19);
    int separator = std::clamp(static_cast<int>(patinaFraction(state) * 15), 0, 14);
    // The fraction stops at 0.99999, so the number is at most 9998 and always prints as four
    // digits.
    int number = static_cast<int>(patinaFraction(state) * 9999);
    wchar_t digits[8];
    swprintf(digits, 8, L"%04d", number);
    std::wstring handle = kHandles[index];
    // Only the first run of four digits is replaced; cat_lover_01 has none and keeps its own.
    // Adding 4 to i, rather than taking it from the size, keeps the unsigned arithmetic from
    // wrapping on a short name.
    for (size_t i = 0; i + 4 <= handle.size(); ++i)
        if (std::all_of(handle.begin() + i, handle.begin() + i + 4, [](wchar_t c) { return c >= L'0' && c <= L'9'; })) {
            handle.replace(i, 4, digits);
            break;
        }
    for (wchar_t& c : handle)
        if (c == L'_') c = kSeparators[separator];
    return L"@" + handle;
}

void stampRepostText(uint8_t* pixels, uint32_t pitch, uint32_t width, uint32_t height, int placement, int size,
                     uint32_t& state) {
    if (!pixels || width == 0 || height == 0) return;
    // All seven draws of a stamp come before the canvas is asked for, so a canvas that cannot be
    // made still leaves the state where a drawn stamp would.
    int d = std::max(patinaRandInt(state, 0, 7) + 22, 1);
    // The text height follows the picture's width. Width 1200 with d = 24 and size 20 gives 50 x
    // 0.833 = 41.7, so a 42-pixel font and g of about 20.8. Sizes below 9.6 all count as a factor
    // of 0.4.
    double f = double(width) / d * std::max(size / 24.0, 0.4), g = f / 2;
    // Placement is the highest mode allowed: 0 keeps to the lower right corner, 1 adds the bottom
    // centre, 2 adds the middle. With 2, the bottom centre comes up about half the time and the
    // others a quarter each.
    int mode = std::clamp(patinaRandInt(state, 0, placement), 0, 2);
    double x, y;
    UINT align = TA_BOTTOM | TA_CENTER;
    if (mode == 0) {
        x = width - 1.2 * g + patinaRandInt(state, -5, 5);
        y = height - g + patinaRandInt(state, -5, 5);
        align = TA_BOTTOM | TA_RIGHT;
    } else if (mode == 1) {
        x = width / 2.0 + patinaRandInt(state, -10, 10);
        y = height - 1.2 * g + patinaRandInt(state, -5, 5);
    } else {
        x = width / 2.0 + patinaRandInt(state, -10, 10);
        // The text hangs from its bottom edge, so adding half its height puts it about the middle
        // of the picture.
        y = height / 2.0 + g + patinaRandInt(state, -10, 10);
    }
    std::wstring text = fakeRepostHandle(state);

    StampCanvas& canvas = stampCanvas();
    if (!canvas.fit(width, height)) return;
    const size_t row = size_t(width) * 4;
    uint8_t* bits = canvas.bits;
    // The whole picture goes in, not just the place of the text: ClearType blends the glyph edges
    // with what lies beneath, and the copy also covers the previous stamp.
    if (pitch == row) std::memcpy(bits, pixels, row * height);
    else
        for (uint32_t j = 0; j < height; ++j) std::memcpy(bits + j * row, pixels + j * pitch, row);
    HGDIOBJ oldFont = SelectObject(canvas.dc, canvas.font(std::max(static_cast<int>(std::lround(f)), 8)));
    SetBkMode(canvas.dc, TRANSPARENT);
    // Empties the DC's bounds and starts collecting them, so that they afterwards cover just the
    // two text calls below.
    SetBoundsRect(canvas.dc, nullptr, DCB_RESET | DCB_ENABLE);
    SetTextAlign(canvas.dc, align);
    int ix = static_cast<int>(x), iy = static_cast<int>(y);
    SetTextColor(canvas.dc, RGB(0, 0, 0));
    // The black copy lies one pixel lower and is drawn first, so the white text covers all but a
    // thin dark edge that keeps it readable on light pictures.
    TextOutW(canvas.dc, ix, iy + 1, text.c_str(), static_cast<int>(text.size()));
    SetTextColor(canvas.dc, RGB(255, 255, 255));
    TextOutW(canvas.dc, ix, iy, text.c_str(), static_cast<int>(text.size()));
    // GDI may batch its drawing, so it must be flushed before the section's memory is read
    // directly.
    GdiFlush();
    SelectObject(canvas.dc, oldFont);
    // Only what the text touched comes back, and only its colour: GDI leaves the alpha of the pixels it wrote at 0,
    // and the picture stays opaque.
    RECT touched{0, 0, LONG(width), LONG(height)};
    // DCB_RESET means that nothing was drawn and there is nothing to copy. If the call gives no
    // usable rectangle, the whole picture is copied back.
    UINT bounds = GetBoundsRect(canvas.dc, &touched, DCB_RESET);
    if (bounds == DCB_RESET) return;
    if (bounds != DCB_SET) touched = {0, 0, LONG(width), LONG(height)};
    // Clamping comes before the cast to unsigned, where a negative edge would turn into a huge
    // index, and keeps the copy inside both buffers.
    const uint32_t left = uint32_t(std::clamp<LONG>(touched.left, 0, LONG(width))),
                   right = uint32_t(std::clamp<LONG>(touched.right, 0, LONG(width))),
                   top = uint32_t(std::clamp<LONG>(touched.top, 0, LONG(height))),
                   bottom = uint32_t(std::clamp<LONG>(touched.bottom, 0, LONG(height)));
    for (uint32_t j = top; j < bottom; ++j) {
        const uint8_t* s = bits + j * row;
        uint8_t* t = pixels + j * pitch;
        for (uint32_t i = left; i < right; ++i) std::memcpy(t + 4 * i, s + 4 * i, 3);
    }
}

void resizeBilinear(const uint8_t* source, uint32_t sourcePitch, uint32_t sw, uint32_t sh, uint8_t* target,
                    uint32_t targetPitch, uint32_t tw, uint32_t th) {
    if (!source || !target || !sw || !sh || !tw || !th) return;
    // One target position's source pair: index a, its neighbour b, and the weight f of b.
    struct Tap {
        uint32_t a, b;
        double f;
    };
    auto taps = [](uint32_t count, uint32_t from) {
        std::vector<Tap> out(count);
        for (uint32_t i = 0; i < count; ++i) {
            // Maps pixel centres. From 4 to 2 pixels, target 0 lands at 0.5 and blends sources 0
            // and 1 equally. From 2 to 4, target 0 would land at -0.25 and is held at 0, while
            // target 3 has a = b = 1. Only two neighbours count, so shrinking to less than half
            // skips source pixels.
            double s = std::max((i + 0.5) * from / count - 0.5, 0.0);
            uint32_t a = std::min(static_cast<uint32_t>(s), from - 1);
            out[i] = {a, std::min(a + 1, from - 1), s - a};
        }
        return out;
    };
    std::vector<Tap> cols = taps(tw, sw), rows = taps(th, sh);
    // Each source row is blended across once into a row of targets; the target rows between two source rows
    // then blend those two.
    std::vector<double> upper(size_t(tw) * 4), lower(size_t(tw) * 4);
    // No row index reaches UINT32_MAX, as the last one is sh - 1, so it marks a buffer that is not
    // filled yet.
    uint32_t upperRow = UINT32_MAX, lowerRow = UINT32_MAX;
    auto across = [&](uint32_t row, std::vector<double>& into) {
        const uint8_t* line = source + size_t(row) * sourcePitch;
        for (uint32_t i = 0; i < tw; ++i) {
            const Tap& c = cols[i];
            for (int k = 0; k < 4; ++k)
                into[i * 4 + k] = line[c.a * 4 + k] + (line[c.b * 4 + k] - line[c.a * 4 + k]) * c.f;
        }
    };
    for (uint32_t j = 0; j < th; ++j) {
        const Tap& r = rows[j];
        if (r.a != upperRow) {
            // One source row further down, the old lower row is the new upper one. Swapping saves
            // blending it again, and the row numbers must be swapped along with the buffers.
            if (r.a == lowerRow) {
                upper.swap(lower);
                std::swap(upperRow, lowerRow);
            } else {
                across(r.a, upper);
                upperRow = r.a;
            }
        }
        if (r.b != lowerRow) {
            // At the bottom edge a and b are the same row. It is copied, not swapped, because both
            // buffers must hold it.
            if (r.b == upperRow) {
                lower = upper;
            } else {
                across(r.b, lower);
            }
            lowerRow = r.b;
        }
        uint8_t* out = target + size_t(j) * targetPitch;
        // The sum is never below zero: truncation is the floor. Eight channels at a time, in the same order of
        // operations; the rest one by one.
        const __m128d fraction = _mm_set1_pd(r.f), half = _mm_set1_pd(0.5);
        uint32_t i = 0;
        // i counts channels, not pixels, so each pass writes two pixels.
        for (; i + 8 <= tw * 4; i += 8) {
            __m128i sums[4];
            for (int k = 0; k < 4; ++k) {
                const __m128d u = _mm_loadu_pd(&upper[i + 2 * k]), l = _mm_loadu_pd(&lower[i + 2 * k]);
                // The conversion leaves its two integers in the low half of the register, which is
                // why the low halves are joined below.
                sums[k] = _mm_cvttpd_epi32(_mm_add_pd(_mm_add_pd(u, _mm_mul_pd(_mm_sub_pd(l, u), fraction)), half));
            }
            const __m128i words =
                _mm_packs_epi32(_mm_unpacklo_epi64(sums[0], sums[1]), _mm_unpacklo_epi64(sums[2], sums[3]));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(words, words));
        }
        // Only an odd width leaves something here: the four channels of the last pixel.
        for (; i < tw * 4; ++i) out[i] = clampByte(static_cast<int>(upper[i] + (lower[i] - upper[i]) * r.f + 0.5));
    }
}

// The stamp goes first so that the tint covers its lettering as well: pure white text ends as 254,
// 255, 254. Without a stamp no number is drawn and work.state stays as it is.
void applyPatinaExtras(PatinaWork& work, uint8_t* pixels) {
    if (work.stamp)
        stampRepostText(pixels, work.pitch, work.width, work.height, work.stampPlacement,
                        work.stampSize < 1 ? 20 : work.stampSize, work.state);
    if (work.greenTint) greenShiftPixels(pixels, work.pitch, work.width, work.height, 0.58f);
}
