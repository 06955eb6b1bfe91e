// exFAT structures: boot-sector geometry, entry fields, timestamps.
#include "filesystems/exfat/exfat_layout.h"

#include <algorithm>

namespace dh::filesystems::exfat {

std::optional<Geometry> parseBootSector(platform::ByteView sector) {
    platform::ByteReader r{sector};
    if (!r.matches(3, "EXFAT")) return std::nullopt;
    const unsigned sectorShift = r.u8(0x6C);
    const unsigned clusterShift = r.u8(0x6D);
    if (!r.ok() || sectorShift < kMinBytesPerSectorShift || sectorShift > kMaxBytesPerSectorShift ||
        sectorShift + clusterShift > kMaxClusterShift)
        return std::nullopt;
    Geometry g;
    g.bytesPerSector = 1u << sectorShift;
    g.sectorsPerCluster = 1u << clusterShift;
    g.bytesPerCluster = g.bytesPerSector * g.sectorsPerCluster;
    g.fatByteOffset = std::uint64_t{r.u32le(0x50)} * g.bytesPerSector;
    g.clusterHeapByteOffset = std::uint64_t{r.u32le(0x58)} * g.bytesPerSector;
    g.clusterCount = r.u32le(0x5C);
    g.rootFirstCluster = r.u32le(0x60);
    return g;
}

bool isParsedAsDirectory(std::uint16_t a) { return (a >= 0x10 && a <= 0x16) || a == 0x30; }

bool isTreeFolder(std::uint16_t a) { return isParsedAsDirectory(a) && a != 0x14; }

void readFileEntry(platform::ByteView entry, ExFatEntryRecord& rec) {
    platform::ByteReader r{entry};
    rec.entryType = r.u8(0);
    rec.FileAttributes = r.u16le(4);
    rec.CreateTimestamp = r.u32le(8);
    rec.LastModifiedTimestamp = r.u32le(12);
    rec.LastAccessedTimestamp = r.u32le(16);
    rec.Create10msIncrement = r.u8(20);
    rec.LastModified10msIncrement = r.u8(21);
    rec.CreateUtcOffset = r.u8(22);
    rec.LastModifiedUtcOffset = r.u8(23);
    rec.LastAccessedUtcOffset = r.u8(24);
}

void readStreamEntry(platform::ByteView entry, ExFatEntryRecord& rec) {
    platform::ByteReader r{entry};
    rec.streamEntryType = r.u8(0);
    rec.GeneralSecondaryFlags = r.u8(1);
    rec.NameLength = r.u8(3);
    rec.ValidDataLength = r.u64le(8);
    rec.FirstCluster = r.u32le(20);
    rec.DataLength = r.u64le(24);
}

void appendNamePiece(platform::ByteView entry, std::u16string& name) {
    platform::ByteReader r{entry};
    for (std::size_t k = 0; k < kNameUnitsPerEntry; ++k) {
        const auto unit = static_cast<char16_t>(r.u16le(2 + 2 * k));
        if (unit == 0 || !r.ok()) return;
        name.push_back(unit);
    }
}

TimestampFields decodeTimestamp(std::uint32_t t) {
    TimestampFields f;
    f.second = static_cast<int>(t & 0x1F) * 2;
    f.minute = static_cast<int>((t >> 5) & 0x3F);
    f.hour = static_cast<int>((t >> 11) & 0x1F);
    f.day = static_cast<int>((t >> 16) & 0x1F);
    f.month = static_cast<int>((t >> 21) & 0x0F);
    f.year = 1980 + static_cast<int>(t >> 25);
    return f;
}

std::optional<platform::FileTime> timestampToFileTime(std::uint32_t timestamp, std::uint8_t tenMs,
                                                      std::uint8_t utcOffset) {
    const TimestampFields f = decodeTimestamp(timestamp);
    platform::CalendarTime c;
    c.year = f.year;
    c.month = f.month;
    c.day = f.day;
    c.hour = f.hour;
    c.minute = f.minute;
    c.second = f.second;
    std::optional<platform::FileTime> ticks = platform::calendarToFileTime(c);
    if (!ticks) return std::nullopt;
    if (tenMs <= 199) *ticks += platform::FileTime{tenMs} * (platform::kTicksPerSecond / 100);
    if (utcOffset & 0x80) {
        // Bits 0-6: a signed count of 15-minute steps east of UTC (-64 to +63).
        int steps = utcOffset & 0x7F;
        if (steps >= 0x40) steps -= 0x80;
        const std::int64_t shift = std::int64_t{steps} * 15 * 60 * static_cast<std::int64_t>(platform::kTicksPerSecond);
        const auto signedTicks = static_cast<std::int64_t>(*ticks) - shift;
        if (signedTicks < 0) return std::nullopt;
        ticks = static_cast<platform::FileTime>(signedTicks);
    }
    return ticks;
}

}  // namespace dh::filesystems::exfat
