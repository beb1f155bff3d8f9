/*
 * Makes a fixed set of members equal in two JSON documents. For each table entry
 * keepProtectedSettings looks the member up on both sides and, where they differ, copies current's
 * value into incoming or removes the member there. Other members of incoming stay as they are.
 */
#include "Core/ProtectedSettings.h"

#include <optional>

namespace {

struct ProtectedKey {
    const wchar_t* section;  // nullptr: a top-level member
    const wchar_t* key;
};

// A dotted name is a single key inside features, not a path.
constexpr ProtectedKey kProtectedKeys[] = {
    {L"common", L"pluginDir"},          {L"common", L"runAsAdmin"},
    {nullptr, L"components"},           {L"features", L"dorn.releaseBase"},
    {L"features", L"updateFeedUrl"},    {L"features", L"dorn.updateFeedUrl"},
};

std::optional<Rt::JsonObject> sectionOf(const Rt::JsonObject& doc, const wchar_t* name) {
    // A null name makes the document itself the section, so a top-level entry never gives nullopt.
    if (!name) return doc;
    const Rt::JsonValue* value = doc.find(name);
    if (!value || value->ValueType() != Rt::JsonValueType::Object) return std::nullopt;
    return value->GetObject();
}

const Rt::JsonValue* memberOf(const std::optional<Rt::JsonObject>& object, const wchar_t* key) {
    return object ? object->find(key) : nullptr;
}

bool sameMember(const Rt::JsonValue* a, const Rt::JsonValue* b) {
    // Two missing members count as equal, so a member that neither side has causes no change and
    // no new section.
    if (!a || !b) return !a && !b;
    return a->Stringify() == b->Stringify();
}

}  // namespace

bool keepProtectedSettings(Rt::JsonObject& incoming, const Rt::JsonObject& current) {
    bool changed = false;
    for (const ProtectedKey& p : kProtectedKeys) {
        std::optional<Rt::JsonObject> ours = sectionOf(current, p.section);
        std::optional<Rt::JsonObject> theirs = sectionOf(incoming, p.section);
        const Rt::JsonValue* value = memberOf(ours, p.key);
        if (sameMember(value, memberOf(theirs, p.key))) continue;
        changed = true;
        if (!theirs) {
            theirs = Rt::JsonObject();
            // The edit below goes through theirs, so the inserted section must refer to the same
            // members as this copy.
            incoming.Insert(p.section, *theirs);  // a section that is missing or of another type
        }
        // With runAsAdmin false in current and true in incoming, incoming ends with false; with
        // none in current, it loses the member.
        if (value) theirs->Insert(p.key, *value);
        else theirs->Remove(p.key);
    }
    return changed;
}
