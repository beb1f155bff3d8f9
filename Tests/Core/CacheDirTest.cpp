/*
 * Checks where the cache folder lies, how its contents move, and how the paths stored in the JSON
 * state follow them. initCacheDir takes the configured folder at start-up, setCacheDir moves a
 * live cache to a new choice, and relocateCache brings older folder layouts into the current one.
 * The tests on the fixture share one setting object, whose cacheDirPath says where files are now,
 * so they compare that member, the stored "cacheDir" value, the disk and the local state file with
 * one another. The copy, delete and path rewriting helpers are also called directly, on small
 * trees and hand-built files.
 */
#include <gtest/gtest.h>

#include "Core/CacheDir.h"
#include "Core/HistoryStore.h"
#include "Core/SystemInfo.h"
#include "Nimb/Util.h"
#include "TempSetting.h"

using Rt::JsonObject;

namespace {

// Doubles each backslash, the form a path takes inside a JSON string: C:\a becomes C:\\a. Nothing
// else is escaped, so a path passed here must hold no quotes or control characters.
std::wstring escaped(const std::wstring& path) {
    std::wstring out;
    for (wchar_t c : path) {
        out += c;
        if (c == L'\\') out += c;
    }
    return out;
}

// Puts the byte order mark FF FE before the raw code units. wchar_t is two bytes on Windows, hence
// size() * 2, and the low byte comes first as the mark announces.
std::string utf16Bytes(const std::wstring& text) {
    std::string bytes = "\xFF\xFE";
    bytes.append(reinterpret_cast<const char*>(text.data()), text.size() * 2);
    return bytes;
}

}  // namespace

TEST(CacheDirPaths, LexicalNormalisation) {
    struct Case {
        const wchar_t* in;
        const wchar_t* want;
    } cases[] = {
        {L"C:\\a\\.\\b\\..\\c", L"C:\\a\\c"}, {L"C:/a//b/", L"C:\\a\\b"},       {L"C:\\..\\a", L"C:\\a"},
        {L"C:\\", L"C:\\"},                  {L"a\\..\\..\\b", L"..\\b"},       {L"\\\\srv\\share\\x\\..\\y", L"\\\\srv\\share\\y"},
        {L"\\\\srv\\share", L"\\\\srv\\share"}, {L"", L""},
    };
    for (const auto& c : cases) EXPECT_EQ(normalizePathLexically(c.in), c.want) << Nimb::toUtf8(c.in);
    EXPECT_TRUE(isAbsolutePath(L"C:\\x"));
    EXPECT_TRUE(isAbsolutePath(L"\\\\srv\\s"));
    // C:x is relative to the current folder of drive C, so a drive letter without a separator
    // after it does not make a path absolute.
    EXPECT_FALSE(isAbsolutePath(L"C:x"));
    EXPECT_FALSE(isAbsolutePath(L"cachefiles"));
}

class CacheFolder : public TempSettingTest {};

TEST_F(CacheFolder, StartUpTakesTheConfiguredFolder) {
    setting->setFeatureString(L"cacheDir", L"");
    setting->initCacheDir();
    EXPECT_EQ(setting->cacheDirPath, setting->defaultCacheDir());
    // The "." vanishes and "x\.." cancels out, which leaves rel\Korvane\Cache. As a relative path
    // it is placed under the data folder, not under the process's current folder.
    setting->setFeatureString(L"cacheDir", L"rel\\.\\x\\..\\Korvane\\Cache");
    setting->initCacheDir();
    EXPECT_EQ(setting->cacheDirPath, dataDir() + L"\\rel\\Korvane\\Cache");
    setting->setFeatureString(L"cacheDir", root.file(L"abs//Korvane\\Cache\\"));
    setting->initCacheDir();
    EXPECT_EQ(setting->cacheDirPath, root.file(L"abs\\Korvane\\Cache"));
}

