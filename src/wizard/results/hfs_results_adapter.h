// The results page's view of an HFS+ scan: the HFSP parser's catalog records as the tree, the
// list, the saves and the search read them. Keys are CNIDs.
#pragma once

#include "filesystems/hfsplus/hfsplus_parser.h"
#include "wizard/results/results_adapter.h"

namespace dh::wizard::results {

// The HFS+ row of the per-file-system tables.
const ResultsRules& hfsResultsRules();

class HfsResultsAdapter final : public ResultsAdapter {
public:
    explicit HfsResultsAdapter(filesystems::hfsplus::HFSP& parser) : parser_{parser} {}

    const ResultsRules& rules() const override { return hfsResultsRules(); }

    // A CNID other than 0 that names a record of the map.
    bool isValidKey(EntryKey key) const override { return record(key) != nullptr; }
    std::u16string name(EntryKey key) const override;
    std::optional<EntryKey> firstChild(EntryKey folder) const override;
    std::optional<EntryKey> nextSibling(EntryKey entry) const override;

    bool isTreeFolder(EntryKey key) const override { return is(key, filesystems::hfsplus::kFolderRecord); }
    bool isDeletedChild(EntryKey, EntryKey) const override { return false; }  // HFS+ marks no deletion
    bool listsAsFolderChild(EntryKey key) const override { return is(key, filesystems::hfsplus::kFileRecord); }
    bool listsAsOwnRow(EntryKey key) const override { return is(key, filesystems::hfsplus::kFileRecord); }
    controls::FileListRow listRow(EntryKey key) const override;
    std::string sizeText(EntryKey key) const override;
    std::int64_t sizeBytes(EntryKey key) const override;

    // Files whose parentID is 0 or above 2^31 are neither counted nor saved.
    WalkKind walkKind(EntryKey key) const override;
    bool isSearchTopFolder(EntryKey key) const override { return isTreeFolder(key); }
    bool isDoubleClickFile(EntryKey key) const override { return is(key, filesystems::hfsplus::kFileRecord); }
    std::optional<std::filesystem::path> saveFile(EntryKey key, const std::filesystem::path& target) override;

    filesystems::hfsplus::HFSP& parser() { return parser_; }

private:
    const filesystems::hfsplus::HfsCatalogRecord* record(EntryKey key) const;
    bool is(EntryKey key, std::uint16_t type) const {
        const auto* r = record(key);
        return r && r->type == type;
    }
    std::optional<EntryKey> link(std::int32_t cnid) const;

    filesystems::hfsplus::HFSP& parser_;
};

}  // namespace dh::wizard::results
