#include "Capture/WinCap.h"

// Link points: the capture window replaces these.
WinCap* WinCap::instance = nullptr;
void WinCap::init(int) {}                                      // no capture window yet
bool WinCap::handleCommand(const std::wstring&) { return false; }  // no capture window yet
void captureFullscreen() {}                                    // no silent capture yet
void captureFocusedWindow() {}                                 // no silent capture yet
void captureRepeat() {}                                        // no silent capture yet
