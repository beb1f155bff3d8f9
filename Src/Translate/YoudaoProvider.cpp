/*
 * Posts one text to the Youdao endpoint as a form and turns the JSON reply into a TranslateResult,
 * reporting transport, parse and empty-reply failures through its error field.
 */
#include "Core/ComponentSources.h"
#include "Nimb/Runtime/Json.h"
#include "Translate/OnlineProviders.h"
#include "Translate/ProviderText.h"

TranslateResult youdaoTranslate(const TranslateRequest& request) {
    TranslateResult result;
    result.provider = TranslateProvider::kYoudao;
    // The text must be encoded, as a raw & in it would end the q field early.
    std::string body = "q=" + urlEncode(request.text) + "&from=Auto&to=Auto";
    HttpResponse response =
        httpPost(serviceHost(L"youdao") + L"/trans", body, L"application/x-www-form-urlencoded");
    if (!response.ok) {
        result.error = response.error;
        return result;
    }
    try {
        Rt::JsonObject root = Rt::JsonObject::Parse(utf8BodyToText(response.body));
        if (root.HasKey(L"translation")) {
            Rt::JsonArray translation = root.GetNamedArray(L"translation");
            // Takes the first element only. A missing key or an empty array is no parse error; the
            // text stays empty and the check below reports it.
            if (translation.Size() > 0) result.text = translation.GetStringAt(0);
        }
    } catch (...) {
        result.text.clear();
        result.error = L"Youdao parse failed";
        return result;
    }
    result.ok = !result.text.empty();
    if (!result.ok) result.error = L"Youdao empty result";
    return result;
}
