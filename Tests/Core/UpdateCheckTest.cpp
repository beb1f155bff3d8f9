/*
 * Exercises the update check from the bottom up: version and tag parsing, the due-day arithmetic,
 * fetching a feed over HTTP, and the scheduled checks for the program and its plug-in. A local
 * server plays the release host, so the fetches are real requests with known replies. The
 * scheduled tests share a fixture that points both feed settings at that server; each sets a
 * frequency and mostly a stored day, starts the checks and pumps until they finish. Their results
 * land in state outside the fixture, which must be cleared or compared relatively between runs.
 */
#include <gtest/gtest.h>

#include "Support/TestApp.h"
#include "Core/UpdateCheck.h"
#include "Nimb/Util.h"
#include "Support/LocalHttpServer.h"
#include "Support/TestUtil.h"
#include "TempSetting.h"

using namespace std::chrono_literals;
using TestUtil::LocalHttpServer;

namespace {

// Places a link before the first entry, one inside it and a fixed v9.9.9 in a second entry. A
// result of v9.9.9 therefore means that the parser ran past the first entry.
std::string feedWithLinks(const std::string& headLink, const std::string& entryLink) {
    return "<?xml version=\"1.0\"?><feed xmlns=\"http://www.w3.org/2005/Atom\"><link href=\"" + headLink +
           "\"/><entry><id>1</id><link rel=\"alternate\" href=\"" + entryLink +
           "\"/><title>v</title></entry><entry><link href=\"https://h/o/r/releases/tag/v9.9.9\"/></entry></feed>";
}

}  // namespace

