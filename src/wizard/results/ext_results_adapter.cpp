// ExtResultsAdapter: the ext2/3/4 row of the results page's tables.
#include "wizard/results/ext_results_adapter.h"

#include <stdexcept>

#include "filesystems/common/name_text.h"

namespace dh::wizard::results {

namespace ext = filesystems::ext;

const ResultsRules& extResultsRules() {
    static const ResultsRules rules{
        .fileSystem = "extX",
        .inheritsCheckState = false,
        .expansionStopsAtEmptyName = false,
        .expansionEmptiesList = false,
        .doubleClickFillsLikeLabelClick = false,
        .trimsFolderNames = true,
        .countsAfterWrite = true,
        // The folder "." is the root directory's own record, which has no children: a save
        // would only make an empty folder of that name.
        .skipsDotFolders = true,
        .searchRowTrimsPath = false,
        .matchErrorEndsLevel = false,
        .saveNeedsFirstChild = false,
        .countQuestion = kOtherCountQuestion,
        .neverWrittenName = u"",
        .sizeLineShowsSizeText = false,
        .doubleClickNotice = DoubleClickNotice::Titled,
        .restoresRecycleBinNames = false,
        .recycleBinPairsInSubfolders = false,
    };
    return rules;
}

const ext::ExtInodeRecord* ExtResultsAdapter::record(EntryKey key) const {
    if (key > static_cast<EntryKey>(INT64_MAX)) return nullptr;
    return parser_.recordOf(static_cast<std::int64_t>(key));
}

const ext::ExtInodeRecord& ExtResultsAdapter::at(EntryKey key) const {
    const ext::ExtInodeRecord* r = record(key);
    if (!r) throw std::out_of_range("ext record key");
    return *r;
}

std::u16string ExtResultsAdapter::name(EntryKey key) const {
    const ext::ExtInodeRecord& r = at(key);
    if (!r.name) return {};
    return std::u16string{filesystems::common::upToFirstNul(ext::nameToUtf16(*r.name))};
}

bool ExtResultsAdapter::hasName(EntryKey key) const { return at(key).name.has_value(); }

// A link of 0 or below ends the level, and so does one that leads out of the map.
std::optional<EntryKey> ExtResultsAdapter::link(std::int64_t key) const {
    if (key <= 0 || !parser_.recordOf(key)) return std::nullopt;
    return static_cast<EntryKey>(key);
}

std::optional<EntryKey> ExtResultsAdapter::firstChild(EntryKey folder) const { return link(at(folder).firstChild); }
std::optional<EntryKey> ExtResultsAdapter::nextSibling(EntryKey entry) const { return link(at(entry).nextSibling); }

std::int64_t ExtResultsAdapter::sizeBytes(EntryKey key) const {
    const std::uint64_t size = at(key).size;
    return size > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(size);
}

WalkKind ExtResultsAdapter::walkKind(EntryKey key) const {
    const ext::ExtInodeRecord& r = at(key);
    if (r.isFolder()) return WalkKind::Folder;
    if (r.isFile()) return WalkKind::File;
    return WalkKind::Skip;
}

std::optional<std::filesystem::path> ExtResultsAdapter::saveFile(EntryKey key, const std::filesystem::path& target) {
    // An incomplete file (a piece of its data could not be read) stays where it was written,
    // but is not reported as saved.
    if (!parser_.SaveFile(target, at(key))) return std::nullopt;
    return target;
}

}  // namespace dh::wizard::results
