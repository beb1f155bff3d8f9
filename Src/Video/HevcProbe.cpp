// Whether Media Foundation has an HEVC encoder (and decoder) on this machine.
#include <mfapi.h>
#include <mftransform.h>

#include <mutex>

#include "Video/VideoMp4.h"

namespace {

// The input flag says which side of the transform must be HEVC: the input for a decoder, the
// output for an encoder. Transforms are only enumerated, not activated.
bool probeHevc(const GUID& category, bool input) {
    const bool started = SUCCEEDED(MFStartup(0x20070, MFSTARTUP_FULL));
    MFT_REGISTER_TYPE_INFO type{MFMediaType_Video, MFVideoFormat_HEVC};
    IMFActivate** activates = nullptr;
    UINT32 count = 0;
    const HRESULT hr = MFTEnumEx(category, 0x3F, input ? &type : nullptr, input ? nullptr : &type, &activates, &count);
    if (SUCCEEDED(hr) && activates) {
        // The caller owns both the activation objects and the array that holds them.
        for (UINT32 i = 0; i < count; ++i)
            if (activates[i]) activates[i]->Release();
        CoTaskMemFree(activates);
    }
    if (started) MFShutdown();
    return SUCCEEDED(hr) && count > 0;
}

}  // namespace

bool probeHevcEncoder() { return probeHevc(MFT_CATEGORY_VIDEO_ENCODER, false); }
bool probeHevcDecoder() { return probeHevc(MFT_CATEGORY_VIDEO_DECODER, true); }

bool hevcEncoderAvailable() {
    static std::once_flag once;
    static bool available = false;
    // The first call probes while concurrent callers wait; the answer then stays for the life of
    // the process.
    std::call_once(once, [] { available = probeHevcEncoder(); });
    return available;
}
