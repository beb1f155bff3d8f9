/*
 * Turns name templates into file paths, stores captures and recordings under them, and runs the
 * save dialogs. For a capture the template's tokens are expanded, the result is split at '/', each
 * piece is made a valid file name, the folders are created and a free name is searched before the
 * image is written. Recordings take the same expansion but only its last piece. Folders and
 * formats come from the configuration, with defaults where it has none. The functions that return
 * a path answer with an empty string on failure, so callers must test for it.
 */
#include "Core/FileNames.h"

#include <shlobj.h>
#include <shobjidl.h>
#include <wrl/client.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "Core/ImageFile.h"
#include "Core/Setting.h"
#include "Nimb/Lang.h"
#include "Nimb/Util.h"
#include "Nimb/Files.h"

using Microsoft::WRL::ComPtr;

namespace {

// Names are numbered up to this before a save gives up; an existing file is never overwritten.
constexpr int kMaxNameNumber = 99999;
const wchar_t* const kSaveDirKey = L"Software\\Korvane\\SaveDir";

std::wstring manualTemplateFallback() { return defaultManualSaveFormat(); }
std::wstring videoTemplateFallback() { return defaultVideoRecordFormat(); }
std::wstring focusWindowTemplate() { return defaultFocusWindowSaveFormat(); }

// A string of the configuration's "features" section, or the default when there is no configuration.
std::wstring featureString(const wchar_t* key, const std::wstring& fallback) {
    return Setting::instance ? Setting::instance->getFeatureString(key, fallback) : fallback;
}

// The error is dropped on purpose of not throwing: a folder that could not be made shows up when
// the file is written into it.
void createFolders(const std::wstring& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
}

// Tests the characters only, so "HH-mm" passes and so does plain "123", which expands to itself.
// wcschr also finds the terminator, hence the separate test for the null character.
bool isDateTimeToken(const std::wstring& inner) {
    return !inner.empty() && std::all_of(inner.begin(), inner.end(), [](wchar_t c) {
        return wcschr(L" -./0123456789:DHMY_ms", c) != nullptr && c != L'\0';
    });
}

// The search goes on behind the inserted value, so a value that contains the field is not replaced
// again. The field must not be empty, or the loop would not end.
void replaceAll(std::wstring& text, const std::wstring& field, const std::wstring& value) {
    for (size_t at = text.find(field); at != std::wstring::npos; at = text.find(field, at + value.size()))
        text.replace(at, field.size(), value);
}

std::wstring twoDigits(int v) {
    wchar_t buf[16];
    swprintf(buf, 16, L"%02d", v);
    return buf;
}

// "\" to "/", leading "/" removed.
std::wstring toRelativeName(std::wstring name) {
    std::replace(name.begin(), name.end(), L'\\', L'/');
    name.erase(0, name.find_first_not_of(L'/') == std::wstring::npos ? name.size() : name.find_first_not_of(L'/'));
    return name;
}

// Expects the name without its extension. "com1" to "com9" and "lpt1" to "lpt9" match, as do the
// superscript digits one to three, which Windows reserves as well; "com10" does not.
bool isDeviceName(const std::wstring& base) {
    static const wchar_t* const names[] = {L"con", L"prn", L"aux", L"nul"};
    std::wstring b = Nimb::toLower(base);
    if (std::any_of(std::begin(names), std::end(names), [&](auto n) { return b == n; })) return true;
    if (b.size() == 4 && (b.compare(0, 3, L"com") == 0 || b.compare(0, 3, L"lpt") == 0)) {
        wchar_t d = b[3];
        return (d >= L'1' && d <= L'9') || d == L'\u00b9' || d == L'\u00b2' || d == L'\u00b3';
    }
    return false;
}

// Windows drops trailing dots and blanks itself, so a path that kept them would not match the name
// on disk.
void trimTrailingDotsAndBlanks(std::wstring& s) {
    while (!s.empty() && (s.back() == L'.' || s.back() == L' ')) s.pop_back();
}

// Splits at the last dot: "a.b.png" gives "a.b" and "png". A dot in first place starts a name, not
// an extension, so ".png" is returned whole.
std::wstring splitExtension(const std::wstring& fileName, std::wstring& extension) {
    size_t dot = fileName.find_last_of(L'.');
    if (dot == std::wstring::npos || dot == 0) {
        extension.clear();
        return fileName;
    }
    extension = fileName.substr(dot + 1);
    return fileName.substr(0, dot);
}

}  // namespace

