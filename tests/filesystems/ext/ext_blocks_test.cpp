// Block maps of inodes on a small volume built in memory (1 KiB blocks): extents of depth 0
// and 1, uninitialized extents, holes, direct and indirect pointers, and maps that loop.
#include <gtest/gtest.h>

#include "filesystems/ext/ext_parser.h"
#include "filesystems/ntfs/ntfs_builders.h"

namespace dh::filesystems::ext {

void PrintTo(const BlockRun& r, std::ostream* os) {
    *os << "{" << r.logical << "->" << r.physical << " x" << r.count << (r.zeros ? " zeros" : "") << "}";
}

namespace {

using test::ntfs::MemoryReader;
using test::ntfs::putU16;
using test::ntfs::putU32;

constexpr std::uint64_t kBlock = 1024;
constexpr std::uint64_t kVolumeBlocks = 512;

struct ExtentSpec {
    std::uint32_t logical;
    std::uint16_t length;  // above 32768: uninitialized
    std::uint64_t start;
};

// An extent node (header and entries) written at `at` of `bytes`.
void putExtentNode(Bytes& bytes, std::size_t at, std::uint16_t depth, std::uint16_t max,
                   const std::vector<ExtentSpec>& leaves, const std::vector<std::pair<std::uint32_t, std::uint64_t>>& indexes) {
    putU16(bytes, at + 0, kExtentMagic);
    putU16(bytes, at + 2, static_cast<std::uint16_t>(depth == 0 ? leaves.size() : indexes.size()));
    putU16(bytes, at + 4, max);
    putU16(bytes, at + 6, depth);
    std::size_t e = at + 12;
    for (const ExtentSpec& l : leaves) {
        putU32(bytes, e, l.logical);
        putU16(bytes, e + 4, l.length);
        putU16(bytes, e + 6, static_cast<std::uint16_t>(l.start >> 32));
        putU32(bytes, e + 8, static_cast<std::uint32_t>(l.start));
        e += 12;
    }
    for (const auto& [logical, child] : indexes) {
        putU32(bytes, e, logical);
        putU32(bytes, e + 4, static_cast<std::uint32_t>(child));
        putU16(bytes, e + 8, static_cast<std::uint16_t>(child >> 32));
        e += 12;
    }
}

class BlockMapTest : public ::testing::Test {
protected:
    BlockMapTest() : reader_{app_, messages_, Bytes(kVolumeBlocks * kBlock, std::byte{0})}, parser_{app_} {
        parser_.reader = &reader_;
        parser_.blockSize = kBlock;
        parser_.volumeBytes = kVolumeBlocks * kBlock;
    }

    Inode extentInode(std::uint16_t depth, const std::vector<ExtentSpec>& leaves,
                      const std::vector<std::pair<std::uint32_t, std::uint64_t>>& indexes = {}) {
        Bytes area(kInodeBlockBytes, std::byte{0});
        putExtentNode(area, 0, depth, 4, leaves, indexes);
        Inode n;
        n.flags = kInodeFlagExtents;
        for (std::size_t i = 0; i < kInodeBlockBytes; ++i) n.blockBytes[i] = std::to_integer<std::uint8_t>(area[i]);
        return n;
    }
    Bytes& disk() { return reader_.disk(); }
    std::size_t at(std::uint64_t block) { return static_cast<std::size_t>(block * kBlock); }

