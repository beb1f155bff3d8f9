/*
 * Translates through the Bing translator's web endpoint, using values read from its page.
 * microsoftTranslate takes cached credentials or fetches the page and extracts key, token, IG and
 * IID, then posts the text with them. After a failure it discards the cache and tries once more
 * with the second site. The cache is shared between threads and guarded by its mutex, which is
 * held only while copying and not during network calls.
 */
#include <cctype>
#include <cmath>

#include "Core/ComponentSources.h"
#include "Nimb/Runtime/Json.h"
#include "Nimb/Util.h"
#include "Translate/OnlineProviders.h"
#include "Translate/ProviderText.h"

namespace {

constexpr const wchar_t* kAccept = L"application/json,text/plain,*/*;q=0.8";

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// May return page.size(), so callers test the bound before they read the character.
size_t skipBlanks(const std::string& page, size_t at) {
    while (at < page.size() && isBlank(page[at])) ++at;
    return at;
}

// The key and token of the first well-formed "params_AbusePreventionHelper" array of the page.
bool findAbusePreventionParams(const std::string& page, std::string& key, std::string& token) {
    static const std::string marker = "params_AbusePreventionHelper";
    size_t from = 0;
    // Each pass tries one occurrence of the marker. For params_AbusePreventionHelper = [123,"abc",
    // ...] the key is 123 and the token abc; what follows the token is not examined.
    for (size_t found; (found = page.find(marker, from)) != std::string::npos;) {
        size_t at = skipBlanks(page, found + marker.size());
        if (at < page.size() && page[at] == '=') at = skipBlanks(page, at + 1);
        // Captures the position by reference, so the search resumes just after the point where
        // this occurrence stopped matching. A start beyond the end of the page makes find return
        // npos and ends the loop.
        auto fail = [&] { from = at + 1; };
        if (at >= page.size() || page[at] != '[') {
            fail();
            continue;
        }
        at = skipBlanks(page, at + 1);
        size_t digits = at;
        while (at < page.size() && std::isdigit(static_cast<unsigned char>(page[at]))) ++at;
        if (at == digits) {
            fail();
            continue;
        }
        std::string number = page.substr(digits, at - digits);
        at = skipBlanks(page, at);
        if (at >= page.size() || page[at] != ',') {
            fail();
            continue;
        }
        at = skipBlanks(page, at + 1);
        if (at >= page.size() || page[at] != '"') {
            fail();
            continue;
        }
        size_t close = page.find('"', at + 1);
        // Refuses a string that is not closed as well as an empty one.
        if (close == std::string::npos || close == at + 1) {
            fail();
            continue;
        }
        // The outputs are written only once both values are complete. The key remains a string of
        // digits, so its length cannot overflow a number.
        key = number;
        token = page.substr(at + 1, close - at - 1);
        return true;
    }
    return false;
}

std::wstring originOf(const std::wstring& finalUrl, const std::wstring& siteOrigin) {
    size_t scheme = finalUrl.find(L"://");
    if (scheme == std::wstring::npos) return siteOrigin;
    size_t slash = finalUrl.find(L'/', scheme + 3);
    return slash == std::wstring::npos ? finalUrl : finalUrl.substr(0, slash);
}

}  // namespace

// Callers must hold the cache's mutex while they read or write its members through this reference.
BingCredentialCache& bingCredentialCache() {
    static BingCredentialCache cache;
    return cache;
}

// Clears only the flag. The old values stay in place but are not used until new ones have been
// stored. It takes the mutex itself, so it must not be called with the lock held.
void invalidateBingCredentials() {
    BingCredentialCache& cache = bingCredentialCache();
    std::lock_guard lock(cache.mutex);
    cache.valid = false;
}

// Finds the name followed by the separator and a non-empty quoted string, with blanks allowed
// between them: IG : "abc" gives abc. An occurrence that does not fit, such as the name inside a
// longer word, is passed over and the search goes on.
std::optional<std::string> findQuotedValue(const std::string& page, const std::string& name, char separator) {
    for (size_t found = page.find(name); found != std::string::npos; found = page.find(name, found + 1)) {
        size_t at = skipBlanks(page, found + name.size());
        if (at >= page.size() || page[at] != separator) continue;
        at = skipBlanks(page, at + 1);
        if (at >= page.size() || page[at] != '"') continue;
        size_t close = page.find('"', at + 1);
        if (close == std::string::npos || close == at + 1) continue;
        return page.substr(at + 1, close - at - 1);
    }
    return std::nullopt;
}

// Either fills all of out and returns true, or sets error and leaves out untouched, since the
// values are assigned only after every one has been found.
bool fetchBingCredentials(const std::wstring& siteOrigin, BingCredentials& out, std::wstring& error) {
    HttpResponse response = httpGet(siteOrigin + L"/translator",
                                    {{L"Accept", kAccept}, {L"Accept-Language", L"zh-CN,zh;q=0.9,en-US;q=0.8,en;q=0.7"}});
    if (!response.ok) {
        error = response.error.empty() ? L"Bing 页面请求失败" : response.error;
        return false;
    }
    const std::string& page = response.body;
    std::string key, token;
    if (!findAbusePreventionParams(page, key, token)) {
        error = L"无法解析 Bing 页面凭证（页面结构可能已变更）";
        return false;
    }
    std::optional<std::string> ig = findQuotedValue(page, "IG", ':');
    if (!ig) {
        error = L"无法解析 Bing 页面 IG";
        return false;
    }
    std::optional<std::string> iid = findQuotedValue(page, "data-iid", '=');
    // The page may carry the value as an HTML attribute or as a script member; the attribute is
    // preferred.
    if (!iid) iid = findQuotedValue(page, "IID", ':');
    if (!iid) {
        error = L"无法解析 Bing 页面 IID";
        return false;
    }
    // Taken from the response's own URL, which can differ from the requested site after a
    // redirect. The translation request then goes to the host that issued the credentials.
    out.origin = originOf(response.url, siteOrigin);
    out.key = Nimb::fromUtf8(key);
    out.token = Nimb::fromUtf8(token);
    out.ig = Nimb::fromUtf8(*ig);
    out.iid = Nimb::fromUtf8(*iid);
    return true;
}

