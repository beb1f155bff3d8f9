/*
 * Records a keyboard shortcut for one button at a time. After setup, begin turns the button into a
 * prompt, suspends the program's hotkeys and starts the hook capture, whose events reach onHookKey
 * and, for presses, onKey. A complete chord ends the capture and goes to commit, Esc cancels, and
 * a modifier pressed and released alone can also be committed. Both end and reset restore the
 * hotkeys. The free functions below name keys, read held modifiers and build chord text.
 */
#include "Core/KeyCapture.h"

#include <windows.h>

#include <algorithm>

#include "Core/KeyboardHook.h"
#include "Core/Setting.h"
#include "Nimb/Button.h"
#include "Nimb/Label.h"
#include "Nimb/Lang.h"

namespace {

// Added to the timer id for SetTimer and KillTimer, while onTimer compares with the id without it.
constexpr UINT kTimerOffset = 0x8000;
constexpr wchar_t kSpinnerFirstGlyph = 0xE663;  // the frames count down from here

// Expects exactly one modifier bit; whatever is not Alt, Ctrl or Shift is named Win.
const wchar_t* modifierName(int bit) {
    switch (bit) {
        case MOD_ALT: return L"Alt";
        case MOD_CONTROL: return L"Ctrl";
        case MOD_SHIFT: return L"Shift";
        default: return L"Win";
    }
}

}  // namespace

KeyCapture::~KeyCapture() { reset(); }

void KeyCapture::setup(Nimb::WinBase* ownerWindow, int timer, std::function<void(const std::wstring&)> onEnded,
                       std::function<void(const std::wstring&, const std::vector<std::wstring>&)> onCommit,
                       std::function<void(const std::wstring&)> onClear,
                       std::function<bool(const std::vector<std::wstring>&)> onValidate) {
    owner = ownerWindow;
    timerId = timer;
    ended = std::move(onEnded);
    commit = std::move(onCommit);
    clear = std::move(onClear);
    validate = std::move(onValidate);
}

void KeyCapture::begin(Nimb::Button* target, const std::wstring& bindingId,
                       std::function<void(Nimb::Button*, bool)> callback) {
    if (!owner || !target || bindingId.empty()) return;
    if (capturing()) {
        // Compared before end() clears button. A second begin on the capturing button just stops
        // it, while another button takes the capture over.
        bool same = target == button;
        end();
        if (same) return;
    }
    button = target;
    id = bindingId;
    buttonCallback = std::move(callback);
    accumulatedModifiers = 0;
    pressingOrder.clear();

    button->label->setText(L"");
    if (buttonCallback) buttonCallback(button, true);
    button->setFlexDirection(Nimb::Flex::Row);
    spinnerLabel = button->add<Nimb::Label>();
    spinnerLabel->setText(std::wstring(1, kSpinnerFirstGlyph));
    spinnerLabel->setFontFamily(L"font_family");
    spinnerLabel->setFontSize(16);
    spinnerLabel->setTextColor(Nimb::Color::opaque(0xFFFFFF));
    spinnerLabel->setMarginRight(8);
    textLabel = button->add<Nimb::Label>();
    textLabel->setText(tr(L"shortcut.pressKey"));
    textLabel->setFontSize(13);
    textLabel->setTextColor(Nimb::Color::opaque(0xFFFFFF));
    showProgress(0);

    // Registered hotkeys would otherwise fire, or swallow the keys, when the user presses a
    // combination already in use.
    if (Setting::instance) Setting::instance->unregisterHotkeys();
    // The callback holds this, so the capture must be ended before the object goes away; the
    // destructor does so through reset.
    beginHookKeyCapture([this](unsigned vk, bool up, unsigned mods) { onHookKey(vk, up, mods); });
    spinnerFrame = 0;
    if (owner->hwnd) SetTimer(owner->hwnd, timerId + kTimerOffset, 100, nullptr);
}

void KeyCapture::end() {
    if (!capturing()) return;
    // Copied because id is cleared before the ended callback runs. That callback comes last, when
    // the state is idle and the hotkeys are back, so it can start a new capture.
    std::wstring endedId = id;
    if (owner && owner->hwnd) KillTimer(owner->hwnd, timerId + kTimerOffset);
    if (button) {
        if (spinnerLabel) button->removeChild(spinnerLabel);
        if (textLabel) button->removeChild(textLabel);
        if (buttonCallback) buttonCallback(button, false);
    }
    spinnerLabel = textLabel = nullptr;
    button = nullptr;
    id.clear();
    endHookKeyCapture();
    if (Setting::instance) Setting::instance->applyHotkeys();
    if (ended) ended(endedId);
}

