#pragma once
// The 32-bit FNV-1a hash the clipboard history and the pins name their contents by.
#include <cstddef>
#include <cstdint>
#include <string>

// Over the UTF-16 units, and over bytes.
uint32_t fnv1a32(const std::wstring& text);
uint32_t fnv1a32(const uint8_t* bytes, size_t size);
