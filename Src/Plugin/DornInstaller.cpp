#include "Plugin/DornInstaller.h"

#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <filesystem>
#include <utility>
#include <vector>

#include "Core/ComponentSeal.h"
#include "Core/ComponentSources.h"
#include "Core/Http.h"
#include "Core/Setting.h"
#include "Core/ZipUnpack.h"
#include "Nimb/Lang.h"
#include "Nimb/Files.h"
#include "Plugin/PluginHost.h"

namespace fs = std::filesystem;

namespace DornInstaller {

namespace {

constexpr uintmax_t kMinLibraryBytes = 102400;

// The folder with its parents; true when it exists afterwards.
bool makeFolderTree(const fs::path& folder) {
    SHCreateDirectoryExW(nullptr, folder.wstring().c_str(), nullptr);
    std::error_code ec;
    return fs::is_directory(folder, ec);
}

// The installed folder's changes, so that a failed copy can put everything back.
struct Journal {
    std::vector<fs::path> createdDirs;
    std::vector<fs::path> newFiles;
    std::vector<std::pair<fs::path, fs::path>> saved;  // backup copy, original place
};

void rollBack(Journal& journal) {
    std::error_code ec;
    for (auto it = journal.newFiles.rbegin(); it != journal.newFiles.rend(); ++it) fs::remove(*it, ec);
    for (auto it = journal.saved.rbegin(); it != journal.saved.rend(); ++it) fs::rename(it->first, it->second, ec);
    for (auto it = journal.createdDirs.rbegin(); it != journal.createdDirs.rend(); ++it) fs::remove(*it, ec);
}

bool isDataPath(const std::wstring& rel) { return rel == L"data" || rel.rfind(L"data\\", 0) == 0; }

// Lays the staged plug-in over target, leaving the "data" folder alone. On failure target is put back as it was.
bool layOver(const fs::path& from, const fs::path& target, const fs::path& backup) {
    std::error_code ec;
    std::vector<std::pair<std::wstring, bool>> entries;  // relative path, is a directory
    for (fs::recursive_directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
        fs::path rel = it->path().lexically_relative(from);
        std::wstring text = rel.make_preferred().wstring();
        if (isDataPath(text)) continue;
        std::error_code kindError;
        if (it->is_directory(kindError)) entries.emplace_back(text, true);
        else if (it->is_regular_file(kindError)) entries.emplace_back(text, false);
    }
    if (ec) return false;
    // Parents sort before their content.
    std::sort(entries.begin(), entries.end());

    Journal journal;
    if (!fs::is_directory(target, ec)) {
        if (!makeFolderTree(target)) return false;
        journal.createdDirs.push_back(target);
    }
    for (const auto& [rel, isDir] : entries) {
        fs::path dst = target / rel;
        bool good = true;
        if (isDir) {
            if (!fs::exists(dst, ec)) {
                good = fs::create_directory(dst, ec);
                if (good) journal.createdDirs.push_back(dst);
            } else {
                good = fs::is_directory(dst, ec);
            }
        } else {
            if (fs::exists(dst, ec)) {
                fs::path saved = backup / rel;
                good = !fs::is_directory(dst, ec) && makeFolderTree(saved.parent_path());
                if (good) fs::rename(dst, saved, ec);
                good = good && !ec;
                if (good) journal.saved.emplace_back(saved, dst);
            }
            if (good) {
                good = fs::copy_file(from / rel, dst, fs::copy_options::overwrite_existing, ec) && !ec;
                if (good) journal.newFiles.push_back(dst);
                else fs::remove(dst, ec);
            }
        }
        if (!good) {
            rollBack(journal);
            deleteTree(backup.wstring());
            return false;
        }
    }
    deleteTree(backup.wstring());
    return true;
}

Outcome unpackAndLayOver(const fs::path& base, const fs::path& zip, const Hooks& hooks) {
    if (!isKnownComponentFile(zip.wstring())) return Outcome::UnknownDigest;
    if (hooks.installing) hooks.installing();
    std::error_code ec;
    fs::path stage = base / L"_dorn_stage";
    deleteTree(stage.wstring());
    if (!makeFolderTree(stage)) return Outcome::InstallFailed;
    // The extractor refuses entries that would land outside the stage.
    if (!unpackZip(zip.wstring(), stage.wstring())) return Outcome::InstallFailed;
    fs::path library = stage / L"dorn" / L"dorn.dll";
    if (!fs::is_regular_file(library, ec) || fs::file_size(library, ec) <= kMinLibraryBytes || ec)
        return Outcome::InstallFailed;
    if (!layOver(stage / L"dorn", base / L"dorn", base / L"_dorn_backup")) return Outcome::InstallFailed;
    sealComponentFolder((base / L"dorn").wstring());
    PluginHost::forgetFailedStart((base / L"dorn").wstring());
    return Outcome::Installed;
}

}  // namespace

std::wstring releaseBase() {
    std::wstring base = Setting::instance
                            ? Setting::instance->getFeatureString(L"dorn.releaseBase", L"https://github.com/korvane/korvane-dorn")
                            : L"https://github.com/korvane/korvane-dorn";
    while (!base.empty() && base.back() == L'/') base.pop_back();
    return base;
}

std::wstring latestUrl() { return releaseBase() + L"/releases/latest/download/Korvane-Dorn.zip"; }

std::wstring dornVersionedUrl(const std::wstring& tag) {
    std::wstring version = tag.empty() ? L"0.1.2" : tag;
    return releaseBase() + L"/releases/download/v" + version + L"/Korvane-Dorn-v" + version + L".zip";
}

Outcome install(const std::wstring& baseText, const std::wstring& latest, const std::wstring& versioned,
                const Hooks& hooks) {
    fs::path base(baseText);
    std::error_code ec;
    makeFolderTree(base);
    fs::path zip = base / L"_dorn_download.zip";
    HttpProgress progress = [&hooks](uint64_t received, uint64_t total) {
        if (hooks.progress) hooks.progress(received, total);
    };
    Outcome outcome = Outcome::DownloadFailed;
    if (httpDownloadWithRetry(latest, zip.wstring(), progress, 1) ||
        httpDownloadWithRetry(versioned, zip.wstring(), progress, 3))
        outcome = unpackAndLayOver(base, zip, hooks);
    fs::remove(zip, ec);
    deleteTree((base / L"_dorn_stage").wstring());
    return outcome;
}

std::wstring outcomeText(Outcome outcome) {
    switch (outcome) {
        case Outcome::Installed: return {};
        case Outcome::DownloadFailed: return tr(L"setting.plugDornDownloadFailed");
        case Outcome::UnknownDigest: return tr(L"setting.plugDornUnknownDigest");
        case Outcome::InstallFailed: return tr(L"setting.plugDornInstallFailed");
    }
    return {};
}

}  // namespace DornInstaller
