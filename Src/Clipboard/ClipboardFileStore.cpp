// The file stores of the clipboard history (the encrypted local.fow and the legacy "clipboard" section of
// local.json), which store is active, and the switch of encryption with its migration of the items.
#include "Clipboard/ClipboardStore.h"
#include "Clipboard/FowStore.h"
#include "Core/Log.h"
#include "Core/Setting.h"
#include "Core/TextFile.h"

using Rt::JsonObject;
using Rt::JsonValue;
using Rt::JsonValueType;

namespace {

void cacheFileStoreList(ClipboardStore& s, ClipItems items, bool fromFow, uint64_t stamp) {
    sortClipboardItems(items);
    s.clipboardCache = std::move(items);
    s.clipboardCacheFromFow = fromFow && stamp != 0;
    s.clipboardFowStamp = fromFow ? stamp : 0;
    s.clipboardCacheFromJson = !fromFow && stamp != 0;
    s.clipboardJsonStamp = fromFow ? 0 : stamp;
    ++s.clipboardChangeCount;
}

}  // namespace

ClipItems loadClipboardFileStore(ClipboardStore& s) {
    std::wstring fow = s.localFowPath();
    if (fileExists(fow)) {
        // The stamp is taken before reading and again afterwards. Only when both agree is the list
        // cached, because a file changed in between may not match what was read.
        uint64_t stamp = fileStampHash(fow);
        {
            std::lock_guard lock(localStateMutex);
            if (s.clipboardCacheFromFow && stamp != 0 && stamp == s.clipboardFowStamp) {
                s.clipboardFowUnreadable = false;
                return s.clipboardCache;
            }
        }
        ClipItems items;
        std::wstring error;
        if (!s.readClipboardFow(items, error)) {
            Log::write(Log::clipboard, L"local.fow unreadable: " + error);
            {
                std::lock_guard lock(localStateMutex);
                s.clipboardCacheFromFow = false;
                s.clipboardFowStamp = 0;
                // The cache is emptied so that items from an earlier read are not shown as the
                // content of a file that cannot be read now.
                s.clipboardCache.clear();
                ++s.clipboardChangeCount;
            }
            // writeClipboardFileStore refuses to write while this is set, so the empty list
            // returned here cannot be saved over the file.
            s.clipboardFowUnreadable = true;
            return {};
        }
        sortClipboardItems(items);
        uint64_t after = fileStampHash(fow);
        {
            std::lock_guard lock(localStateMutex);
            if (after == stamp && after != 0) {
                s.clipboardCache = items;
                s.clipboardFowStamp = after;
                s.clipboardCacheFromFow = true;
                ++s.clipboardChangeCount;
            }
        }
        s.clipboardFowUnreadable = false;
        return items;
    }
    s.clipboardFowUnreadable = false;
    // One hold covers the stamp, the load and the question whether the read failed, so all three
    // concern the same state of local.json.
    std::lock_guard lock(localStateMutex);
    uint64_t stamp = fileStampHash(s.setting.localPath());
    if (s.clipboardCacheFromJson && stamp != 0 && stamp == s.clipboardJsonStamp) return s.clipboardCache;
    ClipItems items;
    JsonObject doc = s.setting.loadLocal();
    // A list built on a local.json that could not be read is never cached nor written back.
    s.clipboardJsonUnread = localStateMutex.readFailedInThisHold();
    if (s.clipboardJsonUnread) return {};
    const JsonValue* section = doc.find(L"clipboard");
    if (section && section->ValueType() == JsonValueType::Object) {
        const JsonValue* array = section->GetObject().find(L"items");
        if (array && array->ValueType() == JsonValueType::Array) items = readClipboardItemsJson(array->GetArray());
    }
    cacheFileStoreList(s, items, false, stamp);
    // items was moved into the cache and sorted there, so the cached list is the one to return.
    return s.clipboardCache;
}

std::wstring ClipboardStore::localFowPath() { return setting.dataDirPath + L"\\local.fow"; }

bool ClipboardStore::isClipboardEncrypted() {
    // The file alone is enough, so an existing local.fow stays in charge even if the setting is
    // off. The setting alone means that the first write will create the file.
    return fileExists(localFowPath()) || setting.getFeatureBool(L"clipboardEncrypt", false);
}

