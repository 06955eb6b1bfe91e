// The FAT16 and FAT32 standard-scan worker: the parser calls the results page's worker makes,
// one sequence for both widths.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "filesystems/fat/fat16_parser.h"
#include "filesystems/fat/fat32_parser.h"
#include "filesystems/fat/fat_parser.h"
#include "storage/read_write_interface.h"

namespace dh::wizard {

inline constexpr std::string_view kFatLinkStatus = "maintaining tree Structure in vector...";
inline constexpr std::string_view kFatFillStatus = "Creating Tree Structure....";
inline constexpr std::string_view kFatDoneStatus = "Tree Structure Created.";

// ScanFat16Thread and ScanFat32Thread: attach, the volume size from its size text, the boot
// check, the FAT and root directory, the walk (its copy kept in recordCopy), linking and the
// tree's first level, with their status lines. False when the boot check refuses the volume,
// after the variant's bootFailureMessage has been shown; the caller then skips its closing
// steps.
bool ScanFatThread(filesystems::fat::FatParser& parser, storage::readWriteInterface& currentReader);

// What a FAT candidate search puts into the advanced candidate page.
struct FatCandidateLists {
    std::vector<std::string> candidateItems;          // "FAT_ENTRY:%d" / "FAT32_ENTRY:%d", in candidate order
    std::vector<std::string> sectorsPerClusterItems;  // the boot sector's value first, when usable
    std::string message;                              // the message box after the search
    std::optional<std::string> status;                // the closing status; nullopt: unchanged
};

inline constexpr std::string_view kFatAdvancedBuildStatus = "Maintaining directory Structure in AdvanceScanning";

// FindFat16CandidatesThread and FindFat32CandidatesThread's parser calls: attach, the volume
// size from its size text, the boot sector (it only decides whether its sectors-per-cluster
// value is offered first), the search for FAT copies with the page's maximum count (below 1
// it becomes 3, and the page keeps that value).
FatCandidateLists FindFat16CandidatesThread(filesystems::fat::Fat16Class& parser,
                                            storage::readWriteInterface& currentReader, std::int32_t& maximumCount);
FatCandidateLists FindFat32CandidatesThread(filesystems::fat::Fat32Class& parser,
                                            storage::readWriteInterface& currentReader, std::int32_t& maximumCount);

// ScanFat16AdvancedThread and ScanFat32AdvancedThread's parser calls on the candidate page's
// parser: the tree emptied and a new root item, the user's geometry (`sectorsPerCluster`
// taken as one byte), the FAT at the candidate in position `candidate` (FAT32: offset 0 for a
// position outside the list), the deep scan, the records built from its hits, linking and
// the tree's first level, with their status lines.
void ScanFat16AdvancedThread(filesystems::fat::Fat16Class& parser, int candidate, std::int64_t sectorsPerCluster);
void ScanFat32AdvancedThread(filesystems::fat::Fat32Class& parser, int candidate, std::int64_t sectorsPerCluster);

}  // namespace dh::wizard
