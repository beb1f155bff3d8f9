/*
 * Checks the blacklist rule matcher and the FowStore file format, passing each result with its
 * label to selfTestReport. The matcher is run over a table of rules and window descriptions. The
 * store check works on one real file and depends on its sequence: write, read back, alter a byte,
 * read again, then ask for a file that does not exist.
 */
#include <windows.h>

#include "Clipboard/ClipboardServices.h"
#include "Clipboard/FowStore.h"
#include "Core/SelfTest.h"
#include "Core/TextFile.h"

void selfTestBlacklist() {
    // match is the expected answer, so a case with false passes when the rule does not hit.
    struct Case {
        const wchar_t* name;
        const wchar_t* rule;
        const wchar_t* title;
        const wchar_t* process;
        const wchar_t* display;
        bool match;
    };
    // The short rule is tried both ways: "AI" must not hit the letters inside "email", yet must
    // hit the separate word in a title.
    static const Case cases[] = {
        {L"黑名单 标题随对话变化时按进程名命中", L"DeepSeek Harness", L"帮我改一下黑名单逻辑", L"DeepSeek Harness",
         L"DeepSeek Harness", true},
        {L"黑名单 显示名与进程名不同（Illustrator）也命中", L"Adobe Illustrator 2026", L"未命名-1.ai @ 100% (RGB/预览)",
         L"Illustrator", L"Adobe Illustrator", true},
        {L"黑名单 进程名是显示名里的一个词（Code）也命中", L"Visual Studio Code", L"Setting - Korvane", L"Code",
         L"Visual Studio Code", true},
        {L"黑名单 词条带 .exe 也能匹配进程名", L"ChatGPT.exe", L"新对话", L"ChatGPT", L"ChatGPT", true},
        {L"黑名单 空白/连字符写法差异也能匹配", L"deepseek-harness", L"某个会话", L"DeepSeek Harness", L"", true},
        {L"黑名单 标题没变时仍按标题命中（旧词条不受影响）", L"Figma", L"设计稿 - Figma", L"Figma", L"Figma", true},
        {L"黑名单 两字母词条不会误伤 email", L"AI", L"email from boss", L"outlook", L"Microsoft Outlook", false},
        {L"黑名单 两字母词条按整词命中标题", L"AI", L"AI 绘画 - 豆包", L"Doubao", L"豆包", true},
        {L"黑名单 空词条不匹配", L"", L"任意标题", L"anything", L"", false},
    };
    for (const auto& c : cases) selfTestReport(matchBlacklistRule(c.rule, c.title, c.process, c.display) == c.match, c.name);
}

void selfTestFowStore() {
    // The file lies in the module's folder, so the checks need that folder to be writable.
    const std::wstring path = moduleFolder() + L"\\Korvane-fow-selftest.fow";
    // Holds both ASCII and Chinese characters, so the comparison after loading also covers text
    // encoding.
    const std::wstring text = L"{\"items\":[{\"id\":\"c1\",\"type\":\"text\",\"text\":\"hello 你好\"}]}";
    std::wstring error, read;
    selfTestReport(FowStore::selfCheck(error), L"FowStore::selfCheck（本机可读写）");
    // Removes what an interrupted run may have left; failure is ignored, as there is normally no
    // such file.
    DeleteFileW(path.c_str());
    selfTestReport(FowStore::save(path, text, error), L"FowStore::save 写入成功");
    selfTestReport(FowStore::load(path, read, error) == FowStore::LoadResult::Ok && read == text,
                   L"FowStore::load 读出后与原文一致");
    // Opened with no sharing, so the handle has to be closed before load can read the file again.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    bool opened = file != INVALID_HANDLE_VALUE;
    if (opened) {
        LARGE_INTEGER size{};
        uint8_t last = 0;
        DWORD done = 0;
        if (GetFileSizeEx(file, &size) && size.QuadPart > 0) {
            LARGE_INTEGER at{};
            at.QuadPart = size.QuadPart - 1;
            SetFilePointerEx(file, at, nullptr, FILE_BEGIN);
            if (ReadFile(file, &last, 1, &done, nullptr) && done == 1) {
                // XOR with a non-zero value always changes the byte, and the file keeps its
                // length, so only the content differs.
                last ^= 0x5A;
                // The read moved the file pointer past the byte; without going back, the write
                // would append a new one.
                SetFilePointerEx(file, at, nullptr, FILE_BEGIN);
                WriteFile(file, &last, 1, &done, nullptr);
            }
        }
        CloseHandle(file);
    }
    selfTestReport(opened, L"FowStore 篡改测试：文件可打开");
    selfTestReport(FowStore::load(path, read, error) == FowStore::LoadResult::Unreadable,
                   L"FowStore::load 被改过的文件判为读不出");
    // A file that is absent must be told apart from one that is there but cannot be read.
    selfTestReport(FowStore::load(path + L".missing", read, error) == FowStore::LoadResult::Missing,
                   L"FowStore::load 文件不存在返回 Missing");
    DeleteFileW(path.c_str());
}
