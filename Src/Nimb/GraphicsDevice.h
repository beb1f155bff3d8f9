#pragma once
// The process-wide Direct3D 11, Direct2D and DirectWrite objects, the text formats by family and the private
// fonts loaded from the program's resources. Made on first use, released when no window is open.
#include <windows.h>
#include <d2d1_1.h>
#include <d3d11.h>
#include <dwrite_3.h>
#include <dxgi1_2.h>
#include <wrl/client.h>

#include <string>
#include <unordered_map>
#include <vector>

namespace Nimb {

class GraphicsDevice {
public:
    template <class T>
    using ComPtr = Microsoft::WRL::ComPtr<T>;

    ComPtr<ID3D11Device> d3dDevice;
    ComPtr<IDXGIFactory2> dxgiFactory;
    ComPtr<ID2D1Device> d2dDevice;
    ComPtr<ID2D1DeviceContext> d2dContext;
    // A second context on d2dDevice for off-screen work while d2dContext draws; made by its first user, and
    // released with the device like the rest.
    ComPtr<ID2D1DeviceContext> offscreenContext;
    // Drawing objects that their users keep for reuse while this device lives, by name; they go with the device.
    std::unordered_map<std::string, ComPtr<IUnknown>> keptObjects;
    ComPtr<ID2D1Factory1> d2dFactory;
    std::unordered_map<std::wstring, ComPtr<IDWriteTextFormat>> privateFormats;
    std::unordered_map<std::wstring, ComPtr<IDWriteTextFormat>> cachedFormats;
    ComPtr<IDWriteInMemoryFontFileLoader> fontLoader;
    // The process's one text engine factory: it outlives the release (what was made of it goes with the device).
    ComPtr<IDWriteFactory5> dwriteFactory;
    ComPtr<IDWriteTextFormat> defaultFormat;
    ComPtr<IDWriteFontCollection1> fontCollection;

    // The device with its Direct3D and Direct2D objects (d2dContext stays null without a hardware device).
    static GraphicsDevice* instance();
    // The device without Direct3D or Direct2D devices, for text-only work (with the Direct2D factory).
    static GraphicsDevice* getWithoutDevice();
    // The device's text engine alone: d2dFactory may be null, and Direct2D stays unloaded. For text measured or
    // drawn on the CPU before any window needs Direct2D (the tray icon).
    static GraphicsDevice* textEngine();
    // Destroys the device; the next instance() makes a new one.
    static void release();
    // Called on the releasing thread as release() begins: whoever keeps text layouts or formats of the device (a
    // menu kept for its next opening) drops them, so that the text engine's memory goes with the device.
    static void addReleaseListener(void (*listener)());
    // Registers fonts stored as RT_RCDATA resources (names match without regard to case).
    static void addPrivateFonts(const std::vector<std::wstring>& names);

    // A result that says the device is gone: D2DERR_RECREATE_TARGET, or the Direct3D device removed, reset or hung.
    static bool isDeviceLoss(HRESULT hr);
    // For such a result drops the Direct3D and Direct2D devices, so that the next instance() makes new ones, and
    // starts a new generation; true when it did. Objects made on the old devices stay valid until release().
    static bool reportDeviceLoss(HRESULT hr);
    // The number of devices lost so far: windows make their drawing objects again when it changed.
    static uint64_t generation();
    // Test hook: the next window frame ends with this result in place of its own.
    static void failNextFrame(HRESULT hr);
    // The result given to failNextFrame (cleared), or S_OK.
    static HRESULT takeFrameFailure();

    // Text format of a family (private fonts first, then the system's); never null while defaultFormat exists.
    IDWriteTextFormat* textFormat(const std::wstring& family);
    void loadPrivateFonts();
    // The family as the system collection has it; a family that is not installed maps to an installed UI font
    // that covers Chinese, so layouts never fail for a missing family.
    std::wstring resolveFamily(const std::wstring& family);

    ~GraphicsDevice();

private:
    GraphicsDevice();
    void createGpuObjects();
    void createFactory();
    bool deviceRemoved() const;
    // The devices of earlier generations, kept for holders of plain pointers to them.
    std::vector<ComPtr<IUnknown>> retired_;
    ComPtr<IDWriteFontCollection> systemFonts_;
    std::unordered_map<std::wstring, std::wstring> resolved_;
};

// A text layout of the default format with the font size set over the whole text; null without a device. (MinGW's
// ComPtr::Attach adds a reference of its own: a new layout is assigned, never attached.)
Microsoft::WRL::ComPtr<IDWriteTextLayout> createTextLayout(const std::wstring& text, float fontSize, float maxWidth, float maxHeight);
// The width in DIPs of the text on one line in the default UI font at the size (DIPs), laid out at the scale the
// window draws it at, spaces included; 0 without a graphics device.
float textWidth(const std::wstring& text, float fontSize, float scale = 1);

// The family with every UTF-16 unit lower-cased: the key of the format maps.
std::wstring lowerFamilyKey(const std::wstring& family);

}  // namespace Nimb
