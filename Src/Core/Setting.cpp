// The config.json store: where it lives, loading with backup, quarantine and conflict-copy adoption, and
// saving with a three-way merge against changes made by other processes.
#include "Core/Setting.h"

#include <windows.h>
#include <shlobj.h>

#include "Core/ProtectedSettings.h"
#include "Core/SelfTest.h"
#include "Nimb/Host.h"

Setting* Setting::instance = nullptr;
// Held by saveConfig across its comparison, merge and write, so that two threads cannot both merge
// against the same lastConfigText and lose one result.
std::mutex configWriteMutex;

// Used when config.json is missing, unreadable or blank, or malformed with no usable backup.
const wchar_t kDefaultConfigText[] =
    L"{\"common\":{\"autoStart\":true,\"runAsAdmin\":false,\"language\":\"zh-CN\",\"languageAuto\":true,"
    L"\"updateCheckFreq\":0}}";

// Replaceable, so messages can go elsewhere; this default blocks its caller until the box is
// dismissed.
std::function<void(const std::wstring&)> Setting::showMessage = [](const std::wstring& text) {
    MessageBoxW(nullptr, text.c_str(), L"Korvane", MB_OK | MB_ICONWARNING);
};

namespace {
const wchar_t kReadFailedText[] =
    L"config.json 读取失败（文件被占用或没有权限）。\n本次使用默认设置，原文件已保留、不会被覆盖。\n\n"
    L"Could not read config.json. The file was left untouched.";
// kept: the name of the copy, config.json.bad for the first.
std::wstring malformedText(const std::wstring& kept) {
    return L"config.json 格式错误，已备份为 " + kept + L"，本次使用默认设置。\n\n"
           L"config.json is malformed; a backup was kept as " + kept + L".";
}
// A malformed config.json that could not be copied aside; inUse: what this run's settings are, in both languages.
std::wstring leftInPlaceText(const std::wstring& cause, const wchar_t* zhInUse, const wchar_t* enInUse) {
    return L"config.json 格式错误，且无法另存备份（" + cause + L"），所以它原样留在原处，本次运行不会写入它。本次使用" +
           zhInUse + L"，更改的设置不会保存。\n\n"
           L"config.json is malformed and could not be copied aside (" + cause +
           L"), so it was left in place and is not written in this session. " + enInUse + L" are used; changes are not saved.";
}
const wchar_t kWriteFailedText[] =
    L"配置未能写入 config.json（可能被 OneDrive / 杀毒软件临时占用）。\n本次修改可能没有保存，稍后再改任意设置会重新尝试。\n\n"
    L"Could not write config.json (it may be temporarily locked by OneDrive or antivirus).";

Rt::JsonObject defaultConfig() { return Rt::JsonObject::Parse(kDefaultConfigText); }

bool ownsForegroundWindow() {
    HWND foreground = GetForegroundWindow();
    if (!foreground) return false;
    DWORD pid = 0;
    GetWindowThreadProcessId(foreground, &pid);
    return pid == GetCurrentProcessId();
}

bool startsWith(const std::wstring& text, const wchar_t* prefix) { return text.rfind(prefix, 0) == 0; }

// Accepts "config-PC.json", "config (1).json" and "config - Copy.json", but not "config.json"
// itself, where a dot follows the word. The extension is compared without regard to case, the
// beginning with it.
bool isConflictCopyName(const std::wstring& name) {
    if (name.size() < 5 || _wcsicmp(name.c_str() + name.size() - 5, L".json") != 0) return false;
    return startsWith(name, L"config-") || startsWith(name, L"config (") || startsWith(name, L"config - ");
}

// Joins the halves into one number, so that a later time is simply a greater value.
uint64_t fileTimeValue(const FILETIME& t) { return (uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime; }
}  // namespace

Setting::Setting() : Setting(roamingDataDir(), moduleFolder()) {}

// Both steps run while the other members still exist; members are destroyed only after this body.
Setting::~Setting() {
    releaseShortcutHandlers();
    clipboardStore.reset();
}

Setting::Setting(const std::wstring& dataDir, const std::wstring& exeDir) {
    // The toolkit reads the few settings it needs from Setting::instance.
    Nimb::HostHooks& host = Nimb::host();
    // The hooks look up Setting::instance at each call instead of capturing this, so they fall
    // back to a default when no instance is set.
    host.featureBool = [](const wchar_t* key, bool fallback) {
        return Setting::instance && Setting::instance->getFeatureBool(key, fallback);
    };
    host.appTheme = [] { return Setting::instance ? Setting::instance->getAppTheme() : -1; };
    host.dataDir = [](std::wstring& folder) {
        if (!Setting::instance) return false;
        folder = Setting::instance->dataDirPath;
        return true;
    };
    dataDirPath = dataDir;
    configFilePath = configPath(exeDir);
    cacheDirPath = defaultCacheDir();
    // Comes last: loading, and the saving it may start, need the paths set above.
    loadConfig();
}

// A config.json beside the executable wins, but only if it already exists; otherwise the path lies
// in the data folder, whether or not a file is there. Empty when neither place is known.
std::wstring Setting::configPath(const std::wstring& exeDir) const {
    if (!exeDir.empty()) {
        std::wstring beside = exeDir + L"\\config.json";
        if (fileExists(beside)) return beside;
    }
    return dataDirPath.empty() ? std::wstring() : dataDirPath + L"\\config.json";
}

std::wstring Setting::defaultCacheDir() const {
    std::wstring base = knownFolderPath(FOLDERID_LocalAppData);
    if (base.empty()) return dataDirPath + L"\\Korvane\\Cache";
    return base + L"\\Korvane\\Cache";
}

// Picks the settings of this run from the state of the file. A missing file gives the defaults
// without writing anything, a blank one gives them and saves. A file that cannot be read also
// gives the defaults, but sets configReadFailed, which turns saveConfig off so that the user's
// file is not overwritten. A malformed file is copied aside and replaced by the backup or the
// defaults.
void Setting::loadConfig() {
    configDoc = Rt::JsonObject();
    lastConfigText.clear();
    if (!fileExists(configFilePath)) {
        configDoc = defaultConfig();
        return;
    }
    std::wstring text;
    if (!readTextFileWithRetries(configFilePath, text)) {
        configReadFailed = true;
        configDoc = defaultConfig();
        showMessage(kReadFailedText);
        return;
    }
    if (isBlankText(text)) {
        configDoc = defaultConfig();
        saveConfig();
        return;
    }
    Rt::JsonObject parsed;
    if (Rt::JsonObject::TryParse(text, parsed)) {
        configDoc = parsed;
        // The text as read becomes the base against which later saves tell our changes from those
        // of others.
        lastConfigText = text;
        // Before the adoption, which may rewrite config.json: the backup then holds this file's
        // own last good content.
        refreshConfigBackup();
        adoptNewerConflictCopy();
        return;
    }
    std::wstring cause;
    // Must precede the restore, which saves over the malformed file.
    const std::wstring kept = keepDamagedCopy(configFilePath, &cause);
    // Without a copy the malformed file is all there is of those settings: this run never writes it.
    if (kept.empty()) configReadFailed = true;
    // If no copy was kept, configReadFailed is already set and the save inside the restore does
    // nothing; the backup is then used in memory only.
    const bool restored = restoreConfigFromBackup();
    if (!restored) configDoc = defaultConfig();
    if (kept.empty()) showMessage(restored ? leftInPlaceText(cause, L"上次的备份设置", L"The settings of its last backup")
                                       : leftInPlaceText(cause, L"默认设置", L"Default settings"));
    else if (!restored) showMessage(malformedText(fileNameOf(kept)));
}

void Setting::reportDamagedStore(const std::wstring& text) {
    // The lambda takes its own copy of the text, since it may run after the caller has returned.
    // If posting fails, the message is shown at once on the calling thread.
    if (!Nimb::postToUi([text] { showMessage(text); })) showMessage(text);
}

// Called only after config.json has parsed, so malformed text does not replace a good backup. An
// equal backup is not written again; a missing or unreadable one counts as different.
void Setting::refreshConfigBackup() {
    if (configFilePath.empty()) return;
    std::wstring text;
    if (!readTextFile(configFilePath, text)) return;
    std::wstring backup;
    if (!readTextFile(configFilePath + L".bak", backup) || backup != text)
        writeTextFileAtomic(configFilePath + L".bak", text);
}

bool Setting::restoreConfigFromBackup() {
    std::wstring text;
    Rt::JsonObject parsed;
    // A blank or malformed backup is refused before configDoc changes, so the caller can still
    // choose the defaults.
    if (!readTextFile(configFilePath + L".bak", text) || isBlankText(text) || !Rt::JsonObject::TryParse(text, parsed))
        return false;
    configDoc = parsed;
    saveConfig();
    return true;
}

// Replaces the loaded settings with those of the newest conflict copy in the same folder, if one
// is newer than config.json. Any doubt about the copy (unreadable, blank, not JSON, no "common")
// leaves the loaded settings as they are.
void Setting::adoptNewerConflictCopy() {
    if (configFilePath.empty()) return;
    WIN32_FILE_ATTRIBUTE_DATA own;
    if (!GetFileAttributesExW(configFilePath.c_str(), GetFileExInfoStandard, &own)) return;
    // Keeps the trailing separator. For a bare file name npos + 1 wraps to 0, and the search runs
    // in the current folder.
    std::wstring folder = configFilePath.substr(0, configFilePath.find_last_of(L"\\/") + 1);

    // Starting from our own time means only a strictly newer copy can win: with ours at 10:00 and
    // copies at 9:50, 10:05 and 10:20, the last is chosen.
    uint64_t newest = fileTimeValue(own.ftLastWriteTime);
    std::wstring chosen;
    WIN32_FIND_DATAW fd;
    HANDLE find = FindFirstFileW((folder + L"*").c_str(), &fd);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        if (fd.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) continue;
        if (!isConflictCopyName(fd.cFileName)) continue;
        uint64_t time = fileTimeValue(fd.ftLastWriteTime);
        if (time > newest) {
            newest = time;
            chosen = folder + fd.cFileName;
        }
    } while (FindNextFileW(find, &fd));
    FindClose(find);
    if (chosen.empty()) return;

