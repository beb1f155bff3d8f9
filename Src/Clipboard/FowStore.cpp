/*
 * Keeps one text in an encrypted file tied to the Windows user. save turns the text into UTF-8,
 * encrypts it with protect, puts a 12-byte header in front and replaces the file; load checks size
 * and header before unprotect and turns the bytes back into UTF-16. Both directions mix in the
 * same entropy(), so a file opens only under the value it was written with. Failures are returned
 * with an error text, never thrown away silently.
 */
#include "Clipboard/FowStore.h"

#include <windows.h>
#include <wincrypt.h>

#include <algorithm>
#include <cstring>

#include "Core/TextFile.h"

namespace {

// Part of the key material: with another tag, files already written can no longer be decrypted.
constexpr char kEntropyTag[] = "Korvane.fow.entropy1";  // 20 characters, the same in every build
// 256 MiB for the whole file, header included; save and load apply the same limit.
constexpr uint64_t kMaxFileBytes = 268435456;
constexpr size_t kHeaderBytes = 12;
constexpr DWORD kPiece = 1u << 20;

std::string machineGuid() {
    DWORD type = 0;
    HKEY key = nullptr;
    // KEY_WOW64_64KEY makes 32-bit and 64-bit processes read the same registry view and so build
    // the same entropy.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Cryptography", 0, KEY_READ | KEY_WOW64_64KEY, &key) !=
        ERROR_SUCCESS)
        return {};
    wchar_t text[128] = {};  // 256 bytes
    DWORD size = sizeof text;
    LONG rc = RegQueryValueExW(key, L"MachineGuid", nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS || type != REG_SZ) return {};
    // Registry strings need not be stored with a terminator, and a value filling all 256 bytes
    // would leave none.
    text[127] = L'\0';
    return wideToUtf8(text);
}

// Borrows the string's bytes without copying, so the string must outlive the blob and stay
// unchanged. The const_cast only suits the API's type; these blobs serve as input.
DATA_BLOB blobOf(const std::string& bytes) {
    return DATA_BLOB{static_cast<DWORD>(bytes.size()), reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()))};
}

// Little endian: the bytes 01 00 give 1 and 00 01 give 256. The caller makes sure that at + 1 is
// inside the string.
uint16_t readU16(const std::string& bytes, size_t at) {
    return static_cast<uint16_t>(uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8);
}

}  // namespace

const std::string& FowStore::entropy() {
    static const std::string value = [] {
        std::string text = kEntropyTag;
        std::string guid = machineGuid();
        if (!guid.empty()) text += "|" + guid;
        return text;
    }();
    return value;
}

bool FowStore::protect(const std::string& in, std::string& out, std::wstring& error) {
    out.clear();
    DATA_BLOB input = blobOf(in), extra = blobOf(entropy()), output{};
    // With CRYPTPROTECT_UI_FORBIDDEN the call fails where it would otherwise have to show a
    // prompt.
    if (!CryptProtectData(&input, L"Korvane clipboard", &extra, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &output)) {
        error = formatWide(L"CryptProtectData failed (%lu)", GetLastError());
        return false;
    }
    out.assign(reinterpret_cast<const char*>(output.pbData), output.cbData);
    // The system allocated the output; it is freed here once the string holds a copy.
    LocalFree(output.pbData);
    return true;
}

bool FowStore::unprotect(const std::string& in, std::string& out, std::wstring& error) {
    out.clear();
    DATA_BLOB input = blobOf(in), extra = blobOf(entropy()), output{};
    // Fails for data protected by another user or with other entropy, and for data altered since.
    if (!CryptUnprotectData(&input, nullptr, &extra, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &output)) {
        error = formatWide(L"CryptUnprotectData failed (%lu)", GetLastError());
        return false;
    }
    out.assign(reinterpret_cast<const char*>(output.pbData), output.cbData);
    LocalFree(output.pbData);
    return true;
}

