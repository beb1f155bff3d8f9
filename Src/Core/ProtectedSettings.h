#pragma once
// Settings that belong to this installation or decide which code and which servers it trusts: the component folder,
// the elevated start, the component sources and the release and update addresses. They come only from this
// machine's own config.json, never from an imported file or from a synchronisation tool's conflict copy.
#include "Nimb/Runtime/Json.h"

// Sets every protected setting of incoming to current's value, or removes it where current has none. Returns
// whether incoming changed.
bool keepProtectedSettings(Rt::JsonObject& incoming, const Rt::JsonObject& current);
