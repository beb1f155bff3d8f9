#pragma once
// The process-wide application object. Only what the toolkit needs so far: the UI thread's dispatcher queue
// and the list of open toolkit windows; start-up fills in the rest.
#include <memory>
#include <vector>

#include "Nimb/Runtime/Dispatcher.h"

namespace Nimb {
class WinBase;
}

class App {
public:
    static App* instance;

    std::shared_ptr<Rt::DispatcherQueue> dispatcherQueue;
    // Every open toolkit window, appended by the window base constructor and removed by its destructor.
    std::vector<Nimb::WinBase*> windows;
};
