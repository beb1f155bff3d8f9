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
        BYTE keys[256];
        GetKeyboardState(keys);
        keys[vk_] = state;
        SetKeyboardState(keys);
    }
    int vk_;
};
