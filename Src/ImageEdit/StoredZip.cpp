/*
 * Collects named byte strings and lays them out as an uncompressed ZIP archive. Entries are held
 * in memory until writeTo goes through them once, sending each header and its data to the file
 * while building the central directory beside it, which follows at the end. The put helpers cut
 * values to their field width without an error, so fits has to be true before writeTo is called.
 */
#include "ImageEdit/StoredZip.h"

#include <array>

#include "Core/OutFile.h"

namespace {

constexpr uint64_t kMax16 = 0xFFFF;
constexpr uint64_t kMax32 = 0xFFFFFFFF;
constexpr size_t kLocalHeaderBytes = 30;
constexpr size_t kCentralHeaderBytes = 46;

// Entry i is the CRC of the single byte i, shifted through eight bits. For i = 128 seven plain
// shifts give 1, and the eighth finds the low bit set and yields 0xEDB88320. The table is built on
// the first call and shared afterwards.
const std::array<uint32_t, 256>& crcTable() {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    return table;
}

// Low byte first, as ZIP wants: put32 of 0x04034B50 comes out as the bytes 50 4B 03 04.
void put16(std::string& out, uint64_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}

void put32(std::string& out, uint64_t value) {
    put16(out, value & 0xFFFF);
    put16(out, (value >> 16) & 0xFFFF);
}

// The fields a local header and a central directory header have in common, from "version needed" to the extra
// field's length.
void putSharedFields(std::string& out, const ZipEntry& entry, uint32_t crc) {
    put16(out, 20);  // version needed
    put16(out, 0);   // flags
    put16(out, 0);   // method: stored
    put16(out, 0);   // time
    put16(out, 0);   // date
    put32(out, crc);
    put32(out, entry.data.size());  // compressed
    put32(out, entry.data.size());  // uncompressed
    put16(out, entry.name.size());
    put16(out, 0);  // extra field length
}

}  // namespace

// Starts from all ones and inverts at the end, so empty data gives 0.
uint32_t zipCrc32(const void* data, size_t size) {
    const auto& table = crcTable();
    const auto* bytes = static_cast<const uint8_t*>(data);
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) crc = table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

void StoredZip::addZipEntry(std::string name, std::string data) {
    entries_.push_back({std::move(name), std::move(data)});
}

bool StoredZip::fits() const {
    if (entries_.size() > kMax16) return false;
    uint64_t offset = 0, centralBytes = 0;
    for (const ZipEntry& entry : entries_) {
        // The offset tested here is where this entry's local header would start. Testing it before
        // each addition also keeps the 64-bit sum far from overflow.
        if (entry.name.size() > kMax16 || entry.data.size() > kMax32 || offset > kMax32) return false;
        offset += kLocalHeaderBytes + entry.name.size() + entry.data.size();
        centralBytes += kCentralHeaderBytes + entry.name.size();
    }
    return offset <= kMax32 && centralBytes <= kMax32;
}

void StoredZip::writeTo(OutFile& file) const {
    std::string central;
    for (const ZipEntry& entry : entries_) {
        const uint32_t crc = zipCrc32(entry.data.data(), entry.data.size());
        // Taken before the local header is written, because the directory entry must point at that
        // header and not at the data.
        const uint64_t offset = file.position();
        std::string local;
        put32(local, 0x04034B50);
        putSharedFields(local, entry, crc);
        file.write(local);
        file.write(entry.name);
        file.write(entry.data);

        put32(central, 0x02014B50);
        put16(central, 20);  // version made by
        putSharedFields(central, entry, crc);
        put16(central, 0);  // comment length
        put16(central, 0);  // disk number
        put16(central, 0);  // internal attributes
        put32(central, 0);  // external attributes
        put32(central, offset);
        central += entry.name;
    }
    // The directory starts right after the last entry's data; with no entries it is empty and only
    // the end record follows.
    const uint64_t centralOffset = file.position();
    file.write(central);
    std::string end;
    put32(end, 0x06054B50);
    put16(end, 0);  // this disk
    put16(end, 0);  // disk of the central directory
    put16(end, entries_.size());
    put16(end, entries_.size());
    put32(end, central.size());
    put32(end, centralOffset);
    put16(end, 0);  // comment length
    file.write(end);
}
