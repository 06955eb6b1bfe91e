// Boot-sector decoding and the sizes the scanners take from it.
#include "storage/partitions/boot_sector_layout.h"

#include <algorithm>

#include "platform/checked_math.h"

namespace dh::storage::partitions {

// Picks the scanners' fields out of one raw sector, tests them for a file system's marks and works
// out the volume's size. Decoding fills the fields whatever the format, so a caller first runs the
// jump, letter or signature tests, then the size function of the format that matched. The zeroed
// struct of a short buffer fails the jump and signature tests.
BootSector decodeBootSector(platform::ByteView sector) {
    if (sector.size() < kBootSectorSize) return {};
    platform::ByteReader r{sector};
    // Formats overlap: bytes 0x28 to 0x2F serve both as the little-endian NTFS count and as two
    // big-endian HFS+ fields.
    BootSector b{
        .jumpOpcode = r.u8(0x00),
        .jumpTarget = r.u8(0x01),
        .oemLetters = {static_cast<char>(r.u8(0x03)), static_cast<char>(r.u8(0x04)),
                       static_cast<char>(r.u8(0x05)), static_cast<char>(r.u8(0x06))},
        .bytesPerSector = r.u16le(0x0B),
        .totalSectors16 = static_cast<std::int16_t>(r.u16le(0x13)),
        .sectorsPerFat = r.u16le(0x16),
        .totalSectors32 = static_cast<std::int32_t>(r.u32le(0x20)),
        .ntfsTotalSectors = r.u64le(0x28),
        .exFatVolumeLength = r.u64le(0x48),
        .hfsSignature = {r.u8(0x00), r.u8(0x01), r.u8(0x02)},
        .hfsBlockSize = r.u32be(0x28),
        .hfsTotalBlocks = r.u32be(0x2C),
    };
    return b;
}

bool hasNtfsJump(const BootSector& b) {
    return b.jumpOpcode == kJumpOpcode && b.jumpTarget == kNtfsJumpTarget;
}

bool hasFatJump(const BootSector& b) {
    return b.jumpOpcode == kJumpOpcode &&
           std::ranges::find(kFatJumpTargets, b.jumpTarget) != std::end(kFatJumpTargets);
}

bool hasOemLetters(const BootSector& b, std::string_view letters) {
    // The length test comes first because std::equal takes its end from letters alone.
    return letters.size() == b.oemLetters.size() &&
           std::equal(letters.begin(), letters.end(), b.oemLetters.begin());
}

bool hasHfsPlusSignature(const BootSector& b) {
    return b.hfsSignature[0] == 'H' && b.hfsSignature[1] == '+' && b.hfsSignature[2] == 0;
}

namespace {

std::uint64_t sectorsToBytes(std::uint64_t sectors) {
    // From 2^55 sectors on, the product no longer fits 64 bits and becomes 0.
    return platform::mulChecked(sectors, kBootSectorSize).value_or(0);
}

std::uint64_t signedSectorsToBytes(std::int64_t sectors) {
    return sectors > 0 ? static_cast<std::uint64_t>(sectors) * kBootSectorSize : 0;
}

}  // namespace

std::uint64_t ntfsSizeBytes(const BootSector& b) { return sectorsToBytes(b.ntfsTotalSectors); }

std::uint64_t fat32SizeBytes(const BootSector& b) { return signedSectorsToBytes(b.totalSectors32); }

std::uint64_t fat16SizeBytes(const BootSector& b) {
    // A 16-bit count of 0x8000 or more is negative here, so like 0 it hands over to the 32-bit
    // field; 0x5000 gives 20,480 x 512 = 10,485,760 bytes.
    return b.totalSectors16 > 0 ? signedSectorsToBytes(b.totalSectors16) : fat32SizeBytes(b);
}

std::uint64_t exFatSizeBytes(const BootSector& b) { return sectorsToBytes(b.exFatVolumeLength); }

std::uint64_t hfsPlusSizeBytes(const BootSector& b) {
    return std::uint64_t{b.hfsBlockSize} * b.hfsTotalBlocks;  // two 32-bit factors cannot overflow
}

bool isOneOf(std::uint16_t value, std::span<const std::uint16_t> list) {
    return std::ranges::find(list, value) != list.end();
}

}  // namespace dh::storage::partitions
