/*
 * Records digests of a component folder's libraries in the machine registry and lets a library
 * load only when its folder still matches them. sealComponentFolder must run after the files are
 * in place; later a ComponentLoadGuard checks the folder in its constructor, keeps the files open,
 * and load() maps the library while they are held. Both halves act only when componentLoadsChecked
 * says so; otherwise nothing is recorded and the guard loads without checking.
 */
#include "Core/ComponentSeal.h"

#include "Core/AppContext.h"
#include "Core/ComponentSources.h"
#include "Nimb/Files.h"
#include "Nimb/Util.h"

std::function<bool()> componentLoadsChecked = isProcessElevated;

namespace {

constexpr wchar_t kSealKey[] = L"Software\\Korvane\\ComponentSeals";

bool isLibraryName(const std::wstring& name) {
    return name.size() > 4 && Nimb::toLower(name.substr(name.size() - 4)) == L".dll";
}

// Every entry of the folder whose name ends in ".dll", with its attributes.
std::vector<std::pair<std::wstring, DWORD>> librariesIn(const std::wstring& folder) {
    std::vector<std::pair<std::wstring, DWORD>> found;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return found;
    do {
        if (isLibraryName(data.cFileName)) found.emplace_back(folder + L"\\" + data.cFileName, data.dwFileAttributes);
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return found;
}

// The library open for reading, shared with readers only: nobody writes, renames or deletes it while it is held.
HANDLE holdLibrary(const std::wstring& path) {
    return CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                       FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// Sealing and loading must spell the folder the same way, because the path is only lower-cased,
// not resolved.
std::wstring recordName(const std::wstring& path) { return Nimb::toLower(path); }

std::string recordedDigest(const std::wstring& path) {
    wchar_t value[80] = {};
    DWORD size = sizeof value;
    // A missing, non-text or overlong value gives an empty digest, which the guard treats as not
    // recorded.
    if (RegGetValueW(HKEY_LOCAL_MACHINE, kSealKey, recordName(path).c_str(), RRF_RT_REG_SZ, nullptr, value, &size) !=
        ERROR_SUCCESS)
        return {};
    return Nimb::toUtf8(value);
}

std::wstring refusal(const std::wstring& path, const wchar_t* why) {
    return fileNameOf(path) + why + L"，以管理员身份运行时不加载；请在「插件集成」中重新安装该组件";
}

}  // namespace

void sealComponentFolder(const std::wstring& folder) {
    if (!componentLoadsChecked || !componentLoadsChecked()) return;
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSealKey, 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return;
    // What was recorded for this folder goes first: a library that is gone must not stay admitted.
    const std::wstring prefix = recordName(folder) + L"\\";
    std::vector<std::wstring> stale;
    wchar_t name[1024];
    for (DWORD i = 0;; ++i) {
        // Reset on each turn, because the call overwrites it with the length of the name found.
        DWORD length = 1024;
        if (RegEnumValueW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        std::wstring value(name, length);
        if (value.rfind(prefix, 0) == 0 && value.find(L'\\', prefix.size()) == std::wstring::npos)
            stale.push_back(value);
    }
    // Deleted after the enumeration, since removing values during it would shift the indexes and
    // skip entries.
    for (const std::wstring& value : stale) RegDeleteValueW(key, value.c_str());
    for (const auto& [path, attributes] : librariesIn(folder)) {
        if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) continue;
        std::wstring digest = Nimb::fromUtf8(fileSha256(path));
        // A library that can't be hashed gets no record, so the guard later refuses the folder.
        if (digest.empty()) continue;
        RegSetValueExW(key, recordName(path).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(digest.c_str()),
                       DWORD((digest.size() + 1) * sizeof(wchar_t)));
    }
    RegCloseKey(key);
}

ComponentLoadGuard::ComponentLoadGuard(const std::wstring& library) : library_(library) {
    if (!componentLoadsChecked || !componentLoadsChecked()) return;
    bool libraryFound = false;
    // All libraries of the folder are checked, not just the requested one, because load() lets
    // Windows resolve dependencies from there.
    for (const auto& [path, attributes] : librariesIn(folderOf(library))) {
        if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) {
            error_ = refusal(path, L" 不是普通文件");
            return;
        }
        HANDLE file = holdLibrary(path);
        if (file == INVALID_HANDLE_VALUE) {
            error_ = refusal(path, L" 无法打开以核对");
            return;
        }
        // Stored before the digest is tested, so the destructor also closes it after a refusal.
        // The hash is read through this handle, which stays open so that the file can't change
        // before it is loaded.
        held_.push_back(file);
        std::string recorded = recordedDigest(path);
        if (recorded.empty()) {
            error_ = refusal(path, L" 不是以管理员身份安装的");
            return;
        }
        if (handleSha256(file) != recorded) {
            error_ = refusal(path, L" 与安装时记录的摘要不符");
            return;
        }
        libraryFound = libraryFound || Nimb::toLower(path) == Nimb::toLower(library);
    }
    if (!libraryFound) error_ = refusal(library, L" 不在组件文件夹中");
}

ComponentLoadGuard::~ComponentLoadGuard() {
    for (HANDLE file : held_) CloseHandle(file);
}

// The guard must outlive this call. Null with an empty error_ means that Windows itself failed to
// load the library. The flags limit the dependency search to the library's folder and System32.
HMODULE ComponentLoadGuard::load() {
    if (!error_.empty()) return nullptr;
    return LoadLibraryExW(library_.c_str(), nullptr,
                          LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
}
