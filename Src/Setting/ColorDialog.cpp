/*
 * Shows the modal Windows colour picker and converts between 0xRRGGBBAA and COLORREF, so
 * 0x11223380 opens as 0x00332211 and, if unchanged, returns as 0x112233FF.
 */
#include "Setting/ColorDialog.h"

#include <commdlg.h>

bool systemColorDialog(HWND owner, uint32_t initial, COLORREF* customColors, uint32_t& chosen) {
    CHOOSECOLORW choose{sizeof choose};
    choose.hwndOwner = owner;
    choose.rgbResult = RGB(initial >> 24 & 0xFF, initial >> 16 & 0xFF, initial >> 8 & 0xFF);
    choose.lpCustColors = customColors;
    choose.Flags = CC_FULLOPEN | CC_ANYCOLOR | CC_RGBINIT;
    // A cancelled or failed dialog leaves chosen untouched.
    if (!ChooseColorW(&choose)) return false;
    COLORREF c = choose.rgbResult;
    chosen = uint32_t(GetRValue(c)) << 24 | uint32_t(GetGValue(c)) << 16 | uint32_t(GetBValue(c)) << 8 | 0xFF;
    return true;
}
