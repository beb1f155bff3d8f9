/*
 * Translates a text with a single GET to the Google service, the whole text travelling in the
 * query string. The reply is a nested array: its first element lists the sentences, and the first
 * string of each is appended to the result without a separator. A failed request, an unreadable
 * reply and an empty translation each leave their own error text.
 */
#include "Core/ComponentSources.h"
#include "Nimb/Runtime/Json.h"
#include "Translate/OnlineProviders.h"
#include "Translate/ProviderText.h"

TranslateResult googleTranslate(const TranslateRequest& request) {
    TranslateResult result;
    result.provider = TranslateProvider::kGoogle;
    std::wstring sl = normalizeLanguage(request.source);
    std::wstring tl = normalizeLanguage(request.target);
    // The source may stay "auto", but the target has to name a language, so Simplified Chinese is
    // used.
    if (tl == L"auto") tl = L"zh-CN";
    std::string encoded = urlEncode(request.text);
    std::wstring url = serviceHost(L"google") + L"/translate_a/single?client=gtx&sl=" + sl + L"&tl=" + tl +
                       L"&dt=t&q=" + std::wstring(encoded.begin(), encoded.end());
    HttpResponse response = httpGet(url);
    if (!response.ok) {
        result.error = response.error.empty() ? L"Google translate failed" : response.error;
        return result;
    }
    try {
        Rt::JsonArray root = Rt::JsonArray::Parse(utf8BodyToText(response.body));
        if (root.Size() == 0) {
            result.error = L"Empty result";
            return result;
        }
        for (const Rt::JsonValue& sentence : root.GetArrayAt(0)) {
            Rt::JsonArray parts = sentence.GetArray();
            if (parts.Size() > 0) result.text += parts.GetStringAt(0);
        }
    } catch (...) {
        // Sentences read before the exception are dropped, so a failed result carries no partial
        // text.
        result.text.clear();
        result.error = L"Google result parse failed";
        return result;
    }
    result.ok = !result.text.empty();
    if (!result.ok) result.error = L"Empty translation";
    return result;
}
