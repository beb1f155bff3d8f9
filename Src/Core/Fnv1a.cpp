/*
 * Both overloads xor each unit in before multiplying by the prime; empty input returns the start
 * value 2166136261 unchanged.
 */
#include "Core/Fnv1a.h"

uint32_t fnv1a32(const std::wstring& text) {
    uint32_t hash = 2166136261u;
    for (wchar_t unit : text) {
        hash ^= uint16_t(unit);
        hash *= 16777619u;
    }
    return hash;
}

uint32_t fnv1a32(const uint8_t* bytes, size_t size) {
    uint32_t hash = 2166136261u;
    for (size_t i = 0; i < size; ++i) {
        hash ^= bytes[i];
        hash *= 16777619u;
    }
    return hash;
}
