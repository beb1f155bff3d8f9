#pragma once
// The magnifier panel of the capture window: a 9x enlargement of the pixels around a sample point with a
// cross-hair, the point's coordinates and the colour of the pixel there, placed beside the pointer. It is drawn
// by Direct2D or, into the window's frame, on the CPU (the same pixels within antialiasing).
#include <windows.h>
#include <d2d1_1.h>
#include <wrl/client.h>

#include <cstdint>
#include <string>

class WinCap;
class ChromePixels;

class Magnifier {
public:
    explicit Magnifier(WinCap& window);
    ~Magnifier();
    Magnifier(const Magnifier&) = delete;
    Magnifier& operator=(const Magnifier&) = delete;

    // Whether the window's stage shows the panel now.
    bool visible();
    // The panel beside the pointer (client pixels), kept on the pointer's monitor, reading at sample.
    void placeAt(POINT pointer, POINT sample);
    // The scale of the panel (its monitor's) and the pixels it may touch, shadow included.
    float panelScale();
    RECT bounds();

    // The colour at the sample point (pixelColor: red in the low byte, then green, then blue) and its texts.
    void readPixel();
    std::wstring colorText();
    std::wstring colorCopyText();

    // Makes the brushes of the Direct2D drawing; without them the panel is not drawn by Direct2D.
    void createBrushes(ID2D1DeviceContext* dc);
    void releaseDeviceObjects();
    void paint(ID2D1DeviceContext* dc);
    // The panel drawn into the frame from the screen image kept on the CPU (nothing without it).
    void paintOnCpu(ChromePixels& canvas);

    POINT origin{}, sample{};
    float scale = 0;
    int pixelColor = 0;
    bool pixelFormatRgb = false;
    POINT pixelReadPoint{-1, -1};
    uint64_t colorCopiedUntil = 0;  // the notice after a colour copy shows until then

private:
    struct Row {
        std::wstring label, value;
    };
    // The texts of the panel's rows: coordinates, colour, and the hint or notice.
    Row coordinateRow();
    Row colorRow();
    std::wstring hintText(bool& copied);

    WinCap& window_;
    Microsoft::WRL::ComPtr<ID2D1SolidColorBrush> panelBrush_, shadowBrush_, valueBrush_, labelBrush_, hintBrush_,
        accentBrush_;
    Microsoft::WRL::ComPtr<ID2D1Geometry> clipGeometry_;
    void* clipTarget_ = nullptr;
    float clipRadius_ = 0, clipScale_ = 0;
    Microsoft::WRL::ComPtr<ID2D1Bitmap1> pixelReadback_;
};

