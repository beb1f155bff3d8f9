/*
 * Computes sizes, short texts, word positions and rectangles from plain arguments, without
 * touching a window. Text is cut up by tokenize, whose tokens go to layoutWords; the spans that
 * come back index into the text laid out there. For the popup, placeBeside gives the first
 * position, and resizeEdges yields the flags that resizedRect takes. Only newSessionId keeps state
 * of its own between calls, guarded by a mutex.
 */
#include "Translate/QuickTranslateRules.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <cwctype>
#include <mutex>

#include "Nimb/Lang.h"
#include "Translate/DictLookup.h"

namespace QuickRules {

// 30 per item, 4 between neighbours and 8 in total around them: three items give 90 + 8 + 8 = 106.
// The max keeps n = 0 at 8 instead of subtracting a gap.
float optionsBoxHeight(int n) { return 30.0f * n + 4.0f * std::max(n - 1, 0) + 8.0f; }

bool isChineseTag(const std::wstring& code) {
    return code.size() >= 2 && (code[0] == L'z' || code[0] == L'Z') && (code[1] == L'h' || code[1] == L'H');
}

std::wstring newSessionId() {
    static std::once_flag seeded;
    static std::mutex mutex;
    static uint64_t state = 0;
    std::call_once(seeded, [] { state = GetTickCount64() * 0x9E3779B1ull + 12345ull; });
    uint64_t value;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // One step of a linear congruential generator modulo 2^64. With this multiplier and an odd
        // increment it runs through every 64-bit value before repeating, so ids stay distinct
        // within the process. The step and the copy share the lock, or two threads could return
        // the same value.
        state = state * 0x5851F42D4C957F2Dull + 0x14057B7EF767814Full;
        value = state;
    }
    wchar_t buffer[20];
    swprintf(buffer, 20, L"%016llX", static_cast<unsigned long long>(value));
    return buffer;
}

std::wstring listTitle(const std::wstring& title, bool compact) {
    std::wstring text = title.empty() ? tr(L"quick.untitled") : title;
    // The placeholder is cut like a real title. A compact title of 5 units stays whole, while one
    // of 6 becomes 5 units and the ellipsis.
    size_t limit = compact ? 5 : 9;
    if (text.size() > limit) text = text.substr(0, limit) + L"\x2026";
    return text;
}

std::wstring listTime(int64_t ts, int64_t nowMs) {
    __time64_t then = ts / 1000, now = nowMs / 1000;
    tm a{}, b{};
    // A timestamp that cannot be converted gives an empty string.
    if (_localtime64_s(&a, &then) != 0 || _localtime64_s(&b, &now) != 0) return {};
    wchar_t buffer[16] = {};
    // Compares calendar days, not elapsed time: at 00:01, an entry from two minutes before already
    // shows its date.
    bool today = a.tm_year == b.tm_year && a.tm_yday == b.tm_yday;
    wcsftime(buffer, 16, today ? L"%H:%M" : L"%m-%d", &a);
    return buffer;
}

std::wstring sessionTitle(const std::wstring& text) { return text.size() <= 24 ? text : text.substr(0, 24); }

std::vector<Token> tokenize(const std::wstring& input) {
    std::wstring t = input;
    std::replace(t.begin(), t.end(), L'\r', L' ');
    std::replace(t.begin(), t.end(), L'\n', L' ');
    auto kindOf = [](wchar_t c) {
        if (std::iswalnum(c) || c == L'\'' || c == L'-' || c == L'\x2019') return TokenKind::Word;
        if (std::iswspace(c)) return TokenKind::Space;
        return TokenKind::Other;
    };
    std::vector<Token> tokens;
    for (size_t i = 0; i < t.size();) {
        TokenKind kind = kindOf(t[i]);
        size_t j = i + 1;
        while (j < t.size() && kindOf(t[j]) == kind) ++j;
        Token token{t.substr(i, j - i), kind};
        // The demotion comes after the run is complete, so neighbours are not merged: "42%" gives
        // two Other tokens, "42" and "%", while "don't" and "mp3" stay single words.
        if (kind == TokenKind::Word &&
            std::none_of(token.text.begin(), token.text.end(), [](wchar_t c) { return std::iswalpha(c) != 0; }))
            token.kind = TokenKind::Other;
        tokens.push_back(std::move(token));
        i = j;
    }
    return tokens;
}

