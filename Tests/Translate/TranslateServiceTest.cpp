// The translation service against local servers: languages settled, lines grouped and resent, providers tried in
// order and moved to the front, and one result for the batch.
#include <gtest/gtest.h>

#include <future>
#include <mutex>

#include "OnlineFixture.h"
#include "Translate/TranslateService.h"

using TestUtil::LocalHttpServer;
using Reply = LocalHttpServer::Reply;

namespace {

// Drives the translation service through local servers that stand in for the online providers, and
// checks the result together with the exact requests made. SetUp makes the online providers fail
// and log; a test then replaces the handlers it needs, calls run, which waits for the batch
// callback, and compares text, provider and error with the log or the recorded request bodies. The
// request built here leaves the text empty, since a batch gets its lines separately. Handlers must
// be replaced before run, and log must be cleared between two runs that are compared separately.
TranslateRequest request(const std::wstring& provider, const std::wstring& source = L"auto",
                         const std::wstring& target = L"zh-CN") {
    return makeRequest(L"", source, target, provider);
}

// The text goes into the JSON as it is, so a caller writes line breaks as escapes and uses no bare
// quotes or backslashes.
std::string youdaoAnswer(const std::string& text) { return "{\"translation\":[\"" + text + "\"]}"; }

}  // namespace

class TranslateServiceTest : public OnlineFixture {
protected:
    // Guards the log against handlers of both servers writing at once. Tests read and clear it
    // without the lock, after the call that caused the requests has returned.
    std::mutex logMutex;
    std::vector<std::string> log;  // the paths asked, in order ("global" marks the worldwide site)

    // Every provider's path answers 503 unless a test routes it, and each request is logged.
    void SetUp() override {
        OnlineFixture::SetUp();
        // A later handle call for the same path replaces the failing one, which is how a test
        // makes a single provider succeed.
        for (const char* path : {"/trans", "/api/trans/vip/translate", "/v1/chat/completions", "/translator",
                                 "/translate_a/single"})
            failing(path);
        // Both sites use the path /translator, so the second is logged under another name to tell
        // them apart.
        global.handle("/translator", [this](const LocalHttpServer::Request&) {
            note("global/translator");
            return Reply{503, ""};
        });
    }
    void note(const std::string& path) {
        std::lock_guard lock(logMutex);
        log.push_back(path);
    }
    void failing(const std::string& path) {
        // The path is captured by value because the handler outlives the argument it came from.
        server.handle(path, [this, path](const LocalHttpServer::Request&) {
            note(path);
            return Reply{503, ""};
        });
    }
    // Youdao answers with each line of the text marked "T:", one answer line per request line.
    void youdaoEchoes() {
        server.handle("/trans", [this](const LocalHttpServer::Request& req) {
            note("/trans");
            // The first line gets its mark here and the loop adds one after each line break, as a
            // JSON escape. For b and c on two lines the answer reads T:b and T:c, so the line
            // count is kept.
            std::string q = percentDecode(formValue(req.body, "q")), out = "T:";
            for (char c : q) out += c == '\n' ? std::string("\\nT:") : std::string(1, c);
            return Reply{200, youdaoAnswer(out)};
        });
    }
    TranslateResult run(std::vector<std::wstring> lines, const TranslateRequest& req) {
        // The callback shares ownership of the promise because it may come from another thread. It
        // must come once: a second set_value would throw.
        auto promise = std::make_shared<std::promise<TranslateResult>>();
        auto future = promise->get_future();
        TranslateService::translate(std::move(lines), req, [promise](const TranslateResult& r) { promise->set_value(r); });
        EXPECT_EQ(future.wait_for(std::chrono::seconds(120)), std::future_status::ready);
        return future.get();
    }
    // Reads the server's own record, which clearing log does not reset, so texts of an earlier run
    // in the same test stay at the front.
    std::vector<std::string> youdaoTexts() {
        std::vector<std::string> texts;
        for (const auto& req : server.requests("/trans")) texts.push_back(percentDecode(formValue(req.body, "q")));
        return texts;
    }
};

TEST_F(TranslateServiceTest, ResolvesProviderIds) {
    struct Case {
        const wchar_t* id;
        const wchar_t* configured;  // null: no setting
        const wchar_t* expected;
    };
    // Retired ids turn into youdao in any letter case, whether asked for or configured. An empty
    // id takes the configured one, or youdao if there is none, while an unknown id such as foo
    // passes through unchanged.
    const Case cases[] = {
        {L"deepl", nullptr, L"youdao"},    {L"DeepL", nullptr, L"youdao"},  {L"BING", nullptr, L"youdao"},
        {L"Qwen-Plus", nullptr, L"youdao"}, {L"", nullptr, L"youdao"},     {L"", L"", L"youdao"},
        {L"", L"dEEpl", L"youdao"},         {L"", L"google", L"google"},   {L"foo", nullptr, L"foo"},
        {L"Google", nullptr, L"Google"},    {L"offline", nullptr, L"offline"},
    };
    for (const Case& c : cases) {
        // The setting carries over from case to case, so a null has to remove it explicitly.
        if (c.configured) setting->setFeatureString(L"translateProvider", c.configured);
        else setting->features().Remove(L"translateProvider");
        EXPECT_EQ(TranslateService::resolveProvider(c.id), c.expected) << narrow(c.id);
    }
}

