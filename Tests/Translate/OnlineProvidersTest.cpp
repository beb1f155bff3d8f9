// The online providers against local servers that answer in the services' formats: the requests they send,
// byte for byte, and how they read answers and failures.
#include <gtest/gtest.h>

#include "Core/Md5.h"
#include "Core/SecretSetting.h"
#include "Nimb/Lang.h"
#include "OnlineFixture.h"
#include "Translate/ProviderText.h"

using TestUtil::LocalHttpServer;
using Reply = LocalHttpServer::Reply;

namespace {

// The provider name stays empty, because each test picks the service by calling its function
// directly. The defaults suit rows where just the answer matters: detected source, Simplified
// Chinese target.
TranslateRequest request(const std::wstring& text, const std::wstring& source = L"auto",
                         const std::wstring& target = L"zh-CN") {
    return makeRequest(text, source, target);
}

// One canned HTTP reply and what the provider must make of it. The Youdao and Baidu loops compare
// the error field whatever ok says, so a success row added there would need an empty text.
struct AnswerCase {
    int status;
    std::string body;
    bool ok;
    std::wstring text;  // the translation, or the error when not ok
};

}  // namespace

// Each row sends one input through four mappings. Inputs may be codes or Chinese names, and the
// empty string counts as "auto". The index service takes language names instead of codes, and for
// automatic detection it gets an empty name, which leaves the language out of its instruction.
TEST(ProviderText, CodesAndEncoding) {
    struct Case {
        const wchar_t* code;
        const wchar_t *normal, *bing, *baidu, *index;
    };
    // A code without a mapping passes through unchanged, as "sv" does in all four columns. Names
    // are not treated alike: 简体中文 resolves to zh-CN, while 繁体中文 is kept as it stands, even for
    // services that have their own code for zh-Hant.
    const Case cases[] = {
        {L"", L"auto", L"auto-detect", L"auto", L""},
        {L"auto", L"auto", L"auto-detect", L"auto", L""},
        {L"zh", L"zh-CN", L"zh-Hans", L"zh", L"简体中文"},
        {L"简体中文", L"zh-CN", L"zh-Hans", L"zh", L"简体中文"},
        {L"zh-Hant", L"zh-TW", L"zh-Hant", L"cht", L"繁体中文"},
        {L"繁体中文", L"繁体中文", L"繁体中文", L"繁体中文", L"繁体中文"},
        {L"英语", L"en", L"en", L"en", L"英语"},
        {L"ja", L"ja", L"ja", L"jp", L"日语"},
        {L"ko", L"ko", L"ko", L"kor", L"韩语"},
        {L"fr", L"fr", L"fr", L"fra", L"法语"},
        {L"es", L"es", L"es", L"spa", L"西班牙语"},
        {L"de", L"de", L"de", L"de", L"德语"},
        {L"sv", L"sv", L"sv", L"sv", L"sv"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(normalizeLanguage(c.code), c.normal) << c.code;
        EXPECT_EQ(bingLanguageCode(c.code), c.bing) << c.code;
        EXPECT_EQ(baiduLanguageCode(c.code), c.baidu) << c.code;
        EXPECT_EQ(indexLanguageName(c.code), c.index) << c.code;
    }
    // A space becomes %20 and not a plus sign, and a non-ASCII character is written as its UTF-8
    // bytes in upper-case hex, so U+4E2D gives the three bytes E4 B8 AD.
    EXPECT_EQ(urlEncode(L"a b&c/\x4E2D"), "a%20b%26c%2F%E4%B8%AD");
    // The unreserved characters stay as they are. The plus must be encoded, since a form decoder
    // reads a bare plus as a space.
    EXPECT_EQ(urlEncode(L"AZaz09-._~+"), "AZaz09-._~%2B");
}

TEST(ProviderText, Md5MatchesMd5sum) {
    // Digests computed with md5sum.
    EXPECT_EQ(md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
    // The input is laid out like a Baidu signature: account id, text, 32 salt digits, key. It
    // holds non-ASCII text, and its 81 UTF-8 bytes exceed one 64-byte MD5 block, so the carry into
    // a second block is covered too.
    EXPECT_EQ(md5Hex(Nimb::toUtf8(L"58302917460318254\x4F60\x597D world0123456789ABCDEF0123456789ABCDEFqT1bRy6McW8aTy3QfO7t")),
              "55d5c46b5ef17087e736cb8c4b84460b");
}

// Gives these tests a suite name of their own. GoogleTest builds a new fixture object per test, so
// routes and hit counts start fresh on both local servers.
class ProviderTest : public OnlineFixture {};

TEST_F(ProviderTest, GoogleQueryAndAnswers) {
    // The answer is a list of segments with the translation first and the source second. The first
    // items are joined with nothing between, so the spaces have to come from the service: "Hello "
    // + "big " + "world".
    server.route("/translate_a/single",
                 {200, "[[[\"Hello \",\"你好\",null],[\"big \",\"大\"],[\"world\",\"世界\"]],null,\"zh-CN\"]"});
    // Both languages are normalized on the way out: "zh" is sent as zh-CN, and a target of "auto",
    // which names no language to translate into, also becomes zh-CN.
    TranslateResult r = googleTranslate(request(L"你好 大世界", L"zh", L"auto"));
    EXPECT_TRUE(r.ok) << narrow(r.error);
    EXPECT_EQ(r.text, L"Hello big world");
    EXPECT_EQ(r.provider, L"google");
    EXPECT_EQ(server.lastRequest("/translate_a/single").target,
              "/translate_a/single?client=gtx&sl=zh-CN&tl=zh-CN&dt=t&q=%E4%BD%A0%E5%A5%BD%20%E5%A4%A7%E4%B8%96%E7%95%8C");

    // An empty outer list, an empty joined translation and a wrong type give three different
    // errors. An empty segment is no error: in the last row it is skipped and the other two join
    // to "AB".
    const AnswerCase cases[] = {
        {500, "oops", false, L"HTTP 500"},
        {200, "[]", false, L"Empty result"},
        {200, "[[[\"\",\"x\"]]]", false, L"Empty translation"},
        {200, "[[[1,\"x\"]]]", false, L"Google result parse failed"},
        {200, "{\"a\":1}", false, L"Google result parse failed"},
        {200, "[[[],[\"A\"],[\"B\"]]]", true, L"AB"},
    };
    for (const AnswerCase& c : cases) {
        // Routing the path again replaces the reply of the previous row.
        server.route("/translate_a/single", {c.status, c.body});
        TranslateResult answer = googleTranslate(request(L"x"));
        EXPECT_EQ(answer.ok, c.ok) << c.body;
        EXPECT_EQ(c.ok ? answer.text : answer.error, c.text) << c.body;
    }
}

TEST_F(ProviderTest, YoudaoBodyAndAnswers) {
    server.route("/trans", {200, "{\"translation\":[\"甲和乙\"],\"errorCode\":\"0\"}"});
    // The language pair is ignored on purpose of the request format: ja and ko still go out as
    // Auto and Auto below. The ampersand in the text must arrive as %26, or it would end the q
    // field early.
    TranslateResult r = youdaoTranslate(request(L"A&B", L"ja", L"ko"));
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.text, L"甲和乙");
    EXPECT_EQ(r.provider, L"youdao");
    LocalHttpServer::Request sent = server.lastRequest("/trans");
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.body, "q=A%26B&from=Auto&to=Auto");
    EXPECT_EQ(sent.headers["content-type"], "application/x-www-form-urlencoded");

    // A missing translation list and an empty one both count as an empty result. A list whose
    // first item is not a string, like 7, is a parse failure, the same as a body that is not JSON.
    const AnswerCase cases[] = {
        {502, "", false, L"HTTP 502"},
        {200, "{}", false, L"Youdao empty result"},
        {200, "{\"translation\":[]}", false, L"Youdao empty result"},
        {200, "<html>", false, L"Youdao parse failed"},
        {200, "{\"translation\":[7]}", false, L"Youdao parse failed"},
    };
    for (const AnswerCase& c : cases) {
        server.route("/trans", {c.status, c.body});
        TranslateResult answer = youdaoTranslate(request(L"x"));
        EXPECT_EQ(answer.ok, c.ok) << c.body;
        EXPECT_EQ(answer.error, c.text) << c.body;
    }
}

