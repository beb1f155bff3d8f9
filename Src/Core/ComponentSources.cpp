/*
 * Builds the table of download sources and answers questions from it: service hosts, mirror URLs
 * and whether a file's digest is pinned. The built-in JSON resource is applied first, then the
 * test digests, then the "components" object of the configuration, which may change addresses but
 * not digests. Nothing is cached: each lookup calls componentSources again and so sees the
 * settings of that moment. A file is admitted by hashing its bytes and looking for the result
 * among the table's digests. pluginDir is independent of the table and picks its folder from the
 * settings and the disk.
 */
#include "Core/ComponentSources.h"

#include <windows.h>
#include <bcrypt.h>

#include <algorithm>

#include "Core/Setting.h"
#include "Core/WorkerSettings.h"
#include "Nimb/Files.h"
#include "Nimb/Runtime/Json.h"
#include "Nimb/Util.h"

using Rt::JsonObject;
using Rt::JsonValueType;

std::vector<std::string> testComponentDigests;

// A missing key or a value of another type leaves the target alone, which is what lets apply run a
// second time as an overlay.
static void applyString(const JsonObject& table, const wchar_t* key, std::wstring& target) {
    const Rt::JsonValue* value = table.find(key);
    if (value && value->ValueType() == JsonValueType::String) target = value->GetString();
}

// The text is brought to the form handleSha256 produces, because isKnownComponentFile compares
// whole strings. Anything but 64 hex digits is dropped without a word.
static void addDigest(const std::wstring& text, ComponentSources& sources) {
    std::string hex = Nimb::toUtf8(text);
    std::transform(hex.begin(), hex.end(), hex.begin(), [](char c) { return char(tolower(c)); });
    if (hex.size() == 64 && hex.find_first_not_of("0123456789abcdef") == std::string::npos)
        sources.sha256.push_back(hex);
}

static void addTestDigests(ComponentSources& sources) {
    for (const std::string& digest : testComponentDigests) addDigest(Nimb::fromUtf8(digest), sources);
}

// Lays one table over what sources already holds: strings are replaced, map entries are merged key
// by key, and the mirror list is replaced as a whole.
static void apply(const JsonObject& table, ComponentSources& sources, bool withDigests) {
    applyString(table, L"ppocrBase", sources.ppocrBase);
    applyString(table, L"translateModelBase", sources.translateModelBase);
    applyString(table, L"nugetBase", sources.nugetBase);
    const Rt::JsonValue* runs = table.find(L"translateModelRuns");
    if (runs && runs->ValueType() == JsonValueType::Object)
        for (const auto& [pair, run] : runs->GetObject())
            if (run.ValueType() == JsonValueType::String) sources.translateModelRuns[pair] = run.GetString();
    const Rt::JsonValue* hosts = table.find(L"serviceHosts");
    if (hosts && hosts->ValueType() == JsonValueType::Object)
        for (const auto& [kind, host] : hosts->GetObject())
            if (host.ValueType() == JsonValueType::String) {
                // "host//" is stored as "host", which keeps the header's promise of no trailing
                // '/'.
                std::wstring value = host.GetString();
                while (!value.empty() && value.back() == L'/') value.pop_back();
                sources.serviceHosts[kind] = value;
            }
    const Rt::JsonValue* mirrors = table.find(L"mirrors");
    if (mirrors && mirrors->ValueType() == JsonValueType::Array) {
        // Even an empty array clears the list, so a configuration can switch the mirrors off;
        // mirrorCandidates then returns just the URL itself.
        sources.mirrors.clear();
        for (const Rt::JsonValue& m : mirrors->GetArray())
            if (m.ValueType() == JsonValueType::String) sources.mirrors.push_back(m.GetString());
    }
    // The configuration's table leaves here, before its "sha256" member is looked at.
    if (!withDigests) return;
    const Rt::JsonValue* digests = table.find(L"sha256");
    if (digests && digests->ValueType() == JsonValueType::Array)
        for (const Rt::JsonValue& d : digests->GetArray())
            if (d.ValueType() == JsonValueType::String) addDigest(d.GetString(), sources);
}

