// The advanced exFAT scan on small volumes built in memory: the searches for the FAT and the
// heap with their maxima and chunks, the tests a found entry set must pass, the records built
// from the hits (root, orphan folder, sets a walk has reached), and the worker without a heap.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "controls/xhtml_tree.h"
#include "exfat_builders.h"
#include "exfat_harness.h"
#include "filesystems/common/name_text.h"
#include "filesystems/exfat/exfat_parser.h"
#include "wizard/exfat_scan_worker.h"

namespace dh::filesystems::exfat {
namespace {

// Lays directory entries of 32 bytes one after another from byte offset at. Nothing checks the
// bounds: the disk must be large enough and each entry at least 32 bytes long.
void put(Bytes& disk, std::uint64_t at, const std::vector<Bytes>& entries) {
    for (std::size_t n = 0; n < entries.size(); ++n) std::memcpy(disk.data() + at + n * 32, entries[n].data(), 32);
}

// Writes only the listed bytes and leaves the rest of the sector as it was, zero on a new disk.
// The offset need not be the start of a sector, which the near-miss below relies on.
void fillSector(Bytes& disk, std::uint64_t at, std::initializer_list<std::uint8_t> first8) {
    std::size_t k = 0;
    for (const std::uint8_t b : first8) disk[at + k++] = std::byte{b};
}

// --- the searches ---------------------------------------------------------------------------

struct SearchCase {
    // The same max goes to both searches; the two counts say how many of the planted sectors each
    // must return.
    const char* name;
    std::int64_t max;
    std::size_t fatFound;   // of five FAT starts
    std::size_t heapFound;  // of five filled sectors
};

class Searches : public ::testing::TestWithParam<SearchCase> {};

// FAT starts lie in sectors 3, 7, 11, 15 and 19, filled sectors in 5, 9, 13, 17 and 21. The two
// patterns differ only in their first byte, so this also shows that neither search takes the
// other's sectors.
TEST_P(Searches, TheFatSearchStopsAtMaxAndTheHeapSearchAtMaxPlusOne) {
    Bytes disk(64 * 512);
    for (int i = 0; i < 5; ++i) {
        // The first two entries of an exFAT FAT, 0xFFFFFFF8 and 0xFFFFFFFF, as they lie on disk in
        // little-endian order.
        fillSector(disk, (3 + 4 * i) * 512, {0xF8, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
        fillSector(disk, (5 + 4 * i) * 512, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    }
    // Neither pattern: seven bytes of it, or the pattern past the sector's start.
    fillSector(disk, 40 * 512, {0xF8, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00});
    // One byte late: the sector starts with 0x00, so eight bytes of 0xFF further on must not
    // count.
    fillSector(disk, 41 * 512 + 1, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    Harness h{disk};
    h.attachWholeDisk();
    const SearchCase& c = GetParam();
    std::vector<std::int64_t> fats, heaps;
    // Results are byte offsets in disk order: with three FATs expected, 1536, 3584 and 5632.
    for (std::size_t i = 0; i < c.fatFound; ++i) fats.push_back((3 + 4 * static_cast<std::int64_t>(i)) * 512);
    for (std::size_t i = 0; i < c.heapFound; ++i) heaps.push_back((5 + 4 * static_cast<std::int64_t>(i)) * 512);
    EXPECT_EQ(h.parser.ScanForFatTables(c.max), fats);
    EXPECT_EQ(h.parser.ScanForHeapOffsets(c.max), heaps);
}

// "Four" lets the heap search reach all five sectors through its extra one, "Ten" runs out of
// sectors before reaching max, and "Zero" finds no FAT but still one heap.
INSTANTIATE_TEST_SUITE_P(Maxima, Searches,
                         ::testing::Values(SearchCase{"One", 1, 1, 2}, SearchCase{"Three", 3, 3, 4},
                                           SearchCase{"Four", 4, 4, 5}, SearchCase{"Ten", 10, 5, 5},
                                           SearchCase{"Zero", 0, 0, 1}),
                         [](const auto& p) { return std::string{p.param.name}; });

TEST(ExFatSearches, AVolumeOf25MiBIsSearchedInThreeChunksTheLastOnePartly) {
    Bytes disk(25u << 20);
    // The pattern lies in the last, short chunk, 4 MiB and 512 bytes into it, so the result is
    // right only if the chunk's start is added to the position within it.
    fillSector(disk, (24u << 20) + 512, {0xF8, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    Harness h{std::move(disk)};
    h.attachWholeDisk();
    std::vector<std::pair<std::uint64_t, std::size_t>> reads;
    // Records the offset and length of the reads, so that the chunking is checked and not just the
    // result.
    h.reader->onRead = [&](std::uint64_t at, std::size_t n) { reads.emplace_back(at, n); };
    EXPECT_EQ(h.parser.ScanForFatTables(3), (std::vector<std::int64_t>{(24 << 20) + 512}));
    // The last read asks for the 5 MiB that are left, not for a full 10 MiB reaching past the end.
    EXPECT_EQ(reads, (std::vector<std::pair<std::uint64_t, std::size_t>>{
                         {0, 10u << 20}, {10u << 20, 10u << 20}, {20u << 20, 5u << 20}}));
    EXPECT_EQ(h.status.lines().back(), "found fat entry  1 ");
}

// --- the tests of a found set -------------------------------------------------------------------

struct HitCase {
    // One change to an otherwise valid set, and whether the scan must still accept it. In the
    // vector, index 0 is the file entry, 1 the stream entry, 2 and 3 the names.
    const char* name;
    std::function<void(std::vector<Bytes>&)> mutate;  // on file, stream, names (NameLength 20)
    bool isHit;
};

class EntrySetTests : public ::testing::TestWithParam<HitCase> {};

TEST_P(EntrySetTests, OneSetInAClusterOfItsOwn) {
    FileFields f;
    StreamFields s{.flags = 1, .validDataLength = 100, .firstCluster = 9};
    // 20 characters at 15 per name entry need two name entries, which makes four entries in all.
    std::vector<Bytes> set = entrySet(u"twenty character nam", f, s);
    ASSERT_EQ(set.size(), 4u);
    GetParam().mutate(set);
    Bytes disk(32 * 512);
    // The set starts in the third slot of sector 5, away from the cluster's start, so the scan has
    // to look at slots and not only at cluster starts.
    put(disk, 5 * 512 + 64, set);
    Harness h{disk};
    h.attachWholeDisk();
    h.parser.SetClusterShift(0);
    h.parser.DeepScanEntrySets();
    // A hit is the byte offset of the set's file entry, here 2560 + 64 = 2624.
    EXPECT_EQ(h.parser.hitList, GetParam().isHit ? std::vector<std::uint64_t>{5 * 512 + 64} : std::vector<std::uint64_t>{});
}

// Makes a mutation that overwrites one byte: entry index in the set, offset within that entry, new
// value. It captures by copy, since the parameters are gone when the test runs it.
auto byteAt(std::size_t entry, std::size_t at, std::uint8_t value) {
    return [=](std::vector<Bytes>& set) { set[entry][at] = std::byte{value}; };
}

// The name length is tested against the name entries present: 31 characters need three and fail,
// 16 need two and pass. Some rows set the top byte of a wider field, such as byte 7 of the word at
// 6 or byte 19 of the four bytes at 16, to show that the whole field is tested. The rows expecting
// true matter as much: they keep the tests from becoming stricter than intended.
INSTANTIATE_TEST_SUITE_P(
    Table, EntrySetTests,
    ::testing::Values(
        HitCase{"FileWithTwoNameEntries", [](std::vector<Bytes>&) {}, true},
        HitCase{"NameLength31WantsThreeNameEntries", byteAt(1, 3, 31), false},
        HitCase{"NameLength0", byteAt(1, 3, 0), false},
        HitCase{"NameLength16WantsTwo", byteAt(1, 3, 16), true},
        HitCase{"Attributes14", byteAt(0, 4, 0x14), false},
        HitCase{"Attributes16", byteAt(0, 4, 0x16), false},
        HitCase{"Attributes00", byteAt(0, 4, 0x00), false},
        HitCase{"Attributes21", byteAt(0, 4, 0x21), false},
        HitCase{"Directory10", byteAt(0, 4, 0x10), true},
        HitCase{"Directory15", byteAt(0, 4, 0x15), true},
        HitCase{"Directory30", byteAt(0, 4, 0x30), true},
        HitCase{"AttributeHighByteSet", byteAt(0, 5, 0x01), true},
        HitCase{"WordAt6", byteAt(0, 7, 0x01), false},
        HitCase{"ByteAt25", byteAt(0, 25, 0x01), false},
        HitCase{"ByteAt24IsFree", byteAt(0, 24, 0x01), true},
        HitCase{"DeletedSet",
                [](std::vector<Bytes>& set) {
                    // A deleted set has bit 0x80 cleared in its type bytes: 0x85, 0xC0 and 0xC1
                    // become 0x05, 0x40 and 0x41. The scan must accept these as well.
                    set[0][0] = std::byte{0x05};
                    set[1][0] = std::byte{0x40};
                    set[2][0] = set[3][0] = std::byte{0x41};
                },
                true},
        HitCase{"NoStreamEntry", byteAt(1, 0, 0xC1), false},
        HitCase{"StreamFlags3", byteAt(1, 1, 3), true},
        HitCase{"StreamFlags2", byteAt(1, 1, 2), false},
        HitCase{"StreamFlags0", byteAt(1, 1, 0), false},
        HitCase{"StreamByte2", byteAt(1, 2, 1), false},
        HitCase{"StreamWordAt6", byteAt(1, 6, 1), false},
        HitCase{"StreamU32At16", byteAt(1, 19, 1), false},
        HitCase{"SecondNameIsAStream", byteAt(3, 0, 0xC0), false},
        HitCase{"NameFlags3", byteAt(2, 1, 3), true},
        HitCase{"NameFlags4", byteAt(3, 1, 4), false}),
    [](const auto& p) { return std::string{p.param.name}; });

TEST(ExFatDeepScan, AFailedTestGoesOnAfterTheEntryAtWhichItFailed) {
    // A file entry whose next entry is the start of a full set: the set's file entry is where
    // the first one failed, so it is not examined; the set after them is.
    StreamFields s{.flags = 1, .validDataLength = 1, .firstCluster = 9};
    // Slot 0 holds the lone file entry, slots 1 to 3 the set "a", slots 4 to 6 the set "b".
    std::vector<Bytes> cluster{fileEntry(FileFields{})};
    for (const auto& set : {entrySet(u"a", FileFields{}, s), entrySet(u"b", FileFields{}, s)})
        cluster.insert(cluster.end(), set.begin(), set.end());
    Bytes disk(16 * 512);
    put(disk, 2 * 512, cluster);
    Harness h{disk};
    h.attachWholeDisk();
    h.parser.SetClusterShift(0);
    h.parser.DeepScanEntrySets();
    // The lone entry wants a stream entry in slot 1 and finds a file entry. The scan goes on at
    // slot 2, passes over the rest of "a" and hits "b" at 1024 + 4 * 32 = 1152.
    EXPECT_EQ(h.parser.hitList, (std::vector<std::uint64_t>{2 * 512 + 4 * 32}));
    EXPECT_EQ(h.status.lines().back(), "found Entry 1 ");
}

TEST(ExFatDeepScan, ASetRunningIntoTheNextClusterIsTestedOnTheBytesThatFollow) {
    StreamFields s{.flags = 1, .validDataLength = 1, .firstCluster = 9};
    Bytes disk(16 * 512);
    // The set's file and stream entries in the last two slots of cluster 3, its names after.
    put(disk, 4 * 512 - 64, entrySet(u"a name of twenty one", FileFields{}, s));
    // The next set starts after the last name entry.
    put(disk, 4 * 512 + 64, entrySet(u"b", FileFields{}, s));
    Harness h{disk};
    h.attachWholeDisk();
    h.parser.SetClusterShift(0);
    h.parser.DeepScanEntrySets();
    // The first set spans 1984 to 2112 across the boundary at 2048. The second hit, at 2112, shows
    // that the scan goes on after the set's last name entry.
    EXPECT_EQ(h.parser.hitList, (std::vector<std::uint64_t>{4 * 512 - 64, 4 * 512 + 64}));
}

TEST(ExFatDeepScan, TheLabelPositionIsTheLastLabelWithBytes24To31Zero) {
    Bytes disk(16 * 512);
    // A volume label entry in the second slot of its sector. It is valid, but the later one at
    // sector 6 must replace it.
    disk[3 * 512 + 32] = std::byte{0x83};
    disk[6 * 512 + 96] = std::byte{0x83};
    disk[8 * 512] = std::byte{0x83};
    // A non-zero byte within 24 to 31 disqualifies this label, although it is the last on the
    // disk. The position kept is therefore 3072 + 96 = 3168.
    disk[8 * 512 + 31] = std::byte{0x01};  // not a label of the root
    Harness h{disk};
    h.attachWholeDisk();
    h.parser.SetClusterShift(1);
    h.parser.DeepScanEntrySets();
    EXPECT_EQ(h.parser.labelPosition, 6u * 512 + 96);
}

struct ShiftCase {
    const char* name;
    std::uint8_t shift;
    std::uint32_t bytesPerCluster;
};

class ClusterShifts : public ::testing::TestWithParam<ShiftCase> {};

// A cluster has 512 << shift bytes, so shift 3 gives 4096. One empty sector is enough of a disk,
// as only the geometry fields are checked.
TEST_P(ClusterShifts, GiveTheUsersGeometry) {
    Harness h{Bytes(512)};
    h.attachWholeDisk();
    h.parser.SetClusterShift(GetParam().shift);
    // Expected for the refused shifts too, so this flag alone does not mean that the cluster size
    // is usable.
    EXPECT_TRUE(h.parser.userGeometry);
    EXPECT_EQ(h.parser.bytesPerSector, 512u);
    EXPECT_EQ(h.parser.bytesPerCluster, GetParam().bytesPerCluster);
}

// 16 is the largest shift accepted, 32 MiB. Anything above gives a size of 0, and 255 shows that
// the range is tested before shifting, since shifting a 32-bit value that far is undefined in C++.
INSTANTIATE_TEST_SUITE_P(Shifts, ClusterShifts,
                         ::testing::Values(ShiftCase{"Zero", 0, 512}, ShiftCase{"Three", 3, 4096},
                                           ShiftCase{"Eleven", 11, 1u << 20}, ShiftCase{"Sixteen", 16, 32u << 20},
                                           ShiftCase{"PastTheLargestCluster", 17, 0},
                                           ShiftCase{"Byte255", 255, 0}),
                         [](const auto& p) { return std::string{p.param.name}; });

// --- records from the hits ------------------------------------------------------------------------

// A volume of 1 KiB clusters without a boot sector: the FAT at 1 KiB, the heap at 4 KiB.
constexpr std::uint64_t kFat = 1024;
constexpr std::uint64_t kHeap = 4096;
// Cluster numbers start at 2, so cluster 5 is at 4096 + 3 * 1024 = 7168. A number below 2 would
// wrap around in the unsigned subtraction.
constexpr std::uint64_t clusterAt(std::uint32_t c) { return kHeap + (c - 2) * 1024ull; }

// Room for clusters 2 to 41. FAT entries start as zero, so a test has to link or end the chains
// that a walk is to follow.
struct Built {
    Bytes disk = Bytes(kHeap + 40 * 1024);
    // A FAT entry takes four bytes and is indexed by cluster number; 0xFFFFFFFF marks the last
    // cluster of a chain.
    void endChain(std::uint32_t c) { putU32(disk, kFat + 4 * c, 0xFFFFFFFF); }
};

// The order matters: the scan needs the cluster size, the build needs the hits and label position
// the scan leaves in the parser, and linking needs the finished records. The copy is taken between
// build and link, so it holds records without child links.
void scanAndBuild(Harness& h) {
    h.parser.SetClusterShift(1);
    h.parser.DeepScanEntrySets();
    h.parser.recordCopy = h.parser.BuildTreeFromScan(kHeap, kFat);
    h.parser.LinkEntryTree();
}

// Flags 3 set the "no FAT chain" bit, so the data counts as contiguous and these files need no FAT
// entries. The cluster numbers mainly keep the sets apart.
StreamFields data(std::uint32_t cluster, std::uint64_t bytes = 10) {
    return StreamFields{.flags = 3, .validDataLength = bytes, .firstCluster = cluster};
}

TEST(ExFatBuildTree, WithoutALabelTheFirstSetsClusterIsTheRootAndLaterSetsAreOrphans) {
    Built v;
    v.endChain(5);
    put(v.disk, clusterAt(5), entries({entrySet(u"first.txt", FileFields{}, data(20)),
                                       entrySet(u"second.txt", FileFields{}, data(21))}));
    // Past the root's cluster: no folder's walk reaches it.
    put(v.disk, clusterAt(9) + 64, entrySet(u"stray.txt", FileFields{}, data(22)));
    Harness h{v.disk};
    h.attachWholeDisk();
    scanAndBuild(h);
    // Two made-up records, then first.txt, second.txt and stray.txt.
    ASSERT_EQ(h.parser.records.size(), 5u);
    EXPECT_EQ(common::utf16ToUtf8(h.parser.records[0].name), "DUMMY ENTRY");
    EXPECT_EQ(common::utf16ToUtf8(h.parser.records[1].name), "ORPHAN ENTRY");
    // Both carry the first set's file entry fields; the orphan folder is a folder.
    EXPECT_EQ(h.parser.records[0].FileAttributes, 0x20);
    // The folder attribute replaces the file's 0x20, while the creation time checked next stays
    // that of the first set.
    EXPECT_EQ(h.parser.records[1].FileAttributes, 0x10);
    EXPECT_EQ(h.parser.records[1].CreateTimestamp, FileFields{}.created);
    // The orphan folder is itself a child of record 0 and comes before the files.
    EXPECT_EQ(h.children(0), (std::vector<std::string>{"ORPHAN ENTRY", "first.txt", "second.txt"}));
    EXPECT_EQ(h.children(1), (std::vector<std::string>{"stray.txt"}));
    EXPECT_TRUE(h.parser.hitList.empty()) << "the build consumes the hits";
    EXPECT_EQ(h.parser.recordCopy.size(), 5u);
    EXPECT_EQ(h.parser.recordCopy[0].firstChild, kNoRecord) << "the copy is taken before linking";
}

TEST(ExFatBuildTree, WithALabelSetsBeforeItAndWithinAClusterAreRootEntries) {
    Built v;
    put(v.disk, clusterAt(3), entrySet(u"before.txt", FileFields{}, data(20)));
    v.endChain(6);
    // The label marks cluster 6 as the root, at byte 8192 + 96 = 8288. The distances of the other
    // sets are counted from here.
    v.disk[clusterAt(6) + 96] = std::byte{0x83};
    put(v.disk, clusterAt(6) + 128, entrySet(u"in root.txt", FileFields{}, data(21)));
    put(v.disk, clusterAt(7) + 32, entrySet(u"one cluster on.txt", FileFields{}, data(22)));
    // 9472 lies 1184 bytes past the label, more than one cluster of 1024, so this set is an
    // orphan. The one at 9248 is only 960 bytes past it and still counts as a root entry.
    put(v.disk, clusterAt(7) + 256, entrySet(u"later.txt", FileFields{}, data(23)));
    Harness h{v.disk};
    h.attachWholeDisk();
    scanAndBuild(h);
    // The root's own cluster is walked when the first set is built; the sets before the label
    // and up to one cluster past it follow as root entries.
    EXPECT_EQ(h.children(0), (std::vector<std::string>{"ORPHAN ENTRY", "in root.txt", "before.txt",
                                                          "one cluster on.txt"}));
    EXPECT_EQ(h.children(1), (std::vector<std::string>{"later.txt"}));
}

TEST(ExFatBuildTree, ARootOfTwoClustersIsWalkedAlongTheFat) {
    Built v;
    // The root's clusters 5 and 12; a set runs from the end of 5 into 12, where no hit starts.
    putU32(v.disk, kFat + 4 * 5, 12);
    v.endChain(12);
    // Slot 0 is the label, which makes cluster 5 the root.
    std::vector<Bytes> root{Bytes(32)};
    root[0][0] = std::byte{0x83};
    // Twelve sets of three entries and the label make 37 slots, five more than the 32 of one
    // cluster. Set 10 takes slots 31 to 33 and so crosses into cluster 12.
    for (int i = 0; i < 12; ++i) {
        const auto set = entrySet(common::utf8ToUtf16("root " + std::to_string(i) + ".txt"), FileFields{}, data(20));
        root.insert(root.end(), set.begin(), set.end());
    }
    for (std::size_t slot = 0; slot < root.size(); ++slot) {
        // Slot 31 is the last of cluster 5 and slot 32 the first of cluster 12. The bytes directly
        // after cluster 5 stay zero, so only following the FAT can complete set 10.
        const std::uint64_t at = slot < 32 ? clusterAt(5) + slot * 32 : clusterAt(12) + (slot - 32) * 32;
        std::memcpy(v.disk.data() + at, root[slot].data(), 32);
    }
    Harness h{v.disk};
    h.attachWholeDisk();
    scanAndBuild(h);
    std::vector<std::string> expected{"ORPHAN ENTRY"};
    for (int i = 0; i < 12; ++i) expected.push_back("root " + std::to_string(i) + ".txt");
    EXPECT_EQ(h.children(0), expected);
    // Set 11 lies wholly in cluster 12, far past the label. It must not become an orphan, because
    // the root's walk has already reached it.
    EXPECT_TRUE(h.children(1).empty());
}

TEST(ExFatBuildTree, ASetAFolderWalkHasReachedIsNotBuiltAgain) {
    Built v;
    v.endChain(5);
    v.endChain(8);
    FileFields folder;
    folder.attributes = 0x10;
    // The folder's data is one contiguous cluster, number 8, which holds the two inner sets.
    put(v.disk, clusterAt(5), entries({entrySet(u"folder", folder, data(8, 1024)),
                                       entrySet(u"top.txt", FileFields{}, data(20))}));
    put(v.disk, clusterAt(8), entries({entrySet(u"inner.txt", FileFields{}, data(21)),
                                       entrySet(u"inner two.txt", FileFields{}, data(22))}));
    Harness h{v.disk};
    h.attachWholeDisk();
    scanAndBuild(h);
    // Two made-up records, two root entries and two inner files. The scan also hits the inner sets
    // on its own, and building them again would give eight.
    EXPECT_EQ(h.parser.records.size(), 6u);
    const std::uint32_t f = h.indexOf(u"folder");
    ASSERT_NE(f, kNoRecord);
    EXPECT_EQ(h.children(f), (std::vector<std::string>{"inner.txt", "inner two.txt"}));
    EXPECT_EQ(h.children(0), (std::vector<std::string>{"ORPHAN ENTRY", "folder", "top.txt"}));
    EXPECT_TRUE(h.children(1).empty());
}

TEST(ExFatBuildTree, AFolderWhoseChainWasWalkedGetsOneRecordMoreAndThatSetEndsItsWalk) {
    Built v;
    v.endChain(5);
    // Links cluster 8 to 9. The folders' stream flags are 1 here, without the "no FAT chain" bit,
    // so their walks depend on this entry.
    putU32(v.disk, kFat + 4 * 8, 9);
    v.endChain(9);
    FileFields folder;
    folder.attributes = 0x10;
    // Two folders naming one chain of two clusters: the second walk meets the first set
    // walked again and reads no further, in neither cluster.
    const StreamFields chain{.flags = 1, .validDataLength = 2048, .firstCluster = 8};
    put(v.disk, clusterAt(5), entries({entrySet(u"one", folder, chain), entrySet(u"two", folder, chain)}));
    put(v.disk, clusterAt(8), entries({entrySet(u"a.txt", FileFields{}, data(20)),
                                       entrySet(u"b.txt", FileFields{}, data(21))}));
    put(v.disk, clusterAt(9), entrySet(u"c.txt", FileFields{}, data(22)));
    Harness h{v.disk};
    h.attachWholeDisk();
    scanAndBuild(h);
    EXPECT_EQ(h.children(h.indexOf(u"one")), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
    // a.txt is recorded a second time under "two", and that repeated set stops the walk before
    // b.txt and before cluster 9.
    EXPECT_EQ(h.children(h.indexOf(u"two")), (std::vector<std::string>{"a.txt"}));
    // Two made-up records, two folders, three files and the repeated a.txt.
    EXPECT_EQ(h.parser.records.size(), 8u);
}

// --- the worker -------------------------------------------------------------------------------

TEST(ExFatAdvancedWorker, AnEmptyHeapListEndsWithATreeOfTheRootAlone) {
    Built v;
    v.endChain(5);
    put(v.disk, clusterAt(5), entrySet(u"first.txt", FileFields{}, data(20)));
    Harness h{v.disk};
    h.attachWholeDisk();
    // Filled in by hand in place of the candidate search, which this test does not run.
    h.parser.fatCandidates = {static_cast<std::int64_t>(kFat)};
    h.parser.heapCandidates.clear();
    // The arguments after the parser are the index of the FAT candidate, the cluster shift and the
    // index of the heap candidate. Index 0 has nothing to refer to in the empty heap list.
    wizard::ScanExFatAdvancedThread(h.parser, 0, 1, 0);
    EXPECT_TRUE(h.parser.records.empty());
    EXPECT_TRUE(h.parser.recordCopy.empty());
    ASSERT_EQ(h.tree.itemCount(), 1u) << "the root item alone";
    EXPECT_TRUE(h.tree.children(h.tree.rootItem()).empty());
    EXPECT_EQ(h.status.lines().back(), "Maintaining TreeStructure for Tree Control");
    // The build consumes the hits, so one left over shows that the scan ran and the build did not.
    EXPECT_EQ(h.parser.hitList.size(), 1u) << "the scan ran";
}

TEST(ExFatAdvancedWorker, TheChosenPairBuildsTheTreeAndSavesWithTheUsersHeap) {
    Built v;
    v.endChain(5);
    put(v.disk, clusterAt(5), entrySet(u"first.txt", FileFields{}, data(20, 700)));
    // Fills the whole cluster with a pattern although the file has 700 bytes, so saving too much
    // would show in the size. The values repeat only after 256 bytes.
    for (std::size_t k = 0; k < 1024; ++k) v.disk[clusterAt(20) + k] = std::byte(static_cast<std::uint8_t>(k * 3));
    Harness h{v.disk};
    h.attachWholeDisk();
    h.parser.fatCandidates = {static_cast<std::int64_t>(kFat)};
    // The first heap is a wrong one. Only index 1 leads to data at cluster 20, so a worker that
    // ignored the index would fail.
    h.parser.heapCandidates = {512, static_cast<std::int64_t>(kHeap)};
    h.parser.stopRequested = true;  // a Stop on the candidate page is not this scan's
    wizard::ScanExFatAdvancedThread(h.parser, 0, 1, 1);
    std::vector<std::string> top;
    for (const controls::TreeItem i : h.tree.children(h.tree.rootItem()))
        top.push_back(common::utf16ToUtf8(h.tree.GetItemText(i)));
    EXPECT_EQ(top, (std::vector<std::string>{"ORPHAN ENTRY", "first.txt"}));
    // Saving turns cluster numbers into positions through this offset, so the chosen heap must
    // remain in the parser after the scan.
    EXPECT_EQ(h.parser.heapByteOffset(), kHeap);
    EXPECT_EQ(h.parser.fatByteOffset, kFat);

    // The process id keeps test processes running at the same time from sharing one output file.
    const std::filesystem::path out = std::filesystem::temp_directory_path() /
                                      ("exfat-advanced-" + std::to_string(::getpid()) + ".bin");
    ASSERT_TRUE(h.parser.SaveFile(out, h.parser.records.at(h.indexOf(u"first.txt"))).complete);
    std::ifstream in{out, std::ios::binary};
    const std::string saved{std::istreambuf_iterator<char>{in}, {}};
    std::filesystem::remove(out);
    ASSERT_EQ(saved.size(), 700u);
    for (std::size_t k = 0; k < saved.size(); ++k)
        ASSERT_EQ(static_cast<std::uint8_t>(saved[k]), static_cast<std::uint8_t>(k * 3)) << k;
}

TEST(ExFatAdvancedWorker, TheCandidateSearchReturnsAtOnceWhenThePageIsGoing) {
    Bytes disk(64 * 512);
    fillSector(disk, 8 * 512, {0xF8, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    Harness h{disk};
    h.attachWholeDisk();
    // A maximum of 0 must be replaced before searching: a FAT search with a maximum of 0 finds
    // nothing, yet one candidate is expected below.
    std::int32_t maximum = 0;
    // Set before the call, so the worker sees it at its first look, which comes after the
    // searches. The returned lists stay empty, while the parser keeps what was found at 8 * 512 =
    // 4096.
    const std::atomic<bool> going{true};
    const wizard::ExFatCandidateLists lists = wizard::FindExFatCandidatesThread(h.parser, *h.reader, maximum, going);
    EXPECT_TRUE(lists.pageGoing);
    EXPECT_TRUE(lists.candidateItems.empty());
    EXPECT_TRUE(lists.message.empty());
    EXPECT_EQ(h.parser.fatCandidates, (std::vector<std::int64_t>{8 * 512})) << "the searches ran";
}

}  // namespace
}  // namespace dh::filesystems::exfat
