/*
 * Creates an in-process WIC factory through COM, which must be initialised beforehand; the second
 * class is tried only if the first fails.
 */
#include "Nimb/Wic.h"

Microsoft::WRL::ComPtr<IWICImagingFactory> newWicFactory() {
    Microsoft::WRL::ComPtr<IWICImagingFactory> factory;
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory2, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&factory))) &&
        FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&factory))))
        factory.Reset();
    return factory;
}
