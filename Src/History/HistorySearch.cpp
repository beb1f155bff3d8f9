/*
 * Reduces texts to comparable keys and tests a query as a subsequence. containsInOrder compares
 * characters exactly, so both sides should go through searchKey first.
 */
#include "History/HistorySearch.h"

#include <windows.h>

#include <cwctype>
#include <vector>

#include "Nimb/Util.h"

namespace HistoryUi {

std::wstring searchKey(const std::wstring& text) {
    if (text.empty()) return {};
    std::vector<WORD> types(text.size());
    std::wstring kept;
    // Fills one type word per UTF-16 unit; if the call fails, the C runtime's classes decide
    // instead.
    if (GetStringTypeW(CT_CTYPE1, text.data(), int(text.size()), types.data())) {
        constexpr WORD kDropped = C1_SPACE | C1_PUNCT | C1_CNTRL | C1_BLANK;
        for (size_t i = 0; i < text.size(); ++i)
            if (!(types[i] & kDropped)) kept += text[i];
    } else {
        for (wchar_t c : text)
            if (!std::iswspace(c) && !std::iswpunct(c) && !std::iswcntrl(c)) kept += c;
    }
    return Nimb::foldCase(kept);
}

bool containsInOrder(const std::wstring& text, const std::wstring& query) {
    size_t at = 0;
    for (wchar_t c : query) {
        at = text.find(c, at);
        if (at == std::wstring::npos) return false;
        // Stepping past the match makes a repeated character need its own occurrence: "aa" does
        // not match "a".
        ++at;
    }
    return true;
}

}  // namespace HistoryUi
