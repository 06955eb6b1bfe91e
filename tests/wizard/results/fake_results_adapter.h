// A small file system built in code behind the results page's adapter, for the tree, save,
// search and recycle-bin tests: records linked by index (0 ends a chain), with NTFS-like or
// FAT-like rules.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "filesystems/common/list_texts.h"
#include "filesystems/common/name_text.h"
#include "filesystems/common/saved_file.h"
#include "wizard/results/results_adapter.h"

namespace dh::wizard::results::testing {

// Keeps a small file tree in one vector of records and answers the results page's questions from
// it. A key is an index into that vector, and children hang on their parent through firstChild and
// then nextSibling. Tests build the tree with add, folder and file, or edit the public records
// directly, and the adapter's methods see the change at once. The rules given at construction also
// decide how recycled names are compared. Saving writes real files, while saved and rowsFormatted
// record what the page asked for.
struct FakeRecord {
    std::u16string name;
    bool isFolder = false;
    bool isDeleted = false;
    // Kept apart from the text, so a record can be reported as nameless whatever its name holds.
    bool hasName = true;
    std::uint64_t firstChild = 0;
    std::uint64_t nextSibling = 0;
    std::string content;
    std::int64_t modificationSeconds = 1'600'000'000;  // POSIX time of the saved copy
};

// Rules not listed here keep the defaults of ResultsRules, so a change to those defaults reaches
// these tests as well.
inline ResultsRules ntfsLikeRules() {
    return ResultsRules{
        .fileSystem = "fake-ntfs",
        .inheritsCheckState = true,
        .expansionStopsAtEmptyName = true,
        .doubleClickFillsLikeLabelClick = true,
        .skipsDotFolders = true,
        .searchRowTrimsPath = true,
        .matchErrorEndsLevel = true,
        .countQuestion = kNtfsCountQuestion,
        .neverWrittenName = u"$BadClus",
        .sizeLineShowsSizeText = true,
        .restoresRecycleBinNames = true,
        .recycleBinPairsInSubfolders = true,
    };
}

inline ResultsRules fatLikeRules() {
    return ResultsRules{
        .fileSystem = "fake-fat",
        .expansionEmptiesList = true,
        .countQuestion = kOtherCountQuestion,
        .restoresRecycleBinNames = true,
    };
}

// Record 0 is unused (0 ends a chain); record 1 is the root folder.
class FakeResultsAdapter final : public ResultsAdapter {
public:
    explicit FakeResultsAdapter(ResultsRules rules = ntfsLikeRules()) : rules_{rules} {
        // These two must come first: they reserve index 0 as the end mark and 1 as the root, so
        // the first added record gets 2.
        records.push_back({});                           // 0: none
        records.push_back({.name = u".", .isFolder = true});  // 1: root
    }

    // Appends a record as the last child of `parent` and returns its index.
    std::uint64_t add(std::uint64_t parent, FakeRecord record) {
        // Appending may move the whole vector, so the links below are set through indexes and
        // references taken earlier must not be used afterwards.
        records.push_back(std::move(record));
        const std::uint64_t index = records.size() - 1;
        if (records[parent].firstChild == 0) {
            records[parent].firstChild = index;
        } else {
            // Walks to the end of the chain so that children keep the order in which they were
            // added. Three records added to an otherwise empty root get 2, 3 and 4: the root
            // points to 2, 2 to 3 and 3 to 4.
            std::uint64_t c = records[parent].firstChild;
            while (records[c].nextSibling != 0) c = records[c].nextSibling;
            records[c].nextSibling = index;
        }
        return index;
    }
    std::uint64_t folder(std::uint64_t parent, std::u16string name, bool deleted = false) {
        return add(parent, {.name = std::move(name), .isFolder = true, .isDeleted = deleted});
    }
    std::uint64_t file(std::uint64_t parent, std::u16string name, std::string content = "data",
                       bool deleted = false) {
        return add(parent, {.name = std::move(name), .isDeleted = deleted, .content = std::move(content)});
    }

