#pragma once
// The error type that runtime and COM failures are reported with. Caught at task and handler boundaries.
#include <windows.h>
#include <stdexcept>
#include <string>

#ifndef E_ILLEGAL_METHOD_CALL
#define E_ILLEGAL_METHOD_CALL static_cast<HRESULT>(0x8000000EL)
#endif
#ifndef E_BOUNDS
#define E_BOUNDS static_cast<HRESULT>(0x8000000BL)
#endif

namespace Rt {

class HResultError : public std::exception {
public:
    explicit HResultError(HRESULT code, std::wstring message = {}) : code_(code), message_(std::move(message)) {}
    HRESULT code() const noexcept { return code_; }
    const std::wstring& message() const noexcept { return message_; }
    const char* what() const noexcept override { return "HResultError"; }

private:
    HRESULT code_;
    std::wstring message_;
};

// Throws HResultError when hr is a failure code.
inline void checkHResult(HRESULT hr, const wchar_t* what = L"") {
    if (FAILED(hr)) throw HResultError(hr, what);
}

}  // namespace Rt