TEST_F(TranslateServiceTest, EmptyListAnswersAtOnceOnTheCallingThread) {
    setting->setFeatureString(L"translateProvider", L"Yandex");
    DWORD thread = 0;
    TranslateResult got;
    // The lambda holds locals by reference, which works because the callback runs before translate
    // returns.
    TranslateService::translate({}, request(L""), [&](const TranslateResult& r) {
        thread = GetCurrentThreadId();
        got = r;
    });
    EXPECT_EQ(thread, GetCurrentThreadId());
    EXPECT_TRUE(got.ok);
    EXPECT_FALSE(got.partial);
    EXPECT_EQ(got.provider, L"youdao");
    EXPECT_TRUE(log.empty());
}

TEST_F(TranslateServiceTest, UnknownAndEmptyIdsRunMicrosoft) {
    for (const wchar_t* id : {L"foo", L""}) {
        log.clear();
        TranslateRequest req = request(id);
        req.text = L"hello";
        // A single call does not move on to other providers: the log shows Microsoft's two sites
        // and nothing else. An empty id also ends there, whereas the batch resolves it to youdao
        // or the configured provider first.
        TranslateResult r = TranslateService::translateOnce(req);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.provider, L"microsoft") << narrow(id);
        EXPECT_EQ(log, (std::vector<std::string>{"/translator", "global/translator"})) << narrow(id);
    }
    // Through the batch, a configured retired id runs Youdao.
    setting->setFeatureString(L"translateProvider", L"DEEPL");
    youdaoEchoes();
    log.clear();
    TranslateResult r = run({L"hello"}, request(L""));
    EXPECT_EQ(r.provider, L"youdao");
    EXPECT_EQ(log, std::vector<std::string>{"/trans"});
}

TEST_F(TranslateServiceTest, OfflineWithoutPacksFallsThroughEveryProviderInOrder) {
    installEngine();  // the engine but no language pack
    TranslateResult r = run({L"hello world"}, request(L"offline"));
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.partial);
    // When no provider succeeds, the original line is returned as the text.
    EXPECT_EQ(r.text, L"hello world");
    // Offline leaves no entry because it sends nothing. Five providers follow, with Microsoft
    // asking two sites, which makes six entries.
    EXPECT_EQ(log, (std::vector<std::string>{"/trans", "/api/trans/vip/translate", "/v1/chat/completions",
                                             "/translator", "global/translator", "/translate_a/single"}));
    // Offline went first: the last attempt, whose error the batch carries, is Google's.
    EXPECT_EQ(r.error, L"HTTP 503");

    // With the pair installed only the offline engine runs.
    installDirection(L"en-zh");
    log.clear();
    r = run({L"hello world"}, request(L"offline"));
    EXPECT_TRUE(r.ok) << narrow(r.error);
    EXPECT_EQ(r.text, L"[1]hello world");
    EXPECT_EQ(r.provider, L"offline");
    EXPECT_TRUE(log.empty());
}

TEST_F(TranslateServiceTest, ProviderThatSucceedsMovesToTheFront) {
    // Youdao still fails, so the first request moves on to Baidu; the second starts with Baidu,
    // which gives one /trans and two Baidu entries.
    server.handle("/api/trans/vip/translate", [this](const LocalHttpServer::Request&) {
        note("/api/trans/vip/translate");
        return Reply{200, "{\"trans_result\":[{\"dst\":\"ok\"}]}"};
    });
    // Two languages, so two requests; only the first tries Youdao.
    TranslateResult r = run({L"hello", L"\x041F\x0440\x0438\x0432\x0435\x0442"}, request(L"youdao"));
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.text, L"ok\nok");
    EXPECT_EQ(r.provider, L"baidu");
    EXPECT_EQ(log, (std::vector<std::string>{"/trans", "/api/trans/vip/translate", "/api/trans/vip/translate"}));
}

