#pragma once
// What the application core uses of the screen recording.

class CapVideo {
public:
    // Stops the running recording and deletes its file.
    void discard();
};