    storage::SharedState app_;
    platform::RecordingMessageSink messages_;
    MemoryReader reader_;
    ext2Class parser_;
};

TEST_F(BlockMapTest, LeafExtentsInOrder) {
    // Two extents of 1 and 3 blocks give four blocks, in that order.
    std::vector<BlockRun> runs;
    EXPECT_TRUE(parser_.CollectBlocks(extentInode(0, {{0, 1, 100}, {1, 3, 200}}), 100, runs));
    EXPECT_EQ(runs, (std::vector<BlockRun>{{0, 100, 1, false}, {1, 200, 3, false}}));
}

TEST_F(BlockMapTest, ExtentsAreTakenAtTheirLogicalPlaces) {
    // Entries out of order and a hole between them: each lands where ee_block says.
    std::vector<BlockRun> runs;
    EXPECT_TRUE(parser_.CollectBlocks(extentInode(0, {{10, 2, 300}, {0, 2, 100}}), 100, runs));
    EXPECT_EQ(runs, (std::vector<BlockRun>{{0, 100, 2, false}, {10, 300, 2, false}}));
}

TEST_F(BlockMapTest, UninitializedExtentIsZeros) {
    std::vector<BlockRun> runs;
    EXPECT_TRUE(parser_.CollectBlocks(extentInode(0, {{0, 1, 100}, {1, 32768 + 5, 101}}), 100, runs));
    EXPECT_EQ(runs, (std::vector<BlockRun>{{0, 100, 1, false}, {1, 101, 5, true}}));
}

TEST_F(BlockMapTest, DepthOneTreeReadsItsLeafBlocks) {
    putExtentNode(disk(), at(50), 0, 84, {{0, 4, 120}, {4, 2, 130}}, {});
    putExtentNode(disk(), at(51), 0, 84, {{6, 3, 140}}, {});
    std::vector<BlockRun> runs;
    EXPECT_TRUE(parser_.CollectBlocks(extentInode(1, {}, {{0, 50}, {6, 51}}), 100, runs));
    EXPECT_EQ(runs, (std::vector<BlockRun>{{0, 120, 4, false}, {4, 130, 2, false}, {6, 140, 3, false}}));
}

TEST_F(BlockMapTest, TreeThatPointsAtItselfEnds) {
    // The index block names itself: it is read once, and the map is reported incomplete.
    putExtentNode(disk(), at(60), 1, 84, {}, {{0, 60}});
    std::vector<BlockRun> runs;
    EXPECT_FALSE(parser_.CollectBlocks(extentInode(2, {}, {{0, 60}}), 100, runs));
    EXPECT_TRUE(runs.empty());
}

TEST_F(BlockMapTest, WrongDepthInAChildIsRefused) {
    putExtentNode(disk(), at(61), 1, 84, {}, {});  // says depth 1 where 0 is due
    std::vector<BlockRun> runs;
    EXPECT_FALSE(parser_.CollectBlocks(extentInode(1, {}, {{0, 61}}), 100, runs));
}

TEST_F(BlockMapTest, LimitClipsTheMap) {
    std::vector<BlockRun> runs;
    EXPECT_TRUE(parser_.CollectBlocks(extentInode(0, {{0, 10, 100}, {20, 5, 200}}), 3, runs));
    EXPECT_EQ(runs, (std::vector<BlockRun>{{0, 100, 3, false}}));
}

TEST_F(BlockMapTest, OtherHeaderGivesNoBlocks) {
    Inode n = extentInode(0, {{0, 1, 100}});
    n.blockBytes[0] = 0;  // no magic
    std::vector<BlockRun> runs{{1, 2, 3, false}};
    EXPECT_TRUE(parser_.CollectBlocks(n, 100, runs));
    EXPECT_TRUE(runs.empty());
}

TEST_F(BlockMapTest, PointersKeepHolesInPlace) {
    Inode n;
    n.block[0] = 100;
    n.block[1] = 101;  // joins the first
    n.block[3] = 103;  // block 2 is a hole
    n.block[12] = 70;  // single indirect: logical 12 onward
    putU32(disk(), at(70) + 0, 200);
    putU32(disk(), at(70) + 8, 202);  // logical 14
    n.block[13] = 71;  // double indirect: logical 12 + 256 onward
    putU32(disk(), at(71) + 4, 72);  // its second pointer block: logical 268 + 256
    putU32(disk(), at(72) + 0, 300);
    std::vector<BlockRun> runs;
    EXPECT_TRUE(parser_.CollectBlocks(n, 1000, runs));
    EXPECT_EQ(runs, (std::vector<BlockRun>{{0, 100, 2, false},
                                           {3, 103, 1, false},
                                           {12, 200, 1, false},
                                           {14, 202, 1, false},
                                           {524, 300, 1, false}}));
}

TEST_F(BlockMapTest, TripleIndirectIsReadWhenDoubleIsEmpty) {
    Inode n;
    n.block[14] = 80;
    putU32(disk(), at(80) + 0, 81);
    putU32(disk(), at(81) + 0, 82);
    putU32(disk(), at(82) + 4, 400);
    std::vector<BlockRun> runs;
    const std::uint64_t first = 12 + 256 + 256 * 256;
    EXPECT_TRUE(parser_.CollectBlocks(n, first + 10, runs));
    EXPECT_EQ(runs, (std::vector<BlockRun>{{first + 1, 400, 1, false}}));
}

TEST_F(BlockMapTest, PointerBlockMetTwiceEndsTheMap) {
    Inode n;
    n.block[13] = 90;  // double indirect whose two entries name the same pointer block
    putU32(disk(), at(90) + 0, 91);
    putU32(disk(), at(90) + 4, 91);
    putU32(disk(), at(91) + 0, 150);
    std::vector<BlockRun> runs;
    EXPECT_FALSE(parser_.CollectBlocks(n, 100000, runs));
    EXPECT_EQ(runs, (std::vector<BlockRun>{{268, 150, 1, false}}));
}

TEST_F(BlockMapTest, PointerBlockBeyondTheVolumeIsIncomplete) {
    Inode n;
    n.block[0] = 5;
    n.block[12] = kVolumeBlocks + 10;
    std::vector<BlockRun> runs;
    EXPECT_FALSE(parser_.CollectBlocks(n, 100, runs));
    EXPECT_EQ(runs, (std::vector<BlockRun>{{0, 5, 1, false}}));
}

}  // namespace
}  // namespace dh::filesystems::ext

