/*
 * Calls members of automation objects by name. dispatchInvoke turns the name into an id and then
 * invokes it, waiting out a busy server in both steps; dispatchPut and dispatchGetObject are thin
 * forms of it. The argument variants stay the caller's, and nothing here clears them.
 */
#include "Core/DispatchCall.h"

#include <oleauto.h>

#include <vector>

namespace {

constexpr HRESULT kCallRejected = HRESULT(0x80010001L);
constexpr HRESULT kRetryLater = HRESULT(0x8001010AL);
// Lookup and invoke each have their own 40 tries, so one call can block its thread for nearly 4
// seconds.
constexpr int kTries = 40;
constexpr DWORD kRetryMs = 50;

}  // namespace

bool isServerBusy(HRESULT hr) { return hr == kCallRejected || hr == kRetryLater; }

HRESULT dispatchInvoke(IDispatch* object, const wchar_t* name, WORD kind, std::initializer_list<VARIANT> args,
                       VARIANT* result) {
    // Done before the first return, so the caller may clear the result after a failure too;
    // dispatchGetObject relies on this.
    if (result) VariantInit(result);
    if (!object || !name) return E_POINTER;
    DISPID id = 0;
    LPOLESTR member = const_cast<LPOLESTR>(name);
    HRESULT hr = E_FAIL;
    for (int i = 0; i < kTries; ++i) {
        hr = object->GetIDsOfNames(IID_NULL, &member, 1, LOCALE_USER_DEFAULT, &id);
        if (!isServerBusy(hr)) break;
        Sleep(kRetryMs);
    }
    if (FAILED(hr)) return hr;
    // The interface takes its arguments last first.
    std::vector<VARIANT> reversed(args.begin(), args.end());
    // Arguments (a, b, c) become c, b, a. The copies are shallow: strings and objects still belong
    // to the variants in args.
    std::vector<VARIANT>(reversed.rbegin(), reversed.rend()).swap(reversed);
    DISPPARAMS params{};
    params.rgvarg = reversed.empty() ? nullptr : reversed.data();
    params.cArgs = UINT(reversed.size());
    DISPID putId = DISPID_PROPERTYPUT;
    // Automation expects the new value of a property put as an argument named DISPID_PROPERTYPUT.
    if (kind & DISPATCH_PROPERTYPUT) {
        params.rgdispidNamedArgs = &putId;
        params.cNamedArgs = 1;
    }
    for (int i = 0; i < kTries; ++i) {
        if (result) VariantClear(result);
        hr = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, kind, &params, result, nullptr, nullptr);
        if (!isServerBusy(hr)) break;
        Sleep(kRetryMs);
    }
    return hr;
}

HRESULT dispatchPut(IDispatch* object, const wchar_t* name, VARIANT value) {
    return dispatchInvoke(object, name, DISPATCH_PROPERTYPUT, {value}, nullptr);
}

Microsoft::WRL::ComPtr<IDispatch> dispatchGetObject(IDispatch* object, const wchar_t* name) {
    Microsoft::WRL::ComPtr<IDispatch> out;
    VARIANT v;
    if (SUCCEEDED(dispatchInvoke(object, name, DISPATCH_PROPERTYGET, {}, &v)) && v.vt == VT_DISPATCH && v.pdispVal)
        out = v.pdispVal;
    // The ComPtr has taken its own reference by now, so clearing releases only the variant's.
    VariantClear(&v);
    return out;
}

VARIANT variantInt(int value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = value;
    return v;
}

VARIANT variantString(const wchar_t* text) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(text ? text : L"");
    return v;
}
