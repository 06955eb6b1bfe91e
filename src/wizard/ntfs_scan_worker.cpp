// The NTFS worker sequences, as the scan, candidate and advanced workers run them.
#include "wizard/ntfs_scan_worker.h"

#include "filesystems/common/list_texts.h"

namespace dh::wizard {

using filesystems::ntfs::ntfs;

void ScanNtfsThread(ntfs& parser, storage::readWriteInterface& currentReader, int recoveryMode) {
    if (recoveryMode != 1 && recoveryMode != 3) return;
    parser.AttachReader(&currentReader);
    parser.ReadBootSector();  // a damaged boot sector is the location's to cope with
    // Set before the search and the collection, so that both run with the mode of this scan.
    parser.scanMode = static_cast<std::uint32_t>(recoveryMode);
    if (recoveryMode == 1) {
        parser.statusLine(std::string{kNtfsStandardScanStatus});
        parser.LocateMft();
    } else {
        parser.statusLine(std::string{kNtfsDeepScanStatus});
        parser.DeepScanForMft();
    }
    parser.CollectMftRecords();
    parser.BuildMftTree();
}

NtfsCandidateLists FindNtfsCandidatesThread(ntfs& parser, storage::readWriteInterface& currentReader,
                                            std::int32_t& maximumCount) {
    parser.AttachReader(&currentReader);
    parser.ReadBootSector();
    if (maximumCount < 1) maximumCount = 3;
    NtfsCandidateLists lists;
    lists.count = parser.FindMftCandidates(maximumCount);
    for (std::int64_t i = 0; i < lists.count; ++i)
        lists.candidateItems.push_back(filesystems::common::printfText("MFT_ENTRY:%d", static_cast<int>(i)));
    // 128 sectors: the 64 KiB clusters of large volumes. A cluster size the first candidate
    // proves (its first data run starts where it lies) comes first, so that it is the one
    // preselected.
    lists.sectorsPerClusterItems = {"8", "4", "2", "16", "32", "64", "128"};
    if (lists.count > 0) {
        if (const auto proven = parser.candidateClusterSize(0); proven && *proven != 8 * 512)
            lists.sectorsPerClusterItems.insert(lists.sectorsPerClusterItems.begin(),
                                                std::to_string(*proven / 512));
    }
    lists.message = filesystems::common::printfText(
        "Number of MFT-ENTRY found = %d . Please select the choice from combo box and click Parse "
        "button to proceed.",
        static_cast<int>(lists.count));
    lists.status = "Parsing done.Click next to continue.";
    return lists;
}

void ScanNtfsAdvancedThread(ntfs& parser, std::uint64_t candidate, std::int64_t sectorsPerCluster) {
    // A stop left over from an earlier run would otherwise still be set when this scan begins.
    parser.stopRequested = false;
    // Must come before AttachReader, which inserts the new root item; emptied afterwards, the tree
    // would lose it.
    parser.withTree([](controls::CXHtmlTree& tree) { tree.DeleteAllItems(); });
    // The attach step again: the base offset it sets is the one the candidate page's attach
    // set (same volume), and it inserts the new root item.
    parser.AttachReader(parser.reader);
    // The names are released while the entries still exist; the clearing follows.
    parser.FreeNameBuffers();
    parser.entries.clear();
    parser.UseMftCandidate(candidate);
    // Placed after UseMftCandidate and before the collection, so the user's choice is the size in
    // force while records are collected. A choice of 16 gives 8192 bytes; 0 or less keeps the
    // parser's own size.
    if (sectorsPerCluster > 0) parser.clusterSize = sectorsPerCluster * 512;
    parser.CollectMftRecords();
    parser.BuildMftTree();
}

std::int64_t sectorsPerClusterOf(std::string_view itemText) {
    std::size_t at = 0;
    while (at < itemText.size() && (itemText[at] == ' ' || (itemText[at] >= '\t' && itemText[at] <= '\r'))) ++at;
    bool negative = false;
    if (at < itemText.size() && (itemText[at] == '+' || itemText[at] == '-')) negative = itemText[at++] == '-';
    std::int64_t value = 0;
    for (; at < itemText.size() && itemText[at] >= '0' && itemText[at] <= '9'; ++at) {
        value = value * 10 + (itemText[at] - '0');
        // Unlike leadingInt64, too large a number gives 0 instead of a limit, and the advanced
        // scan then keeps its cluster size. Testing after each digit also keeps the 64-bit value
        // from overflowing. "16 sectors" gives 16, "2147483648" gives 0.
        if (value > INT32_MAX) return 0;
    }
    return negative ? -value : value;
}

}  // namespace dh::wizard
