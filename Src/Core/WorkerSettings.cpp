/*
 * Keeps a per-thread pointer to settings, which take() copies from when it is set; otherwise
 * take() reads the live configuration.
 */
#include "Core/WorkerSettings.h"

#include "Core/Setting.h"

namespace {
thread_local const WorkerSettings* installed = nullptr;
}

WorkerSettings WorkerSettings::take() {
    if (installed) return *installed;
    WorkerSettings settings;
    settings.sources = componentSources();
    if (Setting* setting = Setting::instance) {
        settings.translateProvider = setting->getFeatureString(L"translateProvider", L"");
        settings.baiduAppId = setting->getFeatureString(L"baiduAppId", L"");
        settings.baiduSecretKey = setting->getFeatureString(L"baiduSecretKey", L"");
    }
    return settings;
}

WorkerSettingsScope::WorkerSettingsScope(const WorkerSettings& settings) : previous_(installed) {
    // Stores only the address, so the settings must outlive this scope; scopes nest because the
    // destructor puts the previous pointer back.
    installed = &settings;
}

WorkerSettingsScope::~WorkerSettingsScope() { installed = previous_; }

const WorkerSettings* workerSettings() { return installed; }
