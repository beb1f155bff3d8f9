/*
 * Tests the HTTP client against a small server inside the test process, so that both ends can be
 * checked: what the caller gets back and what the server received. Each test sets up replies for
 * certain paths, including ones that stall, break off or arrive slowly, and then makes the
 * request. Downloads go to a temporary folder, where the files are compared byte by byte. Time
 * checks use wide margins so that a slow machine does not fail them.
 */
#include <gtest/gtest.h>

#include "Core/Http.h"
#include "Nimb/Files.h"
#include "Nimb/Util.h"
#include "Support/LocalHttpServer.h"
#include "Support/TestUtil.h"

using namespace std::chrono_literals;
using TestUtil::LocalHttpServer;

namespace {

// The i * 7 part alone would repeat every 256 bytes; adding i / 251 shifts it, so lost or swapped
// blocks show up. Byte 0 is 0, for example, while byte 256 is (1792 + 1) & 0xff = 1.
std::string pattern(size_t size) {
    std::string out(size, '\0');
    for (size_t i = 0; i < size; ++i) out[i] = char((i * 7 + i / 251) & 0xff);
    return out;
}

}  // namespace

TEST(Http, GetReturnsStatusBodyAndAddress) {
    LocalHttpServer server;
    server.route("/hello", {200, "hi \x01\xff there"});
    // The part after # is for the client only: neither the request target nor the reported address
    // contains it. Two of the headers are malformed, one by a line break in its value and one by a
    // space in its name.
    HttpResponse r = httpGet(server.url("/hello?x=1#frag"),
                             {{L"X-Token", L"abc"}, {L"X-Evil", L"a\r\nX-Injected: 1"}, {L"Bad Name", L"v"}});
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, std::string("hi \x01\xff there"));
    EXPECT_EQ(r.error, L"");
    EXPECT_EQ(r.url, server.url("/hello?x=1"));

    auto req = server.lastRequest("/hello");
    EXPECT_EQ(req.method, "GET");
    EXPECT_EQ(req.target, "/hello?x=1");
    EXPECT_EQ(req.headers["user-agent"], Nimb::toUtf8(kHttpUserAgent));
    EXPECT_EQ(req.headers["x-token"], "abc");
    // A header that would break the request is left out; the others still go.
    EXPECT_EQ(req.headers.count("x-evil"), 0u);
    // If the line break had been sent as it is, the rest of the value would have arrived as a
    // header of its own.
    EXPECT_EQ(req.headers.count("x-injected"), 0u);
}

// A reply with an error status is not ok, but its status and body still reach the caller, and the
// error text is made from the status.
TEST(Http, ErrorStatusKeepsBody) {
    LocalHttpServer server;
    server.route("/gone", {404, "no such page"});
    server.route("/boom", {500, ""});
    struct Case {
        const char* path;
        int status;
        const char* body;
        const wchar_t* error;
    } cases[] = {{"/gone", 404, "no such page", L"HTTP 404"}, {"/boom", 500, "", L"HTTP 500"}};
    for (const auto& c : cases) {
        HttpResponse r = httpGet(server.url(c.path));
        EXPECT_FALSE(r.ok) << c.path;
        EXPECT_EQ(r.status, c.status) << c.path;
        EXPECT_EQ(r.body, c.body) << c.path;
        EXPECT_EQ(r.error, c.error) << c.path;
    }
}

TEST(Http, RedirectIsFollowed) {
    LocalHttpServer server;
    // The Location is relative, so the client must resolve it against the address of the first
    // request. The response then reports the final address.
    server.route("/old", {302, "", {{"Location", "/new?y=2"}}});
    server.route("/new", {200, "arrived"});
    HttpResponse r = httpGet(server.url("/old"));
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "arrived");
    EXPECT_EQ(r.url, server.url("/new?y=2"));
    EXPECT_EQ(server.hits("/new"), 1);
}

