#include "Core/Setting.h"

const HotkeyCommand hotkeyCommands[17] = {
    {L"capture", 100},           {L"capture_fullscreen", 101}, {L"capture_focused_window", 102},
    {L"fullscreen_canvas", 103}, {L"record", 104},             {L"toggle_pins", 105},
    {L"restore_pin", 114},       {L"show_main", 106},          {L"open_screenshot_dir", 107},
    {L"open_history", 108},      {L"capture_repeat", 109},     {L"quick_pin", 110},
    {L"dorn_quick_hang", 111},   {L"dorn_toggle", 112},        {L"make_collage", 113},
    {L"open_clipboard", 115},    {L"quick_translate", 116},
};
