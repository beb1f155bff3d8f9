#pragma once
// The tip of the selection-translate popup's header buttons: the clipboard panel's tip window, shared as it is.
#include "Tool/ClipTipWindow.h"

using QuickTipWindow = ClipTipWindow;
