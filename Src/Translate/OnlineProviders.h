#pragma once
// The online translation providers: each turns one request into one result on the calling (provider) thread,
// blocking on its HTTP requests, and reports every failure as ok false with an error text; none throws.
// Hosts come from the service-host table (Core/ComponentSources.h); paths, headers and bodies are the services'.
#include <mutex>
#include <optional>
#include <string>

#include "Core/Http.h"
#include "Translate/TranslateRecords.h"

// Google Translate's public web endpoint.
TranslateResult googleTranslate(const TranslateRequest& request);
// Youdao's web demo endpoint (only the text is sent; the service picks the direction).
TranslateResult youdaoTranslate(const TranslateRequest& request);

// ---- Microsoft: the Bing translator site with a credential scraped from its page

struct BingCredentials {
    std::wstring origin;  // scheme and host of the page that answered
    std::wstring key;     // the digits of the abuse-prevention array's first element
    std::wstring token;   // its quoted second element
    std::wstring ig;
    std::wstring iid;
};

// The process-wide credential cache; the lock is held only to copy in or out, never across a request.
struct BingCredentialCache {
    std::mutex mutex;
    BingCredentials credentials;
    bool valid = false;
};
BingCredentialCache& bingCredentialCache();
void invalidateBingCredentials();

// Tries the cached credential, then the China and the worldwide site, scraping a fresh page where needed.
TranslateResult microsoftTranslate(const TranslateRequest& request);
// Scrapes the translator page of one site origin; false with error set when it cannot.
bool fetchBingCredentials(const std::wstring& siteOrigin, BingCredentials& out, std::wstring& error);
// The first non-empty quoted value after an occurrence of name, blanks, the separator and blanks.
std::optional<std::string> findQuotedValue(const std::string& page, const std::string& name, char separator);
TranslateResult bingTranslate(const TranslateRequest& request, const BingCredentials& credentials);
// "auto-detect" for an empty code or "auto"; "zh-Hans" / "zh-Hant" for Chinese; other codes normalised.
std::wstring bingLanguageCode(const std::wstring& code);

// ---- Baidu: the general translation API with a signed form request

// The application id and the secret key: settings whose defaults are the program's own account.
struct BaiduCredentials {
    std::wstring appId;
    std::wstring secretKey;
};
BaiduCredentials baiduCredentials();
TranslateResult baiduTranslate(const TranslateRequest& request);
std::wstring baiduLanguageCode(const std::wstring& code);

// ---- The chat-completions service serving the model "Index-Translate-2B"

TranslateResult indexTranslate(const TranslateRequest& request);
// The Chinese language name of the prompt; empty for "auto", the normalised code for a language it lacks.
std::wstring indexLanguageName(const std::wstring& code);
// Reads a chat-completions answer: true with the translation, or false with the error text.
bool parseIndexReply(const std::string& body, std::wstring& text, std::wstring& error);
// The text of a failed request: by status, replaced by the service's own "error"."message" when given.
std::wstring indexHttpErrorText(const HttpResponse& response);
