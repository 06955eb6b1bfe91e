// The NTFS decoders on bytes built in code: boot sector, fix-up, attribute walk, run lists,
// $FILE_NAME, $STANDARD_INFORMATION, attribute lists and the $DATA summary.
#include <gtest/gtest.h>

#include "filesystems/ntfs/ntfs_layout.h"
#include "ntfs_builders.h"

namespace dh::filesystems::ntfs {
namespace {

using test::ntfs::bytesOf;
using test::ntfs::putU16;
using test::ntfs::Record;
using test::ntfs::ref;

TEST(NtfsBootSector, DecodesTheFieldsTheParserUses) {
    const auto b = decodeBootSector(test::ntfs::bootSector(
        {.bytesPerSector = 512, .sectorsPerCluster = 8, .totalSectors = 65535, .mftCluster = 786432}));
    EXPECT_TRUE(b.hasNtfsSignature);
    EXPECT_EQ(clusterSizeOf(b), 4096);
    EXPECT_EQ(b.totalSectors, 65535u);
    // 786432 clusters of 4096 bytes is 3 GiB, more than a signed 32-bit integer holds, so the
    // product has to be taken in 64 bits.
    EXPECT_EQ(b.mftCluster * static_cast<std::uint64_t>(clusterSizeOf(b)), 3'221'225'472u);
}

TEST(NtfsBootSector, ShortOrForeignSectors) {
    auto sector = test::ntfs::bootSector({.signature = false});
    EXPECT_FALSE(decodeBootSector(sector).hasNtfsSignature);
    sector = test::ntfs::bootSector({});
    // The cluster-size fields sit near the start and are still there in 511 bytes. The decoder
    // goes by the length of the sector and returns empty fields, so a short read gives a cluster
    // size of 0 instead of a plausible 4096.
    sector.resize(511);
    EXPECT_FALSE(decodeBootSector(sector).hasNtfsSignature);
    EXPECT_EQ(clusterSizeOf(decodeBootSector(sector)), 0);
}

// --- fix-up ---------------------------------------------------------------------------------

struct FixupCase {
    // Becomes the last part of the generated test name, so it has to be unique within the suite
    // and made of letters and digits.
    const char* name;
    std::uint16_t offset;
    // Counts 16-bit words including the sequence number itself: 3 means the number and two saved
    // entries, 1 means no entry at all.
    std::uint16_t count;
    // True when bytes 510 and 511 should come from the array; false when they should keep the
    // stored 0x07.
    bool sector1Restored;
    bool sector2Restored;
};

class NtfsFixupTest : public ::testing::TestWithParam<FixupCase> {};

TEST_P(NtfsFixupTest, PutsTheSavedBytesBack) {
    const FixupCase& c = GetParam();
    // The filler 0x11 differs from the sequence number and from both saved words, so a byte the
    // fix-up should not have touched shows up.
    Bytes stored(1024, std::byte{0x11});
    putU16(stored, 510, 0x0707);   // sector ends as a writer leaves them: the sequence number
    putU16(stored, 1022, 0x0707);
    // Three words need six bytes. The case with offset 1024 has no room for them inside the
    // record, so nothing is written there and the fix-up has to leave both sector ends alone.
    if (c.offset + 6u <= 1024) {
        putU16(stored, c.offset, 0x0707);
        // putU16 stores the low byte first, so the array holds A2 A1 and byte 510 is expected to
        // become A2, byte 511 A1.
        putU16(stored, c.offset + 2, 0xA1A2);
        putU16(stored, c.offset + 4, 0xB1B2);
    }
    // The header is filled in by hand instead of decoded, which lets a case pair any count and
    // offset with the same stored bytes.
    RecordHeader h;
    h.updateSequenceOffset = c.offset;
    h.updateSequenceCount = c.count;
    RecordBytes fixed{};
    ApplyFixup(fixed, stored, h);
    EXPECT_EQ(fixed[510], std::byte(c.sector1Restored ? 0xA2 : 0x07));
    EXPECT_EQ(fixed[511], std::byte(c.sector1Restored ? 0xA1 : 0x07));
    EXPECT_EQ(fixed[1022], std::byte(c.sector2Restored ? 0xB2 : 0x07));
    EXPECT_EQ(fixed[1023], std::byte(c.sector2Restored ? 0xB1 : 0x07));
    // The byte just before the sector's last two must stay as it was: an entry replaces two bytes
    // and no more.
    EXPECT_EQ(fixed[509], std::byte{0x11});
}

// Count 9 announces eight entries, but a 1024-byte record has two sector ends, so the count has to
// be capped by the record as well as obeyed. Counts 0 and 1 hold no entry and must not wrap round
// when the sequence number is subtracted.
INSTANTIATE_TEST_SUITE_P(Fixup, NtfsFixupTest, ::testing::Values(
    FixupCase{"CountOneUnchanged", 0x30, 1, false, false},
    FixupCase{"CountZeroUnchanged", 0x30, 0, false, false},
    FixupCase{"CountTwoFirstSectorOnly", 0x30, 2, true, false},
    FixupCase{"CountThreeBothSectors", 0x30, 3, true, true},
    FixupCase{"CountNineStillTwoSectors", 0x30, 9, true, true},
    FixupCase{"ArrayAtRecordEndUnchanged", 1024, 3, false, false}),
    [](const auto& p) { return std::string{p.param.name}; });

TEST(NtfsFixup, EntryPastTheRecordIsNotRead) {
    // Array at 1020: entry 1 is at 1022 (the record's last two bytes), entry 2 would be at 1024.
    Bytes stored(1024, std::byte{0x11});
    putU16(stored, 510, 0x0707);
    putU16(stored, 1020, 0x0707);
    // These two bytes play both parts: they are entry 1 of the array and the end of the second
    // sector.
    putU16(stored, 1022, 0xA1A2);
    RecordHeader h;
    h.updateSequenceOffset = 1020;
    h.updateSequenceCount = 3;
    RecordBytes fixed{};
    ApplyFixup(fixed, stored, h);
    EXPECT_EQ(fixed[510], std::byte{0xA2});
    EXPECT_EQ(fixed[511], std::byte{0xA1});
    EXPECT_EQ(fixed[1022], std::byte{0xA2}) << "left as stored";
}

TEST(NtfsFixup, ShortSourceIsPaddedWithZeros) {
    const Bytes stored(100, std::byte{0x22});
    RecordBytes fixed;
    // Stale contents that would show if the fix-up copied the source and left the rest alone.
    // Later tests pass an uninitialised RecordBytes and depend on all 1024 bytes being written.
    fixed.fill(std::byte{0x55});
    ApplyFixup(fixed, stored, RecordHeader{});
    EXPECT_EQ(fixed[99], std::byte{0x22});
    EXPECT_EQ(fixed[100], std::byte{0});
    EXPECT_EQ(fixed[1023], std::byte{0});
}

// --- record header and attribute walk --------------------------------------------------------

TEST(NtfsRecord, HeaderFields) {
    const auto r = Record{0x0003}.fileName(ref(5), u"a").build();
    const auto h = decodeRecordHeader(r);
    EXPECT_EQ(h.signature, kSignatureFile);
    // The array of three words starts at 0x30 and ends at 0x36; rounded up to a multiple of 8 that
    // gives 0x38, the offset the other tests hand to WalkAttributes.
    EXPECT_EQ(h.updateSequenceOffset, 0x30);
    EXPECT_EQ(h.updateSequenceCount, 3);
    EXPECT_EQ(h.firstAttributeOffset, 0x38);
    EXPECT_EQ(h.flags, 0x0003);
}

TEST(NtfsWalk, ListsEveryAttributeAndTheEndMarker) {
    const auto r = Record{}.standardInformation(1, 2, 3).fileName(ref(5), u"abc").build();
    // The built bytes can be walked without a fix-up here, because the attributes end well before
    // the first sector end at byte 510.
    const auto attrs = WalkAttributes(r, 0x38);
    ASSERT_EQ(attrs.size(), 3u);
    EXPECT_EQ(attrs[0].type, kStandardInformation);
    EXPECT_EQ(attrs[0].startOffset, 0x38u);
    // A 24-byte resident header and a 72-byte value make 96, already a multiple of 8, so the next
    // attribute follows at 0x38 + 96 = 0x98.
    EXPECT_EQ(attrs[0].usedLength(), 24 + 72);
    EXPECT_EQ(attrs[1].type, kFileName);
    EXPECT_EQ(attrs[1].startOffset, 0x38u + 96u);
    // The end marker is an entry of the list too, so the list is one longer than the number of
    // attributes.
    EXPECT_EQ(attrs[2].type, kEndOfAttributes);
}

TEST(NtfsWalk, StopsAtAZeroLength) {
    Bytes r(1024);
    // With length 0 the next offset would be the same one again and the walk would not end. The
    // entry itself is still reported.
    putU16(r, 0x38, 0x10);  // type 0x10, length 0
    const auto attrs = WalkAttributes(r, 0x38);
    ASSERT_EQ(attrs.size(), 1u);
    EXPECT_EQ(attrs[0].type, 0x10u);
}

TEST(NtfsWalk, EmptySlotEndsAtOnce) {
    const Bytes r(1024);
    const auto attrs = WalkAttributes(r, 0);
    // Even an all-zero record gives one entry, of type 0, so callers have to look at the type and
    // not at whether the list is empty.
    ASSERT_EQ(attrs.size(), 1u);
    EXPECT_EQ(attrs[0].type, 0u);
}

TEST(NtfsWalk, OnlyTheLowSixteenBitsOfTheLengthCount) {
    Bytes r(1024);
    test::ntfs::putU32(r, 0x38, 0x30);
    test::ntfs::putU32(r, 0x3C, 0x00010020);  // length 0x10020: 0x20 is used
    // The end marker stands at 0x38 + 0x20 = 0x58. Taking the full length would lead to 0x10058,
    // far outside the record, and the list would have one entry.
    test::ntfs::putU32(r, 0x58, 0xFFFFFFFF);
    const auto attrs = WalkAttributes(r, 0x38);
    ASSERT_EQ(attrs.size(), 2u);
    EXPECT_EQ(attrs[1].startOffset, 0x58u);
}

TEST(NtfsWalk, SmallStepsEndAtTheRecordsEnd) {
    // Attributes of 8 bytes each up to the record's end: the walk reaches offset 1024, whose
    // header reads as zeros (length 0), and stops there; it never reads past the record.
    Bytes r(1024);
    for (std::size_t o = 0x38; o < 1024; o += 8) {
        test::ntfs::putU32(r, o, 0x10);
        test::ntfs::putU32(r, o + 4, 8);
    }
    const auto attrs = WalkAttributes(r, 0x38);
    // From 0x38 (56) to 1024 there are 968 / 8 = 121 attributes, and the entry at offset 1024
    // makes 122.
    ASSERT_EQ(attrs.size(), 122u);
    EXPECT_EQ(attrs.back().startOffset, 1024u);
    EXPECT_EQ(attrs.back().type, 0u);
}

TEST(NtfsWalk, HeaderNearTheEndIsCutAtTheRecord) {
    Bytes r(1024);
    test::ntfs::putU32(r, 1016, 0x80);
    test::ntfs::putU32(r, 1020, 0x40);
    // Type and length just fit in the last eight bytes. The next offset is 1016 + 64 = 1080;
    // unlike offset 1024 in the test above, one beyond the record's end adds no entry.
    const auto attrs = WalkAttributes(r, 1016);
    ASSERT_EQ(attrs.size(), 1u) << "the next offset, 1080, lies past the record";
    EXPECT_EQ(attrs[0].type, 0x80u);
    EXPECT_EQ(attrs[0].flags, 0u) << "bytes past the record read as zero";
}

// --- run lists ------------------------------------------------------------------------------

struct RunCase {
    const char* name;
    // The raw pairs as they stand on disk. A header byte of 0 ends the list, and so does 0x10,
    // whose low nibble gives the length field no bytes; the valid pair behind it is not reached.
    Bytes runList;
    // The decoder stops once the runs cover lastVcn + 1 clusters. With 7 the limit is 8, which two
    // runs of 4 reach, so a third is dropped.
    std::uint64_t lastVcn;  // first VCN 0
    // Pairs of start cluster and cluster count; a sparse run is reported with start cluster 0.
    std::vector<DataRun> expected;
};

class NtfsRunListTest : public ::testing::TestWithParam<RunCase> {};

TEST_P(NtfsRunListTest, Decodes) {
    const RunCase& c = GetParam();
    const auto r = Record{}.nonResidentData(c.runList, 0, c.lastVcn, 4096).build();
    RecordBytes fixed;
    // The fix-up has to come before the walk and the decoding, since a run list may lie across a
    // sector end and would otherwise be read with the sequence number in it.
    ApplyFixup(fixed, r, decodeRecordHeader(r));
    const auto attrs = WalkAttributes(fixed, 0x38);
    const auto decoded = GetDataRuns(fixed, attrs, kData);
    EXPECT_EQ(decoded.runs, c.expected);
    // The total comes from the VCN range and not from adding up the runs: the empty list still
    // reports 1.
    EXPECT_EQ(decoded.totalClusters, static_cast<std::uint32_t>(c.lastVcn + 1));
}

// The header's low nibble is the size of the length field, the high nibble that of the offset
// field. 21 18 34 56 is length 0x18 = 24 and offset 0x5634 = 22068. Offsets are signed and
// relative to the previous start: F0 is -16 and takes 64 to 48. Header 01 has no offset, so the
// run is sparse and the running cluster stays 22068; the next offset 0x10 gives 22084. Fields of
// five bytes are stepped over whole, though their first four give the value.
INSTANTIATE_TEST_SUITE_P(RunList, NtfsRunListTest, ::testing::Values(
    RunCase{"OneRun", bytesOf({0x21, 0x18, 0x34, 0x56, 0x00}), 23, {{22068, 24}}},
    RunCase{"SparseRunKeepsTheRunningCluster",
            bytesOf({0x21, 0x18, 0x34, 0x56, 0x01, 0x08, 0x11, 0x04, 0x10, 0x00}), 35,
            {{22068, 24}, {0, 8}, {22084, 4}}},
    RunCase{"NegativeOneByteOffset", bytesOf({0x11, 0x02, 0x40, 0x11, 0x03, 0xF0, 0x00}), 4,
            {{64, 2}, {48, 3}}},
    RunCase{"ThreeByteOffsetSignExtends",
            bytesOf({0x31, 0x01, 0x00, 0x00, 0x10, 0x31, 0x01, 0xFF, 0xFF, 0xFF, 0x00}), 1,
            {{0x100000, 1}, {0xFFFFF, 1}}},
    RunCase{"ThreeByteLength", bytesOf({0x13, 0x01, 0x00, 0x01, 0x05, 0x00}), 0x10000,
            {{5, 0x10001}}},
    RunCase{"FiveByteFieldsUseFirstFourBytes",
            bytesOf({0x55, 0x02, 0x00, 0x00, 0x00, 0x07, 0x10, 0x00, 0x00, 0x00, 0x7F, 0x00}), 1,
            {{16, 2}}},
    RunCase{"RunsPastTheVcnRangeAreDropped",
            bytesOf({0x11, 0x04, 0x10, 0x11, 0x04, 0x10, 0x11, 0x01, 0x10, 0x00}), 7,
            {{16, 4}, {32, 4}}},
    RunCase{"ZeroLengthRunIsKept", bytesOf({0x11, 0x00, 0x10, 0x11, 0x02, 0x10, 0x00}), 1,
            {{16, 0}, {32, 2}}},
    RunCase{"EmptyList", bytesOf({0x00}), 0, {}},
    RunCase{"HighNibbleOnlyEndsTheList", bytesOf({0x10, 0x11, 0x01, 0x10}), 0, {}}),
    [](const auto& p) { return std::string{p.param.name}; });

TEST(NtfsRunList, PairCutByTheAttributesEndEndsThatList) {
    // The attribute's length ends inside the second pair's offset field.
    auto r = Record{}.nonResidentData(bytesOf({0x11, 0x04, 0x10, 0x21, 0x04, 0x00, 0x01}), 0, 7, 1).build();
    RecordBytes fixed;
    ApplyFixup(fixed, r, decodeRecordHeader(r));
    auto attrs = WalkAttributes(fixed, 0x38);
    ASSERT_GE(attrs.size(), 1u);
    attrs[0].length = 0x40 + 5;  // header, first pair and two bytes of the second
    // The VCN range asks for 8 clusters and the first run gives 4, so it is the attribute's length
    // that ends the list here. The cut pair is dropped whole, not decoded from the bytes that
    // remain.
    const auto decoded = GetDataRuns(fixed, attrs, kData);
    EXPECT_EQ(decoded.runs, (std::vector<DataRun>{{16, 4}}));
}

TEST(NtfsRunList, UnterminatedListGoesOnWithTheNextMatchingAttribute) {
    // First $DATA: its run list fills the attribute without a zero header (length 0x43).
    Bytes first(0x48);
    putU16(first, 0, 0x80);
    // The 0x40 bytes of the header and one pair of three bytes, with no room for a terminator.
    test::ntfs::putU32(first, 4, 0x43);
    // Marks the attribute as non-resident; without it the run decoder would skip it.
    first[8] = std::byte{1};
    test::ntfs::putU64(first, 0x18, 9);  // VCN 0..9
    putU16(first, 0x20, 0x40);
    first[0x40] = std::byte{0x11};
    first[0x41] = std::byte{0x02};
    first[0x42] = std::byte{0x10};
    // The walk steps by the stored length, so the next attribute must start exactly 0x43 bytes on,
    // at 0x7B. Padding here would make it read a header from the wrong place.
    first.resize(0x43);
    const auto r = Record{}.raw(first).nonResidentData(bytesOf({0x11, 0x03, 0x08, 0x00}), 0, 9, 1).build();
    // The second attribute starts right after the first's 0x43 bytes.
    RecordBytes fixed;
    ApplyFixup(fixed, r, decodeRecordHeader(r));
    const auto attrs = WalkAttributes(fixed, 0x38);
    const auto decoded = GetDataRuns(fixed, attrs, kData);
    // The second list's first offset, 8, is added to the 16 reached in the first list and gives
    // 24; a fresh start would give 8.
    EXPECT_EQ(decoded.runs, (std::vector<DataRun>{{16, 2}, {24, 3}}))
        << "the running cluster number carries over from the first list";
}

TEST(NtfsRunList, TerminatedListEndsTheDecoding) {
    const auto r = Record{}
                       .nonResidentData(bytesOf({0x11, 0x02, 0x10, 0x00}), 0, 1, 1)
                       .nonResident(0x80, bytesOf({0x11, 0x03, 0x20, 0x00}), 0, 2, 1, 0, 0, 0, u"s")
                       .build();
    RecordBytes fixed;
    ApplyFixup(fixed, r, decodeRecordHeader(r));
    const auto attrs = WalkAttributes(fixed, 0x38);
    const auto decoded = GetDataRuns(fixed, attrs, kData);
    // The zero byte ends the decoding for good, so the runs of the named stream behind it do not
    // get mixed into the file's own data. The total is likewise the first attribute's, 2 and not
    // 3.
    EXPECT_EQ(decoded.runs, (std::vector<DataRun>{{16, 2}}));
    EXPECT_EQ(decoded.totalClusters, 2u);
}

TEST(NtfsRunList, ResidentAttributesAndOtherTypesAreIgnored) {
    const auto r = Record{}
                       .residentData(bytesOf({0x11, 0x02, 0x10, 0x00}))
                       .nonResident(0x20, bytesOf({0x11, 0x01, 0x30, 0x00}), 0, 0, 1)
                       .build();
    RecordBytes fixed;
    ApplyFixup(fixed, r, decodeRecordHeader(r));
    const auto attrs = WalkAttributes(fixed, 0x38);
    // The resident value would decode as a valid run of two clusters at 16, so it is the residency
    // that keeps it out.
    EXPECT_TRUE(GetDataRuns(fixed, attrs, kData).runs.empty());
    EXPECT_EQ(GetDataRuns(fixed, attrs, kAttributeList).runs, (std::vector<DataRun>{{48, 1}}));
}

TEST(NtfsRunList, VcnTotalUsesLowThirtyTwoBitsForRunsAndSixtyFourForClusters) {
    // last VCN 2^32 + 1: GetDataRuns sees a total of 2, the cluster list the full count.
    const auto r = Record{}.nonResidentData(bytesOf({0x11, 0x02, 0x10, 0x11, 0x02, 0x10, 0x00}),
                                            0, (1ull << 32) + 1, 1).build();
    RecordBytes fixed;
    ApplyFixup(fixed, r, decodeRecordHeader(r));
    const auto attrs = WalkAttributes(fixed, 0x38);
    // The count 2^32 + 2 cut to 32 bits is 2, which the first run already covers, so the second is
    // dropped.
    EXPECT_EQ(GetDataRuns(fixed, attrs, kData).runs, (std::vector<DataRun>{{16, 2}}));
    EXPECT_EQ(DataClusterRuns(fixed, attrs), (std::vector<DataRun>{{16, 2}, {32, 2}}));
}

TEST(NtfsRunList, ListDataClustersExpandsSparseRunsAsZerosAndObeysItsCap) {
    const auto r = Record{}.nonResidentData(bytesOf({0x11, 0x02, 0x10, 0x01, 0x02, 0x11, 0x01, 0x01, 0x00}),
                                            0, 4, 1).build();
    RecordBytes fixed;
    ApplyFixup(fixed, r, decodeRecordHeader(r));
    const auto attrs = WalkAttributes(fixed, 0x38);
    // The last offset, 1, is relative to the start of the run at 16 and not to its end, which
    // gives 17 a second time. The sparse run between them does not move the base.
    EXPECT_EQ(ListDataClusters(fixed, attrs, 100), (std::vector<std::uint32_t>{16, 17, 0, 0, 17}));
    // The cap counts single clusters and may fall inside a run, here after the first of the two
    // sparse ones.
    EXPECT_EQ(ListDataClusters(fixed, attrs, 3), (std::vector<std::uint32_t>{16, 17, 0}));
}

// The four FF bytes are a length of 0xFFFFFFFF and the 00 after them is the offset, not a
// terminator. The VCN range allows that many clusters, so the cap alone keeps the list from
// growing to about 16 GiB of 32-bit numbers.
TEST(NtfsRunList, HugeRunCannotExpandBeyondTheCap) {
    const auto r = Record{}.nonResidentData(bytesOf({0x14, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}),
                                            0, 0xFFFFFFFEull, 1).build();
    RecordBytes fixed;
    ApplyFixup(fixed, r, decodeRecordHeader(r));
    const auto attrs = WalkAttributes(fixed, 0x38);
    EXPECT_EQ(ListDataClusters(fixed, attrs, 8).size(), 8u);
}

// --- attribute values -----------------------------------------------------------------------

TEST(NtfsFileName, DecodesParentFlagsSizeAndName) {
    const auto r = Record{}.fileName(ref(0x1234), u"Ünïcode.txt", 0x10000020, 8192).build();
    RecordBytes fixed;
    ApplyFixup(fixed, r, decodeRecordHeader(r));
    const auto attrs = WalkAttributes(fixed, 0x38);
    // decodeFileName takes an offset within the record, while valueOffset counts from the
    // attribute's start, hence the sum.
    const auto f = decodeFileName(fixed, attrs[0].startOffset + attrs[0].valueOffset);
    EXPECT_EQ(parentRecordNumber(f.parentReference), 0x1234);
    EXPECT_EQ(f.allocatedSize, 8192u);
    // The value has a bit above the low sixteen, so a decoder that kept a 16-bit field would fail
    // here.
    EXPECT_EQ(f.fileAttributes, 0x10000020u);
    EXPECT_EQ(f.nameLength, 11);
    EXPECT_EQ(f.name, u"Ünïcode.txt");
}

TEST(NtfsFileName, NameRunningPastTheRecordIsCut) {
    Bytes r(1024);
    // The length byte stands at 950 + 0x40 = 1014 and the characters start two bytes later, at
    // 1016. Eight bytes are left, which is four UTF-16 units.
    r[950 + 0x40] = std::byte{200};  // 200 characters from offset 1016: four fit
    EXPECT_EQ(decodeFileName(r, 950).name.size(), 4u);
    // nameLength keeps the stored value even when the name was cut, so it must not be used as the
    // size of name.
    EXPECT_EQ(decodeFileName(r, 950).nameLength, 200);
    EXPECT_EQ(decodeFileName(r, 1000).nameLength, 0) << "a length byte past the record reads 0";
    Bytes s(1024);
    s[900 + 0x40] = std::byte{100};  // from 966: 29 characters fit
    EXPECT_EQ(decodeFileName(s, 900).name.size(), 29u);
}

TEST(NtfsFileName, ParentReferenceSignExtendsFromBit47) {
    // The top 16 bits hold a sequence number and are dropped, leaving record 5.
    EXPECT_EQ(parentRecordNumber(0x0001000000000005ull), 5);
    // Bit 47 alone gives -2^47. Record numbers can thus be negative, and code that indexes with
    // one has to check the lower bound as well as the upper.
    EXPECT_EQ(parentRecordNumber(0x0000800000000000ull), -0x800000000000ll);
    EXPECT_EQ(parentRecordNumber(0xFFFFFFFFFFFFFFFFull), -1);
}

struct LetterCase {
    const char* name;
    std::uint16_t flags;
    const char* letters;
};
class NtfsLettersTest : public ::testing::TestWithParam<LetterCase> {};
TEST_P(NtfsLettersTest, InTheirOrder) {
    EXPECT_EQ(attributeLettersOf(GetParam().flags), GetParam().letters);
}
// The order is fixed and does not follow the bit values: S (0x0200) comes before A (0x0020). S
// stands for the sparse bit; the system bit 0x0004 has no letter.
INSTANTIATE_TEST_SUITE_P(Letters, NtfsLettersTest, ::testing::Values(
    LetterCase{"ReadOnlyArchive", 0x0021, "-R-A"},
    LetterCase{"SystemGivesNone", 0x0004, ""},
    LetterCase{"SparseBitIsS", 0x0200, "-S"},
    LetterCase{"All", 0x4A23, "-R-H-S-A-C-E"},
    LetterCase{"None", 0x0000, ""}),
    [](const auto& p) { return std::string{p.param.name}; });

TEST(NtfsStandardInformation, TimesAndTheLastFileNamesLetters) {
    const auto r = Record{}
                       .standardInformation(111, 222, 333)
                       .fileName(ref(5), u"SHORT~1", 0x0001)
                       .fileName(ref(5), u"short name", 0x0021)
                       .build();
    RecordBytes fixed;
    ApplyFixup(fixed, r, decodeRecordHeader(r));
    const auto si = decodeStandardInformation(fixed, WalkAttributes(fixed, 0x38));
    EXPECT_EQ(si.creation, 111u);
    EXPECT_EQ(si.modification, 222u);
    EXPECT_EQ(si.access, 333u);
    // The letters come from a $FILE_NAME and not from $STANDARD_INFORMATION. The first name alone
    // would give "-R"; the later one replaces it.
    EXPECT_EQ(si.attributeLetters, "-R-A");
}

TEST(NtfsStandardInformation, NoAttributesGiveZeros) {
    const auto r = Record{}.build();
    RecordBytes fixed;
    ApplyFixup(fixed, r, decodeRecordHeader(r));
    const auto si = decodeStandardInformation(fixed, WalkAttributes(fixed, 0x38));
    EXPECT_EQ(si.creation, 0u);
    EXPECT_EQ(si.access, 0u);
    EXPECT_EQ(si.attributeLetters, "");
}

TEST(NtfsAttributeList, DataEntriesInListOrder) {
    const auto r = Record{}.attributeList({{0x10, 40}, {0x30, 40}, {0x80, 40}, {0x80, 41}, {0x80, 7}}).build();
    RecordBytes fixed;
    ApplyFixup(fixed, r, decodeRecordHeader(r));
    const auto attrs = WalkAttributes(fixed, 0x38);
    // The order of the list is kept, with 7 after 41, and entries of other types are left out even
    // when they name the same record.
    EXPECT_EQ(dataRecordsOfAttributeList(residentValue(fixed, attrs[0])),
              (std::vector<std::uint64_t>{40, 41, 7}));
}

TEST(NtfsAttributeList, ZeroLengthOrEndTypeEndsTheWalk) {
    Bytes v(96);
    test::ntfs::putU32(v, 0, 0x80);
    putU16(v, 4, 32);
    test::ntfs::putU64(v, 0x10, ref(9));
    // Type and record number are valid, yet the entry is not counted: a length of 0 is tested
    // before the entry is taken.
    test::ntfs::putU32(v, 32, 0x80);  // length 0
    test::ntfs::putU64(v, 32 + 0x10, ref(10));
    EXPECT_EQ(dataRecordsOfAttributeList(v), (std::vector<std::uint64_t>{9}));
    // With its length filled in, the same entry counts, and the walk moves on to the end type at
    // offset 64.
    putU16(v, 36, 32);
    test::ntfs::putU32(v, 64, 0xFFFFFFFF);
    EXPECT_EQ(dataRecordsOfAttributeList(v), (std::vector<std::uint64_t>{9, 10}));
}

TEST(NtfsDataInfo, ResidentNonResidentAndKinds) {
    {
        const auto r = Record{}.residentData(Bytes(700, std::byte{1})).build();
        const auto attrs = WalkAttributes(r, 0x38);
        const auto info = dataAttributeInfoOf(attrs);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->residency, 'R');
        EXPECT_EQ(info->valueLength, 700u);
        // This offset is already relative to the record, unlike valueOffset of a walked attribute,
        // so the attribute's start must not be added again.
        EXPECT_EQ(info->valueOffset, 0x38u + 24u);
        EXPECT_EQ(info->kind, DataKind::Normal);
    }
    struct Kind {
        std::uint16_t flags;
        DataKind kind;
    };
    // Compressed and encrypted are recognised when their bit stands alone. Both together, or the
    // sparse bit 0x8000, give None and not the nearest match.
    for (const Kind k : {Kind{0x0000, DataKind::Normal}, Kind{0x0001, DataKind::Compressed},
                         Kind{0x4000, DataKind::Encrypted}, Kind{0x4001, DataKind::None},
                         Kind{0x8000, DataKind::None}}) {
        const auto r = Record{}.nonResidentData(bytesOf({0x11, 0x10, 0x20, 0x00}), 0, 15, 60000, k.flags, 4).build();
        const auto info = dataAttributeInfoOf(WalkAttributes(r, 0x38));
        ASSERT_TRUE(info);
        EXPECT_EQ(info->residency, 'N');
        EXPECT_EQ(info->kind, k.kind) << k.flags;
        // The exponent is passed on whatever the kind is, so its value alone does not tell that
        // the data is compressed.
        EXPECT_EQ(info->compressionExponent, 4);
        EXPECT_EQ(info->realSize, 60000u);
        EXPECT_EQ(info->lastVcn, 15u);
    }
    EXPECT_FALSE(dataAttributeInfoOf(WalkAttributes(Record{}.fileName(ref(5), u"x").build(), 0x38)));
}

TEST(NtfsDataInfo, AttributeListFlagIsClearedByALaterData) {
    const auto withList = Record{}.attributeList({{0x80, 30}}).build();
    EXPECT_TRUE(dataIsInAttributeList(WalkAttributes(withList, 0x38)));
    // The list names record 30 for $DATA, but the record holds a $DATA of its own behind the list,
    // and that one wins.
    const auto withData = Record{}.attributeList({{0x80, 30}}).residentData(bytesOf({1})).build();
    EXPECT_FALSE(dataIsInAttributeList(WalkAttributes(withData, 0x38)));
}

}  // namespace
}  // namespace dh::filesystems::ntfs
