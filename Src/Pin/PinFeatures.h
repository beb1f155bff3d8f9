#pragma once
// The pin's reads of the "features" settings; the defaults stand when there are no settings.
#include <d2d1.h>

#include "Core/Setting.h"

inline int pinFeatureInt(const wchar_t* key, int def) {
    return Setting::instance ? Setting::instance->getFeatureInt(key, def) : def;
}

inline bool pinFeatureBool(const wchar_t* key, bool def) {
    return Setting::instance ? Setting::instance->getFeatureBool(key, def) : def;
}

inline uint32_t pinBorderColor() {
    return Setting::instance ? Setting::instance->getPinBorderColor() : 0x34C759FFu;
}

inline D2D1_COLOR_F rgbaColor(uint32_t rgba) {
    return D2D1::ColorF(float((rgba >> 24) & 0xFF) / 255.f, float((rgba >> 16) & 0xFF) / 255.f,
                        float((rgba >> 8) & 0xFF) / 255.f, float(rgba & 0xFF) / 255.f);
}
