// Sessions of the translation page: the stored history in config.json, starting, selecting, deleting and
// clearing sessions, and the rows of the history list.
#include <algorithm>
#include <chrono>

#include "Core/Setting.h"
#include "Nimb/Button.h"
#include "Nimb/Label.h"
#include "Nimb/Runtime/Json.h"
#include "Nimb/ScrollerBox.h"
#include "Nimb/TextBox.h"
#include "Translate/QuickTranslatePalette.h"
#include "Translate/QuickTranslateRules.h"
#include "Translate/WinSettingQuickTranslate.h"

using namespace Nimb;

namespace {

int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Checks the type before reading, so a missing key or a value of another type in the stored
// history gives an empty string instead of a failed conversion.
std::wstring stringOf(const Rt::JsonObject& o, const wchar_t* key) {
    Rt::JsonValue v = o.GetNamedValue(key, Rt::JsonValue());
    return v.ValueType() == Rt::JsonValueType::String ? v.GetString() : std::wstring();
}

// Same rule as stringOf: anything but an array reads as an empty one, so the loops in loadSessions
// need no special case.
Rt::JsonArray arrayOf(const Rt::JsonObject& o, const wchar_t* key) {
    Rt::JsonValue v = o.GetNamedValue(key, Rt::JsonValue());
    return v.ValueType() == Rt::JsonValueType::Array ? v.GetArray() : Rt::JsonArray();
}

}  // namespace

// Rebuilds sessions from the stored text, then makes one current through newSession or
// selectSession. Text that is empty or does not parse leaves the list empty, which leads to a new
// session.
void WinSettingQuickTranslate::loadSessions() {
    sessions.clear();
    std::wstring text =
        Setting::instance ? Setting::instance->getToolPinString(L"quickTranslate", L"history", L"") : L"";
    Rt::JsonObject doc;
    if (!text.empty() && Rt::JsonObject::TryParse(text, doc)) {
        Rt::JsonArray list = arrayOf(doc, L"sessions");
        for (size_t i = 0; i < list.Size(); ++i) {
            Rt::JsonValue element = list.GetAt(i);
            if (element.ValueType() != Rt::JsonValueType::Object) continue;
            Rt::JsonObject o = element.GetObject();
            QuickTranslateSession session;
            session.id = stringOf(o, L"id");
            session.title = stringOf(o, L"title");
            Rt::JsonValue ts = o.GetNamedValue(L"ts", Rt::JsonValue());
            if (ts.ValueType() == Rt::JsonValueType::Number) session.ts = int64_t(ts.GetNumber());
            Rt::JsonArray turns = arrayOf(o, L"messages");
            for (size_t j = 0; j < turns.Size(); ++j) {
                Rt::JsonValue turn = turns.GetAt(j);
                if (turn.ValueType() != Rt::JsonValueType::Object) continue;
                Rt::JsonObject t = turn.GetObject();
                // The third value is not part of the stored form, so each restored turn starts
                // with 0.
                session.messages.push_back({stringOf(t, L"role"), stringOf(t, L"content"), 0});
            }
            // An entry without an id is dropped: selecting and deleting look sessions up by id,
            // and an empty currentSessionId means that none is selected.
            if (!session.id.empty()) sessions.push_back(std::move(session));
        }
    }
    bool fresh = compact || sessions.empty() ||
                 (Setting::instance && Setting::instance->getFeatureBool(L"quickTranslateNewSession", false));
    if (fresh) {
        newSession();
        return;
    }
    // The list is not empty here, as that case went to newSession above. The stored order says
    // nothing about age, so the highest ts is searched for; on a tie the earlier entry wins.
    auto newest = sessions.begin();
    for (auto it = sessions.begin(); it != sessions.end(); ++it)
        if (it->ts > newest->ts) newest = it;
    selectSession(newest->id);
}

