#pragma once
// The image editor: what the rest of the program reaches of it so far.

class WinImageEdit {
public:
    // Creates the editor window once, or restores it, then shows, raises and focuses it.
    static void show();
};
