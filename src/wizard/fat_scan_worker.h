// The FAT16 and FAT32 standard-scan worker: the parser calls the results page's worker makes,
// one sequence for both widths.
#pragma once

#include <string_view>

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

}  // namespace dh::wizard