TEST_F(ProviderTest, MicrosoftScrapesOnceAndSendsTone) {
    // The first occurrence's array starts with a letter and is passed over.
    server.route("/translator", {200, "params_AbusePreventionHelper=[abc,\"no\"];" + bingPage("5577", "t0k=")});
    // A translation takes two requests: the page is fetched for its credential, then the text is
    // posted together with the values found there.
    server.route("/ttranslatev3", {200, bingAnswer("你好")});
    TranslateRequest req = request(L"Hello world", L"auto", L"zh-CN");
    req.tone = L"formal";
    TranslateResult r = microsoftTranslate(req);
    ASSERT_TRUE(r.ok) << narrow(r.error);
    EXPECT_EQ(r.text, L"你好");
    EXPECT_EQ(r.detected, L"en");
    EXPECT_EQ(r.provider, L"microsoft");

    LocalHttpServer::Request page = server.lastRequest("/translator");
    EXPECT_EQ(page.headers["accept"], "application/json,text/plain,*/*;q=0.8");
    EXPECT_EQ(page.headers["accept-language"], "zh-CN,zh;q=0.9,en-US;q=0.8,en;q=0.7");
    LocalHttpServer::Request sent = server.lastRequest("/ttranslatev3");
    // IG and the IID scraped from the page travel in the query, while the token and key go into
    // the form body.
    EXPECT_EQ(sent.target, "/ttranslatev3?IG=IG77&IID=translator.5023");
    // The token goes out exactly as scraped, its equals sign unencoded, whereas the text is
    // percent-encoded. The tone comes last.
    EXPECT_EQ(sent.body, "text=Hello%20world&fromLang=auto-detect&to=zh-Hans&token=t0k=&key=5577&tone=formal");
    EXPECT_EQ(sent.headers["referer"], narrow(origin(server)) + "/translator");
    EXPECT_EQ(sent.headers["origin"], narrow(origin(server)));

    // The standard tone is expressed by leaving the field out, so the body checked below ends
    // after the key.
    req.tone = L"standard";
    req.source = L"ja";
    EXPECT_TRUE(microsoftTranslate(req).ok);
    EXPECT_EQ(server.lastRequest("/ttranslatev3").body, "text=Hello%20world&fromLang=ja&to=zh-Hans&token=t0k=&key=5577");
    EXPECT_EQ(server.hits("/translator"), 1) << "the cached credential serves the second call";
}

