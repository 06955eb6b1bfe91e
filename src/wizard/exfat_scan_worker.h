// The exFAT worker sequence: the parser calls the results page's scan worker makes for a
// standard scan, with its status lines and message boxes. The page adds its closing steps
// (unless the volume is not an exFAT one); harbor-probe runs the same sequence.
#pragma once

#include <string_view>

#include "filesystems/exfat/exfat_parser.h"
#include "storage/read_write_interface.h"

namespace dh::wizard {

inline constexpr std::string_view kNotExFatMessage = "Selected Drive is not in exFat Format";
inline constexpr std::string_view kExFatDoneMessage = "done...";
inline constexpr std::string_view kExFatErrorMessage = "error...";

enum class ExFatScanEnd {
    NotExFat,        // the boot check failed: the page skips its closing steps
    RootUnreadable,  // "error..." was shown; no tree
    Done,            // the tree is filled and "done..." was shown
    Skipped,         // a recovery mode this worker does not run
};

// ScanExFatThread for recovery mode 1: attach and the root item, the volume size from the
// size text, the boot check, the root directory, then the walk (its copy kept in
// recordCopy), the links and the tree.
ExFatScanEnd ScanExFatThread(filesystems::exfat::Fat64Class& parser,
                             storage::readWriteInterface& currentReader, int recoveryMode);

}  // namespace dh::wizard
