/*
 * Keeps one process-wide table of application callbacks, and wraps each of them in a function that
 * tests the pointer first and returns false or -1 when it is empty.
 */
#include "Nimb/Host.h"

namespace Nimb {

HostHooks& host() {
    static HostHooks hooks;
    return hooks;
}

bool postToUi(std::function<void()> task) { return host().post && host().post(std::move(task)); }

bool hostFeatureBool(const wchar_t* key, bool fallback) {
    return host().featureBool && host().featureBool(key, fallback);
}

int hostAppTheme() { return host().appTheme ? host().appTheme() : -1; }

bool hostDataDir(std::wstring& folder) { return host().dataDir && host().dataDir(folder); }

}  // namespace Nimb