    std::wstring text;
    Rt::JsonObject parsed;
    if (!readTextFileWithRetries(chosen, text) || isBlankText(text) || !Rt::JsonObject::TryParse(text, parsed) ||
        !parsed.HasKey(L"common"))
        return;
    OutputDebugStringW((L"[Korvane] adopted newer config conflict copy: " + chosen + L"\n").c_str());
    keepProtectedSettings(parsed, configDoc);  // a synchronised copy never moves the components or the elevation
    configDoc = parsed;
    // An empty base makes saveConfig merge: the copy's top-level members replace the file's, and
    // members that only the file has stay. With the old text kept, the file would look unchanged
    // and be overwritten whole, losing those members.
    lastConfigText.clear();
    saveConfig();
}

// Writes configDoc unless it equals the text last seen on disk. If another process has changed the
// file meanwhile, our changes are merged into its content, and the result becomes configDoc as
// well. An unreadable file is not overwritten, and a malformed one only after a copy of it was
// kept.
void Setting::saveConfig() {
    if (configReadFailed || saveSuppressed) return;
    std::wstring text = configDoc.Stringify(), cause;
    {
        // The lock ends with this block, before any message: a message box runs a message loop,
        // which could lead to another save on this thread, and the mutex is not recursive.
        std::unique_lock lock(configWriteMutex);
        if (text == lastConfigText) return;
        bool readable = true;
        if (fileExists(configFilePath)) {
            std::wstring disk;
            Rt::JsonObject diskDoc;
            if (!readTextFile(configFilePath, disk)) {
                // The content is unknown, so writing could destroy another writer's changes; the
                // save falls through to the warning.
                readable = false;
            } else if (disk == lastConfigText) {
                // Nobody else changed the file: write ours.
            } else if (!Rt::JsonObject::TryParse(disk, diskDoc)) {
                if (keepDamagedCopy(configFilePath, &cause).empty()) readable = false;
            } else {
                // Another writer changed the file since we last saw it: apply only our own changes to it.
                Rt::JsonObject base;
                // With no usable base nothing counts as deleted by us, and each of our members
                // counts as new and is put over the file's.
                if (!lastConfigText.empty() && !Rt::JsonObject::TryParse(lastConfigText, base)) base = Rt::JsonObject();
                threeWayMerge(diskDoc, base, configDoc);
                // Memory takes over the other writer's changes too; otherwise the next save would
                // see them as deleted or changed back by us.
                configDoc = diskDoc;
                text = diskDoc.Stringify();
                // The file already holds everything we wanted, so it is only remembered as the new
                // base.
                if (text == disk) {
                    lastConfigText = disk;
                    return;
                }
            }
        }
        if (readable && writeTextFileAtomic(configFilePath, text)) {
            // Set only after a successful write. After a failure the old base stays, so the next
            // call still sees a difference and tries again.
            lastConfigText = text;
            return;
        }
    }
    if (!cause.empty()) {
        // Malformed by another writer and no copy could be kept: left as it is for the rest of this run.
        configReadFailed = true;
        showMessage(leftInPlaceText(cause, L"当前的设置", L"The current settings"));
        return;
    }
    if (!configWriteWarned && ownsForegroundWindow()) {
        // The warning is shown once, and marked only when shown: a failure while another program
        // is in front does not use it up.
        configWriteWarned = true;
        showMessage(kWriteFailedText);
    }
}

