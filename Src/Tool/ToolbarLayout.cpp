/*
 * Turns a bar kind into the two ordered key lists its tool bar is built from, and stores edited
 * lists again. loadToolbarLayout starts from the built-in default, replaces it with the saved
 * lists when there are any, repairs those and saves them only if the repair changed something.
 * Saved lists travel as comma-joined text through Setting::instance, and without settings loading
 * gives the default and saving does nothing. The glyph lookup is independent of the layouts.
 */
#include "Tool/ToolbarLayout.h"

#include <algorithm>
#include <map>

#include "Core/Setting.h"
#include "Nimb/Util.h"

namespace {

const std::wstring kSection = L"toolbarLayout";

std::wstring shownKey(int kind) { return std::to_wstring(kind) + L"a"; }
std::wstring hiddenKey(int kind) { return std::to_wstring(kind) + L"i"; }

// Missing settings and a missing key read alike, so callers need no check for Setting::instance of
// their own.
std::wstring stored(const std::wstring& key) {
    return Setting::instance ? Setting::instance->getToolPinString(kSection, key, L"") : L"";
}

bool contains(const std::vector<std::wstring>& list, const std::wstring& key) {
    return std::find(list.begin(), list.end(), key) != list.end();
}

// Inserts key before the first of the anchors present in the list, else at the end.
void insertNear(std::vector<std::wstring>& list, const std::wstring& key, std::initializer_list<const wchar_t*> before) {
    // The order of the anchors is their priority, not their order in the list: the first anchor
    // named here that is present wins, even if a later one stands further left.
    for (const wchar_t* anchor : before) {
        auto it = std::find(list.begin(), list.end(), anchor);
        if (it != list.end()) {
            list.insert(it, key);
            return;
        }
    }
    list.push_back(key);
}

}  // namespace

ToolbarLayout defaultToolbarLayout(int kind) {
    ToolbarLayout layout;
    layout.hidden = {L"split-extra"};
    // Kind 3 has no case of its own: it and any unknown kind take the default branch, so every int
    // yields a usable layout.
    switch (kind) {
        case 0:
            layout.shown = {L"show-cursor", L"rect", L"arrow", L"pen", L"text", L"serial-number", L"mosaic",
                            L"eraser", L"split-0", L"undo", L"split-1", L"extra", L"fixed", L"ocr", L"translate",
                            L"scroll-screenshot", L"save", L"cancel", L"confirm"};
            break;
        case 1:
            layout.shown = {L"mouse-through", L"split-3", L"video-play", L"record-time", L"video-audio",
                            L"video-mic", L"split-0", L"rect", L"arrow", L"pen", L"text", L"serial-number",
                            L"mosaic", L"eraser", L"split-1", L"undo", L"split-2", L"video-gif", L"save",
                            L"cancel", L"confirm"};
            break;
        case 2:
            layout.shown = {L"mouse-through", L"whiteboard", L"split-4", L"rect", L"arrow", L"pen",
                            L"text", L"serial-number", L"mosaic", L"eraser", L"laser-pointer", L"split-0",
                            L"undo", L"split-1", L"snapshot", L"extra", L"reset-canvas", L"cancel"};
            break;
        default:
            layout.shown = {L"show-border", L"opacity", L"split-0", L"rect", L"arrow", L"pen", L"text",
                            L"serial-number", L"mosaic", L"eraser", L"split-1", L"undo", L"split-2", L"save",
                            L"cancel", L"confirm"};
            break;
    }
    return layout;
}