// setCacheDir adds only what the choice lacks: both folders, just Cache after a final Korvane, or
// nothing when the choice already ends in korvane\cache in any letter case, whose spelling is then
// kept. Surrounding blanks and line ends are trimmed, and a relative choice goes under the data
// folder.
TEST_F(CacheFolder, ChoiceBecomesKorvaneCache) {
    struct Case {
        std::wstring choice, want;
    } cases[] = {
        {root.file(L"Store"), root.file(L"Store\\Korvane\\Cache")},
        {root.file(L"Store2\\Korvane"), root.file(L"Store2\\Korvane\\Cache")},
        {L"  " + root.file(L"Store3\\korvane\\cache") + L"\r\n", root.file(L"Store3\\korvane\\cache")},
        {L"cachefiles", dataDir() + L"\\cachefiles\\Korvane\\Cache"},
    };
    for (const auto& c : cases) {
        // Each case starts again from the fixture's folder. Without this the target of one case
        // would be the source of the next move.
        setting->cacheDirPath = cacheDir();
        ASSERT_TRUE(setting->setCacheDir(c.choice)) << Nimb::toUtf8(c.choice);
        EXPECT_EQ(setting->cacheDirPath, c.want);
        EXPECT_EQ(setting->getFeatureString(L"cacheDir", L"?"), c.want);
        EXPECT_TRUE(GetFileAttributesW(c.want.c_str()) & FILE_ATTRIBUTE_DIRECTORY);
    }
}

// The default folder is stored as an empty string, and cacheDirPath takes the default's own
// spelling instead of the lower-case one passed in. The fallback "?" tells a stored empty value
// from a missing one.
TEST_F(CacheFolder, DefaultFolderInAnyCaseStoresEmpty) {
    std::wstring def = setting->defaultCacheDir();
    std::wstring parent = def.substr(0, def.rfind(L'\\'));
    // Must be read before setCacheDir, which may create both folders. The clean-up then removes
    // only what was not there before, the inner folder first, since RemoveDirectoryW fails on a
    // folder that is not empty.
    bool existed = pathExists(def), parentExisted = pathExists(parent);
    ASSERT_TRUE(setting->setCacheDir(Nimb::toLower(def)));
    EXPECT_EQ(setting->cacheDirPath, def);
    EXPECT_EQ(setting->getFeatureString(L"cacheDir", L"?"), L"");
    if (!existed) RemoveDirectoryW(def.c_str());
    if (!parentExisted) RemoveDirectoryW(parent.c_str());
}

TEST_F(CacheFolder, RefusedAndUnchangedChoices) {
    std::wstring thumb = makeFile(cacheDir() + L"\\Images\\Thumb\\h1.png");
    EXPECT_FALSE(setting->setCacheDir(cacheDir() + L"\\Inner"));  // inside the current folder
    EXPECT_TRUE(setting->setCacheDir(Nimb::toLower(cacheDir())));    // the current folder itself
    EXPECT_EQ(setting->cacheDirPath, cacheDir());
    // Still the fallback "?": neither the refused choice nor the unchanged one has written the
    // setting.
    EXPECT_EQ(setting->getFeatureString(L"cacheDir", L"?"), L"?");

    // A copy that fails (a folder in the way of a file) changes nothing and deletes nothing.
    makeFile(root.file(L"New\\Korvane\\Cache\\Images\\Thumb\\h1.png\\blocker.txt"));
    // New is completed to New\Korvane\Cache, where h1.png already exists as a folder, so the
    // thumbnail of that name cannot be copied there.
    EXPECT_FALSE(setting->setCacheDir(root.file(L"New")));
    EXPECT_EQ(setting->cacheDirPath, cacheDir());
    EXPECT_EQ(setting->getFeatureString(L"cacheDir", L"?"), L"?");
    EXPECT_TRUE(pathExists(thumb));
}

