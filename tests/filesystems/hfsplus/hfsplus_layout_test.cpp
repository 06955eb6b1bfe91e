// Decoders of the HFS+ structures: catalog keys bounded by their node, folder and file
// records, extents-overflow records, record offset tables and HFS+ dates.
#include "filesystems/hfsplus/hfsplus_layout.h"

#include <gtest/gtest.h>

#include <functional>

#include "hfsplus_builders.h"

namespace dh::filesystems::hfsplus {
namespace {

using test::hfsplus::Bytes;
using test::hfsplus::put16;

// One change to a valid node: mutate may edit the bytes, move the offset at which the key is read,
// or both.
struct KeyCase {
    const char* name;
    std::function<void(Bytes& node, std::size_t& offset)> mutate;
    bool decodes;
};

class CatalogKeyTest : public ::testing::TestWithParam<KeyCase> {};

// A key at offset 14 of a 1024-byte node whose record type follows the name.
TEST_P(CatalogKeyTest, StaysInsideItsNode) {
    // The key starts with its 2-byte length, then the parent ID at +2, the name's length in UTF-16
    // units at +6 and the name at +8.
    Bytes node = test::hfsplus::leafNode(1024, {test::hfsplus::folderRecord(2, u"Docs", 16)});
    std::size_t offset = 14;
    GetParam().mutate(node, offset);
    const auto key = decodeCatalogKey(node, offset);
    ASSERT_EQ(key.has_value(), GetParam().decodes);
    if (!key) return;
    EXPECT_EQ(key->parentID, 2u);
    // The key length leaves out its own two bytes. For "Docs" it is 6 + 4 x 2 = 14, so the data
    // starts at 14 + 14 + 2 = 30.
    EXPECT_EQ(key->dataOffset, offset + key->keyLength + 2);
}

// The cases sit on both sides of each limit. 256 units would still fit in the node (22 + 512 =
// 534), so it is the limit of 255 that refuses them. Both of those cases set the key length to 6,
// which keeps the record type at offset 22; the 255-unit name decodes although that length does
// not cover it. At offset 1012 the name starts at 1020 and its four units would end at 1028. A key
// length of 1008 puts the type at 1024, just outside, while 1006 puts it at 1022, where its two
// bytes still fit.
INSTANTIATE_TEST_SUITE_P(Keys, CatalogKeyTest, ::testing::Values(
    KeyCase{"Valid", [](Bytes&, std::size_t&) {}, true},
    KeyCase{"EmptyName", [](Bytes& n, std::size_t&) { put16(n, 14 + 6, 0); }, false},
    KeyCase{"NameOf255Units", [](Bytes& n, std::size_t&) { put16(n, 14 + 6, 255); put16(n, 14, 6); }, true},
    KeyCase{"NameOf256Units", [](Bytes& n, std::size_t&) { put16(n, 14 + 6, 256); put16(n, 14, 6); }, false},
    KeyCase{"NamePastTheNode", [](Bytes& n, std::size_t& o) { o = 1012; put16(n, 1012 + 6, 4); }, false},
    KeyCase{"KeyPastTheNode", [](Bytes&, std::size_t& o) { o = 1020; }, false},
    KeyCase{"TypePastTheNode", [](Bytes& n, std::size_t&) { put16(n, 14, 1008); }, false},
    KeyCase{"TypeInTheLastTwoBytes", [](Bytes& n, std::size_t&) { put16(n, 14, 1006); }, true}),
    [](const auto& info) { return std::string{info.param.name}; });

TEST(CatalogRecord, FolderFileThreadAndShortRecords) {
    test::hfsplus::FileSpec f;
    f.id = 77;
    f.logicalSize = 10000;
    // The extent with start block 0 must come through the decoder unchanged; leaving it out is the
    // parser's job when it keeps the record.
    f.extents = {{40, 2}, {0, 5}, {50, 1}};
    // Each date has its own value, so two swapped fields would fail the test.
    f.createDate = 11, f.contentModDate = 22, f.attributeModDate = 33, f.accessDate = 44;
    f.fileMode = 0100644;
    f.fileType = kHardLinkFileType, f.fileCreator = kHardLinkCreator, f.special = 99;
    const Bytes node = test::hfsplus::leafNode(4096, {test::hfsplus::folderRecord(2, u"A", 16),
                                                      test::hfsplus::fileRecord(16, u"b.txt", f),
                                                      test::hfsplus::threadRecord(16, 2, u"A")});
    const auto offsets = recordOffsets(node, 3);
    // Each record is its key plus its data: 10 + 88 bytes for folder "A", 18 + 248 for file
    // "b.txt". The offsets are therefore 14, 112 and 378.
    ASSERT_EQ(offsets, (std::vector<std::uint16_t>{14, 14 + 10 + 88, 14 + 10 + 88 + 18 + 248}));

    const auto folderKey = decodeCatalogKey(node, offsets[0]);
    ASSERT_TRUE(folderKey);
    const auto folder = decodeCatalogRecord(node, folderKey->dataOffset);
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->recordType, kFolderRecord);
    EXPECT_EQ(folder->id, 16u);

