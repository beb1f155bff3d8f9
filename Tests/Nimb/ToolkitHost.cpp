/*
 * Fills the toolkit's hooks with lambdas that look up one process-wide host at each call, so a
 * test changes the toolkit's surroundings just by setting fields. The hooks are in place only
 * after the first toolkitHost() call.
 */
#include "ToolkitHost.h"

#include "Nimb/Host.h"

namespace TestUtil {

ToolkitHost& toolkitHost() {
    static ToolkitHost* host = [] {
        auto* made = new ToolkitHost();
        Nimb::HostHooks& hooks = Nimb::host();
        hooks.post = [](std::function<void()> task) {
            auto& queue = toolkitHost().queue;
            return queue && queue->TryEnqueue(std::move(task));
        };
        hooks.openWindows = []() -> std::vector<Nimb::WinBase*>* { return &toolkitHost().windows; };
        hooks.featureBool = [](const wchar_t* key, bool fallback) {
            const ToolkitHost& host = toolkitHost();
            // Without settings the answer is false, even when the caller's fallback is true.
            if (!host.hasSettings) return false;
            auto found = host.features.find(key);
            return found == host.features.end() ? fallback : found->second;
        };
        hooks.appTheme = [] { return toolkitHost().hasSettings ? toolkitHost().appTheme : -1; };
        return made;
    }();
    return *host;
}

}  // namespace TestUtil
