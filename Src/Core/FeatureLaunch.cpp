#include "Core/FeatureLaunch.h"

namespace {
FeatureLaunch* installedLaunch = nullptr;
}

FeatureLaunch& featureLaunch() {
    static FeatureLaunch none;
    return installedLaunch ? *installedLaunch : none;
}

void installFeatureLaunch(FeatureLaunch* installed) { installedLaunch = installed; }