ToolbarLayout loadToolbarLayout(int kind) {
    ToolbarLayout layout = defaultToolbarLayout(kind);
    std::vector<std::wstring> shown = splitLayoutList(stored(shownKey(kind)));
    // An empty shown list means nothing was saved, so the default is returned whole and a hidden
    // list stored on its own is ignored.
    if (shown.empty()) return layout;
    std::vector<std::wstring> hidden = splitLayoutList(stored(hiddenKey(kind)));
    // This fill-in does not count as a change and so causes no write by itself.
    if (hidden.empty()) hidden = {L"split-extra"};
    // The two counts are added rather than joined with ||, which would skip the second erase after
    // a hit in the first and leave the key in the hidden list.
    bool changed = std::erase(shown, L"ellipse") + std::erase(hidden, L"ellipse") > 0;
    // A saved list that held nothing but the removed key falls back to the default here, and
    // nothing is written back.
    if (shown.empty()) return layout;
    if (kind == 2) {
        // An item counts as missing only when it is in neither list, so one the user has hidden is
        // not put back on the bar.
        auto missing = [&](const wchar_t* key) { return !contains(shown, key) && !contains(hidden, key); };
        if (missing(L"whiteboard")) {
            auto it = std::find(shown.begin(), shown.end(), L"mouse-through");
            // Goes right after mouse-through, or to the front of the bar when that is not shown.
            shown.insert(it == shown.end() ? shown.begin() : it + 1, L"whiteboard");
            changed = true;
        }
        // Has to run before the snapshot step, which uses extra as its preferred anchor. With
        // nothing hidden, "mouse-through,undo,reset-canvas,cancel" becomes
        // "mouse-through,whiteboard,undo,snapshot,extra,reset-canvas,cancel".
        if (missing(L"extra")) {
            insertNear(shown, L"extra", {L"reset-canvas"});
            changed = true;
        }
        if (missing(L"snapshot")) {
            insertNear(shown, L"snapshot", {L"extra", L"reset-canvas"});
            changed = true;
        }
    }
    layout.shown = std::move(shown);
    layout.hidden = std::move(hidden);
    // Saves from layout, as the local lists were moved into it just above. Once written back, the
    // next load finds nothing left to repair.
    if (changed) saveToolbarLayout(kind, layout);
    return layout;
}

void saveToolbarLayout(int kind, const ToolbarLayout& layout) {
    if (!Setting::instance) return;
    Setting::instance->setToolPinString(kSection, shownKey(kind), joinLayoutList(layout.shown));
    Setting::instance->setToolPinString(kSection, hiddenKey(kind), joinLayoutList(layout.hidden));
}

bool hasToolbarLayout(int kind) {
    return !stored(shownKey(kind)).empty();
}

std::vector<std::wstring> splitLayoutList(const std::wstring& text) {
    return Nimb::splitNonEmpty(text, L',');
}

// Keys must not contain a comma, as nothing is escaped and splitLayoutList would cut such a key in
// two.
std::wstring joinLayoutList(const std::vector<std::wstring>& keys) {
    std::wstring out;
    for (const std::wstring& key : keys) {
        if (!out.empty()) out += L',';
        out += key;
    }
    return out;
}

std::wstring toolbarItemGlyph(const std::wstring& key) {
    // Built on the first call and kept for the life of the process. A key added to a default
    // layout needs an entry here too, or its item gets an empty glyph.
    static const std::map<std::wstring, std::wstring> glyphs = {
        {L"show-cursor", L"\uE634"},   {L"rect", L"\uE632"},         {L"ellipse", L"\uE605"},
        {L"arrow", L"\uE637"},         {L"pen", L"\uE61A"},          {L"text", L"\uE622"},
        {L"serial-number", L"\uE618"}, {L"mosaic", L"\uE628"},       {L"eraser", L"\uE606"},
        {L"undo", L"\uE63F"},          {L"snapshot", L"\uE698"},     {L"extra", L"\uE630"},
        {L"fixed", L"\uE612"},         {L"ocr", L"\uE61D"},          {L"translate", L"\uE631"},
        {L"scroll-screenshot", L"\uE608"}, {L"save", L"\uE635"},     {L"cancel", L"\uE624"},
        {L"confirm", L"\uE616"},       {L"video-play", L"\uE646"},   {L"video-pause", L"\uE645"},
        {L"video-audio", L"\uE644"},   {L"video-mic", L"\uE63B"},    {L"video-folder", L"\uE61C"},
        {L"video-gif", L"\uE688"},     {L"laser-pointer", L"\uE619"}, {L"reset-canvas", L"\uE60A"},
        {L"mouse-through", L"\uE634"}, {L"whiteboard", L"\uE671"},   {L"show-border", L"\uE615"},
        {L"opacity", L"\uE66B"},
    };
    auto it = glyphs.find(key);
    return it != glyphs.end() ? it->second : std::wstring();
}