TEST(Http, StallingServerTimesOut) {
    LocalHttpServer server;
    LocalHttpServer::Reply noHead;
    // The two replies stall at different stages: one before any header, the other after 10 of 1000
    // body bytes. Both must end as a time-out.
    noHead.stallBeforeHeaders = true;
    LocalHttpServer::Reply halfBody{200, std::string(1000, 'x')};
    halfBody.stallAfter = 10;
    server.route("/nohead", noHead);
    server.route("/halfbody", halfBody);
    for (const char* path : {"/nohead", "/halfbody"}) {
        auto start = std::chrono::steady_clock::now();
        HttpResponse r = httpGet(server.url(path), {}, 500ms);
        auto elapsed = std::chrono::steady_clock::now() - start;
        EXPECT_FALSE(r.ok) << path;
        EXPECT_EQ(r.error, L"请求超时") << path;
        // The 10 bytes that did arrive are not handed out as if they were a body.
        EXPECT_EQ(r.body, "") << path;
        // The lower bound shows that the client really waited; it lies below 500 ms to allow for
        // timer inaccuracy.
        EXPECT_GE(elapsed, 400ms) << path;
        EXPECT_LT(elapsed, 15s) << path;
    }
}

TEST(Http, PostSendsBodyWithItsContentType) {
    LocalHttpServer server;
    server.route("/api", {200, "{\"ok\":1}"});
    // The content type is given twice. The argument wins over the header in the list, whose name
    // is matched whatever its letter case.
    HttpResponse r = httpPost(server.url("/api"), "{\"q\":\"\xe4\xbd\xa0\"}", L"application/json; charset=utf-8",
                              {{L"content-type", L"text/plain"}, {L"Authorization", L"Bearer t"}});
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.body, "{\"ok\":1}");
    auto req = server.lastRequest("/api");
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.body, "{\"q\":\"\xe4\xbd\xa0\"}");
    EXPECT_EQ(req.headers["content-type"], "application/json; charset=utf-8");
    EXPECT_EQ(req.headers["authorization"], "Bearer t");
}

TEST(Http, BadAddressGivesErrorText) {
    // A port that nobody listens on: take one from a server that is gone again.
    std::wstring refused;
    {
        LocalHttpServer gone;
        refused = gone.url("/x");
    }
    for (const std::wstring& url : {std::wstring(L"not a url"), std::wstring(L"ftp://127.0.0.1/x"), refused}) {
        HttpResponse r = httpGet(url, {}, 5s);
        EXPECT_FALSE(r.ok) << Nimb::toUtf8(url);
        // Status 0 marks a request that never got a response, as opposed to an error sent by a
        // server.
        EXPECT_EQ(r.status, 0) << Nimb::toUtf8(url);
        EXPECT_FALSE(r.error.empty()) << Nimb::toUtf8(url);
        // A bad address or a refused connection must be reported as such and not as a time-out.
        EXPECT_NE(r.error, L"请求超时") << Nimb::toUtf8(url);
    }
}

TEST(Http, DownloadReportsProgress) {
    LocalHttpServer server;
    std::string data = pattern(300000);
    server.route("/sized", {200, data});
    LocalHttpServer::Reply unsized{200, data};
    // Without a Content-Length the total is unknown, and the progress callback gets 0 for it.
    unsized.contentLength = false;
    server.route("/unsized", unsized);
    TestUtil::TempDir dir;

    for (auto [path, total] : {std::pair{"/sized", uint64_t(data.size())}, std::pair{"/unsized", uint64_t(0)}}) {
        // The sub-folders do not exist at first, so the download has to create them. The second
        // round writes over the file of the first.
        std::wstring file = dir.file(L"sub\\deeper\\out.bin");
        std::vector<std::pair<uint64_t, uint64_t>> calls;
        ASSERT_TRUE(httpDownloadFile(server.url(path), file, [&](uint64_t got, uint64_t all) {
            calls.emplace_back(got, all);
        })) << path;
        EXPECT_EQ(TestUtil::readFileBytes(file), data) << path;
        ASSERT_FALSE(calls.empty()) << path;
        EXPECT_EQ(calls.back().first, data.size()) << path;
        for (size_t i = 0; i < calls.size(); ++i) {
            EXPECT_EQ(calls[i].second, total) << path;
            if (i) {
                // The byte count must grow with each call, and the last call reports the full
                // 300000 bytes.
                EXPECT_GT(calls[i].first, calls[i - 1].first) << path;
            }
        }
    }
}

