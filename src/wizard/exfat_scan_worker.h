// The exFAT worker sequence: the parser calls the results page's scan worker makes for a
// standard scan, with its status lines and message boxes. The page adds its closing steps
// (unless the volume is not an exFAT one); harbor-probe runs the same sequence.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// What the exFAT candidate search puts into the advanced candidate page.
struct ExFatCandidateLists {
    std::vector<std::string> candidateItems;     // "FAT64_ENTRY:%d", in candidate order
    std::vector<std::string> clusterShiftItems;  // the boot sector's shift first, when readable
    std::vector<std::string> heapItems;          // "HEAP_OFFSET_ENTRY:%d", in candidate order
    std::string message;
    std::string status;
    // The page's stop was set during the searches (the page is going): nothing is shown.
    bool pageGoing = false;
};

inline constexpr std::string_view kExFatAdvancedFillStatus = "Maintaining TreeStructure for Tree Control";

// FindExFatCandidatesThread's parser calls: attach, the volume size from its size text, the
// boot sector, the searches for the FAT and the cluster heap with the page's maximum count
// (below 1 it becomes 3, and the page keeps that value); the boot sector's heap offset, when
// it is readable, replaces the first heap candidate.
ExFatCandidateLists FindExFatCandidatesThread(filesystems::exfat::Fat64Class& parser,
                                              storage::readWriteInterface& currentReader, std::int32_t& maximumCount,
                                              const std::atomic<bool>& pageStop);

// ScanExFatAdvancedThread's parser calls on the candidate page's parser: the tree emptied and
// a new root item, the cluster shift (taken as one byte), the deep scan, and, when the FAT
// candidate at `candidate` and the heap candidate at `heap` are both above 0, the records
// built from the hits with them, linking and the tree's first level.
void ScanExFatAdvancedThread(filesystems::exfat::Fat64Class& parser, int candidate, std::int64_t clusterShift,
                             int heap);

}  // namespace dh::wizard
