// NtfsResultsAdapter: the NTFS row of the results page's tables.
#include "wizard/results/ntfs_results_adapter.h"

#include <string>

#include "filesystems/common/name_text.h"

namespace dh::wizard::results {

namespace ntfs = filesystems::ntfs;

// Presents the entries of an NTFS parser to the results page as a tree whose keys are indexes into
// the parser's entry table, together with the fixed rules for this file system. Nothing is cached:
// names, links and sizes are read from the parser on each call, and a rename is written back into
// it. Keys from outside should pass isValidKey first, because the other lookups use a checked
// access that throws for an index past the end.
const ResultsRules& ntfsResultsRules() {
    static const ResultsRules rules{
        .fileSystem = "NTFS",
        .inheritsCheckState = true,
        .expansionStopsAtEmptyName = true,
        .expansionEmptiesList = false,
        .doubleClickFillsLikeLabelClick = true,
        .trimsFolderNames = false,
        .countsAfterWrite = false,
        .skipsDotFolders = true,
        .searchRowTrimsPath = true,
        .matchErrorEndsLevel = true,
        .saveNeedsFirstChild = false,
        .countQuestion = kNtfsCountQuestion,
        .neverWrittenName = u"$BadClus",
        .sizeLineShowsSizeText = true,
        .doubleClickNotice = DoubleClickNotice::None,
        .restoresRecycleBinNames = true,
        .recycleBinPairsInSubfolders = true,
    };
    return rules;
}

bool NtfsResultsAdapter::isValidKey(EntryKey key) const {
    const auto count = parser_.entries.size();
    if (key >= count) return false;
    const ntfs::MftEntry& e = parser_.entries[key];
    // Being inside the table is not enough: the slot must carry the file signature, and the index
    // stored in the entry must lie in the table too.
    return e.signature == ntfs::kSignatureFile && e.index < count;
}

std::u16string NtfsResultsAdapter::name(EntryKey key) const {
    return std::u16string{filesystems::common::upToFirstNul(entry(key).nameText())};
}

bool NtfsResultsAdapter::hasName(EntryKey key) const {
    const ntfs::MftEntry& e = entry(key);
    // A name that starts with a NUL counts as missing, since a cut at the first NUL would leave
    // nothing of it.
    return e.name && !e.name->empty() && e.name->front() != u'\0';
}

std::optional<EntryKey> NtfsResultsAdapter::firstChild(EntryKey folder) const {
    const std::int64_t c = entry(folder).firstChild;
    // Zero and negative links mean no child, so entry 0 is never reached this way. The sign is
    // tested before the cast, which would turn -1 into a huge index.
    if (c <= 0 || static_cast<std::uint64_t>(c) >= parser_.entries.size()) return std::nullopt;
    return static_cast<EntryKey>(c);
}

std::optional<EntryKey> NtfsResultsAdapter::nextSibling(EntryKey e) const {
    const std::int64_t c = entry(e).nextSibling;
    // The same test as for the first child: a link outside the table ends the chain of siblings.
    if (c <= 0 || static_cast<std::uint64_t>(c) >= parser_.entries.size()) return std::nullopt;
    return static_cast<EntryKey>(c);
}

controls::FileListRow NtfsResultsAdapter::listRow(EntryKey key) const {
    controls::FileListRow row;
    parser_.FormatListRow(row, entry(key));
    return row;
}

std::string NtfsResultsAdapter::sizeText(EntryKey key) const { return parser_.FormatSizeText(key); }

std::int64_t NtfsResultsAdapter::sizeBytes(EntryKey key) const {
    return static_cast<std::int64_t>(entry(key).size);
}

std::optional<std::filesystem::path> NtfsResultsAdapter::saveFile(EntryKey key,
                                                                  const std::filesystem::path& target) {
    // The parser writes into its output folder under the name given (the save may have
    // numbered it), and leaves the written path there.
    parser_.outputFolder = target.parent_path();
    parser_.outputFileName = target.filename().string();
    if (!parser_.SaveFile(std::to_string(key))) return std::nullopt;
    return parser_.outputFolder;
}

bool NtfsResultsAdapter::matchesRecycledName(EntryKey key, std::u16string_view recycledName) const {
    const ntfs::MftEntry& e = entry(key);
    // Compares the whole stored name, case included, without trimming or cutting it at a NUL.
    return e.name && !e.name->empty() && std::u16string_view{*e.name} == recycledName;
}

void NtfsResultsAdapter::renameEntry(EntryKey key, const std::u16string& newName) {
    // Changes the parser's own entry, so everything that reads its name afterwards gets the new
    // one. A key past the end throws.
    parser_.entries.at(key).name = newName;
}

}  // namespace dh::wizard::results
