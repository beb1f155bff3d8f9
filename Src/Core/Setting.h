#pragma once
// The process-wide configuration and state object: config.json (settings, typed accessors), local.json
// (state kept by the program), the data and cache folders.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Core/TextFile.h"
#include "Nimb/Runtime/Event.h"
#include "Nimb/Runtime/Json.h"

struct sqlite3;

// The query of the clipboard store's paged reads.
struct ClipboardFilter {
    int32_t kind = 0;  // 2 text, 3 image, 4 files; any other value: every type
    std::wstring tag;  // non-empty: items carrying exactly this tag
    bool onlyIds = false;
    std::vector<std::wstring> ids;  // with onlyIds: only these ids (none when empty)
    std::wstring search;            // non-empty: text, file path, file list or tags contain it
    // Instead of the substring test: search is a search key whose characters must occur in order in the text,
    // the file list or the tags; rows of the types in searchTypes pass as well (their kind tag matches).
    bool searchInOrder = false;
    std::vector<std::wstring> searchTypes;
    int64_t createdFrom = 0;        // > 0: createdAt >= this
    int64_t createdTo = 0;          // > 0: createdAt <= this
};


// Serialises Setting::saveConfig (comparison, read-merge-write of config.json, lastConfigText).
extern std::mutex configWriteMutex;
// The lock of local.json, its cached document and the clipboard store: a recursive mutex that also remembers
// whether local.json was present but could not be read during the current hold (from the outermost lock to its
// unlock). Setting::saveLocal writes nothing in such a hold, so a document built on a failed read never replaces
// the file.
class LocalStateMutex {
public:
    void lock() {
        mutex_.lock();
        if (depth_++ == 0) readFailed_ = false;
    }
    bool try_lock() {
        if (!mutex_.try_lock()) return false;
        if (depth_++ == 0) readFailed_ = false;
        return true;
    }
    void unlock() {
        --depth_;
        mutex_.unlock();
    }
    // Only while held.
    bool readFailedInThisHold() const { return readFailed_; }
    void markReadFailed() { readFailed_ = true; }

private:
    std::recursive_mutex mutex_;
    int depth_ = 0;
    bool readFailed_ = false;
};
// Guards local.json, its cached document and the clipboard store. The document that Setting::loadLocal
// returns is the shared cache itself: hold this lock for as long as you read or change it, and hold it across
// a read and the write built on it.
extern LocalStateMutex localStateMutex;

// The document used when config.json is missing, blank, unreadable or malformed without a usable backup.
extern const wchar_t kDefaultConfigText[];

class AppContext;

class Setting {
public:
    // One entry of the history of captures, recordings and pins.
    struct HistoryItem {
        std::wstring id;
        std::wstring filePath;
        std::wstring source;
        int32_t width = 0;
        int32_t height = 0;
        int32_t dur = 0;        // seconds of a recording
        int64_t createdAt = 0;  // ms since 1970-01-01 UTC
        std::wstring text;                // in memory only (clipboard entries listed beside the history)
        std::vector<std::wstring> files;  // in memory only
    };
    // One clipboard history entry (owned by the clipboard store).
    struct ClipboardItem {
        std::wstring id;
        std::wstring type;  // "text", "image", "files", ...
        std::wstring text;
        std::wstring filePath;  // the PNG of an image item
        std::vector<std::wstring> files;
        int32_t width = 0;
        int32_t height = 0;
        int64_t createdAt = 0;  // ms since 1970-01-01 UTC of the last copy
        uint32_t hash = 0;      // FNV-1a of the content; 0 = not computed
        std::vector<std::wstring> tags;
    };

    static Setting* instance;
    // Shows the configuration read and write failures (no owner, warning icon, caption "Korvane"); tests
    // replace it.
    static std::function<void(const std::wstring& text)> showMessage;

    // Loads config.json from beside the executable (portable) or from the roaming data folder.
    Setting();
    // The same with the data folder and the executable's folder given (tests and tools).
    Setting(const std::wstring& dataDir, const std::wstring& exeDir);
    ~Setting();
    Setting(const Setting&) = delete;
    Setting& operator=(const Setting&) = delete;

    std::vector<std::function<void()>> toolbarSizeListeners;

