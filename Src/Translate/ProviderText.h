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
// The words a person is shown for a failed translation's error: the fixed texts of the HTTP layer and of the
// providers become the cause in the interface language (no connection, no answer in time, a refused request with
// its HTTP status, an unreadable answer); a service's own message and a platform message stay as they are; an
// empty error is "quick.error".
std::wstring translateErrorForPerson(const std::wstring& error);
