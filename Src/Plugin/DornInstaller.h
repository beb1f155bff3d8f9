#pragma once
// Downloading and installing the Dorn plug-in into the component folder: fetch the release archive, accept it only
// when its digest is a known component's, unpack it in-process into "_dorn_stage", check its library and lay it
// over the installed "dorn" folder (keeping the plug-in's "data"), undoing everything on any failure.
#include <cstdint>
#include <functional>
#include <string>

namespace DornInstaller {

enum class Outcome { Installed, DownloadFailed, UnknownDigest, InstallFailed };

// The release repository: feature "dorn.releaseBase" (scheme, host and repository path, no trailing '/').
std::wstring releaseBase();
std::wstring latestUrl();
// The versioned asset of a tag such as "0.1.2"; "0.1.2" when the tag is empty.
std::wstring dornVersionedUrl(const std::wstring& tag);

struct Hooks {
    std::function<void(uint64_t received, uint64_t total)> progress;  // during the download
    std::function<void()> installing;                                // once the archive is accepted
};

// Worker-thread body: the whole installation into the component folder base. "_dorn_download.zip" and
// "_dorn_stage" are gone afterwards whatever the outcome, and "dorn" is as it was unless the outcome is Installed.
Outcome install(const std::wstring& base, const std::wstring& latest, const std::wstring& versioned, const Hooks& hooks);
// The message shown for an outcome; empty for Installed.
std::wstring outcomeText(Outcome outcome);

}  // namespace DornInstaller
