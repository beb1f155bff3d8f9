#pragma once
// Holds a key down in this thread's key state for the life of the object, as GetKeyState sees it.
#include <windows.h>

class HeldKey {
public:
    explicit HeldKey(int vk) : vk_(vk) { set(0x80); }
    ~HeldKey() { set(0); }
    HeldKey(const HeldKey&) = delete;
    HeldKey& operator=(const HeldKey&) = delete;

private:
    void set(BYTE state) {
        // A real press earlier in the session (another test's clicks) leaves the key's "pressed since the last
        // query" mark in the system's state. Wine copies the system's state of a key over this thread's once that
        // state changes, and the first GetAsyncKeyState of the code under test clears the mark: the held key would
        // be let go. The mark is cleared first.
        GetAsyncKeyState(vk_);
        BYTE keys[256];
        GetKeyboardState(keys);
        keys[vk_] = state;
        SetKeyboardState(keys);
    }
    int vk_;
};
