#pragma once
// What a worker thread reads of the configuration. The UI thread changes the configuration without a lock, so a
// worker never reads it: the settings it needs are taken when the work is handed over (on the UI thread) and the
// worker installs them for its own thread. A worker that starts another worker hands its own copy on.
#include <string>

#include "Core/ComponentSources.h"

struct WorkerSettings {
    ComponentSources sources;
    std::wstring translateProvider;  // "features"."translateProvider", "" when unset
    std::wstring baiduAppId;         // "features"."baiduAppId", "" when unset
    std::wstring baiduSecretKey;     // the stored (sealed) "features"."baiduSecretKey", "" when unset

    // The calling worker's installed copy, else (the UI thread) the live configuration.
    static WorkerSettings take();
};

// Installs the settings for the current thread until the scope ends.
class WorkerSettingsScope {
public:
    explicit WorkerSettingsScope(const WorkerSettings& settings);
    ~WorkerSettingsScope();
    WorkerSettingsScope(const WorkerSettingsScope&) = delete;
    WorkerSettingsScope& operator=(const WorkerSettingsScope&) = delete;

private:
    const WorkerSettings* previous_;
};

// The settings installed on this thread; null on the UI thread and on threads that installed none.
const WorkerSettings* workerSettings();
