#pragma once
// Checks for new releases of the program and of the Dorn plug-in in the release feeds (Atom), the schedule
// that runs them, the program's own version and the helpers that read and compare three-part versions.
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Nimb/Runtime/Event.h"

using Version3 = std::array<int, 3>;  // major, minor, build; compared element by element

Version3 parseVersion3(const std::wstring& text);
// The tag of the first entry's "releases/tag/" link; empty when the feed has none.
std::wstring parseLatestReleaseTag(const std::wstring& feedText);
std::wstring formatWide3Ints(const wchar_t* format, int a, int b, int c);
// The version resource of the running program; {0, 0, 0} when it cannot be read.
Version3 appFileVersion();

inline constexpr std::chrono::milliseconds kFeedTimeout{8000};
// The feed addresses: the features "updateFeedUrl" and "dorn.updateFeedUrl". There is no built-in feed: while
// one is empty its check does not run and nothing is fetched.
std::wstring programFeedUrl();
std::wstring dornFeedUrl();
// Downloads a feed (User-Agent "Korvane") and returns its text; empty on any failure and for an empty address.
std::wstring fetchReleaseFeed(const std::wstring& url, std::chrono::milliseconds timeout = kFeedTimeout);

// Whole days since 1970-01-01 UTC.
int64_t currentDayNumber();
// 1, 7 or 30 days for the updateCheckFreq values 0, 1, 2; 0 for "never".
int updateCheckPeriodDays(int freq);
// A check is due when it never ran (day 0) or its period has passed since the stored day.
bool isUpdateCheckDue(int64_t lastDay, int64_t today, int periodDays);
// The "%d.%d.%d" text of the tag's version when it is newer than running, else empty.
std::wstring newerVersionText(const std::wstring& tag, const Version3& running);

// Runs the due checks (program and plug-in) whose feed is set and stores their days first. UI thread.
void runScheduledUpdateChecks();
// Starts the plug-in check unless one is running. UI thread.
void startDornUpdateCheck();
// The two checks, each on a worker of its own; results come back through the App's dispatcher queue.
void checkGithubLatest();
void doDornCheck();

// The newer program version found by the scheduled check ("" until one is found). UI thread.
extern std::wstring latestProgramVersion;
// Fired on the UI thread when the plug-in check found a version.
Rt::Event<>& latestDornTagEvent();
std::wstring latestDornTag();
bool isDornCheckRunning();
// True when the newest plug-in version is above the loaded plug-in's.
bool isDornUpdateAvailable();

// Fetches the feed on a worker and hands the newest tag (exactly as in the feed) to the function on the UI thread,
// never sooner than 700 ms after the start so that a page's "checking" state shows.
void fetchLatestTagThen(const std::wstring& feedUrl, std::function<void(bool found, std::wstring tag)> done);
