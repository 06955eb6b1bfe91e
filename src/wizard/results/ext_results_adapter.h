// The results page's view of an ext2/3/4 scan: the `ext2Class` parser's inode map as the
// tree, the list, the saves and the search read it. Keys are inode indexes (the map's keys);
// the root item carries the key of the synthetic "ROOT" folder.
#pragma once

#include "filesystems/ext/ext_parser.h"
#include "wizard/results/results_adapter.h"

namespace dh::wizard::results {

// The ext2/3/4 row of the per-file-system tables.
const ResultsRules& extResultsRules();

class ExtResultsAdapter final : public ResultsAdapter {
public:
    explicit ExtResultsAdapter(filesystems::ext::ext2Class& parser) : parser_{parser} {}

    const ResultsRules& rules() const override { return extResultsRules(); }

    bool isValidKey(EntryKey key) const override { return record(key) != nullptr; }
    std::u16string name(EntryKey key) const override;
    bool hasName(EntryKey key) const override;
    std::optional<EntryKey> firstChild(EntryKey folder) const override;
    std::optional<EntryKey> nextSibling(EntryKey entry) const override;

    bool isTreeFolder(EntryKey key) const override { return at(key).isFolder(); }
    bool isDeletedChild(EntryKey, EntryKey) const override { return false; }
    bool listsAsFolderChild(EntryKey key) const override { return !at(key).isFolder(); }
    bool listsAsOwnRow(EntryKey key) const override { return at(key).isFile(); }
    controls::FileListRow listRow(EntryKey key) const override { return parser_.FormatListRow(at(key)); }
    std::string sizeText(EntryKey key) const override { return parser_.FormatSizeText(at(key)); }
    std::int64_t sizeBytes(EntryKey key) const override;

    WalkKind walkKind(EntryKey key) const override;
    bool isSearchTopFolder(EntryKey key) const override { return isValidKey(key) && at(key).isFolder(); }
    bool isDoubleClickFile(EntryKey key) const override { return at(key).isFile(); }
    std::optional<std::filesystem::path> saveFile(EntryKey key, const std::filesystem::path& target) override;

    filesystems::ext::ext2Class& parser() { return parser_; }

private:
    const filesystems::ext::ExtInodeRecord* record(EntryKey key) const;
    const filesystems::ext::ExtInodeRecord& at(EntryKey key) const;
    std::optional<EntryKey> link(std::int64_t key) const;

    filesystems::ext::ext2Class& parser_;
};

}  // namespace dh::wizard::results
