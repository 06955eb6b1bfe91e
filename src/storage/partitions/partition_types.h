// The MBR partition type tables: type byte to file-system name and status text, one table
// for primary entries and one for extended-boot-record (logical) entries.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace dh::storage::partitions {

struct PartitionTypeRow {
    std::uint8_t type;
    std::string_view name;
    // Shown on the status line when the volume is listed; empty leaves the line as it is.
    // A "%d" stands for the number of NTFS volumes this walk has found so far, from 1.
    std::string_view status;
    // Types that may hold exFAT as well as NTFS: an exFAT boot sector at the volume's start
    // makes the entry "FAT64" with kExFatStatus, and it does not count as an NTFS volume.
    bool mayBeExFat = false;
};

inline constexpr std::string_view kExFatName = "FAT64";
inline constexpr std::string_view kExFatStatus = "found FAT64...";

// Types 0x00, 0x05 and 0x0F never reach a table: they end the walk or link the chain.
inline constexpr PartitionTypeRow kPrimaryTypes[] = {
    {0x01, "FAT12", "", false},
    {0x04, "FAT16", "found FAT 16...", false},
    {0x06, "FAT16", "found FAT 16...", false},
    {0x0E, "FAT16", "found FAT 16...", false},
    {0x07, "NTFS", "found NTFS %d...", true},
    {0x0B, "FAT32", "found FAT 32...", false},
    {0x0C, "FAT32", "found FAT 32...", false},
    {0x42, "NTFS", "NTFS...", false},
    {0x83, "extX", "found ext2...", false},
};

inline constexpr PartitionTypeRow kLogicalTypes[] = {
    {0x01, "FAT12", "", false},
    {0x04, "FAT16", "found FAT 16...", false},
    {0x06, "FAT16", "found FAT 16...", false},
    {0x0E, "FAT16", "found FAT 16...", false},
    {0x07, "NTFS", "found NTFS...", true},
    {0x0B, "FAT32", "found FAT 32...", false},
    {0x0C, "FAT32", "found FAT 32...", false},
    {0x83, "extX", "found extx...", false},
};

// Every other type, in both tables.
inline constexpr PartitionTypeRow kUnknownType{0x00, "Unknown", "found UNKNOWN...", false};

// The row for a type byte; kUnknownType when the table has none.
const PartitionTypeRow& lookUpType(std::span<const PartitionTypeRow> table, std::uint8_t type);

}  // namespace dh::storage::partitions
