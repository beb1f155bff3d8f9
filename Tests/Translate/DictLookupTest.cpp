// Dictionary look-ups against a local server: the requests and their headers, the fallback request, the cache
// and the parse of the service's answers.
#include <gtest/gtest.h>

#include "Support/TestApp.h"
#include "Nimb/Lang.h"
#include "OnlineFixture.h"
#include "Translate/DictLookup.h"

using TestUtil::LocalHttpServer;
using Reply = LocalHttpServer::Reply;
using Pairs = std::vector<DictEntry::Pair>;

namespace {

// One answer holding the shapes the parser must cope with: "i" as a string or an array with a
// stray number, "l" as an object, an array or empty, "tran" in place of "tr", padded texts, a
// sense without a meaning and a form without a value.
const char* kFound =
    "{\"ec\":{\"exam_type\":[\"CET4\",3,\"IELTS\"],\"word\":[{\"usphone\":\"həˈloʊ\",\"ukphone\":\"həˈləʊ\","
    "\"trs\":[{\"pos\":\" int. \",\"tr\":[{\"l\":{\"i\":\"喂\"}},{\"l\":{\"i\":[\"你好\",1,\"哈罗\"]}},{\"l\":{}}]},"
    "{\"pos\":\"n.\",\"tran\":\" 招呼 \"},{\"pos\":\"int.\",\"tr\":[{\"l\":[{\"i\":\"喂；你好；哈罗\"}]}]},"
    "{\"pos\":\"v.\"}],"
    "\"wfs\":[{\"wf\":{\"name\":\"复数\",\"value\":\" hellos \"}},{\"wf\":{\"name\":\"x\",\"value\":\"\"}}]}]}}";

// Numbers the entries p0/t0, p1/t1 and so on, so a test can tell which phrases were kept and in
// which order.
std::string phrases(int count) {
    std::string list;
    for (int i = 0; i < count; ++i)
        list += std::string(i ? "," : "") + "{\"phr\":{\"headword\":{\"l\":{\"i\":\"p" + std::to_string(i) +
                "\"}},\"trs\":[{\"tr\":{\"l\":{\"i\":\"t" + std::to_string(i) + "\"}}}]}}";
    return "{\"phrs\":{\"phrs\":[" + list + "]}}";
}

}  // namespace

// Look-ups deliver their answer through the application's dispatcher queue, so the fixture
// publishes a TestApp whose queue belongs to the test thread. lookup() then pumps that thread
// until the callback has run.
class DictLookupTest : public OnlineFixture {
protected:
    TestApp app;

    void SetUp() override {
        OnlineFixture::SetUp();
        // The tests compare error texts literally, so the language is fixed to English before each
        // one, also after a test that switched it.
        Lang::load(L"en-US");
        app.dispatcherQueue = Rt::DispatcherQueue::CreateOnCurrentThread();
        AppContext::instance = &app;
    }
    void TearDown() override {
        // The global pointer is cleared first, so nothing can reach the app through it while its
        // queue shuts down.
        AppContext::instance = nullptr;
        app.dispatcherQueue->ShutdownQueue();
        OnlineFixture::TearDown();
    }
    // Looks the word up and waits for the answer on this thread.
    DictEntry lookup(const std::wstring& word) {
        bool arrived = false;
        DictEntry entry;
        DictLookup::lookup(word, [&](const DictEntry& e) {
            EXPECT_EQ(AppContext::instance->dispatcherQueue->HasThreadAccess(), true);
            entry = e;
            arrived = true;
        });
        // Checked before any pumping: a callback run directly inside lookup() would already have
        // set the flag. This holds for cached and blank words too, since they also pass through
        // this helper.
        EXPECT_FALSE(arrived) << "answers come through the queue, after lookup returned";
        EXPECT_TRUE(TestUtil::pumpUntil([&] { return arrived; }, std::chrono::seconds(60)));
        return entry;
    }
};

