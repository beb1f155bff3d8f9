/*
 * Finds the runtime's entry points by name when first needed, keeps them for the process, and uses
 * them to turn a class name into an activation factory.
 */
#include "Grab/WgcAbi.h"

#include <cwchar>

namespace WgcAbi {

const Runtime& runtime() {
    static const Runtime loaded = [] {
        Runtime r;
        // The library handle is not freed, because the function pointers stay in use after this
        // lambda returns.
        if (HMODULE combase = LoadLibraryExW(L"combase.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) {
            r.getActivationFactory = reinterpret_cast<decltype(r.getActivationFactory)>(
                reinterpret_cast<void*>(GetProcAddress(combase, "RoGetActivationFactory")));
            r.createStringReference = reinterpret_cast<decltype(r.createStringReference)>(
                reinterpret_cast<void*>(GetProcAddress(combase, "WindowsCreateStringReference")));
        }
        if (HMODULE d3d11 = LoadLibraryExW(L"d3d11.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32))
            r.createDeviceFromDxgi = reinterpret_cast<decltype(r.createDeviceFromDxgi)>(
                reinterpret_cast<void*>(GetProcAddress(d3d11, "CreateDirect3D11DeviceFromDXGIDevice")));
        return r;
    }();
    return loaded;
}

HRESULT activationFactory(const wchar_t* classId, REFIID iid, void** factory) {
    *factory = nullptr;
    const Runtime& r = runtime();
    // A partly found set counts as no runtime at all.
    if (!r.complete()) return E_NOTIMPL;
    HSTRING_HEADER header{};
    HSTRING name = nullptr;
    // The string reference borrows classId and header instead of copying, so both must outlive the
    // factory call, and nothing needs deleting afterwards.
    HRESULT hr = r.createStringReference(classId, static_cast<UINT32>(std::wcslen(classId)), &header, &name);
    if (FAILED(hr)) return hr;
    return r.getActivationFactory(name, iid, factory);
}

}  // namespace WgcAbi
