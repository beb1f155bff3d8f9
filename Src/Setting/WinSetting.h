#pragma once
// The settings window: what the rest of the program reaches of it so far.

class WinSetting {
public:
    // Creates the settings window once, shows and raises it and opens the page (0 the first, 5 the history page).
    static void show(int page);
    // Closes the window when it is in front showing that page, switches to the page when it shows another, else show.
    static void toggle(int page);
};