// Drops the capture without touching the button or its labels and without any callback, so it also
// works when those widgets are already destroyed. The owner must still exist if a capture is
// running.
void KeyCapture::reset() {
    bool wasCapturing = capturing();
    if (owner && wasCapturing && owner->hwnd) KillTimer(owner->hwnd, timerId + kTimerOffset);
    button = nullptr;
    spinnerLabel = textLabel = nullptr;
    id.clear();
    if (!wasCapturing) return;
    endHookKeyCapture();
    if (Setting::instance) Setting::instance->applyHotkeys();
}

// Handles a key press. Modifiers only collect; the first other key with a name completes the
// chord, and keys without a name are ignored.
void KeyCapture::onKey(unsigned vk, unsigned mods) {
    if (!capturing()) return;
    if (vk == VK_ESCAPE) {
        end();
        return;
    }
    std::wstring name = keyDisplayName(vk);
    if (name.empty()) return;
    if (isModifierKeyName(name)) {
        int bit = modifierBitForVk(vk);
        accumulatedModifiers |= bit;
        // Auto-repeat sends the same press again, so a bit enters the order only once.
        if (std::find(pressingOrder.begin(), pressingOrder.end(), bit) == pressingOrder.end())
            pressingOrder.push_back(bit);
        showProgress(mods | bit);
        return;
    }
    std::wstring bindingId = id;
    // Only without modifiers do these keys clear the binding; Ctrl+Delete is recorded as an
    // ordinary chord.
    if ((vk == VK_BACK || vk == VK_DELETE) && mods == 0) {
        if (clear) clear(bindingId);
        end();
        return;
    }
    // The names are built before end(), and bindingId was copied above because end() clears id.
    std::vector<std::wstring> keys = modifierNames(mods);
    keys.push_back(name);
    end();
    // At most two modifiers and one key are accepted: Ctrl+Alt+Shift+A has four names and is
    // dropped, though the capture has already ended. Without a validate callback any such chord
    // passes.
    if (keys.size() <= 3 && (!validate || validate(keys)) && commit) commit(bindingId, keys);
}

void KeyCapture::onHookKey(unsigned vk, bool up, unsigned mods) {
    if (!capturing()) return;
    if (!up) {
        onKey(vk, mods);
        return;
    }
    int bit = modifierBitForVk(vk);
    if (!bit) {
        showProgress(mods);
        return;
    }
    // Taken before the released bit is removed; otherwise releasing a lone Ctrl would leave no
    // name to commit.
    std::vector<std::wstring> names = modifierNames(accumulatedModifiers);
    accumulatedModifiers &= ~bit;
    pressingOrder.erase(std::remove(pressingOrder.begin(), pressingOrder.end(), bit), pressingOrder.end());
    // Runs when the last collected modifier is released and no other key ended the capture. Unlike
    // in onKey, a validate callback is required here, and a rejected modifier leaves the capture
    // running.
    if (accumulatedModifiers == 0 && !names.empty() && validate && validate(names)) {
        std::wstring bindingId = id;
        end();
        if (commit) commit(bindingId, names);
        return;
    }
    showProgress(mods);
}

void KeyCapture::onKeyUp() {
    if (!capturing()) return;
    unsigned held = asyncModifiers();
    // Forgets modifiers that are no longer held, so a later press of one goes to the end of the
    // order.
    pressingOrder.erase(std::remove_if(pressingOrder.begin(), pressingOrder.end(),
                                       [&](int bit) { return !(held & static_cast<unsigned>(bit)); }),
                        pressingOrder.end());
    showProgress(held);
}

void KeyCapture::onTimer(unsigned timer) {
    if (!capturing() || timer != static_cast<unsigned>(timerId) || !spinnerLabel) return;
    // Eight frames, from 0xE663 down to 0xE65C, then from the start again.
    spinnerFrame = (spinnerFrame + 1) % 8;
    spinnerLabel->setText(std::wstring(1, static_cast<wchar_t>(kSpinnerFirstGlyph - spinnerFrame)));
}

void KeyCapture::showProgress(unsigned mods) {
    if (!textLabel) return;
    std::wstring text;
    // The trailing "+" shows that a key is still expected, as in "Ctrl+Shift+".
    for (auto& name : modifierNames(mods)) text += name + L"+";
    textLabel->setText(text.empty() ? tr(L"shortcut.pressKey") : text);
}

