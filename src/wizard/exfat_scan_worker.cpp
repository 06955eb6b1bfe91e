// The exFAT worker sequence, as the results page's scan worker runs it.
#include "wizard/exfat_scan_worker.h"

#include <bit>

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

namespace {

// After the fixed shifts the others follow, so that the usual clusters of 4 to 32 KiB (shifts
// 3 to 6) can be chosen too, up to the format's 32 MiB (shift 16).
constexpr int kClusterShiftItems[] = {8, 9, 10, 11, 0, 1, 2, 3, 4, 5, 6, 7, 12, 13, 14, 15, 16};

std::int64_t candidateAt(const std::vector<std::int64_t>& list, int position) {
    if (position < 0 || static_cast<std::size_t>(position) >= list.size()) return 0;
    return list[static_cast<std::size_t>(position)];
}

std::string numbered(std::string_view text, std::size_t n) { return std::string{text} + std::to_string(n); }

}  // namespace

ExFatCandidateLists FindExFatCandidatesThread(Fat64Class& parser, storage::readWriteInterface& currentReader,
                                              std::int32_t& maximumCount, const std::atomic<bool>& pageStop) {
    parser.AttachReader(&currentReader);
    parser.volumeBytes = parser.volumeBytesFromEntry();
    const bool bootRead = parser.ReadBootSector();
    parser.statusLine("Finding Fat64 entries....");
    if (maximumCount < 1) maximumCount = 3;
    parser.fatCandidates = parser.ScanForFatTables(maximumCount);
    parser.heapCandidates = parser.ScanForHeapOffsets(maximumCount);
    ExFatCandidateLists lists;
    if (pageStop.load(std::memory_order_acquire)) {
        lists.pageGoing = true;
        return lists;
    }
    if (bootRead && !parser.heapCandidates.empty())
        parser.heapCandidates.front() = static_cast<std::int64_t>(parser.clusterHeapByteOffset);
    for (std::size_t i = 0; i < parser.fatCandidates.size(); ++i) lists.candidateItems.push_back(numbered("FAT64_ENTRY:", i));
    for (std::size_t i = 0; i < parser.heapCandidates.size(); ++i)
        lists.heapItems.push_back(numbered("HEAP_OFFSET_ENTRY:", i));
    // The boot sector's cluster size, in the 512-byte sectors the advanced scan counts in: its
    // own SectorsPerClusterShift on a volume of 512-byte sectors.
    if (bootRead) lists.clusterShiftItems.push_back(std::to_string(std::countr_zero(parser.bytesPerCluster) - 9));
    for (const int shift : kClusterShiftItems) lists.clusterShiftItems.push_back(std::to_string(shift));
    lists.message = "Number of FAT64-ENTRY found = " + std::to_string(parser.fatCandidates.size()) +
                    " and Number of HeapOffset-ENTRY found =  " + std::to_string(parser.heapCandidates.size()) +
                    "  . Please select the choice from ( Entry and Heap ) Combobox and click Parse button to proceed.";
    lists.status = "Parsing done.Click Next to continue.";
    return lists;
}

void ScanExFatAdvancedThread(Fat64Class& parser, int candidate, std::int64_t clusterShift, int heap) {
    parser.stopRequested = false;
    parser.withTree([](controls::CXHtmlTree& tree) { tree.DeleteAllItems(); });
    parser.AttachReader(parser.reader);
    parser.SetClusterShift(static_cast<std::uint8_t>(clusterShift));
    parser.records.clear();
    parser.recordCopy.clear();
    parser.DeepScanEntrySets();
    const std::int64_t fatOffset = candidateAt(parser.fatCandidates, candidate);
    const std::int64_t heapOffset = candidateAt(parser.heapCandidates, heap);
    parser.statusLine(std::string{kExFatAdvancedFillStatus});
    if (fatOffset <= 0 || heapOffset <= 0) return;
    parser.recordCopy = parser.BuildTreeFromScan(heapOffset, fatOffset);
    parser.LinkEntryTree();
    parser.FillTreeControl();
}

}  // namespace dh::wizard
