// The HFS+ worker sequence: the parser calls the results page's scan worker makes for a
// standard or deep scan. The page adds its own closing steps; harbor-probe runs the same
// sequence without a window.
#pragma once

#include <string_view>

#include "filesystems/hfsplus/hfsplus_parser.h"
#include "storage/read_write_interface.h"

namespace dh::wizard {

inline constexpr std::string_view kHfsSelectedStatus = "HFS+ partition selected....";
inline constexpr std::string_view kHfsAbortedStatus = "Running process Aborted....";

// ScanHfsThread's parser calls: attach and the root item, the volume header, the catalog
// walk (mode 1) or the deep scan (any other mode), the extents-overflow index; when all of
// them succeed, the records, their links and the tree's first level. False when one of the
// first steps failed (the scan is then aborted and nothing more runs).
bool ScanHfsThread(filesystems::hfsplus::HFSP& parser, storage::readWriteInterface& currentReader,
                   int recoveryMode);

}  // namespace dh::wizard
