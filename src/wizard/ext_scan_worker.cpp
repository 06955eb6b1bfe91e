// The ext2/3/4 worker sequence.
#include "wizard/ext_scan_worker.h"

namespace dh::wizard {

bool ScanExtThread(filesystems::ext::ext2Class& parser, storage::readWriteInterface& currentReader,
                   int recoveryMode) {
    if (recoveryMode != 1) return false;
    const std::optional<std::int64_t> start = parser.volumeStartByte();
    if (!start) return false;
    currentReader.baseOffset = *start;
    parser.reader = &currentReader;
    if (!currentReader.seek(0, storage::kSeekBegin)) return false;
    parser.volumeBytes = parser.volumeBytesFromEntry();
    if (parser.volumeBytes == 0) return false;
    if (!parser.FindSuperblock() || !parser.ReadGroupDescriptors()) return false;
    parser.ParseGroups();
    parser.ParseDirectories();
    parser.BuildInodeMap();
    parser.LinkParentChild();
    parser.FillTreeControl();
    return true;
}

}  // namespace dh::wizard
