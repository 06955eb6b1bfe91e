// The HFS+ worker sequence.
#include "wizard/hfs_scan_worker.h"

namespace dh::wizard {

bool ScanHfsThread(filesystems::hfsplus::HFSP& parser, storage::readWriteInterface& currentReader,
                   int recoveryMode) {
    if (!parser.AttachReader(&currentReader)) return false;
    if (!parser.ReadVolumeHeader(0)) return false;
    const bool nodes = recoveryMode == 1 ? parser.ScanCatalogNodes() : parser.DeepScanCatalogNodes();
    if (!nodes || !parser.ScanExtentsOverflowNodes()) return false;
    parser.ParseCatalogRecords();
    parser.LinkParentChild();
    parser.FillTreeControl();
    return true;
}

}  // namespace dh::wizard
