/*
 * Joins the non-empty texts with line feeds; without any, the result is empty.
 */
#include "Plugin/PluginHost.h"

std::wstring joinNonEmptyLines(const std::vector<std::wstring>& texts) {
    std::wstring out;
    for (const auto& text : texts) {
        if (text.empty()) continue;
        if (!out.empty()) out += L'\n';
        out += text;
    }
    return out;
}