TEST_F(CacheFolder, MoveKeepsThumbnailsAndStoredPathsReachable) {
    // A cache path with non-ASCII characters: local.json is UTF-16 text, its paths must still be found.
    setting->cacheDirPath = root.file(L"旧目录\\Korvane\\Cache");
    std::wstring shot = makeFile(shotDir() + L"\\a.png");
    // 2 x 2 pixels of 4 bytes make the 16 bytes. The screenshot itself lies outside the cache and
    // only its thumbnail belongs to it, so the move must treat the two differently.
    std::wstring id = setting->addHistoryItem(shot, 2, 2, L"", std::vector<uint8_t>(16, 9));
    std::wstring pinFile = makeFile(setting->pinHistoryDir() + L"\\p1.png", "pin");
    makeFile(setting->iconCacheDir() + L"\\i.png", "icon");
    JsonObject history = setting->getHistorySection();
    JsonObject pin;
    pin.Insert(L"id", Rt::JsonValue::CreateStringValue(L"p1-1"));
    pin.Insert(L"filePath", Rt::JsonValue::CreateStringValue(pinFile));
    pin.Insert(L"source", Rt::JsonValue::CreateStringValue(L"pin"));
    pin.Insert(L"createdAt", Rt::JsonValue::CreateNumberValue(1));
    // The appended pin has its file inside the cache, unlike the screenshot, so the list holds one
    // path that must change and one that must not.
    history.GetNamedArray(L"items").Append(pin);
    setting->setHistorySection(history);
    // The pointer comes from a temporary string that lives to the end of this full expression,
    // long enough for decodeText. Kept in a variable of its own, it would dangle.
    std::wstring before = Nimb::decodeText(TestUtil::readFileBytes(setting->localPath()).data(),
                                           TestUtil::readFileBytes(setting->localPath()).size());

    std::wstring oldCache = setting->cacheDirPath;
    ASSERT_TRUE(setting->setCacheDir(root.file(L"新目录")));
    std::wstring newCache = root.file(L"新目录\\Korvane\\Cache");
    EXPECT_EQ(setting->cacheDirPath, newCache);

    bool utf16 = false;
    JsonObject local = localOnDisk(&utf16);
    EXPECT_TRUE(utf16);
    auto items = local.GetNamedObject(L"history").GetNamedArray(L"items");
    ASSERT_EQ(items.Size(), 2u);
    EXPECT_EQ(items.GetObjectAt(0).GetNamedString(L"filePath"), shot);  // outside the cache: unchanged
    EXPECT_EQ(items.GetObjectAt(1).GetNamedString(L"filePath"), newCache + L"\\Images\\PinHistory\\p1.png");
    EXPECT_EQ(TestUtil::readFileBytes(newCache + L"\\Images\\PinHistory\\p1.png"), "pin");
    EXPECT_EQ(TestUtil::readFileBytes(newCache + L"\\Misc\\IconCache\\i.png"), "icon");
    for (const auto& item : setting->listHistoryItems(true)) {
        // The path expected below is built from the screenshot's id, so the pin entry has to be
        // passed over.
        if (item.source == L"pin") continue;
        std::wstring thumb = setting->ensureThumbnail(item.id, item.filePath);
        EXPECT_EQ(thumb, newCache + L"\\Images\\Thumb\\" + id + L".png");
    }
    EXPECT_EQ(setting->listHistoryItems(true).size(), 2u);

    // The old folders are gone, the old cache folder and its "Korvane" parent with them.
    EXPECT_FALSE(pathExists(oldCache));
    EXPECT_FALSE(pathExists(root.file(L"旧目录\\Korvane")));
    // The folder the user picked stays, even when empty; only the Korvane\Cache part below it is
    // taken away.
    EXPECT_TRUE(pathExists(root.file(L"旧目录")));
    std::wstring backup = setting->localPath() + L".cache-move.bak";
    EXPECT_EQ(Nimb::decodeText(TestUtil::readFileBytes(backup).data(), TestUtil::readFileBytes(backup).size()), before);
}

