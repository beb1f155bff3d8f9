#pragma once
// The built-in self-test's checks of the annotation geometry: rounded boxes, link outline points, colour
// packing and the pen-curve solver. Each check reports once, in order, under its logged name.
#include <functional>
#include <string>

void runAnnotationSelfChecks(const std::function<void(bool pass, const std::wstring& name)>& report);
