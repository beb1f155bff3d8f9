#pragma once
// Helpers of the capture window that other parts of the capture subsystem provide.
#include <windows.h>
#include <d2d1.h>

#include <cstdint>
#include <vector>

#include "Grab/CursorBitmap.h"

class CapVideo;
class WinCap;

// Window subclass that hands key-downs the input method turned into VK_PROCESSKEY on as their real keys.
LRESULT CALLBACK imeKeySubclassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR id, DWORD_PTR data);
// Window subclass that keeps the capture window's tool windows above it: pointer input that reaches the capture
// window over one of them is handed on to it.
LRESULT CALLBACK toolStackingSubclassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                          DWORD_PTR data);
// Installs or removes the low-level mouse hook that zooms the magnifier lens with the wheel.
void setLensWheelHook(bool on);
LRESULT CALLBACK lensWheelProc(int code, WPARAM wParam, LPARAM lParam);
// Installs the low-level mouse hook that hands the pointer over the recorded area to the capture window while a
// drawing tool is picked during a running recording, or removes it otherwise (null: removed).
void syncRecordingDrawHook(WinCap* cap);
// The low-level hooks of the keystroke display of recordings.
LRESULT CALLBACK keyDisplayKeyboardProc(int code, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK keyDisplayMouseProc(int code, WPARAM wParam, LPARAM lParam);
// The selection chrome of a recording over the capture window: made when missing, placed at the window's origin
// with its size, shown, kept out of captures and put directly below the capture window.
void showSelectionChrome(WinCap& cap, bool drawSelection);
// The cursor-hidden flags of the recorder's writers follow the capture window's.
void setWritersCursorHidden(CapVideo* video, bool hidden);
// Where a box of the given size goes next to the point (x, y) inside the region; returns the quadrant used.
int placeMagnifier(float x, float y, float width, float height, float gap, float left, float top, float right,
                   float bottom, D2D1_POINT_2F* out);
