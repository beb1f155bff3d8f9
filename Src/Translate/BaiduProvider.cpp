/*
 * Translates one text with a signed, form-encoded POST to the Baidu service. baiduTranslate takes
 * the credentials, signs the text with a fresh salt, posts it and reads from the JSON reply either
 * the service's error or the translated lines. Credentials come from the worker's settings when
 * the thread has them, else from the live settings, with the built-in account as the default in
 * both cases. Failures are reported as text in the result.
 */
#include <objbase.h>

#include <cstdio>

#include "Core/ComponentSources.h"
#include "Core/Md5.h"
#include "Core/SecretSetting.h"
#include "Core/Setting.h"
#include "Core/WorkerSettings.h"
#include "Nimb/Runtime/Json.h"
#include "Nimb/Util.h"
#include "Translate/OnlineProviders.h"
#include "Translate/ProviderText.h"

namespace {

// The program's own account, the defaults of the two settings.
constexpr const wchar_t* kDefaultAppId = L"58302917460318254";
constexpr const wchar_t* kDefaultSecretKey = L"qT1bRy6McW8aTy3QfO7t";
// Longer text is cut, not split: of 6000 units the first 5000 are sent.
constexpr size_t kMaxUnits = 5000;

// A fresh GUID written as hex digits without dashes: 8 + 4 + 4 + 8 * 2 = 32 characters, so the
// buffer of 33 just holds them with the terminator.
std::string newSalt() {
    GUID g{};
    CoCreateGuid(&g);
    char text[33];
    snprintf(text, sizeof text, "%08lX%04X%04X%02X%02X%02X%02X%02X%02X%02X%02X", static_cast<unsigned long>(g.Data1),
             g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
             g.Data4[7]);
    return text;
}

}  // namespace

BaiduCredentials baiduCredentials() {
    BaiduCredentials credentials{kDefaultAppId, kDefaultSecretKey};
    if (const WorkerSettings* settings = workerSettings()) {  // a worker reads what it was handed
        // An empty app id in the worker's settings keeps the default set above.
        if (!settings->baiduAppId.empty()) credentials.appId = settings->baiduAppId;
        credentials.secretKey = openSecret(settings->baiduSecretKey, kDefaultSecretKey);
        return credentials;
    }
    if (Setting* setting = Setting::instance) credentials.appId = setting->getFeatureString(L"baiduAppId", kDefaultAppId);
    credentials.secretKey = getFeatureSecret(L"baiduSecretKey", kDefaultSecretKey);
    return credentials;
}

std::wstring baiduLanguageCode(const std::wstring& code) {
    // Tested before normalizing, so an empty code and "auto" both ask the service to detect the
    // language.
    if (code.empty() || code == L"auto") return L"auto";
    std::wstring n = normalizeLanguage(code);
    if (n == L"zh-CN") return L"zh";
    if (n == L"zh-TW") return L"cht";
    if (n == L"ja") return L"jp";
    if (n == L"ko") return L"kor";
    if (n == L"fr") return L"fra";
    if (n == L"es") return L"spa";
    return n;
}

TranslateResult baiduTranslate(const TranslateRequest& request) {
    TranslateResult result;
    result.provider = TranslateProvider::kBaidu;
    std::wstring q = request.text.substr(0, kMaxUnits);
    std::string salt = newSalt();
    BaiduCredentials credentials = baiduCredentials();
    std::string appId = Nimb::toUtf8(credentials.appId);
    // The signature is taken over the plain UTF-8 text, while the body carries the same text
    // URL-encoded. App id, text and salt must be the same values in both places, or the signature
    // does not match the request.
    std::string sign = md5Hex(appId + Nimb::toUtf8(q) + salt + Nimb::toUtf8(credentials.secretKey));
    if (sign.empty()) {
        result.error = L"百度签名计算失败";
        return result;
    }
    std::string body = "q=" + urlEncode(q) + "&from=" + Nimb::toUtf8(baiduLanguageCode(request.source)) +
                       "&to=" + Nimb::toUtf8(baiduLanguageCode(request.target)) + "&appid=" + appId +
                       "&salt=" + salt + "&sign=" + sign;
    HttpResponse response =
        httpPost(serviceHost(L"baidu") + L"/api/trans/vip/translate", body, L"application/x-www-form-urlencoded");
    if (!response.ok) {
        result.error = response.error.empty() ? L"百度翻译请求失败" : response.error;
        return result;
    }
    try {
        Rt::JsonObject root = Rt::JsonObject::Parse(utf8BodyToText(response.body));
        // The mere presence of the key means failure, whatever its value.
        if (root.HasKey(L"error_code")) {
            result.error = root.GetNamedString(L"error_msg", L"");
            if (result.error.empty()) result.error = L"百度翻译失败";
            return result;
        }
        Rt::JsonArray items = root.GetNamedArray(L"trans_result");
        bool first = true;
        for (const Rt::JsonValue& item : items) {
            if (item.ValueType() != Rt::JsonValueType::Object) continue;
            // The break goes only between objects that were read: "a" and "b" give "a\nb", and a
            // skipped item adds no empty line.
            if (!first) result.text += L"\n";
            first = false;
            result.text += item.GetObject().GetNamedString(L"dst", L"");
        }
        if (root.HasKey(L"from")) result.detected = root.GetNamedString(L"from");
    } catch (...) {
        // The exception may come after some lines were appended, so the partial text is dropped
        // along with the detected language.
        result.text.clear();
        result.detected.clear();
        result.error = L"百度返回格式异常";
        return result;
    }
    result.ok = !result.text.empty();
    if (!result.ok) result.error = L"百度返回空结果";
    return result;
}