    // The clipboard store of this Setting (Clipboard/ClipboardStore.h): made there on first use, closed with the
    // Setting. What the Setting itself needs of it: the file paths an encrypted store holds follow a cache move.
    class ClipboardStoreLink {
    public:
        virtual ~ClipboardStoreLink() = default;
        // Lets edit change the items of an encrypted store as they are stored (JSON objects, those whose files are
        // missing too) and saves them when it returns true; false when the store is not encrypted.
        virtual bool editEncryptedItems(const std::function<bool(Rt::JsonArray items)>& edit) = 0;
    };
    std::unique_ptr<ClipboardStoreLink> clipboardStore;

    // local.json cache.
    bool localValid = false;
    uint64_t localStamp = 0;
    std::optional<Rt::JsonObject> localDoc;
    // History list cache (rebuilt at most every 1.5 s unless dirty) and the favourite keys, read once.
    std::vector<HistoryItem> historyListCache;
    uint64_t historyListTick = 0;
    bool historyListDirty = true;
    std::vector<std::wstring> favoriteKeys;
    bool favoritesLoaded = false;
    bool localDamageReported = false;  // a damaged local.json was reported in this run
    uint64_t damagedLocalStamp = 0;    // stamp of a damaged local.json that could not be copied aside: never written

    std::wstring dataDirPath;
    std::wstring configFilePath;
    std::wstring cacheDirPath;
    Rt::JsonObject configDoc;
    std::wstring lastConfigText;    // config.json as last loaded or written by this process
    bool configWriteWarned = false;  // the write-failure message was shown in this run
    bool configReadFailed = false;   // config.json could not be read, or malformed could not be kept aside: never written
    bool saveSuppressed = false;     // an imported config.json waits for the restart: this run never writes it
    uint64_t hotkeyRetryTimer = 0;
    uint32_t hotkeyRetryCount = 0;
    bool fullscreenPaused = false;
    bool hotkeysSuspended = false;
    // The App handlers that initShortcutKeys added, removed again by a second call and by the destructor.
    AppContext* shortcutApp = nullptr;
    Rt::EventToken hotkeyToken, showSettingsToken;

    // ---- config.json store
    std::wstring dataDir() const { return dataDirPath; }
    std::wstring configPath(const std::wstring& exeDir) const;
    std::wstring defaultCacheDir() const;
    void saveConfig();
    void refreshConfigBackup();
    bool restoreConfigFromBackup();
    void adoptNewerConflictCopy();

    // ---- sections
    Rt::JsonObject features();
    Rt::JsonObject toolPinSection(const std::wstring& name);

    // ---- "features"
    bool getFeatureBool(const wchar_t* key, bool def);
    int getFeatureInt(const wchar_t* key, int def);
    std::wstring getFeatureString(const wchar_t* key, const std::wstring& def);
    void setFeatureBool(const wchar_t* key, bool value);
    void setFeatureInt(const wchar_t* key, int value);
    void setFeatureString(const wchar_t* key, const std::wstring& value);

    int getCaptureFinishAction();
    int getPinWheelAction();
    void setPinWheelAction(int value);
    int getKeyOverlayPos();
    void setKeyOverlayPos(int value);
    int getMouseTrailEffect();
    void setMouseTrailEffect(unsigned value);
    int getMouseClickEffect();
    uint32_t getMouseHighlightColor();
    int getOcrPackVariant();
    void setOcrPackVariant(int value);
    int getOcrResultMode();
    void setOcrResultMode(int value);
    std::wstring getTranslateSourceLang();
    std::wstring getTranslateTargetLang();
    std::wstring getTranslateMsTone();
    int getAppTheme();
    std::wstring getScreenshotDir();

    uint32_t getPinBorderColor();
    void setPinBorderColor(uint32_t color);
    int getTrayIconStyle();
    uint32_t getTrayCustomColor();
    std::vector<std::wstring> getWindowBlacklist();
    void setWindowBlacklist(const std::vector<std::wstring>& rules);

    // ---- "common"
    bool getLanguageAuto();
    std::wstring getLanguage();
    std::wstring getPluginDir();  // the configured component folder; empty when none
    void setPluginDir(const std::wstring& folder);
    int getUpdateCheckFreq();
    bool getAutoStart();
    bool getRunAsAdmin();
    // ---- autostart (Run value, or the scheduled task "Korvane" when running as administrator)
    void setAutoStart(bool enable);
    void setRunAsAdmin(bool on);
    // Start-up: registers the entry again when the program moved since the last registration.
    void syncAutoStartExe();
    // local.json "state"."autoStartExe": the path of the last registration, empty after a removal.
    void storeAutoStartExe(const std::wstring& exe);

