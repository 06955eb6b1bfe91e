// The results page's view of a FAT16 or FAT32 scan: the parser's records as the tree, the
// list, the saves, the search and the recycle-bin names read them. Keys are record indexes.
#pragma once

#include <span>

#include "filesystems/fat/fat_parser.h"
#include "wizard/results/results_adapter.h"

namespace dh::wizard::results {

// What differs between the two widths on the page.
struct FatResultsRow {
    ResultsRules rules;
    // The attributes of a folder for Save, the count, the search's walk and its top level.
    std::span<const std::uint8_t> walkFolderAttributes;
};

const FatResultsRow& fat16ResultsRow();
const FatResultsRow& fat32ResultsRow();

class FatResultsAdapter final : public ResultsAdapter {
public:
    FatResultsAdapter(filesystems::fat::FatParser& parser, const FatResultsRow& row)
        : parser_{parser}, row_{row} {}

    const ResultsRules& rules() const override { return row_.rules; }

    bool isValidKey(EntryKey key) const override { return key < parser_.records.size(); }
    std::u16string name(EntryKey key) const override;
    std::optional<EntryKey> firstChild(EntryKey folder) const override;
    std::optional<EntryKey> nextSibling(EntryKey entry) const override;

    // The tree's folders are the directory attributes on both widths.
    bool isTreeFolder(EntryKey key) const override;
    bool isDeletedChild(EntryKey child, EntryKey folder) const override;
    bool listsAsFolderChild(EntryKey key) const override { return !isTreeFolder(key); }
    bool listsAsOwnRow(EntryKey key) const override { return !isTreeFolder(key); }
    controls::FileListRow listRow(EntryKey key) const override;
    std::string sizeText(EntryKey key) const override;
    std::int64_t sizeBytes(EntryKey key) const override { return record(key).fileSize; }

    WalkKind walkKind(EntryKey key) const override;
    // The name in the copy taken before linking, by the record's own index.
    std::u16string walkName(EntryKey key) const override;
    bool isSearchTopFolder(EntryKey key) const override;
    bool isDoubleClickFile(EntryKey key) const override { return !isTreeFolder(key); }
    std::optional<std::filesystem::path> saveFile(EntryKey key, const std::filesystem::path& target) override;

    // A "$R" name matches the stored name without its trailing white space.
    bool matchesRecycledName(EntryKey key, std::u16string_view recycledName) const override;
    // Renames the record and its copy.
    void renameEntry(EntryKey key, const std::u16string& newName) override;

private:
    const filesystems::fat::FatEntryRecord& record(EntryKey key) const { return parser_.records.at(key); }

    filesystems::fat::FatParser& parser_;
    const FatResultsRow& row_;
};

}  // namespace dh::wizard::results
