// The FAT16 and FAT32 rows of the results page: which records are folders for the tree, the
// walks and the double click, which children show in red, the names the walks use, and the
// recycle-bin renaming of both record arrays.
#include "wizard/results/fat_results_adapter.h"

#include <gtest/gtest.h>

#include "filesystems/fat/fat16_parser.h"
#include "filesystems/fat/fat32_parser.h"

namespace dh::wizard::results {
namespace {

namespace fat = filesystems::fat;

// One attribute byte with the answers expected for it. The tree answer is shared by FAT16 and
// FAT32, while the walks have one answer each: 0x12 is a folder in both trees, yet a file in the
// FAT16 walk and a folder in the FAT32 walk.
struct AttrCase {
    const char* name;
    std::uint8_t attr;
    bool treeFolder;
    WalkKind fat16Walk, fat32Walk;
};

class FatAdapterAttributes : public ::testing::TestWithParam<AttrCase> {};

TEST_P(FatAdapterAttributes, FolderByTheTablesOfEachUse) {
    storage::SharedState app;
    fat::Fat16Class p16{app};
    fat::Fat32Class p32{app};
    // The casts give both parsers one pointer type, which the braced list needs. Records are
    // filled before the adapters are built.
    for (fat::FatParser* p : {static_cast<fat::FatParser*>(&p16), static_cast<fat::FatParser*>(&p32)}) {
        p->records.resize(1);
        p->records[0].attr = GetParam().attr;
    }
    FatResultsAdapter a16{p16, fat16ResultsRow()};
    FatResultsAdapter a32{p32, fat32ResultsRow()};
    EXPECT_EQ(a16.isTreeFolder(0), GetParam().treeFolder);
    EXPECT_EQ(a32.isTreeFolder(0), GetParam().treeFolder);
    // Double click and child listing are expected to be the exact opposite of the tree answer,
    // even where the walk answer differs from it.
    EXPECT_EQ(a16.isDoubleClickFile(0), !GetParam().treeFolder);
    EXPECT_EQ(a16.listsAsFolderChild(0), !GetParam().treeFolder);
    EXPECT_EQ(a16.walkKind(0), GetParam().fat16Walk);
    EXPECT_EQ(a32.walkKind(0), GetParam().fat32Walk);
    // The top level of a search follows the walk table, not the tree table: a hidden folder (0x12)
    // is no search folder on FAT16 although its tree shows it as one.
    EXPECT_EQ(a16.isSearchTopFolder(0), GetParam().fat16Walk == WalkKind::Folder);
    EXPECT_EQ(a32.isSearchTopFolder(0), GetParam().fat32Walk == WalkKind::Folder);
}

// The values are matched whole, not by the directory bit 0x10: 0x31 has that bit set and still
// counts as a file everywhere, while 0x30 and 0x11 are tree folders.
INSTANTIATE_TEST_SUITE_P(Fat, FatAdapterAttributes, ::testing::Values(
    AttrCase{"Folder", 0x10, true, WalkKind::Folder, WalkKind::Folder},
    AttrCase{"ReadOnlyFolder", 0x11, true, WalkKind::Folder, WalkKind::Folder},
    AttrCase{"HiddenFolder", 0x12, true, WalkKind::File, WalkKind::Folder},
    AttrCase{"SystemFolder", 0x14, true, WalkKind::File, WalkKind::Folder},
    AttrCase{"ArchivedFolder", 0x30, true, WalkKind::File, WalkKind::Folder},
    AttrCase{"File", 0x20, false, WalkKind::File, WalkKind::File},
    AttrCase{"FolderBitWithArchiveAndReadOnly", 0x31, false, WalkKind::File, WalkKind::File},
    AttrCase{"Label", 0x08, false, WalkKind::File, WalkKind::File}),
    [](const auto& info) { return std::string{info.param.name}; });

TEST(FatAdapter, DeletedFoldersMarkTheirFolderChildrenOnly) {
    storage::SharedState app;
    fat::Fat32Class p{app};
    p.records.resize(4);
    p.records[0].attr = 0x10;
    p.records[0].deleted = 1;  // the folder being filled
    p.records[1].attr = 0x10;  // a live folder child
    p.records[2].attr = 0x20;  // a live file child
    p.records[3].attr = 0x20;
    p.records[3].deleted = 1;
    FatResultsAdapter a{p, fat32ResultsRow()};
    // Record 1 is live but is a folder inside a deleted folder, so it is marked. Record 2 is a
    // file and keeps its own state, and record 3 is marked for its own flag.
    EXPECT_TRUE(a.isDeletedChild(1, 0));
    EXPECT_FALSE(a.isDeletedChild(2, 0));
    EXPECT_TRUE(a.isDeletedChild(3, 0));
    p.records[0].deleted = 0;
    // With the parent live again, record 1 loses the mark, so the answer is worked out from the
    // parent on each call.
    EXPECT_FALSE(a.isDeletedChild(1, 0));
}

TEST(FatAdapter, WalksUseTheCopyAndRenamingChangesBothArrays) {
    storage::SharedState app;
    fat::Fat32Class p{app};
    p.records.resize(3);
    // Key 2 and ownIndex 1 differ on purpose: recordCopy[2] stays empty, so a lookup by key would
    // return an empty name instead of "copy name".
    p.records[2].name = u"$RAB12CD.TXT  ";
    p.records[2].ownIndex = 1;  // the copy is looked up by the record's own index
    p.recordCopy.resize(3);
    p.recordCopy[1].name = u"copy name";
    FatResultsAdapter a{p, fat32ResultsRow()};
    EXPECT_EQ(a.walkName(2), u"copy name");
    EXPECT_EQ(a.name(2), u"$RAB12CD.TXT  ");
    EXPECT_TRUE(a.matchesRecycledName(2, u"$RAB12CD.TXT")) << "trailing blanks of the stored name do not count";
    EXPECT_FALSE(a.matchesRecycledName(2, u"$RAB12CD"));
    // The given key is 2, but the copy that changes is entry 1, the same one walkName reads.
    // Changing one array alone would make tree and walks disagree.
    a.renameEntry(2, u"Report.txt");
    EXPECT_EQ(p.records[2].name, u"Report.txt");
    EXPECT_EQ(p.recordCopy[1].name, u"Report.txt");
    EXPECT_TRUE(fat32ResultsRow().rules.restoresRecycleBinNames);
    EXPECT_FALSE(fat16ResultsRow().rules.restoresRecycleBinNames);
    EXPECT_FALSE(fat32ResultsRow().rules.recycleBinPairsInSubfolders);
}

TEST(FatAdapter, LinksEndAtNoRecordOrOutsideTheArray) {
    storage::SharedState app;
    fat::Fat16Class p{app};
    p.records.resize(3);
    // Three records make 0 to 2 the valid keys. The link to 7 and kNoRecord both come back as
    // nullopt, so a walk ends there instead of reading past the array; 3 is the first key refused.
    p.records[0].firstChild = 1;
    p.records[1].nextSibling = 7;  // outside
    p.records[2].firstChild = fat::kNoRecord;
    FatResultsAdapter a{p, fat16ResultsRow()};
    EXPECT_EQ(a.firstChild(0), EntryKey{1});
    EXPECT_EQ(a.nextSibling(1), std::nullopt);
    EXPECT_EQ(a.firstChild(2), std::nullopt);
    EXPECT_FALSE(a.isValidKey(3));
}

}  // namespace
}  // namespace dh::wizard::results
