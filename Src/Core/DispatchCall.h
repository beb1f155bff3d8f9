#pragma once
// Late-bound calls on automation (IDispatch) objects of out-of-process servers: members looked up by name for the
// user's default locale, arguments in the caller's order, and a busy server waited for (up to 40 tries 50 ms apart
// while it answers "call rejected" or "retry later").
#include <windows.h>
#include <oaidl.h>
#include <wrl/client.h>

#include <initializer_list>

// The two answers of a busy server that a call waits out.
bool isServerBusy(HRESULT hr);

// Property get (DISPATCH_PROPERTYGET), property put (DISPATCH_PROPERTYPUT, the one value as the named put argument)
// or method call (DISPATCH_METHOD). result may be null; it is cleared first.
HRESULT dispatchInvoke(IDispatch* object, const wchar_t* name, WORD kind, std::initializer_list<VARIANT> args,
                       VARIANT* result);
HRESULT dispatchPut(IDispatch* object, const wchar_t* name, VARIANT value);
// The automation object a property get returns; null when the call fails or returns something else.
Microsoft::WRL::ComPtr<IDispatch> dispatchGetObject(IDispatch* object, const wchar_t* name);

// Variant makers for the arguments.
VARIANT variantInt(int value);
// The variant holds a new BSTR: the caller clears it after the call.
VARIANT variantString(const wchar_t* text);