bool ClipboardStore::readClipboardFow(ClipItems& items, std::wstring& error) {
    // Emptied first, so items hold nothing from the caller when the read fails. The cache and the
    // flags are left to the callers.
    items.clear();
    std::wstring text;
    if (FowStore::load(localFowPath(), text, error) != FowStore::LoadResult::Ok) return false;
    JsonObject doc;
    if (!JsonObject::TryParse(text, doc)) {
        error = L"payload is not valid JSON";
        return false;
    }
    const JsonValue* array = doc.find(L"items");
    if (!array || array->ValueType() != JsonValueType::Array) {
        error = L"payload has no items array";
        return false;
    }
    items = readClipboardItemsJson(array->GetArray());
    return true;
}

// The result tells whether the encrypted store is in charge, not whether anything was saved: false
// only when encryption is off, true also when reading, editing or saving did not succeed.
bool ClipboardStore::editEncryptedItems(const std::function<bool(Rt::JsonArray items)>& edit) {
    if (!isClipboardEncrypted()) return false;
    std::lock_guard lock(localStateMutex);
    // The items as stored: a list read through loadClipboardItems leaves out those whose files are not where the
    // items say, and saving it would lose them.
    std::wstring fow = localFowPath(), text, error;
    JsonObject doc;
    FowStore::LoadResult loaded = FowStore::load(fow, text, error);
    if (loaded != FowStore::LoadResult::Ok || !JsonObject::TryParse(text, doc)) {
        if (loaded != FowStore::LoadResult::Missing) Log::write(Log::clipboard, L"local.fow unreadable, left as it is: " + error);
        return true;
    }
    const JsonValue* items = doc.find(L"items");
    // When edit returns false, nothing is written and nobody is notified.
    if (!items || items->ValueType() != JsonValueType::Array || !edit(items->GetArray())) return true;
    if (!FowStore::save(fow, doc.Stringify(), error)) {
        Log::write(Log::clipboard, L"write local.fow failed: " + error);
        return true;
    }
    // The cache is reset before the notification, so that listeners who load the list again do not
    // get the former one.
    resetClipboardCache();
    notifyClipboardChanged();
    return true;
}

bool ClipboardStore::writeClipboardFow(const ClipItems& items, std::wstring& error) {
    std::wstring fow = localFowPath();
    if (!FowStore::save(fow, clipboardItemsDocument(items).Stringify(), error)) return false;
    std::lock_guard lock(localStateMutex);
    // The stamp is taken after the save, so the next load recognises this write and answers from
    // the cache.
    cacheFileStoreList(*this, items, true, fileStampHash(fow));
    clipboardFowUnreadable = false;
    return true;
}

bool ClipboardStore::writeLegacyClipboardSection(const ClipItems& items) {
    std::lock_guard lock(localStateMutex);
    // After a failed read the content of local.json is unknown, and saving would replace it with a
    // document that lacks it.
    if (clipboardJsonUnread) return false;
    // The whole document is loaded and only this section replaced, so the other settings in the
    // file are kept.
    JsonObject doc = setting.loadLocal();
    doc.Insert(L"clipboard", clipboardItemsDocument(items));
    if (!setting.saveLocal(doc)) return false;
    cacheFileStoreList(*this, items, false, fileStampHash(setting.localPath()));
    return true;
}

bool ClipboardStore::stripLegacyClipboardSection() {
    std::lock_guard lock(localStateMutex);
    JsonObject doc = setting.loadLocal();
    // A missing section counts as success, so the call can be repeated.
    if (!doc.HasKey(L"clipboard")) return true;
    doc.Remove(L"clipboard");
    return setting.saveLocal(doc);
}

