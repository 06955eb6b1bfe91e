// The FAT standard-scan worker sequence.
#include "wizard/fat_scan_worker.h"

#include "platform/messages.h"

namespace dh::wizard {

bool ScanFatThread(filesystems::fat::FatParser& parser, storage::readWriteInterface& currentReader) {
    parser.AttachReader(&currentReader);
    parser.volumeBytes = parser.volumeBytesFromEntry();
    if (!parser.ReadBootSector()) {
        if (parser.messages)
            parser.messages->show(platform::titledMessage(std::string{parser.variant().bootFailureMessage}));
        return false;
    }
    parser.ReadFatAndRoot();
    parser.statusLine(std::string{parser.variant().collectStatus});
    parser.recordCopy = parser.ParseRootDirectory();
    parser.statusLine(std::string{kFatLinkStatus});
    parser.LinkEntryTree();
    parser.statusLine(std::string{kFatFillStatus});
    parser.FillTreeControl();
    parser.statusLine(std::string{kFatDoneStatus});
    if (parser.variant().linkReportsProgress) {
        parser.progressRange(100);
        parser.progressPosition(100);
    }
    return true;
}

}  // namespace dh::wizard
