// ResultsAdapter: what the results page needs of one file system's entry records, for the
// tree and list, the saves, the name search and the recycle-bin names. The walks, counts and
// saves are written once over this interface; each file system is one adapter, and where the
// file systems differ in plain choices the adapter answers with a row of ResultsRules.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "controls/file_list_row.h"

namespace dh::wizard::results {

// The key a tree item carries for its entry (the parser's record index or id), and the row
// data of a search row.
using EntryKey = std::uint64_t;

// How the count, the save and the search treat an entry met below a folder.
enum class WalkKind {
    Folder,  // descended into
    File,    // counted, saved, its name tested
    Skip,    // neither (ext inodes that are neither file nor folder, HFS+ threads)
};

// The notice after a double-click save.
enum class DoubleClickNotice { None, Uncaptioned, Titled };

// The plain differences between the file systems, one row per file system.
struct ResultsRules {
    std::string_view fileSystem;
    // New children of a folder take the folder's check state when its level is filled.
    bool inheritsCheckState = false;
    // Filling by expansion stops at the first child without a name.
    bool expansionStopsAtEmptyName = false;
    // Expanding a folder that has children empties the file list.
    bool expansionEmptiesList = false;
    // A double click on a folder fills it as a label click does (with red marking and check
    // states, without the empty-name stop); otherwise only a folder with no child item at all
    // is filled by a double click.
    bool doubleClickFillsLikeLabelClick = false;
    // Folder names lose white space at both ends before they join a save or search path, and
    // a folder with an empty name still makes a level of its own.
    bool trimsFolderNames = false;
    // The save counter goes up after the write instead of before it.
    bool countsAfterWrite = false;
    // A folder named exactly "." is never descended into (nor created, counted or searched).
    bool skipsDotFolders = false;
    // A search row's path loses its trailing white space before the file's name is added.
    bool searchRowTrimsPath = false;
    // An error while a name is matched ends the walk of that folder level; otherwise the name
    // counts as not matching.
    bool matchErrorEndsLevel = false;
    // Save of a folder without a first child does nothing (no question).
    bool saveNeedsFirstChild = false;
    // The confirmation before a folder save; %lld is the file count.
    std::string_view countQuestion;
    // A file of exactly this name is counted and shown but never written (empty: none).
    std::u16string_view neverWrittenName;
    // The file-size line shows the size text; otherwise the size in KiB and " kb".
    bool sizeLineShowsSizeText = false;
    DoubleClickNotice doubleClickNotice = DoubleClickNotice::None;
    // The page gives recycle-bin entries their former names after a scan.
    bool restoresRecycleBinNames = false;
    // Which folders below a recycle folder hold the "$I"/"$R" pairs: its subfolders (true)
    // or the recycle folder itself.
    bool recycleBinPairsInSubfolders = false;
};

inline constexpr std::string_view kNtfsCountQuestion =
    "Number of files found inside this folder = %lld .Do you want to continue dumping these "
    "files..?";
inline constexpr std::string_view kOtherCountQuestion =
    "number of files found inside this folder = %lld .Do you want to continue dumping these "
    "files..?";

// Threading: the queries are const and read records in memory; records change only through
// renameEntry, which the page calls on the user-interface thread while no walk runs on
// another thread. listRow, sizeText and saveFile may read the volume; the parsers read
// position-free, so they may run beside a scan worker. saveFile is not const (a parser may
// keep its output folder): the page runs one save at a time.
class ResultsAdapter {
public:
    virtual ~ResultsAdapter() = default;

    virtual const ResultsRules& rules() const = 0;

    // --- records and links ----------------------------------------------------------------

    // Whether a tree item's key names a record the page may use.
    virtual bool isValidKey(EntryKey key) const = 0;
    // The name as the tree shows it (up to its first NUL).
    virtual std::u16string name(EntryKey key) const = 0;
    // Whether the record has a name at all; an empty name counts as a name.
    virtual bool hasName(EntryKey /*key*/) const { return true; }
    // The links of a folder's child chain; nullopt ends the level.
    virtual std::optional<EntryKey> firstChild(EntryKey folder) const = 0;
    virtual std::optional<EntryKey> nextSibling(EntryKey entry) const = 0;

    // --- tree and list --------------------------------------------------------------------

    // A folder by the tree's rules: filled, given placeholders, lists its files.
    virtual bool isTreeFolder(EntryKey key) const = 0;
    // Shown in the deleted colour when inserted under `folder` by a label click.
    virtual bool isDeletedChild(EntryKey child, EntryKey folder) const = 0;
    // A child of a clicked folder that gets a row in the file list.
    virtual bool listsAsFolderChild(EntryKey key) const = 0;
    // A clicked item that is not a folder and gets a row of its own.
    virtual bool listsAsOwnRow(EntryKey key) const = 0;
    virtual controls::FileListRow listRow(EntryKey key) const = 0;
    virtual std::string sizeText(EntryKey key) const = 0;
    // The size behind the " kb" file-size line of the saves.
    virtual std::int64_t sizeBytes(EntryKey key) const = 0;

    // --- count, save and search -----------------------------------------------------------

    virtual WalkKind walkKind(EntryKey key) const = 0;
    // The name the count, the save and the search use (the FAT family reads it from the
    // copy of its records taken before linking).
    virtual std::u16string walkName(EntryKey key) const { return name(key); }
    // A top-level item the search walks.
    virtual bool isSearchTopFolder(EntryKey key) const = 0;
    // A top-level item without child items whose own name the search tests.
    virtual bool isSearchTopLeaf(EntryKey key) const { return isValidKey(key); }
    // A tree item the double click saves at once.
    virtual bool isDoubleClickFile(EntryKey key) const = 0;
    // Writes the entry's data to `target` (created or emptied) and sets its times. Returns the
    // path written (a parser that names the file itself may differ from `target` in its last
    // component, never in its folder); nullopt when nothing was written.
    virtual std::optional<std::filesystem::path> saveFile(EntryKey key,
                                                          const std::filesystem::path& target) = 0;

    // --- recycle-bin names (file systems whose rules restore them) ------------------------

    // Whether `child` of a recycle folder is a folder whose pairs are read (subfolder rule).
    virtual bool isRecycleSubfolder(EntryKey child) const { return walkKind(child) == WalkKind::Folder; }
    // Whether the entry's name matches a "$R" name (NTFS exactly, FAT32 and exFAT without the
    // trailing white space of the stored name).
    virtual bool matchesRecycledName(EntryKey key, std::u16string_view recycledName) const {
        return name(key) == recycledName;
    }
    // Gives the entry a new name (the user-interface thread only).
    virtual void renameEntry(EntryKey key, const std::u16string& newName) { (void)key, (void)newName; }
};

}  // namespace dh::wizard::results
