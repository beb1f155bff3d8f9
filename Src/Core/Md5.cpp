/*
 * Hashes a byte string through CryptoAPI and spells the digest as text; hex is filled only after
 * each call has succeeded, so a failure at any step returns it empty.
 */
#include "Core/Md5.h"

#include <windows.h>
#include <wincrypt.h>

std::string md5Hex(const std::string& bytes) {
    HCRYPTPROV provider = 0;
    // Hashing needs no stored key container, hence CRYPT_VERIFYCONTEXT.
    if (!CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT)) return {};
    std::string hex;
    HCRYPTHASH hash = 0;
    if (CryptCreateHash(provider, CALG_MD5, 0, 0, &hash)) {
        BYTE digest[16];
        DWORD size = sizeof digest;
        if (CryptHashData(hash, reinterpret_cast<const BYTE*>(bytes.data()), DWORD(bytes.size()), 0) &&
            CryptGetHashParam(hash, HP_HASHVAL, digest, &size, 0) && size == sizeof digest) {
            static const char* digits = "0123456789abcdef";
            // High nibble first: 0xAF gives "af".
            for (BYTE b : digest) hex += digits[b >> 4], hex += digits[b & 15];
        }
        CryptDestroyHash(hash);
    }
    CryptReleaseContext(provider, 0);
    return hex;
}
