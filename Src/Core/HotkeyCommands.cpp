/*
 * Maps the names of the hotkey commands to their ids, in a table that other code also walks to
 * register, release and dispatch the hotkeys.
 */
#include "Core/Setting.h"

// The size is written out, so a new row needs a larger number too, and a spare slot would still be
// visited by the loops over the table.
const HotkeyCommand hotkeyCommands[17] = {
    {L"capture", HotkeyCommandId::Capture},           {L"capture_fullscreen", HotkeyCommandId::CaptureFullscreen}, {L"capture_focused_window", HotkeyCommandId::CaptureFocusedWindow},
    {L"fullscreen_canvas", HotkeyCommandId::FullscreenCanvas}, {L"record", HotkeyCommandId::Record},             {L"toggle_pins", HotkeyCommandId::TogglePins},
    {L"restore_pin", HotkeyCommandId::RestorePin},       {L"show_main", HotkeyCommandId::ShowMain},          {L"open_screenshot_dir", HotkeyCommandId::OpenScreenshotDir},
    {L"open_history", HotkeyCommandId::OpenHistory},      {L"capture_repeat", HotkeyCommandId::CaptureRepeat},     {L"quick_pin", HotkeyCommandId::QuickPin},
    {L"dorn_quick_hang", HotkeyCommandId::DornQuickHang},   {L"dorn_toggle", HotkeyCommandId::DornToggle},        {L"make_collage", HotkeyCommandId::MakeCollage},
    {L"open_clipboard", HotkeyCommandId::OpenClipboard},    {L"quick_translate", HotkeyCommandId::QuickTranslate},
};

// The comparison is exact and case-sensitive; an unknown or empty name gives None.
HotkeyCommandId hotkeyCommandIdFromName(std::wstring_view name) {
    for (const HotkeyCommand& command : hotkeyCommands)
        if (name == command.name) return command.id;
    return HotkeyCommandId::None;
}