TEST(Http, FailedDownloads) {
    LocalHttpServer server;
    LocalHttpServer::Reply stall{200, pattern(5000)};
    stall.stallAfter = 1000;
    server.route("/stall", stall);
    LocalHttpServer::Reply cut{200, pattern(5000)};
    cut.headers = {{"Content-Length", "9000"}};  // announces more than it sends, then closes
    cut.contentLength = false;
    server.route("/cut", cut);
    TestUtil::TempDir dir;

    EXPECT_FALSE(httpDownloadFile(server.url("/missing"), dir.file(L"a.bin"), nullptr, 2s));
    EXPECT_FALSE(pathExists(dir.file(L"a.bin")));  // no response, no file
    EXPECT_FALSE(httpDownloadFile(server.url("/stall"), dir.file(L"b.bin"), nullptr, 300ms));
    EXPECT_FALSE(httpDownloadFile(server.url("/cut"), dir.file(L"c.bin"), nullptr, 5s));

    // Three tries, 700 ms and 1400 ms apart, and no partial file left.
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(httpDownloadWithRetry(server.url("/stall"), dir.file(L"d.bin"), nullptr, 3, 300ms));
    auto elapsed = std::chrono::steady_clock::now() - start;
    // One request came from the single download above and three from the retries.
    EXPECT_EQ(server.hits("/stall"), 4);
    // The pauses add up to 700 + 1400 = 2100 ms, and each of the three tries waits for its 300 ms
    // time-out, counted here as at least 200 ms: 2700 ms in all.
    EXPECT_GE(elapsed, 2100ms + 3 * 200ms);
    EXPECT_FALSE(pathExists(dir.file(L"d.bin")));
}

// A server cannot hold the program with an endless body: a response read into memory stops at its size limit, a
// download at its own limit and at the end of its transfer time, however steadily the bytes keep coming.
TEST(Http, BodiesAndDownloadsAreBoundedInSizeAndTime) {
    LocalHttpServer server;
    // One byte more than the limit is the smallest body that must be refused.
    server.route("/huge", {200, std::string(size_t(kHttpMaxBodyBytes) + 1, 'h')});
    LocalHttpServer::Reply trickle{200, pattern(60)};
    trickle.trickleMs = 50;  // 3 s in all, each byte well within the read time-out
    server.route("/trickle", trickle);
    server.route("/big", {200, pattern(300000)});
    TestUtil::TempDir dir;

    // The long time-out makes sure that the size limit, not the clock, ends this request.
    HttpResponse huge = httpGet(server.url("/huge"), {}, 60s);
    EXPECT_FALSE(huge.ok);
    EXPECT_EQ(huge.error, kHttpTooLargeText);
    EXPECT_TRUE(huge.body.empty());

    auto start = std::chrono::steady_clock::now();
    // The 2 s limit on a single wait is never reached, as a byte comes every 50 ms; the 1 s limit
    // on the whole transfer has to stop it. The body would take 3 s, so ending within 2.5 s shows
    // that it was cut short.
    EXPECT_FALSE(httpDownloadFile(server.url("/trickle"), dir.file(L"t.bin"), nullptr, 2s, 1s));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2500ms);
    // The size limit is inclusive: 300000 bytes fail against 200000 and pass against exactly
    // 300000. The failed attempt does not get in the way of the second one to the same file.
    EXPECT_FALSE(httpDownloadFile(server.url("/big"), dir.file(L"b.bin"), nullptr, 5s, 60s, 200000));
    EXPECT_TRUE(httpDownloadFile(server.url("/big"), dir.file(L"b.bin"), nullptr, 5s, 60s, 300000));
}

TEST(Http, RetryStopsAtFirstSuccess) {
    LocalHttpServer server;
    server.route("/ok", {200, "payload"});
    TestUtil::TempDir dir;
    EXPECT_TRUE(httpDownloadWithRetry(server.url("/ok"), dir.file(L"x.bin"), nullptr, 3));
    // Three tries were allowed, but a success must end the loop at once.
    EXPECT_EQ(server.hits("/ok"), 1);
    EXPECT_EQ(TestUtil::readFileBytes(dir.file(L"x.bin")), "payload");
}