    const auto fileKey = decodeCatalogKey(node, offsets[1]);
    ASSERT_TRUE(fileKey);
    EXPECT_EQ(fileKey->name, u"b.txt");
    const auto file = decodeCatalogRecord(node, fileKey->dataOffset);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->id, 77u);
    EXPECT_EQ(file->createDate, 11u);
    EXPECT_EQ(file->contentModDate, 22u);
    EXPECT_EQ(file->attributeModDate, 33u);
    EXPECT_EQ(file->accessDate, 44u);
    EXPECT_EQ(file->fileMode, 0100644);
    EXPECT_EQ(file->special, 99u);
    EXPECT_EQ(file->fileType, kHardLinkFileType);
    EXPECT_EQ(file->dataFork.logicalSize, 10000u);
    // The sum of all three extents, 2 + 5 + 1, including the one that starts at block 0.
    EXPECT_EQ(file->dataFork.totalBlocks, 8u);
    EXPECT_EQ(file->dataFork.extents[1], (ExtentDescriptor{0, 5}));
    EXPECT_EQ(file->dataFork.extents[2], (ExtentDescriptor{50, 1}));

    // The thread record has an empty name in its key: not a record this program keeps.
    EXPECT_FALSE(decodeCatalogKey(node, offsets[2]));
    // A file record cut by the node's end is not read.
    EXPECT_FALSE(decodeCatalogRecord(std::span{node}.first(offsets[1] + 10 + 247), fileKey->dataOffset));
}

TEST(RecordOffsets, OnlySlotsInsideTheNode) {
    Bytes node(16);
    put16(node, 14, 14);
    put16(node, 12, 99);
    // Slots run backwards from the node's end, the first at byte 14 and the second at 12. The
    // value 99 is returned although it lies outside the node, so whoever uses an offset must check
    // it against the node.
    EXPECT_EQ(recordOffsets(node, 2), (std::vector<std::uint16_t>{14, 99}));
    EXPECT_EQ(recordOffsets(node, 20).size(), 8u);  // 16 bytes hold eight slots, no more
}

TEST(ExtentRecord, KeyAndExtents) {
    const Bytes node = test::hfsplus::leafNode(512, {test::hfsplus::extentRecord(21, 8, {{60, 3}, {70, 4}}, 0xFF)});
    const auto rec = decodeExtentRecord(node, 14, true);
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->keyLength, 10);
    EXPECT_EQ(rec->forkType, 0xFF);
    EXPECT_EQ(rec->fileID, 21u);
    EXPECT_EQ(rec->startBlock, 8u);
    EXPECT_EQ(rec->extents[1], (ExtentDescriptor{70, 4}));
    // The key takes 12 bytes and the eight extents 64, so from offset 442 the whole record would
    // end at 518 but the key ends at 454.
    EXPECT_FALSE(decodeExtentRecord(node, 512 - 70, true));  // the extents run past the node
    EXPECT_TRUE(decodeExtentRecord(node, 512 - 70, false));  // the key alone fits
    // The start block fills the upper 32 bits and the file ID the lower: 8 and 21 (0x15).
    EXPECT_EQ(extentIndexKey(8, 21), 0x0000000800000015u);
}

struct DateCase {
    const char* name;
    std::uint32_t hfsDate;
    std::int64_t unixSeconds;
};

class HfsDateTest : public ::testing::TestWithParam<DateCase> {};

TEST_P(HfsDateTest, CountsFrom1904Gmt) {
    EXPECT_EQ(hfsDateToFileTime(GetParam().hfsDate), platform::unixSecondsToFileTime(GetParam().unixSeconds));
}

// 1904 and 1970 lie 2082844800 seconds apart, so 3814701220 becomes 1731856420. The first case
// needs a signed result, and the last fails if the 32-bit date is read as signed.
INSTANTIATE_TEST_SUITE_P(Dates, HfsDateTest, ::testing::Values(
    DateCase{"Epoch1904", 0, -2082844800},
    DateCase{"Unix1970", 2082844800u, 0},
    DateCase{"Fixture2024", 3814701220u, 1731856420},   // 2024-11-17 15:13:40 UTC
    DateCase{"Last", 0xFFFFFFFFu, 2212122495}),          // 2040-02-06 06:28:15 UTC
    [](const auto& info) { return std::string{info.param.name}; });

}  // namespace
}  // namespace dh::filesystems::hfsplus
