// The NTFS worker sequences: the parser calls the results page's scan worker makes for a
// standard or deep scan, and those of the advanced candidate page's search and of the
// advanced scan that follows it. The pages add their own closing steps; harbor-probe runs
// the same sequences without a window.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "filesystems/ntfs/ntfs_parser.h"
#include "platform/seams.h"
#include "storage/read_write_interface.h"

namespace dh::wizard {

inline constexpr std::string_view kNtfsStandardScanStatus = " ParsingBasedOnMFT is going on....";
inline constexpr std::string_view kNtfsDeepScanStatus = " scanning for mft entries in deep mode ....";

// ScanNtfsThread's parser calls for recovery modes 1 (standard) and 3 (deep): attach and the
// root item, the boot sector (its result is not tested), the scan mode, then the location
// (mode 1) or the deep search (mode 3) with its status line, the collection and the tree.
// Other modes do nothing.
void ScanNtfsThread(filesystems::ntfs::ntfs& parser, storage::readWriteInterface& currentReader,
                    int recoveryMode);

// What FindNtfsCandidatesThread puts into the advanced candidate page.
struct NtfsCandidateLists {
    std::int64_t count = 0;
    std::vector<std::string> candidateItems;          // "MFT_ENTRY:%d", in candidate order
    std::vector<std::string> sectorsPerClusterItems;  // "8", "4", "2", "16", "32", "64", "128"
    std::string message;  // the message box after the search
    std::string status;   // the status line at the end
};

// FindNtfsCandidatesThread's parser calls: attach, the boot sector, the candidate search with
// the page's maximum count (below 1 it becomes 3, and the page keeps that value).
NtfsCandidateLists FindNtfsCandidatesThread(filesystems::ntfs::ntfs& parser,
                                            storage::readWriteInterface& currentReader,
                                            std::int32_t& maximumCount);

// ScanNtfsAdvancedThread's parser calls on the candidate page's parser: the stop flag
// cleared, the tree emptied and a new root item, the names and entries dropped, the chosen
// candidate's runs, the sectors-per-cluster choice (when above 0), the collection and the
// tree. `candidate` is the position of the chosen item in the candidate list.
void ScanNtfsAdvancedThread(filesystems::ntfs::ntfs& parser, std::uint64_t candidate,
                            std::int64_t sectorsPerCluster);

// The decimal value of a sectors-per-cluster item as the advanced worker reads it ("%d"
// style; 0 without a digit).
std::int64_t sectorsPerClusterOf(std::string_view itemText);

}  // namespace dh::wizard