// Goes through the template once from left to right and never rescans what it has inserted, so
// braces in an application name are not expanded. A token it does not know stays as written: at
// 9:05, "{{HH-mm}}_{{X}}" gives "09-05_{{X}}".
std::wstring expandTemplateTokens(const std::wstring& nameTemplate, const std::wstring& appName, const SYSTEMTIME* now) {
    if (nameTemplate.empty()) return {};
    SYSTEMTIME t;
    if (now) t = *now;
    else GetLocalTime(&t);
    // Must happen before the name goes in, because a '/' in the template result separates folders:
    // "a/b" becomes "a_b" and stays one piece.
    const std::wstring app = sanitizeFileName(appName.empty() ? L"Unknown" : appName);
    std::wstring out;
    size_t pos = 0;
    while (pos < nameTemplate.size()) {
        size_t open = nameTemplate.find(L"{{", pos);
        if (open == std::wstring::npos) {
            out += nameTemplate.substr(pos);
            break;
        }
        out += nameTemplate.substr(pos, open - pos);
        size_t close = nameTemplate.find(L"}}", open + 2);
        if (close == std::wstring::npos) {
            // An opening "{{" without an end is copied with all that follows.
            out += nameTemplate.substr(open);
            break;
        }
        std::wstring inner = nameTemplate.substr(open + 2, close - open - 2);
        if (inner == L"FOCUS_WINDOW_APP_NAME") {
            out += app;
        } else if (isDateTimeToken(inner)) {
            // The fields are case-sensitive: "MM" is the month and "mm" the minute. Each value
            // consists of digits, so a later replacement cannot hit an earlier result.
            replaceAll(inner, L"YYYY", std::to_wstring(t.wYear));
            replaceAll(inner, L"MM", twoDigits(t.wMonth));
            replaceAll(inner, L"DD", twoDigits(t.wDay));
            replaceAll(inner, L"HH", twoDigits(t.wHour));
            replaceAll(inner, L"mm", twoDigits(t.wMinute));
            replaceAll(inner, L"ss", twoDigits(t.wSecond));
            out += inner;
        } else {
            out += L"{{" + inner + L"}}";
        }
        pos = close + 2;
    }
    return out;
}

std::wstring expandNameTemplate(const std::wstring& nameTemplate, const std::wstring& fallback,
                                const std::wstring& appName, const SYSTEMTIME* now) {
    std::wstring name = expandTemplateTokens(nameTemplate, appName, now);
    // The expansion is empty only for an empty template. A template of slashes alone therefore
    // does not reach the fallback, and toRelativeName reduces it to an empty name.
    if (name.empty()) name = expandTemplateTokens(fallback, appName, now);
    return toRelativeName(name);
}

// Meant for a single piece of a path, since separators and the drive colon turn into '_' too. The
// result is never empty: "a:b?. " gives "a_b_" and "..." gives "Unknown".
std::wstring sanitizeFileName(const std::wstring& name) {
    std::wstring s = name;
    for (auto& c : s)
        if (c < 0x20 || wcschr(L"\"*/:<>?\\|", c)) c = L'_';
    // Trimming comes before the device test, so that "nul." is seen as "nul".
    trimTrailingDotsAndBlanks(s);
    if (s.empty()) return L"Unknown";
    // A device name stays one whatever extension follows it ("nul.png"): make the base an ordinary name.
    size_t baseEnd = s.find(L'.');
    if (baseEnd == std::wstring::npos) baseEnd = s.size();
    size_t trimmedEnd = baseEnd;
    while (trimmedEnd > 0 && s[trimmedEnd - 1] == L' ') --trimmedEnd;
    // The underscore goes directly behind the base: "con" becomes "con_" and "nul .png" becomes
    // "nul_ .png".
    if (isDeviceName(s.substr(0, trimmedEnd))) s.insert(trimmedEnd, L"_");
    return s;
}

