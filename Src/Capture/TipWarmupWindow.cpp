/*
 * Makes the window's Tip once the window has been created.
 */
#include "Capture/WinCap.h"

#include "Nimb/Tip.h"

TipWarmupWindow::TipWarmupWindow() = default;
TipWarmupWindow::~TipWarmupWindow() = default;

void TipWarmupWindow::onCreated() { tip_ = std::make_unique<Tip>(this); }