// With maxWidth 100, spaceWidth 5 and widths 40 and 60, "good morning" reaches 45 after the space,
// and 45 + 60 breaks the line. The result is "good\nmorning" with spans 0-4 and 5-12.
void layoutWords(const std::vector<Token>& tokens, const std::function<float(const std::wstring&)>& measure,
                 float maxWidth, float spaceWidth, std::wstring& text, std::vector<WordSpan>& spans) {
    text.clear();
    spans.clear();
    float lineWidth = 0;
    int n = -1;
    // The spaces before a break are dropped: they would hang invisibly on Windows, but Wine's DirectWrite counts
    // them and wraps the label's line once more.
    auto lineBreak = [&] {
        while (!text.empty() && text.back() == L' ') text.pop_back();
        if (!text.empty()) text += L'\n';
        lineWidth = 0;
    };
    for (const Token& token : tokens) {
        if (token.kind == TokenKind::Space) {
            // Spaces at the start of a line are dropped, so a line begins with a visible token.
            if (lineWidth == 0) continue;
            float a = float(token.text.size()) * spaceWidth;
            if (lineWidth + a > maxWidth) {
                lineBreak();
            } else {
                text += token.text;
                lineWidth += a;
            }
            continue;
        }
        // Counts words only, across all lines, so a span's number does not depend on where the
        // text wraps.
        if (token.kind == TokenKind::Word) ++n;
        float w = measure(token.text);
        if (lineWidth > 0 && lineWidth + w > maxWidth) lineBreak();
        if (token.kind == TokenKind::Word) {
            // Taken after a possible break, because lineBreak removes spaces and adds a newline,
            // which shifts the offset.
            int start = int(text.size());
            spans.push_back({start, start + int(token.text.size()), n, token.text});
        }
        text += token.text;
        lineWidth += w;
    }
}

std::wstring dictHeadline(const DictEntry& entry) {
    std::wstring line = entry.word;
    if (!entry.usPhone.empty()) line += L"    \x7F8E /" + entry.usPhone + L"/";
    if (!entry.ukPhone.empty()) line += L"    \x82F1 /" + entry.ukPhone + L"/";
    return line;
}

// Prefers right of and above the cursor and flips each axis on its own. With x = 1900, g = 10, w =
// 300 and a right edge of 1920, 2210 is too far, so x becomes 1590.
POINT placeBeside(POINT cursor, const RECT& work, int w, int h, int g) {
    int x = cursor.x + g;
    if (x + w > work.right) x = cursor.x - g - w;
    int y = cursor.y - g - h;
    if (y < work.top) y = cursor.y + g;
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp
    // requires; an oversized popup is pinned to the left or top edge.
    x = std::clamp(x, int(work.left), std::max(int(work.left), int(work.right) - w));
    y = std::clamp(y, int(work.top), std::max(int(work.top), int(work.bottom) - h));
    return {x, y};
}

int resizeEdges(POINT p, int width, int height, float scale) {
    // The border grows with the scale but never falls below 4 pixels: 1.5 gives 9, and 0.5 gives 4
    // instead of 3. Corners combine two flags, so top left is 1 + 4 = 5.
    int b = std::max(int(std::lround(6 * scale)), 4);
    int edges = 0;
    if (p.x < b) edges |= 1;
    if (p.x >= width - b) edges |= 2;
    if (p.y < b) edges |= 4;
    if (p.y >= height - b) edges |= 8;
    return edges;
}

RECT resizedRect(const RECT& start, int edges, int dx, int dy, int minW, int minH, const RECT& work) {
    RECT r = start;
    if (edges & 1) r.left += dx;
    if (edges & 2) r.right += dx;
    if (edges & 4) r.top += dy;
    if (edges & 8) r.bottom += dy;
    // The dragged edge gives way and the opposite one stays put. Dragging left from 100 by 250
    // with right at 500 and minW 300 leaves 150, so left goes back to 200.
    if (r.right - r.left < minW) {
        if (edges & 1) r.left = r.right - minW;
        else r.right = r.left + minW;
    }
    if (r.bottom - r.top < minH) {
        if (edges & 4) r.top = r.bottom - minH;
        else r.bottom = r.top + minH;
    }
    // Into the work area: left and top pushed inside (the size shrinks), right and bottom cut, minimums kept.
    if (r.left < work.left) r.left = work.left;
    if (r.top < work.top) r.top = work.top;
    if (r.right > work.right) r.right = work.right;
    if (r.bottom > work.bottom) r.bottom = work.bottom;
    // Applied last, so the minimum size wins over the work area when both cannot be met.
    if (r.right - r.left < minW) r.right = r.left + minW;
    if (r.bottom - r.top < minH) r.bottom = r.top + minH;
    return r;
}

}  // namespace QuickRules
