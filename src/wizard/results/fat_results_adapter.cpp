// FatResultsAdapter: the FAT16 and FAT32 rows of the results page's tables.
#include "wizard/results/fat_results_adapter.h"

#include <algorithm>

#include "filesystems/common/name_text.h"

namespace dh::wizard::results {

namespace fat = filesystems::fat;

namespace {

constexpr std::uint8_t kFat16WalkFolders[] = {0x10, 0x11, 0x13};
constexpr std::uint8_t kFat32WalkFolders[] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x30};

constexpr ResultsRules fatRules(std::string_view fileSystem, bool restoresRecycleBinNames) {
    return ResultsRules{
        .fileSystem = fileSystem,
        .inheritsCheckState = false,
        .expansionStopsAtEmptyName = false,
        .expansionEmptiesList = true,
        .doubleClickFillsLikeLabelClick = false,
        .trimsFolderNames = false,
        .countsAfterWrite = false,
        .skipsDotFolders = false,
        .searchRowTrimsPath = false,
        .matchErrorEndsLevel = false,
        .saveNeedsFirstChild = false,
        .countQuestion = kOtherCountQuestion,
        .neverWrittenName = {},
        .sizeLineShowsSizeText = false,
        .doubleClickNotice = DoubleClickNotice::None,
        .restoresRecycleBinNames = restoresRecycleBinNames,
        .recycleBinPairsInSubfolders = false,
    };
}

bool contains(std::span<const std::uint8_t> set, std::uint8_t attr) {
    return std::find(set.begin(), set.end(), attr) != set.end();
}

std::optional<EntryKey> link(const fat::FatParser& parser, std::uint32_t index) {
    if (index == fat::kNoRecord || index >= parser.records.size()) return std::nullopt;
    return index;
}

}  // namespace

const FatResultsRow& fat16ResultsRow() {
    static const FatResultsRow row{fatRules("FAT16", false), kFat16WalkFolders};
    return row;
}

const FatResultsRow& fat32ResultsRow() {
    static const FatResultsRow row{fatRules("FAT32", true), kFat32WalkFolders};
    return row;
}

std::u16string FatResultsAdapter::name(EntryKey key) const {
    return std::u16string{filesystems::common::upToFirstNul(record(key).name)};
}

std::optional<EntryKey> FatResultsAdapter::firstChild(EntryKey folder) const {
    return link(parser_, record(folder).firstChild);
}

std::optional<EntryKey> FatResultsAdapter::nextSibling(EntryKey entry) const {
    return link(parser_, record(entry).nextSibling);
}

bool FatResultsAdapter::isTreeFolder(EntryKey key) const {
    return fat::isDirectoryAttribute(record(key).attr);
}

bool FatResultsAdapter::isDeletedChild(EntryKey child, EntryKey folder) const {
    if (record(child).deleted == 1) return true;
    return isTreeFolder(child) && isValidKey(folder) && record(folder).deleted == 1;
}

controls::FileListRow FatResultsAdapter::listRow(EntryKey key) const {
    return fat::FatParser::FormatListRow(record(key));
}

std::string FatResultsAdapter::sizeText(EntryKey key) const { return fat::FatParser::FormatSizeText(record(key)); }

WalkKind FatResultsAdapter::walkKind(EntryKey key) const {
    return contains(row_.walkFolderAttributes, record(key).attr) ? WalkKind::Folder : WalkKind::File;
}

std::u16string FatResultsAdapter::walkName(EntryKey key) const {
    const std::uint32_t own = record(key).ownIndex;
    if (own < parser_.recordCopy.size()) return parser_.recordCopy[own].name;
    return record(key).name;
}

bool FatResultsAdapter::isSearchTopFolder(EntryKey key) const {
    return isValidKey(key) && contains(row_.walkFolderAttributes, record(key).attr);
}

std::optional<std::filesystem::path> FatResultsAdapter::saveFile(EntryKey key, const std::filesystem::path& target) {
    if (!isValidKey(key)) return std::nullopt;
    const fat::FatEntryRecord copy = record(key);  // the save must not see a rename mid-way
    switch (parser_.SaveFile(target, copy)) {
    case fat::SaveOutcome::Written:
    case fat::SaveOutcome::Partial: return target;
    case fat::SaveOutcome::NotCreated:
    case fat::SaveOutcome::Failed: return std::nullopt;
    }
    return std::nullopt;
}

bool FatResultsAdapter::matchesRecycledName(EntryKey key, std::u16string_view recycledName) const {
    const std::u16string_view stored = filesystems::common::trimTrailingWhiteSpace(std::u16string_view{record(key).name});
    return !stored.empty() && stored == recycledName;
}

void FatResultsAdapter::renameEntry(EntryKey key, const std::u16string& newName) {
    fat::FatEntryRecord& r = parser_.records.at(key);
    r.name = newName;
    if (r.ownIndex < parser_.recordCopy.size()) parser_.recordCopy[r.ownIndex].name = newName;
}

}  // namespace dh::wizard::results