    // ---- "shortcutKey"
    std::wstring getShortcutKey(const std::wstring& command);
    void setShortcutKey(const std::wstring& command, const std::vector<std::wstring>& keyNames);
    bool shortcutKeysAreDefault();
    // ---- global hotkeys (hotkey service)
    void releaseShortcutHandlers();
    void initShortcutKeys();  // once, when the tray is made: command and settings handlers, then applyHotkeys
    void applyHotkeys();      // registers the global hotkeys again (nothing while suspended)
    void unregisterHotkeys();
    void suspendHotkeys(bool suspend);
    // Runs a hotkey command by name (UI thread).
    void runCommand(const std::wstring& name);
    // The quick_pin command (pins).
    void quickPin();

    // ---- "toolPin", "toolDesign", "toolLast"
    int getToolPinInt(const std::wstring& section, const std::wstring& key, int def);
    void setToolPinInt(const std::wstring& section, const std::wstring& key, uint32_t value);
    std::wstring getToolPinString(const std::wstring& section, const std::wstring& key, const std::wstring& def);
    void setToolPinString(const std::wstring& section, const std::wstring& key, const std::wstring& value);
    void removeToolPinKey(const std::wstring& section, const std::wstring& key);
    int getToolDesignInt(const std::wstring& tool, const std::wstring& key, int def);
    void setToolDesignInt(const std::wstring& tool, const std::wstring& key, int value);
    std::wstring getToolDesignString(const std::wstring& tool, const std::wstring& key, const std::wstring& def);
    void setToolDesignString(const std::wstring& tool, const std::wstring& key, const std::wstring& value);
    void setToolLastInt(const std::wstring& tool, const std::wstring& key, int value);

    // Called when "toolbarSize" changes. With a key, added once per key to this Setting: a kind of window that
    // follows the size adds its listener to whichever Setting is current when it makes one.
    void addToolbarSizeListener(std::function<void()> callback, const void* key = nullptr);

    // ---- settings pages at their defaults
    bool basicFeaturesAtDefaults();
    bool recordingFeaturesAtDefaults();
    bool outputFeaturesAtDefaults();
    bool translateFeaturesAtDefaults();
    bool otherFeaturesAtDefaults();

    // ---- start-up clean-ups
    void sanitizeValueTypes();
    void dropLegacyKeys();
    void dropLegacyShortcuts();

    // Tells the user once about a damaged store and what became of it (a message box in Chinese and English), on
    // the UI thread when the App runs, so that no lock is held while it shows.
    void reportDamagedStore(const std::wstring& text);

    // ---- local.json
    std::wstring localPath();
    Rt::JsonObject loadLocal();
    bool saveLocal(const Rt::JsonObject& doc);
    std::wstring getLocalJson(const std::wstring& dottedPath);
    bool setLocalJson(const std::wstring& dottedPath, const std::wstring& jsonText);
    std::wstring getAutoStartExe();
    void migrateLegacyJson(Rt::JsonObject& doc, const std::wstring& fileName, const std::wstring& key, bool& changed);
    // Start-up: takes the older state files and the old keys of "features" into local.json once.
    void mergeLegacyState();
    // A local.json that is no JSON object: kept as local.json.bad (or .bad-2, ... beside earlier copies), replaced by a document whose history is rebuilt
    // from the output folders, and reported once; returns the new document. When no copy can be kept, the file is left
    // as it is and the document lives in memory while that file stays unchanged.
    Rt::JsonObject replaceDamagedLocal();
    bool getLastCaptureRect(int& x, int& y, int& width, int& height);
    void setLastCaptureRect(int x, int y, int width, int height);

    // ---- cache folder (each getter creates its folder when missing)
    std::wstring cacheDir();
    std::wstring thumbDir();           // Images\Thumb
    std::wstring clipboardImageDir();  // Images\Clipboard
    std::wstring pinHistoryDir();      // Images\PinHistory
    std::wstring dornQuickDir();       // Misc\DornQuick
    std::wstring iconCacheDir();       // Misc\IconCache
    // Start-up: the cache folder from features.cacheDir (relative to the data folder), else the default.
    void initCacheDir();
    // Moves the cache to the folder the user chose (made to end in Korvane\Cache); false when refused or a
    // copy failed, with the configuration unchanged.
    bool setCacheDir(const std::wstring& text);
    // Start-up: moves cache files of older layouts into the current one and rewrites their stored paths.
    void relocateCache();

