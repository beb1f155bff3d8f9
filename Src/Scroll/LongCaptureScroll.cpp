// The automatic scrolling through UI Automation: the scroll pattern of the element under the selection moves the
// content by percent, smoother and faster than wheels. When the element has none, or setting or reading the percent
// fails or does not move the content, the tick scrolls with the wheel instead.
#include <windows.h>
#include <objbase.h>

#include <algorithm>
#include <cmath>

#include "Scroll/LongCapture.h"

using Microsoft::WRL::ComPtr;

namespace {

bool isScrollContainer(UiaControlTypeId type) {
    switch (type) {
    case kUiaListControlType:
    case kUiaTreeControlType:
    case kUiaGroupControlType:
    case kUiaDataGridControlType:
    case kUiaDocumentControlType:
    case kUiaPaneControlType:
    case kUiaTableControlType:
        return true;
    default:
        return false;
    }
}

// The context for an element that scrolls vertically and is tall enough; null otherwise.
std::unique_ptr<ScrollPatternContext> scrollContextOf(IUIAutomationElement* element) {
    UiaControlTypeId type = 0;
    if (FAILED(element->get_CurrentControlType(&type)) || !isScrollContainer(type)) return nullptr;
    ComPtr<IUIAutomationScrollPattern> pattern;
    if (FAILED(element->GetCurrentPatternAs(kUiaScrollPatternId, __uuidof(IUIAutomationScrollPattern),
                                            reinterpret_cast<void**>(pattern.GetAddressOf()))) ||
        !pattern)
        return nullptr;
    BOOL scrollable = FALSE;
    double percent = -1, viewSize = 0;
    RECT bounds{};
    if (FAILED(pattern->get_CurrentVerticallyScrollable(&scrollable)) || !scrollable ||
        FAILED(pattern->get_CurrentVerticalScrollPercent(&percent)) || percent < 0 ||
        FAILED(pattern->get_CurrentVerticalViewSize(&viewSize)) || viewSize <= 0 || viewSize >= 100 ||
        FAILED(element->get_CurrentBoundingRectangle(&bounds)) || bounds.bottom - bounds.top <= 32)
        return nullptr;
    auto context = std::make_unique<ScrollPatternContext>();
    context->pattern = pattern;
    context->extent = (bounds.bottom - bounds.top) * 100.0 / viewSize;
    context->current = context->initial = percent;
    return context;
}

}  // namespace

void LongCapture::findScrollPattern() {
    scroll.pattern.reset();
    static thread_local bool comReady = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    (void)comReady;
    ComPtr<IUIAutomation> automation;
    if (FAILED(CoCreateInstance(kClsidCUIAutomation8, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IUIAutomation),
                                reinterpret_cast<void**>(automation.GetAddressOf()))) ||
        !automation)
        return;
    // A provider that hangs must not hold the capture window.
    ComPtr<IUIAutomation2> automation2;
    if (SUCCEEDED(automation.As(&automation2))) {
        automation2->put_ConnectionTimeout(200);
        automation2->put_TransactionTimeout(200);
    }
    ComPtr<IUIAutomationElement> element;
    ComPtr<IUIAutomationTreeWalker> walker;
    if (FAILED(automation->ElementFromPoint(scroll.point, &element)) || !element ||
        FAILED(automation->get_ControlViewWalker(&walker)) || !walker)
        return;
    const uint64_t deadline = GetTickCount64() + 250;
    for (int examined = 0; element && examined < 10 && GetTickCount64() <= deadline; ++examined) {
        if (auto context = scrollContextOf(element.Get())) {
            context->automation = automation;
            scroll.pattern = std::move(context);
            return;
        }
        ComPtr<IUIAutomationElement> parent;
        if (FAILED(walker->GetParentElement(element.Get(), &parent))) return;
        element = parent;
    }
}

bool LongCapture::scrollPatternStep(uint64_t now, double dt) {
    ScrollPatternContext* context = scroll.pattern.get();
    if (!context || context->failed) return false;
    scroll.rowsAccumulator += std::max(rowsInView, 60) * dt;
    const double rows = std::floor(scroll.rowsAccumulator);
    if (rows >= 1) {
        scroll.rowsAccumulator -= rows;
        if (context->pattern && context->current >= 0 && context->extent >= 100) {
            const double percent = std::min(context->current + 100 * rows / context->extent, 100.0);
            if (percent > context->current + 1e-9) {
                if (FAILED(context->pattern->SetScrollPercent(kUiaScrollPatternNoScroll, percent))) {
                    context->failed = true;
                } else {
                    context->current = percent;
                    noteScrollSent();
                }
            } else if (scroll.started) {
                noteScrollSent();  // at its end: the asking counts, so that the still page ends the run
            }
        }
    }
    // Some providers accept the percent and do not move: read it back once, early in the run.
    if (!context->failed && !context->verified && now - scroll.autoStart > 160) {
        double read = -1;
        if (context->pattern && SUCCEEDED(context->pattern->get_CurrentVerticalScrollPercent(&read)) &&
            read > context->initial + 0.0001)
            context->verified = true;
        else
            context->failed = true;
    }
    return !context->failed;
}
