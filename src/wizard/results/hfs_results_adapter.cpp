// HfsResultsAdapter: the HFS+ row of the results page's tables.
#include "wizard/results/hfs_results_adapter.h"

#include "filesystems/common/name_text.h"

namespace dh::wizard::results {

namespace hfs = filesystems::hfsplus;

// The table is built on the first call and then shared by reference, so it stays constant. With
// trimsFolderNames set, a folder name made only of blanks still adds a path level; with
// countsAfterWrite set, the save counter rises after the write attempt, even a failed one.
const ResultsRules& hfsResultsRules() {
    static const ResultsRules rules{
        .fileSystem = "HFS+",
        .inheritsCheckState = false,
        .expansionStopsAtEmptyName = false,
        .expansionEmptiesList = true,
        .doubleClickFillsLikeLabelClick = false,
        .trimsFolderNames = true,
        .countsAfterWrite = true,
        .skipsDotFolders = false,
        .searchRowTrimsPath = false,
        .matchErrorEndsLevel = false,
        .saveNeedsFirstChild = false,
        .countQuestion = kOtherCountQuestion,
        .neverWrittenName = {},
        .sizeLineShowsSizeText = false,
        .doubleClickNotice = DoubleClickNotice::Titled,
        .restoresRecycleBinNames = false,
        .recycleBinPairsInSubfolders = false,
    };
    return rules;
}

// Every lookup in this class passes through here, so null is its one sign of an unusable key. The
// range test keeps keys wider than 32 bits away from the parser.
const hfs::HfsCatalogRecord* HfsResultsAdapter::record(EntryKey key) const {
    if (key == 0 || key > UINT32_MAX) return nullptr;
    return parser_.findRecord(static_cast<std::int64_t>(key));
}

std::u16string HfsResultsAdapter::name(EntryKey key) const {
    const auto* r = record(key);
    return r ? std::u16string{filesystems::common::upToFirstNul(r->name)} : std::u16string{};
}

// A link below 1, or one that leads out of the map, ends the level.
std::optional<EntryKey> HfsResultsAdapter::link(std::int32_t cnid) const {
    // The parameter is signed: a CNID of 2^31 or more is negative here and ends the level,
    // although record() accepts keys up to 2^32 - 1.
    if (cnid < 1 || !record(static_cast<EntryKey>(cnid))) return std::nullopt;
    return static_cast<EntryKey>(cnid);
}

std::optional<EntryKey> HfsResultsAdapter::firstChild(EntryKey folder) const {
    const auto* r = record(folder);
    return r ? link(r->firstChild) : std::nullopt;
}

std::optional<EntryKey> HfsResultsAdapter::nextSibling(EntryKey entry) const {
    const auto* r = record(entry);
    return r ? link(r->nextSibling) : std::nullopt;
}

controls::FileListRow HfsResultsAdapter::listRow(EntryKey key) const {
    const auto* r = record(key);
    return r ? parser_.FormatListRow(*r) : controls::FileListRow{};
}

std::string HfsResultsAdapter::sizeText(EntryKey key) const {
    const auto* r = record(key);
    return r ? parser_.FormatSizeText(*r) : std::string{};
}

// An unknown key gives 0, which fileSizeLine shows as "0 kb", as it does for a file of 1023 bytes.
std::int64_t HfsResultsAdapter::sizeBytes(EntryKey key) const {
    const auto* r = record(key);
    return r ? parser_.dataRecord(*r).logicalSize : 0;
}

WalkKind HfsResultsAdapter::walkKind(EntryKey key) const {
    const auto* r = record(key);
    if (!r) return WalkKind::Skip;
    if (r->isFolder()) return WalkKind::Folder;
    // A parentID of 0x80000000 turns negative in the cast, so that file is skipped. Folders are
    // accepted above without this test, so the walk still descends into them.
    if (r->isFile() && static_cast<std::int32_t>(r->parentID) > 0) return WalkKind::File;
    return WalkKind::Skip;
}

std::optional<std::filesystem::path> HfsResultsAdapter::saveFile(EntryKey key, const std::filesystem::path& target) {
    const auto* r = record(key);
    // The null test comes first because SaveFile takes the record by reference. During a folder
    // save, nullopt makes saveChild count the file as not written.
    if (!r || !parser_.SaveFile(target, *r)) return std::nullopt;
    return target;
}

}  // namespace dh::wizard::results
