#pragma once
// The process-wide application object. Only what the toolkit and the capture window need so far: the UI
// thread's dispatcher queue, the list of open toolkit windows, the argument map and the exit event; start-up
// fills in the rest.
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Nimb/Runtime/Dispatcher.h"
#include "Nimb/Runtime/Event.h"

namespace Nimb {
class WinBase;
}

class App {
public:
    static App* instance;

    // Fired by whoever quits, just before the quit message is posted.
    Rt::Event<> exitEvent;
    // Command-line arguments: "--name=value" maps name to value, any other argument maps to "true".
    std::unordered_map<std::wstring, std::wstring> args;
    std::shared_ptr<Rt::DispatcherQueue> dispatcherQueue;
    // Every open toolkit window, appended by the window base constructor and removed by its destructor.
    std::vector<Nimb::WinBase*> windows;
};