    const ResultsRules& rules() const override { return rules_; }
    // Excludes the placeholder at 0 and anything past the last record; the root is valid.
    bool isValidKey(EntryKey key) const override { return key > 0 && key < records.size(); }
    std::u16string name(EntryKey key) const override { return records.at(key).name; }
    bool hasName(EntryKey key) const override { return records.at(key).hasName; }
    std::optional<EntryKey> firstChild(EntryKey key) const override {
        const std::uint64_t c = records.at(key).firstChild;
        // A link beyond the vector ends the chain just as 0 does, so a test can plant a broken
        // link without causing a bad read.
        return c > 0 && c < records.size() ? std::optional<EntryKey>{c} : std::nullopt;
    }
    std::optional<EntryKey> nextSibling(EntryKey key) const override {
        const std::uint64_t c = records.at(key).nextSibling;
        return c > 0 && c < records.size() ? std::optional<EntryKey>{c} : std::nullopt;
    }
    bool isTreeFolder(EntryKey key) const override { return records.at(key).isFolder; }
    // Deletion is a property of the child alone here, so the parent is ignored.
    bool isDeletedChild(EntryKey child, EntryKey) const override { return records.at(child).isDeleted; }
    bool listsAsFolderChild(EntryKey key) const override { return !records.at(key).isFolder; }
    bool listsAsOwnRow(EntryKey key) const override { return !records.at(key).isFolder; }
    controls::FileListRow listRow(EntryKey key) const override {
        // Counts the rows built, so a test can see how many the page really requested. It is
        // mutable because this method is const.
        ++rowsFormatted;
        // The texts carry the key, so a row can be traced to its record: key 5 gives c5, a5 and
        // m5.
        return {"c" + std::to_string(key), "a" + std::to_string(key), "m" + std::to_string(key), "-A"};
    }
    std::string sizeText(EntryKey key) const override {
        // Derived from sizeBytes, so the text and the number cannot disagree.
        return filesystems::common::formatSizeText(sizeBytes(key));
    }
    std::int64_t sizeBytes(EntryKey key) const override {
        return static_cast<std::int64_t>(records.at(key).content.size());
    }
    WalkKind walkKind(EntryKey key) const override {
        return records.at(key).isFolder ? WalkKind::Folder : WalkKind::File;
    }
    bool isSearchTopFolder(EntryKey key) const override { return records.at(key).isFolder; }
    bool isDoubleClickFile(EntryKey key) const override { return !records.at(key).isFolder; }
    std::optional<std::filesystem::path> saveFile(EntryKey key,
                                                  const std::filesystem::path& target) override {
        // Noted before the file is created, so failed attempts are listed too.
        saved.push_back(target);
        auto file = filesystems::common::SavedFile::create(target);
        if (!file) return std::nullopt;
        const std::string& c = records.at(key).content;
        if (!file->write(platform::asBytes(c.data(), c.size()))) return std::nullopt;
        // One time serves for both access and modification, which makes the saved copy's times
        // predictable.
        const platform::FileTime t = platform::unixSecondsToFileTime(records.at(key).modificationSeconds);
        if (!file->finish({.access = t, .modification = t})) return std::nullopt;
        return target;
    }
    bool matchesRecycledName(EntryKey key, std::u16string_view recycledName) const override {
        // With this rule on, the names must be equal to the last character. Otherwise white space
        // at the end of the record's name is ignored, while recycledName is taken as given.
        if (rules_.recycleBinPairsInSubfolders) return records.at(key).name == recycledName;
        return filesystems::common::trimTrailingWhiteSpace(std::u16string_view{records.at(key).name}) ==
               recycledName;
    }
    void renameEntry(EntryKey key, const std::u16string& newName) override {
        records.at(key).name = newName;
    }

    std::vector<FakeRecord> records;
    std::vector<std::filesystem::path> saved;
    mutable int rowsFormatted = 0;

private:
    ResultsRules rules_;
};

}  // namespace dh::wizard::results::testing
