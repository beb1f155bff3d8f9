// TEMPORARY: until the toolkit's graphics device is merged there is a factory but no device context.
#include "Annot/AnnotDevice.h"

#include <wrl/client.h>

ID2D1DeviceContext* annotContext() {
    return nullptr;
}

ID2D1Factory1* annotFactory() {
    static Microsoft::WRL::ComPtr<ID2D1Factory1> factory;
    if (!factory) D2D1CreateFactory(D2D1_FACTORY_TYPE_SINGLE_THREADED, factory.GetAddressOf());
    return factory.Get();
}

IDWriteTextFormat* annotTextFormat(const wchar_t*) {
    return nullptr;
}

IDWriteFactory* annotWriteFactory() {
    return nullptr;
}
