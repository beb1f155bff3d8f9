#pragma once
// Making the graphics device ahead of the window that needs it.

namespace Nimb {

// Starts making the Direct3D device on a worker thread unless the graphics device has one or one is being made: a
// window that is likely to open soon (a hotkey pressed, the pointer over the tray icon) then finds it made. The next
// graphics device takes it (waiting for it while it is being made); GraphicsDevice::release drops it unused.
void prepareGraphicsDevice();

// Starts making the text engine (the graphics device without its Direct3D device) on a worker thread unless it is made:
// a window drawn on the CPU creates its window meanwhile, and its first text waits for the engine.
void prepareTextEngine();

}  // namespace Nimb
