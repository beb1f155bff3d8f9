/*
 * Seals and opens text settings. setFeatureSecret turns the text into UTF-8, protects it with
 * DPAPI, encodes it as base64 and stores it behind a prefix; openSecret walks the same steps
 * backwards. The prefix alone tells a sealed value from a plain one, and protectPlainSecrets
 * relies on it to convert only the plain ones.
 */
#include "Core/SecretSetting.h"

#include <windows.h>
#include <wincrypt.h>

#include "Core/Setting.h"
#include "Nimb/Util.h"

namespace {

constexpr wchar_t kPrefix[] = L"dpapi:";
// Goes into each seal and is needed again to open it: after a change here, values stored earlier
// no longer open and readers get their default.
const std::string kEntropy = "Korvane.secret1";

// Borrows the string's bytes, so the string must outlive the blob and stay unchanged. The
// const_cast only satisfies the pointer type of the struct; the calls here read their input.
DATA_BLOB blobOf(const std::string& bytes) {
    return DATA_BLOB{DWORD(bytes.size()), reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()))};
}

std::wstring toBase64(const std::string& bytes) {
    DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
    DWORD size = 0;
    auto data = reinterpret_cast<const BYTE*>(bytes.data());
    // The first call gives the length with the terminating null, the second the length without it;
    // the trimming at the end copes with either.
    if (!CryptBinaryToStringW(data, DWORD(bytes.size()), flags, nullptr, &size)) return {};
    std::wstring text(size, L'\0');
    if (!CryptBinaryToStringW(data, DWORD(bytes.size()), flags, text.data(), &size)) return {};
    text.resize(size);
    while (!text.empty() && (text.back() == L'\0' || text.back() == L'\r' || text.back() == L'\n')) text.pop_back();
    return text;
}

bool fromBase64(const std::wstring& text, std::string& bytes) {
    DWORD size = 0;
    if (!CryptStringToBinaryW(text.c_str(), DWORD(text.size()), CRYPT_STRING_BASE64, nullptr, &size, nullptr, nullptr))
        return false;
    bytes.assign(size, '\0');
    if (!CryptStringToBinaryW(text.c_str(), DWORD(text.size()), CRYPT_STRING_BASE64,
                              reinterpret_cast<BYTE*>(bytes.data()), &size, nullptr, nullptr))
        return false;
    // The first call's size made the room; the second reports the bytes really decoded.
    bytes.resize(size);
    return true;
}

bool protect(const std::string& plain, std::string& sealed) {
    DATA_BLOB input = blobOf(plain), extra = blobOf(kEntropy), output{};
    if (!CryptProtectData(&input, L"Korvane secret", &extra, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &output))
        return false;
    sealed.assign(reinterpret_cast<const char*>(output.pbData), output.cbData);
    SecureZeroMemory(output.pbData, output.cbData);
    // DPAPI allocates the output, and the caller has to free it with LocalFree.
    LocalFree(output.pbData);
    return true;
}

bool unprotect(const std::string& sealed, std::string& plain) {
    DATA_BLOB input = blobOf(sealed), extra = blobOf(kEntropy), output{};
    if (!CryptUnprotectData(&input, nullptr, &extra, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &output))
        return false;
    plain.assign(reinterpret_cast<const char*>(output.pbData), output.cbData);
    // This buffer holds the secret in the clear and LocalFree does not erase it, so it is wiped
    // first.
    SecureZeroMemory(output.pbData, output.cbData);
    LocalFree(output.pbData);
    return true;
}

}  // namespace

std::wstring getFeatureSecret(const wchar_t* key, const std::wstring& def) {
    Setting* setting = Setting::instance;
    // The empty default makes a missing key look like an empty value, which openSecret answers
    // with def.
    return setting ? openSecret(setting->getFeatureString(key, L""), def) : def;
}

std::wstring openSecret(const std::wstring& stored, const std::wstring& def) {
    if (stored.empty()) return def;
    // Searching back from position 0 matches only at the start: "abc" is returned as it is, while
    // "dpapi:" and base64 goes on to be opened.
    if (stored.rfind(kPrefix, 0) != 0) return stored;
    std::string sealed, plain;
    if (!fromBase64(stored.substr(wcslen(kPrefix)), sealed) || !unprotect(sealed, plain)) return def;
    return Nimb::fromUtf8(plain);
}

bool setFeatureSecret(const wchar_t* key, const std::wstring& value) {
    Setting* setting = Setting::instance;
    std::string sealed;
    if (!setting || !protect(Nimb::toUtf8(value), sealed)) return false;
    std::wstring text = toBase64(sealed);
    // Keeps a failed encoding from replacing the earlier value with a bare prefix.
    if (text.empty()) return false;
    setting->setFeatureString(key, kPrefix + text);
    return true;
}

void protectPlainSecrets() {
    Setting* setting = Setting::instance;
    if (!setting) return;
    for (const wchar_t* key : {L"baiduSecretKey"}) {
        std::wstring stored = setting->getFeatureString(key, L"");
        // A value that has the prefix is skipped: sealed twice, it would open to the text of the
        // inner seal instead of the secret.
        if (!stored.empty() && stored.rfind(kPrefix, 0) != 0) setFeatureSecret(key, stored);
    }
}
