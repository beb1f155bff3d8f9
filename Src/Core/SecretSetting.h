#pragma once
// Feature settings that hold secrets (keys of online services). They are stored protected for the current
// user (DPAPI) as "dpapi:" and the base64 of the protected bytes, never in the clear, and never logged.
#include <string>

// The secret under the key of "features": the protected value unprotected, a hand-written plain value as it
// is, or def when the key is missing, not a string, or cannot be unprotected (another user or machine).
std::wstring getFeatureSecret(const wchar_t* key, const std::wstring& def);
// The same for a stored value taken earlier (by a worker, from its WorkerSettings).
std::wstring openSecret(const std::wstring& stored, const std::wstring& def);
// Stores the secret protected; false (nothing stored) when protecting fails or no Setting exists.
bool setFeatureSecret(const wchar_t* key, const std::wstring& value);
// Seals every secret of "features" that was written by hand in the clear (start-up, UI thread), so that
// config.json never keeps it readable.
void protectPlainSecrets();
