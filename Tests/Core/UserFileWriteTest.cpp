// Writing over a file the user already has (a saved capture, a pasted image, an exported document): the new content
// goes to a file beside it that replaces it only when complete, so a full disk or a failure at the last step leaves
// the old file as it was, and no temporary file stays behind.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "Core/ClipboardTransfer.h"
#include "Core/ImageFile.h"
#include "Core/OutFile.h"
#include "Core/TextFile.h"
#include "Support/ProcessTestSupport.h"
#include "Support/TestUtil.h"

namespace {

std::vector<std::wstring> namesIn(const std::wstring& folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        std::wstring name = data.cFileName;
        if (name != L"." && name != L"..") names.push_back(name);
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return names;
}

}  // namespace

TEST(UserFileWrite, AFailedWriteKeepsTheOldFileAndLeavesNothingBehind) {
    std::vector<uint8_t> pixels(64 * 48 * 4);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i % 4 == 3 ? 255 : i * 7);
    const std::string pasted(300000, 'p');  // more than one piece of the writer
    const struct {
        const char* name;
        const wchar_t* file;
        std::function<bool(const std::wstring&)> write;
    } writers[] = {
        {"PNG", L"shot.png", [&](const std::wstring& p) { return saveImageFile(p, 64, 48, pixels.data(), 0); }},
        {"JPEG", L"shot.jpg", [&](const std::wstring& p) { return saveImageFile(p, 64, 48, pixels.data(), 90); }},
        {"WebP", L"shot.webp", [&](const std::wstring& p) { return saveImageFile(p, 64, 48, pixels.data(), 80); }},
        {"pasted image bytes", L"paste.png",
         [&](const std::wstring& p) { return writeFileBytes(p, pasted.data(), pasted.size()); }},
        {"document", L"merged.pdf",
         [&](const std::wstring& p) {
             OutFile file;
             if (!file.open(p)) return false;
             file.write(std::string(200000, 'd'));
             return file.close();
         }},
    };
    enum class Failure { None, DiskFull, ReplaceFails };
    const std::string old = "the user's own file";
    for (const auto& writer : writers)
        for (Failure failure : {Failure::None, Failure::DiskFull, Failure::ReplaceFails}) {
            SCOPED_TRACE(testing::Message() << writer.name << ", failure " << int(failure));
            TestUtil::TempDir dir;
            const std::wstring path = dir.file(writer.file);
            TestUtil::writeFileBytes(path, old);
            if (failure == Failure::DiskFull) ASSERT_TRUE(ProcessTest::diskFullForNextAtomicWrite(path));
            bool reachedReplace = false;
            beforeAtomicReplace = [&](const std::wstring&, int) {
                reachedReplace = true;
                // The new content is complete beside the old file, which is still whole.
                EXPECT_EQ(TestUtil::readFileBytes(path), old);
                return failure != Failure::ReplaceFails;
            };
            const bool written = writer.write(path);
            beforeAtomicReplace = nullptr;
            EXPECT_EQ(written, failure == Failure::None);
            EXPECT_EQ(reachedReplace, failure != Failure::DiskFull);
            if (failure == Failure::None) EXPECT_GT(TestUtil::readFileBytes(path).size(), old.size());
            else EXPECT_EQ(TestUtil::readFileBytes(path), old);
            // (Wine cannot delete the link that stands for the full disk; a real temporary file is deleted.)
            if (failure == Failure::DiskFull)
                ProcessTest::runShell("find " + ProcessTest::unixPath(dir.path()) + " -type l -delete");
            EXPECT_EQ(namesIn(dir.path()), std::vector<std::wstring>{writer.file});
        }
}
