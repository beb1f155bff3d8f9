#pragma once
// The text selected in the foreground window of another program, read through UI Automation's text pattern.
#include <string>

struct UiaSelection {
    bool textPatternSeen = false;  // some examined element offered a text pattern
    std::wstring text;             // trimmed; empty when nothing is selected or the window is this program's
};

// Needs COM initialised on the calling thread. Without UI Automation (or on any failure) the text is empty.
UiaSelection getUiaSelectedText();
