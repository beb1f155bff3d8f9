#pragma once
// What the toolkit needs of the application around it: the UI thread's task queue, the list of open windows and
// a few settings. The application fills the hooks in when it makes its objects; a hook left empty gives the
// toolkit's default (no queue, no list, the fallback setting).
#include <functional>
#include <string>
#include <vector>

namespace Nimb {

class WinBase;

struct HostHooks {
    // Queues a task on the UI thread; false when there is no queue or it refused the task.
    bool (*post)(std::function<void()> task) = nullptr;
    // Every open toolkit window; null when the application keeps no list.
    std::vector<WinBase*>* (*openWindows)() = nullptr;
    // A feature switch of the settings, fallback when it is not set; false when there are no settings.
    bool (*featureBool)(const wchar_t* key, bool fallback) = nullptr;
    // The "appTheme" setting (0 system, 1 light, 2 dark); -1 when there are no settings.
    int (*appTheme)() = nullptr;
    // The program's data folder; false when there are no settings.
    bool (*dataDir)(std::wstring& folder) = nullptr;
};

HostHooks& host();

bool postToUi(std::function<void()> task);
// False when the application has no settings.
bool hostFeatureBool(const wchar_t* key, bool fallback);
// -1 when the application has no settings.
int hostAppTheme();
// False when the application has no settings.
bool hostDataDir(std::wstring& folder);

}  // namespace Nimb