// Names follow the order of pressing; held modifiers absent from that order come after them as
// Win, Ctrl, Alt, Shift. The named mask prevents duplicates: with Shift then Ctrl pressed and Alt
// also set, the result is Shift, Ctrl, Alt.
std::vector<std::wstring> KeyCapture::modifierNames(unsigned mods) const {
    std::vector<std::wstring> names;
    unsigned named = 0;
    auto take = [&](int bit) {
        if (!(mods & static_cast<unsigned>(bit)) || (named & static_cast<unsigned>(bit))) return;
        named |= static_cast<unsigned>(bit);
        names.push_back(modifierName(bit));
    };
    for (int bit : pressingOrder) take(bit);
    for (int bit : {MOD_WIN, MOD_CONTROL, MOD_ALT, MOD_SHIFT}) take(bit);
    return names;
}

std::wstring keyDisplayName(unsigned vk) {
    switch (vk) {
        case VK_BACK: return L"Backspace";
        case VK_TAB: return L"Tab";
        case VK_RETURN: return L"Enter";
        case VK_SHIFT: return L"Shift";
        case VK_CONTROL: return L"Ctrl";
        case VK_MENU: return L"Alt";
        case VK_PAUSE: return L"Pause";
        case VK_CAPITAL: return L"CapsLock";
        case VK_ESCAPE: return L"Esc";
        case VK_SPACE: return L"Space";
        case VK_PRIOR: return L"PageUp";
        case VK_NEXT: return L"PageDown";
        case VK_END: return L"End";
        case VK_HOME: return L"Home";
        case VK_LEFT: return L"Left";
        case VK_UP: return L"Up";
        case VK_RIGHT: return L"Right";
        case VK_DOWN: return L"Down";
        case VK_SNAPSHOT: return L"PrintScreen";
        case VK_INSERT: return L"Insert";
        case VK_DELETE: return L"Delete";
        case VK_LWIN: return L"LWin";
        case VK_RWIN: return L"RWin";
        case VK_MULTIPLY: return L"Num*";
        // Spelled out because "+" is the separator between the names of a chord.
        case VK_ADD: return L"NumAdd";
        case VK_SUBTRACT: return L"Num-";
        case VK_DECIMAL: return L"Num.";
        case VK_DIVIDE: return L"Num/";
        case VK_NUMLOCK: return L"NumLock";
        case VK_SCROLL: return L"ScrollLock";
        default: break;
    }
    // The virtual-key codes of digits and letters equal their character codes.
    if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z')) return std::wstring(1, static_cast<wchar_t>(vk));
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) return L"Num" + std::to_wstring(vk - VK_NUMPAD0);
    if (vk >= VK_F1 && vk <= VK_F12) return L"F" + std::to_wstring(vk - VK_F1 + 1);
    if ((vk >= 186 && vk <= 192) || (vk >= 219 && vk <= 222)) {
        // The character on these punctuation keys depends on the keyboard layout. Dead keys set
        // the top bit, which makes the value negative as an int, and 0 means no character; both
        // give no name.
        UINT ch = MapVirtualKeyW(vk, MAPVK_VK_TO_CHAR);
        if (static_cast<int>(ch) > 0) return std::wstring(1, static_cast<wchar_t>(ch));
    }
    return L"";
}

unsigned asyncModifiers() {
    // The high bit means the key is down now; the other bits say nothing about that.
    auto held = [](int vk) { return (GetAsyncKeyState(vk) & 0x8000) != 0; };
    unsigned mods = 0;
    if (held(VK_CONTROL)) mods |= MOD_CONTROL;
    if (held(VK_MENU)) mods |= MOD_ALT;
    if (held(VK_SHIFT)) mods |= MOD_SHIFT;
    if (held(VK_LWIN) || held(VK_RWIN)) mods |= MOD_WIN;
    return mods;
}

// Left and right Windows keys become the same name: {"LWin", "E"} gives "Win+E".
std::wstring joinChordKeys(const std::vector<std::wstring>& keys) {
    std::wstring chord;
    for (auto& key : keys) {
        if (!chord.empty()) chord += L"+";
        chord += key == L"LWin" || key == L"RWin" ? L"Win" : key;
    }
    return chord;
}

bool isModifierKeyName(const std::wstring& name) {
    for (const wchar_t* modifier : {L"Ctrl", L"Alt", L"Shift", L"Win", L"LWin", L"RWin"})
        if (name == modifier) return true;
    return false;
}

std::wstring trFormat2(const std::wstring& key, const std::wstring& first, const std::wstring& second) {
    std::wstring text = tr(key);
    auto replaceAll = [&](const std::wstring& marker, const std::wstring& value) {
        // The search resumes behind the inserted value, so a value containing its own marker
        // cannot cause an endless loop.
        for (size_t at = text.find(marker); at != std::wstring::npos; at = text.find(marker, at + value.size()))
            text.replace(at, marker.size(), value);
    };
    replaceAll(L"%1", first);
    replaceAll(L"%2", second);
    return text;
}