// Applies to target what changed from base to ours. With base {a:1,b:2}, ours {a:3} and target
// {a:1,b:2,c:4}, b is removed, a becomes 3 and c stays, giving {a:3,c:4}. Where both sides changed
// the same plain value, ours wins; a member we deleted goes even if the other writer changed it.
void threeWayMerge(Rt::JsonObject& target, const Rt::JsonObject& base, const Rt::JsonObject& ours) {
    std::vector<std::wstring> deleted;
    for (auto& [key, value] : base)
        if (!ours.HasKey(key)) deleted.push_back(key);
    for (auto& key : deleted) target.Remove(key);

    for (auto& [key, value] : ours) {
        const Rt::JsonValue* before = base.find(key);
        if (!before) {
            // New on our side: the whole value goes in, even over one the other writer added under
            // the same key.
            target.Insert(key, value);
        } else if (before->Stringify() == value.Stringify()) {
            // Unchanged by us: the other writer's value (or its deletion) stands.
        } else if (value.ValueType() == Rt::JsonValueType::Object) {
            // Objects are merged member by member, while arrays and plain values are replaced
            // whole. If target no longer has the section, only the members we changed come back:
            // base {a:1,b:2} and ours {a:1,b:3} give {b:3}.
            const Rt::JsonValue* mine = target.find(key);
            Rt::JsonObject sub = mine && mine->ValueType() == Rt::JsonValueType::Object ? mine->GetObject()
                                                                                        : Rt::JsonObject();
            Rt::JsonObject subBase =
                before->ValueType() == Rt::JsonValueType::Object ? before->GetObject() : Rt::JsonObject();
            threeWayMerge(sub, subBase, value.GetObject());
            // Puts the merged section back, which also covers the case where sub began as a new
            // object.
            target.Insert(key, sub);
        } else {
            target.Insert(key, value);
        }
    }
}

