// The results page's view of an NTFS scan: the `ntfs` parser's entries as the tree, the
// list, the saves, the search and the recycle-bin names read them. Keys are entry indexes.
#pragma once

#include "filesystems/ntfs/ntfs_parser.h"
#include "wizard/results/results_adapter.h"

namespace dh::wizard::results {

// The NTFS row of the per-file-system tables.
const ResultsRules& ntfsResultsRules();

class NtfsResultsAdapter final : public ResultsAdapter {
public:
    explicit NtfsResultsAdapter(filesystems::ntfs::ntfs& parser) : parser_{parser} {}

    const ResultsRules& rules() const override { return ntfsResultsRules(); }

    bool isValidKey(EntryKey key) const override;
    std::u16string name(EntryKey key) const override;
    bool hasName(EntryKey key) const override;
    std::optional<EntryKey> firstChild(EntryKey folder) const override;
    std::optional<EntryKey> nextSibling(EntryKey entry) const override;

    bool isTreeFolder(EntryKey key) const override { return entry(key).isDirectory(); }
    bool isDeletedChild(EntryKey child, EntryKey) const override { return entry(child).isDeleted(); }
    bool listsAsFolderChild(EntryKey key) const override { return !entry(key).isDirectory(); }
    bool listsAsOwnRow(EntryKey key) const override { return !entry(key).isDirectory(); }
    controls::FileListRow listRow(EntryKey key) const override;
    std::string sizeText(EntryKey key) const override;
    std::int64_t sizeBytes(EntryKey key) const override;

    WalkKind walkKind(EntryKey key) const override {
        return entry(key).isDirectory() ? WalkKind::Folder : WalkKind::File;
    }
    // The entry with index 0 (the $MFT record) is never searched.
    bool isSearchTopFolder(EntryKey key) const override {
        return isValidKey(key) && key != 0 && entry(key).isDirectory();
    }
    bool isSearchTopLeaf(EntryKey key) const override { return isValidKey(key) && key != 0; }
    bool isDoubleClickFile(EntryKey key) const override { return !entry(key).isDirectory(); }
    std::optional<std::filesystem::path> saveFile(EntryKey key,
                                                  const std::filesystem::path& target) override;

    bool matchesRecycledName(EntryKey key, std::u16string_view recycledName) const override;
    void renameEntry(EntryKey key, const std::u16string& newName) override;

    filesystems::ntfs::ntfs& parser() { return parser_; }

private:
    const filesystems::ntfs::MftEntry& entry(EntryKey key) const { return parser_.entries.at(key); }

    filesystems::ntfs::ntfs& parser_;
};

}  // namespace dh::wizard::results
