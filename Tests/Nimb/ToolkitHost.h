#pragma once
// The application around the toolkit in the toolkit's own tests, which run without the services: a window list, a
// dispatcher queue on the test thread and the few settings the toolkit reads, all set by the test.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Nimb/Runtime/Dispatcher.h"

namespace Nimb {
class WinBase;
}

namespace TestUtil {

struct ToolkitHost {
    // Every open toolkit window.
    std::vector<Nimb::WinBase*> windows;
    // The UI thread's queue; tasks posted while it is null are refused.
    std::shared_ptr<Rt::DispatcherQueue> queue;
    // Whether the application has settings; without them the toolkit takes its defaults.
    bool hasSettings = false;
    // Feature switches of the settings; a switch not here gives the caller's fallback.
    std::map<std::wstring, bool> features;
    // The "appTheme" setting: 0 system, 1 light, 2 dark.
    int appTheme = 0;
};

// The test program's host, installed into the toolkit's hooks on first use.
ToolkitHost& toolkitHost();

}  // namespace TestUtil
