// The advanced FAT scans on bytes built in memory: the acceptance table row by row, where the
// FAT16 root directory is taken to lie, the search for FAT copies, and the records built
// from the deep scan's hits (long names, folders walked, orphans, the CrtTimeTenth refusal).
#include "filesystems/fat/fat_advanced.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "fat_builders.h"
#include "wizard/fat_scan_worker.h"

namespace dh::filesystems::fat {
namespace {

using test::fat::FatVolume;
using test::fat::named;
using test::fat::ParserOn;
using test::fat::putLe;
using test::fat::shortSlot;

platform::Bytes withByte(platform::Bytes slot, std::size_t at, std::uint8_t value) {
    slot[at] = std::byte{value};
    return slot;
}
// A short entry as Windows writes it: creation hundredths set.
platform::Bytes windowsSlot(std::string_view name11, std::uint8_t attr, std::uint32_t cluster, std::uint32_t size) {
    return withByte(shortSlot(name11, attr, cluster, size), 0x0D, 57);
}

// --- the acceptance table ----------------------------------------------------------------

struct SlotCase {
    const char* name;
    bool fat32;
    platform::Bytes slot;
    SlotVerdict expected;
};

void PrintTo(const SlotCase& c, std::ostream* os) { *os << c.name; }

constexpr std::uint32_t kClusters = 1000;

std::vector<SlotCase> slotCases() {
    const auto file = [](std::string_view n) { return windowsSlot(n, 0x20, 7, 100); };
    const auto dir = [](std::string_view n) { return windowsSlot(n, 0x10, 7, 0); };
    const auto lfn = [](std::uint8_t first, std::uint8_t second) {
        const std::u16string name = u"x";
        platform::Bytes s = test::fat::longNameSlots(name)[0];
        s[0] = std::byte{first};
        s[1] = std::byte{second};
        return s;
    };
    return {
        {"Fat16FileWithABracketFirst", false, file("[BRACKETTXT"), SlotVerdict::File},
        {"Fat32FileWithABracketFirst", true, file("[BRACKETTXT"), SlotVerdict::File},
        {"Fat16FileWithAHashFirst", false, file("#HASH   TXT"), SlotVerdict::Refused},
        {"Fat16FileWithALowerCaseSecond", false, file("Abc     TXT"), SlotVerdict::File},
        {"Fat16FileWithAnUnderscoreFirst", false, file("_UNDER  TXT"), SlotVerdict::Refused},
        {"Fat32FileWithAnUnderscoreFirst", true, file("_UNDER  TXT"), SlotVerdict::File},
        {"Fat16FileWithANonAsciiFirst", false, file("\x9aNICODE TXT"), SlotVerdict::Refused},
        {"Fat16FileWithAParenthesisSecond", false, file("A)      TXT"), SlotVerdict::File},
        {"Fat32FileWithAParenthesisSecond", true, file("A)      TXT"), SlotVerdict::Refused},
        {"Fat16FileOfAttribute26", false, windowsSlot("SYSTEM  DAT", 0x26, 7, 10), SlotVerdict::File},
        {"Fat32FileOfAttribute26", true, windowsSlot("SYSTEM  DAT", 0x26, 7, 10), SlotVerdict::Refused},
        {"Fat16FileWithNtRes18", false, withByte(file("LOWER   TXT"), 0x0C, 0x18), SlotVerdict::File},
        {"Fat16FileWithNtRes08", false, withByte(file("LOWER   TXT"), 0x0C, 0x08), SlotVerdict::Refused},
        {"Fat16FileOfClusterZero", false, windowsSlot("EMPTY   DAT", 0x20, 0, 0), SlotVerdict::File},
        {"Fat32FileOfClusterZero", true, windowsSlot("EMPTY   DAT", 0x20, 0, 0), SlotVerdict::Refused},
        {"Fat32FileOfSizeZero", true, windowsSlot("EMPTY   DAT", 0x20, 7, 0), SlotVerdict::Refused},
        {"Fat16FileOfClusterBeyondTheVolume", false, windowsSlot("FAR     DAT", 0x20, kClusters, 5), SlotVerdict::Refused},
        {"Fat16FileWithCrtTimeTenthZero", false, shortSlot("EVEN    TXT", 0x20, 7, 100), SlotVerdict::File},
        {"Fat32FileWithCrtTimeTenthZero", true, shortSlot("EVEN    TXT", 0x20, 7, 100), SlotVerdict::Refused},
        {"Fat32FolderWithCrtTimeTenthZero", true, shortSlot("EVEN       ", 0x10, 7, 0), SlotVerdict::Refused},
        {"Fat16FileWithDayZero", false, withByte(withByte(file("NODAY   TXT"), 0x18, 0x60), 0x19, 0x57),
         SlotVerdict::Refused},
        {"Fat16FileWithMonth13", false, withByte(withByte(file("MONTH   TXT"), 0x10, 0xA1), 0x11, 0x57),
         SlotVerdict::Refused},
        {"Fat16FileWithMinute60", false, withByte(withByte(file("MINUTE  TXT"), 0x16, 0x80), 0x17, 0x07),
         SlotVerdict::Refused},
        {"Fat16FolderWithDollarFirst", false, dir("$RECYCLEBIN"), SlotVerdict::Directory},
        {"Fat16FileWithDollarFirst", false, file("$IAB12CDTXT"), SlotVerdict::Refused},
        {"Fat16FolderWithASize", false, windowsSlot("SIZED      ", 0x10, 7, 10), SlotVerdict::Refused},
        {"Fat16DeletedFolderOfAnyClusterAndSize", false, withByte(windowsSlot("XOLD       ", 0x10, 0, 10), 0, 0xE5),
         SlotVerdict::Directory},
        {"Fat32DeletedFolderOfClusterZero", true, withByte(windowsSlot("XOLD       ", 0x10, 0, 10), 0, 0xE5),
         SlotVerdict::Refused},
        {"Fat32DeletedFolderWithASize", true, withByte(windowsSlot("XOLD       ", 0x10, 7, 10), 0, 0xE5),
         SlotVerdict::Directory},
        {"FolderOfAttribute13", false, windowsSlot("HIDDEN     ", 0x13, 7, 0), SlotVerdict::Refused},
        {"FolderOfAttribute30", true, windowsSlot("ARCHIVED   ", 0x30, 7, 0), SlotVerdict::Directory},
        {"VolumeLabel", false, windowsSlot("LABEL      ", 0x08, 0, 0), SlotVerdict::Refused},
        {"Fat16LongNameSlot", false, lfn(0x41, 'a'), SlotVerdict::LongName},
        {"Fat16LongNameWithAComma", false, lfn(0x41, ','), SlotVerdict::Refused},
        {"Fat32LongNameWithAComma", true, lfn(0x41, ','), SlotVerdict::LongName},
        {"Fat16LongNameWithAnUnderscore", false, lfn(0x41, '_'), SlotVerdict::LongName},
        {"Fat16DeletedLongNameWithAnUnderscore", false, lfn(0xE5, '_'), SlotVerdict::Refused},
        {"LongNameWithByte12Set", true, withByte(lfn(0x41, 'a'), 12, 1), SlotVerdict::Refused},
        {"LongNameWithByte26Set", false, withByte(lfn(0x41, 'a'), 26, 1), SlotVerdict::Refused},
    };
}

class AcceptanceTable : public ::testing::TestWithParam<SlotCase> {};

TEST_P(AcceptanceTable, ClassifiesTheSlot) {
    const SlotCase& c = GetParam();
    EXPECT_EQ(classifySlot(c.fat32 ? kFat32Variant : kFat16Variant, c.slot, kClusters), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Slots, AcceptanceTable, ::testing::ValuesIn(slotCases()),
                         [](const auto& c) { return std::string{c.param.name}; });

TEST(RootStartSlot, IsALabelOrTheRecycleBinFolderWithAZeroByte28) {
    EXPECT_TRUE(isRootStartSlot(shortSlot("FAT32FIX   ", 0x08, 0, 0)));
    EXPECT_TRUE(isRootStartSlot(shortSlot("$RECYCLEBIN", 0x16, 9, 0)));
    EXPECT_FALSE(isRootStartSlot(shortSlot("README  TXT", 0x20, 9, 0)));
    EXPECT_FALSE(isRootStartSlot(shortSlot("#LABEL     ", 0x08, 0, 0)));
    EXPECT_FALSE(isRootStartSlot(withByte(shortSlot("FAT32FIX   ", 0x08, 0, 0), 28, 1)));
}

// --- where the FAT16 root directory lies -------------------------------------------------

struct PlacementCase {
    const char* name;
    std::uint64_t offset;
    std::uint32_t clusters;
    std::vector<std::uint64_t> candidates;
    std::uint64_t copyBytes, rootOffset;
};

void PrintTo(const PlacementCase& c, std::ostream* os) { *os << c.name; }

class Fat16Placement : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(Fat16Placement, GivesTheCopySizeAndTheRootOffset) {
    const PlacementCase& c = GetParam();
    const Fat16Class::FatPlacement p = Fat16Class::placeFat(c.offset, c.clusters, c.candidates);
    EXPECT_EQ(p.copyBytes, c.copyBytes);
    EXPECT_EQ(p.rootOffset, c.rootOffset);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Fat16Placement,
    ::testing::Values(
        // A lone candidate after 8 reserved sectors: two copies of floor(n / 256) + 1 sectors.
        PlacementCase{"LoneCandidateOf65000Clusters", 4096, 65000, {4096}, 254 * 512, 4096 + 1024 * 254},
        PlacementCase{"LoneCandidateOf65280Clusters", 4096, 65280, {4096}, 256 * 512, 4096 + 1024 * 256},
        // The copies as mkfs.fat lays them out (4 reserved sectors, 32-sector FATs).
        PlacementCase{"FirstOfTwoCopies", 2048, 8192, {2048, 18432}, 16384, 34816},
        PlacementCase{"SecondOfTwoCopies", 18432, 8192, {2048, 18432}, 16384, 34816},
        // A later candidate too far away to be the second copy (a FAT inside a file).
        PlacementCase{"CandidateOutOfReach", 4096, 8192, {4096, 4096 + 40 * 512}, 33 * 512, 4096 + 1024 * 33}),
    [](const auto& c) { return std::string{c.param.name}; });

// --- the candidate search ----------------------------------------------------------------

TEST(ScanForFatTables, StopsAtTheMaximumInVolumeOrder) {
    FatVolume v = FatVolume::fat16();
    // Three sectors that begin like a FAT16: the two copies and one further sector.
    const std::uint64_t copies[] = {v.fatOffset, v.fatOffset + 2 * 512, v.clusterAt(50)};
    for (const std::uint64_t at : copies) putLe(v.bytes, at, 0xFFFFFFF8, 4);
    ParserOn<Fat16Class> p{v.bytes};
    p.parser.AttachReader(&p.reader);
    p.parser.volumeBytes = v.bytes.size();
    EXPECT_EQ(p.parser.ScanForFatTables(2), (std::vector<std::uint64_t>{copies[0], copies[1]}));
    EXPECT_EQ(p.parser.ScanForFatTables(5), (std::vector<std::uint64_t>{copies[0], copies[1], copies[2]}));
}

// --- records from the hits ---------------------------------------------------------------

class Fat32Build : public ::testing::Test {
protected:
    void SetUp() override {
        v = FatVolume::fat32();
        // The root: a long name and its short entry, a folder, and a file created on an even
        // second (no hundredths).
        std::vector<platform::Bytes> root = named(u"Report Long Name.txt", windowsSlot("REPORT~1TXT", 0x20, 10, 100));
        root.push_back(windowsSlot("SUB        ", 0x10, 5, 0));
        root.push_back(shortSlot("EVEN    TXT", 0x20, 13, 100));
        v.putRoot(root);
        v.putFolder(5, 0, {windowsSlot("INSUB   TXT", 0x20, 11, 50)});
        v.chain({5});
        // A folder cluster no folder reaches, beyond the root's first cluster.
        v.putFolder(20, 9, {windowsSlot("STRAY   TXT", 0x20, 12, 30)});
        // A long name whose short entry the table refuses, then another entry further on.
        std::vector<platform::Bytes> lost = named(u"Lost name.txt", windowsSlot("#LOST   TXT", 0x20, 14, 30));
        lost.push_back(windowsSlot("OTHER   TXT", 0x20, 15, 30));
        v.put(v.clusterAt(30), lost);
    }
    // The candidate stage, then the advanced worker with one sector per cluster.
    void scan(bool withBootSector = true) {
        p = std::make_unique<ParserOn<Fat32Class>>(v.bytes);
        Fat32Class& parser = p->parser;
        parser.AttachReader(&p->reader);
        parser.volumeBytes = v.bytes.size();
        ASSERT_EQ(parser.ReadBootSector(), withBootSector);
        ASSERT_FALSE(parser.ScanForFatTables(3).empty());
        wizard::ScanFat32AdvancedThread(parser, 0, 1);
    }
    const FatEntryRecord* find(std::u16string_view name) {
        for (const FatEntryRecord& r : p->parser.records)
            if (r.name == name) return &r;
        return nullptr;
    }

    FatVolume v;
    std::unique_ptr<ParserOn<Fat32Class>> p;
};

TEST_F(Fat32Build, NamesWalksAndHangsOrphans) {
    scan();
    const auto& records = p->parser.records;
    ASSERT_GE(records.size(), 2u);
    EXPECT_EQ(records[0].name, kDummyEntryName);
    EXPECT_EQ(records[1].name, kOrphanEntryName);
    EXPECT_EQ(records[1].attr, 0x10);

    // The long name and its short entry in one window: one record, with the long name.
    const FatEntryRecord* report = find(u"Report Long Name.txt");
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(report->parentIndex, 0u);
    EXPECT_EQ(std::count_if(records.begin(), records.end(), [](const auto& r) { return r.firstCluster() == 10; }), 1);

    // Reached through its folder's walk first: it keeps that folder, and is recorded once.
    const FatEntryRecord* sub = find(u"SUB        ");
    const FatEntryRecord* inSub = find(u"INSUB.TXT");
    ASSERT_NE(sub, nullptr);
    ASSERT_NE(inSub, nullptr);
    EXPECT_EQ(inSub->parentIndex, sub->ownIndex);
    EXPECT_EQ(std::count_if(records.begin(), records.end(), [](const auto& r) { return r.firstCluster() == 11; }), 1);

    // Beyond the root's first cluster and reached by no walk: an orphan.
    const FatEntryRecord* stray = find(u"STRAY.TXT");
    ASSERT_NE(stray, nullptr);
    EXPECT_EQ(stray->parentIndex, 1u);

    // Created on an even second (CrtTimeTenth 0): the deep scan does not find it.
    EXPECT_EQ(find(u"EVEN.TXT"), nullptr);

    // A long name goes to the entry right after its slots only.
    EXPECT_EQ(find(u"Lost name.txt"), nullptr);
    EXPECT_NE(find(u"OTHER.TXT"), nullptr);

    EXPECT_EQ(p->parser.recordCopy.size(), records.size());
    EXPECT_TRUE(p->parser.recordedOffsets.empty());
}

TEST_F(Fat32Build, ASecondScanOnTheSameParserFindsTheSameRecords) {
    scan();
    std::vector<std::u16string> first;
    for (const auto& r : p->parser.records) first.push_back(r.name);
    wizard::ScanFat32AdvancedThread(p->parser, 0, 1);
    std::vector<std::u16string> second;
    for (const auto& r : p->parser.records) second.push_back(r.name);
    EXPECT_EQ(second, first);
}

TEST_F(Fat32Build, WithoutAParameterBlockTheLabelGivesTheDataStart) {
    std::vector<platform::Bytes> root{shortSlot("VOLUME     ", 0x08, 0, 0)};
    std::vector<platform::Bytes> rest = named(u"Report Long Name.txt", windowsSlot("REPORT~1TXT", 0x20, 10, 100));
    root.insert(root.end(), rest.begin(), rest.end());
    root.push_back(windowsSlot("SUB        ", 0x10, 5, 0));
    v.putRoot(root);
    std::fill(v.bytes.begin(), v.bytes.begin() + 512, std::byte{0});
    scan(false);
    EXPECT_EQ(p->parser.dataStart, v.dataStart);
    const FatEntryRecord* inSub = find(u"INSUB.TXT");
    ASSERT_NE(inSub, nullptr) << "the folder's cluster is found from the label's offset";
    EXPECT_NE(inSub->parentIndex, 1u);
}

}  // namespace
}  // namespace dh::filesystems::fat
