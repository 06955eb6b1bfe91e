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

namespace {

// What differs between the two candidate searches and advanced workers.
struct FatAdvancedTexts {
    std::string_view searchStatus;  // before the search; empty: none
    std::string_view candidateItem;  // "%d": the position
    std::vector<std::string> sectorsPerCluster;
    std::string_view foundMessage;
    std::string_view noneMessage;  // empty: the found message with 0
    std::string_view fillStatus;
};

const FatAdvancedTexts kFat16Texts{
    .searchStatus = "Finding Fat entries....",
    .candidateItem = "FAT_ENTRY:%d",
    .sectorsPerCluster = {"4", "8", "16", "2", "32", "64", "128"},
    .foundMessage = "Number of FAT-ENTRY found = %d . Please select the choice from combo box and click Parse button "
                    "to proceed.",
    .noneMessage = {},
    .fillStatus = "Maintaining Tree Structure for Tree Control",
};

const FatAdvancedTexts kFat32Texts{
    .searchStatus = {},
    .candidateItem = "FAT32_ENTRY:%d",
    .sectorsPerCluster = {"2", "4", "16", "32", "64", "8"},
    .foundMessage = "Number of FAT32-ENTRY found = %d . Please select the choice from combo box and click Parse "
                    "button to proceed.",
    .noneMessage = "NO FAT  FAT32-ENTRY found ..",
    .fillStatus = "Maintaining TreeStructure for Tree Control",
};

// A text with its "%d" replaced by `n`.
std::string withNumber(std::string_view text, std::size_t n) {
    std::string out{text};
    if (const std::size_t at = out.find("%d"); at != std::string::npos) out.replace(at, 2, std::to_string(n));
    return out;
}

FatCandidateLists findCandidates(filesystems::fat::FatParser& parser, const FatAdvancedTexts& texts,
                                 storage::readWriteInterface& currentReader, std::int32_t& maximumCount) {
    parser.AttachReader(&currentReader);
    parser.volumeBytes = parser.volumeBytesFromEntry();
    const bool bootRead = parser.ReadBootSector();
    if (!texts.searchStatus.empty()) parser.statusLine(std::string{texts.searchStatus});
    if (maximumCount < 1) maximumCount = 3;
    const std::vector<std::uint64_t> found = parser.ScanForFatTables(maximumCount);
    FatCandidateLists lists;
    for (std::size_t i = 0; i < found.size(); ++i)
        lists.candidateItems.push_back(withNumber(texts.candidateItem, i));
    // The boot sector's own value comes first when it is a usable one.
    const std::uint8_t own = parser.sectorsPerCluster;
    if (bootRead && own != 0 && own % 2 == 0) lists.sectorsPerClusterItems.push_back(std::to_string(own));
    lists.sectorsPerClusterItems.insert(lists.sectorsPerClusterItems.end(), texts.sectorsPerCluster.begin(),
                                        texts.sectorsPerCluster.end());
    if (found.empty() && !texts.noneMessage.empty()) {
        lists.message = std::string{texts.noneMessage};
        return lists;
    }
    lists.message = withNumber(texts.foundMessage, found.size());
    lists.status = "Parsing done.Click Next to continue.";
    return lists;
}

// The steps both advanced workers share once the FAT is chosen.
void scanFromFat(filesystems::fat::FatParser& parser, const FatAdvancedTexts& texts, std::uint64_t fatOffset) {
    parser.LoadFatAt(fatOffset);
    parser.DeepScanEntries();
    parser.statusLine(std::string{kFatAdvancedBuildStatus});
    parser.recordCopy = parser.BuildTreeFromScan();
    parser.statusLine(std::string{texts.fillStatus});
    parser.LinkEntryTree();
    parser.FillTreeControl();
}

// The tree emptied and the attach step again (same volume), which inserts the new root item.
void restart(filesystems::fat::FatParser& parser) {
    parser.stopRequested = false;
    parser.withTree([](controls::CXHtmlTree& tree) { tree.DeleteAllItems(); });
    parser.AttachReader(parser.reader);
    parser.records.clear();
    parser.recordCopy.clear();
    parser.parentStack.clear();
}

void setUserGeometry(filesystems::fat::FatParser& parser, std::uint8_t sectorsPerCluster) {
    ++parser.userGeometry;
    parser.userBytesPerSector = 512;
    parser.userSectorsPerCluster = sectorsPerCluster;
}

std::uint64_t candidateAt(const filesystems::fat::FatParser& parser, int candidate) {
    if (candidate < 0 || static_cast<std::size_t>(candidate) >= parser.fatCandidateList.size()) return 0;
    return parser.fatCandidateList[static_cast<std::size_t>(candidate)];
}

}  // namespace

FatCandidateLists FindFat16CandidatesThread(filesystems::fat::Fat16Class& parser,
                                            storage::readWriteInterface& currentReader, std::int32_t& maximumCount) {
    return findCandidates(parser, kFat16Texts, currentReader, maximumCount);
}

FatCandidateLists FindFat32CandidatesThread(filesystems::fat::Fat32Class& parser,
                                            storage::readWriteInterface& currentReader, std::int32_t& maximumCount) {
    return findCandidates(parser, kFat32Texts, currentReader, maximumCount);
}

void ScanFat16AdvancedThread(filesystems::fat::Fat16Class& parser, int candidate, std::int64_t sectorsPerCluster) {
    restart(parser);
    setUserGeometry(parser, static_cast<std::uint8_t>(sectorsPerCluster));
    parser.rootBytes = 16384;  // 512 root entries
    scanFromFat(parser, kFat16Texts, candidateAt(parser, candidate));
}

void ScanFat32AdvancedThread(filesystems::fat::Fat32Class& parser, int candidate, std::int64_t sectorsPerCluster) {
    parser.FreeFatBuffers();
    // The attach step runs whatever the choice, so that the emptied tree gets its root item.
    restart(parser);
    if (const auto value = static_cast<std::uint8_t>(sectorsPerCluster); value != 0) {
        setUserGeometry(parser, value);
        parser.bytesPerCluster = std::uint32_t{value} * 512;
    }
    scanFromFat(parser, kFat32Texts, candidateAt(parser, candidate));
}

}  // namespace dh::wizard