// Writes the whole history anew each time, in the order of the vector and not in the sorted order
// of the history list. Without a Setting instance the sessions live in memory only.
void WinSettingQuickTranslate::saveSessions() {
    Rt::JsonArray list;
    for (const QuickTranslateSession& session : sessions) {
        Rt::JsonObject o;
        o.Insert(L"id", Rt::JsonValue::CreateStringValue(session.id));
        o.Insert(L"title", Rt::JsonValue::CreateStringValue(session.title));
        // A JSON number is a double, which holds whole numbers exactly up to 2^53, far above
        // present millisecond timestamps.
        o.Insert(L"ts", Rt::JsonValue::CreateNumberValue(double(session.ts)));
        Rt::JsonArray turns;
        for (const QuickTranslateMessage& m : session.messages) {
            Rt::JsonObject t;
            t.Insert(L"role", Rt::JsonValue::CreateStringValue(m.role));
            t.Insert(L"content", Rt::JsonValue::CreateStringValue(m.content));
            turns.Append(t);
        }
        o.Insert(L"messages", turns);
        list.Append(o);
    }
    Rt::JsonObject doc;
    doc.Insert(L"sessions", list);
    if (Setting::instance) Setting::instance->setToolPinString(L"quickTranslate", L"history", doc.Stringify());
}

// The pointer leads into the sessions vector: adding or erasing a session can invalidate it, so
// fetch it again after such a change. Null when no session is selected or the id is no longer in
// the list.
QuickTranslateSession* WinSettingQuickTranslate::currentSession() {
    if (currentSessionId.empty()) return nullptr;
    for (QuickTranslateSession& session : sessions)
        if (session.id == currentSessionId) return &session;
    return nullptr;
}

// Drops the dictionary state and the result spans along with the nodes, so nothing of the previous
// session is left when another one is shown. Both are reset even when there is no message list.
void WinSettingQuickTranslate::clearMessageList() {
    if (messageList) messageList->clearChildren();
    resetDictState();
    resultSpans.clear();
}

// Does nothing while a translation is pending, as do clickSession, deleteSession and
// clearSessions. This keeps the user from switching or removing sessions under a running request.
// selectSession has no such check, so its callers must make it.
void WinSettingQuickTranslate::newSession() {
    if (!pendingTranslations.empty()) return;
    for (const QuickTranslateSession& session : sessions) {
        // A session with neither title nor messages is reused, so asking for a new one repeatedly
        // does not fill the history with blank entries. If it is already current, only an open
        // history is closed.
        if (!session.title.empty() || !session.messages.empty()) continue;
        if (session.id != currentSessionId) selectSession(std::wstring(session.id));
        if (historyOpen) toggleHistory();
        return;
    }
    QuickTranslateSession session;
    session.id = QuickRules::newSessionId();
    session.ts = nowMs();
    sessions.push_back(session);
    // Set before the lists are refreshed, because refreshHistoryList marks the current row by this
    // id.
    currentSessionId = session.id;
    clearMessageList();
    if (inputBox) inputBox->setText(L"");
    saveSessions();
    if (historyOpen) toggleHistory();
    refreshHistoryList();
    scrollToBottom();
    refreshWelcome();
}

// Shows the stored turns by clearing the message list and appending each one again. An unknown id
// changes nothing, so the present session stays on screen. Nothing is saved here, as the choice is
// not part of the history.
void WinSettingQuickTranslate::selectSession(const std::wstring& id) {
    auto it = std::find_if(sessions.begin(), sessions.end(), [&](const auto& s) { return s.id == id; });
    if (it == sessions.end()) return;
    currentSessionId = id;
    clearMessageList();
    // A copy: appendMessage never changes sessions, but the turns are read while nodes are made.
    std::vector<QuickTranslateMessage> turns = it->messages;
    for (const QuickTranslateMessage& m : turns) appendMessage(m.role, m.content);
    refreshHistoryList();
    scrollToBottom();
    refreshWelcome();
}

