/*
 * Answers small questions about clipboard entries for display and input: short labels and
 * previews, file kinds judged by extension, case-insensitive search, and whether a key press is a
 * configured shortcut or belongs to an input method. The functions are mostly independent and work
 * on their arguments alone. The exceptions read the clock, the settings, the keyboard or a
 * window's input context, and one keeps a shared imaging factory.
 */
#include "Clipboard/ClipText.h"

#include <imm.h>

#include <ctime>
#include <cwctype>

#include "Core/Setting.h"
#include "Core/SystemInfo.h"
#include "Nimb/Lang.h"
#include "Nimb/Util.h"
#include "Nimb/Wic.h"

// A surrogate pair counts once; joiners and variation selectors count as nothing. An emoji with a
// selector is therefore one symbol, while two joined emoji are two. Empty text gives false.
bool isSingleSymbol(const std::wstring& text) {
    int symbols = 0;
    for (size_t i = 0; i < text.size() && symbols < 2; ++i) {
        wchar_t c = text[i];
        if (c == 0x200D || (c >= 0xFE00 && c <= 0xFE0F)) continue;
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) ++i;
        ++symbols;
    }
    return symbols == 1;
}

std::wstring previewText(const std::wstring& text) {
    std::wstring out;
    // The limit applies to the input, so dropped carriage returns make the result shorter.
    // "a\r\nb" becomes "a b" with one space.
    size_t n = std::min<size_t>(text.size(), 320);
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        wchar_t c = text[i];
        if (c == L'\r') continue;
        out.push_back(c == L'\t' || c == L'\n' ? L' ' : c);
    }
    return out;
}

std::wstring clipDateLabelAt(int64_t ms, int64_t nowMs) {
    if (ms <= 0) return L"";
    time_t when = time_t(ms / 1000), now = time_t(nowMs / 1000);
    tm a{}, b{};
    if (localtime_s(&a, &when) != 0 || localtime_s(&b, &now) != 0) return L"";
    // The day of the year is compared only within the same year, so the same date a year apart is
    // not taken for today.
    const wchar_t* format = a.tm_year != b.tm_year ? L"%Y-%m-%d" : a.tm_yday == b.tm_yday ? L"%H:%M" : L"%m-%d %H:%M";
    wchar_t buffer[64];
    size_t n = wcsftime(buffer, 64, format, &a);
    return std::wstring(buffer, n);
}

std::wstring clipDateLabel(int64_t ms) { return clipDateLabelAt(ms, int64_t(time(nullptr)) * 1000); }

// "C:\a\b.txt" gives "a". Directly under a drive there is no folder name, so "C:\b.txt" gives
// "C:\"; a path without a separator gives an empty text.
std::wstring parentFolderName(const std::wstring& path) {
    if (path.empty()) return L"";
    size_t cut = path.find_last_of(L"\\/");
    if (cut == std::wstring::npos) return L"";
    std::wstring parent = path.substr(0, cut);
    if (parent.empty() || (parent.size() == 2 && parent[1] == L':')) return path.substr(0, cut + 1);
    size_t slash = parent.find_last_of(L"\\/");
    std::wstring name = slash == std::wstring::npos ? parent : parent.substr(slash + 1);
    return name.empty() ? parent : name;
}

namespace {

bool extensionIn(const std::wstring& path, std::initializer_list<const wchar_t*> extensions) {
    // If the last dot is in a folder name, as in "a.b\c", the extension becomes ".b\c" and matches
    // nothing.
    size_t dot = path.rfind(L'.');
    if (dot == std::wstring::npos) return false;
    std::wstring ext = Nimb::toLower(path.substr(dot));
    for (auto* e : extensions)
        if (ext == e) return true;
    return false;
}

}  // namespace

bool hasPanelImageExtension(const std::wstring& path) {
    return extensionIn(path, {L".png", L".jpg", L".jpeg", L".bmp", L".gif", L".webp"});
}

bool hasPanelVideoExtension(const std::wstring& path) {
    return extensionIn(path, {L".mp4", L".mkv", L".mov", L".avi", L".webm", L".flv", L".wmv", L".m4v"});
}

// Sizes or durations that are not positive are left out, so the separator appears only between two
// known parts.
std::wstring formatMediaInfo(int width, int height, int seconds) {
    std::wstring out;
    if (width > 0 && height > 0) out = std::to_wstring(width) + L"\u00D7" + std::to_wstring(height);
    if (seconds > 0) {
        if (!out.empty()) out += L" \u00B7 ";
        out += formatDuration(seconds);
    }
    return out;
}

// Only the haystack is lower-cased, so the needle must already be lower case. The exact search
// first spares the slow loop in the common case.
bool containsNoCase(const std::wstring& haystack, const std::wstring& needle) {
    if (needle.empty()) return true;
    if (haystack.empty() || needle.size() > haystack.size()) return false;
    if (haystack.find(needle) != std::wstring::npos) return true;
    for (size_t i = 0; i + needle.size() <= haystack.size(); ++i) {
        size_t k = 0;
        while (k < needle.size() && wchar_t(towlower(haystack[i + k])) == needle[k]) ++k;
        if (k == needle.size()) return true;
    }
    return false;
}

// The bits are those of RegisterHotKey: 1 Alt, 2 Ctrl, 4 Shift, 8 Win. "ctrl+shift+v" needs
// exactly 6, so an extra held modifier fails, and a chord of modifiers alone never matches.
bool chordMatches(const std::wstring& chord, int vk, int heldModifiers) {
    if (chord.empty()) return false;
    int mods = 0, key = 0;
    for (auto& part : Nimb::splitString(Nimb::toLower(chord), L'+')) {
        if (part.empty()) continue;
        if (part == L"ctrl") mods |= 2;
        else if (part == L"alt") mods |= 1;
        else if (part == L"shift") mods |= 4;
        else if (part == L"win" || part == L"lwin" || part == L"rwin") mods |= 8;
        else key = int(Nimb::vkFromKeyName(part));
    }
    return key != 0 && vk == key && heldModifiers == mods;
}

bool isOpenClipboardHotkey(int vk) {
    if (!Setting::instance) return false;
    // The high bit tells that the key is down at this moment.
    auto down = [](int key) { return (GetAsyncKeyState(key) & 0x8000) != 0; };
    int held = (down(VK_CONTROL) ? 2 : 0) | (down(VK_MENU) ? 1 : 0) | (down(VK_SHIFT) ? 4 : 0) |
               (down(VK_LWIN) || down(VK_RWIN) ? 8 : 0);
    return chordMatches(Setting::instance->getShortcutKey(L"open_clipboard"), vk, held);
}

// Made on first use; if that fails, the next call tries again.
Microsoft::WRL::ComPtr<IWICImagingFactory> sharedWicFactory() {
    static Microsoft::WRL::ComPtr<IWICImagingFactory> factory;
    if (!factory) factory = newWicFactory();
    return factory;
}

bool imeComposing(HWND window) {
    HIMC context = window ? ImmGetContext(window) : nullptr;
    if (!context) return false;
    // With no buffer the call only returns the size in bytes, which is above 0 while there is
    // uncommitted text.
    LONG bytes = ImmGetCompositionStringW(context, GCS_COMPSTR, nullptr, 0);
    ImmReleaseContext(window, context);
    return bytes > 0;
}
