#include "Core/FeatureLaunch.h"

namespace {
FeatureLaunch* installedLaunch = nullptr;
}

FeatureLaunch& featureLaunch() {
    // Never destroyed, like the installed one: the static destructors may still call it.
    static FeatureLaunch& none = *new FeatureLaunch;
    return installedLaunch ? *installedLaunch : none;
}

void installFeatureLaunch(FeatureLaunch* installed) { installedLaunch = installed; }
