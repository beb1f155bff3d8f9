/*
 * Recognises colour literals in a text and turns them into packed numbers, and turns packed
 * numbers back into text. The parser walks the trimmed text once, picks a reader by the first
 * character of each literal and gathers the results aside, so the caller's list stays empty when a
 * later literal is bad. Parsed values keep red in the lowest byte, while the formatters expect it
 * in bits 16 to 23 and the shader in the top byte, so a value must be reordered before it passes
 * from one to another.
 */
#include "Core/ColorText.h"

#include <cmath>
#include <cwchar>
#include <cwctype>

#include "Nimb/Util.h"

namespace {

bool isBlank(wchar_t c) { return c == L' ' || (c >= 0x09 && c <= 0x0D); }

int hexValue(wchar_t c) {
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    return -1;
}

struct ParsedColor {
    uint32_t rgba = 0;  // 0xAABBGGRR
    bool threeDigitsBare = false;
};

uint32_t packColor(int r, int g, int b, int a) {
    return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16 | uint32_t(a) << 24;
}

// The digits must already be known as hex, since a -1 from hexValue is not caught here. "1a2b3c"
// gives 26, 43, 60 and alpha 255, packed as 0xFF3C2B1A; with eight digits the last pair is the
// alpha.
bool hexColor(const std::wstring& digits, bool withHash, ParsedColor& out) {
    std::wstring d = digits;
    if (d.size() == 3) d = {d[0], d[0], d[1], d[1], d[2], d[2]};
    else if (d.size() != 6 && d.size() != 8) return false;
    auto pair = [&](size_t i) { return hexValue(d[i]) * 16 + hexValue(d[i + 1]); };
    out.rgba = packColor(pair(0), pair(2), pair(4), d.size() == 8 ? pair(6) : 255);
    out.threeDigitsBare = !withHash && digits.size() == 3;
    return true;
}

// Reads "rgb(...)" or "rgba(...)" at pos; pos ends after ")".
bool rgbCall(const std::wstring& text, size_t& pos, ParsedColor& out) {
    auto startsWithNoCase = [&](const wchar_t* word) {
        size_t n = wcslen(word);
        if (pos + n > text.size()) return false;
        for (size_t i = 0; i < n; ++i)
            if (towlower(text[pos + i]) != word[i]) return false;
        return true;
    };
    size_t count;
    // The longer word is tried first: "rgb" also matches the start of "rgba(", and the character
    // after it would then be "a" instead of the parenthesis.
    if (startsWithNoCase(L"rgba")) count = 4;
    else if (startsWithNoCase(L"rgb")) count = 3;
    else return false;
    size_t open = pos + count;
    if (open >= text.size() || text[open] != L'(') return false;
    size_t close = text.find(L')', open + 1);
    if (close == std::wstring::npos) return false;
    std::wstring inner = text.substr(open + 1, close - open - 1);
    std::vector<double> numbers;
    size_t start = 0;
    while (true) {
        size_t comma = inner.find(L',', start);
        std::wstring piece = Nimb::trim(
            inner.substr(start, comma == std::wstring::npos ? std::wstring::npos : comma - start), Nimb::kAsciiSpace);
        if (piece.empty()) return false;
        wchar_t* end = nullptr;
        double value = wcstod(piece.c_str(), &end);
        // The number must use up the whole piece, which rejects "50%", and the finite test rejects
        // the "inf" and "nan" that wcstod accepts.
        if (end != piece.c_str() + piece.size() || !std::isfinite(value)) return false;
        numbers.push_back(value);
        if (comma == std::wstring::npos) break;
        start = comma + 1;
    }
    if (numbers.size() != count) return false;
    int channel[3];
    for (int i = 0; i < 3; ++i) {
        if (numbers[i] < 0 || numbers[i] > 255) return false;
        channel[i] = int(numbers[i] + 0.5);
    }
    int alpha = 255;
    if (count == 4) {
        double a = numbers[3];
        if (a < 0 || a > 255) return false;
        // Alpha up to 1 is a fraction, above 1 a byte value: 0.5 becomes int(127.5 + 0.5) = 128,
        // 128 stays 128, and 1 means opaque.
        if (a > 1) a /= 255;
        alpha = int(a * 255 + 0.5);
    }
    out.rgba = packColor(channel[0], channel[1], channel[2], alpha);
    out.threeDigitsBare = false;
    pos = close + 1;
    return true;
}

}  // namespace