bool ClipboardStore::writeClipboardFileStore(const ClipItems& items) {
    std::lock_guard lock(localStateMutex);
    if (!isClipboardEncrypted()) return writeLegacyClipboardSection(items);
    if (clipboardFowUnreadable) {
        Log::write(Log::clipboard, L"local.fow is unreadable; refuse to overwrite");
        return false;
    }
    std::wstring error;
    // The cache did not come from the present file, so the file is read once to prove that it can
    // be decrypted before it is overwritten.
    if (fileExists(localFowPath()) && !clipboardCacheFromFow) {
        ClipItems ignored;
        if (!readClipboardFow(ignored, error)) {
            clipboardFowUnreadable = true;
            Log::write(Log::clipboard, L"local.fow unreadable, refuse to overwrite: " + error);
            return false;
        }
    }
    if (!writeClipboardFow(items, error)) {
        Log::write(Log::clipboard, L"write local.fow failed: " + error);
        return false;
    }
    // The flag is set only after a successful removal, so a failed one is tried again at the next
    // encrypted write.
    if (!legacyClipboardStripped && stripLegacyClipboardSection()) legacyClipboardStripped = true;
    return true;
}

// ---- the switch

namespace {

// After a successful switch on: the plain copies of the history that remain are removed.
void dropPlainClipboardCopies(ClipboardStore& s) {
    DeleteFileW((s.setting.dataDir() + L"\\clipboard.json").c_str());
    DeleteFileW((s.setting.localPath() + L".bak-clipdb").c_str());
    // The configuration is saved only when there was an entry to remove.
    if (auto features = findFeaturesSection(s.setting.configDoc); features && features->HasKey(L"clipboard")) {
        features->Remove(L"clipboard");
        s.setting.saveConfig();
    }
}

bool switchOn(ClipboardStore& s, std::wstring& error) {
    ClipItems items;
    // An existing local.fow is taken as the history; it only has to be readable, and no other
    // items are merged into it.
    if (fileExists(s.localFowPath())) {
        if (!s.readClipboardFow(items, error)) {
            error = L"local.fow unreadable: " + error;
            s.clipboardFowUnreadable = true;
            return false;
        }
    } else {
        items = s.loadClipboardItems();
        if (!s.writeClipboardFow(items, error)) return false;
        ClipItems check;
        std::wstring readError;
        // The new file is read back before any plain copy is removed. If 120 items were written
        // and 119 come back, the file is deleted and the plain store stays in use.
        if (!s.readClipboardFow(check, readError) || check.size() != items.size()) {
            error = L"verify local.fow failed: " + readError;
            DeleteFileW(s.localFowPath().c_str());
            s.resetClipboardCache();
            return false;
        }
    }
    if (!s.stripLegacyClipboardSection()) {
        error = L"cannot strip clipboard from local.json";
        return false;
    }
    s.legacyClipboardStripped = true;
    dropPlainClipboardCopies(s);
    s.setting.setFeatureBool(L"clipboardEncrypt", true);
    // The database goes last, when local.fow has been read successfully.
    s.deleteClipboardDbFiles();
    return true;
}

bool switchOff(ClipboardStore& s, std::wstring& error) {
    if (fileExists(s.localFowPath())) {
        ClipItems items;
        if (!s.readClipboardFow(items, error)) {
            error = L"cannot decrypt local.fow: " + error;
            return false;
        }
        // The plain section is written before local.fow is deleted, so the items exist in at least
        // one file throughout.
        if (!s.writeLegacyClipboardSection(items)) {
            error = L"write local.json failed";
            return false;
        }
        DeleteFileW(s.localFowPath().c_str());
        // Checked by looking for the file, because one that remains would keep
        // isClipboardEncrypted true whatever the setting says.
        if (fileExists(s.localFowPath())) {
            error = L"remove local.fow failed";
            return false;
        }
        // The section is stripped only after the database holds the rows. If the database cannot
        // be used, the items stay in local.json.
        if (s.openClipboardDb() && s.dbReplaceAllClipboardItems(items)) {
            execSql(s.clipboardDb, "INSERT OR REPLACE INTO meta(k,v) VALUES('migrated','1');");
            s.stripLegacyClipboardSection();
        }
        // The cache was last filled from the json section, so clearing this makes the next use
        // read the database.
        s.clipboardDbLoaded = false;
        s.resetClipboardCache();
        s.clipboardFowUnreadable = false;
    }
    s.setting.setFeatureBool(L"clipboardEncrypt", false);
    return true;
}

}  // namespace

bool ClipboardStore::setClipboardEncrypt(bool on, std::wstring& error) {
    // Held for the whole switch, so other threads that take this lock do not meet a state between
    // the two stores.
    std::lock_guard lock(localStateMutex);
    error.clear();
    return on ? switchOn(*this, error) : switchOff(*this, error);
}