// The first origin redirects its page to the second. The credential belongs to the origin that
// finally served the page, so the translation request, its Referer and its Origin must all use
// that one.
TEST_F(ProviderTest, MicrosoftFollowsRedirectOrigin) {
    server.route("/translator", {302, "", {{"Location", narrow(global.url("/translator"))}}});
    global.route("/translator", {200, bingPage()});
    global.route("/ttranslatev3", {200, bingAnswer("ok")});
    TranslateResult r = microsoftTranslate(request(L"x"));
    ASSERT_TRUE(r.ok) << narrow(r.error);
    EXPECT_EQ(server.hits("/ttranslatev3"), 0);
    LocalHttpServer::Request sent = global.lastRequest("/ttranslatev3");
    EXPECT_EQ(sent.headers["referer"], narrow(origin(global)) + "/translator");
    EXPECT_EQ(sent.headers["origin"], narrow(origin(global)));
    BingCredentialCache& cache = bingCredentialCache();
    // The cache is shared state, so its fields are read under its mutex. The lock ends with the
    // test body, before TearDown clears the cache.
    std::lock_guard lock(cache.mutex);
    EXPECT_TRUE(cache.valid);
    EXPECT_EQ(cache.credentials.origin, origin(global));
}

// A service error arrives with HTTP 200 and a statusCode in the body. It discards the credential
// and moves on to the other origin, and when both fail the last error is reported.
TEST_F(ProviderTest, MicrosoftServiceErrorClearsCacheAndTriesSecondOrigin) {
    server.route("/translator", {200, bingPage()});
    server.route("/ttranslatev3", {200, "[{\"statusCode\":400}]"});
    global.route("/translator", {200, bingPage("99", "g")});
    // The fraction shows that the code is cut and not rounded: 400.7 is reported as 400, where
    // rounding would give 401.
    global.route("/ttranslatev3", {200, "[{\"statusCode\":400.7}]"});
    TranslateResult r = microsoftTranslate(request(L"x"));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, L"Bing 翻译失败（400）");
    EXPECT_EQ(global.hits("/translator"), 1);
    EXPECT_EQ(global.hits("/ttranslatev3"), 1);
    {
        // The inner block releases the lock before the next translation needs the cache.
        BingCredentialCache& cache = bingCredentialCache();
        std::lock_guard lock(cache.mutex);
        EXPECT_FALSE(cache.valid);
    }
    // The first origin still answers with its error, so this success has to come from the second
    // one after another failed attempt.
    global.route("/ttranslatev3", {200, bingAnswer("second")});
    r = microsoftTranslate(request(L"x"));
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.text, L"second");
    EXPECT_EQ(server.hits("/translator"), 2) << "a fresh page after the failure";

    // An empty translations list is an empty result, but a missing one is a format error, as is an
    // object where the outer array should be. The service's own errorMessage wins over the fixed
    // text with the code.
    const AnswerCase cases[] = {
        {200, "[{\"statusCode\":429,\"errorMessage\":\"busy\"}]", false, L"busy"},
        {200, "", false, L"Bing 返回空响应"},
        {200, "[]", false, L"Bing 返回空结果"},
        {200, "[{\"translations\":[]}]", false, L"Bing 返回空结果"},
        {200, "[{\"detectedLanguage\":{}}]", false, L"Bing 返回格式异常"},
        {200, "{\"translations\":[]}", false, L"Bing 返回格式异常"},
        {500, "", false, L"HTTP 500"},
    };
    // With the worldwide page gone, the full path ends in HTTP 404 whatever the first origin
    // answered. The error belonging to the row is therefore checked through bingTranslate, which
    // has no second origin to fall back on.
    global.route("/translator", {404, ""});  // both origins answer alike
    for (const AnswerCase& c : cases) {
        server.route("/ttranslatev3", {c.status, c.body});
        // Without this a credential left by an earlier row could be used, and the row would not
        // start from the page.
        invalidateBingCredentials();
        TranslateResult answer = microsoftTranslate(request(L"x"));
        EXPECT_FALSE(answer.ok) << c.body;
        EXPECT_EQ(answer.error, L"HTTP 404") << c.body << " (the worldwide page fails last)";
        // Handmade credentials skip the page, so the reply of the row is read directly.
        BingCredentials credentials{origin(server), L"1", L"t", L"ig", L"iid"};
        EXPECT_EQ(bingTranslate(request(L"x"), credentials).error, c.text) << c.body;
    }
}

