// MBR and extended boot record: the four 16-byte partition entries. All fields little-endian.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/byte_reader.h"

namespace dh::storage::partitions {

inline constexpr std::size_t kMbrSize = 512;
inline constexpr std::size_t kMbrEntriesOffset = 0x1BE;  // 446
inline constexpr std::size_t kMbrEntrySize = 16;
inline constexpr std::size_t kMbrEntryCount = 4;

inline constexpr std::uint8_t kTypeEmpty = 0x00;
inline constexpr std::uint8_t kTypeExtendedChs = 0x05;
inline constexpr std::uint8_t kTypeExtendedLba = 0x0F;

struct MbrEntry {
    std::uint8_t type = 0;          // +0x04
    std::uint32_t firstSector = 0;  // +0x08: absolute (MBR) or relative (extended boot record)
    std::uint32_t sectorCount = 0;  // +0x0C
};

// The four entries of an MBR or extended boot record; a short buffer gives empty entries
// for the part it lacks.
std::array<MbrEntry, kMbrEntryCount> decodeMbrEntries(platform::ByteView sector);

inline constexpr bool isExtendedType(std::uint8_t type) {
    return type == kTypeExtendedChs || type == kTypeExtendedLba;
}

}  // namespace dh::storage::partitions
