/*
 * Puts an archive together in memory as one byte string. A single pass appends each entry's local
 * header and data and gathers its central directory record on the side; the directory and the end
 * record follow once the offsets are known. A separate generator makes filler bytes to give an
 * entry bulk.
 */
#pragma once
// Builds small ZIP archives (stored entries) for the download tests.
#include <zlib.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

inline std::string makeZip(const std::vector<std::pair<std::string, std::string>>& entries) {
    // Shifts give little-endian order on any host: 0x0403 goes out as 03, then 04.
    auto u16 = [](std::string& s, uint16_t v) { s += char(v & 255), s += char(v >> 8); };
    auto u32 = [&](std::string& s, uint32_t v) { u16(s, uint16_t(v)), u16(s, uint16_t(v >> 16)); };
    std::string zip, central;
    for (const auto& [name, data] : entries) {
        uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size())));
        // Taken before the local header is appended, since the directory must point at its first
        // byte; the first entry gets 0.
        uint32_t offset = uint32_t(zip.size());
        zip += "PK\x03\x04";
        u16(zip, 20), u16(zip, 0), u16(zip, 0), u16(zip, 0), u16(zip, 0);
        u32(zip, crc), u32(zip, uint32_t(data.size())), u32(zip, uint32_t(data.size()));
        u16(zip, uint16_t(name.size())), u16(zip, 0);
        zip += name + data;
        central += "PK\x01\x02";
        u16(central, 20), u16(central, 20), u16(central, 0), u16(central, 0), u16(central, 0), u16(central, 0);
        u32(central, crc), u32(central, uint32_t(data.size())), u32(central, uint32_t(data.size()));
        u16(central, uint16_t(name.size())), u16(central, 0), u16(central, 0), u16(central, 0), u16(central, 0);
        u32(central, 0), u32(central, offset);
        central += name;
    }
    uint32_t centralAt = uint32_t(zip.size());
    zip += central;
    zip += "PK\x05\x06";
    u16(zip, 0), u16(zip, 0), u16(zip, uint16_t(entries.size())), u16(zip, uint16_t(entries.size()));
    u32(zip, uint32_t(central.size())), u32(zip, centralAt), u16(zip, 0);
    return zip;
}

// Bytes that make an archive larger than a mirror's error page could be.
inline std::string padding(size_t size = 1200000) {
    std::string s(size, '\0');
    uint32_t x = 12345;
    // The fixed seed repeats the same bytes on each run. The state's top byte is used because the
    // low bits of such a generator cycle quickly, which would let the data compress.
    for (char& c : s) c = char((x = x * 1103515245u + 12345u) >> 24);
    return s;
}