TEST_F(ProviderTest, MicrosoftPageProblems) {
    struct Case {
        std::string page;
        std::wstring error;
    };
    // The parts are looked for in a fixed order: credential, IG, IID, and the first one missing
    // names the error. An empty token counts as no credential, even with IG and IID present.
    // Spaces inside the array and a missing equals sign are accepted, so the third row gets as far
    // as IG. In the last row the empty IG does not stop the search from finding the later "g".
    const Case cases[] = {
        {"no credential here", L"无法解析 Bing 页面凭证（页面结构可能已变更）"},
        {"params_AbusePreventionHelper = [12, \"\"] IG:\"a\" data-iid=\"b\"",
         L"无法解析 Bing 页面凭证（页面结构可能已变更）"},
        {"params_AbusePreventionHelper [ 12 , \"k\" ] data-iid=\"b\"", L"无法解析 Bing 页面 IG"},
        {"params_AbusePreventionHelper=[1,\"k\"] IG = \"\" IG:\"g\"", L"无法解析 Bing 页面 IID"},
    };
    for (const Case& c : cases) {
        // Both origins serve the same page, so the error is the same after the fallback to the
        // second one.
        global.route("/translator", {200, c.page});
        server.route("/translator", {200, c.page});
        TranslateResult r = microsoftTranslate(request(L"x"));
        EXPECT_EQ(r.error, c.error) << c.page;
    }
    BingCredentials credentials;
    std::wstring error;
    // The IID may also be written as a script member instead of the data-iid attribute.
    global.route("/translator", {200, "params_AbusePreventionHelper=[1,\"k\"] IG:\"g\" IID : \"iid2\""});
    ASSERT_TRUE(fetchBingCredentials(origin(global), credentials, error)) << narrow(error);
    EXPECT_EQ(credentials.iid, L"iid2");
    // A match without a quoted value is passed over and the search continues: "IG:x" is skipped
    // and the later "v1" is found, with spaces allowed around the separator.
    EXPECT_EQ(findQuotedValue("IG:x IG : \"v1\"", "IG", ':').value_or(""), "v1");
    // The separator is part of the match, so an equals sign does not satisfy a search for a colon.
    EXPECT_FALSE(findQuotedValue("IG=\"v\"", "IG", ':'));
}