// Finds a path that is free at the moment and creates its folders, but not the file. Every piece
// of the expanded name except the last is a subfolder of the screenshot folder.
std::wstring buildScreenshotPath(const std::wstring& nameTemplate, const std::wstring& fallback,
                                 const std::wstring& extension, const std::wstring& appName, const SYSTEMTIME* now) {
    std::wstring name = expandTemplateTokens(nameTemplate, appName, now);
    if (name.empty()) name = expandTemplateTokens(fallback, appName, now);
    if (name.empty()) return {};
    name = toRelativeName(name);
    const std::wstring root = screenshotFolder();
    if (root.empty()) return {};

    std::vector<std::wstring> pieces;
    for (const auto& piece : Nimb::splitString(name, L'/'))
        if (!piece.empty()) pieces.push_back(piece);
    // A name made of slashes alone leaves no piece, yet the code below needs one as the file name.
    if (pieces.empty()) pieces.push_back(L"Korvane");

    std::wstring fileName = sanitizeFileName(pieces.back());
    // Any dot counts as an extension the template brought along, so the configured one is added
    // only to a name without a dot.
    if (fileName.find(L'.') == std::wstring::npos && !extension.empty()) fileName += L"." + extension;
    std::wstring folder = root;
    createFolders(folder);
    for (size_t i = 0; i + 1 < pieces.size(); ++i) {
        // Cleaning each piece also keeps the path below the root: ".." turns into "Unknown"
        // instead of climbing a level.
        folder += L"\\" + sanitizeFileName(pieces[i]);
        createFolders(folder);
    }

    std::wstring candidate = folder + L"\\" + fileName;
    if (!pathExists(candidate)) return candidate;
    std::wstring ext;
    std::wstring stem = splitExtension(fileName, ext);
    // The unnumbered file counts as the first, so a taken "shot.png" is followed by "shot-2.png",
    // then "shot-3.png".
    for (int n = 2; n <= kMaxNameNumber; ++n) {
        std::wstring numbered = folder + L"\\" + stem + L"-" + std::to_wstring(n) + (ext.empty() ? L"" : L"." + ext);
        if (!pathExists(numbered)) return numbered;
    }
    return {};
}

std::wstring saveCaptureWithTemplate(const std::vector<uint8_t>& pixels, int width, int height,
                                     const std::wstring& nameTemplate, const std::wstring& fallback,
                                     const std::wstring& appName) {
    if (width <= 0 || height <= 0 || pixels.empty() || !Setting::instance) return {};
    // saveImageFile gets a bare pointer without a length, so a buffer too short for the stated
    // size has to be refused here.
    if (pixels.size() < pixelBufferBytes(width, height)) return {};
    const std::wstring extension = extensionForSaveFormat(featureString(L"saveFormat", L"PNG (*.png)"));
    const std::wstring path = buildScreenshotPath(nameTemplate, fallback, extension, appName);
    if (path.empty()) return {};
    return saveImageFile(path, width, height, pixels.data(), 0) ? path : std::wstring();
}

std::wstring saveCaptureWithUserTemplate(const std::vector<uint8_t>& pixels, int width, int height,
                                         const std::wstring& appName) {
    if (!Setting::instance) return {};
    // An unset template arrives as an empty string, which makes buildScreenshotPath use the
    // fallback.
    return saveCaptureWithTemplate(pixels, width, height, featureString(L"manualSaveFormat", L""),
                                   manualTemplateFallback(), appName);
}

std::wstring saveCaptureWithFocusTemplate(const std::vector<uint8_t>& pixels, int width, int height) {
    return saveCaptureWithTemplate(pixels, width, height, focusWindowTemplate(), focusWindowTemplate(), L"");
}

