// Autostart: the Run value, the scheduled task for runs as administrator, the entry following the executable.
#include <gtest/gtest.h>

#include <windows.h>

#include "Core/AutoStart.h"
#include "Support/ProcessTestSupport.h"
#include "Nimb/Util.h"
#include "SettingFixture.h"

using namespace ProcessTest;

namespace {

std::wstring ownExe() {
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return path;
}

std::wstring taskFile() {
    wchar_t folder[MAX_PATH];
    GetSystemDirectoryW(folder, MAX_PATH);
    return std::wstring(folder) + L"\\Tasks\\Korvane";
}

std::optional<std::wstring> runValue() {
    wchar_t data[1024] = {};
    DWORD size = sizeof data, type = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, kRunKeyPath, kAutoStartName, RRF_RT_REG_SZ, &type, data, &size) !=
        ERROR_SUCCESS)
        return std::nullopt;
    return std::wstring(data);
}

// Every test leaves no Run value and no task behind: Wine would start the test program with its next session.
class AutoStart : public SettingFixture {
protected:
    std::unique_ptr<Setting> setting;
    void SetUp() override {
        SettingFixture::SetUp();
        setting = withDoc(LR"({"common":{"autoStart":false,"runAsAdmin":false}})");
    }
    void TearDown() override {
        setting->setAutoStart(false);
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, kRunKeyPath, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
            RegDeleteValueW(key, kAutoStartName);
            RegCloseKey(key);
        }
        SettingFixture::TearDown();
    }
    std::wstring storedExe() { return setting->getAutoStartExe(); }
};

}  // namespace

TEST(AutoStartTask, XmlEscapesTheFiveSpecialCharacters) {
    EXPECT_EQ(xmlEscape(L"a\"b&c'd<e>f 墨"), L"a&quot;b&amp;c&apos;d&lt;e&gt;f 墨");
    EXPECT_EQ(xmlEscape(L""), L"");
}

TEST(AutoStartTask, DefinitionNamesTheUserAndTheEscapedExecutable) {
    std::wstring xml = buildAutoStartTaskXml(L"S-1-5-21-7", L"C:\\A & B's\\Korvane.exe");
    EXPECT_EQ(xml.rfind(L"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<Task version=\"1.2\" xmlns=", 0), 0u);
    const std::wstring escaped = L"C:\\A &amp; B&apos;s\\Korvane.exe";
    EXPECT_EQ(xml.size(), 1465 - 3 * 5 + 2 * 10 + escaped.size());  // the template, two SIDs, one path
    EXPECT_NE(xml.find(L"    <LogonTrigger>\n      <Enabled>true</Enabled>\n      <UserId>S-1-5-21-7</UserId>\n"),
              std::wstring::npos);
    EXPECT_NE(xml.find(L"    <Principal id=\"Author\">\n      <UserId>S-1-5-21-7</UserId>\n"), std::wstring::npos);
    EXPECT_NE(xml.find(L"<Command>" + escaped + L"</Command>\n      <Arguments>--auto-start</Arguments>"),
              std::wstring::npos);
    EXPECT_NE(xml.find(L"<RunLevel>HighestAvailable</RunLevel>"), std::wstring::npos);
    EXPECT_EQ(xml.find(L"@"), std::wstring::npos);
}

TEST(AutoStartTask, SchtasksRunsFromTheSystemFolderOnly) {
    wchar_t folder[MAX_PATH];
    UINT n = GetSystemDirectoryW(folder, MAX_PATH);
    EXPECT_EQ(schtasksPath(), std::wstring(folder, n) + L"\\schtasks.exe");
    EXPECT_EQ(runHiddenProcess(L"", L"/Query"), -1);  // never a bare name looked up in the current folder
    EXPECT_EQ(runHiddenProcess(std::wstring(folder, n) + L"\\no-such-program.exe", L""), -1);
    EXPECT_EQ(runHiddenProcess(std::wstring(folder, n) + L"\\cmd.exe", L"/c exit 7"), 7);
}

