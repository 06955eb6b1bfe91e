// HFSP on volumes built in memory: the catalog walk and its node positions (a catalog in two
// extents and one continued in extents-overflow records), the records kept and dropped, the
// standard and deep links, the deep scan's node search, the tree's first level and the
// worker's abort.
#include "filesystems/hfsplus/hfsplus_parser.h"

#include <gtest/gtest.h>

#include <memory>

#include "filesystems/common/name_text.h"
#include "hfsplus_harness.h"

namespace dh::filesystems::hfsplus {
namespace {

namespace b = test::hfsplus;
using b::Bytes;
using b::Extent;
using b::FileSpec;
using b::file;
using b::Harness;

// The root folder (CNID 2) and a few children, spread over two leaf nodes.
b::VolumeSpec smallTree() {
    b::VolumeSpec s;
    s.catalogLeaves = {
        {b::folderRecord(1, u"Root", 2), b::folderRecord(2, u"Docs", 16), b::fileRecord(2, u"top.txt", file(17))},
        {b::fileRecord(16, u"a.txt", file(18)), b::fileRecord(16, u"b.txt", file(19)), b::folderRecord(16, u"Sub", 20)},
    };
    return s;
}

// --- catalog walk ---------------------------------------------------------------------------

TEST(HfsCatalogWalk, KeepsNodesWithTheirRecordOffsets) {
    Harness h{b::buildVolume(smallTree())};
    ASSERT_TRUE(h.scan());
    ASSERT_EQ(h.parser.catalogNodes.size(), 3u);  // header node and two leaves
    EXPECT_EQ(h.parser.catalogNodes[0].kind, kHeaderNode);
    EXPECT_EQ(h.parser.catalogNodes[1].nodeIndex, 1);
    EXPECT_EQ(h.parser.catalogNodes[1].kind, kLeafNode);
    EXPECT_EQ(h.parser.catalogNodes[1].height, 1);
    EXPECT_EQ(h.parser.catalogNodes[1].recordOffsets, (std::vector<std::uint16_t>{14, 14 + 16 + 88, 14 + 2 * (16 + 88)}));
    EXPECT_EQ(h.parser.catalogRecords.size(), 6u);
    EXPECT_EQ(h.firstLevel(), (std::vector<std::string>{"Docs", "top.txt"}));
    EXPECT_EQ(h.children(16), (std::vector<std::string>{"Sub", "b.txt", "a.txt"}));  // descending CNIDs
    // A record's node position: catalog start block 8 + node 2 x 1 block per node.
    EXPECT_EQ(h.parser.catalogRecords.at(18).nodePosition, 10);
    EXPECT_EQ(h.parser.catalogRecords.at(18).recordOffset, 14u);
}

TEST(HfsCatalogWalk, OnlyTheHeaderNodeWhenTotalNodesIsOne) {
    b::VolumeSpec s = smallTree();
    s.catalogTotalNodes = 1;
    Harness h{b::buildVolume(s)};
    ASSERT_TRUE(h.scan());
    EXPECT_EQ(h.parser.catalogNodes.size(), 1u);
    EXPECT_TRUE(h.parser.catalogRecords.empty());
    EXPECT_TRUE(h.firstLevel().empty());
}

struct SplitCase {
    const char* name;
    std::vector<Extent> catalogExtents;
    std::size_t emptyNodesFirst;  // leaves without records before the two of smallTree()
    bool overflowRecord;          // the extents after the eighth are in an extents-overflow record
    std::int64_t secondLeafBlock; // where the second leaf (with a.txt) must be read
};

void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

class HfsCatalogExtents : public ::testing::TestWithParam<SplitCase> {};

// The second leaf lies in a later extent of the catalog file: the walk finds it there (a read
// that went on from the first extent would find zeros or another file's blocks).
TEST_P(HfsCatalogExtents, NodesAreMappedThroughEveryExtent) {
    const SplitCase& c = GetParam();
    b::VolumeSpec s = smallTree();
    s.catalogExtents = c.catalogExtents;
    s.catalogLeaves.insert(s.catalogLeaves.begin(), c.emptyNodesFirst, std::vector<Bytes>{});
    if (c.overflowRecord) {
        std::vector<Extent> rest(s.catalogExtents.begin() + 8, s.catalogExtents.end());
        s.extentLeaves = {{b::extentRecord(kCatalogFileId, 8, rest)}};
    }
    Harness h{b::buildVolume(s)};
    ASSERT_TRUE(h.scan());
    EXPECT_EQ(h.parser.catalogRecords.size(), 6u);
    EXPECT_EQ(h.children(16), (std::vector<std::string>{"Sub", "b.txt", "a.txt"}));
    EXPECT_EQ(h.parser.catalogRecords.at(18).nodePosition, c.secondLeafBlock);
    // The list row reads the node again through the same extents (mode 0100644).
    EXPECT_EQ(h.parser.FormatListRow(h.parser.catalogRecords.at(18)).attributeText, "-Owner:W-Owner:R-OR-GR");
}

INSTANTIATE_TEST_SUITE_P(Catalog, HfsCatalogExtents, ::testing::Values(
    SplitCase{"OneExtent", {{8, 3}}, 0, false, 10},
    SplitCase{"TwoExtents", {{8, 2}, {60, 1}}, 0, false, 60},
    SplitCase{"ThreeExtentsBackwards", {{50, 1}, {30, 1}, {9, 1}}, 0, false, 9},
    SplitCase{"ExtentsOverflowRecord",
              {{8, 1}, {10, 1}, {12, 1}, {14, 1}, {16, 1}, {18, 1}, {20, 1}, {22, 1}, {70, 2}}, 7, true, 71}),
    [](const auto& info) { return std::string{info.param.name}; });

TEST(HfsCatalogWalk, NodesSmallerThanABlockAreReadByTheirByteOffset) {
    b::VolumeSpec s = smallTree();
    s.catalogNodeSize = 1024;  // four nodes in each 4 KiB block
    Harness h{b::buildVolume(s)};
    ASSERT_TRUE(h.scan());
    EXPECT_EQ(h.parser.catalogBlocksPerNode, 0u);
    EXPECT_EQ(h.parser.catalogRecords.size(), 6u);
}

TEST(HfsCatalogWalk, BlockSizesTheStandardWalkRefuses) {
    for (const std::uint32_t blockSize : {0u, 8192u}) {
        Bytes v = b::buildVolume(smallTree());
        b::put32(v, 1024 + 0x28, blockSize);
        Harness h{v};
        EXPECT_FALSE(h.scan()) << blockSize;
        EXPECT_TRUE(h.parser.catalogRecords.empty());
    }
}

TEST(HfsCatalogWalk, ACatalogBeyondTheVolumeAbortsTheScan) {
    b::VolumeSpec s = smallTree();
    Bytes v = b::buildVolume(s);
    b::put32(v, 1024 + 0x110 + 0x10, 500);  // the catalog's first extent starts past the 96 blocks
    Harness h{v};
    EXPECT_FALSE(h.scan());
    EXPECT_TRUE(h.parser.catalogNodes.empty());
}

TEST(HfsCatalogWalk, ABrokenExtentsHeaderNodeAbortsTheScan) {
    Bytes v = b::buildVolume(smallTree());
    b::put16(v, 2 * 4096 + 10, 0);  // the extents header node without records
    Harness h{v};
    EXPECT_FALSE(h.scan());
    EXPECT_TRUE(h.parser.catalogRecords.empty());
}

// --- records --------------------------------------------------------------------------------

TEST(HfsRecords, KeptAndDropped) {
    b::VolumeSpec s;
    FileSpec holes = file(40, {{50, 1}, {0, 3}, {52, 2}, {0, 0}}, 3 * 4096);
    s.catalogLeaves = {
        {b::folderRecord(1, u"Root", 2), b::fileRecord(2, u"first.txt", file(30)),
         b::folderRecord(2, u"HighFolder", 0x80000010u), b::fileRecord(2, u"high.txt", file(0x80000011u)),
         b::fileRecord(2, u"zero.txt", file(0)), b::folderRecord(2, u"zero folder", 0), b::threadRecord(30, 2, u"x"),
         b::fileRecord(2, u"holes.bin", holes)},
        {b::fileRecord(2, u"second.txt", file(30))},  // the same CNID in a later node
    };
    Harness h{b::buildVolume(s)};
    ASSERT_TRUE(h.scan());
    const auto& r = h.parser.catalogRecords;
    ASSERT_TRUE(r.contains(30));
    EXPECT_EQ(common::utf16ToUtf8(r.at(30).name), "first.txt");  // the first one read wins
    EXPECT_TRUE(r.contains(0x80000010u));                        // a folder with the top bit stays
    EXPECT_FALSE(r.contains(0x80000011u));                       // a file with it is dropped
    EXPECT_FALSE(r.contains(0));
    EXPECT_EQ(r.size(), 4u);  // root, first.txt, HighFolder, holes.bin
    ASSERT_TRUE(r.contains(40));
    const std::vector<ExtentDescriptor> kept{{50, 1}, {52, 2}};
    EXPECT_EQ(r.at(40).extents, kept);  // start block 0 left out, the rest in order
    EXPECT_EQ(r.at(40).totalBlocks, 6u);
}

// --- standard links ---------------------------------------------------------------------------

TEST(HfsStandardLinks, RecordsWithoutAFolderParentStayOutOfTheTree) {
    b::VolumeSpec s;
    s.catalogLeaves = {{b::folderRecord(1, u"Root", 2), b::fileRecord(2, u"f.txt", file(16)),
                        b::fileRecord(16, u"under a file", file(17)), b::fileRecord(99, u"missing parent", file(18)),
                        b::folderRecord(19, u"self", 19), b::folderRecord(2, u"A", 20), b::folderRecord(21, u"B", 21 + 1),
                        b::folderRecord(22, u"C", 21)}};
    Harness h{b::buildVolume(s)};
    ASSERT_TRUE(h.scan());
    EXPECT_EQ(h.firstLevel(), (std::vector<std::string>{"f.txt", "A"}));
    EXPECT_EQ(h.children(2), (std::vector<std::string>{"A", "f.txt"}));
    EXPECT_EQ(h.parser.catalogRecords.at(16).firstChild, -1);  // a file takes no child
    EXPECT_EQ(h.parser.catalogRecords.at(19).firstChild, -1);  // nor does a folder take itself
    // Folders 21 and 22 name each other as parents: one link is refused, so no loop forms.
    const bool loop = h.parser.catalogRecords.at(21).firstChild == 22 && h.parser.catalogRecords.at(22).firstChild == 21;
    EXPECT_FALSE(loop);
    EXPECT_EQ(h.status.lines().front(), "Maintaining Parent Child....");
    EXPECT_EQ(h.status.lines().at(1), "Maintaining Parent Child for record 0 of 8....");
}

// --- deep scan ----------------------------------------------------------------------------------

TEST(HfsDeepScan, FoldersFlatUnderTheOrphanFolderFilesUnderTheNearestLowerFolder) {
    b::VolumeSpec s;
    s.catalogLeaves = {{b::fileRecord(2, u"early.txt", file(15)), b::folderRecord(2, u"F16", 16),
                        b::fileRecord(16, u"a", file(17)), b::fileRecord(99, u"b", file(18)), b::folderRecord(16, u"F19", 19),
                        b::fileRecord(2, u"c", file(20))}};
    Harness h{b::buildVolume(s), "1"};
    ASSERT_TRUE(h.scan(3));
    EXPECT_TRUE(h.parser.deepMode);
    EXPECT_EQ(h.parser.orphanCNID, 21u);
    const HfsCatalogRecord& orphan = h.parser.catalogRecords.at(21);
    EXPECT_EQ(common::utf16ToUtf8(orphan.name), "ORPHAN_ENTRY");
    EXPECT_EQ(orphan.parentID, 2u);
    // Newest folder first; the file met before any folder stays reachable behind them.
    EXPECT_EQ(h.children(21), (std::vector<std::string>{"F19", "F16", "early.txt"}));
    EXPECT_EQ(h.children(16), (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(h.children(19), (std::vector<std::string>{"c"}));
    EXPECT_EQ(h.parser.catalogRecords.at(19).parentID, 21u);
    EXPECT_EQ(h.parser.catalogRecords.at(18).parentID, 99u);  // a file keeps its parent as read
    // The top level: records whose parentID is 2 (early.txt, c) and the orphan folder.
    EXPECT_EQ(h.firstLevel(), (std::vector<std::string>{"early.txt", "c", "ORPHAN_ENTRY"}));
}

TEST(HfsDeepScan, NoOrphanFolderWhenTheLargestCnidIsOne) {
    b::VolumeSpec s;
    s.catalogLeaves = {{b::folderRecord(0, u"one", 1)}};
    Harness h{b::buildVolume(s)};
    ASSERT_TRUE(h.scan(3));
    EXPECT_EQ(h.parser.catalogRecords.size(), 1u);
    EXPECT_EQ(h.parser.orphanCNID, 0u);
}

// A node found at a block that is not a multiple of blocks per node, and one that starts in
// a chunk's last block and ends in the next chunk, are both found and read from exactly there.
TEST(HfsDeepScan, FindsNodesAtAnyBlockAndAcrossChunks) {
    b::VolumeSpec s;
    s.blockSize = 2048;
    s.totalBlocks = 64;
    s.catalogNodeSize = 4096;  // two blocks per node
    s.catalogExtents = {{4, 4}};
    s.extentsExtents = {{2, 2}};
    const Bytes odd = b::leafNode(4096, {b::folderRecord(2, u"odd", 30)});
    const Bytes straddling = b::leafNode(4096, {b::fileRecord(30, u"straddling", file(31))});
    s.blocks = {{21, odd}, {39, straddling}};
    Harness h{b::buildVolume(s), "0"};
    h.parser.deepScanChunkBytes = 40 * 2048;  // chunks of blocks 0-39 and 40-63
    ASSERT_TRUE(h.scan(3));
    std::vector<std::int64_t> found;
    for (const BtreeNodeEntry& n : h.parser.catalogNodes) found.push_back(n.nodeIndex);
    EXPECT_EQ(found, (std::vector<std::int64_t>{21, 39}));
    EXPECT_EQ(h.parser.catalogRecords.at(30).nodePosition, 21);
    EXPECT_EQ(h.children(30), (std::vector<std::string>{"straddling"}));
}

TEST(HfsDeepScan, TheNodeTestRejectsOtherNodes) {
    b::VolumeSpec s;
    s.totalBlocks = 40;
    const Bytes rec = b::folderRecord(2, u"x", 30);
    Bytes indexNode = b::node(4096, 0, 1, {rec});
    Bytes heightZero = b::node(4096, -1, 0, {rec});
    Bytes firstOffsetNot14 = b::leafNode(4096, {rec});
    b::put16(firstOffsetNot14, 4094, 16);
    Bytes tooManyRecords = b::leafNode(4096, {rec});
    b::put16(tooManyRecords, 10, 1000);
    s.blocks = {{20, indexNode}, {22, heightZero}, {24, firstOffsetNot14}, {26, tooManyRecords}, {28, b::leafNode(4096, {rec})}};
    Harness h{b::buildVolume(s), "0"};
    ASSERT_TRUE(h.scan(3));
    ASSERT_EQ(h.parser.catalogNodes.size(), 1u);
    EXPECT_EQ(h.parser.catalogNodes[0].nodeIndex, 28);
}

TEST(HfsDeepScan, AnImpossibleGeometryIsReported) {
    b::VolumeSpec s = smallTree();
    s.catalogNodeSize = 1024;  // smaller than a block: no node starts at a block of its own
    Harness h{b::buildVolume(s)};
    EXPECT_FALSE(h.scan(3));
    EXPECT_EQ(h.status.lines().back(), "BlockSize not valid .Aborting..");
}

TEST(HfsDeepScan, StopEndsTheSearchAndTheRestStillRuns) {
    Harness h{b::buildVolume(smallTree())};
    h.parser.AttachReader(h.reader.get());
    ASSERT_TRUE(h.parser.ReadVolumeHeader(0));
    h.parser.stopRequested = true;
    EXPECT_TRUE(h.parser.DeepScanCatalogNodes());
    EXPECT_TRUE(h.parser.catalogNodes.empty());
    EXPECT_FALSE(h.parser.stopRequested);  // cleared for the steps that follow
}

}  // namespace
}  // namespace dh::filesystems::hfsplus
