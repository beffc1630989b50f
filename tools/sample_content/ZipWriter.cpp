/*
 * Builds a zip archive in memory. Each added member is held with its CRC-32, and the finishing
 * call writes a header and the raw data per member, then a central directory repeating those
 * headers with offsets, then the end record that locates the directory. Members come out in the
 * order they were added. Finishing leaves the stored members unchanged, so it can be repeated or
 * followed by more additions.
 */
#include "tools/sample_content/ZipWriter.h"

#include <zlib.h>

#include <limits>
#include <stdexcept>

namespace tools::sample_content {

namespace {

// 2024-01-01 12:00:00 in MS-DOS form.
constexpr std::uint16_t DosTime = 12 << 11;
// Year since 1980 from bit 9, month from bit 5, day in the low bits: (44 << 9) | 32 | 1 is 0x5821.
constexpr std::uint16_t DosDate = ((2024 - 1980) << 9) | (1 << 5) | 1;

void Put16(std::vector<std::uint8_t>& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

// Zip fields are little-endian, so the low half goes first: 0x04034b50 comes out as the bytes 50
// 4B 03 04.
void Put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

}  // namespace

void ZipWriter::Add(const std::string& name, const std::string& bytes) {
    // The name length has a 16-bit field. The limit of 2147483647 data bytes also keeps the size
    // casts below from cutting anything off.
    if (name.empty() || name.size() > 0xFFFF || bytes.size() > std::numeric_limits<std::uint32_t>::max() / 2)
        throw std::invalid_argument("zip member too large or unnamed: " + name);
    Member member{name, bytes, 0};
    member.crc = static_cast<std::uint32_t>(
        crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
    _members.push_back(std::move(member));
}

std::vector<std::uint8_t> ZipWriter::Finish() const {
    std::vector<std::uint8_t> out;
    std::vector<std::uint32_t> offsets;
    for (const Member& member : _members) {
        // Taken before the header is written, because the directory entry must point at the
        // header, not at the data.
        offsets.push_back(static_cast<std::uint32_t>(out.size()));
        Put32(out, 0x04034b50);
        Put16(out, 20);  // version needed: 2.0
        Put16(out, 0);   // flags
        Put16(out, 0);   // stored
        Put16(out, DosTime);
        Put16(out, DosDate);
        Put32(out, member.crc);
        // Compressed and uncompressed size are equal, since the data is stored as it is.
        Put32(out, static_cast<std::uint32_t>(member.bytes.size()));
        Put32(out, static_cast<std::uint32_t>(member.bytes.size()));
        Put16(out, static_cast<std::uint32_t>(member.name.size()));
        Put16(out, 0);  // extra field length
        out.insert(out.end(), member.name.begin(), member.name.end());
        out.insert(out.end(), member.bytes.begin(), member.bytes.end());
    }
    std::uint32_t directoryStart = static_cast<std::uint32_t>(out.size());
    for (std::size_t i = 0; i < _members.size(); ++i) {
        const Member& member = _members[i];
        Put32(out, 0x02014b50);
        Put16(out, 20);  // made by: 2.0
        Put16(out, 20);
        Put16(out, 0);
        Put16(out, 0);
        Put16(out, DosTime);
        Put16(out, DosDate);
        Put32(out, member.crc);
        Put32(out, static_cast<std::uint32_t>(member.bytes.size()));
        Put32(out, static_cast<std::uint32_t>(member.bytes.size()));
        Put16(out, static_cast<std::uint32_t>(member.name.size()));
        Put16(out, 0);  // extra field length
        Put16(out, 0);  // comment length
        Put16(out, 0);  // disk number
        Put16(out, 0);  // internal attributes
        Put32(out, 0);  // external attributes
        Put32(out, offsets[i]);
        out.insert(out.end(), member.name.begin(), member.name.end());
    }
    // Measured before the end record is appended, which is not part of the directory.
    std::uint32_t directorySize = static_cast<std::uint32_t>(out.size()) - directoryStart;
    Put32(out, 0x06054b50);
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, static_cast<std::uint32_t>(_members.size()));
    Put16(out, static_cast<std::uint32_t>(_members.size()));
    Put32(out, directorySize);
    Put32(out, directoryStart);
    Put16(out, 0);  // comment length
    return out;
}

}  // namespace tools::sample_content
