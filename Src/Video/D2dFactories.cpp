// The per-thread WIC imaging factory and single-threaded Direct2D factory of the recording overlays.
#include <d2d1.h>
#include <objbase.h>
#include <wincodec.h>

#include "Video/Overlays.h"

namespace {

// Plain pointers: a thread_local with a destructor is not torn down reliably by MinGW's static runtime.
struct ThreadFactories {
    IWICImagingFactory* wic;
    ID2D1Factory* d2d;
    bool tried, ok, comInitialised;
};

thread_local ThreadFactories factories{};

}  // namespace

bool ensureD2dFactories() {
    if (factories.tried) return factories.ok;
    factories.tried = true;
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    factories.comInitialised = SUCCEEDED(com);  // RPC_E_CHANGED_MODE: an apartment of another kind is fine
    if (FAILED(com) && com != RPC_E_CHANGED_MODE) return false;
    factories.ok = SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory2, nullptr, CLSCTX_INPROC_SERVER,
                                              IID_PPV_ARGS(&factories.wic))) &&
                   SUCCEEDED(D2D1CreateFactory(D2D1_FACTORY_TYPE_SINGLE_THREADED, &factories.d2d));
    return factories.ok;
}

void releaseD2dFactories() {
    if (factories.wic) factories.wic->Release();
    if (factories.d2d) factories.d2d->Release();
    if (factories.comInitialised) CoUninitialize();
    factories = ThreadFactories{};
}

IWICImagingFactory* threadWicFactory() { return factories.wic; }
ID2D1Factory* threadD2dFactory() { return factories.d2d; }