// Looks for the format's name anywhere in the text, so a dialog label such as "PNG (*.png)" works
// as well as a bare "png". Text that matches nothing gives "png".
std::wstring extensionForSaveFormat(const std::wstring& format) {
    const std::wstring f = Nimb::toLower(format);
    if (f.find(L"jpg") != std::wstring::npos || f.find(L"jpeg") != std::wstring::npos) return L"jpg";
    if (f.find(L"webp") != std::wstring::npos) return L"webp";
    if (f.find(L"bmp") != std::wstring::npos) return L"bmp";
    // AVIF and JPEG XL need an encoder of the system; without one the capture is saved as a real PNG.
    if (f.find(L"avif") != std::wstring::npos) return hasSystemImageEncoder(L"avif") ? L"avif" : L"png";
    if (f.find(L"jxl") != std::wstring::npos) return hasSystemImageEncoder(L"jxl") ? L"jxl" : L"png";
    return L"png";
}

// Only the base name comes from the template; the extension is that of the recorded file, and
// subfolders in the template are dropped. A template result of "rec/a.mp4" for the file "t.mkv"
// gives "a.mkv" in the recording folder. When no name is free or the transfer fails, the temporary
// file stays where it is.
std::wstring moveRecordingToRecordDir(const std::wstring& tempFile) {
    if (tempFile.empty() || !pathExists(tempFile)) return {};
    std::wstring fileName = tempFile.substr(tempFile.find_last_of(L"\\/") == std::wstring::npos
                                                ? 0
                                                : tempFile.find_last_of(L"\\/") + 1);
    std::wstring extension;
    splitExtension(fileName, extension);
    std::wstring folder = featureString(L"recordDir", L"");
    if (folder.empty()) folder = defaultScreenshotDir();
    if (folder.empty()) return {};
    createFolders(folder);

    std::wstring name = expandNameTemplate(featureString(L"videoRecordFormat", L""), videoTemplateFallback(), L"");
    size_t slash = name.find_last_of(L'/');
    if (slash != std::wstring::npos) name = name.substr(slash + 1);
    name = sanitizeFileName(name);
    size_t dot = name.find_last_of(L'.');
    if (dot != std::wstring::npos) name.resize(dot);
    // Cutting the extension can expose a new ending: "a .mp4" leaves "a ". A name such as ".mp4"
    // leaves nothing and gets the default name.
    trimTrailingDotsAndBlanks(name);
    if (name.empty()) name = L"Korvane";

    std::wstring target;
    for (int n = 1; n <= kMaxNameNumber && target.empty(); ++n) {
        std::wstring candidate = folder + L"\\" + numberedFileName(name, extension, n);
        if (!pathExists(candidate)) target = candidate;
    }
    if (target.empty()) return {};
    // The flag permits a move to another volume. Neither the move nor the copy replaces a file
    // that has turned up under the target name since the check. The copy can still succeed where
    // the recording cannot be moved away; if deleting it then fails, it is left behind and the
    // copy counts.
    if (!MoveFileExW(tempFile.c_str(), target.c_str(), MOVEFILE_COPY_ALLOWED)) {
        if (!CopyFileW(tempFile.c_str(), target.c_str(), TRUE)) return {};
        DeleteFileW(tempFile.c_str());
    }
    return target;
}

// Numbers up to 1 give the plain name; 2 gives "name (2).mp4".
std::wstring numberedFileName(const std::wstring& stem, const std::wstring& extension, int n) {
    std::wstring name = n <= 1 ? stem : stem + L" (" + std::to_wstring(n) + L")";
    if (!extension.empty()) name += L"." + extension;
    return name;
}

std::wstring timestampFileName(const std::wstring& extension) {
    SYSTEMTIME t;
    GetLocalTime(&t);
    wchar_t buf[128];
    // Year to milliseconds make 17 digits with fixed widths, so sorting by name sorts by time. An
    // extension too long for the buffer makes swprintf return a negative value and the result
    // empty.
    int n = swprintf(buf, 128, L"%04d%02d%02d%02d%02d%02d%03d.%ls", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                     t.wSecond, t.wMilliseconds, extension.c_str());
    return n > 0 ? std::wstring(buf) : std::wstring();
}

