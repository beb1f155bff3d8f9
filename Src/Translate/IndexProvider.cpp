/*
 * Translates through a chat-completion service by sending a Chinese instruction followed by the
 * text. indexTranslate trims the text, cuts it into chunks and posts them one after another, each
 * with its own instruction and token limit. The replies are joined in order, with the line breaks
 * removed by the cutting put back. The first chunk that fails ends the whole translation with an
 * error and no partial text.
 */
#include <algorithm>
#include <cstdio>
#include <vector>

#include "Core/ComponentSources.h"
#include "Nimb/Runtime/Json.h"
#include "Nimb/Util.h"
#include "Translate/OnlineProviders.h"
#include "Translate/ProviderText.h"

namespace {

constexpr size_t kChunkUnits = 500;

struct IndexChunk {
    std::wstring text;
    std::wstring separator;  // "\n" when the chunk ended at a line break that was cut away
};

struct LanguageName {
    const wchar_t* code;
    const wchar_t* name;
};
// Compared exactly with the output of normalizeLanguage, so an entry must use that spelling. The
// two Chinese variants are handled before the table is searched.
const LanguageName kLanguageNames[] = {
    {L"en", L"英语"}, {L"ja", L"日语"},     {L"ko", L"韩语"},     {L"ru", L"俄语"},     {L"fr", L"法语"},
    {L"de", L"德语"}, {L"es", L"西班牙语"}, {L"pt", L"葡萄牙语"}, {L"it", L"意大利语"}, {L"ar", L"阿拉伯语"},
    {L"th", L"泰语"}, {L"vi", L"越南语"},   {L"id", L"印尼语"},   {L"ms", L"马来语"},   {L"tr", L"土耳其语"},
    {L"nl", L"荷兰语"}, {L"pl", L"波兰语"}, {L"uk", L"乌克兰语"}, {L"fa", L"波斯语"},   {L"hi", L"印地语"},
};

// The full-width stop, exclamation mark, semicolon and question mark, and their ASCII
// counterparts. The test sees one character only, so the point in "3.5" counts as well.
bool isSentenceEnd(wchar_t c) {
    return c == L'\x3002' || c == L'\xFF01' || c == L'\xFF1B' || c == L'\xFF1F' || c == L'!' || c == L'.' ||
           c == L';' || c == L'?';
}

// Cuts at the last suitable line break, else after the last sentence mark, else at the full 500
// units. Each text followed by its separator, joined in order, gives back the input exactly; empty
// input gives no chunks.
std::vector<IndexChunk> cutChunks(const std::wstring& t) {
    std::vector<IndexChunk> chunks;
    size_t p = 0;
    while (p < t.size()) {
        if (t.size() - p <= kChunkUnits) {
            chunks.push_back({t.substr(p), L""});
            break;
        }
        // The search runs backwards from the last unit of the window. With p = 0, a break at 125
        // to 499 is accepted; an earlier one is passed over so that the chunk does not get too
        // short.
        size_t n = t.rfind(L'\n', p + kChunkUnits - 1);
        // The npos test is needed because npos is the largest size_t and would pass the comparison
        // after it.
        if (n != std::wstring::npos && n >= p + 125) {
            chunks.push_back({t.substr(p, n - p), L"\n"});
            p = n + 1;
            continue;
        }
        size_t cut = p + kChunkUnits;
        // Here c is the end of the chunk, so the mark at c - 1 stays with its sentence. With p = 0
        // it runs from 500 down to 126 and tests units 499 to 125.
        for (size_t c = p + kChunkUnits; c >= p + 126; --c)
            if (isSentenceEnd(t[c - 1])) {
                cut = c;
                break;
            }
        chunks.push_back({t.substr(p, cut - p), L""});
        p = cut;
    }
    return chunks;
}

// The content as a JSON string body: its UTF-8 bytes with the control characters, quote and backslash escaped.
std::string jsonEscape(const std::wstring& text) {
    std::string out;
    // As unsigned char, the bytes of multi-byte UTF-8 sequences are 0x80 or more and are copied
    // unchanged. A signed char would make them negative, and they would be taken for control
    // characters below.
    for (unsigned char c : Nimb::toUtf8(text)) {
        switch (c) {
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        default:
            if (c < 0x20) {
                char code[8];
                snprintf(code, sizeof code, "\\u%04x", c);
                out += code;
            } else {
                out += char(c);
            }
        }
    }
    return out;
}

// Chooses the wording from what is known of the source: unknown, the same as the target, or
// different. The line-by-line demand is added per chunk, so chunks of one text can get different
// instructions.
std::wstring instructionFor(const TranslateRequest& request, const std::wstring& chunk) {
    std::wstring target = indexLanguageName(request.target);
    std::wstring source = indexLanguageName(request.source);
    // The language to use when the text is already in the target language: English for a Chinese
    // target, Simplified Chinese for others.
    std::wstring alt = target == L"简体中文" || target == L"繁体中文" ? L"英语" : L"简体中文";
    std::wstring instruction;
    if (source.empty())
        instruction = L"请将以下文本翻译为" + target + L"；如果原文已经是" + target + L"，就翻译成" + alt;
    else if (source == target)
        instruction = L"请将以下" + source + L"文本翻译成" + alt;
    else
        instruction = L"请将以下" + source + L"文本翻译为" + target;
    if (chunk.find(L'\n') != std::wstring::npos)
        instruction += L"。逐行翻译，严格保持原来的行数与顺序，一行对一行，只输出译文，不要合并或拆分。";
    else
        instruction += L"，直接输出翻译结果，不要进行任何解释。";
    return instruction;
}

std::string requestBody(const std::wstring& content, size_t chunkUnits) {
    // Room for the reply grows with the chunk: 10 units allow 158 tokens and a full chunk of 500
    // allows 1628. The cap of 4096 takes effect only from 1323 units.
    size_t maxTokens = std::min<size_t>(3 * chunkUnits + 128, 4096);
    return "{\"model\":\"Index-Translate-2B\",\"messages\":[{\"role\":\"user\",\"content\":\"" + jsonEscape(content) +
           "\"}],\"temperature\":0,\"max_tokens\":" + std::to_string(maxTokens) +
           ",\"stream\":false,\"chat_template_kwargs\":{\"enable_thinking\":false}}";
}

}  // namespace

