// The ext decoders and the small rules beside them: group count with the partial last group,
// descriptor sizes, directory-entry steps, extents (uninitialized, above 2^32 blocks), inode
// times, permission letters and names.
#include <gtest/gtest.h>

#include "filesystems/ext/ext_layout.h"
#include "filesystems/ext/ext_parser.h"
#include "filesystems/ntfs/ntfs_builders.h"

namespace dh::filesystems::ext {
namespace {

using test::ntfs::putU16;
using test::ntfs::putU32;

struct GroupCase {
    const char* name;
    std::uint64_t blocks;
    std::uint32_t firstDataBlock;
    std::uint32_t blocksPerGroup;
    std::uint64_t groups;
};

class GroupCountTest : public ::testing::TestWithParam<GroupCase> {};

TEST_P(GroupCountTest, CountsThePartialLastGroup) {
    Superblock s;
    s.blocksCount = GetParam().blocks;
    s.firstDataBlock = GetParam().firstDataBlock;
    s.blocksPerGroup = GetParam().blocksPerGroup;
    EXPECT_EQ(s.groupCount(), GetParam().groups);
}

INSTANTIATE_TEST_SUITE_P(Superblock, GroupCountTest, ::testing::Values(
    GroupCase{"ThreeGroupsLastPartial", 20992, 1, 8192, 3},
    GroupCase{"TwoGroupsOneKBlocks", 12288, 1, 8192, 2},
    GroupCase{"SmallerThanOneGroup", 4096, 0, 32768, 1},
    GroupCase{"ExactlyOneGroup", 32768, 0, 32768, 1},
    GroupCase{"OneBlockIntoTheSecond", 32769, 0, 32768, 2},
    GroupCase{"FirstDataBlockNotCounted", 8193, 1, 8192, 1},
    GroupCase{"NoBlocksPerGroup", 8192, 0, 0, 0},
    GroupCase{"NoBlocksBehindTheFirst", 1, 1, 8192, 0}),
    [](const auto& info) { return std::string{info.param.name}; });

struct DescriptorSizeCase {
    const char* name;
    std::uint32_t incompat;
    std::uint16_t descSize;
    std::size_t expected;
};

class DescriptorSizeTest : public ::testing::TestWithParam<DescriptorSizeCase> {};

TEST_P(DescriptorSizeTest, TakesTheSizeOf64BitVolumes) {
    Superblock s;
    s.featureIncompat = GetParam().incompat;
    s.descSize = GetParam().descSize;
    EXPECT_EQ(s.descriptorSize(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Superblock, DescriptorSizeTest, ::testing::Values(
    DescriptorSizeCase{"Plain", 0x0002, 64, 32},
    DescriptorSizeCase{"SixtyFourBit", 0x0082, 64, 64},
    DescriptorSizeCase{"SixtyFourBitNoSize", 0x0080, 0, 32},
    DescriptorSizeCase{"NotAPowerOfTwo", 0x0080, 48, 32},
    DescriptorSizeCase{"TooLarge", 0x0080, 2048, 32}),
    [](const auto& info) { return std::string{info.param.name}; });

TEST(Superblock, BackupsOfSparseSuperAreInGroupsZeroOneAndPowersOfThreeFiveSeven) {
    Superblock s;
    s.featureRoCompat = kRoCompatSparseSuper;
    std::vector<std::uint64_t> withCopy;
    for (std::uint64_t g = 0; g < 130; ++g)
        if (s.groupHasSuperblock(g)) withCopy.push_back(g);
    EXPECT_EQ(withCopy, (std::vector<std::uint64_t>{0, 1, 3, 5, 7, 9, 25, 27, 49, 81, 125}));
    s.featureRoCompat = 0;
    EXPECT_TRUE(s.groupHasSuperblock(4)) << "without sparse_super every group has one";
    s.featureCompat = kCompatSparseSuper2;
    s.backupGroups[0] = 1;
    s.backupGroups[1] = 39;
    EXPECT_TRUE(s.groupHasSuperblock(39));
    EXPECT_FALSE(s.groupHasSuperblock(3));
}

struct DescriptorBlockCase {
    const char* name;
    bool metaBg;
    std::uint32_t firstMetaBg;
    std::uint64_t index;
    std::uint64_t block;
};

class DescriptorBlockTest : public ::testing::TestWithParam<DescriptorBlockCase> {};

TEST_P(DescriptorBlockTest, LiesBehindTheSuperblockOrInItsMetaGroup) {
    // 1 KiB blocks, 64-byte descriptors (16 a block), groups of 1024 blocks from block 1.
    Superblock s;
    s.featureIncompat = kIncompat64Bit | (GetParam().metaBg ? kIncompatMetaBg : 0);
    s.featureRoCompat = kRoCompatSparseSuper;
    s.descSize = 64;
    s.firstDataBlock = 1;
    s.blocksPerGroup = 1024;
    s.firstMetaBg = GetParam().firstMetaBg;
    EXPECT_EQ(s.descriptorBlock(GetParam().index, 1), GetParam().block);
}

INSTANTIATE_TEST_SUITE_P(Superblock, DescriptorBlockTest, ::testing::Values(
    DescriptorBlockCase{"Contiguous", false, 0, 2, 4},
    DescriptorBlockCase{"MetaGroupZeroBehindTheSuperblock", true, 0, 0, 2},
    // Meta group 1 starts at group 16, which has no superblock copy.
    DescriptorBlockCase{"MetaGroupOneAtItsFirstBlock", true, 0, 1, 1 + 16 * 1024},
    // Meta group 2 starts at group 32: no copy either; group 25 or 27 would have one.
    DescriptorBlockCase{"MetaGroupTwo", true, 0, 2, 1 + 32 * 1024},
    DescriptorBlockCase{"BeforeTheFirstMetaGroupContiguous", true, 2, 1, 3}),
    [](const auto& info) { return std::string{info.param.name}; });

TEST(GroupDescriptor, ReadsTheHighTableWordOnlyFromLongDescriptors) {
    Bytes table(128, std::byte{0});
    putU32(table, 64 + 0x08, 0x1234);  // descriptor 1 of 64 bytes
    putU32(table, 64 + 0x28, 0x2);
    putU16(table, 64 + 0x12, 0x0001);
    const auto wide = decodeGroupDescriptor(table, 1, 64);
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->inodeTable, 0x2'0000'1234u);
    EXPECT_EQ(wide->flags, 0x0001);
    // Read as 32-byte descriptors, entry 2 is that same descriptor's first half.
    const auto narrow = decodeGroupDescriptor(table, 2, 32);
    ASSERT_TRUE(narrow);
    EXPECT_EQ(narrow->inodeTable, 0x1234u);
    EXPECT_FALSE(decodeGroupDescriptor(table, 2, 64));
    EXPECT_FALSE(decodeGroupDescriptor(table, 4, 32));
}

struct StepCase {
    const char* name;
    bool filetype;
    std::uint16_t recLen;
    std::uint16_t nameLen;
    std::uint32_t step;
};

class EntryStepTest : public ::testing::TestWithParam<StepCase> {};

TEST_P(EntryStepTest, StepsByRecordLength) {
    DirectoryEntry e;
    e.recLen = GetParam().recLen;
    e.nameLen = GetParam().nameLen;
    EXPECT_EQ(directoryEntryStep(e, GetParam().filetype), GetParam().step);
}

INSTANTIATE_TEST_SUITE_P(Directory, EntryStepTest, ::testing::Values(
    StepCase{"DotEntry", true, 12, 1, 12},
    StepCase{"LastEntryOfABlockSkipsItsSlack", true, 4072, 5, 4072},
    StepCase{"LengthBelowTheNameTakesTheName", true, 8, 5, 16},
    StepCase{"LengthBelowNamePlusFourTakesTheName", true, 18, 5, 16},
    StepCase{"LengthOfNamePlusFour", true, 20, 5, 20},
    StepCase{"WithoutFileTypeAlwaysRecordLength", false, 8, 5, 8}),
    [](const auto& info) { return std::string{info.param.name}; });

TEST(DirectoryEntry, DecodesBothForms) {
    Bytes b(16, std::byte{0});
    putU32(b, 0, 12);
    putU16(b, 4, 16);
    b[6] = std::byte{5};
    b[7] = std::byte{2};
    const DirectoryEntry typed = decodeDirectoryEntry(b, true);
    EXPECT_TRUE(typed.complete);
    EXPECT_EQ(typed.inode, 12u);
    EXPECT_EQ(typed.nameLen, 5);
    EXPECT_EQ(typed.fileType, 2);
    const DirectoryEntry plain = decodeDirectoryEntry(b, false);
    EXPECT_EQ(plain.nameLen, 0x0205);
    EXPECT_FALSE(decodeDirectoryEntry(ByteView{b}.first(7), true).complete);
}

struct ExtentCase {
    const char* name;
    std::uint16_t length;
    std::uint16_t startHigh;
    std::uint32_t count;
    bool uninitialized;
    std::uint64_t start;
};

class ExtentTest : public ::testing::TestWithParam<ExtentCase> {};

TEST_P(ExtentTest, Decodes) {
    Bytes b(12, std::byte{0});
    putU32(b, 0, 7);
    putU16(b, 4, GetParam().length);
    putU16(b, 6, GetParam().startHigh);
    putU32(b, 8, 5000);
    const Extent e = decodeExtent(b);
    EXPECT_EQ(e.logical, 7u);
    EXPECT_EQ(e.length, GetParam().count);
    EXPECT_EQ(e.uninitialized, GetParam().uninitialized);
    EXPECT_EQ(e.start, GetParam().start);
}

INSTANTIATE_TEST_SUITE_P(Extents, ExtentTest, ::testing::Values(
    ExtentCase{"ThreeBlocks", 3, 0, 3, false, 5000},
    ExtentCase{"LongestInitialized", 32768, 0, 32768, false, 5000},
    ExtentCase{"OneUninitialized", 32769, 0, 1, true, 5000},
    ExtentCase{"ManyUninitialized", 40000, 0, 7232, true, 5000},
    ExtentCase{"AboveFourGiBlocks", 1, 3, 1, false, (3ull << 32) + 5000}),
    [](const auto& info) { return std::string{info.param.name}; });

TEST(Inode, TimesTakeTheEpochBitsOfTheExtraWords) {
    Bytes b(256, std::byte{0});
    putU16(b, 0x00, 0100644);
    putU32(b, 0x04, 10000);
    putU32(b, 0x08, 1700000000);  // atime
    putU32(b, 0x0C, 0);           // ctime
    putU32(b, 0x10, 0xFFFFFFFF);  // mtime: -1 as a signed 32-bit value
    putU16(b, 0x80, 32);          // i_extra_isize
    putU32(b, 0x84, 1);           // ctime + 2^32
    putU32(b, 0x88, 500u << 2);   // mtime: 500 ns, no epoch bits
    putU32(b, 0x8C, (7u << 2) | 0);
    const Inode n = decodeInode(b);
    EXPECT_EQ(n.mode, 0100644);
    EXPECT_EQ(n.size, 10000u);
    EXPECT_EQ(n.accessTime, 1700000000);
    EXPECT_EQ(n.accessNanos, 7u);
    EXPECT_EQ(n.changeTime, std::int64_t{1} << 32);
    EXPECT_EQ(n.modifyTime, -1);
    EXPECT_EQ(n.modifyNanos, 500u);
    // A 128-byte inode has no extra words.
    const Inode small = decodeInode(ByteView{b}.first(128));
    EXPECT_EQ(small.changeTime, 0);
    EXPECT_EQ(small.modifyNanos, 0u);
}

TEST(Inode, FastSymlinkKeepsItsTargetInTheBlockArea) {
    Bytes b(128, std::byte{0});
    putU16(b, 0x00, 0120777);
    putU32(b, 0x04, 10);
    const Inode n = decodeInode(b);
    EXPECT_TRUE(n.isFastSymlink());
    putU32(b, 0x1C, 2);  // one 1 KiB block of data
    EXPECT_FALSE(decodeInode(b).isFastSymlink());
}

struct PermissionCase {
    const char* name;
    std::uint16_t mode;
    const char* text;
};

class PermissionTest : public ::testing::TestWithParam<PermissionCase> {};

TEST_P(PermissionTest, LettersLowestBitFirst) { EXPECT_EQ(permissionText(GetParam().mode), GetParam().text); }

INSTANTIATE_TEST_SUITE_P(Rows, PermissionTest, ::testing::Values(
    PermissionCase{"RegularFile644", 0100644, "-OR-GR-UW-UR"},
    PermissionCase{"All", 0777, "-OE-OW-OR-GE-GW-GR-UE-UW-UR"},
    PermissionCase{"None", 0100000, ""},
    PermissionCase{"Directory755", 040755, "-OE-OR-GE-GR-UE-UW-UR"},
    PermissionCase{"SetUidIgnored", 04700, "-UE-UW-UR"}),
    [](const auto& info) { return std::string{info.param.name}; });

struct NameCase {
    const char* name;
    std::string bytes;
    std::u16string shown;
};

class NameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(NameTest, ShowsUtf8AndKeepsOtherBytesReadable) { EXPECT_EQ(nameToUtf16(GetParam().bytes), GetParam().shown); }

INSTANTIATE_TEST_SUITE_P(Names, NameTest, ::testing::Values(
    NameCase{"Ascii", "readme.txt", u"readme.txt"},
    NameCase{"Utf8", "caf\xc3\xa9", u"caf\u00e9"},
    NameCase{"Latin1Byte", "caf\xe9", u"caf\u00e9"},
    NameCase{"OverlongSlash", "\xc0\xaf", u"\u00c0\u00af"},
    NameCase{"Surrogate", "\xed\xa0\x80", u"\u00ed\u00a0\u0080"},
    NameCase{"CutSequence", "a\xe2\x82", u"a\u00e2\u0082"},
    NameCase{"FourBytes", "\xf0\x9f\x98\x80", u"\U0001F600"}),
    [](const auto& info) { return std::string{info.param.name}; });

}  // namespace
}  // namespace dh::filesystems::ext