TEST_F(ProviderTest, BaiduSignsTheFirst5000Units) {
    // The service answers with one entry per paragraph, and the translations are joined by line
    // feeds.
    server.route("/api/trans/vip/translate",
                 {200, "{\"from\":\"en\",\"to\":\"zh\",\"trans_result\":[{\"src\":\"a\",\"dst\":\"甲\"},"
                       "{\"src\":\"b\",\"dst\":\"乙\"}]}"});
    // The limit counts UTF-16 units. The Chinese character is unit 5000 and must survive, though
    // it brings the text to 5002 UTF-8 bytes, so a limit in bytes would split it. None of the
    // letters b may be sent.
    std::wstring text = std::wstring(4999, L'a') + L"\x4E2D" + std::wstring(1000, L'b');  // 6000 units
    TranslateResult r = baiduTranslate(request(text, L"zh-TW", L"ja"));
    ASSERT_TRUE(r.ok) << narrow(r.error);
    EXPECT_EQ(r.text, L"甲\n乙");
    EXPECT_EQ(r.detected, L"en");
    EXPECT_EQ(r.provider, L"baidu");

    std::string body = server.lastRequest("/api/trans/vip/translate").body;
    std::string q = std::string(4999, 'a') + "%E4%B8%AD";
    // The salt is random, so it is read back from the request and used to build the expected
    // values.
    std::string salt = formValue(body, "salt");
    ASSERT_EQ(salt.size(), 32u);
    EXPECT_EQ(salt.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    // The signature is taken from the body itself here, so this line settles just the order and
    // encoding of the fields. Its value is computed independently below.
    EXPECT_EQ(body, "q=" + q + "&from=cht&to=jp&appid=58302917460318254&salt=" + salt +
                        "&sign=" + formValue(body, "sign"));
    // The digest covers the raw UTF-8 text, not the percent-encoded q, and the text is the
    // shortened one. Signing the full input or the encoded form would give a different digest. The
    // trailing underscore avoids the keyword.
    std::string signed_ = "58302917460318254" + std::string(4999, 'a') + "\xE4\xB8\xAD" + salt + "qT1bRy6McW8aTy3QfO7t";
    EXPECT_EQ(formValue(body, "sign"), md5Hex(signed_));
    EXPECT_EQ(server.lastRequest("/api/trans/vip/translate").headers["content-type"],
              "application/x-www-form-urlencoded");

    baiduTranslate(request(L"x", L"auto", L"de"));
    EXPECT_NE(formValue(server.lastRequest("/api/trans/vip/translate").body, "salt"), salt) << "a new salt each time";
    EXPECT_EQ(formValue(server.lastRequest("/api/trans/vip/translate").body, "from"), "auto");
    EXPECT_EQ(formValue(server.lastRequest("/api/trans/vip/translate").body, "to"), "de");
}

// The account id is an ordinary setting, while the key goes through the secret functions. Together
// they replace the default account.
TEST_F(ProviderTest, BaiduAccountIsASettingKeptProtected) {
    server.route("/api/trans/vip/translate", {200, "{\"trans_result\":[{\"dst\":\"x\"}]}"});
    setting->setFeatureString(L"baiduAppId", L"2015063000000001");
    ASSERT_TRUE(setFeatureSecret(L"baiduSecretKey", L"MySecret12345"));
    ASSERT_TRUE(baiduTranslate(request(L"apple")).ok);
    std::string body = server.lastRequest("/api/trans/vip/translate").body;
    EXPECT_EQ(formValue(body, "appid"), "2015063000000001");
    // A matching digest proves that the configured key was unsealed and used, since the key itself
    // is not a field of the request.
    EXPECT_EQ(formValue(body, "sign"), md5Hex("2015063000000001apple" + formValue(body, "salt") + "MySecret12345"));

    std::wstring config;
    // The file on disk is read, not the setting object, because the stored form is what matters
    // here.
    ASSERT_TRUE(readTextFile(dataDir() + L"\\config.json", config));
    EXPECT_EQ(config.find(L"MySecret12345"), std::wstring::npos) << "the secret is never stored in the clear";
    EXPECT_NE(config.find(L"dpapi:"), std::wstring::npos) << narrow(config);
    EXPECT_EQ(getFeatureSecret(L"baiduSecretKey", L""), L"MySecret12345");

    setting->setFeatureString(L"baiduSecretKey", L"dpapi:AAAA");  // unreadable: the default account
    EXPECT_EQ(baiduCredentials().secretKey, L"qT1bRy6McW8aTy3QfO7t");

    // A secret written into config.json by hand is sealed at the next start and still used.
    setting->setFeatureString(L"baiduSecretKey", L"HandWritten987");
    // This is the step that seals plain values. Afterwards the file must no longer hold the text,
    // yet the credential still yields it.
    protectPlainSecrets();
    ASSERT_TRUE(readTextFile(dataDir() + L"\\config.json", config));
    EXPECT_EQ(config.find(L"HandWritten987"), std::wstring::npos);
    EXPECT_EQ(baiduCredentials().secretKey, L"HandWritten987");
}

TEST_F(ProviderTest, BaiduAnswers) {
    // Baidu reports failures with HTTP 200 and an error_code. Its error_msg is shown when there is
    // one, else a fixed text. An empty trans_result differs from a missing one: the first is an
    // empty result, the second a format error.
    const AnswerCase cases[] = {
        {200, "{\"error_code\":\"54001\"}", false, L"百度翻译失败"},
        {200, "{\"error_code\":\"54003\",\"error_msg\":\"Invalid Access Limit\"}", false, L"Invalid Access Limit"},
        {200, "{\"trans_result\":[]}", false, L"百度返回空结果"},
        {200, "{\"result\":1}", false, L"百度返回格式异常"},
        {200, "not json", false, L"百度返回格式异常"},
        {503, "", false, L"HTTP 503"},
    };
    for (const AnswerCase& c : cases) {
        server.route("/api/trans/vip/translate", {c.status, c.body});
        TranslateResult r = baiduTranslate(request(L"x"));
        EXPECT_EQ(r.ok, c.ok) << c.body;
        EXPECT_EQ(r.error, c.text) << c.body;
    }
}

TEST_F(ProviderTest, ChatModelRequestBody) {
    server.route("/v1/chat/completions", {200, "{\"choices\":[{\"message\":{\"content\":\"Hi\"}}]}"});
    // Blanks at both ends are trimmed, but the inner tab stays. The quotes, backslash and tab
    // check the JSON escaping, and the empty source selects the instruction that does not name a
    // source language.
    TranslateResult r = indexTranslate(request(L"  \"你好\"\\\t世界 ", L"", L"en"));
    ASSERT_TRUE(r.ok) << narrow(r.error);
    EXPECT_EQ(r.text, L"Hi");
    EXPECT_EQ(r.provider, L"index");
    LocalHttpServer::Request sent = server.lastRequest("/v1/chat/completions");
    EXPECT_EQ(sent.headers["content-type"], "application/json");
    EXPECT_EQ(sent.headers["accept"], "application/json");
    std::string content = "请将以下文本翻译为英语；如果原文已经是英语，就翻译成简体中文，直接输出翻译结果，不要进行任何解释。"
                          "\\n\\n\\\"你好\\\"\\\\\\t世界";
    // The body is compared whole, so the order of its members counts. The token limit is three per
    // UTF-16 unit plus 128: the trimmed text has 8 units, and 8 * 3 + 128 = 152.
    EXPECT_EQ(sent.body, "{\"model\":\"Index-Translate-2B\",\"messages\":[{\"role\":\"user\",\"content\":\"" + content +
                             "\"}],\"temperature\":0,\"max_tokens\":152,\"stream\":false,"
                             "\"chat_template_kwargs\":{\"enable_thinking\":false}}");

    struct Case {
        const wchar_t *source, *target, *text;
        std::string instruction;
    };
    // Equal source and target would ask for nothing, so the target is switched: ja to ja becomes
    // Simplified Chinese, and Simplified Chinese to itself becomes English. The comparison is made
    // after normalizing, as "zh" and "zh-CN" show. Text with a line feed adds the demand to keep
    // the lines, and a language without a Chinese name appears by its code.
    const Case cases[] = {
        {L"ja", L"ja", L"こんにちは", "请将以下日语文本翻译成简体中文，直接输出翻译结果"},
        {L"en", L"zh-TW", L"a\nb", "请将以下英语文本翻译为繁体中文。逐行翻译，严格保持原来的行数与顺序"},
        {L"auto", L"sv", L"x", "请将以下文本翻译为sv；如果原文已经是sv，就翻译成简体中文，"},
        {L"zh", L"zh-CN", L"x", "请将以下简体中文文本翻译成英语，"},
    };
    for (const Case& c : cases) {
        indexTranslate(request(c.text, c.source, c.target));
        std::string body = server.lastRequest("/v1/chat/completions").body;
        // The search starts at the content member, so the instruction has to open the message;
        // what follows the listed part is left unchecked.
        EXPECT_NE(body.find("\"content\":\"" + c.instruction), std::string::npos) << body;
    }
}

TEST_F(ProviderTest, ChatModelChunksLongText) {
    std::vector<size_t> sizes;
    // The handler notes the length of each piece and answers with its running number, so the
    // joined result shows both the order and what was put between the pieces.
    server.handle("/v1/chat/completions", [&](const LocalHttpServer::Request& req) {
        // The text begins after the escaped blank line, which is four characters in the JSON
        // source, and ends where the message object closes. Escapes would be counted as two
        // characters, so the pieces sent in this test contain none.
        size_t start = req.body.find("\\n\\n") + 4, end = req.body.find("\"}]");
        sizes.push_back(Nimb::fromUtf8(req.body.substr(start, end - start)).size());
        return Reply{200, "{\"choices\":[{\"message\":{\"content\":\"<" + std::to_string(sizes.size()) + ">\"}}]}"};
    });
    // Text with no place to break is cut at the full window of 500 units: 1200 gives 500, 500 and
    // 200.
    TranslateResult r = indexTranslate(request(std::wstring(1200, L'x')));
    ASSERT_TRUE(r.ok) << narrow(r.error);
    EXPECT_EQ(r.text, L"<1><2><3>");
    EXPECT_EQ(sizes, (std::vector<size_t>{500, 500, 200}));
    // The token limit follows the piece and not the whole text: 200 * 3 + 128 = 728 for the last
    // piece, and 500 * 3 + 128 = 1628 for a full one.
    EXPECT_NE(server.requests("/v1/chat/completions")[2].body.find("\"max_tokens\":728,"), std::string::npos);
    EXPECT_NE(server.requests("/v1/chat/completions")[0].body.find("\"max_tokens\":1628,"), std::string::npos);

    // A line feed in the last 375 units of the window is cut away and comes back between the translations; else
    // a cut after sentence punctuation.
    sizes.clear();
    // The line feed is at index 300, inside the last 375 units (125 to 499) of the first window,
    // so the first piece is the 300 letters a. The next window has no line feed, and its full stop
    // at index 299 stays with the 299 letters b, making 300. The 300 letters c remain.
    std::wstring text = std::wstring(300, L'a') + L"\n" + std::wstring(299, L'b') + L"\x3002" + std::wstring(300, L'c');
    r = indexTranslate(request(text));
    EXPECT_EQ(r.text, L"<1>\n<2><3>");
    EXPECT_EQ(sizes, (std::vector<size_t>{300, 300, 300}));

    sizes.clear();
    // Nothing is left after trimming, which counts as success with an empty translation, not as an
    // empty-result error.
    r = indexTranslate(request(L" \n \r\n "));
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.text, L"");
    EXPECT_TRUE(sizes.empty()) << "blank text sends nothing";
}

