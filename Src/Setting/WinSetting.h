#pragma once
// What the application core uses of the settings centre. Until the settings centre is built, a placeholder
// window stands for it.
#include "Core/PlaceholderWindow.h"

class WinSetting : public PlaceholderWindow {
public:
    // The one settings window; null while none exists.
    static WinSetting* instance;
    // Creates the settings window once, shows and raises it and opens the page (0 first, 5 history).
    static void show(int page);
    // In front showing that page: closes it; in front showing another: switches to the page; otherwise show.
    static void toggle(int page);

    int page = 0;

protected:
    void closed() override;
};
