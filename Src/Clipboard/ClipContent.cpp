// Comparison of clipboard items by content.
#include <windows.h>

#include <algorithm>
#include <filesystem>

#include "Clipboard/ClipboardServices.h"

std::wstring normalizeClipText(const std::wstring& text) {
    std::wstring out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'\r') {
            out += L'\n';
            if (i + 1 < text.size() && text[i + 1] == L'\n') ++i;
        } else {
            out += text[i];
        }
    }
    size_t end = out.find_last_not_of(L" \t\n");
    out.erase(end == std::wstring::npos ? 0 : end + 1);
    return out;
}

std::wstring normalizePathKey(const std::wstring& path) {
    std::wstring out = std::filesystem::path(path).lexically_normal().wstring();
    if (!out.empty()) CharLowerBuffW(out.data(), DWORD(out.size()));
    return out;
}

std::wstring fileListKey(const std::vector<std::wstring>& paths) {
    std::vector<std::wstring> keys;
    for (auto& path : paths)
        if (!path.empty()) keys.push_back(normalizePathKey(path));
    std::sort(keys.begin(), keys.end());
    std::wstring out;
    for (auto& key : keys) out += key + L"\n";
    return out;
}

bool isSameClipboardContent(const Setting::ClipboardItem& a, const Setting::ClipboardItem& b) {
    if (a.kind != b.kind) return false;
    if (a.kind == L"text") return normalizeClipText(a.text) == normalizeClipText(b.text);
    if (a.kind == L"image") return a.imageHash == b.imageHash && a.width == b.width && a.height == b.height;
    if (a.kind == L"files") return fileListKey(a.files) == fileListKey(b.files);
    return a.id == b.id;
}