namespace dh::filesystems::ext {
namespace {

struct DescriptorCase {
    const char* name;
    std::uint32_t logBlockSize;
    std::uint32_t groups;
    std::uint64_t tableOffset;  // the block after the superblock's
    std::size_t bytesRead;
};

class DescriptorTableTest : public ::testing::TestWithParam<DescriptorCase> {};

TEST_P(DescriptorTableTest, IsReadFromTheBlockAfterTheSuperblock) {
    const DescriptorCase& c = GetParam();
    storage::SharedState app;
    platform::RecordingMessageSink messages;
    Bytes disk(1 << 20, std::byte{0});
    const std::uint32_t inodesPerGroup = 8;
    putU32(disk, 1024 + 0x00, c.groups * inodesPerGroup);  // s_inodes_count
    putU32(disk, 1024 + 0x04, c.groups * 8);               // s_blocks_count
    putU32(disk, 1024 + 0x18, c.logBlockSize);
    putU32(disk, 1024 + 0x20, 8);                          // blocks per group
    putU32(disk, 1024 + 0x28, inodesPerGroup);
    putU16(disk, 1024 + 0x38, kSuperblockMagic);
    putU32(disk, 1024 + 0x4C, 1);                          // revision 1
    putU16(disk, 1024 + 0x58, 256);                        // inode size
    putU32(disk, c.tableOffset + 0x08, 0xABCD);            // descriptor 0's inode table
    MemoryReader reader{app, messages, std::move(disk)};
    ext2Class parser{app};
    parser.reader = &reader;
    parser.volumeBytes = 1 << 20;
    ASSERT_TRUE(parser.FindSuperblock());
    EXPECT_EQ(parser.superblockOffset, 1024u);
    EXPECT_EQ(parser.groupCount, c.groups);
    ASSERT_TRUE(parser.ReadGroupDescriptors());
    EXPECT_EQ(parser.groupDescriptors.size(), c.bytesRead);
    const auto first = decodeGroupDescriptor(parser.groupDescriptors, 0, kDescriptorSize32);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->inodeTable, 0xABCDu);
}

INSTANTIATE_TEST_SUITE_P(Groups, DescriptorTableTest, ::testing::Values(
    // 100 groups: 3,200 bytes, read as 3,584 (whole sectors).
    DescriptorCase{"HundredGroupsFourKBlocks", 2, 100, 4096, 3584},
    DescriptorCase{"OneKBlocksStartAt2048", 0, 3, 2048, 512},
    DescriptorCase{"WholeBlockIsNotRounded", 0, 32, 2048, 1024}),
    [](const auto& info) { return std::string{info.param.name}; });

TEST(Superblock, BlockSizeAbove8192IsNotAccepted) {
    storage::SharedState app;
    platform::RecordingMessageSink messages;
    Bytes disk(64 << 10, std::byte{0});
    putU16(disk, 1024 + 0x38, kSuperblockMagic);
    putU32(disk, 1024 + 0x18, 4);  // 16 KiB
    MemoryReader reader{app, messages, std::move(disk)};
    ext2Class parser{app};
    parser.reader = &reader;
    parser.volumeBytes = 64 << 10;
    parser.FindSuperblock();
    EXPECT_EQ(parser.superblockOffset, 0u) << "no candidate accepted";
    EXPECT_FALSE(parser.ReadGroupDescriptors());
}

}  // namespace
}  // namespace dh::filesystems::ext