void selfTestConfigMerge() {
    auto parse = [](const wchar_t* text) { return Rt::JsonObject::Parse(text); };
    // The other writer's document: it differs from the base only by "other", while ours changes
    // lang and tray and adds toolPin.
    auto merged = parse(LR"({"common":{"lang":"zh","autoStart":true},"features":{"tray":1},"other":"keep"})");
    threeWayMerge(merged, parse(LR"({"common":{"lang":"zh","autoStart":true},"features":{"tray":1}})"),
                  parse(LR"({"common":{"lang":"en","autoStart":true},"features":{"tray":2},"toolPin":{"x":1}})"));
    // Returns the value as JSON text, so a string keeps its quotes; a missing section or key gives
    // an empty text and fails the check.
    auto text = [&](const wchar_t* section, const wchar_t* key) {
        const Rt::JsonValue* s = merged.find(section);
        if (!s || s->ValueType() != Rt::JsonValueType::Object) return std::wstring();
        const Rt::JsonValue* v = s->GetObject().find(key);
        return v ? v->Stringify() : std::wstring();
    };
    const Rt::JsonValue* other = merged.find(L"other");
    selfTestReport(text(L"common", L"lang") == L"\"en\"", L"配置合并 自己改的键生效");
    selfTestReport(text(L"features", L"tray") == L"2", L"配置合并 同键最后写入者赢");
    selfTestReport(other && other->Stringify() == L"\"keep\"", L"配置合并 保留对方/其它键");
    selfTestReport(text(L"toolPin", L"x") == L"1", L"配置合并 新增对象键");

    // "features" is in the base but not in ours, so it counts as deleted; "keep" is missing from
    // the base and must survive.
    auto deleted = parse(LR"({"features":{"a":1},"keep":true})");
    threeWayMerge(deleted, parse(LR"({"features":{"a":1}})"), parse(LR"({"keep":true})"));
    const Rt::JsonValue* keep = deleted.find(L"keep");
    selfTestReport(!deleted.HasKey(L"features") && keep && keep->Stringify() == L"true", L"配置合并 删除的键生效");
}