std::wstring bingLanguageCode(const std::wstring& code) {
    if (code.empty() || code == L"auto") return L"auto-detect";
    std::wstring n = normalizeLanguage(code);
    if (n == L"zh-CN") return L"zh-Hans";
    if (n == L"zh-TW") return L"zh-Hant";
    return n;
}

TranslateResult bingTranslate(const TranslateRequest& request, const BingCredentials& credentials) {
    TranslateResult result;
    result.provider = TranslateProvider::kMicrosoft;
    std::string body = "text=" + urlEncode(request.text) + "&fromLang=" + Nimb::toUtf8(bingLanguageCode(request.source)) +
                       "&to=" + Nimb::toUtf8(bingLanguageCode(request.target)) +
                       "&token=" + Nimb::toUtf8(credentials.token) + "&key=" + Nimb::toUtf8(credentials.key);
    // The tone is sent only when it differs from the standard one.
    if (!request.tone.empty() && request.tone != L"standard") body += "&tone=" + Nimb::toUtf8(request.tone);
    HttpHeaders headers{{L"Accept", kAccept},
                        {L"Referer", credentials.origin + L"/translator"},
                        {L"Origin", credentials.origin}};
    HttpResponse response =
        httpPost(credentials.origin + L"/ttranslatev3?IG=" + credentials.ig + L"&IID=" + credentials.iid, body,
                 L"application/x-www-form-urlencoded", headers);
    if (!response.ok) {
        result.error = response.error.empty() ? L"Bing 翻译请求失败" : response.error;
        return result;
    }
    if (response.body.empty()) {
        result.error = L"Bing 返回空响应";
        return result;
    }
    try {
        Rt::JsonArray root = Rt::JsonArray::Parse(utf8BodyToText(response.body));
        if (root.Size() == 0) {
            result.error = L"Bing 返回空结果";
            return result;
        }
        Rt::JsonObject item = root.GetObjectAt(0);
        // The service can report a failure inside a successful HTTP reply, as an object with a
        // status code in place of translations.
        if (item.HasKey(L"statusCode")) {
            double status = item.GetNamedNumber(L"statusCode");
            result.error = item.GetNamedString(L"errorMessage", L"");
            // The number is turned into an integer first, because to_wstring on a double would
            // print 400 as 400.000000.
            if (result.error.empty())
                result.error = L"Bing 翻译失败（" + std::to_wstring(static_cast<long long>(std::trunc(status))) + L"）";
            return result;
        }
        if (item.HasKey(L"detectedLanguage")) {
            Rt::JsonObject detected = item.GetNamedObject(L"detectedLanguage");
            if (detected.HasKey(L"language")) result.detected = detected.GetNamedString(L"language");
        }
        Rt::JsonArray translations = item.GetNamedArray(L"translations");
        // An empty list leaves the text empty, which is reported as an empty result below.
        if (translations.Size() > 0) result.text = translations.GetObjectAt(0).GetNamedString(L"text");
    } catch (...) {
        result.text.clear();
        result.detected.clear();
        result.error = L"Bing 返回格式异常";
        return result;
    }
    result.ok = !result.text.empty();
    if (!result.ok) result.error = L"Bing 返回空结果";
    return result;
}

TranslateResult microsoftTranslate(const TranslateRequest& request) {
    TranslateResult last;
    last.provider = TranslateProvider::kMicrosoft;
    BingCredentialCache& cache = bingCredentialCache();
    // Two rounds at most. The first uses cached credentials if there are any, whichever site they
    // came from; a failure invalidates them, so the second round normally fetches the page of the
    // second site.
    for (const wchar_t* site : {L"bingChina", L"bingGlobal"}) {
        BingCredentials credentials;
        {
            std::lock_guard lock(cache.mutex);
            if (cache.valid) credentials = cache.credentials;
        }
        // An empty origin means that nothing was copied from the cache, as fetched credentials
        // carry the origin of their page.
        if (credentials.origin.empty()) {
            std::wstring error;
            if (!fetchBingCredentials(serviceHost(site), credentials, error)) {
                last.error = error.empty() ? L"Bing 翻译凭证获取失败" : error;
                // Nothing was stored in this round, so there is nothing to invalidate before the
                // next site is tried.
                continue;
            }
            std::lock_guard lock(cache.mutex);
            cache.credentials = credentials;
            cache.valid = true;
        }
        last = bingTranslate(request, credentials);
        if (last.ok) return last;
        // Any failure may mean that the credentials have expired, so they are dropped. This also
        // holds after the last round, and the next call then starts with a fresh page.
        invalidateBingCredentials();
    }
    // Carries the error of the latest attempt, not of the first.
    return last;
}
