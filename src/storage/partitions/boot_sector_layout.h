// The boot-sector and volume-header fields the partition scanners test: NTFS, FAT12/16/32,
// exFAT (little-endian) and HFS+ (big-endian), all within one 512-byte sector.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/byte_reader.h"

namespace dh::storage::partitions {

inline constexpr std::size_t kBootSectorSize = 512;
inline constexpr std::uint64_t kMiB = 1'048'576;
inline constexpr std::uint16_t kNtfsBytesPerSector = 512;  // the only sector size accepted

inline constexpr std::uint8_t kJumpOpcode = 0xEB;
inline constexpr std::uint8_t kNtfsJumpTarget = 0x52;
// Second bytes of the short jump FAT and exFAT boot sectors begin with.
inline constexpr std::uint8_t kFatJumpTargets[] = {0x3C, 0x58, 0x76};

// The first four letters of the OEM name (0x03) that tell the families apart.
inline constexpr std::string_view kNtfsLetters = "NTFS";
inline constexpr std::string_view kFatLetters = "MSDO";
inline constexpr std::string_view kExFatLetters = "EXFA";

// Sectors-per-FAT values (0x16) that make a boot sector with "MSDO" a FAT16 one. The deep
// scan also accepts 128, the table scan does not; sectors per FAT 0 means FAT32 in both.
inline constexpr std::uint16_t kTableScanFat16SectorsPerFat[] = {200, 256};
inline constexpr std::uint16_t kDeepScanFat16SectorsPerFat[] = {128, 200, 256};

struct BootSector {
    std::uint8_t jumpOpcode = 0;                 // 0x00
    std::uint8_t jumpTarget = 0;                 // 0x01
    std::array<char, 4> oemLetters{};            // 0x03..0x06
    std::uint16_t bytesPerSector = 0;            // 0x0B
    std::int16_t totalSectors16 = 0;             // 0x13, taken as signed
    std::uint16_t sectorsPerFat = 0;             // 0x16
    std::int32_t totalSectors32 = 0;             // 0x20, taken as signed
    std::uint64_t ntfsTotalSectors = 0;          // 0x28
    std::uint64_t exFatVolumeLength = 0;         // 0x48, in sectors
    std::array<std::uint8_t, 3> hfsSignature{};  // 0x00..0x02 of an HFS+ volume header
    std::uint32_t hfsBlockSize = 0;              // 0x28, big-endian
    std::uint32_t hfsTotalBlocks = 0;            // 0x2C, big-endian
};

// Decodes the fields of one sector; a buffer shorter than 512 bytes decodes as all zeros.
BootSector decodeBootSector(platform::ByteView sector);

bool hasNtfsJump(const BootSector& b);  // EB 52
bool hasFatJump(const BootSector& b);   // EB 3C, EB 58 or EB 76
bool hasOemLetters(const BootSector& b, std::string_view letters);
bool hasHfsPlusSignature(const BootSector& b);  // 'H' '+' 0

// Sizes in bytes. 0 stands for a value that cannot be a size (negative, or too large for 64
// bits), which every scanner treats as too small to list.
std::uint64_t ntfsSizeBytes(const BootSector& b);   // total sectors x 512
std::uint64_t fat32SizeBytes(const BootSector& b);  // total sectors 32 x 512
std::uint64_t fat16SizeBytes(const BootSector& b);  // total sectors 16 x 512, else as FAT32
std::uint64_t exFatSizeBytes(const BootSector& b);  // volume length x 512
std::uint64_t hfsPlusSizeBytes(const BootSector& b);  // block size x total blocks

// True when value is one of the list's entries.
bool isOneOf(std::uint16_t value, std::span<const std::uint16_t> list);

}  // namespace dh::storage::partitions
