/*
 * Cuts a text into pieces that follow the widths of a list of lines. The font is first reduced
 * once against the total width, then each line but the last takes the longest prefix that fits,
 * moved back to a nearby break. The last line takes what remains and may shrink further on its
 * own. Empty text gives an empty list, while no rooms or a rest that does not fit gives no result.
 */
#include "Ocr/TranslatedLineSplit.h"

#include <algorithm>
#include <string_view>

namespace {

constexpr float kUnmeasured = 1e9f;

bool breaksAfter(wchar_t c) {
    return c == L' ' || c == L'\t' ||
           std::wstring_view(L"\uFF0C\u3002\u3001\uFF1B\uFF1A\uFF01\uFF1F,.;:!?)\uFF09\u3011\u300D\u300F").find(c) !=
               std::wstring_view::npos;
}

}  // namespace

std::optional<std::vector<LinePiece>> splitOverLines(const std::wstring& text, const std::vector<float>& rooms,
                                                     float font, float minSize, float floorSize,
                                                     const MeasureWidth& measure) {
    std::vector<LinePiece> pieces;
    if (rooms.empty()) return std::nullopt;
    float total = 0;
    for (float room : rooms) total += std::max(room, 1.f);
    if (total > 1) {
        float whole = measure(text, font);
        // Text 400 wide at size 20 over 300 of room becomes size 15, unless minSize or floorSize
        // is higher. An unmeasured width leaves the font alone.
        if (whole < kUnmeasured && whole > total) font = std::max({minSize, floorSize, total / whole * font});
    }
    size_t pos = 0, length = text.size();
    for (size_t j = 0; pos < length && j < rooms.size(); ++j) {
        float c = std::max(4.f, rooms[j]);
        if (j + 1 == rooms.size()) {
            std::wstring rest = text.substr(pos);
            float size = font;
            if (minSize < size) {
                // Shrinks by 8% a step down to minSize, and the last step lands exactly on it.
                do {
                    if (measure(rest, size) <= c) break;
                    float next = std::max(minSize, 0.92f * size);
                    if (next >= size - 0.01f) break;
                    size = next;
                } while (size > minSize);
            }
            if (measure(rest, size) > c) return std::nullopt;
            pieces.push_back({size, j, std::move(rest)});
            break;
        }
        size_t lo = 0, hi = length - pos;
        // Binary search for the longest prefix that fits, rounding mid up so that lo = mid always
        // makes progress.
        while (lo < hi) {
            size_t mid = (lo + hi + 1) / 2;
            if (measure(text.substr(pos, mid), font) <= c) lo = mid;
            else hi = mid - 1;
        }
        // At least one character is taken even if it is too wide, or pos would never advance.
        size_t n = std::max<size_t>(lo, 1);
        if (pos + n < length && n >= 2) {
            // Back to a word boundary within 12 characters, unless that keeps less than half of the piece.
            size_t cut = n;
            bool found = false;
            for (int step = 0; step < 12 && cut > 1; ++step) {
                if ((found = text[pos + cut] == L' ' || breaksAfter(text[pos + cut - 1]))) break;
                --cut;
            }
            if (found && cut >= n / 2) n = cut;
        }
        pieces.push_back({font, j, text.substr(pos, n)});
        pos += n;
    }
    return pieces;
}
