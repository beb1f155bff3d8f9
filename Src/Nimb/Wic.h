#pragma once
// The imaging component's factory (WIC), as every decoder, encoder and WIC bitmap here is made from.
#include <windows.h>
#include <wincodec.h>
#include <wrl/client.h>

// A new factory (the version 2 class, else the first one); null when COM cannot make either.
Microsoft::WRL::ComPtr<IWICImagingFactory> newWicFactory();