TEST_F(DictLookupTest, TrimmedWordHeadersAndCache) {
    server.route("/jsonapi_s", {200, kFound});
    // The padding must reach neither the query nor the entry: the request below asks for q=Hello
    // and the entry's word is "Hello".
    DictEntry entry = lookup(L"  Hello\r\n");
    EXPECT_TRUE(entry.found);
    EXPECT_EQ(entry.word, L"Hello");
    EXPECT_EQ(entry.error, L"");
    LocalHttpServer::Request sent = server.lastRequest("/jsonapi_s");
    EXPECT_EQ(sent.target, "/jsonapi_s?doctype=json&jsonversion=4&q=Hello");
    EXPECT_EQ(sent.headers["user-agent"],
              "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
              "Chrome/122.0.0.0 Safari/537.36");
    EXPECT_EQ(sent.headers["referer"], narrow(origin(server)) + "/");
    EXPECT_EQ(sent.headers["accept"], "application/json,text/plain,*/*");
    EXPECT_EQ(server.hits("/jsonapi"), 0) << "a found primary answer needs no fallback";
    // The cache key is the lower-cased word, while the entry keeps the spelling it was asked with.
    EXPECT_EQ(dictCache().count(L"hello"), 1u);

    // Another spelling meets the same key, "hello", so the stored entry comes back with its first
    // spelling and the hit count stays at 1.
    entry = lookup(L"HELLO");
    EXPECT_TRUE(entry.found);
    EXPECT_EQ(entry.word, L"Hello");
    EXPECT_EQ(server.hits("/jsonapi_s"), 1) << "served from the cache";

    // A word of nothing but white space gets the not-found answer without a request.
    entry = lookup(L" \t\r\n");
    EXPECT_FALSE(entry.found);
    EXPECT_EQ(entry.error, L"No definition found");
    EXPECT_EQ(server.hits("/jsonapi_s"), 1);
}

TEST_F(DictLookupTest, FallbackRequest) {
    struct Case {
        Reply primary, fallback;
        bool found;
        std::wstring error;
        int fallbackHits;
    };
    // When neither answer holds a definition, the expected error is that of the primary one. A 500
    // followed by "{}" reports the failed request, while "{}" followed by a 500 reports that no
    // definition was found. An empty body with status 200 counts as a failed request.
    const Case cases[] = {
        {{200, "<html>not json</html>"}, {200, kFound}, true, L"", 1},
        {{500, ""}, {200, "{}"}, false, L"Dictionary request failed", 1},
        {{200, ""}, {404, ""}, false, L"Dictionary request failed", 1},
        {{200, "{}"}, {500, ""}, false, L"No definition found", 1},
        {{200, "[1]"}, {200, "{\"ec\":{}}"}, false, L"Empty dictionary response", 1},
    };
    int n = 0;
    for (const Case& c : cases) {
        server.route("/jsonapi_s", c.primary);
        server.route("/jsonapi", c.fallback);
        std::wstring word = L"word" + std::to_wstring(n++);  // a fresh word each time: nothing cached
        // The server counts hits over the whole loop, so each case compares the difference.
        int before = server.hits("/jsonapi");
        DictEntry entry = lookup(word);
        EXPECT_EQ(entry.found, c.found) << c.primary.body;
        EXPECT_EQ(entry.error, c.error) << c.primary.body;
        EXPECT_EQ(server.hits("/jsonapi") - before, c.fallbackHits) << c.primary.body;
        EXPECT_EQ(server.lastRequest("/jsonapi").target, "/jsonapi?q=" + narrow(word));
        // Only found entries are cached; a failed word would be requested again. The words are
        // lower case already and so equal their cache keys.
        EXPECT_EQ(dictCache().count(word), c.found ? 1u : 0u);
    }
}

