// The three iconv calls ZBar's QR text decoding makes, which MinGW's C library lacks: conversions from the
// encodings it opens (UTF-8, ISO8859-n, SJIS, BIG-5, CP437) to UTF-8 through the system's code pages. A
// conversion fails as iconv does on bytes that are not valid in the source encoding, which ZBar relies on to
// guess the encoding of unlabelled text.
#include <windows.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The code page of an encoding name, 0 for one the conversion does not know.
UINT codePageOf(const char* name) {
    if (!name) return 0;
    std::string n;
    for (const char* p = name; *p; ++p)
        if (*p != '-' && *p != '_') n += char(*p >= 'a' && *p <= 'z' ? *p - 32 : *p);
    if (n == "UTF8") return CP_UTF8;
    if (n == "SJIS" || n == "SHIFTJIS") return 932;
    if (n == "BIG5") return 950;
    if (n == "CP437") return 437;
    if (n.rfind("ISO8859", 0) == 0) {
        const int part = std::atoi(n.c_str() + 7);
        if (part >= 1 && part <= 9) return 28590 + part;
        if (part == 11) return 874;
        if (part == 13) return 28603;
        if (part == 15) return 28605;
    }
    return 0;
}

struct Converter {
    UINT codePage;
};

}  // namespace

extern "C" {

void* iconv_open(const char* tocode, const char* fromcode) {
    const UINT from = codePageOf(fromcode);
    if (codePageOf(tocode) != CP_UTF8 || from == 0 || (from != CP_UTF8 && !IsValidCodePage(from))) {
        errno = EINVAL;
        return reinterpret_cast<void*>(-1);
    }
    return new Converter{from};
}

size_t iconv(void* cd, char** inbuf, size_t* inleft, char** outbuf, size_t* outleft) {
    if (!cd || cd == reinterpret_cast<void*>(-1)) {
        errno = EBADF;
        return size_t(-1);
    }
    if (!inbuf || !*inbuf || !inleft || *inleft == 0) return 0;  // no shift state to reset
    if (*inleft > size_t(INT32_MAX) || !outbuf || !*outbuf || !outleft) {
        errno = EINVAL;
        return size_t(-1);
    }
    const UINT codePage = static_cast<Converter*>(cd)->codePage;
    const int inLength = int(*inleft);
    const int wideLength = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, *inbuf, inLength, nullptr, 0);
    if (wideLength <= 0) {
        errno = EILSEQ;
        return size_t(-1);
    }
    std::wstring wide(size_t(wideLength), L'\0');
    MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, *inbuf, inLength, wide.data(), wideLength);
    const int outLength = WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLength, nullptr, 0, nullptr, nullptr);
    if (outLength <= 0) {
        errno = EILSEQ;
        return size_t(-1);
    }
    if (size_t(outLength) > *outleft) {
        errno = E2BIG;
        return size_t(-1);
    }
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLength, *outbuf, outLength, nullptr, nullptr);
    *inbuf += *inleft;
    *inleft = 0;
    *outbuf += outLength;
    *outleft -= size_t(outLength);
    return 0;
}

int iconv_close(void* cd) {
    if (cd && cd != reinterpret_cast<void*>(-1)) delete static_cast<Converter*>(cd);
    return 0;
}

}  // extern "C"
