/*
 * Runs the history store against a temporary settings folder: the tests create real files, change
 * the history through the shared setting object, then read local.json back from disk, so they
 * check what was saved and not only what is held in memory. Entries come either from the add calls
 * or, where an id or a date matters, from JSON built by hand and put straight into the history
 * section. The helpers for thumbnails, names and paths are tested without that folder. Later tests
 * make local.json unreadable or damaged and check that no history is lost. Hooks installed by a
 * test refer to its local variables and so must be removed before it ends.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <regex>
#include <thread>

#include "Core/HistoryStore.h"
#include "Core/ImageFile.h"
#include "CoreTestSupport.h"
#include "Nimb/Util.h"
#include "TempSetting.h"

using Rt::JsonObject;

namespace {

// Midnight UTC on 1 January 2000 in milliseconds since 1970, the unit of createdAt. It is old
// enough to be past a retention limit of zero days.
constexpr int64_t kYear2000Ms = 946684800000LL;

// Four bytes per pixel, all of the same value, so averaging any group of pixels must give that
// value again. The cast comes first so that the product is computed in size_t and not in int.
std::vector<uint8_t> solidPixels(int width, int height, uint8_t value) {
    return std::vector<uint8_t>(size_t(width) * height * 4, value);
}

// Gives an existing file the same old creation, access and write time. OPEN_EXISTING means the
// file must be made first, and the right to write attributes is enough for SetFileTime.
void setOldFileTime(const std::wstring& path) {
    HANDLE f = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    FILETIME old{0xD53E8000, 0x01BF53EB};  // 2000-01-01
    SetFileTime(f, &old, &old, &old);
    CloseHandle(f);
}

// Builds the JSON text of one history entry, with a fixed size of 10x10. JSON numbers are doubles,
// which hold millisecond times exactly because they lie far below 2^53.
std::string item(const std::wstring& id, const std::wstring& path, const std::string& source, int64_t createdAt) {
    JsonObject o;
    o.Insert(L"id", Rt::JsonValue::CreateStringValue(id));
    o.Insert(L"filePath", Rt::JsonValue::CreateStringValue(path));
    o.Insert(L"source", Rt::JsonValue::CreateStringValue(Nimb::fromUtf8(source)));
    o.Insert(L"width", Rt::JsonValue::CreateNumberValue(10));
    o.Insert(L"height", Rt::JsonValue::CreateNumberValue(10));
    o.Insert(L"createdAt", Rt::JsonValue::CreateNumberValue(double(createdAt)));
    return Nimb::toUtf8(o.Stringify());
}

// Keeps the order of the stored array, so comparing the result with a list also checks the order
// of the entries.
std::vector<std::wstring> storedPaths(const JsonObject& local) {
    std::vector<std::wstring> out;
    for (const auto& v : local.GetNamedObject(L"history").GetNamedArray(L"items"))
        out.push_back(v.GetObject().GetNamedString(L"filePath"));
    return out;
}

}  // namespace

class HistoryStore : public TempSettingTest {
protected:
    // Puts a hand-written history section in place without the add calls, which choose the id and
    // the time themselves.
    void storeHistory(const std::string& json) {
        setting->setHistorySection(JsonObject::Parse(Nimb::fromUtf8(json)));
    }
};

TEST_F(HistoryStore, AddingWritesNewestFirstWithThumbnail) {
    std::wstring a = makeFile(shotDir() + L"\\a.png"), b = makeFile(shotDir() + L"\\b.png");
    // The empty source is stored as "capture" for a plain add. The 4000x1000 picture is scaled by
    // 512/4000, so its thumbnail should be 512 wide and 1000 * 0.128 = 128 high.
    std::wstring idA = setting->addHistoryItem(a, 4000, 1000, L"", solidPixels(4000, 1000, 200));
    std::wstring idB = setting->addHistoryItem(b, 300, 200, L"long", solidPixels(300, 200, 90));
    ASSERT_FALSE(idA.empty());
    EXPECT_NE(idA, idB);
    // The two ids must differ even if both adds fall into the same millisecond. The form is an h,
    // thirteen digits, a dash and a further number.
    EXPECT_TRUE(std::regex_match(Nimb::toUtf8(idA), std::regex("h[0-9]{13}-[0-9]+")));
    // A file that does not exist gives an empty id and no entry; the count of two below confirms
    // that nothing was stored for it.
    EXPECT_EQ(setting->addHistoryItem(shotDir() + L"\\missing.png", 1, 1, L""), L"");

    bool utf16 = false;
    JsonObject local = localOnDisk(&utf16);
    EXPECT_TRUE(utf16);
    auto items = local.GetNamedObject(L"history").GetNamedArray(L"items");
    ASSERT_EQ(items.Size(), 2u);
    JsonObject newest = items.GetObjectAt(0), older = items.GetObjectAt(1);
    EXPECT_EQ(newest.GetNamedString(L"id"), idB);
    EXPECT_EQ(newest.GetNamedString(L"filePath"), b);
    EXPECT_EQ(newest.GetNamedString(L"source"), L"long");
    EXPECT_EQ(older.GetNamedString(L"source"), L"capture");
    EXPECT_EQ(older.GetNamedNumber(L"width"), 4000);
    EXPECT_EQ(older.GetNamedNumber(L"height"), 1000);
    EXPECT_FALSE(older.HasKey(L"dur"));
    // Equality is allowed because both adds can happen within one millisecond.
    EXPECT_GE(newest.GetNamedNumber(L"createdAt"), older.GetNamedNumber(L"createdAt"));
    // A time in seconds would be about a thousand times smaller, so this bound also checks the
    // unit.
    EXPECT_GT(older.GetNamedNumber(L"createdAt"), 1.7e12);

    // Thumbnails: at most 512 px on the long side, a small image at its own size.
    LoadedImage thumbA = loadImageFile(setting->thumbDir() + L"\\" + idA + L".png");
    LoadedImage thumbB = loadImageFile(setting->thumbDir() + L"\\" + idB + L".png");
    EXPECT_EQ(thumbA.width, 512);
    EXPECT_EQ(thumbA.height, 128);
    EXPECT_EQ(thumbB.width, 300);
    EXPECT_EQ(thumbB.height, 200);
    ASSERT_FALSE(thumbA.pixels.empty());
    // Every source byte was 200, so shrinking must leave 200.
    EXPECT_EQ(thumbA.pixels[0], 200);

    // A recording keeps its duration; adding the same file again replaces its entry.
    std::wstring idR = setting->addRecordingHistoryItem(a, 640, 480, L"", 12, {});
    auto again = localOnDisk().GetNamedObject(L"history").GetNamedArray(L"items");
    // The path of a.png was already stored, so the recording takes over from the old entry: still
    // two entries, now with a new id and in first place.
    ASSERT_EQ(again.Size(), 2u);
    EXPECT_EQ(again.GetObjectAt(0).GetNamedString(L"id"), idR);
    EXPECT_EQ(again.GetObjectAt(0).GetNamedString(L"source"), L"record");
    EXPECT_EQ(again.GetObjectAt(0).GetNamedNumber(L"dur"), 12);
}

TEST(HistoryThumbnail, BoxAverages) {
    // The limit of 512 is inclusive and small pictures are not enlarged. A side never shrinks to
    // nothing: 1025x1 would give a height of about 0.5 and keeps 1. For 513x100 the height of
    // about 99.8 becomes 100.
    struct Case {
        int w, h, wantW, wantH;
    } cases[] = {{4000, 1000, 512, 128}, {300, 200, 300, 200}, {512, 512, 512, 512}, {1025, 1, 512, 1},
                 {1, 3000, 1, 512}, {513, 100, 512, 100}};
    for (const auto& c : cases) {
        int w = 0, h = 0;
        // The temporary pixel vector lives until the end of this statement, long enough for the
        // call to read through its pointer. The last two arguments receive the size of the result.
        auto out = shrinkForThumbnail(solidPixels(c.w, c.h, 7).data(), c.w, c.h, w, h);
        EXPECT_EQ(w, c.wantW) << c.w << "x" << c.h;
        EXPECT_EQ(h, c.wantH) << c.w << "x" << c.h;
        EXPECT_EQ(out.size(), size_t(w) * h * 4);
    }
    // 1024x2 halves: every target pixel averages a 2x2 box, each byte rounded down.
    std::vector<uint8_t> src(1024 * 2 * 4);
    // Columns alternate between 0 and 100, the second row adds 3 and each channel adds its own
    // index. A mix-up of columns, rows or channels would therefore change the average; the largest
    // value is 106, so no byte overflows.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 1024; ++x)
            for (int c = 0; c < 4; ++c) src[(size_t(y) * 1024 + x) * 4 + c] = uint8_t((x % 2) * 100 + y * 3 + c);
    int w = 0, h = 0;
    auto out = shrinkForThumbnail(src.data(), 1024, 2, w, h);
    ASSERT_EQ(w, 512);
    ASSERT_EQ(h, 1);
    // For channel 0 the box holds 0, 100, 3 and 103: the sum 206 divided by 4 is 51.5 and gives
    // 51. Channel 1 has the sum 210 and gives 52.
    for (int c = 0; c < 4; ++c) EXPECT_EQ(out[c], (0 + 100 + 3 + 103 + 4 * c) / 4) << c;
    // A width of zero is answered with an empty buffer.
    EXPECT_TRUE(shrinkForThumbnail(src.data(), 0, 2, w, h).empty());
}

// Reading is lenient and writing is strict: missing or mistyped values get defaults, fractions are
// cut off (20.9 becomes 20), and what is written back has the normal form.
TEST_F(HistoryStore, ItemJsonForm) {
    JsonObject o = JsonObject::Parse(L"{\"id\":\"h1-1\",\"filePath\":\"C:\\\\a.png\",\"width\":\"wide\",\"height\":20.9,"
                                     L"\"createdAt\":1700000000000.7,\"extra\":1}");
    Setting::HistoryItem it = historyItemFromJson(o);
    EXPECT_EQ(it.source, L"capture");  // missing
    EXPECT_EQ(it.width, 0);            // another type counts as missing
    EXPECT_EQ(it.height, 20);
    EXPECT_EQ(it.createdAt, 1700000000000LL);
    // Comparing the text also fixes the order of the keys. The unknown key "extra" does not
    // survive the round trip, and no "dur" appears for an entry that came without one.
    EXPECT_EQ(historyItemToJson(it).Stringify(),
              L"{\"id\":\"h1-1\",\"filePath\":\"C:\\\\a.png\",\"source\":\"capture\",\"width\":0,\"height\":20,"
              L"\"createdAt\":1700000000000}");
}

TEST_F(HistoryStore, FavouritesAndTagsFollowThePath) {
    std::wstring file = makeFile(shotDir() + L"\\Fav.png");
    Setting::HistoryItem stored{L"h1-1", file, L"capture"};
    // A loose file has its path as id. This one names the same file as the stored entry but has
    // another id and another letter case, so only a key made from the path can match the two.
    Setting::HistoryItem loose{file, shotDir() + L"\\FAV.PNG", L"capture"};
    Setting::HistoryItem clip{L"c9", L"", L"clipboard"};
    // Without a path the key falls back to the id, with "clipboard:" for clipboard entries and
    // "history:" for the pin entry below.
    EXPECT_EQ(favoriteKeyOf(clip), L"clipboard:c9");
    EXPECT_EQ(favoriteKeyOf({L"p1", L"", L"pin"}), L"history:p1");

    setting->setFavorite(stored, true);
    setting->setFavorite(clip, true);
    EXPECT_TRUE(setting->isFavorite(loose));  // same file in another letter case
    auto favs = readFavoriteKeys(localOnDisk().GetNamedObject(L"history"));
    EXPECT_EQ(favs, (std::vector<std::wstring>{L"file:" + Nimb::toLower(file), L"clipboard:c9"}));
    // Clearing the mark through the loose item must also clear it for the stored entry, since both
    // share one key.
    setting->setFavorite(loose, false);
    EXPECT_FALSE(setting->isFavorite(stored));

    // The empty tag is dropped, so only "work" and "draft" come back.
    setting->setPathTags(file, {L"work", L"", L"draft"});
    setting->setPathTags(shotDir() + L"\\other.png", {L"x"});
    EXPECT_EQ(setting->getPathTags(shotDir() + L"\\FAV.png"), (std::vector<std::wstring>{L"work", L"draft"}));
    setting->setPathTags(shotDir() + L"\\FAV.PNG", {L"final"});  // replaces, never a second entry
    auto tags = localOnDisk().GetNamedObject(L"history").GetNamedArray(L"tags");
    EXPECT_EQ(tags.Size(), 2u);
    // The batch gives one result per path, in the order asked. An empty path or a file without
    // tags yields an empty list, so positions never shift.
    auto batch = setting->getPathTagsBatch({file, L"", shotDir() + L"\\OTHER.png", L"C:\\none"});
    EXPECT_EQ(batch, (std::vector<std::vector<std::wstring>>{{L"final"}, {}, {L"x"}, {}}));
    // An empty list removes the file's entry from the array altogether; only the one for other.png
    // is left.
    setting->setPathTags(file, {});
    EXPECT_TRUE(setting->getPathTags(file).empty());
    EXPECT_EQ(localOnDisk().GetNamedObject(L"history").GetNamedArray(L"tags").Size(), 1u);
}

// Covers each combination that decides a file's fate: stored or loose, favourite or not, inside or
// outside the pin folder, generated name or the user's own. Only the age limit changes between the
// two runs.
TEST_F(HistoryStore, RetentionKeepsFavourites) {
    std::wstring pinDir = setting->pinHistoryDir();
    std::wstring oldShot = makeFile(shotDir() + L"\\old.png"), favShot = makeFile(shotDir() + L"\\fav.png");
    std::wstring newShot = makeFile(shotDir() + L"\\new.png");
    std::wstring pinInside = makeFile(pinDir + L"\\p1.png"), pinOutside = makeFile(root.file(L"elsewhere\\p2.png"));
    std::wstring looseOld = makeFile(shotDir() + L"\\Korvane_2000-01-01_00-00-00.png");
    std::wstring looseFav = makeFile(shotDir() + L"\\Korvane_2000-01-02_00-00-00.png");
    std::wstring looseMine = makeFile(shotDir() + L"\\holiday.png");
    // Loose files have no createdAt in the history, so their age has to come from the file times.
    for (const auto& f : {looseOld, looseFav, looseMine}) setOldFileTime(f);
    std::wstring oldThumb = makeFile(setting->thumbDir() + L"\\h1-1.png");
    // The entry for new.png is dated one minute ahead of this, so that a limit of zero days still
    // keeps it.
    int64_t now = int64_t(time(nullptr)) * 1000;
    storeHistory("{\"items\":[" + item(L"h1-1", oldShot, "capture", kYear2000Ms) + "," +
                 item(L"h1-2", favShot, "capture", kYear2000Ms) + "," + item(L"h1-3", newShot, "capture", now + 60000) +
                 "," + item(L"p1-1", pinInside, "pin", kYear2000Ms) + "," +
                 item(L"p1-2", pinOutside, "pin", kYear2000Ms) + "]}");
    setting->setFavorite({L"h1-2", favShot, L"capture"}, true);
    setting->setFavorite({looseFav, looseFav, L"capture"}, true);

    // A value of -1 means no limit: all five entries stay, although four of them date from 2000.
    setting->setFeatureInt(L"historyRetentionDays", -1);
    setting->applyHistoryRetention();
    EXPECT_EQ(storedPaths(localOnDisk()).size(), 5u);

    setting->setFeatureInt(L"historyRetentionDays", 0);
    setting->applyHistoryRetention();
    // The entry for fav.png was stored before the one for new.png, yet comes second here: the list
    // is written back newest first. The pin outside the pin folder loses its entry but keeps its
    // file, and the favoured loose file gains no entry.
    EXPECT_EQ(storedPaths(localOnDisk()), (std::vector<std::wstring>{newShot, favShot}));
    EXPECT_FALSE(pathExists(oldShot));
    EXPECT_FALSE(pathExists(oldThumb));
    EXPECT_TRUE(pathExists(favShot));
    EXPECT_FALSE(pathExists(pinInside));
    EXPECT_TRUE(pathExists(pinOutside));  // a pin file elsewhere is never deleted
    // Three things together doom this file: a generated name, an old file time and no favourite
    // mark.
    EXPECT_FALSE(pathExists(looseOld));
    EXPECT_TRUE(pathExists(looseFav));
    EXPECT_TRUE(pathExists(looseMine));  // not a generated name
}

TEST_F(HistoryStore, EntriesOnAnUnreachableDriveSurviveAnAdd) {
    // R: is not mapped; a missing file on a reachable drive is dropped as before.
    std::wstring away = L"R:\\Captures\\away.png", gone = root.file(L"gone.png");
    storeHistory("{\"items\":[" + item(L"h1-1", away, "capture", kYear2000Ms + 2) + "," +
                 item(L"h1-2", gone, "capture", kYear2000Ms + 1) + "]}");
    // These two checks guard the premise. On a machine where R: exists the test stops here instead
    // of failing further down for the wrong reason.
    ASSERT_FALSE(isVolumeReachable(away));
    ASSERT_TRUE(isVolumeReachable(gone));
    EXPECT_TRUE(setting->listHistoryItems(true).empty());  // nothing to show while it is away

    // Three operations that could drop entries run in turn: an add, a retention run with zero days
    // and the deletion of an unknown id. The entry for gone.png goes because its drive is there
    // and the file is not, and n.png falls to the zero-day limit. The entry on R: stays, although
    // it is dated 2000.
    setting->addHistoryItem(makeFile(shotDir() + L"\\n.png"), 1, 1, L"");
    setting->setFeatureInt(L"historyRetentionDays", 0);
    setting->applyHistoryRetention();
    setting->deleteHistoryItem(L"h-none", false);
    EXPECT_EQ(storedPaths(localOnDisk()), (std::vector<std::wstring>{away}));
}

TEST_F(HistoryStore, ListingMergesLooseFiles) {
    std::wstring stored = makeFile(shotDir() + L"\\Korvane_auto_1.png");
    makeFile(shotDir() + L"\\Korvane_2.png");
    makeFile(shotDir() + L"\\clip.MP4");
    makeFile(shotDir() + L"\\notes.txt");
    makeFile(shotDir() + L"\\sub\\deep.png");
    std::wstring recDir = root.file(L"rec");
    makeFile(recDir + L"\\Korvane_Video_1.gif");
    setting->setFeatureString(L"recordDir", recDir);
    // The entry spells the path in capitals while the file on disk does not. If the merge compared
    // letter case, the picture would be listed twice.
    storeHistory("{\"items\":[" + item(L"h1-1", shotDir() + L"\\KORVANE_AUTO_1.PNG", "capture", kYear2000Ms) + "]}");

    auto items = setting->listHistoryItems(true);
    // The keys are in lower case because the listing may give the path as stored or as found on
    // disk.
    std::map<std::wstring, std::pair<std::wstring, std::wstring>> byName;  // file name -> (id, source)
    for (const auto& it : items) byName[Nimb::toLower(it.filePath.substr(it.filePath.find_last_of(L'\\') + 1))] = {it.id, it.source};
    // Four results: the stored picture, Korvane_2.png, clip.MP4 and the gif from the recording
    // folder. The text file and the picture in the sub-folder are not listed.
    ASSERT_EQ(items.size(), 4u);
    // The entry was stored as "capture" but is listed as "autosave", while it keeps its stored id.
    EXPECT_EQ(byName[L"korvane_auto_1.png"], (std::pair<std::wstring, std::wstring>{L"h1-1", L"autosave"}));
    EXPECT_EQ(byName[L"korvane_2.png"].second, L"capture");
    EXPECT_EQ(byName[L"clip.mp4"].second, L"record");
    EXPECT_EQ(byName[L"korvane_video_1.gif"].second, L"record");
    EXPECT_EQ(byName[L"korvane_2.png"].first, shotDir() + L"\\Korvane_2.png");  // a loose file's id is its path
    // The stored entry dates from 2000 and the loose files were made just now, so it sorts to the
    // end.
    EXPECT_EQ(items.back().id, L"h1-1");  // oldest last
    // Only the file name counts, in any letter case and any folder. A folder called korvane does
    // not make shot.png a generated file.
    EXPECT_TRUE(setting->isGeneratedFileName(L"C:\\x\\korvane_video_9.mp4"));
    EXPECT_FALSE(setting->isGeneratedFileName(L"C:\\korvane\\shot.png"));
}

TEST_F(HistoryStore, DeletingRemovesEntryFileThumbnailAndFavourite) {
    std::wstring file = makeFile(shotDir() + L"\\a.png");
    std::wstring id = setting->addHistoryItem(file, 2, 2, L"", solidPixels(2, 2, 1));
    std::wstring thumb = setting->thumbDir() + L"\\" + id + L".png";
    // Makes sure that the thumbnail exists first; otherwise its absence after the deletion would
    // prove nothing.
    ASSERT_TRUE(pathExists(thumb));
    setting->setFavorite({id, file, L"capture"}, true);
    // With true as second argument the file itself goes too, along with the entry, the thumbnail
    // and the favourite mark.
    setting->deleteHistoryItem(id, true);
    EXPECT_FALSE(pathExists(file));
    EXPECT_FALSE(pathExists(thumb));
    EXPECT_TRUE(storedPaths(localOnDisk()).empty());
    EXPECT_TRUE(readFavoriteKeys(localOnDisk().GetNamedObject(L"history")).empty());

    // A loose file: its id is its path.
    std::wstring loose = makeFile(shotDir() + L"\\b.png");
    setting->setFavorite({loose, loose, L"capture"}, true);
    // There is no stored entry to find here, so the path given as id must be enough to remove both
    // the file and its favourite mark.
    setting->deleteHistoryItem(loose, true);
    EXPECT_FALSE(pathExists(loose));
    EXPECT_FALSE(setting->isFavorite({loose, loose, L"capture"}));
}

TEST_F(HistoryStore, FilesAreRecycledWithoutHoldingTheStateLock) {
    // The screenshot folder is no cache folder: its files go to the Recycle Bin.
    std::wstring file = makeFile(shotDir() + L"\\a.png");
    std::wstring id = setting->addHistoryItem(file, 2, 2, L"", solidPixels(2, 2, 1));
    std::wstring loose = makeFile(shotDir() + L"\\Korvane_2000-01-01_00-00-00.png");
    setOldFileTime(loose);
    std::vector<std::wstring> recycled;
    int lockedOut = 0;
    // The lock is tried from another thread because the thread that runs the hook may be the
    // owner, and an owner's own try_lock tells nothing reliable. Joining at once keeps the counter
    // free of races and finishes the check before the file is recycled.
    beforeRecycleHook = [&](const std::wstring& path) {
        recycled.push_back(path);
        std::thread([&] {
            if (localStateMutex.try_lock()) localStateMutex.unlock();
            else ++lockedOut;
        }).join();
    };
    setting->deleteHistoryItem(id, true);
    setting->setFeatureInt(L"historyRetentionDays", 0);
    setting->applyHistoryRetention();
    // The hook refers to local variables of this test and must not outlive them.
    beforeRecycleHook = nullptr;
    // First the file of the deleted entry, then the old loose file found by the retention run. The
    // deleted entry's thumbnail does not pass through this hook.
    EXPECT_EQ(recycled, (std::vector<std::wstring>{file, loose}));
    EXPECT_EQ(lockedOut, 0) << "the state lock was held";
    EXPECT_FALSE(pathExists(file));
    EXPECT_FALSE(pathExists(loose));
}

TEST_F(HistoryStore, EnsureThumbnail) {
    std::wstring image = shotDir() + L"\\pic.png";
    // A real picture is needed here, as the thumbnail is made by reading it: 1200x600 shrinks to
    // 512 wide.
    ASSERT_TRUE(saveImageFile(image, 1200, 600, solidPixels(1200, 600, 50).data(), 0));
    std::wstring thumb = setting->ensureThumbnail(L"h5-1", image);
    EXPECT_EQ(thumb, setting->thumbDir() + L"\\h5-1.png");
    EXPECT_EQ(loadImageFile(thumb).width, 512);
    // The image path is wrong on purpose: getting the same thumbnail back shows that an existing
    // one is returned without reading the source.
    EXPECT_EQ(setting->ensureThumbnail(L"h5-1", L"C:\\does-not-matter.png"), thumb);  // made once
    EXPECT_EQ(setting->ensureThumbnail(image, image), L"");                             // loose files get none
    EXPECT_EQ(setting->ensureThumbnail(L"h5-2", shotDir() + L"\\none.png"), L"");
    // An id from a hand-edited local.json never names a file outside the thumbnail folder.
    EXPECT_EQ(setting->ensureThumbnail(L"..\\..\\escape", image), L"");
    EXPECT_FALSE(pathExists(setting->thumbDir() + L"\\..\\..\\escape.png"));
}

TEST(HistoryHelpers, NamesAndPaths) {
    // The expected prefix is the text before the first placeholder, without its folder part and in
    // lower case. "Shots/{{YYYY}}/Pic_{{HH}}" is cut to "Shots/", which leaves nothing after the
    // slash, so the result is empty and not "pic_".
    EXPECT_EQ(templateFixedPrefix(L"Korvane_auto_{{YYYY}}"), L"korvane_auto_");
    EXPECT_EQ(templateFixedPrefix(L"Shots/{{YYYY}}/Pic_{{HH}}"), L"");
    EXPECT_EQ(templateFixedPrefix(L"Sub\\Name"), L"name");
    EXPECT_EQ(templateFixedPrefix(L""), L"");
    EXPECT_TRUE(hasExtensionIn(L"a.b\\c.JPEG", kHistoryImageExtensions));
    // The dot belongs to the folder name here, so the file counts as having no extension.
    EXPECT_FALSE(hasExtensionIn(L"a.png\\noext", kHistoryImageExtensions));
    EXPECT_FALSE(hasExtensionIn(L"noext", kHistoryImageExtensions));
    // Letter case, forward slashes and "." parts make no difference. The next two lines show that
    // whole path parts are compared, so b does not contain bc.png, and that a folder does not lie
    // under itself.
    EXPECT_TRUE(isPathUnder(L"C:\\A\\b\\c.png", L"c:/a/./B"));
    EXPECT_FALSE(isPathUnder(L"C:\\A\\bc.png", L"C:\\A\\b"));
    EXPECT_FALSE(isPathUnder(L"C:\\A\\b", L"C:\\A\\b"));
    EXPECT_EQ(fileTimeMs(L"C:\\no\\such\\file"), 0);
}

TEST_F(HistoryStore, HistoryIdResolvesToItsFile) {
    std::wstring file = makeFile(shotDir() + L"\\r.png");
    std::wstring id = setting->addHistoryItem(file, 1, 1, L"");
    // Deleting the file directly, past the store, leaves its entry in place for the id to resolve
    // through.
    DeleteFileW(file.c_str());
    EXPECT_EQ(resolveHistoryPath(id), file);  // also once the file is gone
    EXPECT_EQ(resolveHistoryPath(L"h0-0"), L"");
}

// local.json is held by another program (a scanner, a sync tool) while the program reads it, and let go just before
// a write would replace it: whatever was built on the failed read is not written, and the file keeps all it held.
TEST_F(HistoryStore, LocalJsonThatCouldNotBeReadIsNeverWrittenOver) {
    const std::wstring local = setting->localPath();
    const std::wstring shot = makeFile(shotDir() + L"\\Korvane_a.png"), other = makeFile(shotDir() + L"\\b.png");
    // The next lines put one value of each kind into local.json: an entry, tags, a favourite, a
    // capture area and plug-in state. A write built on an empty document would lose them and show
    // up in the byte comparison.
    const std::wstring id = setting->addHistoryItem(shot, 2, 2, L"");
    setting->setPathTags(shot, {L"kept"});
    setting->setFavorite(setting->loadHistoryItems().at(0), true);
    setting->setLastCaptureRect(1, 2, 3, 4);
    ASSERT_TRUE(setting->setLocalJson(L"plugin.notes", LR"({"n":1})"));
    const std::string before = TestUtil::readFileBytes(local);
    const struct {
        const char* name;
        std::function<void()> write;
    } writers[] = {
        {"add a capture", [&] { setting->addHistoryItem(makeFile(shotDir() + L"\\c.png"), 2, 2, L""); }},
        {"tag a file", [&] { setting->setPathTags(other, {L"new"}); }},
        {"favour an entry", [&] { setting->setFavorite(setting->listHistoryItems(true).back(), true); }},
        {"delete an entry", [&] { setting->deleteHistoryItem(id, false); }},
        {"retention", [&] {
             // The limit is set back to -1 afterwards so that the writers that follow run without
             // one.
             setting->setFeatureInt(L"historyRetentionDays", 0);
             setting->applyHistoryRetention();
             setting->setFeatureInt(L"historyRetentionDays", -1);
         }},
        {"last capture area", [&] { setting->setLastCaptureRect(5, 6, 7, 8); }},
        {"plug-in state", [&] { setting->setLocalJson(L"plugin.notes", LR"({"n":2})"); }},
    };
    CoreTest::QuickReadRetries quick;
    for (const auto& writer : writers) {
        SCOPED_TRACE(writer.name);
        // As after a change by another process: the program reads the file again.
        setting->localValid = false;
        // A share mode of 0 makes each further open of the file fail for as long as this handle is
        // open.
        HANDLE held = CreateFileW(local.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        // The handle is let go only when a temporary file for local.json is about to replace it.
        // If it stayed open, it could block the replacement itself, and the test would pass even
        // though the program had tried to write.
        beforeAtomicReplace = [&](const std::wstring& temp, int) {
            if (temp.rfind(local, 0) == 0 && held != INVALID_HANDLE_VALUE) {
                CloseHandle(held);
                held = INVALID_HANDLE_VALUE;
            }
            return true;
        };
        writer.write();
        beforeAtomicReplace = nullptr;
        // If no write got as far as the hook, the handle is still open here and would keep the
        // next line from reading the file.
        if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
        EXPECT_EQ(TestUtil::readFileBytes(local), before);
    }
    // The deletion and the retention run went through the loop as well, and neither took the
    // picture away.
    EXPECT_TRUE(fileExists(shot));
}

// A read that fails for a moment is tried again: the change lands beside everything the file held.
TEST_F(HistoryStore, LocalJsonHeldForAMomentIsReadAgain) {
    const std::wstring local = setting->localPath();
    const std::wstring shot = makeFile(shotDir() + L"\\a.png");
    setting->addHistoryItem(shot, 2, 2, L"");
    // Makes the store read the file again, so that the next change meets the held file instead of
    // using the copy in memory.
    setting->localValid = false;
    HANDLE held = CreateFileW(local.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    // The handle is captured by value and closed after 300 ms, while the call below is expected to
    // be still retrying its read.
    std::thread release([held] {
        Sleep(300);
        CloseHandle(held);
    });
    setting->setLastCaptureRect(5, 6, 7, 8);
    // A std::thread must be joined before it is destroyed, and the handle has to be closed before
    // the file is read back.
    release.join();
    JsonObject doc = localOnDisk();
    EXPECT_EQ(storedPaths(doc), std::vector<std::wstring>{shot});
    EXPECT_EQ(doc.GetNamedObject(L"state").GetNamedString(L"lastCaptureRect"), L"5,6,7,8");
}

// A damaged local.json is kept aside as local.json.bad and replaced at once by a history rebuilt from the files the
// program wrote (generated names, also in the sub-folders of name templates, recordings and pins); the user is told
// once what happened and where the copy is.
TEST_F(HistoryStore, DamagedLocalJsonIsKeptAsideAndItsHistoryRebuiltFromTheFolders) {
    std::vector<std::wstring> messages;
    // The message function is shared by all Setting objects, so the old one is saved here and put
    // back at the end, before the local list it fills goes away.
    auto savedShow = Setting::showMessage;
    Setting::showMessage = [&](const std::wstring& text) { messages.push_back(text); };
    std::vector<uint8_t> pixels = solidPixels(4, 3, 90);
    const std::wstring capture = shotDir() + L"\\Korvane_2024-05-01_10-00-00.png";
    const std::wstring nested = shotDir() + L"\\2024\\05\\Korvane_2024-05-02_10-00-00.png";
    const std::wstring recording = makeFile(shotDir() + L"\\Korvane_Video_2024-05-03_10-00-00.gif");
    const std::wstring pin = setting->pinHistoryDir() + L"\\pin_4x3.png";
    // Creates the year and month folders; the loop below then saves a real picture over this file.
    makeFile(nested);
    for (const auto& path : {capture, nested, pin}) ASSERT_TRUE(saveImageFile(path, 4, 3, pixels.data(), 0));
    const std::wstring own = makeFile(shotDir() + L"\\holiday.jpg");
    // The lengths are given explicitly because the data contains zero bytes, at which a plain
    // string literal would end.
    const std::string damaged = std::string("\xFF\xFE{\0\"\0h\0", 8) + std::string("\x13\x9a\0\xff garbage", 12);
    TestUtil::writeFileBytes(setting->localPath(), damaged);

    std::vector<Setting::HistoryItem> listed = setting->listHistoryItems(true);
    EXPECT_EQ(TestUtil::readFileBytes(setting->localPath() + L".bad"), damaged);
    JsonObject doc = localOnDisk();
    std::vector<std::wstring> stored = storedPaths(doc);
    // The four files are made almost at once, so their order is left out of the comparison by
    // sorting both sides.
    std::sort(stored.begin(), stored.end());
    std::vector<std::wstring> expected{capture, nested, recording, pin};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(stored, expected);
    for (const auto& item : setting->loadHistoryItems()) {
        SCOPED_TRACE(item.filePath);
        EXPECT_EQ(item.source, item.filePath == pin ? L"pin" : item.filePath == recording ? L"record" : L"capture");
        // The recording was not saved as a 4x3 picture like the others, and its rebuilt entry
        // carries a width of 0.
        EXPECT_EQ(item.width, item.filePath == recording ? 0 : 4);
        EXPECT_FALSE(item.id.empty());
    }
    // The user's own picture stays what it was: a loose file of the folder.
    EXPECT_EQ(listed.size(), 5u);
    // The fifth listed item is holiday.jpg, with its path as id. It was not taken into the rebuilt
    // history, which is why the message speaks of four entries.
    EXPECT_TRUE(std::any_of(listed.begin(), listed.end(), [&](auto& i) { return i.id == own; }));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find(setting->localPath() + L".bad"), std::wstring::npos) << Nimb::toUtf8(messages[0]);
    EXPECT_NE(messages[0].find(L"4 history entries were rebuilt"), std::wstring::npos) << Nimb::toUtf8(messages[0]);

    // Started again: the file is whole, nothing more is said.
    Setting again(dataDir(), root.file(L"exe"));
    // The second object works on the same data and cache folders, so it reads the repaired file as
    // a new start of the program would.
    again.cacheDirPath = cacheDir();
    again.mergeLegacyState();
    EXPECT_EQ(again.loadHistoryItems().size(), 4u);
    EXPECT_EQ(messages.size(), 1u);
    Setting::showMessage = savedShow;
}
