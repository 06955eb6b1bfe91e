// The results page's view of an exFAT scan: the Fat64Class records as the tree, the list, the
// saves, the search and the recycle-bin names read them. Keys are record indices.
#pragma once

#include "filesystems/exfat/exfat_parser.h"
#include "wizard/results/results_adapter.h"

namespace dh::wizard::results {

// The exFAT row of the per-file-system tables.
const ResultsRules& exFatResultsRules();

class ExFatResultsAdapter final : public ResultsAdapter {
public:
    explicit ExFatResultsAdapter(filesystems::exfat::Fat64Class& parser) : parser_{parser} {}

    const ResultsRules& rules() const override { return exFatResultsRules(); }

    bool isValidKey(EntryKey key) const override { return parser_.recordAt(key) != nullptr; }
    std::u16string name(EntryKey key) const override;
    std::optional<EntryKey> firstChild(EntryKey folder) const override;
    std::optional<EntryKey> nextSibling(EntryKey entry) const override;

    bool isTreeFolder(EntryKey key) const override { return record(key).isFolderInTree(); }
    bool isDeletedChild(EntryKey child, EntryKey folder) const override {
        return record(child).isDeleted() || record(folder).isDeleted();
    }
    bool listsAsFolderChild(EntryKey key) const override { return !isTreeFolder(key); }
    bool listsAsOwnRow(EntryKey key) const override { return !isTreeFolder(key); }
    controls::FileListRow listRow(EntryKey key) const override { return parser_.FormatListRow(record(key)); }
    std::string sizeText(EntryKey key) const override { return parser_.FormatSizeText(record(key)); }
    std::int64_t sizeBytes(EntryKey key) const override;

    WalkKind walkKind(EntryKey key) const override {
        return isTreeFolder(key) ? WalkKind::Folder : WalkKind::File;
    }
    // The name kept in the copy taken before linking, at the record's own index.
    std::u16string walkName(EntryKey key) const override;
    bool isSearchTopFolder(EntryKey key) const override {
        return isValidKey(key) && isTreeFolder(key) && firstChild(key).has_value();
    }
    bool isDoubleClickFile(EntryKey key) const override { return isValidKey(key) && !isTreeFolder(key); }
    std::optional<std::filesystem::path> saveFile(EntryKey key, const std::filesystem::path& target) override;

    bool matchesRecycledName(EntryKey key, std::u16string_view recycledName) const override;
    void renameEntry(EntryKey key, const std::u16string& newName) override;

private:
    // The record of a key; a key that names none reads as an empty record (no name, no
    // links, not deleted), so a caller's parent key of its own never throws.
    const filesystems::exfat::ExFatEntryRecord& record(EntryKey key) const;

    filesystems::exfat::Fat64Class& parser_;
};

}  // namespace dh::wizard::results
