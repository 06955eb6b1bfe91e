// The exFAT parser on small volumes built in memory: the boot check, entry sets, the whole
// directory walk (chains, contiguous directories, sets across clusters), de-duplication,
// cycles and bounds, links, and the tree's first level with its red rule.
#include <gtest/gtest.h>

#include <optional>

#include "controls/xhtml_tree.h"
#include "exfat_builders.h"
#include "exfat_harness.h"
#include "filesystems/common/name_text.h"
#include "filesystems/exfat/exfat_parser.h"
#include "wizard/exfat_scan_worker.h"

namespace dh::filesystems::exfat {
namespace {

using namespace test::exfat;

// The default 0x10 is the directory attribute. Passing deleted marks the file entry and, through
// entrySet, the name entries, but not the stream entry, which has its own flag in StreamFields.
FileFields folderFields(std::uint16_t attributes = 0x10, bool deleted = false) {
    FileFields f;
    f.attributes = attributes;
    f.deleted = deleted;
    return f;
}
// Only the valid data length is set. dataLength stays 0, so streamEntry writes the same number
// into both length fields. Flags 3 means one contiguous run, flags 1 a FAT chain.
StreamFields at(std::uint32_t cluster, std::uint64_t length, std::uint8_t flags = 3) {
    return StreamFields{.flags = flags, .validDataLength = length, .firstCluster = cluster};
}
// For example, names("r", 3) gives u"r3".
std::u16string names(std::string_view base, int i) { return common::utf8ToUtf16(std::string{base} + std::to_string(i)); }

// --- boot sector ----------------------------------------------------------------------------

struct BootCase {
    // Becomes part of the test's name, so it may hold just letters, digits and underscores, and
    // must be unique in the suite.
    const char* name;
    // Needs at least eight characters, padded with spaces, because the test copies exactly eight
    // bytes from it.
    const char* fileSystemName;
    // Both shifts are powers of two and are stored in one byte each, so a value of up to 255
    // reaches the parser unchanged.
    int sectorShift;
    int clusterShift;
    bool accepted;
};

class ExFatBootCheck : public ::testing::TestWithParam<BootCase> {};

TEST_P(ExFatBootCheck, NameAndShiftsDecide) {
    const BootCase& c = GetParam();
    // The builder writes a complete, valid boot sector with 16 clusters, the FAT at sector 2 and
    // the root at cluster 2. The lines below replace just the name and the two shifts, so a
    // refusal can come from nothing else.
    VolumeBuilder v{16};
    std::memcpy(v.bytes().data() + 3, c.fileSystemName, 8);
    v.bytes()[0x6C] = std::byte(c.sectorShift);
    v.bytes()[0x6D] = std::byte(c.clusterShift);
    // The parser gets 512 bytes even in the case that declares 4 KiB sectors: the fields it needs
    // lie within the first 512.
    const std::optional<Geometry> g = parseBootSector(platform::ByteView{v.bytes()}.first(512));
    ASSERT_EQ(g.has_value(), c.accepted);
    // A refused case has no geometry to compare. Going on would dereference an empty optional and,
    // for hugeShift, shift by 200 bits.
    if (!g) return;
    EXPECT_EQ(g->bytesPerSector, 1u << c.sectorShift);
    // The shifts add up: 9 and 3 give 2^12, or 4096 bytes per cluster.
    EXPECT_EQ(g->bytesPerCluster, 1u << (c.sectorShift + c.clusterShift));
    // The FAT offset is stored in sectors, so the same stored 2 means byte 1024 with 512-byte
    // sectors and byte 8192 with 4 KiB sectors.
    EXPECT_EQ(g->fatByteOffset, 2u << c.sectorShift);
    EXPECT_EQ(g->rootFirstCluster, 2u);
    EXPECT_EQ(g->clusterCount, 16u);
}

// The cases sit on both sides of each limit. Sector shifts 9 and 12 pass while 8 and 13 fail.
// Shifts 12 + 13 = 25 give 32 MiB clusters, the largest accepted, and 9 + 17 = 26 would give 64
// MiB.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExFatBootCheck,
    ::testing::Values(BootCase{"plain", "EXFAT   ", 9, 3, true},
                      BootCase{"onlyFirstFiveLettersCount", "EXFATxyz", 9, 0, true},
                      BootCase{"fat32", "FAT32   ", 9, 3, false},
                      BootCase{"sector4k", "EXFAT   ", 12, 13, true},
                      BootCase{"sectorShiftTooSmall", "EXFAT   ", 8, 3, false},
                      BootCase{"sectorShiftTooLarge", "EXFAT   ", 13, 0, false},
                      BootCase{"clusterAbove32MiB", "EXFAT   ", 9, 17, false},
                      BootCase{"hugeShift", "EXFAT   ", 200, 200, false}),
    [](const auto& p) { return std::string{p.param.name}; });

TEST(ExFatBoot, UnreadableSectorSaysCannotReadAndWrongNameSaysNothing) {
    {
        Harness h{Bytes(100)};  // shorter than a sector
        // ReadBootSector is called directly here instead of through scan, so the reader has to be
        // attached first.
        h.parser.AttachReader(h.reader.get());
        EXPECT_FALSE(h.parser.ReadBootSector());
        // The whole list is compared, so a second message would fail the test too.
        EXPECT_EQ(h.messages.texts(), std::vector<std::string>{"cannot read file"});
    }
    {
        VolumeBuilder v{16};
        std::memcpy(v.bytes().data() + 3, "NTFS    ", 8);
        Harness h{v.bytes()};
        EXPECT_EQ(h.scan(), wizard::ExFatScanEnd::NotExFat);
        EXPECT_EQ(h.messages.texts(), std::vector<std::string>{"Selected Drive is not in exFat Format"});
        // Not even the dummy record is made when the boot sector is refused.
        EXPECT_TRUE(h.parser.records.empty());
    }
}

// --- entry sets -------------------------------------------------------------------------------

TEST(ExFatSets, FirstRootSetMakesTheDummyRecord) {
    VolumeBuilder v{16};
    FileFields a;
    // Differs from the default 0x20, so finding 0x21 in the dummy record shows that it was taken
    // from this set.
    a.attributes = 0x21;
    v.directory({2}, entrySet(u"a.txt", a, at(3, 5)));
    Harness h{v.bytes()};
    ASSERT_EQ(h.scan(), wizard::ExFatScanEnd::Done);
    // One set gives two records, the dummy at index 0 and the file at index 1. Record counts in
    // the tests below therefore include one more than the sets found.
    ASSERT_EQ(h.parser.records.size(), 2u);
    const ExFatEntryRecord& dummy = h.parser.records[0];
    EXPECT_EQ(dummy.name, u"DUMMY ENTRY");
    EXPECT_EQ(dummy.ownIndex, 0u);
    // The dummy stands for the root and is its own parent, so code that climbs parent indexes has
    // to stop at 0.
    EXPECT_EQ(dummy.parentIndex, 0u);
    EXPECT_EQ(dummy.FileAttributes, 0x21);
    EXPECT_EQ(dummy.CreateTimestamp, a.created);
    EXPECT_EQ(dummy.ValidDataLength, 0u);  // the file fields only
    EXPECT_EQ(h.parser.records[1].name, u"a.txt");
    EXPECT_EQ(h.parser.records[1].ownIndex, 1u);
    EXPECT_EQ(h.parser.records[1].parentIndex, 0u);
    EXPECT_EQ(h.parser.records[1].ValidDataLength, 5u);
    EXPECT_EQ(h.firstLevel(), std::vector<std::string>{"a.txt"});
    EXPECT_EQ(h.messages.texts(), std::vector<std::string>{"done..."});
    // The copy is taken before linking.
    ASSERT_EQ(h.parser.recordCopy.size(), 2u);
    EXPECT_EQ(h.parser.recordCopy[0].firstChild, kNoRecord);
    EXPECT_EQ(h.parser.records[0].firstChild, 1u);
}

TEST(ExFatSets, NamesJoinAcrossEntriesAndAMissingNameKeepsTheOneBefore) {
    VolumeBuilder v{16};
    // 18 characters need (18 + 14) / 15 = 2 name entries, the first holding 15 characters and the
    // second 3.
    std::vector<Bytes> set = entrySet(u"0123456789abcdefgh", FileFields{}, at(3, 1));
    ASSERT_EQ(set.size(), 4u);  // file, stream, two names
    // A secondary count of 1 covers the stream alone, so this set carries no name of its own.
    std::vector<Bytes> noName{fileEntry(FileFields{}, 1), streamEntry(at(4, 2), 0)};
    v.directory({2}, entries({set, noName, entrySet(u"last", FileFields{}, at(5, 3))}));
    Harness h{v.bytes()};
    ASSERT_EQ(h.scan(), wizard::ExFatScanEnd::Done);
    ASSERT_EQ(h.parser.records.size(), 4u);
    EXPECT_EQ(h.parser.records[1].name, u"0123456789abcdefgh");
    // With no name entry to read, the record repeats the name joined for the set before it, while
    // its length and cluster come from its own stream.
    EXPECT_EQ(h.parser.records[2].name, u"0123456789abcdefgh");
    EXPECT_EQ(h.parser.records[2].ValidDataLength, 2u);
    EXPECT_EQ(h.parser.records[3].name, u"last");  // the set right after is not lost
}

TEST(ExFatSets, NameEntriesAreBoundedByNameLengthAndThirtyTwo) {
    VolumeBuilder v{16, 3};  // 4 KiB clusters: room for 128 entries
    // 495 characters fill 33 name entries, one more than the parser joins.
    const std::u16string longName(33 * 15, u'x');
    // NameLength 0 says nothing: at most 32 entries are joined.
    std::vector<Bytes> unbounded = entrySet(longName, FileFields{}, at(3, 1));
    // entrySet would store 495 cut to one byte, which is 239. The stream entry is replaced so that
    // the length reads 0 and the limit of 32 entries decides.
    unbounded[1] = streamEntry(at(3, 1), 0);
    // A deleted set of a short name over the slots of a longer one: the stale name entry
    // after its own is not part of its name.
    FileFields gone;
    gone.deleted = true;
    std::vector<Bytes> shortOverLong = entrySet(u"gone", gone, at(4, 1));
    // The 16-character name makes two entries, and the first is added here. It has the deleted
    // name type 0x41, like the set's own name entry, so the type cannot tell them apart. The name
    // length of 4 and the secondary count of 2 can.
    shortOverLong.push_back(nameEntries(u"deleted file.txt", true)[0]);
    // NameLength shorter than what the entries hold cuts the name.
    std::vector<Bytes> cut = entrySet(u"abcdefgh", FileFields{}, at(5, 1));
    cut[1] = streamEntry(at(5, 1), 3);
    v.directory({2}, entries({unbounded, shortOverLong, cut}));
    Harness h{v.bytes()};
    ASSERT_EQ(h.scan(), wizard::ExFatScanEnd::Done);
    // Three sets and the dummy: the stale name entry starts no record of its own.
    ASSERT_EQ(h.parser.records.size(), 4u);
    // 480 of the 495 characters are kept.
    EXPECT_EQ(h.parser.records[1].name.size(), 32u * 15u);
    EXPECT_EQ(h.parser.records[2].name, u"gone");
    EXPECT_EQ(h.parser.records[3].name, u"abc");
}

TEST(ExFatSets, ASetWithoutStreamHasNoData) {
    VolumeBuilder v{16};
    // The secondary count of 1 stands for the name entry here, which follows the file entry
    // directly.
    std::vector<Bytes> noStream{fileEntry(FileFields{}, 1)};
    const std::vector<Bytes> n = nameEntries(u"nostream");
    noStream.insert(noStream.end(), n.begin(), n.end());
    // The first set has a length of 700 and cluster 3, so stream values carried over from one set
    // to the next would show up in the second record.
    v.directory({2}, entries({entrySet(u"first", FileFields{}, at(3, 700)), noStream}));
    Harness h{v.bytes()};
    ASSERT_EQ(h.scan(), wizard::ExFatScanEnd::Done);
    ASSERT_EQ(h.parser.records.size(), 3u);
    EXPECT_EQ(h.parser.records[2].name, u"nostream");
    EXPECT_EQ(h.parser.records[2].ValidDataLength, 0u);
    EXPECT_EQ(h.parser.records[2].FirstCluster, 0u);
}

TEST(ExFatSets, SetAcrossAClusterBoundaryKeepsItsStreamAndName) {
    VolumeBuilder v{16};  // 512-byte clusters: 16 entries each
    std::vector<Bytes> list;
    // Five sets of three entries fill slots 0 to 14 of the 16 in cluster 2.
    for (int i = 0; i < 5; ++i) {
        const auto s = entrySet(names("f", i), FileFields{}, at(6, 1));
        list.insert(list.end(), s.begin(), s.end());
    }
    // 15 entries used; the next set's stream and name lie in the next cluster.
    const auto s = entrySet(u"crossing-name", FileFields{}, at(7, 9));
    // The file entry takes slot 15, the last of cluster 2. The stream and name entries become the
    // first two slots of cluster 3.
    list.insert(list.end(), s.begin(), s.end());
    v.directory({2, 3}, list);
    // The builder marks cluster 2 as the end of the root's chain. Without this link the walk would
    // never reach cluster 3.
    v.chain({2, 3});
    Harness h{v.bytes()};
    ASSERT_EQ(h.scan(), wizard::ExFatScanEnd::Done);
    const std::uint32_t i = h.indexOf(u"crossing-name");
    // Stops the test before kNoRecord is used as an index below.
    ASSERT_NE(i, kNoRecord);
    EXPECT_EQ(h.parser.records[i].ValidDataLength, 9u);
    EXPECT_EQ(h.parser.records[i].FirstCluster, 7u);
}

// Being read as a directory and being shown as a folder are separate decisions, and they can
// differ: 0x14 is read as a directory but is not shown as a folder.
struct AttributeCase {
    std::uint16_t attributes;
    bool parsed;      // read as a directory
    bool treeFolder;  // shown as a folder
};

class ExFatAttributes : public ::testing::TestWithParam<AttributeCase> {};

TEST_P(ExFatAttributes, DirectorySetAndTreeFolderSet) {
    const AttributeCase& c = GetParam();
    EXPECT_EQ(isParsedAsDirectory(c.attributes), c.parsed);
    EXPECT_EQ(isTreeFolder(c.attributes), c.treeFolder);

    VolumeBuilder v{16};
    // The same cluster and length are used for each attribute value, so the attributes alone
    // decide whether cluster 3 is read.
    v.directory({2}, entrySet(u"d", folderFields(c.attributes), at(3, 512)));
    v.directory({3}, entrySet(u"inner", FileFields{}, at(4, 1)));
    Harness h{v.bytes()};
    ASSERT_EQ(h.scan(), wizard::ExFatScanEnd::Done);
    // The record for inner can come only from reading cluster 3 as a directory.
    EXPECT_EQ(h.indexOf(u"inner") != kNoRecord, c.parsed);
    const controls::TreeItem item = h.item("d");
    ASSERT_NE(item, controls::kNoItem);
    EXPECT_EQ(h.tree.itemImage(item) == h.parser.icons().GetFolderIconIndex(), c.treeFolder);
}

// 0x31 and 0x17 contain the directory bit 0x10 and still belong to neither set, so testing that
// bit alone would not give these results.
INSTANTIATE_TEST_SUITE_P(Cases, ExFatAttributes,
                         ::testing::Values(AttributeCase{0x10, true, true}, AttributeCase{0x13, true, true},
                                           AttributeCase{0x14, true, false}, AttributeCase{0x16, true, true},
                                           AttributeCase{0x30, true, true}, AttributeCase{0x20, false, false},
                                           AttributeCase{0x31, false, false}, AttributeCase{0x17, false, false}));

// --- directories of several clusters ------------------------------------------------------------

struct SpanCase {
    const char* name;
    std::uint8_t flags;
    std::uint64_t length;  // valid data length and data length of the directory
    // Each cluster read adds five files, so this number divided by five is the number of clusters
    // read.
    std::size_t found;     // files found in it
};

class ExFatDirectorySpan : public ::testing::TestWithParam<SpanCase> {};

// A directory of three 512-byte clusters with five sets in each: along its FAT chain (flags 1)
// or as one contiguous run (flags 3).
TEST_P(ExFatDirectorySpan, EveryClusterOfTheDirectoryIsRead) {
    const SpanCase& c = GetParam();
    VolumeBuilder v{32};
    v.directory({2}, entrySet(u"dir", folderFields(), at(c.flags == 1 ? 10 : 4, c.length, c.flags)));
    // Five sets use 15 of a cluster's 16 slots and the last stays zero. The expected 15 files show
    // that an empty slot at the end of one cluster does not keep the next from being read.
    for (int k = 0; k < 3; ++k) {
        std::vector<Bytes> list;
        for (int i = 0; i < 5; ++i) {
            const auto s = entrySet(names("c" + std::to_string(k) + "_", i), FileFields{}, at(20, 1));
            list.insert(list.end(), s.begin(), s.end());
        }
        // chained: clusters 10, 7, 12; contiguous: 4, 5, 6
        const std::uint32_t cluster = c.flags == 1 ? std::array<std::uint32_t, 3>{10, 7, 12}[k] : 4 + k;
        v.directory({cluster}, list);
    }
    // The chain is written in the contiguous cases too, but clusters 4 to 6 keep FAT value 0, so
    // following the FAT there would not find the run. The order 10, 7, 12 is not ascending, so
    // reading neighbouring clusters would not find the chain.
    v.chain({10, 7, 12});
    Harness h{v.bytes()};
    ASSERT_EQ(h.scan(), wizard::ExFatScanEnd::Done);
    EXPECT_EQ(h.children(h.indexOf(u"dir")).size(), c.found);
}

// The length bounds the two kinds of walk differently. A contiguous run of 1024 bytes gives 10
// files, exactly its two clusters. A chain with a length of 512 also gives 10, one cluster more
// than its length covers.
INSTANTIATE_TEST_SUITE_P(Cases, ExFatDirectorySpan,
                         ::testing::Values(SpanCase{"chainThreeClusters", 1, 3 * 512, 15},
                                           SpanCase{"chainLengthBoundsTheWalk", 1, 512, 10},
                                           SpanCase{"contiguousThreeClusters", 3, 3 * 512, 15},
                                           SpanCase{"contiguousTwoClusters", 3, 2 * 512, 10}),
                         [](const auto& p) { return std::string{p.param.name}; });

TEST(ExFatRoot, EveryClusterOfTheRootChainIsRead) {
    VolumeBuilder v{16};
    std::vector<Bytes> list;
    for (int i = 0; i < 12; ++i) {  // 36 entries: three clusters
        const auto s = entrySet(names("r", i), FileFields{}, at(9, 1));
        list.insert(list.end(), s.begin(), s.end());
    }
    // Slots 0 to 15 go to cluster 2, 16 to 31 to cluster 5 and 32 to 35 to cluster 3. Sets r5
    // (slots 15 to 17) and r10 (slots 30 to 32) each cross a boundary.
    v.directory({2, 5, 3}, list);
    v.chain({2, 5, 3});
    Harness h{v.bytes()};
    ASSERT_EQ(h.scan(), wizard::ExFatScanEnd::Done);
    EXPECT_EQ(h.firstLevel().size(), 12u);
    EXPECT_EQ(h.firstLevel().back(), "r11");
}

TEST(ExFatRoot, DriveFormattedModeReadsAChainedDirectoryInItsFirstCluster) {
    VolumeBuilder v{16};
    std::vector<Bytes> list;
    for (int i = 0; i < 8; ++i) {
        const auto s = entrySet(names("r", i), FileFields{}, at(9, 1));
        list.insert(list.end(), s.begin(), s.end());
    }
    v.directory({2, 3}, list);
    // The second cluster is properly linked, so its absence from the result is due to the mode and
    // not to a broken chain.
    v.chain({2, 3});
    Harness h{v.bytes()};
    // Has to be set before scan, since the walk depends on it. The sixth name expected below is
    // r5's file entry from slot 15: its own name lies in the unread cluster, so it repeats r4.
    h.app.DriveFormattedMode = 1;
    ASSERT_EQ(h.scan(), wizard::ExFatScanEnd::Done);
    // 16 entries: five whole sets, and a file entry whose stream and name are cut off
    EXPECT_EQ(h.firstLevel(), (std::vector<std::string>{"r0", "r1", "r2", "r3", "r4", "r4"}));
}

// --- de-duplication, cycles and bounds ----------------------------------------------------------

TEST(ExFatWalk, TwoSetsNamingOneDirectoryGiveOneRecordWithTheSecondName) {
    VolumeBuilder v{16};
    v.directory({2}, entries({entrySet(u"first", folderFields(), at(3, 512)),
                              entrySet(u"second", folderFields(), at(3, 512)),
                              entrySet(u"empty1", folderFields(), at(0, 0)),
                              entrySet(u"empty2", folderFields(), at(0, 0))}));
    v.directory({3}, entrySet(u"inner", FileFields{}, at(4, 1)));
    Harness h{v.bytes()};
    ASSERT_EQ(h.scan(), wizard::ExFatScanEnd::Done);
    // Empty directories have no cluster and are never merged.
    EXPECT_EQ(h.firstLevel(), (std::vector<std::string>{"second", "empty1", "empty2"}));
    // The directory's content is listed once, although two sets point to cluster 3.
    EXPECT_EQ(h.children(h.indexOf(u"second")), std::vector<std::string>{"inner"});
}

TEST(ExFatWalk, CyclesAndCrossLinksAreReadOnce) {
    // The FAT entry of cluster 3 will point to itself, and the length of 100 clusters would allow
    // a hundred passes over it. Only remembering the clusters already read ends this walk after
    // one.
    VolumeBuilder v{16};
    // dir's chain comes back to its own first cluster; sub names the root's cluster and dir's.
    v.directory({2}, entrySet(u"dir", folderFields(), at(3, 100 * 512, 1)));
    v.directory({3}, entries({entrySet(u"x", FileFields{}, at(9, 1)), entrySet(u"sub", folderFields(), at(2, 512, 1)),
                              entrySet(u"again", folderFields(), at(3, 512, 1))}));
    v.setFat(3, 3);
    Harness h{v.bytes()};
    ASSERT_EQ(h.scan(), wizard::ExFatScanEnd::Done);
    // Sets that lead back to a cluster already read keep their records and names. They just get no
    // children.
    EXPECT_EQ(h.children(h.indexOf(u"dir")), (std::vector<std::string>{"x", "sub", "again"}));
    EXPECT_TRUE(h.children(h.indexOf(u"sub")).empty());
    EXPECT_TRUE(h.children(h.indexOf(u"again")).empty());
    // The dummy, dir, x, sub and again. Here again keeps a record of its own although it names
    // dir's cluster, unlike two sets side by side in one directory.
    EXPECT_EQ(h.parser.records.size(), 5u);
}

TEST(ExFatWalk, ClusterNumbersOutsideTheVolumeAreNotRead) {
    VolumeBuilder v{16};
    // With 16 clusters the valid numbers are 2 to 17. The first folder starts far above them and
    // the second just below, where subtracting 2 to get an offset would wrap around.
    v.directory({2}, entries({entrySet(u"far", folderFields(), at(0xFFFFFFF0u, 512, 1)),
                              entrySet(u"one", folderFields(), at(1, 512, 3)),
                              entrySet(u"chain", folderFields(), at(3, 8 * 512, 1))}));
    v.directory({3}, entrySet(u"in3", FileFields{}, at(9, 1)));
    v.setFat(3, 0x7FFFFFFF);  // the chain leaves the volume
    Harness h{v.bytes()};
    ASSERT_EQ(h.scan(), wizard::ExFatScanEnd::Done);
    // A folder whose cluster cannot be read is still listed; it merely stays empty.
    EXPECT_EQ(h.firstLevel(), (std::vector<std::string>{"far", "one", "chain"}));
    EXPECT_EQ(h.children(h.indexOf(u"chain")), std::vector<std::string>{"in3"});
    EXPECT_EQ(h.parser.records.size(), 5u);
}

TEST(ExFatWalk, TheHeapEndsWhereTheBootSectorSaysNotAtTheRoundedSizeText) {
    VolumeBuilder v{16};  // clusters 2 to 17, less than 1 MiB in all: the size text says 0 MiB
    v.directory({2}, entrySet(u"last", folderFields(), at(17, 512, 1)));
    v.directory({17}, entrySet(u"in the last cluster", FileFields{}, at(16, 1)));
    // The harness would round the size up to 1 MiB by itself, so the text "0" is passed in
    // explicitly.
    Harness h{v.bytes(), "0"};
    ASSERT_EQ(h.scan(), wizard::ExFatScanEnd::Done);
    EXPECT_EQ(h.children(h.indexOf(u"last")), std::vector<std::string>{"in the last cluster"});
    // The limit is exclusive: numbering starts at 2, so 16 clusters end at 17 and the limit is 16
    // + 2 = 18.
    EXPECT_EQ(h.parser.clusterLimit(), 18u);
}

TEST(ExFatWalk, AContiguousDirectoryEndsAtItsFirstUnreadableCluster) {
    VolumeBuilder v{16};
    // A data length of 2^40 bytes: the run leaves the image after a few clusters.
    v.directory({2}, entrySet(u"huge", folderFields(), StreamFields{.flags = 3, .validDataLength = 1ull << 40,
                                                                    .firstCluster = 15}));
    v.directory({15}, entrySet(u"a", FileFields{}, at(9, 1)));
    v.directory({16}, entrySet(u"b", FileFields{}, at(9, 1)));
    v.directory({17}, entrySet(u"c", FileFields{}, at(9, 1)));
    Bytes disk = v.bytes();
    // Cluster 17 occupies the last 512 bytes, so the cut removes exactly that cluster and its file
    // c. It comes after the directories are written, because directory needs the full buffer.
    disk.resize(disk.size() - 512);  // cluster 17 is not in the image
    Harness h{disk};
    // The steps of a scan are run by hand here, so that a false volume size and cluster count can
    // be put in between them.
    h.parser.AttachReader(h.reader.get());
    // Larger than the directory's 2^40 bytes, so the volume size does not end the run either.
    h.parser.volumeBytes = 1ull << 50;
    ASSERT_TRUE(h.parser.ReadBootSector());
    h.parser.clusterCount = 0xFFFFFFF0u;  // a damaged count: the image's end still ends the run
    h.parser.recordCopy = h.parser.ParseRootDirectory();
    h.parser.LinkEntryTree();
    EXPECT_EQ(h.children(h.indexOf(u"huge")), (std::vector<std::string>{"a", "b"}));
    // 2^40 bytes are 2^31 clusters of 512 bytes. A small read count shows that the run stops at
    // the first failed read instead of trying the rest.
    EXPECT_LT(h.reader->readCount, 64u);
}

TEST(ExFatWalk, DeepNestingNeedsNoDeepRecursion) {
    constexpr std::uint32_t kDepth = 20000;
    // The last folder names cluster kDepth + 2, which the spare clusters keep inside the heap. It
    // is all zeros and so reads as an empty directory.
    VolumeBuilder v{kDepth + 4};
    for (std::uint32_t k = 0; k < kDepth; ++k)
        v.directory({2 + k}, entrySet(u"d", folderFields(), at(3 + k, 512)));
    Harness h{v.bytes()};
    ASSERT_EQ(h.scan(), wizard::ExFatScanEnd::Done);
    EXPECT_EQ(h.parser.records.size(), kDepth + 1);
    // Each folder is the single child of the one before it. The last record has index 20000 and
    // its parent 19999, so the chain of parents is as long as the nesting.
    EXPECT_EQ(h.parser.records.back().parentIndex, kDepth - 1);
}

TEST(ExFatWalk, StopEndsTheWalk) {
    VolumeBuilder v{16};
    v.directory({2}, entrySet(u"a", FileFields{}, at(3, 1)));
    Harness h{v.bytes()};
    // Set before the scan starts, so scan must not clear it. Even the dummy record is then
    // missing.
    h.parser.stopRequested = true;
    h.scan();
    EXPECT_TRUE(h.parser.records.empty());
}

// --- links and the tree -------------------------------------------------------------------------

TEST(ExFatLinks, ChildrenInIndexOrderAndANameLikeTheRootsIsStillListed) {
    VolumeBuilder v{16};
    v.directory({2}, entries({entrySet(u"d", folderFields(), at(3, 512)), entrySet(u"b", FileFields{}, at(9, 1))}));
    v.directory({3}, entries({entrySet(u"DUMMY ENTRY", FileFields{}, at(9, 1)), entrySet(u"after", FileFields{}, at(9, 1))}));
    Harness h{v.bytes()};
    ASSERT_EQ(h.scan(), wizard::ExFatScanEnd::Done);
    EXPECT_EQ(h.children(0), (std::vector<std::string>{"d", "b"}));
    // The dummy is recognised by its index and not by its name, so a file with the same name keeps
    // its place among the children.
    EXPECT_EQ(h.children(h.indexOf(u"d")), (std::vector<std::string>{"DUMMY ENTRY", "after"}));
    // Linking again, or appending a linked record, changes nothing.
    h.parser.AppendChild(2);
    // Record 0 is its own parent, so really appending it would make the root its own child.
    h.parser.AppendChild(0);
    h.parser.LinkEntryTree();
    // Harness::children gives up after about ten thousand names, so a list linked into a loop
    // fails this comparison instead of hanging the test.
    EXPECT_EQ(h.children(h.indexOf(u"d")), (std::vector<std::string>{"DUMMY ENTRY", "after"}));
}

TEST(ExFatTree, DeletedRootSetsAreRedAndFoldersExpanded) {
    VolumeBuilder v{16};
    FileFields gone;
    gone.deleted = true;
    StreamFields goneStream = at(9, 1);
    // The stream entry has its own deleted mark, so here the whole set is deleted. The folder
    // below has a deleted file entry with a live stream entry, and is red all the same.
    goneStream.deleted = true;
    v.directory({2}, entries({entrySet(u"live", FileFields{}, at(9, 1)), entrySet(u"gone", gone, goneStream),
                              entrySet(u"folder", folderFields(0x10, true), at(3, 512)),
                              entrySet(u"root file", FileFields{}, at(9, 1))}));
    v.directory({3}, entrySet(u"inside", gone, goneStream));
    Harness h{v.bytes()};
    ASSERT_EQ(h.scan(), wizard::ExFatScanEnd::Done);
    EXPECT_EQ(h.firstLevel(), (std::vector<std::string>{"live", "gone", "folder", "root file"}));
    EXPECT_EQ(h.tree.itemTextColor(h.item("live")), controls::TextColor{});
    EXPECT_EQ(h.tree.itemTextColor(h.item("gone")), controls::kDeletedEntryColor);
    EXPECT_EQ(h.tree.itemTextColor(h.item("folder")), controls::kDeletedEntryColor);
    EXPECT_TRUE(h.parser.records[h.indexOf(u"gone")].isDeleted());
    EXPECT_TRUE(h.tree.isExpanded(h.tree.rootItem()));
    // The status line counts every record.
    const std::vector<std::string> lines = h.status.lines();
    ASSERT_GE(lines.size(), h.parser.records.size());
    // Each record, the dummy included, adds one line after this one. With six records the heading
    // is seventh from the end and the last line counts to 5, as numbering starts at 0.
    EXPECT_EQ(lines[lines.size() - h.parser.records.size() - 1], "creating tree Structure...");
    EXPECT_EQ(lines.back(), "filling entry =" + std::to_string(h.parser.records.size() - 1) + " in tree ");
}

}  // namespace
}  // namespace dh::filesystems::exfat
