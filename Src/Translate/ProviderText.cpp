/*
 * Turns language codes, request text and response bodies into the forms the translation code works
 * with, and rewords error texts for the interface. The error path compares against a table of
 * fixed texts first, then looks for an HTTP status in the message, and otherwise shows the text
 * unchanged. The functions keep no changing state of their own, but the wording depends on the
 * interface language current at the call.
 */
#include "Translate/ProviderText.h"

#include <cwctype>

#include "Core/Http.h"
#include "Nimb/Lang.h"
#include "Nimb/Util.h"

std::wstring normalizeLanguage(const std::wstring& code) {
    auto has = [&](const wchar_t* part) { return code.find(part) != std::wstring::npos; };
    if (code.empty() || code == L"auto") return L"auto";
    // Chinese is a substring match, so "zh-Hant" gives "zh-TW" and "zh" gives "zh-CN"; the English
    // code below must match exactly, so "en-US" comes back unchanged.
    if (has(L"zh") || has(L"\x7B80"))  // 简
        return has(L"TW") || has(L"Hant") || has(L"\x7E41") ? L"zh-TW" : L"zh-CN";  // 繁
    if (code == L"en" || has(L"\x82F1")) return L"en";  // 英
    return code;
}

std::string urlEncode(const std::wstring& text) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    // The bytes must be unsigned: a negative signed one would give a negative index in the shift
    // below. 中 is E4 B8 AD in UTF-8 and becomes "%E4%B8%AD".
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


namespace {

enum class Cause { Network, Timeout, Answer };

// The providers' fixed failure texts and what each means.
struct KnownError {
    const wchar_t* text;
    Cause cause;
};
// Matched by whole-string equality, so a provider text that differs from its entry by one
// character is no longer mapped to a cause.
const KnownError kKnownErrors[] = {
    {kHttpFailedText, Cause::Network}, {L"Google translate failed", Cause::Network},
    {L"Bing 页面请求失败", Cause::Network}, {L"Bing 翻译请求失败", Cause::Network},
    {L"Bing 翻译凭证获取失败", Cause::Network}, {L"百度翻译请求失败", Cause::Network},
    {L"哔哩哔哩翻译请求失败", Cause::Network},
    {kHttpTimeoutText, Cause::Timeout}, {L"哔哩哔哩翻译超时（文本过长或服务繁忙）", Cause::Timeout},
    {L"Empty result", Cause::Answer}, {L"Empty translation", Cause::Answer},
    {L"Google result parse failed", Cause::Answer}, {L"Youdao empty result", Cause::Answer},
    {L"Youdao parse failed", Cause::Answer}, {L"Bing 返回空响应", Cause::Answer}, {L"Bing 返回空结果", Cause::Answer},
    {L"Bing 返回格式异常", Cause::Answer}, {L"无法解析 Bing 页面凭证（页面结构可能已变更）", Cause::Answer},
    {L"无法解析 Bing 页面 IG", Cause::Answer}, {L"无法解析 Bing 页面 IID", Cause::Answer},
    {L"百度返回空结果", Cause::Answer}, {L"百度返回格式异常", Cause::Answer},
    {L"哔哩哔哩翻译返回空结果", Cause::Answer}, {L"哔哩哔哩翻译返回格式异常", Cause::Answer},
};

// The status of "HTTP 503", of the chat service's "…（HTTP 503）" or of "Bing 翻译失败（400）"; empty for any other
// text.
std::wstring httpStatusOf(const std::wstring& error) {
    struct Form {
        const wchar_t* head;
        const wchar_t* tail;
        bool atStart;
    };
    // "（HTTP 503）" after other words fails the first form, whose head is not at index 0, and
    // matches the second, giving "503".
    for (const Form& form : {Form{L"HTTP ", L"", true}, Form{L"（HTTP ", L"）", false}, Form{L"Bing 翻译失败（", L"）", true}}) {
        size_t at = error.find(form.head);
        if (at == std::wstring::npos || (form.atStart && at != 0)) continue;
        size_t from = at + wcslen(form.head), end = from;
        while (end < error.size() && iswdigit(error[end])) ++end;
        // Needs at least one digit and then exactly the tail up to the end: "HTTP 503 x" yields
        // nothing.
        if (end > from && error.compare(end, std::wstring::npos, form.tail) == 0) return error.substr(from, end - from);
    }
    return {};
}

}  // namespace

std::wstring translateErrorForPerson(const std::wstring& error) {
    if (error.empty()) return tr(L"quick.error");
    // The fixed texts are Chinese or name the provider: a Chinese interface shows them as they are.
    if (Lang::currentCode().starts_with(L"zh")) return error;
    for (const KnownError& known : kKnownErrors) {
        if (error != known.text) continue;
        switch (known.cause) {
            case Cause::Network: return tr(L"quick.errNetwork");
            case Cause::Timeout: return tr(L"quick.errTimeout");
            case Cause::Answer: return tr(L"quick.errAnswer");
        }
    }
    // This text carries no number, so the status is supplied here.
    if (error == L"哔哩哔哩翻译请求过于频繁，请稍后再试") return trWithArg(L"quick.errStatus", L"429");
    std::wstring status = httpStatusOf(error);
    if (!status.empty()) return trWithArg(L"quick.errStatus", status);
    return error;
}
