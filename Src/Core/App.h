#pragma once
// The process-wide application object. Start-up creates it; code that may run before or after it checks
// App::instance for null. Workers that post back capture dispatcherQueue, not the App.
#include <memory>

#include "Nimb/Runtime/Dispatcher.h"

class App {
public:
    static App* instance;

    std::shared_ptr<Rt::DispatcherQueue> dispatcherQueue;  // the UI thread's queue
};