std::wstring indexLanguageName(const std::wstring& code) {
    // An empty name tells instructionFor that the source language is not known.
    if (code.empty() || code == L"auto") return {};
    std::wstring n = normalizeLanguage(code);
    if (n == L"zh-CN") return L"简体中文";
    if (n == L"zh-TW") return L"繁体中文";
    for (const LanguageName& entry : kLanguageNames)
        if (n == entry.code) return entry.name;
    // A code outside the table goes into the instruction as it is.
    return n;
}

// Sets text only when returning true and error only when returning false. An "error" member is
// looked at first and wins over any choices in the same reply.
bool parseIndexReply(const std::string& body, std::wstring& text, std::wstring& error) {
    const wchar_t* badFormat = L"哔哩哔哩翻译返回格式异常";
    const wchar_t* empty = L"哔哩哔哩翻译返回空结果";
    try {
        Rt::JsonObject root = Rt::JsonObject::Parse(utf8BodyToText(body));
        if (root.HasKey(L"error")) {
            error = root.GetNamedObject(L"error").GetNamedString(L"message", L"");
            if (error.empty()) error = L"哔哩哔哩翻译服务返回错误";
            return false;
        }
        if (!root.HasKey(L"choices")) {
            error = badFormat;
            return false;
        }
        Rt::JsonArray choices = root.GetNamedArray(L"choices");
        if (choices.Size() == 0) {
            error = empty;
            return false;
        }
        Rt::JsonObject message = choices.GetObjectAt(0).GetNamedObject(L"message");
        std::wstring content = message.GetNamedString(L"content", L"");
        size_t think = content.find(L"</think>");
        // Drops everything up to and including the first closing tag, which is 8 characters long:
        // "<think>x</think>Hello" leaves "Hello".
        if (content.size() >= 8 && think != std::wstring::npos) content = content.substr(think + 8);
        content = Nimb::trim(content, Nimb::isAnySpace);
        if (content.empty()) {
            error = empty;
            return false;
        }
        text = content;
        return true;
    } catch (...) {
        error = badFormat;
        return false;
    }
}

// Picks a message by HTTP status, or the transport error when no status arrived. A non-empty
// message in a JSON error body then replaces it, being more specific.
std::wstring indexHttpErrorText(const HttpResponse& response) {
    std::wstring text;
    if (response.status == 429)
        text = L"哔哩哔哩翻译请求过于频繁，请稍后再试";
    else if (response.status == 504)
        text = L"哔哩哔哩翻译超时（文本过长或服务繁忙）";
    else if (response.status != 0)
        text = L"哔哩哔哩翻译服务暂时不可用（HTTP " + std::to_wstring(response.status) + L"）";
    else
        text = response.error.empty() ? L"哔哩哔哩翻译请求失败" : response.error;
    // The look at the first byte avoids parsing bodies that are not JSON objects, such as an HTML
    // error page.
    if (!response.body.empty() && response.body[0] == '{') {
        Rt::JsonObject root;
        if (Rt::JsonObject::TryParse(utf8BodyToText(response.body), root)) {
            const Rt::JsonValue* error = root.find(L"error");
            if (error && error->ValueType() == Rt::JsonValueType::Object) {
                const Rt::JsonValue* message = error->GetObject().find(L"message");
                if (message && message->ValueType() == Rt::JsonValueType::String && !message->GetString().empty())
                    text = message->GetString();
            }
        }
    }
    return text;
}

TranslateResult indexTranslate(const TranslateRequest& request) {
    TranslateResult result;
    result.provider = TranslateProvider::kIndex;
    std::wstring t = Nimb::trim(request.text, Nimb::isAnySpace);
    // Blank text counts as a success with an empty translation, and no request is made.
    if (t.empty()) {
        result.ok = true;
        return result;
    }
    std::wstring url = serviceHost(L"index") + L"/v1/chat/completions";
    std::wstring accumulated;
    for (const IndexChunk& chunk : cutChunks(t)) {
        std::wstring content = instructionFor(request, chunk.text) + L"\n\n" + chunk.text;
        HttpResponse response = httpPost(url, requestBody(content, chunk.text.size()), L"application/json",
                                         {{L"Accept", L"application/json"}});
        if (!response.ok) {
            result.error = indexHttpErrorText(response);
            return result;
        }
        std::wstring translated;
        if (!parseIndexReply(response.body, translated, result.error)) return result;
        // parseIndexReply trims the reply, so a break between chunks has to come from the
        // separator. Chunks cut at a sentence mark or at the size limit are joined directly.
        accumulated += translated + chunk.separator;
    }
    result.text = accumulated;
    result.ok = !result.text.empty();
    if (!result.ok) result.error = L"哔哩哔哩翻译返回空结果";
    return result;
}
