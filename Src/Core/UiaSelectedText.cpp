/*
 * Asks the focused UI Automation element for its selected text and, if that gives nothing, the
 * element of the foreground window itself. Both attempts go through the same helper, which also
 * records that an element offered a text pattern, so a missing pattern can be told from an empty
 * selection. Failures are not reported apart: they leave the text empty.
 */
#include "Core/UiaSelectedText.h"

#include <windows.h>
#include <wrl/client.h>

#include "Core/UiAutomationClient.h"
#include "Nimb/Util.h"

using Microsoft::WRL::ComPtr;

namespace {

std::wstring uiaSelectionText(IUIAutomationElement* element, bool& textPatternSeen) {
    if (!element) return L"";
    ComPtr<IUnknown> pattern;
    // GetCurrentPattern can succeed and still hand back null when the element lacks the pattern,
    // so both are checked.
    if (FAILED(element->GetCurrentPattern(kUiaTextPatternId, &pattern)) || !pattern) return L"";
    // Set before the selection is read and not cleared here, so the flag survives a failed read
    // and the second attempt.
    textPatternSeen = true;
    ComPtr<IUIAutomationTextPattern> textPattern;
    ComPtr<IUIAutomationTextRangeArray> ranges;
    if (FAILED(pattern.As(&textPattern)) || FAILED(textPattern->GetSelection(&ranges)) || !ranges) return L"";
    int count = 0;
    if (FAILED(ranges->get_Length(&count))) return L"";
    std::wstring text;
    for (int i = 0; i < count; ++i) {
        ComPtr<IUIAutomationTextRange> range;
        BSTR part = nullptr;
        // A maximum length of -1 asks for the whole range. Several ranges are joined with no
        // separator, so "ab" and "cd" give "abcd".
        if (SUCCEEDED(ranges->GetElement(i, &range)) && range && SUCCEEDED(range->GetText(-1, &part)) && part)
            text.append(part, SysStringLen(part));
        if (part) SysFreeString(part);
    }
    return text;
}

}  // namespace

UiaSelection getUiaSelectedText() {
    UiaSelection result;
    HWND foreground = GetForegroundWindow();
    DWORD process = 0;
    if (foreground) GetWindowThreadProcessId(foreground, &process);
    if (!foreground || process == 0 || process == GetCurrentProcessId()) return result;
    // The newer automation object carries the time-outs; the older one is the fallback.
    ComPtr<IUIAutomation> automation;
    if (FAILED(CoCreateInstance(kClsidCUIAutomation8, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IUIAutomation),
                                &automation)) &&
        FAILED(CoCreateInstance(kClsidCUIAutomation, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IUIAutomation),
                                &automation)))
        return result;
    ComPtr<IUIAutomation2> automation2;
    if (SUCCEEDED(automation.As(&automation2))) {
        automation2->put_ConnectionTimeout(200);
        automation2->put_TransactionTimeout(400);
    }
    ComPtr<IUIAutomationElement> focused;
    int focusedProcess = 0;
    // Focus can move to another process after the foreground window was read; text from there must
    // not be returned.
    if (SUCCEEDED(automation->GetFocusedElement(&focused)) && focused &&
        SUCCEEDED(focused->get_CurrentProcessId(&focusedProcess)) && DWORD(focusedProcess) == process)
        result.text = uiaSelectionText(focused.Get(), result.textPatternSeen);
    if (result.text.empty()) {
        ComPtr<IUIAutomationElement> window;
        if (SUCCEEDED(automation->ElementFromHandle(foreground, &window)) && window)
            result.text = uiaSelectionText(window.Get(), result.textPatternSeen);
    }
    result.text = Nimb::trim(result.text, Nimb::isAnySpace);
    return result;
}
