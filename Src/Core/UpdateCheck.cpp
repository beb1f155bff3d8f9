/*
 * Finds newer releases by downloading a feed, taking the first entry's tag from it and comparing
 * its three numbers with a known version. The schedule stores today's day number before it starts
 * a check, and each check then runs on a detached worker. The feed address and the dispatcher
 * queue are captured before the worker starts, and results go back through that queue. The version
 * strings have no lock, so they are to be touched on the queue's thread only; the running flag is
 * atomic because a worker may clear it.
 */
#include "Core/UpdateCheck.h"

#include <windows.h>

#include <atomic>
#include <climits>
#include <cwchar>
#include <thread>
#include <vector>

#include "Core/AppContext.h"
#include "Core/FeatureLaunch.h"
#include "Core/Http.h"
#include "Core/Setting.h"
#include "Nimb/Files.h"
#include "Nimb/Util.h"
#include "Nimb/Runtime/DetachedThread.h"

std::wstring latestProgramVersion;

namespace {

std::wstring latestDornVersion;
std::atomic<bool> dornCheckRunning{false};  // set and cleared on the UI thread while an App exists

// Takes the first three of the four 16-bit parts: MS 0x00020005 with LS 0x00010009 gives {2, 5,
// 1}, and the 9 is dropped. info points into block, so block must stay alive while it is read.
Version3 versionFromBlock(const void* block) {
    VS_FIXEDFILEINFO* info = nullptr;
    UINT size = 0;
    if (!VerQueryValueW(block, L"\\", reinterpret_cast<void**>(&info), &size) || !info || size < sizeof *info)
        return {0, 0, 0};
    return {int(HIWORD(info->dwFileVersionMS)), int(LOWORD(info->dwFileVersionMS)), int(HIWORD(info->dwFileVersionLS))};
}

// The version of the program's own file, read the way an outside reader sees it.
Version3 runningFileVersion() {
    std::wstring path = ownExePath();
    if (path.empty()) return {0, 0, 0};
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
    if (size == 0) return {0, 0, 0};
    std::vector<char> block(size);
    if (!GetFileVersionInfoW(path.c_str(), 0, size, block.data())) return {0, 0, 0};
    return versionFromBlock(block.data());
}

std::shared_ptr<Rt::DispatcherQueue> appQueue() {
    return AppContext::instance ? AppContext::instance->dispatcherQueue : nullptr;
}

// Runs work on a worker thread of its own (fire and forget).
void runDetached(std::function<void()> work) {
    Rt::runDetached([work = std::move(work)] {
        try {
            work();
        } catch (...) {
            // a check that fails ends quietly
        }
    });
}

}  // namespace

// "v1.12.3-beta4" gives {1, 12, 3}: digits after the third number are not looked at. Missing
// numbers stay 0, so "v2" gives {2, 0, 0}.
Version3 parseVersion3(const std::wstring& text) {
    Version3 out{0, 0, 0};
    size_t slot = 0, i = 0;
    while (i < text.size() && slot < 3) {
        if (text[i] < L'0' || text[i] > L'9') {
            ++i;
            continue;
        }
        size_t start = i;
        while (i < text.size() && text[i] >= L'0' && text[i] <= L'9') ++i;
        std::wstring run = text.substr(start, i - start);
        // wcstoll sets errno on overflow but does not reset it, so an old ERANGE would reject a
        // good number.
        errno = 0;
        long long value = wcstoll(run.c_str(), nullptr, 10);
        if (errno == ERANGE || value > INT_MAX) continue;  // a run too long for an int is skipped
        out[slot++] = int(value);
    }
    return out;
}

std::wstring parseLatestReleaseTag(const std::wstring& feedText) {
    // Starts at the first entry so that links in the feed's header are passed over; without an
    // entry the whole text is searched.
    size_t from = feedText.find(L"<entry");
    if (from == std::wstring::npos) from = 0;
    static const std::wstring marker = L"releases/tag/";
    size_t at = feedText.find(marker, from);
    if (at == std::wstring::npos) return {};
    size_t start = at + marker.size();
    size_t end = feedText.find_first_of(L"\"'<", start);
    std::wstring tag = feedText.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
    // Cuts a query or fragment: "v1.4.0?x=1" becomes "v1.4.0". With neither present find_first_of
    // gives npos and the tag stays whole.
    return tag.substr(0, tag.find_first_of(L"?#"));
}

std::wstring formatWide3Ints(const wchar_t* format, int a, int b, int c) {
    wchar_t buffer[512];
    int n = swprintf(buffer, 512, format, a, b, c);
    return n > 0 ? std::wstring(buffer, size_t(n)) : std::wstring();
}

Version3 appFileVersion() {
    HMODULE module = GetModuleHandleW(nullptr);
    HRSRC info = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(16) /* RT_VERSION */);
    HGLOBAL loaded = info ? LoadResource(module, info) : nullptr;
    const void* data = loaded ? LockResource(loaded) : nullptr;
    DWORD size = info ? SizeofResource(module, info) : 0;
    if (!data || size == 0) return {0, 0, 0};
    // The query may write into the block, so it works on a copy (with room for what it adds).
    std::vector<char> block(size * 2);
    memcpy(block.data(), data, size);
    return versionFromBlock(block.data());
}

static std::wstring feedSetting(const wchar_t* key) {
    return Setting::instance ? Setting::instance->getFeatureString(key, L"") : std::wstring();
}

std::wstring programFeedUrl() { return feedSetting(L"updateFeedUrl"); }
std::wstring dornFeedUrl() { return feedSetting(L"dorn.updateFeedUrl"); }

