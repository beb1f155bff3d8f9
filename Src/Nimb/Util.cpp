/*
 * Collects helpers for text, files, the clipboard, resources and key names. File bytes pass from
 * readTextFileWhole through decodeText, which hands everything but marked UTF-16 to fromUtf8.
 * Clipboard text goes through writeClipboard and readClipboard, which own the opening, closing and
 * retrying and run the caller's callback in between. Failures come back as empty text, false, zero
 * or a null pointer, so for the functions returning text a failure looks the same as empty input.
 */
#include "Nimb/Util.h"

#include "Nimb/Files.h"

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <cwctype>
#include <sstream>

namespace Nimb {

std::string toUtf8(const std::wstring& text) {
    if (text.empty()) return {};
    // The first call only measures. With the length given explicitly, embedded nulls are kept and
    // n counts no terminator.
    int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    if (n <= 0) return {};
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::wstring fromUtf8(const std::string& text) {
    if (text.empty()) return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (n <= 0) return {};
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

bool isAnySpace(wchar_t c) { return std::iswspace(c) != 0; }

std::wstring trim(std::wstring_view text, std::wstring_view blanks) {
    size_t first = text.find_first_not_of(blanks);
    if (first == std::wstring_view::npos) return {};
    // For "  ab " with space as the blank, first is 2 and the last kept index 3, which gives 2
    // characters.
    return std::wstring(text.substr(first, text.find_last_not_of(blanks) - first + 1));
}

std::wstring trim(std::wstring_view text, bool (*isBlank)(wchar_t)) {
    // The second loop stops at first, so text made only of blanks ends as an empty range.
    size_t first = 0, last = text.size();
    while (first < last && isBlank(text[first])) ++first;
    while (last > first && isBlank(text[last - 1])) --last;
    return std::wstring(text.substr(first, last - first));
}

std::wstring trimEnd(std::wstring_view text, std::wstring_view blanks) {
    size_t last = text.find_last_not_of(blanks);
    return last == std::wstring_view::npos ? std::wstring() : std::wstring(text.substr(0, last + 1));
}

std::wstring decodeText(const void* data, size_t length) {
    if (!data || length == 0) return {};
    auto bytes = static_cast<const unsigned char*>(data);
    if (length >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        // Skips the two mark bytes and drops an odd last byte: 7 bytes give 2 units. Joining the
        // bytes one by one needs no alignment of data.
        size_t units = (length - 2) / 2;
        std::wstring out(units, L'\0');
        for (size_t i = 0; i < units; ++i)
            out[i] = static_cast<wchar_t>(bytes[2 + 2 * i] | (bytes[3 + 2 * i] << 8));
        return out;
    }
    if (length >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
        bytes += 3;
        length -= 3;
        if (length == 0) return {};
    }
    return fromUtf8(std::string(reinterpret_cast<const char*>(bytes), length));
}

std::wstring toLower(std::wstring text) {
    for (auto& c : text) c = static_cast<wchar_t>(towlower(c));
    return text;
}

std::wstring foldCase(std::wstring text) {
    // Lowers in place by the Windows rules, whereas toLower follows the C locale.
    if (!text.empty()) CharLowerBuffW(text.data(), DWORD(text.size()));
    return text;
}

std::wstring readTextFileWhole(const std::wstring& path) {
    std::vector<uint8_t> bytes;
    if (!readFileWhole(path, SIZE_MAX, bytes)) return {};
    return decodeText(bytes.data(), bytes.size());
}

// Shared by the three retry loops. At 20 ms, openClipboard gives up after about a second of
// sleeping, 50 pauses; the other two pause 49 times.
unsigned clipboardOpenPauseMs = 20;

namespace {
constexpr int kClipboardAttempts = 50;
}

// After true the clipboard is open and the caller must close it.
bool openClipboard(HWND owner) {
    for (int attempt = 0; attempt < kClipboardAttempts; ++attempt) {
        if (OpenClipboard(owner)) return true;
        Sleep(clipboardOpenPauseMs);
    }
    return false;
}

// put can run once per attempt, each time on a freshly emptied clipboard, so it must create its
// data anew. It must leave the clipboard open, since it is closed here.
bool writeClipboard(const std::function<bool()>& put, HWND owner) {
    for (int attempt = 0; attempt < kClipboardAttempts; ++attempt) {
        if (attempt) Sleep(clipboardOpenPauseMs);
        if (!OpenClipboard(owner)) continue;
        // Under Wine another opener without a window takes over a clipboard opened without one: the emptying or
        // the data then fails, and the write goes again.
        const bool written = EmptyClipboard() && put();
        CloseClipboard();
        if (written) return true;
    }
    return false;
}

bool setClipboardText(const std::wstring& text, HWND owner) {
    // The format needs a terminating null, so it is counted in: "ab" takes 6 bytes.
    const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    return writeClipboard(
        [&] {
            HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, bytes);
            void* p = mem ? GlobalLock(mem) : nullptr;
            if (p) {
                memcpy(p, text.c_str(), bytes);
                GlobalUnlock(mem);
                // On success the system owns the block and it must not be freed; on failure it is
                // still ours and is released below.
                if (SetClipboardData(CF_UNICODETEXT, mem)) return true;
            }
            if (mem) GlobalFree(mem);
            return false;
        },
        owner);
}

// take can run more than once and must discard what an earlier attempt left; only the attempt
// whose closing succeeds counts.
bool readClipboard(const std::function<void()>& take, HWND owner) {
    for (int attempt = 0; attempt < kClipboardAttempts; ++attempt) {
        if (attempt) Sleep(clipboardOpenPauseMs);
        if (!OpenClipboard(owner)) continue;
        take();
        // Taken over by another opener without a window (Wine), the read may have missed data, and the closing fails.
        if (CloseClipboard()) return true;
    }
    return false;
}

std::wstring getClipboardText() {
    std::wstring out;
    readClipboard([&] {
        out.clear();
        HANDLE h = GetClipboardData(CF_UNICODETEXT);
        auto p = h ? static_cast<const wchar_t*>(GlobalLock(h)) : nullptr;
        // No text on the clipboard is not a failed attempt: the closing still succeeds and the
        // result stays empty without retries.
        if (!p) return;
        // The block comes from whichever program filled the clipboard, so the search for the
        // terminator stops at the block's size.
        out.assign(p, wcsnlen(p, GlobalSize(h) / sizeof(wchar_t)));
        GlobalUnlock(h);
    });
    return out;
}

// The pointer leads into the loaded module: it stays valid while the program runs and is not
// freed.
std::pair<uint32_t, const void*> loadResourceData(const std::wstring& name) {
    HMODULE module = GetModuleHandleW(nullptr);
    HRSRC res = FindResourceW(module, name.c_str(), MAKEINTRESOURCEW(10) /* RT_RCDATA */);
    if (!res) return {0, nullptr};
    HGLOBAL handle = LoadResource(module, res);
    if (!handle) return {0, nullptr};
    const void* data = LockResource(handle);
    if (!data) return {0, nullptr};
    return {static_cast<uint32_t>(SizeofResource(module, res)), data};
}

// Empty parts inside are kept but one after a final separator is not: "a,,b" gives three parts,
// "a,b," two, and empty text none.
std::vector<std::wstring> splitString(const std::wstring& text, wchar_t separator) {
    std::vector<std::wstring> parts;
    std::wistringstream stream(text);
    std::wstring part;
    while (std::getline(stream, part, separator)) parts.push_back(part);
    return parts;
}

std::vector<std::wstring> splitNonEmpty(const std::wstring& text, wchar_t separator) {
    std::vector<std::wstring> parts = splitString(text, separator);
    std::erase_if(parts, [](const std::wstring& part) { return part.empty(); });
    return parts;
}

// Tries letters and digits, then numpad digits, function keys, the table and finally the keyboard
// layout. Apart from single letters, names must be lower case; 0 means unknown.
unsigned vkFromKeyName(const std::wstring& name) {
    if (name.empty()) return 0;
    if (name.size() == 1) {
        wchar_t c = name[0];
        if (c >= L'A' && c <= L'Z') return c;
        if (c >= L'a' && c <= L'z') return c - L'a' + L'A';
        if (c >= L'0' && c <= L'9') return c;
    }
    // Blanks after the prefix are skipped for digits only: "num 5" gives VK_NUMPAD0 + 5, which is
    // 101. Names such as "numlock" fall through to the table.
    if (name.size() >= 3 && name.compare(0, 3, L"num") == 0) {
        size_t i = 3;
        while (i < name.size() && (name[i] == L' ' || name[i] == L'\t')) ++i;
        if (i == name.size()) return 0;
        if (i + 1 == name.size() && name[i] >= L'0' && name[i] <= L'9') return VK_NUMPAD0 + (name[i] - L'0');
    }
    static const struct { const wchar_t* name; unsigned vk; } kNames[] = {
        {L"up", 38}, {L"down", 40}, {L"left", 37}, {L"right", 39}, {L"enter", 13}, {L"esc", 27},
        {L"space", 32}, {L"tab", 9}, {L"backspace", 8}, {L"delete", 46}, {L"insert", 45}, {L"home", 36},
        {L"end", 35}, {L"pageup", 33}, {L"pagedown", 34}, {L"printscreen", 44}, {L"scrolllock", 145},
        {L"pause", 19}, {L"numlock", 144}, {L"nummul", 106}, {L"num*", 106}, {L"numadd", 107},
        {L"numsub", 109}, {L"num-", 109}, {L"numdiv", 111}, {L"num/", 111}, {L"numdot", 110}, {L"num.", 110},
        {L"`", 192}, {L"~", 192}, {L"-", 189}, {L"=", 187}, {L"+", 187}, {L"[", 219}, {L"]", 221},
        {L"\\", 220}, {L";", 186}, {L"'", 222}, {L",", 188}, {L".", 190}, {L"/", 191}, {L"*", 106},
    };
    // f1 gives 112 and f12 gives 123.
    for (unsigned n = 1; n <= 12; ++n)
        if (name == L"f" + std::to_wstring(n)) return 111 + n;
    // Searched ahead of the layout, so "-" is 189 on every keyboard.
    for (auto& entry : kNames)
        if (name == entry.name) return entry.vk;
    if (name.size() == 1) {
        SHORT r = VkKeyScanW(name[0]);
        // The low byte is the key; the shift state in the high byte is dropped. -1 means that the
        // layout cannot type the character.
        return r == -1 ? 0 : static_cast<unsigned>(r & 0xFF);
    }
    return 0;
}

}  // namespace Nimb
