#pragma once
// TEMPORARY stand-in for the toolkit's window base until it is merged; only the members the annotation
// host uses. Replaced by the real header at the merge.
#include <windows.h>

#include "Nimb/Runtime/Event.h"

namespace Nimb {

class Node;

class WinBase {
public:
    virtual void render() {}
    virtual void onCreated() {}

    int x = 0, y = 0;
    float width = 0, height = 0;
    float scale = 1;
    HWND hwnd = nullptr;
    bool layoutDirty = true;
    Rt::Event<> imeStartEvent;
};

}  // namespace Nimb
