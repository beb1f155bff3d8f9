/*
 * Checks the built-in Chinese and English texts against each other, and how Lang chooses a
 * language and looks up its texts. The resource test reads the JSON directly, while the others go
 * through Lang::load and then tr. The loaded language is shared by the whole process, so each test
 * loads the one it needs before looking anything up. The pack tests also write files into a folder
 * beside the program, which the fixture removes before it loads English again.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <regex>
#include <set>

#include "Nimb/Lang.h"
#include "Nimb/Util.h"
#include "Support/TestUtil.h"

namespace {

// Parse throws on broken JSON, so a damaged resource fails the test at once instead of yielding an
// empty list.
Rt::JsonObject resource(const wchar_t* name) {
    auto [size, data] = Nimb::loadResourceData(name);
    return Rt::JsonObject::Parse(Nimb::decodeText(data, size));
}

// Every dotted key of a resource with its text.
void collect(const Rt::JsonObject& node, const std::wstring& prefix, std::map<std::wstring, std::wstring>& out) {
    for (auto& [key, value] : node) {
        // {"tray":{"capture":"X"}} gives "tray.capture" with "X". A value that is neither object
        // nor string is kept with an empty text, so the check for empty texts reports it.
        if (value.ValueType() == Rt::JsonValueType::Object) collect(value.GetObject(), prefix + key + L".", out);
        else out[prefix + key] = value.ValueType() == Rt::JsonValueType::String ? value.GetString() : L"";
    }
}

// A multiset ignores order but counts repeats: "%1 of %2" matches "%2: %1", but "%1 %1" does not
// match "%1". Only one digit is read, so "%10" counts as "%1".
std::multiset<std::wstring> placeholders(const std::wstring& text) {
    std::multiset<std::wstring> found;
    std::wregex re(L"%[0-9]|%d|%s");
    for (std::wsregex_iterator it(text.begin(), text.end(), re), end; it != end; ++it) found.insert(it->str());
    return found;
}

// A "Lang" folder beside the test program, where packs are looked for first.
class LangPacks : public testing::Test {
protected:
    std::wstring folder = TestUtil::moduleDir() + L"\\Lang";
    std::vector<std::wstring> warnings;

    void SetUp() override {
        CreateDirectoryW(folder.c_str(), nullptr);
        // Warnings are collected instead of shown, so tests can count them and no message waits
        // for a user.
        Lang::showWarning = [this](const std::wstring& text, const std::wstring&) { warnings.push_back(text); };
    }
    void TearDown() override {
        // The files go first, because RemoveDirectoryW refuses a folder that is not empty.
        for (auto& f : langFolderFiles()) DeleteFileW(f.c_str());
        RemoveDirectoryW(folder.c_str());
        Lang::load(L"en-US");
        Lang::instance->fallback.reset();
    }
    void pack(const std::wstring& name, const std::string& utf8) { TestUtil::writeFileBytes(folder + L"\\" + name, utf8); }
};

}  // namespace

TEST(LangResources, BothLanguagesHoldTheSameKeysWithTextsAndPlaceholders) {
    std::map<std::wstring, std::wstring> zh, en;
    collect(resource(L"ZH-CN"), L"", zh);
    collect(resource(L"en-us"), L"", en);  // resource names match without regard to case
    EXPECT_EQ(zh.size(), 918u);  // the shared key list plus the viewer card, the unknown-digest message, why an
                                 // installed plug-in was not started (and the call it crashed in), the snapshot
                                 // overwrite question and the causes of a failed translation
    ASSERT_EQ(zh.size(), en.size());
    // With equal sizes, finding every Chinese key in the English map proves the key sets equal.
    // The ASSERT has to come before en[key], which would insert a missing key.
    for (auto& [key, text] : zh) {
        ASSERT_TRUE(en.count(key)) << Nimb::toUtf8(key);
        EXPECT_FALSE(text.empty()) << Nimb::toUtf8(key);
        EXPECT_FALSE(en[key].empty()) << Nimb::toUtf8(key);
        EXPECT_EQ(placeholders(text), placeholders(en[key])) << Nimb::toUtf8(key);
    }
    // The 19 groups in resource order.
    std::vector<std::wstring> groups;
    // Only the top-level keys are taken. The comparison covers their order too, so moving a group
    // in the resource fails here.
    for (auto& [key, value] : resource(L"ZH-CN")) groups.push_back(key);
    EXPECT_EQ(groups, (std::vector<std::wstring>{L"instance", L"cap", L"tray", L"imageEdit", L"tool", L"snapshot",
                                                 L"board", L"pin", L"clip", L"color", L"video", L"setting", L"quick",
                                                 L"about", L"shortcut", L"cmdkey", L"long", L"util", L"ocr"}));
}

TEST(Lang, LookupWalksDottedKeysAndReturnsUnknownKeysUnchanged) {
    Lang::load(L"zh-CN");
    EXPECT_EQ(tr(L"tray.capture"), L"截图");
    Lang::load(L"en-US");
    EXPECT_EQ(tr(L"tray.capture"), L"Capture");
    EXPECT_NE(tr(L"imageEdit.tool.pen"), L"imageEdit.tool.pen");
    // A group instead of a text, unknown names at either level, a trailing dot, a path that goes
    // on past a text, and an empty key all come back as they were given.
    for (const wchar_t* key : {L"tray", L"xyz", L"tray.", L"tray.nothing", L"nothing.capture", L"tray.capture.x", L""})
        EXPECT_EQ(tr(key), key);
}

TEST_F(LangPacks, PackIsListedByNameAndMissingKeysFallBackToEnglish) {
    // The file name carries the shown name and the code: "Français.fr-FR.json". The text file and
    // the name with too many parts are left out, so the list holds the two built-in languages and
    // this one.
    pack(L"Français.fr-FR.json", "{\"tray\":{\"capture\":\"Capturer\"}}");
    pack(L"notes.txt", "x");
    pack(L"Too.many.parts.json", "{}");
    auto list = Lang::listLanguages();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0], (std::pair<std::wstring, std::wstring>{L"简体中文", L"zh-CN"}));
    EXPECT_EQ(list[2], (std::pair<std::wstring, std::wstring>{L"Français", L"fr-FR"}));
    Lang::load(L"fr-FR");
    EXPECT_EQ(tr(L"tray.capture"), L"Capturer");
    // The pack has no such key, so the text comes from English, without a warning.
    EXPECT_EQ(tr(L"tray.exit"), L"Exit");
    EXPECT_TRUE(warnings.empty());
}

TEST_F(LangPacks, CodeMustMatchExactlyNotAsASubstring) {
    // "pt" is also part of "pt-BR", so a search for the code anywhere in the file name could pick
    // this pack for the wrong language.
    pack(L"Português.pt-BR.json", "{\"tray\":{\"capture\":\"Capturar (BR)\"}}");
    pack(L"Português europeu.pt.json", "{\"tray\":{\"capture\":\"Capturar\"}}");
    Lang::load(L"pt");
    EXPECT_EQ(tr(L"tray.capture"), L"Capturar");
    Lang::load(L"de");  // no pack: English, silently
    EXPECT_EQ(tr(L"tray.capture"), L"Capture");
    EXPECT_TRUE(warnings.empty());
}

TEST_F(LangPacks, BrokenPackWarnsOncePerLoadAndShowsEnglish) {
    // The JSON stops after a colon, so the pack is found but cannot be parsed. Unlike a missing
    // pack, this must warn.
    pack(L"Broken.xx-XX.json", "{\"tray\":{\"capture\":");
    Lang::load(L"xx-XX");
    ASSERT_EQ(warnings.size(), 1u);
    // rfind with position 0 tests only the start of the string, so this means "begins with".
    EXPECT_EQ(warnings[0].rfind(L"lang pare error：", 0), 0u);
    EXPECT_NE(warnings[0].find(L"Broken.xx-XX.json\n use English"), std::wstring::npos);
    EXPECT_EQ(tr(L"tray.capture"), L"Capture");
}

TEST(Lang, DefaultLanguageFollowsTheUserLocale) {
    // Chinese of any region, script or letter case gives zh-CN, and so does an empty locale name.
    // "z" and "hz-XX" check that the whole prefix "zh" is needed.
    struct Case {
        const wchar_t *locale, *language;
    } cases[] = {
        {L"zh-CN", L"zh-CN"}, {L"zh-TW", L"zh-CN"}, {L"ZH-hk", L"zh-CN"}, {L"zh", L"zh-CN"}, {L"zh-Hans-SG", L"zh-CN"},
        {L"en-US", L"en-US"}, {L"de-DE", L"en-US"},  {L"z", L"en-US"},     {L"hz-XX", L"en-US"}, {L"", L"zh-CN"},
    };
    for (const Case& c : cases) EXPECT_EQ(languageCodeForLocale(c.locale), c.language) << Nimb::toUtf8(c.locale);
    wchar_t name[85] = {};
    // An empty name would map to zh-CN and hide a failed call, so the call has to succeed first.
    // The expected code is then derived from this system's locale, which lets the test run under
    // any user locale.
    ASSERT_GT(GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SNAME, name, 85), 0);
    EXPECT_EQ(defaultLanguageCode(), languageCodeForLocale(name));
}