TEST_F(CacheFolder, FileIconsFollowTheCacheFolder) {
    // The icon is named after the extension, not the file: a.pdf gives v1_extpdf.png.
    EXPECT_EQ(cachedFileIconPath(L"C:\\docs\\a.pdf", false), cacheDir() + L"\\Misc\\IconCache\\v1_extpdf.png");
    ASSERT_TRUE(setting->setCacheDir(root.file(L"Moved")));
    const std::wstring moved = root.file(L"Moved\\Korvane\\Cache");
    // The folder has to be looked up again on each call. A path remembered from the first call
    // would point to the old cache and could create it anew.
    EXPECT_EQ(cachedFileIconPath(L"C:\\docs\\b.txt", false), moved + L"\\Misc\\IconCache\\v1_exttxt.png");
    EXPECT_TRUE(pathExists(moved + L"\\Misc\\IconCache\\v1_extpdf.png"));  // moved with the cache
    EXPECT_FALSE(pathExists(cacheDir())) << "the old cache folder came back";
}

TEST_F(CacheFolder, OnlyWhatWasCopiedIsRemoved) {
    std::wstring dir = root.file(L"src");
    std::wstring a = makeFile(dir + L"\\a.txt"), b = makeFile(dir + L"\\b.txt"), c = makeFile(dir + L"\\sub\\c.txt");
    // The list holds source paths and is matched without regard to case, as the lower-case entry
    // for c.txt shows. A folder goes only once it is empty: sub does, while b.txt keeps its
    // parent.
    removeCopiedTree(dir, {a, Nimb::toLower(c)});
    EXPECT_FALSE(pathExists(a));
    EXPECT_FALSE(pathExists(c));
    EXPECT_FALSE(pathExists(dir + L"\\sub"));
    EXPECT_TRUE(pathExists(b));  // never copied: it and its folder stay

    // copyTree lists what it copied; a folder link is not followed and so its target is never touched.
    std::wstring tree = root.file(L"tree"), outside = makeFile(root.file(L"outside\\keep.txt"));
    makeFile(tree + L"\\x\\y.txt", "y");
    // (Wine reports success without making the link; the check then only covers the copy.)
    bool linked = CreateSymbolicLinkW((tree + L"\\link").c_str(), root.file(L"outside").c_str(),
                                      SYMBOLIC_LINK_FLAG_DIRECTORY) &&
                  pathExists(tree + L"\\link");
    std::vector<std::wstring> copied;
    ASSERT_TRUE(copyTree(tree, root.file(L"copy"), &copied));
    // copyTree records the source path of each file, without folders or targets, which is just
    // what removeCopiedTree takes.
    EXPECT_EQ(copied, (std::vector<std::wstring>{tree + L"\\x\\y.txt"}));
    EXPECT_EQ(TestUtil::readFileBytes(root.file(L"copy\\x\\y.txt")), "y");
    removeCopiedTree(tree, copied);
    EXPECT_TRUE(pathExists(outside));
    // Holds in both situations: with a real link the tree still contains it and must exist,
    // without one the tree is empty and must be gone.
    EXPECT_EQ(pathExists(tree), linked);  // the link was skipped, so its folder stays
}

