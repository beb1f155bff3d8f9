#pragma once
// Two ways a toolkit window can show its frame besides drawing its visual tree with per-pixel alpha, chosen
// before create: an opaque window without a caption is not layered (its frame reaches the screen by BitBlt), and
// a window that draws its own frame writes the pixels itself in render() and reports the rectangles it changed,
// which are all that present shows.
#include <windows.h>

#include <cstdint>
#include <functional>

namespace Nimb {

class WinBase;

// The window covers its whole area with its own pixels: no WS_EX_LAYERED even without a caption.
void setOpaque(WinBase* window);
// The window's render() writes its frame (ownFrameBits) instead of drawing the visual tree.
void setDrawsOwnFrame(WinBase* window);
// The frame of a window that draws its own: top-down premultiplied BGRA of the client size, made when missing or
// resized (then all of it is due); null for other windows or when it cannot be made.
uint32_t* ownFrameBits(WinBase* window);
// A rectangle of the own frame that changed (client pixels); present shows the rectangles reported since the last
// present, nothing when none.
void addOwnFrameDirty(WinBase* window, const RECT& rect);
// Runs after every frame of the window that reached the screen, until the window is destroyed.
void onFramePresented(WinBase* window, std::function<void()> handler);

}  // namespace Nimb