std::wstring defaultScreenshotDir() {
    PWSTR path = nullptr;
    std::wstring out;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Pictures, 0, nullptr, &path)) && path && *path)
        out = std::wstring(path) + L"\\Korvane";
    // The shell requires this call even when the lookup failed; null is accepted.
    CoTaskMemFree(path);
    return out;
}

std::wstring screenshotFolder() {
    std::wstring configured = featureString(L"screenshotDir", L"");
    return configured.empty() ? defaultScreenshotDir() : configured;
}

std::wstring desktopDir() {
    PWSTR path = nullptr;
    std::wstring out;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Desktop, 0, nullptr, &path)) && path) out = path;
    CoTaskMemFree(path);
    return out;
}

// Extensions are given in lower case without a dot, paired with the labels by position, and index
// counts from 0. COM must be initialised on the calling thread, else the dialog cannot be created.
// Cancelling gives an empty string, just like an error.
std::wstring showSaveDialog(HWND owner, const std::vector<std::wstring>& extensions,
                            const std::vector<std::wstring>& labels, int index, const std::wstring& fileName,
                            const std::wstring& folder, bool enforceExtension) {
    if (extensions.empty() || labels.size() != extensions.size()) return {};
    const int count = static_cast<int>(extensions.size());
    index = std::clamp(index, 0, count - 1);
    ComPtr<IFileSaveDialog> dialog;
    if (FAILED(CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&dialog))))
        return {};
    FILEOPENDIALOGOPTIONS options = 0;
    dialog->GetOptions(&options);
    dialog->SetOptions(options | FOS_OVERWRITEPROMPT | FOS_STRICTFILETYPES);
    std::vector<std::wstring> patterns;
    // The specs below hold pointers into these strings, so the list has to be complete first:
    // growing it later could move them.
    for (const auto& ext : extensions) patterns.push_back(L"*." + ext);
    std::vector<COMDLG_FILTERSPEC> specs;
    for (int i = 0; i < count; ++i) specs.push_back({labels[i].c_str(), patterns[i].c_str()});
    dialog->SetFileTypes(static_cast<UINT>(count), specs.data());
    // The dialog counts file types from 1, which is why 1 is added here and taken off again after
    // the dialog closes.
    dialog->SetFileTypeIndex(static_cast<UINT>(index + 1));
    dialog->SetDefaultExtension(extensions[index].c_str());
    const std::wstring proposed = fileName.empty() ? timestampFileName(extensions[index]) : fileName;
    dialog->SetFileName(proposed.c_str());
    if (!folder.empty()) {
        ComPtr<IShellItem> start;
        // A folder that cannot be resolved is skipped, and the dialog picks its own starting
        // place.
        if (SUCCEEDED(SHCreateItemFromParsingName(folder.c_str(), nullptr, IID_PPV_ARGS(&start))))
            dialog->SetFolder(start.Get());
    }
    if (FAILED(dialog->Show(owner))) return {};
    ComPtr<IShellItem> result;
    PWSTR chosen = nullptr;
    if (FAILED(dialog->GetResult(&result)) || FAILED(result->GetDisplayName(SIGDN_FILESYSPATH, &chosen)) || !chosen)
        return {};
    std::wstring path = chosen;
    CoTaskMemFree(chosen);
    UINT type = 0;
    // The type chosen in the dialog decides the extension: with PNG selected, both "a.jpg" and "a"
    // come back as "a.png".
    if (enforceExtension && SUCCEEDED(dialog->GetFileTypeIndex(&type)) && type >= 1 && type <= static_cast<UINT>(count)) {
        const std::wstring& ext = extensions[type - 1];
        size_t slash = path.find_last_of(L"\\/");
        size_t dot = path.find_last_of(L'.');
        // A dot before the last separator belongs to a folder: "v1.2\shot" has no extension, so
        // one is appended rather than the path cut at the folder's dot.
        bool hasDot = dot != std::wstring::npos && (slash == std::wstring::npos || dot > slash);
        std::wstring current = hasDot ? Nimb::toLower(path.substr(dot + 1)) : std::wstring();
        if (current != ext) path = (hasDot ? path.substr(0, dot) : path) + L"." + ext;
    }
    return path;
}