TEST_F(CacheFolder, StartUpMigrationMovesOlderLayouts) {
    std::wstring oldPin = makeFile(dataDir() + L"\\PinHistory\\a.png", "old-a");
    makeFile(dataDir() + L"\\PinHistory\\b.png", "old-b");
    std::wstring existing = makeFile(cacheDir() + L"\\Images\\PinHistory\\b.png", "kept-b");
    std::wstring oldThumb = makeFile(cacheDir() + L"\\Thumb\\h1-1.png", "thumb");
    std::wstring oldClip = makeFile(dataDir() + L"\\Clipboard\\c.png", "clip");
    // The state names the pin file wholly in upper case while the disk has another spelling, so
    // the lookup must ignore case.
    std::wstring upper = Nimb::toLower(oldPin);
    for (auto& ch : upper) ch = towupper(ch);
    // Old paths sit in four places: history items, tags, clipboard items and their "files" arrays.
    // The number 3 among the files checks that an entry which is not a string does no harm.
    JsonObject doc = JsonObject::Parse(
        L"{\"history\":{\"items\":[{\"id\":\"p1\",\"filePath\":\"" + escaped(upper) +
        L"\",\"source\":\"pin\"}],\"tags\":[{\"path\":\"" + escaped(oldClip) +
        L"\",\"tags\":[\"t\"]}]},\"clipboard\":{\"items\":[{\"filePath\":\"" + escaped(oldClip) + L"\",\"files\":[\"" +
        escaped(oldPin) + L"\",3]}]}}");
    ASSERT_TRUE(setting->saveLocal(doc));
    std::string before = TestUtil::readFileBytes(setting->localPath());

    setting->relocateCache();
    std::wstring newPin = cacheDir() + L"\\Images\\PinHistory\\a.png";
    EXPECT_EQ(TestUtil::readFileBytes(newPin), "old-a");
    EXPECT_EQ(TestUtil::readFileBytes(existing), "kept-b");  // the copy already there wins
    EXPECT_EQ(TestUtil::readFileBytes(cacheDir() + L"\\Images\\Thumb\\h1-1.png"), "thumb");
    // The folder is gone although its b.png was not taken over, so the older duplicate is deleted
    // with it.
    EXPECT_FALSE(pathExists(dataDir() + L"\\PinHistory"));
    EXPECT_FALSE(pathExists(cacheDir() + L"\\Thumb"));

    JsonObject local = localOnDisk();
    std::wstring newClip = cacheDir() + L"\\Images\\Clipboard\\c.png";
    auto history = local.GetNamedObject(L"history");
    // Stored as A.PNG, the name comes back as a.png. Swapping the folder prefix alone would have
    // kept the upper-case tail.
    EXPECT_EQ(history.GetNamedArray(L"items").GetObjectAt(0).GetNamedString(L"filePath"), newPin);
    EXPECT_EQ(history.GetNamedArray(L"tags").GetObjectAt(0).GetNamedString(L"path"), newClip);
    auto clip = local.GetNamedObject(L"clipboard").GetNamedArray(L"items").GetObjectAt(0);
    EXPECT_EQ(clip.GetNamedString(L"filePath"), newClip);
    EXPECT_EQ(clip.GetNamedArray(L"files").GetStringAt(0), newPin);
    EXPECT_EQ(TestUtil::readFileBytes(setting->localPath() + L".cache-move.bak"), before);

    // A second start finds no older folder and writes nothing.
    uint64_t stamp = fileStampHash(setting->localPath());
    setting->relocateCache();
    EXPECT_EQ(fileStampHash(setting->localPath()), stamp);
}

TEST(CacheDirFiles, RewritePathPrefixes) {
    TestUtil::TempDir dir;
    std::wstring oldDir = L"C:\\Users\\u\\AppData\\Local\\Korvane\\Cache", newDir = L"D:\\新\\Korvane\\Cache";
    std::wstring dorn = dir.file(L"dorn.json");
    // Holds the old folder twice, once with doubled backslashes as JSON writes it and once with
    // single ones. Both forms must be replaced, each in its own style.
    std::string plain = "{\"img\":\"" + Nimb::toUtf8(escaped(oldDir)) + "\\\\Images\\\\a.png\",\"raw\":\"" +
                        Nimb::toUtf8(oldDir) + "\\b\"}";
    TestUtil::writeFileBytes(dorn, plain);
    // The pair with an empty old prefix must be ignored, as an empty text would match everywhere.
    rewritePathPrefixes(dorn, {{oldDir, newDir}, {L"", L"X"}});
    EXPECT_EQ(TestUtil::readFileBytes(dorn), "{\"img\":\"" + Nimb::toUtf8(escaped(newDir)) +
                                                 "\\\\Images\\\\a.png\",\"raw\":\"" + Nimb::toUtf8(newDir) + "\\b\"}");
    EXPECT_EQ(TestUtil::readFileBytes(dorn + L".cache-move.bak"), plain);
    rewritePathPrefixes(dorn, {{newDir, L"E:\\x"}});
    EXPECT_EQ(TestUtil::readFileBytes(dorn + L".cache-move.bak"), plain);  // never replaced

    // A UTF-16LE file is matched in its text.
    std::wstring wide = dir.file(L"wide.json");
    TestUtil::writeFileBytes(wide, utf16Bytes(L"{\"p\":\"" + escaped(oldDir) + L"\\\\x.png\"}"));
    rewritePathPrefixes(wide, {{oldDir, newDir}});
    // The result keeps its byte order mark and encoding; the file is not turned into UTF-8.
    EXPECT_EQ(TestUtil::readFileBytes(wide), utf16Bytes(L"{\"p\":\"" + escaped(newDir) + L"\\\\x.png\"}"));

    std::string text = "aXbXX";
    bool changed = false;
    // The search must go on behind the inserted text. XX contains X again, so looking at it a
    // second time would never end; here three X become six.
    replaceAllBytes(text, "X", "XX", changed);
    EXPECT_EQ(text, "aXXbXXXX");
    EXPECT_TRUE(changed);
    // Reset by hand so that the true from the first call cannot hide the result. An empty search
    // text and a replacement equal to the original both count as no change.
    changed = false;
    replaceAllBytes(text, "", "y", changed);
    replaceAllBytes(text, "a", "a", changed);
    EXPECT_FALSE(changed);
}

