#pragma once
// The capture window's part in the capture trail: joining it when the window opens, keeping the shown entry's
// selection and shapes, pushing each delivered capture and stepping back and forward through the stored ones. The
// window owns one while it takes part in the trail (captures of an area, not recordings or the demo canvas).
class WinCap;

class WindowTrail {
public:
    explicit WindowTrail(WinCap& window);
    WindowTrail(const WindowTrail&) = delete;
    WindowTrail& operator=(const WindowTrail&) = delete;

    // Reads the depth setting and the stored entries, and makes the window's grab the live entry.
    void join();
    // The shown entry keeps the window's selection and shapes.
    void saveEditState();
    // Stores the delivered capture (the live entry becomes a stored one with its files); false when nothing was kept.
    bool push();
    // Shows the previous (direction < 0) or next stored entry, or the live one after the newest; false when it cannot.
    bool step(int direction);

private:
    WinCap& window_;
};

// The live entry goes and the stored entries keep only their files: the end of a window's part in the trail (the
// window calls it as it leaves the capture of an area or closes).
void leaveCaptureTrail();