std::wstring fetchReleaseFeed(const std::wstring& url, std::chrono::milliseconds timeout) {
    if (url.empty()) return {};
    auto client = createHttpClient(L"Korvane");
    HttpResponse response = httpRequest(*client, L"GET", url, nullptr, {}, {}, timeout);
    return response.ok ? Nimb::fromUtf8(response.body) : std::wstring();
}

int64_t currentDayNumber() {
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    uint64_t since1601 = (uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    // FILETIME counts 100 ns steps from 1601; the first constant moves the origin to 1970, the
    // second is one day in those steps. The division drops the time of day.
    return int64_t((since1601 - 116444736000000000ULL) / 864000000000ULL);
}

int updateCheckPeriodDays(int freq) {
    switch (freq) {
    case 0: return 1;
    case 1: return 7;
    case 2: return 30;
    default: return 0;
    }
}

bool isUpdateCheckDue(int64_t lastDay, int64_t today, int periodDays) {
    if (periodDays <= 0) return false;
    return lastDay == 0 || today - lastDay >= periodDays;
}

std::wstring newerVersionText(const std::wstring& tag, const Version3& running) {
    if (tag.empty()) return {};
    Version3 found = parseVersion3(tag);
    // std::array compares from the first element on, so 1.10.0 is above 1.9.9. An equal version,
    // or a tag without digits, gives empty text.
    return found > running ? formatWide3Ints(L"%d.%d.%d", found[0], found[1], found[2]) : std::wstring();
}

void runScheduledUpdateChecks() {
    Setting* setting = Setting::instance;
    if (!setting) return;
    int period = updateCheckPeriodDays(setting->getUpdateCheckFreq());
    if (period == 0) return;
    int64_t today = currentDayNumber();

    bool programDue = false;
    if (!programFeedUrl().empty()) {
        // Held from load to save so that no other holder of this mutex changes the local state in
        // between and has its change overwritten; released before the check starts.
        std::lock_guard lock(localStateMutex);
        Rt::JsonObject doc = setting->loadLocal();
        const Rt::JsonValue* stateValue = doc.find(L"state");
        Rt::JsonObject state = stateValue && stateValue->ValueType() == Rt::JsonValueType::Object
                                   ? stateValue->GetObject()
                                   : Rt::JsonObject();
        const Rt::JsonValue* day = state.find(L"updateCheckDay");
        int64_t last = day && day->ValueType() == Rt::JsonValueType::Number ? clampToInt64(day->GetNumber()) : 0;
        programDue = isUpdateCheckDue(last, today, period);
        if (programDue) {  // stored before the check runs: a failed check waits for the next period
            state.Insert(L"updateCheckDay", Rt::JsonValue::CreateNumberValue(double(today)));
            doc.Insert(L"state", state);
            setting->saveLocal(doc);
        }
    }
    if (programDue) checkGithubLatest();

    if (dornFeedUrl().empty()) return;
    int64_t lastDorn = setting->getFeatureInt(L"dorn.updateCheckDay", 0);
    if (!isUpdateCheckDue(lastDorn, today, period)) return;
    setting->setFeatureInt(L"dorn.updateCheckDay", int(today));
    startDornUpdateCheck();
}

void startDornUpdateCheck() {
    // exchange sets the flag and tests the old value in one step, so a second call returns while a
    // check is in progress.
    if (dornCheckRunning.exchange(true)) return;
    doDornCheck();
}

void checkGithubLatest() {
    auto queue = appQueue();
    runDetached([queue, url = programFeedUrl()] {
        std::wstring version = newerVersionText(parseLatestReleaseTag(fetchReleaseFeed(url)), runningFileVersion());
        if (!version.empty() && queue) queue->TryEnqueue([version] { latestProgramVersion = version; });
    });
}

void doDornCheck() {
    auto queue = appQueue();
    runDetached([queue, url = dornFeedUrl()] {
        std::wstring version;
        try {
            // Compared with {0, 0, 0}, so a tag above zero counts as found; isDornUpdateAvailable
            // compares it with the installed plug-in later.
            version = newerVersionText(parseLatestReleaseTag(fetchReleaseFeed(url)), {0, 0, 0});
        } catch (...) {
        }
        auto finish = [version] {
            // Cleared before the event fires, so a handler sees the check as finished and can
            // start another.
            dornCheckRunning = false;
            if (version.empty()) return;
            latestDornVersion = version;
            latestDornTagEvent().invoke();
        };
        // If finish cannot be queued, nothing else would clear the flag and startDornUpdateCheck
        // would refuse later checks.
        if (!queue || !queue->TryEnqueue(finish)) dornCheckRunning = false;
    });
}

Rt::Event<>& latestDornTagEvent() {
    static Rt::Event<> event;
    return event;
}

std::wstring latestDornTag() { return latestDornVersion; }

bool isDornCheckRunning() { return dornCheckRunning; }

bool isDornUpdateAvailable() {
    if (latestDornVersion.empty()) return false;
    std::wstring installed = featureLaunch().pluginVersion();
    if (installed.empty()) return false;
    return parseVersion3(latestDornVersion) > parseVersion3(installed);
}

void fetchLatestTagThen(const std::wstring& feedUrl, std::function<void(bool found, std::wstring tag)> done) {
    auto queue = appQueue();
    runDetached([queue, feedUrl, done = std::move(done)] {
        auto start = std::chrono::steady_clock::now();
        std::wstring tag;
        try {
            tag = parseLatestReleaseTag(fetchReleaseFeed(feedUrl));
        } catch (...) {
        }
        // A fetch of 300 ms waits 400 ms more; one of 2 s does not wait, as the time has already
        // passed.
        std::this_thread::sleep_until(start + std::chrono::milliseconds(700));
        // A failed fetch still calls done, with found false and an empty tag; without a queue done
        // is not called at all.
        if (queue) queue->TryEnqueue([done, tag] { done(!tag.empty(), tag); });
    });
}