// A prefix matches only if a separator or the end of the path follows it, so Cache2, Cache.bak and
// "Cache old" are other folders and stay. Case is ignored beyond ASCII too: Ä and ä differ in
// their UTF-8 bytes, so folding only A to Z would miss the second case. What follows the prefix is
// kept as it was, including a forward slash.
TEST(CacheDirFiles, PrefixesMatchWholeFoldersInAnyCase) {
    const std::wstring oldDir = L"C:\\Users\\u\\Ärger\\Korvane\\Cache", newDir = L"D:\\N\\Korvane\\Cache";
    struct Case {
        std::wstring stored, want;
    } cases[] = {
        {oldDir + L"\\Images\\a.png", newDir + L"\\Images\\a.png"},
        {L"c:\\users\\U\\ärger\\korvane\\CACHE\\Images\\a.png", newDir + L"\\Images\\a.png"},
        {oldDir, newDir},
        {oldDir + L"/x.png", newDir + L"/x.png"},
        {oldDir + L"2\\Images\\a.png", oldDir + L"2\\Images\\a.png"},
        {oldDir + L".bak\\a.png", oldDir + L".bak\\a.png"},
        {oldDir + L" old\\a.png", oldDir + L" old\\a.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Nimb::toUtf8(c.stored));
        JsonObject doc;
        doc.Insert(L"p", Rt::JsonValue::CreateStringValue(c.stored));
        rewriteJsonPathPrefixes(doc, {{oldDir, newDir}});
        EXPECT_EQ(doc.GetNamedString(L"p"), c.want);

        // The same in a UTF-8 state file, where the path sits with doubled backslashes in a JSON string.
        TestUtil::TempDir dir;
        std::wstring file = dir.file(L"state.json");
        TestUtil::writeFileBytes(file, Nimb::toUtf8(L"{\"p\":\"" + escaped(c.stored) + L"\"}"));
        rewritePathPrefixes(file, {{oldDir, newDir}});
        EXPECT_EQ(TestUtil::readFileBytes(file), Nimb::toUtf8(L"{\"p\":\"" + escaped(c.want) + L"\"}"));
    }
}

// The state is cut off in the middle of an object and cannot be parsed. Moving the files anyway
// would leave its stored paths pointing to the old place with no way to rewrite them, so
// relocateCache must leave the files alone.
TEST_F(CacheFolder, StartUpMigrationLeavesFilesOfAnUnreadableState) {
    std::wstring oldPin = makeFile(dataDir() + L"\\PinHistory\\a.png");
    TestUtil::writeFileBytes(setting->localPath(), "{\"history\":");
    setting->relocateCache();
    EXPECT_TRUE(pathExists(oldPin));
    EXPECT_FALSE(pathExists(cacheDir() + L"\\Images\\PinHistory\\a.png"));

    TestUtil::writeFileBytes(setting->localPath(), "{}");  // empty but sound: the move goes ahead
    setting->relocateCache();
    EXPECT_FALSE(pathExists(oldPin));
    EXPECT_TRUE(pathExists(cacheDir() + L"\\Images\\PinHistory\\a.png"));
}
