#pragma once
// Text helpers shared by the online translation providers and the dictionary: language-code normalisation,
// URL encoding and response bodies to text.
#include <string>

// "auto" for an empty code; "zh-CN" / "zh-TW" for Chinese spellings ("zh", "简", with "TW", "Hant" or "繁" for
// the traditional script); "en" for "en" or a name holding "英"; anything else unchanged.
std::wstring normalizeLanguage(const std::wstring& code);
// UTF-8 bytes, every byte but ASCII letters, digits and "-._~" as "%XX" (a blank is "%20").
std::string urlEncode(const std::wstring& text);
// A response body (UTF-8 bytes) as text; empty for an empty body.
std::wstring utf8BodyToText(const std::string& body);