TEST(UpdateCheck, ParseVersion3) {
    // The first three runs of digits count and missing ones are 0, so v2 is 2.0.0, while the 4 of
    // beta.4 comes too late to matter. Leading zeros do not make a run octal: 08 is 8.
    struct Case {
        const wchar_t* text;
        Version3 want;
    } cases[] = {
        {L"rel-1.2.3", {1, 2, 3}},   {L"0.1.30.0", {0, 1, 30}},  {L"v2", {2, 0, 0}},
        {L"latest", {0, 0, 0}},      {L"", {0, 0, 0}},           {L"1.10.0-beta.4", {1, 10, 0}},
        {L"v99999999999.4.5.6", {4, 5, 6}},  // a run too big for an int is skipped
        {L"007.08", {7, 8, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(parseVersion3(c.text), c.want) << Nimb::toUtf8(c.text);

    // Numeric, not text, comparison; the first difference decides.
    EXPECT_GT(parseVersion3(L"1.10.0"), parseVersion3(L"1.4.0"));
    EXPECT_GT(parseVersion3(L"2.0.0"), parseVersion3(L"1.99.99"));
    EXPECT_LT(parseVersion3(L"1.2.3"), parseVersion3(L"1.2.4"));
    EXPECT_EQ(parseVersion3(L"v1.2.3"), parseVersion3(L"rel-1.2.3"));
}

TEST(UpdateCheck, ParseLatestReleaseTag) {
    // A tag runs from behind "releases/tag/" to a ?, a #, a quote, a < or the end of the text, so
    // rel-0.2.0?x=1 gives rel-0.2.0.
    struct Case {
        std::string feed;
        const wchar_t* want;
    } cases[] = {
        // The first entry counts, not the feed's own link before it.
        {feedWithLinks("https://h/o/r/releases/tag/v0.0.1", "https://h/o/r/releases/tag/rel-0.2.0?x=1"), L"rel-0.2.0"},
        {feedWithLinks("https://h/o/r", "https://h/o/r/releases/tag/v1.4.2#notes"), L"v1.4.2"},
        {"<feed><link href='https://h/o/r/releases/tag/v3.0.0'/></feed>", L"v3.0.0"},  // no <entry: from the start
        {"<entry><a>releases/tag/v5<b></entry>", L"v5"},
        {"text ending in releases/tag/v6.1", L"v6.1"},
        {"<feed><entry><title>no link</title></entry></feed>", L""},
        {"", L""},
    };
    for (const auto& c : cases) {
        // Widens byte by byte, which is right only while the feeds in the table are plain ASCII.
        std::wstring feed(c.feed.begin(), c.feed.end());
        EXPECT_EQ(parseLatestReleaseTag(feed), c.want) << c.feed;
    }
}

TEST(UpdateCheck, VersionTextAndOwnVersion) {
    EXPECT_EQ(formatWide3Ints(L"%d.%d.%d", 1, 20, 300), L"1.20.300");
    EXPECT_EQ(formatWide3Ints(L"", 1, 2, 3), L"");
    EXPECT_EQ(appFileVersion(), (Version3{1, 0, 0}));  // the version resource of this build

    // Text comes back only for a strictly newer tag, and without its prefix. A tag without digits
    // parses as 0.0.0, which is not newer even than a running 0.0.0.
    struct Case {
        const wchar_t* tag;
        Version3 running;
        const wchar_t* want;
    } cases[] = {
        {L"v1.2.3", {1, 2, 2}, L"1.2.3"}, {L"v1.2.3", {1, 2, 3}, L""}, {L"v1.2.3", {1, 3, 0}, L""},
        {L"rel-0.2.0", {0, 0, 0}, L"0.2.0"}, {L"latest", {0, 0, 0}, L""}, {L"", {0, 0, 0}, L""},
        {L"v1.10.0", {1, 4, 0}, L"1.10.0"},
    };
    for (const auto& c : cases) EXPECT_EQ(newerVersionText(c.tag, c.running), c.want) << Nimb::toUtf8(c.tag);
}

TEST(UpdateCheck, DueByPeriodAndStoredDay) {
    // Maps the frequency setting to a period in days; 0 days stands for never.
    EXPECT_EQ(updateCheckPeriodDays(0), 1);
    EXPECT_EQ(updateCheckPeriodDays(1), 7);
    EXPECT_EQ(updateCheckPeriodDays(2), 30);
    EXPECT_EQ(updateCheckPeriodDays(3), 0);
    const int64_t today = 20000;
    // A check is due once the full period has passed: weekly, day 19994 is 6 days back and not
    // due, 19993 is 7 back and due. A period of 0 is never due, however old the last check.
    struct Case {
        int freq;
        int64_t last;
        bool due;
    } cases[] = {
        {0, today, false}, {0, today - 1, true}, {0, 0, true},
        {1, today - 6, false}, {1, today - 7, true},
        {2, today - 29, false}, {2, today - 30, true},
        {3, 0, false}, {3, today - 400, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isUpdateCheckDue(c.last, today, updateCheckPeriodDays(c.freq)), c.due) << c.freq << " " << c.last;

    // Days count whole UTC days since 1970: between 2024-01-01 (19723) and 2200-01-01 (84006).
    EXPECT_GT(currentDayNumber(), 19723);
    // A count in hours would already overshoot this bound: 19723 * 24 = 473352.
    EXPECT_LT(currentDayNumber(), 84006);
}

TEST(UpdateCheck, FeedIsFetchedWithItsOwnAgent) {
    LocalHttpServer server;
    server.route("/releases.atom", {200, feedWithLinks("x", "https://h/o/r/releases/tag/v2.5.0")});
    EXPECT_EQ(parseLatestReleaseTag(fetchReleaseFeed(server.url("/releases.atom"))), L"v2.5.0");
    EXPECT_EQ(server.lastRequest("/releases.atom").headers["user-agent"], "Korvane");
    EXPECT_EQ(fetchReleaseFeed(server.url("/missing.atom")), L"");  // an error status gives no text

    // The server accepts the request but holds back its headers, so only the 500 ms limit passed
    // below can end the fetch.
    LocalHttpServer::Reply stall;
    stall.stallBeforeHeaders = true;
    server.route("/slow.atom", stall);
    EXPECT_EQ(fetchReleaseFeed(server.url("/slow.atom"), 500ms), L"");
}

TEST(UpdateCheck, AboutPageCheckTakesAtLeast700ms) {
    AppOnThisThread app;
    LocalHttpServer server;
    server.route("/releases.atom", {200, feedWithLinks("x", "https://h/o/r/releases/tag/Rel-3.1.4")});

    // arrived tells an answer of "not found" from no answer yet; found is false in both.
    struct Result {
        bool arrived = false, found = false;
        std::wstring tag;
        std::chrono::steady_clock::duration after{};
    };
    // The second path has no route, so the minimum time is checked for a failed fetch as well as
    // for a good one.
    for (auto [path, found, tag] : {std::tuple{"/releases.atom", true, L"Rel-3.1.4"}, std::tuple{"/none", false, L""}}) {
        Result r;
        auto start = std::chrono::steady_clock::now();
        fetchLatestTagThen(server.url(path), [&](bool f, std::wstring t) {
            r = {true, f, std::move(t), std::chrono::steady_clock::now() - start};
        });
        ASSERT_TRUE(TestUtil::pumpUntil([&] { return r.arrived; }, 20s)) << path;
        EXPECT_EQ(r.found, found) << path;
        EXPECT_EQ(r.tag, tag) << path;  // passed on as in the feed
        EXPECT_GE(r.after, 700ms) << path;
    }
}

class ScheduledChecks : public TempSettingTest {
protected:
    AppOnThisThread app;
    LocalHttpServer server;
    int64_t today = currentDayNumber();

    void SetUp() override {
        // The base set-up goes first because the lines below already use setting.
        TempSettingTest::SetUp();
        server.route("/app.atom", {200, feedWithLinks("x", "https://h/o/r/releases/tag/v9.8.7")});
        server.route("/dorn.atom", {200, feedWithLinks("x", "https://h/o/r/releases/tag/dorn-1.10.0")});
        setting->setFeatureString(L"updateFeedUrl", server.url("/app.atom"));
        setting->setFeatureString(L"dorn.updateFeedUrl", server.url("/dorn.atom"));
        // A version left by an earlier test would end a wait for a non-empty one at once.
        latestProgramVersion.clear();
    }
    void setFreq(int freq) {
        Rt::JsonObject common = setting->configDoc.GetNamedObject(L"common");
        common.Insert(L"updateCheckFreq", Rt::JsonValue::CreateNumberValue(freq));
        setting->saveConfig();
    }
    // Takes raw JSON, so a string must bring its own quotes, and replaces the whole state object.
    void setStoredDay(const std::wstring& jsonValue) {
        setting->setLocalJson(L"state", L"{\"updateCheckDay\":" + jsonValue + L"}");
    }
    // Gives the value back as JSON text, comparable with what setStoredDay took, or "" when the
    // key is absent.
    std::wstring storedDay() {
        Rt::JsonObject state;
        Rt::JsonObject::TryParse(setting->getLocalJson(L"state"), state);
        const Rt::JsonValue* v = state.find(L"updateCheckDay");
        return v ? v->Stringify() : L"";
    }
    // Runs the schedule and waits for the plug-in check it started (if any) to finish.
    void runAndSettle() {
        runScheduledUpdateChecks();
        // A failed ASSERT leaves only this helper; the calling test carries on.
        ASSERT_TRUE(TestUtil::pumpUntil([] { return !isDornCheckRunning(); }, 20s));
    }
};

TEST_F(ScheduledChecks, DueChecksRunAndStoreTheDayFirst) {
    std::wstring todayText = std::to_wstring(today);
    // A missing day, a day that is not a number and 0 all count as due.
    struct Case {
        int freq;
        std::wstring stored;  // JSON value of state.updateCheckDay, "" for none
        bool due;
    } cases[] = {
        {0, todayText, false},
        {0, std::to_wstring(today - 1), true},
        {1, std::to_wstring(today - 6), false},
        {2, std::to_wstring(today - 30), true},
        {0, L"", true},
        {0, L"\"yesterday\"", true},
        {0, L"0", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Nimb::toUtf8(c.stored) + " freq " + std::to_string(c.freq));
        setFreq(c.freq);
        setting->setLocalJson(L"state", L"{}");
        if (!c.stored.empty()) setStoredDay(c.stored);
        setting->setFeatureInt(L"dorn.updateCheckDay", int(today));  // the plug-in check is not due
        // The server's count grows over the cases, so only the difference tells whether this one
        // fetched.
        int hits = server.hits("/app.atom");
        latestProgramVersion.clear();
        runScheduledUpdateChecks();
        if (c.due) {
            // Nothing is pumped between the call and this line, so the day must be stored by the
            // call itself, not when the answer arrives.
            EXPECT_EQ(storedDay(), todayText);
            EXPECT_TRUE(TestUtil::pumpUntil([] { return !latestProgramVersion.empty(); }, 20s));
            EXPECT_EQ(latestProgramVersion, L"9.8.7");
            EXPECT_EQ(server.hits("/app.atom"), hits + 1);
        } else {
            EXPECT_EQ(storedDay(), c.stored);
        }
        EXPECT_EQ(server.hits("/dorn.atom"), 0);
    }
}

TEST_F(ScheduledChecks, NeverWritesNoDay) {
    setFreq(3);
    runAndSettle();
    EXPECT_EQ(storedDay(), L"");
    // Getting the default of -5 back shows that the key was never written.
    EXPECT_EQ(setting->getFeatureInt(L"dorn.updateCheckDay", -5), -5);
}

TEST_F(ScheduledChecks, WithoutAFeedNothingRunsOrIsFetched) {
    setting->setFeatureString(L"updateFeedUrl", L"");
    setting->setFeatureString(L"dorn.updateFeedUrl", L"");
    EXPECT_EQ(programFeedUrl(), L"");
    EXPECT_EQ(dornFeedUrl(), L"");
    // Daily with no stored day would make both checks due, so only the missing feeds can hold them
    // back.
    setFreq(0);
    runAndSettle();
    EXPECT_EQ(storedDay(), L"") << "a check ran";
    EXPECT_EQ(setting->getFeatureInt(L"dorn.updateCheckDay", -5), -5) << "the plug-in check ran";
    EXPECT_EQ(fetchReleaseFeed(L""), L"");
}

TEST_F(ScheduledChecks, PluginCheckFiresItsEventOnlyForAVersion) {
    setFreq(0);
    // Keeps the program check from being due, leaving the plug-in check alone to run.
    setStoredDay(std::to_wstring(today));
    int fired = 0;
    auto token = latestDornTagEvent().add([&] { ++fired; });

    // This tag has no digits: the check completes and stores its day, but has no version to
    // announce.
    server.route("/dorn.atom", {200, feedWithLinks("x", "https://h/o/r/releases/tag/latest")});
    runAndSettle();
    EXPECT_EQ(setting->getFeatureInt(L"dorn.updateCheckDay", 0), today);
    EXPECT_EQ(fired, 0);
    EXPECT_EQ(latestDornTag(), L"");

    server.route("/dorn.atom", {200, feedWithLinks("x", "https://h/o/r/releases/tag/dorn-1.10.0")});
    // The day is already today's, so the schedule would not start a second check; this call does
    // not look at the day.
    startDornUpdateCheck();
    ASSERT_TRUE(TestUtil::pumpUntil([&] { return !isDornCheckRunning(); }, 20s));
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(latestDornTag(), L"1.10.0");
    EXPECT_FALSE(isDornUpdateAvailable());  // no plug-in loaded
    EXPECT_EQ(server.hits("/dorn.atom"), 2);
    // The handler refers to the local fired, so it must not stay registered after the test ends.
    latestDornTagEvent().remove(token);
}
