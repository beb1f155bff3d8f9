// One setter with its save of config.json, against writing the same bytes to a temporary file and moving
// it over the target by hand, in the same run. Target: the setter costs at most twice the plain write.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "Core/Setting.h"

namespace {
using Clock = std::chrono::steady_clock;

// Encodes the text as UTF-16LE behind a byte order mark, low byte first: L"A" (0x0041) gives FF FE
// 41 00. The result is 2 + 2 * length bytes.
std::string fileBytes(const std::wstring& text) {
    std::string bytes = "\xFF\xFE";
    for (wchar_t c : text) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    return bytes;
}

// Writes a temporary file beside the target, then renames it over the target, so the target is
// replaced in one step. Returns false when the temporary file cannot be created or the move fails.
bool plainWrite(const std::wstring& path, const std::string& bytes, bool flush) {
    std::wstring temp = path + L".tmp";
    HANDLE f = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    if (flush) FlushFileBuffers(f);
    // The handle was opened without sharing, so it has to be closed before the move can rename the
    // file.
    CloseHandle(f);
    return MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
}

// Sorts its own copy, so the caller's order stays. The input must not be empty; with 7 rounds it
// picks index 3, the fourth smallest.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// A configuration of realistic size: the default document, many options, a palette and tool presets.
void fillConfig(Setting& s) {
    auto f = s.features();
    for (int i = 0; i < 80; ++i) f.Insert(L"option" + std::to_wstring(i), Rt::JsonValue::CreateNumberValue(i * 3));
    f.Insert(L"saveFormat", Rt::JsonValue::CreateStringValue(L"PNG (*.png)"));
    for (int i = 0; i < 24; ++i) s.toolPinSection(L"toolbarPalette").Insert(L"c" + std::to_wstring(i),
                                                                            Rt::JsonValue::CreateNumberValue(0xFF0000FFu + i));
    for (auto tool : {L"rect", L"ellipse", L"arrow", L"pen", L"text", L"mosaic"})
        for (auto key : {L"width", L"color", L"fill"}) s.setToolDesignInt(tool, key, 3);
}
}  // namespace

int wmain() {
    wchar_t tempBase[MAX_PATH];
    GetTempPathW(MAX_PATH, tempBase);
    // The process id keeps the folders of concurrent runs apart.
    std::wstring folder = std::wstring(tempBase) + L"korvane-bench-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(folder.c_str(), nullptr);
    // Set before the Setting is constructed, so that a message raised while loading goes to stderr
    // too.
    Setting::showMessage = [](const std::wstring& text) { fwprintf(stderr, L"message: %ls\n", text.c_str()); };

    Setting setting(folder, L"");
    fillConfig(setting);
    std::wstring plainPath = folder + L"\\plain.json";
    const int perRound = 100, rounds = 7;
    int value = 0;
    std::vector<double> setter, plain, plainNoFlush;
    for (int round = 0; round < rounds; ++round) {
        auto t0 = Clock::now();
        // The counter runs on across rounds, so no two calls pass the same number.
        for (int i = 0; i < perRound; ++i) setting.setFeatureInt(L"pinOpacity", ++value);
        auto t1 = Clock::now();
        // Built once per round inside the t1 to t2 span, so each flushed write carries a hundredth
        // of this cost.
        std::string bytes = fileBytes(setting.configDoc.Stringify());
        for (int i = 0; i < perRound; ++i) plainWrite(plainPath, bytes, true);
        auto t2 = Clock::now();
        for (int i = 0; i < perRound; ++i) plainWrite(plainPath, bytes, false);
        auto t3 = Clock::now();
        // Mean per save within a round: 50000 us over 100 saves gives 500 us. The median is then
        // taken over the rounds' means, which damps a single slow round.
        setter.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count() / perRound);
        plain.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count() / perRound);
        plainNoFlush.push_back(std::chrono::duration<double, std::micro>(t3 - t2).count() / perRound);
    }
    size_t size = fileBytes(setting.configDoc.Stringify()).size();
    double s = median(setter), p = median(plain), q = median(plainNoFlush);
    printf("config.json: %zu bytes, %d rounds of %d saves (medians)\n", size, rounds, perRound);
    printf("setter with save:                 %8.1f us\n", s);
    printf("plain write + flush + replace:    %8.1f us\n", p);
    printf("plain write + replace (no flush): %8.1f us\n", q);
    printf("ratio setter / plain write:       %8.2f (target <= 2.00)\n", s / p);
    printf("ratio setter / write, no flush:   %8.2f\n", s / q);

    // RemoveDirectoryW removes only an empty folder, so both files go first.
    for (auto name : {L"\\config.json", L"\\plain.json"}) DeleteFileW((folder + name).c_str());
    RemoveDirectoryW(folder.c_str());
    // The exit code does not depend on the ratio; the target is only printed.
    return 0;
}
