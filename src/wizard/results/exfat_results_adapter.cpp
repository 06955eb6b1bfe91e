// ExFatResultsAdapter: the exFAT row of the results page's tables.
#include "wizard/results/exfat_results_adapter.h"

#include <algorithm>

#include "filesystems/common/name_text.h"

namespace dh::wizard::results {

namespace exfat = filesystems::exfat;

const ResultsRules& exFatResultsRules() {
    static const ResultsRules rules{
        .fileSystem = "exFAT",
        .inheritsCheckState = false,
        .expansionStopsAtEmptyName = false,
        .expansionEmptiesList = true,
        .doubleClickFillsLikeLabelClick = false,
        .trimsFolderNames = false,
        .countsAfterWrite = false,
        .skipsDotFolders = false,
        .searchRowTrimsPath = false,
        .matchErrorEndsLevel = false,
        .saveNeedsFirstChild = true,
        .countQuestion = kOtherCountQuestion,
        .neverWrittenName = {},
        .sizeLineShowsSizeText = false,
        .doubleClickNotice = DoubleClickNotice::Uncaptioned,
        .restoresRecycleBinNames = true,
        .recycleBinPairsInSubfolders = false,
    };
    return rules;
}

const exfat::ExFatEntryRecord& ExFatResultsAdapter::record(EntryKey key) const {
    static const exfat::ExFatEntryRecord kNone{};
    const exfat::ExFatEntryRecord* r = parser_.recordAt(key);
    return r ? *r : kNone;
}

std::u16string ExFatResultsAdapter::name(EntryKey key) const {
    return std::u16string{filesystems::common::upToFirstNul(record(key).name)};
}

std::optional<EntryKey> ExFatResultsAdapter::firstChild(EntryKey folder) const {
    const std::uint32_t c = record(folder).firstChild;
    if (c == exfat::kNoRecord || c >= parser_.records.size()) return std::nullopt;
    return EntryKey{c};
}

std::optional<EntryKey> ExFatResultsAdapter::nextSibling(EntryKey entry) const {
    const std::uint32_t c = record(entry).nextSibling;
    if (c == exfat::kNoRecord || c >= parser_.records.size()) return std::nullopt;
    return EntryKey{c};
}

std::int64_t ExFatResultsAdapter::sizeBytes(EntryKey key) const {
    return static_cast<std::int64_t>(std::min<std::uint64_t>(record(key).ValidDataLength, INT64_MAX));
}

std::u16string ExFatResultsAdapter::walkName(EntryKey key) const {
    const std::uint32_t own = record(key).ownIndex;
    const std::u16string& stored = own < parser_.recordCopy.size() ? parser_.recordCopy[own].name : record(key).name;
    return std::u16string{filesystems::common::upToFirstNul(stored)};
}

std::optional<std::filesystem::path> ExFatResultsAdapter::saveFile(EntryKey key, const std::filesystem::path& target) {
    if (!isValidKey(key)) return std::nullopt;
    if (!parser_.SaveFile(target, record(key)).created) return std::nullopt;
    return target;
}

bool ExFatResultsAdapter::matchesRecycledName(EntryKey key, std::u16string_view recycledName) const {
    return filesystems::common::trimTrailingWhiteSpace(std::u16string_view{record(key).name}) == recycledName;
}

void ExFatResultsAdapter::renameEntry(EntryKey key, const std::u16string& newName) {
    if (!isValidKey(key)) return;
    exfat::ExFatEntryRecord& r = parser_.records[key];
    r.name = newName;
    if (r.ownIndex < parser_.recordCopy.size()) parser_.recordCopy[r.ownIndex].name = newName;
}

}  // namespace dh::wizard::results
