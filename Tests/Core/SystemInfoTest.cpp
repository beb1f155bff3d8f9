/*
 * Checks the helpers that describe files, icons, processes and windows to the user. The formatting
 * and key tests are plain tables, while the others work on real system objects: icons built in
 * memory, the Korvane.exe beside the test module, and a notepad started for the purpose. Several
 * helpers keep their answers, in memory or as PNG files, so the order of steps inside those tests
 * matters: a file is changed after the first question to show whether the old answer is still
 * given. Handles, icons and windows made by a test are released by that test.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include "Core/CoreTestSupport.h"
#include "Core/ImageFile.h"
#include <propkey.h>

#include "Core/SystemInfo.h"
#include "Support/TestUtil.h"

using namespace CoreTest;

namespace {

// A 32-bit colour icon; with alpha the pixels carry it, without it the AND mask decides.
HICON makeIcon(int size, bool withAlpha, bool maskedCorner) {
    BITMAPINFO bi{};
    // The negative height makes the bitmap top-down, so px[0] is the top left pixel, the same one
    // as the first bit of the mask.
    bi.bmiHeader = {sizeof(BITMAPINFOHEADER), size, -size, 1, 32, BI_RGB};
    void* bits = nullptr;
    HBITMAP color = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    auto* px = static_cast<uint32_t*>(bits);
    // In memory 0x00336699 is the bytes 99 66 33, that is blue, green, red, followed by alpha.
    // With alpha, pixel 0 gets 0x80 and the others 0xFF; without it every alpha byte is 0.
    for (int i = 0; i < size * size; ++i) px[i] = (withAlpha ? (i == 0 ? 0x80000000u : 0xFF000000u) : 0) | 0x00336699;
    // CreateBitmap expects rows padded to 16 bits: a size of 4 takes (4 + 15) / 16 * 2 = 2 bytes a
    // row, 8 in all.
    std::vector<uint8_t> mask(static_cast<size_t>((size + 15) / 16 * 2) * size, 0);
    if (maskedCorner) mask[0] = 0x80;  // pixel (0, 0) transparent
    HBITMAP maskBitmap = CreateBitmap(size, size, 1, 1, mask.data());
    ICONINFO info{TRUE, 0, 0, maskBitmap, color};
    HICON icon = CreateIconIndirect(&info);
    // CreateIconIndirect copies both bitmaps, so they are deleted here. The icon belongs to the
    // caller, who must call DestroyIcon.
    DeleteObject(color);
    DeleteObject(maskBitmap);
    return icon;
}

// Looks every 50 ms for a visible, titled top-level window of the process and answers nullptr when
// the time runs out. Asking for a title passes over untitled helper windows.
HWND waitForWindowOf(DWORD pid, DWORD timeoutMs) {
    struct Search {
        DWORD pid;
        HWND found;
    } search{pid, nullptr};
    DWORD start = GetTickCount();
    // The unsigned difference stays right even when the tick count wraps round to 0.
    while (!search.found && GetTickCount() - start < timeoutMs) {
        EnumWindows(
            [](HWND w, LPARAM p) -> BOOL {
                auto* s = reinterpret_cast<Search*>(p);
                DWORD owner = 0;
                GetWindowThreadProcessId(w, &owner);
                if (owner == s->pid && IsWindowVisible(w) && GetWindowTextLengthW(w) > 0) {
                    s->found = w;
                    // FALSE ends the enumeration, so the first match is kept.
                    return FALSE;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&search));
        if (!search.found) Sleep(50);
    }
    return search.found;
}

}  // namespace

TEST(SystemInfo, FormatsSizesAndDurations) {
    struct Size {
        uint64_t bytes;
        const wchar_t* text;
    } sizes[] = {
        {0, L"0 B"},           {512, L"512 B"},          {1023, L"1023 B"},        {1024, L"1.0 KB"},
        {1536, L"1.5 KB"},     {1048575, L"1024.0 KB"},  {2097152, L"2.0 MB"},     {1073741824, L"1.0 GB"},
        {1ull << 40, L"1.0 TB"}, {1ull << 50, L"1024.0 TB"},
    };
    // The unit is chosen before rounding: 1048575 is still below 1 MB, and 1048575 / 1024 =
    // 1023.999 is then shown as 1024.0 KB. TB is the largest unit, so 2^50 bytes stay 1024.0 TB.
    for (const auto& s : sizes) EXPECT_EQ(formatFileSize(s.bytes), s.text) << s.bytes;
    struct Duration {
        int seconds;
        const wchar_t* text;
    } durations[] = {
        {0, L"00:00"}, {59, L"00:59"}, {307, L"05:07"}, {3599, L"59:59"}, {3600, L"1:00:00"}, {3723, L"1:02:03"},
        {36000, L"10:00:00"},
    };
    // Hours appear only from 3600 seconds on and are not padded: 3723 = 1 * 3600 + 2 * 60 + 3
    // gives 1:02:03.
    for (const auto& d : durations) EXPECT_EQ(formatDuration(d.seconds), d.text) << d.seconds;
}

TEST(SystemInfo, KeysIconsByExtension) {
    struct Case {
        const wchar_t* path;
        bool folder;
        const wchar_t* key;
    } cases[] = {
        {L"C:\\a\\archive.TAR.GZ", false, L"v1_extgz"}, {L"report.pdf", false, L"v1_extpdf"},
        {L"C:\\a.b\\README", false, L"v1_file"},       {L"C:\\any\\thing.txt", true, L"v1_folder"},
        {L"x.c++", false, L"v1_extc__"},                {L"\u58a8.\u5ddd", false, L"v1_ext_"},
    };
    // Only the last extension counts, in lower case, and a dot in a folder name is not one.
    // Characters such as + or a Chinese letter each become an underscore, so the key can serve as
    // a file name. The folder flag wins over any extension.
    for (const auto& c : cases) EXPECT_EQ(iconCacheKey(c.path, c.folder), c.key) << Nimb::toUtf8(c.path);
}

TEST(SystemInfo, ReadsDisplayNamesFromVersionResources) {
    // Needs Korvane.exe in the folder of the test module.
    const std::wstring korvane = TestUtil::moduleDir() + L"\\Korvane.exe";
    EXPECT_EQ(fileVersionString(korvane, L"FileDescription"), L"Korvane \u58a8\u5ddd");
    EXPECT_EQ(fileVersionString(korvane, L"ProductName"), L"Korvane");
    EXPECT_EQ(fileVersionString(korvane, L"NoSuchKey"), L"");
    EXPECT_EQ(fileVersionString(L"", L"ProductName"), L"");

    TestUtil::TempDir dir;
    const std::wstring plain = dir.file(L"tool.exe");
    TestUtil::writeFileBytes(plain, "no version resource here");
    // Without a version resource the file name without its extension is the answer.
    EXPECT_EQ(processDisplayName(plain), L"tool");
    EXPECT_EQ(processDisplayName(korvane), L"Korvane \u58a8\u5ddd");

    // The answer is cached by path (any case) until 64 newer executables push it out.
    CopyFileW(korvane.c_str(), plain.c_str(), FALSE);
    // The file now carries a description, but the name remembered for the same path in lower case
    // still answers.
    EXPECT_EQ(processDisplayName(dir.file(L"TOOL.EXE")), L"tool");
    // These files do not exist, yet each path takes a place in the cache. After 64 of them the
    // entry for tool.exe is gone and the next question reads the file again.
    for (int i = 0; i < 64; ++i) processDisplayName(dir.file(L"other" + std::to_wstring(i) + L".exe"));
    EXPECT_EQ(processDisplayName(plain), L"Korvane \u58a8\u5ddd");
}

TEST(SystemInfo, NamesProcessesAndWindows) {
    const std::wstring self = processImagePath(GetCurrentProcessId());
    EXPECT_EQ(self.substr(self.find_last_of(L'\\') + 1), L"TestsCore.exe");
    EXPECT_EQ(processExeName(GetCurrentProcessId()), L"TestsCore");
    EXPECT_EQ(processImagePath(0), L"");
    EXPECT_EQ(processExeName(0xFFFFFFF0), L"");

    HWND own = CreateWindowExW(0, L"STATIC", L"Own window", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                               nullptr, nullptr);
    HWND child = CreateWindowExW(0, L"STATIC", L"child", WS_CHILD, 0, 0, 10, 10, own, nullptr, nullptr, nullptr);
    // A window of the program's own process gives its title but no process or display name.
    SourceAppInfo mine(child);  // the top-level window answers
    EXPECT_EQ(mine.title, L"Own window");
    EXPECT_EQ(mine.processName, L"");
    EXPECT_EQ(mine.displayName, L"");
    DestroyWindow(own);
    SourceAppInfo none(nullptr);
    EXPECT_TRUE(none.title.empty() && none.processName.empty() && none.displayName.empty());

    // A window of another process: its executable names it.
    wchar_t system[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    std::wstring notepad = std::wstring(system) + L"\\notepad.exe";
    // CreateProcessW may write to the command line, so it needs a buffer of its own. The quotes
    // keep a path with blanks in one piece.
    std::wstring cmd = L"\"" + notepad + L"\"";
    STARTUPINFOW si{sizeof si};
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessW(notepad.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    HWND window = waitForWindowOf(pi.dwProcessId, 20000);
    // Not an ASSERT: the test must go on to the end, where notepad is terminated and its handles
    // are closed.
    EXPECT_TRUE(window);
    if (window) {
        SourceAppInfo other(window);
        EXPECT_FALSE(other.title.empty());
        EXPECT_EQ(other.processName, L"notepad");
        EXPECT_EQ(other.displayName, processDisplayName(processImagePath(pi.dwProcessId)));
        EXPECT_FALSE(other.displayName.empty());
        SetForegroundWindow(window);
        // The change of foreground window may take a moment, so messages are pumped until it
        // shows, for at most 5 seconds.
        EXPECT_TRUE(TestUtil::pumpUntil([&] { return GetForegroundWindow() == window; }, std::chrono::seconds(5)));
        EXPECT_EQ(foregroundProcessName(), L"notepad");
    }
    TerminateProcess(pi.hProcess, 0);
    WaitForSingleObject(pi.hProcess, 5000);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
}

TEST(SystemInfo, ConvertsIconsToPixels) {
    int w = 0, h = 0;
    std::vector<uint8_t> px;
    HICON alpha = makeIcon(4, true, false);
    ASSERT_TRUE(iconToBgra(alpha, w, h, px));
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 4);
    // 4 x 4 pixels of 4 bytes each. Index 3 is the alpha of pixel 0, and 4 to 7 are blue, green,
    // red and alpha of pixel 1.
    ASSERT_EQ(px.size(), 64u);
    EXPECT_EQ(px[3], 0x80);  // the icon's own alpha
    EXPECT_EQ(px[7], 0xFF);
    EXPECT_EQ(px[4], 0x99);
    EXPECT_EQ(px[5], 0x66);
    EXPECT_EQ(px[6], 0x33);
    DestroyIcon(alpha);

    HICON masked = makeIcon(4, false, true);
    ASSERT_TRUE(iconToBgra(masked, w, h, px));
    // All alpha bytes of this icon are 0, so transparency has to come from the mask; the pixels
    // whose bit is clear become opaque.
    EXPECT_EQ(px[3], 0);  // AND-mask bit set: transparent
    EXPECT_EQ(px[7], 255);
    EXPECT_EQ(px[63], 255);
    DestroyIcon(masked);

    EXPECT_FALSE(iconToBgra(nullptr, w, h, px));
    std::vector<uint8_t> andXor(2 * 2 * 16, 0);  // monochrome: AND and XOR masks stacked
    // Each 16 x 16 mask takes 2 * 16 = 32 bytes, so the XOR mask begins at offset 32. Such an icon
    // has no colour bitmap and is refused.
    HICON mono = CreateIcon(nullptr, 16, 16, 1, 1, andXor.data(), andXor.data() + 32);
    ASSERT_TRUE(mono);
    EXPECT_FALSE(iconToBgra(mono, w, h, px));
    DestroyIcon(mono);
}

TEST(SystemInfo, CachesShellIconsAsPng) {
    // Must run before the ScopedSetting below, while there is no cache folder to write to.
    EXPECT_EQ(cachedFileIconPath(L"x.pdf", false), L"");  // no configuration

    ScopedSetting setting;
    const std::wstring pdf = cachedFileIconPath(L"C:\\docs\\a.PDF", false);
    ASSERT_FALSE(pdf.empty());
    EXPECT_EQ(pdf.substr(pdf.find_last_of(L'\\')), L"\\v1_extpdf.png");
    LoadedImage icon = loadImageFile(pdf);
    EXPECT_GT(icon.width, 0);
    EXPECT_EQ(icon.width, icon.height);
    const std::wstring folder = cachedFileIconPath(L"C:\\docs", true);
    EXPECT_EQ(folder.substr(folder.find_last_of(L'\\')), L"\\v1_folder.png");
    EXPECT_GT(readImageSize(folder).width, 0);
    // Both icons lie in the same folder, so the position of the last backslash in pdf fits this
    // path too.
    EXPECT_EQ(cachedFileIconPath(L"C:\\docs\\Makefile", false).substr(pdf.find_last_of(L'\\')), L"\\v1_file.png");

    // An existing non-empty file is used as it is; an empty one is made again.
    const std::wstring cacheDir = pdf.substr(0, pdf.find_last_of(L'\\'));
    const std::wstring odd = cacheDir + L"\\v1_extzzq.png";
    TestUtil::writeFileBytes(odd, "kept");
    // The content is not checked: four bytes that are no image are still accepted, because only an
    // empty file counts as missing.
    EXPECT_EQ(cachedFileIconPath(L"file.zzq", false), odd);
    EXPECT_EQ(TestUtil::readFileBytes(odd), "kept");
    TestUtil::writeFileBytes(odd, "");
    EXPECT_EQ(cachedFileIconPath(L"file.zzq", false), odd);
    EXPECT_GT(readImageSize(odd).width, 0);
    DeleteFileW(odd.c_str());
}

TEST(SystemInfo, ReadsVideoInformationOnce) {
    VideoInfo none = readVideoInfo(L"");
    EXPECT_EQ(none.width, 0);
    EXPECT_EQ(none.seconds, 0);
    TestUtil::TempDir dir;
    TestUtil::writeFileBytes(dir.file(L"clip.mp4"), "not a video");
    VideoInfo info = readVideoInfo(dir.file(L"clip.mp4"));
    EXPECT_EQ(info.width, 0);
    EXPECT_EQ(info.height, 0);
    EXPECT_EQ(info.seconds, 0);
    // A null property store answers 0 instead of being read.
    EXPECT_EQ(readPropertyUInt(nullptr, PKEY_Video_FrameWidth), 0u);
}

TEST(SystemInfo, AnswersExcludeFromCaptureOnce) {
    struct Case {
        DWORD build;
        bool supported;
    } cases[] = {{0, false}, {17763, false}, {19040, false}, {19041, true}, {22631, true}};
    for (const Case& c : cases) EXPECT_EQ(excludeFromCaptureSupported(c.build), c.supported) << c.build;
    OSVERSIONINFOW v{sizeof v};
    using Fn = LONG(WINAPI*)(OSVERSIONINFOW*);
    // RtlGetVersion reports the real build, whereas GetVersionEx depends on the manifest of the
    // executable.
    auto fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
    ASSERT_TRUE(fn);
    fn(&v);
    EXPECT_EQ(supportsExcludeFromCapture(), excludeFromCaptureSupported(v.dwBuildNumber));
    EXPECT_EQ(supportsExcludeFromCapture(), supportsExcludeFromCapture());
}
