// The exFAT worker sequence, as the results page's scan worker runs it.
#include "wizard/exfat_scan_worker.h"

#include "platform/messages.h"

namespace dh::wizard {

using filesystems::exfat::Fat64Class;

namespace {

void show(const Fat64Class& parser, std::string_view text) {
    if (parser.messages) parser.messages->show(platform::titledMessage(std::string{text}));
}

}  // namespace

ExFatScanEnd ScanExFatThread(Fat64Class& parser, storage::readWriteInterface& currentReader, int recoveryMode) {
    if (recoveryMode != 1) return ExFatScanEnd::Skipped;
    parser.AttachReader(&currentReader);
    parser.volumeBytes = parser.volumeBytesFromEntry();
    if (!parser.ReadBootSector()) {
        show(parser, kNotExFatMessage);
        return ExFatScanEnd::NotExFat;
    }
    if (!parser.ReadRootDirectory()) {
        show(parser, kExFatErrorMessage);
        return ExFatScanEnd::RootUnreadable;
    }
    parser.statusLine("processing file and directory entries...");
    parser.statusLine("Finding Fat64 File And Directory entries recursively....");
    parser.recordCopy = parser.ParseRootDirectory();
    parser.LinkEntryTree();
    parser.statusLine("creating tree Structure...");
    parser.FillTreeControl();
    show(parser, kExFatDoneMessage);
    return ExFatScanEnd::Done;
}

}  // namespace dh::wizard