TEST_F(AutoStart, EnablingWritesTheRunValueOfThisExecutable) {
    setting->setAutoStart(true);
    std::wstring expected = L"\"" + ownExe() + L"\" --auto-start";
    EXPECT_EQ(runValue(), expected);
    // As Wine's own registry tool reads it.
    std::string query = runConsole(L"reg.exe query HKCU\\" + std::wstring(kRunKeyPath) + L" /v Korvane");
    EXPECT_NE(query.find("REG_SZ"), std::string::npos) << query;
    EXPECT_NE(query.find(Nimb::toUtf8(expected)), std::string::npos) << query;
    EXPECT_FALSE(fileExists(taskFile()));
    EXPECT_EQ(storedExe(), ownExe());
    EXPECT_EQ(jsonAt(configOnDisk(), L"common.autoStart"), L"true");

    setting->setAutoStart(false);
    EXPECT_FALSE(runValue());
    EXPECT_EQ(runConsole(L"reg.exe query HKCU\\" + std::wstring(kRunKeyPath) + L" /v Korvane").find("REG_SZ"),
              std::string::npos);
    EXPECT_EQ(storedExe(), L"");
    EXPECT_EQ(jsonAt(configOnDisk(), L"common.autoStart"), L"false");
}

TEST_F(AutoStart, RunningAsAdministratorSwitchesBetweenRunValueAndTask) {
    setting->setAutoStart(true);
    ASSERT_TRUE(runValue());
    setting->setRunAsAdmin(true);
    EXPECT_FALSE(runValue());
    EXPECT_TRUE(fileExists(taskFile()));
    EXPECT_EQ(jsonAt(configOnDisk(), L"common.runAsAdmin"), L"true");

    setting->setRunAsAdmin(false);
    EXPECT_TRUE(runValue());
    EXPECT_FALSE(fileExists(taskFile()));

    setting->setRunAsAdmin(true);
    setting->setAutoStart(false);
    EXPECT_FALSE(runValue());
    EXPECT_FALSE(fileExists(taskFile()));
    EXPECT_EQ(storedExe(), L"");
}

TEST_F(AutoStart, StartupRegistersAgainOnlyWhenTheExecutableMoved) {
    setting->configDoc = Rt::JsonObject::Parse(LR"({"common":{"autoStart":true}})");
    // Registered for this path, in other letter case: nothing to do.
    std::wstring upper = ownExe();
    CharUpperBuffW(upper.data(), DWORD(upper.size()));
    setting->storeAutoStartExe(upper);
    setting->syncAutoStartExe();
    EXPECT_FALSE(runValue());

    setting->storeAutoStartExe(L"C:\\Old\\Korvane.exe");
    setting->syncAutoStartExe();
    EXPECT_EQ(runValue(), L"\"" + ownExe() + L"\" --auto-start");
    EXPECT_EQ(storedExe(), ownExe());

    // With autostart off nothing is registered.
    setting->setAutoStart(false);
    setting->configDoc = Rt::JsonObject::Parse(LR"({"common":{"autoStart":false}})");
    setting->storeAutoStartExe(L"C:\\Old\\Korvane.exe");
    setting->syncAutoStartExe();
    EXPECT_FALSE(runValue());
}

// The task definition reaches the scheduler without a file in the user's temporary folder, which another process of
// the user could swap before the scheduler reads it: with no usable temporary folder the task is still made.
TEST_F(AutoStart, TaskIsRegisteredWithoutATemporaryFile) {
    wchar_t savedTemp[MAX_PATH] = {}, savedTmp[MAX_PATH] = {};
    GetEnvironmentVariableW(L"TEMP", savedTemp, MAX_PATH);
    GetEnvironmentVariableW(L"TMP", savedTmp, MAX_PATH);
    const std::wstring missing = data.file(L"no-such-folder");
    SetEnvironmentVariableW(L"TEMP", missing.c_str());
    SetEnvironmentVariableW(L"TMP", missing.c_str());
    setting->setRunAsAdmin(true);
    setting->setAutoStart(true);
    SetEnvironmentVariableW(L"TEMP", savedTemp);
    SetEnvironmentVariableW(L"TMP", savedTmp);

    EXPECT_FALSE(runValue());
    ASSERT_TRUE(fileExists(taskFile()));
    // Wine's scheduler stores its own rewrite of the definition (it keeps the description but drops the command),
    // so the stored file shows that this definition arrived.
    std::string stored = TestUtil::readFileBytes(taskFile());
    std::wstring text = Nimb::decodeText(stored.data(), stored.size());
    EXPECT_NE(text.find(L"<Description>Korvane 开机自启</Description>"), std::wstring::npos) << Nimb::toUtf8(text);
    EXPECT_FALSE(pathExists(missing));
}
