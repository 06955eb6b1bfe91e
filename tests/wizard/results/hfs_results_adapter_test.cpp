// The HFS+ row of the results page on a volume built in memory: keys are CNIDs, links that
// leave the map end a level, files whose parentID is 0 are neither counted nor saved, the
// saves follow the adapter, and the scan table has the row.
#include "wizard/results/hfs_results_adapter.h"

#include <gtest/gtest.h>

#include "filesystems/hfsplus/hfsplus_harness.h"
#include "platform/temp_folder.h"
#include "wizard/results/folder_save.h"
#include "wizard/results/volume_scan.h"

namespace dh::wizard::results {
namespace {

namespace b = test::hfsplus;

TEST(HfsResultsAdapter, KeysLinksAndWalkKinds) {
    b::VolumeSpec s;
    // Deep mode keeps a file's parentID as read, so the one read with parentID 0 still hangs
    // under the folder before it.
    s.catalogLeaves = {{b::folderRecord(2, u"F", 16), b::fileRecord(16, u"kept.txt", b::file(17, {{40, 1}}, 5)),
                        b::fileRecord(0, u"no parent", b::file(18, {{41, 1}}, 5))}};
    b::Harness h{b::buildVolume(s)};
    ASSERT_TRUE(h.scan(3));
    HfsResultsAdapter adapter{h.parser};
    EXPECT_FALSE(adapter.isValidKey(0));
    EXPECT_FALSE(adapter.isValidKey(99));
    EXPECT_FALSE(adapter.isValidKey((std::uint64_t{1} << 32) + 16)) << "a key beyond 32 bits is no CNID";
    ASSERT_TRUE(adapter.isValidKey(16));
    EXPECT_TRUE(adapter.isTreeFolder(16));
    EXPECT_EQ(adapter.firstChild(16), std::optional<EntryKey>{18});
    EXPECT_EQ(adapter.nextSibling(18), std::optional<EntryKey>{17});
    EXPECT_EQ(adapter.nextSibling(17), std::nullopt);
    EXPECT_EQ(adapter.walkKind(18), WalkKind::Skip);
    EXPECT_EQ(adapter.walkKind(17), WalkKind::File);
    EXPECT_TRUE(adapter.listsAsFolderChild(18)) << "it still gets its row";
    EXPECT_EQ(countFilesUnder(adapter, 16), 1u);

    // A link to a CNID that is not in the map ends the level.
    h.parser.catalogRecords.at(17).nextSibling = 1234;
    EXPECT_EQ(adapter.nextSibling(17), std::nullopt);

    auto temp = platform::TempFolder::create("hfs-adapter-test");
    ASSERT_TRUE(temp);
    EXPECT_EQ(SaveEntriesRecursive(adapter, 16, temp->path(), {}), 1u);
    EXPECT_TRUE(std::filesystem::exists(temp->path() / "kept.txt"));
    EXPECT_FALSE(std::filesystem::exists(temp->path() / "no parent"));
}

TEST(HfsResultsAdapter, TheScanTableHasTheRow) {
    storage::SharedState app;
    app.initialise();
    EXPECT_EQ(parserKindFor("hfs+"), ParserKind::Hfs);
    const auto scan = makeVolumeScan(ParserKind::Hfs, app);
    ASSERT_NE(scan, nullptr);
    EXPECT_EQ(scan->selectedStatus(), "HFS+ partition selected....");
    EXPECT_EQ(scan->adapter().rules().fileSystem, "HFS+");
    EXPECT_EQ(scan->abortReason(), std::nullopt);
}

}  // namespace
}  // namespace dh::wizard::results
