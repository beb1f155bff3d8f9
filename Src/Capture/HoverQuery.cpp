#include "Capture/HoverQuery.h"

#include <atomic>

HoverResultCallback hoverResultCallback;

namespace {
std::atomic<int64_t> idCounter{0};
}

// Link point: the detection worker comes with window and element detection; until then no answer arrives.
int64_t HoverQuery::request(POINT, HWND, bool) {
    return ++idCounter;
}

// Link point: see request.
int64_t HoverQuery::cancel() {
    return ++idCounter;
}

// Link point: see request.
void HoverQuery::invalidate() {}
