#include "Translate/ProviderText.h"

#include "Nimb/Util.h"

std::wstring normalizeLanguage(const std::wstring& code) {
    auto has = [&](const wchar_t* part) { return code.find(part) != std::wstring::npos; };
    if (code.empty() || code == L"auto") return L"auto";
    if (has(L"zh") || has(L"\x7B80"))  // 简
        return has(L"TW") || has(L"Hant") || has(L"\x7E41") ? L"zh-TW" : L"zh-CN";  // 繁
    if (code == L"en" || has(L"\x82F1")) return L"en";  // 英
    return code;
}

std::string urlEncode(const std::wstring& text) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : Nimb::toUtf8(text)) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                     c == '.' || c == '_' || c == '~';
        if (plain) {
            out += char(c);
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

std::wstring utf8BodyToText(const std::string& body) { return body.empty() ? std::wstring() : Nimb::fromUtf8(body); }