ComponentSources componentSources() {
    // With worker settings their table is returned as it is; resource, test digests and
    // configuration are not consulted.
    if (const WorkerSettings* settings = workerSettings()) return settings->sources;
    ComponentSources sources;
    auto [size, data] = Nimb::loadResourceData(L"COMPONENTS.JSON");
    JsonObject builtIn;
    if (data && JsonObject::TryParse(Nimb::fromUtf8(std::string(static_cast<const char*>(data), size)), builtIn))
        apply(builtIn, sources, true);
    addTestDigests(sources);
    if (Setting* setting = Setting::instance) {
        // A config.json without the object, or with a member of another type, keeps the built-in table.
        const Rt::JsonValue* overrides = setting->configDoc.find(L"components");
        if (overrides && overrides->ValueType() == JsonValueType::Object) apply(overrides->GetObject(), sources, false);
    }
    return sources;
}

std::wstring serviceHost(const std::wstring& kind) {
    // The table is returned by value, so it needs a local to keep the iterator valid until the
    // host is copied out.
    ComponentSources sources = componentSources();
    auto it = sources.serviceHosts.find(kind);
    return it == sources.serviceHosts.end() ? std::wstring() : it->second;
}

std::vector<std::wstring> mirrorCandidates(const std::wstring& url) {
    std::vector<std::wstring> urls;
    for (const std::wstring& prefix : componentSources().mirrors) urls.push_back(prefix + url);
    urls.push_back(url);
    return urls;
}

std::string handleSha256(HANDLE file) {
    // The position asked for is 0, so the error value cannot be mistaken for a real offset. The
    // caller keeps the handle, whose file pointer has moved afterwards.
    if (SetFilePointer(file, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) return {};
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    std::string hex;
    if (BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) &&
        BCRYPT_SUCCESS(BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0))) {
        std::vector<uint8_t> buffer(1 << 16);
        DWORD n = 0;
        bool good = true;
        // A successful read of 0 bytes is the end of the file. A failed read clears good, so the
        // digest of a partly read file is never returned.
        while ((good = ReadFile(file, buffer.data(), DWORD(buffer.size()), &n, nullptr)) && n > 0)
            BCryptHashData(hash, buffer.data(), n, 0);
        uint8_t digest[32];
        if (good && BCRYPT_SUCCESS(BCryptFinishHash(hash, digest, sizeof digest, 0))) {
            static const char* digits = "0123456789abcdef";
            // High half first: the byte 0xA7 appends "a", then "7".
            for (uint8_t b : digest) hex += digits[b >> 4], hex += digits[b & 15];
        }
        BCryptDestroyHash(hash);
    }
    if (algorithm) BCryptCloseAlgorithmProvider(algorithm, 0);
    return hex;
}

std::string fileSha256(const std::wstring& path) {
    // Sharing only reads keeps writers out while the bytes are hashed; a file already open for
    // writing fails to open and yields an empty digest.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {};
    std::string hex = handleSha256(file);
    CloseHandle(file);
    return hex;
}

bool isKnownComponentFile(const std::wstring& path) {
    std::string digest = fileSha256(path);
    if (digest.empty()) return false;
    std::vector<std::string> known = componentSources().sha256;
    return std::find(known.begin(), known.end(), digest) != known.end();
}

// The configured folder wins if it exists, then an existing "plugin" folder beside the program,
// then the one in the data folder, which need not exist yet.
std::wstring pluginDir() {
    Setting* setting = Setting::instance;
    if (setting) {
        std::wstring configured = setting->getPluginDir();
        if (!configured.empty() && folderExists(configured)) return configured;
    }
    std::wstring exeFolder = moduleFolder();
    if (!exeFolder.empty()) {
        std::wstring beside = exeFolder + L"\\plugin";
        // Without a Setting the folder beside the program is the only candidate: never a path relative to the
        // current folder, where any dorn.dll would be loaded.
        if (folderExists(beside) || !setting) return beside;
    }
    return setting ? setting->dataDir() + L"\\plugin" : std::wstring();
}