// Literals need no blank between them, so "#fff#000" gives two colours, but a hex run is read to
// its end, so "ff000000ff00" is one word of twelve digits and fails the whole text.
bool parseColorList(const std::wstring& input, std::vector<uint32_t>& colors) {
    colors.clear();
    std::wstring text = Nimb::trim(input, Nimb::kAsciiSpace);
    if (text.empty()) return false;
    std::vector<ParsedColor> found;
    size_t pos = 0;
    while (true) {
        while (pos < text.size() && isBlank(text[pos])) ++pos;
        if (pos >= text.size()) break;
        ParsedColor color;
        if (text[pos] == L'#') {
            size_t end = pos + 1;
            while (end < text.size() && hexValue(text[end]) >= 0) ++end;
            if (end == pos + 1 || !hexColor(text.substr(pos + 1, end - pos - 1), true, color)) return false;
            pos = end;
        } else if (towlower(text[pos]) == L'r' && pos + 1 < text.size() && towlower(text[pos + 1]) == L'g') {
            if (!rgbCall(text, pos, color)) return false;
        } else if (hexValue(text[pos]) >= 0) {
            size_t end = pos;
            while (end < text.size() && hexValue(text[end]) >= 0) ++end;
            if (!hexColor(text.substr(pos, end - pos), false, color)) return false;
            pos = end;
        } else {
            return false;
        }
        found.push_back(color);
    }
    // A lone "fff" or "123" is more likely a word or a number; "fff 000" passes because there are
    // two.
    if (found.empty() || (found.size() == 1 && found[0].threeDigitsBare)) return false;
    for (auto& color : found) colors.push_back(color.rgba);
    return true;
}

// Looser than the parser: it accepts blanks before the parenthesis and doesn't look at the
// arguments, so true doesn't mean that parseColorList succeeds.
bool looksLikeRgbCall(const std::wstring& text) {
    size_t pos = 0;
    while (pos < text.size() && isBlank(text[pos])) ++pos;
    if (pos + 3 > text.size()) return false;
    if (towlower(text[pos]) != L'r' || towlower(text[pos + 1]) != L'g' || towlower(text[pos + 2]) != L'b')
        return false;
    pos += 3;
    if (pos < text.size() && towlower(text[pos]) == L'a') ++pos;
    while (pos < text.size() && isBlank(text[pos])) ++pos;
    return pos < text.size() && text[pos] == L'(';
}

std::wstring formatColorHex(uint32_t rgb) {
    wchar_t buffer[16];
    swprintf(buffer, 16, L"#%02X%02X%02X", (rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
    return buffer;
}

std::wstring formatColorRgb(uint32_t rgb) {
    wchar_t buffer[32];
    swprintf(buffer, 32, L"rgb(%d, %d, %d)", int((rgb >> 16) & 0xFF), int((rgb >> 8) & 0xFF), int(rgb & 0xFF));
    return buffer;
}

// With amount 0.2 each colour byte moves by 51: 0x10F08040 becomes 0x43FFB340, where green (240 +
// 51) stops at 255.
uint32_t shadeColor(uint32_t rrggbbaa, float amount) {
    auto shade = [&](int shift) {
        int value = int((rrggbbaa >> shift) & 0xFF) + int(std::lround(amount * 255.0f));
        return uint32_t(value < 0 ? 0 : value > 255 ? 255 : value) << shift;
    };
    return shade(24) | shade(16) | shade(8) | (rrggbbaa & 0xFF);
}
