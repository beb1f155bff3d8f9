#pragma once
// Shared pieces of the pin tests: the App with its dispatcher queue, one Setting in a scratch folder, pixel
// fixtures, a shape that paints, and closing every pin between tests.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Annot/AnnotDevice.h"
#include "Annot/ShapeBase.h"
#include "Annot/ShapeStore.h"
#include "Support/TestApp.h"
#include "Core/ImageFile.h"
#include "Core/Setting.h"
#include "Nimb/GraphicsDevice.h"
#include "Nimb/Lang.h"
#include "Pin/PinImage.h"
#include "Pin/WinPin.h"
#include "Support/TestUtil.h"

namespace PinTest {

inline Setting& setting() {
    static TestUtil::TempDir dir;
    static std::unique_ptr<Setting> shared = [] {
        CreateDirectoryW(dir.file(L"data").c_str(), nullptr);
        auto s = std::make_unique<Setting>(dir.file(L"data"), dir.file(L"data"));
        s->cacheDirPath = dir.file(L"cache");
        return s;
    }();
    Setting::instance = shared.get();
    return *shared;
}

// Closes every pin and waits until the queued steps removed them.
inline void closeAllPins() {
    for (WinPin* pin : std::vector<WinPin*>(openPins))
        if (pin->hwnd && IsWindow(pin->hwnd)) DestroyWindow(pin->hwnd);
    TestUtil::pumpUntil([] { return openPins.empty(); }, std::chrono::seconds(10));
}

class PinFixture : public testing::Test {
protected:
    void SetUp() override {
        if (!AppContext::instance) AppContext::instance = new TestApp();
        if (!AppContext::instance->dispatcherQueue)
            AppContext::instance->dispatcherQueue = Rt::DispatcherQueue::CreateOnCurrentThread();
        TestUtil::addIconFont();
        Setting& s = setting();
        s.configDoc = Rt::JsonObject::Parse(LR"({"common":{"updateCheckFreq":3}})");  // never checks
        s.setFeatureBool(L"pinAutoFit", false);
        s.setHistorySection(Rt::JsonObject());
        AppContext::instance->args.erase(L"--auto-quit");
        // The pointer away from where the tests place pins: one left over a pin hovers it and shows its buttons.
        SetCursorPos(1800, 1000);
    }
    void TearDown() override {
        finishPinHistoryWrites();  // no history item of this test lands in the next one
        closeAllPins();
    }

    // Waits until the window has painted the pin (its frame shows the border or image).
    static bool painted(WinPin* pin) {
        return TestUtil::pumpUntil([pin] { return pin->framePixel(int(pin->width) / 2, int(pin->height) / 2) != 0; },
                                   std::chrono::seconds(10));
    }
};

// w x h opaque pixels of one colour (0xAARRGGBB), with a varying first row so that images differ by seed.
inline std::vector<uint8_t> pixels(int w, int h, uint32_t argb, uint8_t seed = 0) {
    std::vector<uint8_t> out(size_t(w) * h * 4);
    for (size_t i = 0; i < out.size(); i += 4) {
        out[i] = uint8_t(argb);
        out[i + 1] = uint8_t(argb >> 8);
        out[i + 2] = uint8_t(argb >> 16);
        out[i + 3] = uint8_t(argb >> 24);
    }
    if (!out.empty()) out[0] = seed;
    return out;
}

// The pixel (x, y) of top-down BGRA as 0xAARRGGBB.
inline uint32_t at(const std::vector<uint8_t>& bgra, int w, int x, int y) {
    const uint8_t* p = &bgra[(size_t(y) * w + x) * 4];
    return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

// A filled rectangle in content coordinates.
class FilledBox : public ShapeBase {
public:
    FilledBox(AnnotHost* host, D2D1_RECT_F r, bool transient = false) : ShapeBase(host), box(r), fading(transient) {}
    void paint(ID2D1DeviceContext* dc) override {
        Microsoft::WRL::ComPtr<ID2D1SolidColorBrush> brush;
        dc->CreateSolidColorBrush(D2D1::ColorF(0, 0, 1, 1), &brush);
        dc->FillRectangle(box, brush.Get());
    }
    bool isTransient() override { return fading; }
    bool moveBy(float dx, float dy) override {
        box = D2D1::RectF(box.left + dx, box.top + dy, box.right + dx, box.bottom + dy);
        return true;
    }
    D2D1_RECT_F bounds() override { return box; }
    D2D1_RECT_F box;
    bool fading;
};

inline FilledBox* addBox(WinPin* pin, D2D1_RECT_F r, bool transient = false) {
    pin->ensureAnnotation();
    auto box = std::make_unique<FilledBox>(pin, r, transient);
    FilledBox* raw = box.get();
    pin->shapeStore->entries.push_back(std::move(box));
    return raw;
}

}  // namespace PinTest
