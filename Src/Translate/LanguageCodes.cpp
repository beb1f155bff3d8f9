/*
 * Guesses a text's language from the scripts of its characters and maps language codes to the
 * offline models. detectLanguage and languageMatchRatio both work on the tallies from
 * countScripts, so digits, spaces and punctuation affect neither. Model routes are built from
 * normalized codes and pass through English when needed.
 */
#include "Translate/LanguageCodes.h"

#include <cwctype>

bool isChineseCode(const std::wstring& code) {
    return code.size() >= 2 && (code[0] == L'z' || code[0] == L'Z') && (code[1] == L'h' || code[1] == L'H');
}

ScriptCounts countScripts(const std::wstring& text) {
    ScriptCounts counts;
    for (size_t i = 0; i < text.size(); ++i) {
        wchar_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            ++i;  // the pair's low half goes with it
        } else if (c >= 0x3040 && c <= 0x30FF) {
            // The range covers both hiragana and katakana.
            ++counts.kana;
        } else if ((c >= 0xAC00 && c <= 0xD7AF) || (c >= 0x1100 && c <= 0x11FF)) {
            ++counts.hangul;
        } else if ((c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0xF900 && c <= 0xFAFF)) {
            ++counts.cjk;
        } else if (c >= 0x0400 && c <= 0x04FF) {
            ++counts.cyrillic;
        } else if ((c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z')) {
            ++counts.latin;
        }
    }
    return counts;
}

std::wstring detectLanguage(const std::wstring& text) {
    ScriptCounts c = countScripts(text);
    int32_t total = c.total();
    if (total == 0) return {};
    // Kana is tested before ideographs because Japanese mixes both: a single kana decides for
    // "ja".
    if (c.kana > 0) return L"ja";
    if (c.hangul > 0) return L"ko";
    if (c.cyrillic > 0 && c.cyrillic > c.latin) return L"ru";
    // Ideographs must make up at least half to win over Latin letters. With 2 ideographs and 3
    // letters, 4 < 5 gives "en"; with 3 and 3, 6 < 6 fails and the answer is "zh-CN".
    if (2 * c.cjk < total && c.latin > 0) return L"en";
    return L"zh-CN";
}

float languageMatchRatio(const std::wstring& code, const std::wstring& text) {
    ScriptCounts c = countScripts(text);
    int32_t total = c.total();
    // Also keeps the division below from dividing by zero.
    if (total <= 0) return 0;
    // Latin is the default for codes not listed below, so "en" and "fr" score alike.
    int32_t matching = c.latin;
    if (isChineseCode(code)) matching = c.cjk;
    else if (code == L"ja") matching = c.kana + c.cjk;
    else if (code == L"ko") matching = c.hangul;
    else if (code == L"ru") matching = c.cyrillic;
    return float(matching) / float(total);
}

std::wstring offlineLanguageCode(const std::wstring& code) {
    if (code == L"zh-CN" || code == L"zh") return L"zh";
    if (code == L"zh-TW" || code == L"zh-Hant") return L"zh_hant";
    std::wstring lower = code;
    for (wchar_t& ch : lower) ch = wchar_t(std::towlower(ch));
    return lower;
}

std::vector<std::wstring> offlinePairRoute(const std::wstring& source, const std::wstring& target) {
    std::wstring s = offlineLanguageCode(source), t = offlineLanguageCode(target);
    // Compared after mapping, so "zh" to "zh-CN" needs no model, while "zh-TW" to "zh" gives
    // "zh_hant-en", "en-zh".
    if (s.empty() || t.empty() || s == t) return {};
    if (t == L"en") return {s + L"-en"};
    if (s == L"en") return {L"en-" + t};
    return {s + L"-en", L"en-" + t};
}
