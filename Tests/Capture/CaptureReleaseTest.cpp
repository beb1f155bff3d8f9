// What a capture leaves behind once its window is closed: every text object made for the window, its bars, tips and
// magnifier holds the text engine's factory, so the factory's reference count shows what was not given back.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <string>

#include "CaptureTestSupport.h"
#include "Capture/WinCap.h"
#include "Core/TempSetting.h"
#include "Nimb/GraphicsDevice.h"
#include "Nimb/TextCoverage.h"
#include "Support/TestUtil.h"
#include "Tool/ToolCap.h"

using CaptureTest::PatternWindow;

namespace {

// The references to the text engine's factory, the bounded cache of text masks (which holds font faces of the texts
// drawn last) left out.
ULONG factoryReferences() {
    Nimb::dropTextCoverageCache();
    IDWriteFactory5* factory = Nimb::GraphicsDevice::getWithoutDevice()->dwriteFactory.Get();
    if (!factory) return 0;
    factory->AddRef();
    return factory->Release();
}

class CaptureRelease : public PatternCaptureTest {};

// A capture opened and closed again, and one where the pointer drags a selection (the magnifier, the size label, the
// info bar and the tool bars show) before Esc closes it.
TEST_F(CaptureRelease, ACaptureClosedAgainGivesBackItsTextEngineReferences) {
    struct Road {
        const char* name;
        std::function<bool()> run;
    };
    const Road roads[] = {
        {"opened and closed",
         [] {
             if (!CaptureTest::openCapture()) return false;
             CaptureTest::closeCapture();
             return WinCap::instance == nullptr;
         }},
        {"a selection dragged, then Esc",
         [] {
             WinCap* cap = CaptureTest::openCapture();
             if (!cap) return false;
             SetForegroundWindow(cap->hwnd);
             CaptureTest::xdotool("mousemove 300 260 mousedown 1 mousemove 340 300 mousemove 500 400 "
                                  "mousemove 640 480 mouseup 1");
             if (!TestUtil::pumpUntil(
                     [cap] { return cap->hasSelection() && cap->toolCap && IsWindowVisible(cap->toolCap->hwnd); },
                     std::chrono::seconds(5)))
                 return false;
             CaptureTest::xdotool("key Escape key Escape");
             return TestUtil::pumpUntil([] { return WinCap::instance == nullptr; }, std::chrono::seconds(5));
         }},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        ASSERT_TRUE(road.run());  // the first capture makes what is kept for all (formats, fonts)
        const ULONG afterFirst = factoryReferences();
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(road.run());
        EXPECT_EQ(factoryReferences(), afterFirst);
    }
}

}  // namespace