TEST_F(ProviderTest, ChatModelAnswersAndErrors) {
    // A thinking section is removed before trimming, and if nothing remains the result is empty.
    // An error object counts even with HTTP 200, but an error that is a plain string is a format
    // error. For failed statuses a non-empty message from the service comes first; otherwise 429
    // and 504 have texts of their own, and 500 gets the general one with its number.
    const AnswerCase cases[] = {
        {200, "{\"choices\":[{\"message\":{\"content\":\"<think>hmm</think>  Hello \"}}]}", true, L"Hello"},
        {200, "{\"choices\":[{\"message\":{\"content\":\"</think>\"}}]}", false, L"哔哩哔哩翻译返回空结果"},
        {200, "{\"choices\":[]}", false, L"哔哩哔哩翻译返回空结果"},
        {200, "{\"choices\":[{\"text\":\"x\"}]}", false, L"哔哩哔哩翻译返回格式异常"},
        {200, "{\"id\":1}", false, L"哔哩哔哩翻译返回格式异常"},
        {200, "{\"error\":{\"code\":1}}", false, L"哔哩哔哩翻译服务返回错误"},
        {200, "{\"error\":\"text\"}", false, L"哔哩哔哩翻译返回格式异常"},
        {429, "Too Many Requests", false, L"哔哩哔哩翻译请求过于频繁，请稍后再试"},
        {429, "{\"error\":{\"message\":\"slow down\"}}", false, L"slow down"},
        {504, "", false, L"哔哩哔哩翻译超时（文本过长或服务繁忙）"},
        {500, "{\"error\":{\"message\":\"\"}}", false, L"哔哩哔哩翻译服务暂时不可用（HTTP 500）"},
    };
    for (const AnswerCase& c : cases) {
        server.route("/v1/chat/completions", {c.status, c.body});
        TranslateResult r = indexTranslate(request(L"x"));
        EXPECT_EQ(r.ok, c.ok) << c.body;
        EXPECT_EQ(c.ok ? r.text : r.error, c.text) << c.body;
    }
    // A response that carries no error text gets the general message; once a transport error is
    // set, it is passed on unchanged.
    HttpResponse none;
    EXPECT_EQ(indexHttpErrorText(none), L"哔哩哔哩翻译请求失败");
    none.error = L"请求超时";
    EXPECT_EQ(indexHttpErrorText(none), L"请求超时");
}