    // ---- history store (local.json "history")
    Rt::JsonObject getHistorySection();
    bool setHistorySection(const Rt::JsonObject& history);
    std::vector<HistoryItem> loadHistoryItems();
    // Entries for the files the program wrote, found on disk: generated names in the screenshot folder (and the
    // sub-folders its name templates make) and the recordings folder, and the pins' images; newest first.
    std::vector<HistoryItem> historyItemsFromFolders();
    std::vector<HistoryItem> listHistoryItems(bool refresh);
    bool isGeneratedFileName(const std::wstring& path);
    std::wstring addHistoryItem(const std::wstring& filePath, int width, int height, const std::wstring& source,
                                const std::vector<uint8_t>& pixels = {});
    std::wstring addRecordingHistoryItem(const std::wstring& filePath, int width, int height,
                                         const std::wstring& source, int durationSeconds,
                                         const std::vector<uint8_t>& cover);
    void ensureFavoritesLoaded();
    bool isFavorite(const HistoryItem& item);
    void setFavorite(const HistoryItem& item, bool on);
    std::vector<std::wstring> getPathTags(const std::wstring& path);
    std::vector<std::vector<std::wstring>> getPathTagsBatch(const std::vector<std::wstring>& paths);
    void setPathTags(const std::wstring& path, const std::vector<std::wstring>& tags);
    void writeThumbnail(const std::wstring& id, int width, int height, const std::vector<uint8_t>& pixels);
    std::wstring ensureThumbnail(const std::wstring& id, const std::wstring& imagePath);
    void applyHistoryRetention();
    void deleteHistoryItem(const std::wstring& id, bool deleteFile);

private:
    void loadConfig();

    std::vector<const void*> toolbarSizeListenerKeys_;
};

// Merges the changes that ours made relative to base into target.
void threeWayMerge(Rt::JsonObject& target, const Rt::JsonObject& base, const Rt::JsonObject& ours);

// The "features" object of a document, or nothing; creates nothing.
std::optional<Rt::JsonObject> findFeaturesSection(const Rt::JsonObject& doc);
Rt::JsonObject getOrCreateToolDesign(Rt::JsonObject& features);
Rt::JsonObject getOrCreateToolLast(Rt::JsonObject& features);
void removeKeyIfWrongType(Rt::JsonObject& object, const std::wstring& key, Rt::JsonValueType type);
// Stores common.language, saves and reloads the language object (on the global Setting).
void applyLanguage(const std::wstring& code);

std::wstring defaultManualSaveFormat();
std::wstring defaultAutoSaveFormat();
std::wstring defaultVideoRecordFormat();
std::wstring defaultFocusWindowSaveFormat();

// Number conversions of hand-editable values: truncation toward zero, clamped to the target range.
int clampToInt32(double value);
int64_t clampToInt64(double value);
// A colour number: truncated to 64 bits, low 32 bits kept.
uint32_t colorFromNumber(double value);

// Stamp of a file from its last-write time and size; 0 when it cannot be queried.
uint64_t fileStampHash(const std::wstring& path);
std::vector<std::wstring> splitDottedPath(const std::wstring& path);
// The text of local.json: empty when the file is missing; false when it is present but cannot be read, after
// retries (none once a read failed in the current hold of localStateMutex).
bool readLocalText(const std::wstring& path, std::wstring& text);

// True when the process runs as the built-in Administrator account (application object).
bool isBuiltinAdministrator();
// The global hotkey commands; the numbers are their system hotkey ids.
enum class HotkeyCommandId {
    None = 0,  // an empty or unknown name
    Capture = 100,
    CaptureFullscreen = 101,
    CaptureFocusedWindow = 102,
    FullscreenCanvas = 103,
    Record = 104,
    TogglePins = 105,
    ShowMain = 106,
    OpenScreenshotDir = 107,
    OpenHistory = 108,
    CaptureRepeat = 109,
    QuickPin = 110,
    DornQuickHang = 111,
    DornToggle = 112,
    MakeCollage = 113,
    RestorePin = 114,
    OpenClipboard = 115,
    QuickTranslate = 116,
};
// The 17 global hotkey command names, in registration order, with their ids.
struct HotkeyCommand {
    const wchar_t* name;
    HotkeyCommandId id;
};
extern const HotkeyCommand hotkeyCommands[17];
// The command of a hotkey command name; None for an unknown one.
HotkeyCommandId hotkeyCommandIdFromName(std::wstring_view name);
