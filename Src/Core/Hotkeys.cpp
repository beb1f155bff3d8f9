/*
 * Binds the configured key chords to commands and runs a command when its chord is pressed.
 * applyHotkeys first tries RegisterHotKey for each chord and collects Win chords and refused ones
 * for the keyboard hook; both ways end in Setting::runCommand. While the hook runs, a timer
 * applies everything again. Suspending drops the registrations, the hook and the timer, and
 * applyHotkeys does nothing until the suspension ends.
 */
#include "Core/Hotkeys.h"

#include <shellapi.h>
#include <shlobj.h>

#include <cwctype>

#include "Core/AppContext.h"
#include "Core/CommandKeys.h"
#include "Core/FeatureLaunch.h"
#include "Core/FileNames.h"
#include "Core/KeyboardHook.h"
#include "Core/Setting.h"
#include "Nimb/Util.h"

namespace {

// Expects lower-cased text, as applyHotkeys passes it.
bool isWinWord(const std::wstring& part) { return part == L"win" || part == L"lwin" || part == L"rwin"; }

void unregisterHotkeyIds(AppContext& app) {
    if (!app.messageWindow) return;
    // Goes through the whole table, because an id that was not registered merely makes the call
    // fail.
    for (auto& command : hotkeyCommands) UnregisterHotKey(app.messageWindow, int(command.id) + kHotkeyIdOffset);
}

}  // namespace

std::function<void(const std::wstring& name)> commandRunObserver;

void Setting::runCommand(const std::wstring& name) { featureLaunch().runCommand(*this, name); }

void Setting::initShortcutKeys() {
    // Drops earlier subscriptions first, so that a second call does not run each command twice.
    releaseShortcutHandlers();
    if (AppContext* app = AppContext::instance) {
        shortcutApp = app;
        hotkeyToken = app->hotkeyEvent.add([](unsigned id) {
            for (auto& command : hotkeyCommands) {
                // The event's id is compared with the bare command id, without kHotkeyIdOffset.
                if (static_cast<unsigned>(command.id) != id) continue;
                if (Setting::instance) Setting::instance->runCommand(command.name);
                return;
            }
        });
        showSettingsToken = app->showSettingsEvent.add([] { featureLaunch().showSettings(0); });
    }
    applyHotkeys();
}

void Setting::releaseShortcutHandlers() {
    // Only from the App they were added to, and only while it is still the running one.
    if (shortcutApp && shortcutApp == AppContext::instance) {
        shortcutApp->hotkeyEvent.remove(hotkeyToken);
        shortcutApp->showSettingsEvent.remove(showSettingsToken);
    }
    shortcutApp = nullptr;
    hotkeyToken = showSettingsToken = Rt::EventToken{};
}

// Can be called repeatedly: it starts from a clean slate and replaces the hook's bindings as a
// whole.
void Setting::applyHotkeys() {
    AppContext* app = AppContext::instance;
    if (!app || hotkeysSuspended) return;
    unregisterHotkeyIds(*app);
    std::vector<HookBinding> hooked;
    bool winChord = false;
    for (auto& command : hotkeyCommands) {
        std::wstring chord = getShortcutKey(command.name);
        if (chord.empty()) continue;
        std::wstring text = Nimb::toLower(chord);
        auto parts = Nimb::splitString(text, L'+');
        bool hasWin = false;
        std::wstring lastKey;
        for (auto& part : parts) {
            if (isWinWord(part)) hasWin = true;
            else if (!part.empty()) lastKey = part;
        }
        // A Win chord whose key name is unknown takes the other branch, gets no vk there and still
        // ends up with the hook.
        if (hasWin && Nimb::vkFromKeyName(lastKey)) {
            // The system keeps Win chords for itself: the hook serves them.
            winChord = true;
        } else {
            UINT mods = 0, vk = 0;
            for (auto& part : parts) {
                if (part == L"ctrl") mods |= MOD_CONTROL;
                else if (part == L"alt") mods |= MOD_ALT;
                else if (part == L"shift") mods |= MOD_SHIFT;
                else if (isWinWord(part)) mods |= MOD_WIN;
                else vk = Nimb::vkFromKeyName(part);
            }
            if (vk) {
                app->ensureMessageWindow();
                if (app->messageWindow &&
                    RegisterHotKey(app->messageWindow, int(command.id) + kHotkeyIdOffset, mods | MOD_NOREPEAT, vk))
                    continue;
            }
        }
        // Reached by Win chords, by chords without a known key and by those that RegisterHotKey
        // refused; a successful registration has already continued the loop.
        hooked.push_back({chord, [name = std::wstring(command.name)] {
                              if (Setting::instance) Setting::instance->runCommand(name);
                          }});
    }
    hotkeyHookBindings = std::move(hooked);
    rebuildKeyboardHook();
    winCombosBound = winChord;
    if (keyboardHookRunning()) {
        // Without a window SetTimer ignores the requested id and returns its own, so the returned
        // value is what must be kept for KillTimer and for the check in the timer procedure.
        if (!hotkeyRetryTimer)
            hotkeyRetryTimer = SetTimer(nullptr, kHotkeyRetryTimerId, kHotkeyRetryMs, hotkeyRetryTimerProc);
    } else if (hotkeyRetryTimer) {
        KillTimer(nullptr, hotkeyRetryTimer);
        hotkeyRetryTimer = 0;
    }
}

void Setting::unregisterHotkeys() {
    if (AppContext::instance) unregisterHotkeyIds(*AppContext::instance);
    stopKeyboardHook();
    if (hotkeyRetryTimer) KillTimer(nullptr, hotkeyRetryTimer);
    hotkeyRetryTimer = 0;
}

void Setting::suspendHotkeys(bool suspend) {
    if (suspend == hotkeysSuspended) return;
    // Set before the calls below, since applyHotkeys returns at once while the flag is true.
    hotkeysSuspended = suspend;
    if (suspend) unregisterHotkeys();
    else applyHotkeys();
}

void CALLBACK hotkeyRetryTimerProc(HWND, UINT, UINT_PTR id, DWORD) {
    if (Setting::instance && id == Setting::instance->hotkeyRetryTimer) Setting::instance->applyHotkeys();
}