// What a person reads for a failed translation: the cause in the interface language, never a bare status or a
// fixed text of another language; a service's own message as it came.
TEST(TranslateErrorText, NamesTheCauseInTheInterfaceLanguage) {
    const std::wstring network = L"No connection to the translation service. Check the network and try again.";
    const std::wstring unreadable =
        L"The translation service sent an answer that could not be read. Try again later or pick another service.";
    // Two rows share this text: the status is taken out of the wording around it, so a bare "HTTP
    // 503" and a provider's sentence containing it read the same.
    const std::wstring refused503 =
        L"The translation service turned the request down (HTTP 503). Try again later or pick another service.";
    // The inputs are the fixed texts the providers produce. "HTTP 50x" has no complete number and
    // is therefore treated like a service's own message, and an empty error still gets some text.
    const struct {
        std::wstring error, shown;
    } cases[] = {
        {L"网络请求失败", network},
        {L"Bing 翻译凭证获取失败", network},
        {L"请求超时", L"The translation service did not answer in time. Try again later."},
        {L"HTTP 503", refused503},
        {L"哔哩哔哩翻译服务暂时不可用（HTTP 503）", refused503},
        {L"Bing 翻译失败（400）", L"The translation service turned the request down (HTTP 400). Try again later or "
                                  L"pick another service."},
        {L"Google result parse failed", unreadable},
        {L"百度返回格式异常", unreadable},
        {L"Invalid Access Limit", L"Invalid Access Limit"},
        {L"HTTP 50x", L"HTTP 50x"},
        {L"", L"Translation failed"},
    };
    // The wording depends on the language loaded at the time of the call, so it has to be loaded
    // before the comparisons.
    Lang::load(L"en-US");
    for (const auto& c : cases) EXPECT_EQ(translateErrorForPerson(c.error), c.shown) << Nimb::toUtf8(c.error);
    // A Chinese interface shows the fixed texts as they are.
    Lang::load(L"zh-CN");
    // The fixed English text among these also stays as it is.
    for (const wchar_t* error : {L"网络请求失败", L"HTTP 503", L"Google result parse failed"})
        EXPECT_EQ(translateErrorForPerson(error), error) << Nimb::toUtf8(error);
    // An empty error is still replaced, since there would be nothing to show.
    EXPECT_EQ(translateErrorForPerson(L""), L"翻译失败");
}