// Rebuilds all rows from sessions, newest first. It has to run after each change to the sessions,
// their titles or currentSessionId, since the rows hold copies of these.
void WinSettingQuickTranslate::refreshHistoryList() {
    if (!historyList) return;
    historyList->clearChildren();
    // The records point to the nodes just cleared, so both go together.
    historyRows.clear();
    std::vector<const QuickTranslateSession*> sorted;
    for (const QuickTranslateSession& s : sessions) sorted.push_back(&s);
    // Sorts pointers, which leaves the order of sessions itself alone; sessions with equal times
    // keep their stored order. The pointers are used only within this call.
    std::stable_sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->ts > b->ts; });
    const QuickPalette c = quickPalette();
    const int64_t now = nowMs();
    for (const QuickTranslateSession* s : sorted) {
        const bool current = s->id == currentSessionId;
        // The click handlers capture this copy, as they outlive the loop and the session may be
        // erased or moved in the vector before a click.
        const std::wstring id = s->id;
        auto* row = historyList->add<Node>();
        row->setHeight(32);
        row->setWidthPercent(100);
        row->setFlexDirection(Flex::Row);
        row->setAlignItems(Flex::AlignCenter);
        row->setMarginBottom(4);
        row->setCornerRadius(10);
        row->setBackground(current ? c.softFill : Color{});
        auto* entry = row->add<Button>();
        entry->label->setText(QuickRules::listTime(s->ts, now) + L"  " + QuickRules::listTitle(s->title, compact));
        entry->label->setFontSize(12);
        entry->setFlexGrow(1);
        entry->setFlexShrink(1);
        entry->setHeightPercent(100);
        entry->setFlexDirection(Flex::Row);
        entry->setJustifyContent(Flex::JustifyStart);
        entry->setAlignItems(Flex::AlignCenter);
        entry->setPadding(compact ? 6 : 8, 0, compact ? 6 : 8, 0);
        entry->setCornerRadius(10);
        entry->setBackground(Color{});
        entry->setHoverBackground(Color{});
        entry->setTextColor(current ? c.bodyText : c.mutedText);
        entry->setHoverTextColor(current ? c.bodyText : c.mutedText);
        entry->clickEvent.add([this, id](Button*) { clickSession(id); });
        auto* remove = row->add<Button>();
        remove->label->setText(std::wstring(1, wchar_t(0xE65B)));
        remove->label->setFontFamily(kIconFont);
        remove->label->setFontSize(16);
        remove->setSize(20, 20);
        remove->setFlexShrink(0);
        remove->setMarginRight(compact ? 4 : 6);
        remove->setBackground(Color{});
        remove->setHoverBackground(Color{});
        remove->setTextColor(c.mutedText);
        remove->setHoverTextColor(Color::opaque(0xEF4444));
        // Starts hidden, and the click handler ignores it in that state. The entry in historyRows
        // keeps the button together with its row and id, so that it can be found later.
        remove->setVisualVisible(false);
        remove->clickEvent.add([this, id](Button* b) {
            // The row is rebuilt by the delete: only a visible button deletes.
            if (b->visual->isVisible()) deleteSession(id);
        });
        historyRows.push_back({row, remove, id});
    }
    relayout();
}

void WinSettingQuickTranslate::clickSession(const std::wstring& id) {
    if (!pendingTranslations.empty()) return;
    selectSession(id);
    if (historyOpen) toggleHistory();
}

void WinSettingQuickTranslate::deleteSession(const std::wstring& id) {
    if (!pendingTranslations.empty()) return;
    sessions.erase(std::remove_if(sessions.begin(), sessions.end(), [&](const auto& s) { return s.id == id; }),
                   sessions.end());
    // Deleting the current session selects no other: currentSession returns null until one is
    // chosen or created. Deleting another session leaves the messages on screen untouched.
    if (id == currentSessionId) {
        currentSessionId.clear();
        clearMessageList();
    }
    saveSessions();
    refreshHistoryList();
    refreshWelcome();
}

void WinSettingQuickTranslate::clearSessions() {
    if (!pendingTranslations.empty()) return;
    sessions.clear();
    currentSessionId.clear();
    clearMessageList();
    saveSessions();
    refreshHistoryList();
    refreshWelcome();
}