bool FowStore::save(const std::wstring& path, const std::wstring& payload, std::wstring& error) {
    error.clear();
    // load reports an empty payload as unreadable, so such a file must not replace a good one.
    if (payload.empty()) {
        error = L"refuse to write empty payload";
        return false;
    }
    // A file that load would refuse is never written: the old one stays readable.
    auto tooLarge = [&](uint64_t bytes) {
        if (bytes <= kMaxFileBytes) return false;
        error = formatWide(L"payload too large (%llu bytes, at most %llu)", static_cast<unsigned long long>(bytes),
                           static_cast<unsigned long long>(kMaxFileBytes));
        return true;
    };
    std::string plain = wideToUtf8(payload);
    // Tested before encrypting, which also keeps the size within the DWORD of blobOf, and again
    // below because the encrypted blob is larger than the plain text.
    if (tooLarge(kHeaderBytes + plain.size())) return false;
    std::string blob;
    if (!protect(plain, blob, error)) return false;
    if (tooLarge(kHeaderBytes + blob.size())) return false;
    // The length is given explicitly because the header contains zero bytes, at which a plain C
    // string would end.
    std::string file("FOWC\x01\x00\x01\x00\x00\x00\x00\x00", kHeaderBytes);
    file += blob;
    makeParentFolder(path);
    return writeFileAtomic(path, file, error);
}

FowStore::LoadResult FowStore::load(const std::wstring& path, std::wstring& payload, std::wstring& error) {
    payload.clear();
    error.clear();
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return LoadResult::Missing;
    // Full sharing lets other handles write, replace or delete the file while it is read.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = formatWide(L"open failed (%lu)", GetLastError());
        return LoadResult::Unreadable;
    }
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size) || size.QuadPart < 1 || uint64_t(size.QuadPart) > kMaxFileBytes) {
        CloseHandle(file);
        error = L"bad file size";
        return LoadResult::Unreadable;
    }
    std::string bytes(static_cast<size_t>(size.QuadPart), '\0');
    for (size_t done = 0; done < bytes.size();) {
        DWORD got = 0;
        DWORD want = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, kPiece));
        // Zero bytes before the expected size mean that the file became shorter meanwhile; that
        // counts as a failure, not as the end.
        if (!ReadFile(file, bytes.data() + done, want, &got, nullptr) || got == 0) {
            error = formatWide(L"read failed (%lu)", GetLastError());
            CloseHandle(file);
            return LoadResult::Unreadable;
        }
        done += got;
    }
    CloseHandle(file);
    // The size test comes first so that the header fields below lie inside the string; exactly 12
    // bytes are refused too, being a header without content.
    if (bytes.size() <= kHeaderBytes) error = L"truncated header";
    else if (bytes.compare(0, 4, "FOWC") != 0) error = L"bad magic";
    else if (readU16(bytes, 4) != 1) error = formatWide(L"unsupported version %u", unsigned(readU16(bytes, 4)));
    else if (readU16(bytes, 6) != 1) error = formatWide(L"unsupported alg %u", unsigned(readU16(bytes, 6)));
    if (!error.empty()) return LoadResult::Unreadable;
    std::string plain;
    if (!unprotect(bytes.substr(kHeaderBytes), plain, error)) return LoadResult::Unreadable;
    int chars = plain.empty() ? 0
                              : MultiByteToWideChar(CP_UTF8, 0, plain.data(), static_cast<int>(plain.size()), nullptr, 0);
    if (chars > 0) {
        payload.resize(static_cast<size_t>(chars));
        MultiByteToWideChar(CP_UTF8, 0, plain.data(), static_cast<int>(plain.size()), payload.data(), chars);
    }
    if (payload.empty()) {
        error = L"empty payload";
        return LoadResult::Unreadable;
    }
    return LoadResult::Ok;
}

// Shows whether encryption works for this user before real data depends on it.
bool FowStore::selfCheck(std::wstring& error) {
    error.clear();
    const std::string input = "korvane.fow.selftest";
    std::string blob, output;
    if (!protect(input, blob, error) || !unprotect(blob, output, error)) return false;
    if (output != input) {
        error = L"roundtrip mismatch";
        return false;
    }
    return true;
}