// The worker reads the configuration and the language as they were when the look-up started: the UI thread may
// change both while the request is under way (here: while the first answer is held back).
TEST_F(DictLookupTest, WorkerUsesSettingsOfTheMomentItStarted) {
    // Holds a full answer for the fallback. A worker that read the host again after the change
    // below would come here and find the word.
    LocalHttpServer other;
    HANDLE arrived = CreateEventW(nullptr, TRUE, FALSE, nullptr), release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    server.handle("/jsonapi_s", [&](const LocalHttpServer::Request&) {
        SetEvent(arrived);
        // The wait has a limit, so the handler returns even if the test stops before setting the
        // event.
        WaitForSingleObject(release, 30000);
        return Reply{200, "{}"};
    });
    server.route("/jsonapi", {200, "{}"});
    other.route("/jsonapi", {200, kFound});

    bool answered = false;
    DictEntry entry;
    DictLookup::lookup(L"moment", [&](const DictEntry& e) {
        entry = e;
        answered = true;
    });
    // Once the handler has signalled, the primary request is known to be under way, so the changes
    // below fall between it and the fallback.
    ASSERT_EQ(WaitForSingleObject(arrived, 30000), WAIT_OBJECT_0);
    Lang::load(L"zh-CN");
    Rt::JsonObject hosts;
    hosts.Insert(L"dict", Rt::JsonValue::CreateStringValue(origin(other)));
    Rt::JsonObject table;
    table.Insert(L"serviceHosts", hosts);
    setting->configDoc.Insert(L"components", table);
    // Released only after both the language and the host have changed; earlier, the fallback might
    // run before the changes and the test would prove nothing.
    SetEvent(release);
    ASSERT_TRUE(TestUtil::pumpUntil([&] { return answered; }, std::chrono::seconds(60)));
    CloseHandle(arrived);
    CloseHandle(release);

    // The fallback still went to the first server, and the error text is English although zh-CN is
    // loaded by now.
    EXPECT_EQ(server.hits("/jsonapi"), 1);
    EXPECT_EQ(other.hits("/jsonapi"), 0);
    EXPECT_FALSE(entry.found);
    EXPECT_EQ(entry.error, L"No definition found");
}

TEST_F(DictLookupTest, ParsesSensesFormsPhrasesAndExams) {
    DictEntry e = parseDictResponse(kFound, L"hello");
    EXPECT_TRUE(e.found);
    // The answer names no word of its own, so the one passed in is used.
    EXPECT_EQ(e.word, L"hello");
    EXPECT_EQ(e.usPhone, L"həˈloʊ");
    EXPECT_EQ(e.ukPhone, L"həˈləʊ");
    EXPECT_EQ(e.examTypes, (std::vector<std::wstring>{L"CET4", L"IELTS"}));
    // "tr" values 喂 and [你好, 哈罗] give one meaning; the same pair again appears once; no meaning, no sense.
    EXPECT_EQ(e.senses, (Pairs{{L"int.", L"喂；你好；哈罗"}, {L"n.", L"招呼"}}));
    EXPECT_EQ(e.forms, (Pairs{{L"复数", L"hellos"}}));
    EXPECT_EQ(e.translation, L"int. 喂；你好；哈罗；n. 招呼");

    // All four senses are kept, even the last one without a part of speech, but the summary joins
    // only the first two.
    e = parseDictResponse("{\"ec\":{\"word\":[{\"trs\":[{\"pos\":\"n.\",\"tran\":\"test\"},{\"pos\":\"v.\",\"tran\":"
                          "\"try\"},{\"pos\":\"adj.\",\"tran\":\"third\"},{\"tran\":\"x\"}]}]}}",
                          L"test");
    EXPECT_EQ(e.translation, L"n. test；v. try");
    EXPECT_EQ(e.senses.size(), 4u);

    // Ten phrases go in and eight come out, p0 to p7.
    e = parseDictResponse(phrases(10), L"p");
    EXPECT_TRUE(e.found);
    ASSERT_EQ(e.phrases.size(), 8u);
    EXPECT_EQ(e.phrases[7], (DictEntry::Pair{L"p7", L"t7"}));

    // The "input" of the translation block wins over both the phrase in "ec" and the word passed
    // in, and a translation alone is enough for a found entry.
    e = parseDictResponse("{\"fanyi\":{\"tran\":\"你好\",\"input\":\"HeLLo\"},\"ec\":[{\"word\":[{\"return-phrase\":"
                          "{\"l\":{\"i\":\"ignored\"}}}]}]}",
                          L"hello");
    EXPECT_TRUE(e.found);
    EXPECT_EQ(e.word, L"HeLLo");
    EXPECT_EQ(e.translation, L"你好");

    // Blocks that are present but empty do not make an entry found.
    e = parseDictResponse("{\"ec\":{\"word\":[{}]},\"phrs\":{\"phrs\":[{\"phr\":{\"trs\":[]}}]}}", L"zzz");
    EXPECT_FALSE(e.found);
    EXPECT_EQ(e.error, L"No definition found");
    // Valid JSON that is not an object gives the empty-response text, not the not-found one.
    EXPECT_EQ(parseDictResponse("\"text\"", L"x").error, L"Empty dictionary response");
}