std::wstring showSaveFileDialog(HWND owner, const std::wstring& extension, const std::wstring& fileName,
                                const std::wstring& folder) {
    return showSaveDialog(owner, {extension}, {tr(L"util.file")}, 0, fileName, folder, false);
}

std::wstring showSaveImageDialog(HWND owner, const std::wstring& format, const std::wstring& fileName,
                                 const std::wstring& folder) {
    static const std::vector<std::wstring> extensions = {L"png", L"jpg", L"webp", L"bmp"};
    static const std::vector<std::wstring> labels = {L"PNG", L"JPEG", L"WebP", L"BMP"};
    std::wstring f = Nimb::toLower(format);
    // The list knows this format only as "jpg". A format that is not in the list leaves the index
    // at 0, which is PNG.
    if (f == L"jpeg") f = L"jpg";
    int index = 0;
    for (size_t i = 0; i < extensions.size(); ++i)
        if (extensions[i] == f) index = static_cast<int>(i);
    std::wstring name = fileName;
    size_t slash = name.find_last_of(L"\\/");
    size_t dot = name.find_last_of(L'.');
    if (dot != std::wstring::npos && (slash == std::wstring::npos || dot > slash)) {
        std::wstring ext = Nimb::toLower(name.substr(dot + 1));
        // Only a known image extension is taken off the proposed name, so that it cannot
        // contradict the selected type. In "shot.v2" the ending is part of the name and stays.
        if (ext == L"jpeg" || ext == L"png" || ext == L"jpg" || ext == L"webp" || ext == L"bmp") name.resize(dot);
    }
    return showSaveDialog(owner, extensions, labels, index, name, folder, true);
}

std::wstring getLastSaveDir(bool video) {
    HKEY key = nullptr;
    std::wstring out;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kSaveDirKey, 0, KEY_QUERY_VALUE, &key) == ERROR_SUCCESS) {
        wchar_t buffer[520] = {};
        DWORD type = 0;
        DWORD bytes = sizeof buffer;
        if (RegQueryValueExW(key, video ? L"LastVideoDir" : L"LastShotDir", nullptr, &type,
                             reinterpret_cast<BYTE*>(buffer), &bytes) == ERROR_SUCCESS &&
            type == REG_SZ) {
            // A registry string may be stored with or without its terminator, so the length comes
            // from the byte count and the text is then cut at the first null: 10 bytes for "C:\x"
            // are 5 characters, of which 4 remain. A value larger than the buffer fails the query
            // and leads to the desktop folder.
            out.assign(buffer, std::min<size_t>(bytes / sizeof(wchar_t), 520));
            out.resize(wcsnlen(out.c_str(), out.size()));
        }
        RegCloseKey(key);
    }
    return out.empty() ? desktopDir() : out;
}

// Takes the path of the saved file and remembers its folder: "C:\shots\a.png" stores "C:\shots". A
// path without a folder part changes nothing, and a registry failure is ignored because only the
// next starting folder depends on it.
void setLastSaveDir(bool video, const std::wstring& path) {
    size_t slash = path.find_last_of(L"\\/");
    if (slash == std::wstring::npos || slash == 0) return;
    const std::wstring folder = path.substr(0, slash);
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kSaveDirKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return;
    // The size is in bytes and includes the terminator, as REG_SZ demands.
    RegSetValueExW(key, video ? L"LastVideoDir" : L"LastShotDir", 0, REG_SZ,
                   reinterpret_cast<const BYTE*>(folder.c_str()), static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
}