TEST_F(TranslateServiceTest, GroupsOfTwentyAndLongFirstLine) {
    youdaoEchoes();
    std::vector<std::wstring> lines;
    for (int i = 0; i < 25; ++i) lines.push_back(L"line " + std::to_wstring(i));
    TranslateResult r = run(lines, request(L"youdao"));
    ASSERT_TRUE(r.ok) << narrow(r.error);
    std::vector<std::string> texts = youdaoTexts();
    ASSERT_EQ(texts.size(), 2u);
    // A group holds at most 20 lines, so 25 lines become 20 and 5; 19 line breaks separate the
    // first 20.
    EXPECT_EQ(std::count(texts[0].begin(), texts[0].end(), '\n'), 19);
    EXPECT_EQ(texts[1], "line 20\nline 21\nline 22\nline 23\nline 24");
    EXPECT_EQ(r.text.substr(0, 16), L"T:line 0\nT:line ");
    EXPECT_EQ(std::count(r.text.begin(), r.text.end(), L'\n'), 24);

    // A first line over 4000 units goes alone; the next two go together.
    std::wstring longLine(4001, L'a');
    log.clear();
    r = run({longLine, L"b", L"c"}, request(L"youdao"));
    ASSERT_TRUE(r.ok);
    texts = youdaoTexts();
    ASSERT_EQ(texts.size(), 4u);
    // Indexes 0 and 1 belong to the first run, so the long line is the third text recorded.
    EXPECT_EQ(texts[2], std::string(4001, 'a'));
    EXPECT_EQ(texts[3], "b\nc");
    EXPECT_EQ(r.text, L"T:" + longLine + L"\nT:b\nT:c");
}

TEST_F(TranslateServiceTest, GroupWithOtherLineCountIsResentLineByLine) {
    // Three lines go out and two come back, so the answer cannot be matched to its lines. The
    // service asks again for each line alone, four requests in total.
    server.handle("/trans", [this](const LocalHttpServer::Request&) {
        note("/trans");
        return Reply{200, youdaoAnswer("one\\r\\ntwo")};  // always two lines
    });
    TranslateResult r = run({L"alpha", L"beta", L"gamma"}, request(L"youdao"));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(youdaoTexts(), (std::vector<std::string>{"alpha\nbeta\ngamma", "alpha", "beta", "gamma"}));
    // Each line's answer keeps to its own output line, its line break turned into a blank.
    EXPECT_EQ(r.text, L"one  two\none  two\none  two");
}

TEST_F(TranslateServiceTest, FirstLineFailingEverywhereGivesPartial) {
    server.handle("/trans", [this](const LocalHttpServer::Request& req) {
        note("/trans");
        // The form body is percent-encoded UTF-8, so the character is found by its three encoded
        // bytes. Status 500 differs from the others' 503, so the error shows whose failure is
        // reported.
        if (req.body.find("%E3%81%93") != std::string::npos) return Reply{500, ""};  // こ
        return Reply{200, youdaoAnswer("fine")};
    });
    TranslateResult r = run({L"こんにちは", L"hello"}, request(L"youdao"));
    // One translated line is enough for ok; partial marks that another failed, and the failed line
    // keeps its original text in its place.
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.partial);
    EXPECT_EQ(r.error, L"HTTP 503") << "the last provider tried for the first line";
    EXPECT_EQ(r.text, L"こんにちは\nfine");
    EXPECT_EQ(r.provider, L"youdao");
}

TEST_F(TranslateServiceTest, LinesAlreadyInTheTargetAreNotSent) {
    // (Too few characters for the given source to be judged wrong.)
    TranslateResult r = run({L"你好", L"世界"}, request(L"youdao", L"en", L"zh-CN"));
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.text, L"你好\n世界");
    // Traditional and simplified Chinese count as the same language here, so this line also comes
    // back unchanged without a request.
    r = run({L"你好世界"}, request(L"youdao", L"zh-TW", L"zh-CN"));
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.text, L"你好世界");
    EXPECT_TRUE(log.empty());
}

TEST_F(TranslateServiceTest, SettlesLanguages) {
    server.handle("/translate_a/single", [this](const LocalHttpServer::Request&) {
        note("/translate_a/single");
        return Reply{200, "[[[\"x\"]]]"};
    });
    struct Case {
        const wchar_t *source, *target, *text;
        std::string query;  // the languages Google is asked for
    };
    // When source and target turn out equal, the target switches: English goes to Chinese, and
    // Chinese to English. The fourth text has 11 Chinese characters, enough to overrule the given
    // English, unlike the two-character lines in the test above.
    const Case cases[] = {
        {L"en", L"en", L"Hello world", "sl=en&tl=zh-CN"},
        {L"zh-CN", L"zh-CN", L"你好世界", "sl=zh-CN&tl=en"},
        {L"auto", L"zh-CN", L"你好世界", "sl=zh-CN&tl=en"},  // a detected source counts as given
        {L"en", L"ja", L"今天天气很好我们去公园", "sl=zh-CN&tl=ja"},  // a given source that the text belies
        {L"auto", L"en", L"Привет мир", "sl=ru&tl=en"},
    };
    for (const Case& c : cases) {
        TranslateResult r = run({c.text}, request(L"google", c.source, c.target));
        EXPECT_TRUE(r.ok) << narrow(c.text);
        // The target includes the query string, so searching for the adjacent sl and tl values
        // checks both languages at once.
        std::string target = server.lastRequest("/translate_a/single").target;
        EXPECT_NE(target.find(c.query), std::string::npos) << target;
    }
}
