// The deep scan on disks built in memory: which sectors are recognised and listed, the skip
// behind a found volume, the start sector and the per-chunk end limit, progress, Stop, read
// failures, and the worker thread that carries it out with the page reached through the
// dispatcher.
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <future>
#include <optional>
#include <thread>

#include "partition_fixtures.h"
#include "storage/partitions/deep_scan_worker.h"
#include "storage/partitions/partition.h"

namespace dh::storage::partitions {
namespace {

using platform::Bytes;
using test::FatFields;
using test::MemoryDisk;

// Sizes are compared as text, spacing included: NTFS entries have three spaces before MB, the
// other kinds two. The ordinal counts listed volumes of all kinds from 0, while the number in
// "found NTFS 1..." counts NTFS volumes alone, from 1.
VolumeEntry V(std::string name, std::string ordinal, std::string size, std::int64_t start) {
    return {std::move(name), "", std::move(ordinal), std::move(size), start};
}

using Event = platform::RecordingProgress::Event;
// The first field tells a range event from a position event. Positions are thousandths of the
// disk's sectors, rounded down: sector 2048 of 8192 is reported as 250.
constexpr Event kRange{true, 0, 1000};
Event at(std::int64_t position) { return {false, position, 0}; }

// The page's seams with a hook each, so a test can act as the user does while a scan runs.
class HookedProgress final : public platform::ProgressSink {
public:
    void setRange(std::int64_t low, std::int64_t high) override { recorded.setRange(low, high); }
    // The event is recorded before the hook runs, so a position whose hook asks for a stop still
    // appears among the expected events.
    void setPosition(std::int64_t position) override {
        recorded.setPosition(position);
        if (onPosition) onPosition(position);
    }
    platform::RecordingProgress recorded;
    std::function<void(std::int64_t)> onPosition;
};

class HookedList final : public VolumeListSink {
public:
    // Each call notes its thread, so a test can prove where the page was changed. The hook comes
    // last, when the entry is already recorded.
    void appendRecord(const VolumeEntry& e) override {
        threads.push_back(std::this_thread::get_id());
        recorded.appendRecord(e);
        if (onAppend) onAppend(e);
    }
    void insertRowAtTop(const VolumeEntry& e) override {
        threads.push_back(std::this_thread::get_id());
        recorded.insertRowAtTop(e);
    }
    void setFilterEntriesEnabled(bool enabled) override {
        threads.push_back(std::this_thread::get_id());
        recorded.setFilterEntriesEnabled(enabled);
    }
    RecordingVolumeList recorded;
    std::function<void(const VolumeEntry&)> onAppend;
    std::vector<std::thread::id> threads;  // written on the page's thread only
};

// One complete set-up for a scan: shared state, recording sinks, disk and partition. The partition
// holds plain pointers to the sinks and the disk is built on `app` and `messages`, so both are
// declared last and thus destroyed first.
struct DeepWorld {
    // Without a dispatcher of its own a test gets the direct one. One that is passed in must
    // outlive this object, which keeps a reference to it.
    explicit DeepWorld(std::uint64_t diskSectors, platform::Dispatcher* d = nullptr)
        : dispatcher{d ? *d : direct} {
        app.initialise();
        disk = std::make_unique<MemoryDisk>(app, messages, diskSectors);
        disk->open("");
        partition = std::make_unique<Partition>(app, dispatcher);
        partition->ownerWindow = &progress;
        partition->statusLabel = &status;
        partition->ownerPage = &list;
    }
    // Runs the whole scan on the calling thread and returns its result: 1 for an ending without a
    // read error, whether complete, limited or stopped.
    std::uint32_t scan() { return partition->DeepScanVolumes(*disk); }

    SharedState app;
    platform::RecordingMessageSink messages;
    platform::DirectDispatcher direct;
    platform::Dispatcher& dispatcher;
    HookedProgress progress;
    platform::RecordingStatus status;
    HookedList list;
    std::unique_ptr<MemoryDisk> disk;
    std::unique_ptr<Partition> partition;
};

// One disk and the outcome expected of scanning it. An `end` of 0 means no limit, and a `progress`
// left empty means the events are not compared, which differs from expecting none.
struct DeepCase {
    const char* name;  // letters and digits only: becomes the test name
    std::uint64_t diskSectors;
    std::function<void(MemoryDisk&)> build;
    bool skip = false;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::vector<VolumeEntry> expected;  // in the order found
    std::vector<std::string> statuses;  // after "Scanning partition....."
    std::optional<std::vector<Event>> progress = std::nullopt;
    std::uint32_t result = 1;
    // googletest finds this by argument-dependent lookup and prints the case's name in place of
    // its raw bytes.
    friend void PrintTo(const DeepCase& c, std::ostream* os) { *os << c.name; }
};

class DeepScanTest : public ::testing::TestWithParam<DeepCase> {};

TEST_P(DeepScanTest, FindsTheVolumes) {
    const DeepCase& c = GetParam();
    DeepWorld w{c.diskSectors};
    c.build(*w.disk);
    // The options are read from the partition by the scan, so they are set before it starts.
    w.partition->skipFoundVolumes = c.skip ? 1 : 0;
    w.partition->deepStartSector = c.start;
    w.partition->deepEndSector = c.end;

    EXPECT_EQ(w.scan(), c.result);
    EXPECT_EQ(w.list.recorded.records(), c.expected);
    std::vector<std::string> statuses{"Scanning partition....."};
    statuses.insert(statuses.end(), c.statuses.begin(), c.statuses.end());
    // The list is compared whole, so it also proves that a scan which ends without a stop does not
    // add "Scanned Partitions"; the stop tests further down expect that line.
    EXPECT_EQ(w.status.lines(), statuses);
    if (c.progress) {
        EXPECT_EQ(w.progress.recorded.events(), *c.progress);
    }
    // The button comes back after every ending but a failed read.
    const std::vector<bool> filterStates =
        c.result == 1 ? std::vector<bool>{false, true} : std::vector<bool>{false};
    EXPECT_EQ(w.list.recorded.filterStates(), filterStates);
}

// Zero sectors per FAT in the boot sector is what makes the scan name it FAT32. The size comes
// from the 32-bit count: 4096 x 512 bytes is 2 MB, and 2,000,000 sectors give 976 MB, rounded
// down.
Bytes fat32(std::int32_t totalSectors) {
    return test::fatBootSector({.sectorsPerFat = 0, .totalSectors32 = totalSectors});
}

// The scan works in chunks of 2048 sectors (1 MiB), so a disk of 4096 sectors reports 500 and
// 1000. Volumes under 1 MiB are not listed: 2047 x 512 = 1,048,064 bytes falls 512 short. A small
// FAT volume still shows its status line, a small NTFS volume shows none.
INSTANTIATE_TEST_SUITE_P(Kinds, DeepScanTest, ::testing::Values(
    DeepCase{"NtfsBelowOneMiBAddsNothing", 4096,
        [](MemoryDisk& d) { d.put(2048, test::ntfsBootSector(2047)); },
        false, 0, 0, {}, {}, std::vector<Event>{kRange, at(500), at(1000)}},
    DeepCase{"NtfsOf100MiB", 4096,
        [](MemoryDisk& d) { d.put(2048, test::ntfsBootSector(204800)); },
        false, 0, 0, {V("NTFS", "0", "100   MB", 2048)}, {"found NTFS 1..."},
        std::vector<Event>{kRange, at(500), at(1000)}},
    DeepCase{"NtfsNeedsItsLetters", 4096,
        [](MemoryDisk& d) { d.put(100, test::ntfsBootSector(204800, 512, "MSDOS5.0")); },
        false, 0, 0, {}, {}},
    DeepCase{"NtfsNeeds512ByteSectors", 4096,
        [](MemoryDisk& d) { d.put(100, test::ntfsBootSector(204800, 4096)); },
        false, 0, 0, {}, {}},
    DeepCase{"Fat32SizeFromTotalSectors32", 4096,
        [](MemoryDisk& d) { d.put(100, fat32(2'000'000)); },
        false, 0, 0, {V("FAT32", "0", "976  MB", 100)}, {"found FAT 32..."}},
    DeepCase{"Fat16With128SectorsPerFat", 4096,
        [](MemoryDisk& d) {
            // The size comes from the 16-bit count here, 4096 sectors or 2 MB, and from the 32-bit
            // count in the next sector, 6144 sectors or 3 MB. Both FAT lengths, 128 and 256, are
            // taken as FAT16.
            d.put(100, test::fatBootSector({.jumpTarget = 0x76, .sectorsPerFat = 128, .totalSectors16 = 4096}));
            d.put(200, test::fatBootSector({.jumpTarget = 0x58, .sectorsPerFat = 256, .totalSectors32 = 6144}));
        },
        false, 0, 0, {V("FAT16", "0", "2  MB", 100), V("FAT16", "1", "3  MB", 200)},
        {"found FAT 16...", "found FAT 16..."}},
    DeepCase{"OtherSectorsPerFatIsUnknownAndNotListed", 4096,
        [](MemoryDisk& d) { d.put(100, test::fatBootSector({.sectorsPerFat = 239, .totalSectors16 = 20480})); },
        false, 0, 0, {}, {"found unknown..."}},
    DeepCase{"SmallFatShowsItsStatusOnly", 4096,
        [](MemoryDisk& d) { d.put(100, fat32(2047)); },
        false, 0, 0, {}, {"found FAT 32..."}},
    DeepCase{"ExFat", 4096,
        [](MemoryDisk& d) { d.put(100, test::exFatBootSector(4096)); },
        false, 0, 0, {V("FAT64", "0", "2  MB", 100)}, {"found FAT 64..."}},
    DeepCase{"HfsPlusHeaderAtSector2StartsAtZero", 4096,
        [](MemoryDisk& d) { d.put(2, test::hfsPlusHeader(4096, 256)); },
        false, 0, 0, {V("HFS+", "0", "1  MB", 0)}, {"found HFS+..."}},
    DeepCase{"HfsPlusHeaderInTheFirstTwoSectorsIsNoVolume", 4096,
        [](MemoryDisk& d) {
            // An HFS+ volume starts two sectors before its header, so these two would start at -2
            // and -1. Skipping is on: had either been taken for a volume of 1 MiB, the scan would
            // have jumped over the FAT32 volume at sector 3.
            d.put(0, test::hfsPlusHeader(4096, 256));
            d.put(1, test::hfsPlusHeader(4096, 256));
            d.put(3, fat32(4096));
        },
        true, 0, 0, {V("FAT32", "0", "2  MB", 3)}, {"found FAT 32..."}},
    DeepCase{"HfsPlusAtTheLimitIsListed", 4096,
        [](MemoryDisk& d) { d.put(1002, test::hfsPlusHeader(1'048'576, 20'971'519)); },
        false, 0, 0, {V("HFS+", "0", "20971519  MB", 1000)}, {"found HFS+..."}},
    DeepCase{"HfsPlusOverTheLimitIsNotListed", 4096,
        [](MemoryDisk& d) {
            // The two arguments multiplied give the volume's bytes, here 20,971,520 MiB, one more
            // than the largest size listed in the case above. The volume at 3000 is found because
            // skipping is off.
            d.put(1002, test::hfsPlusHeader(1'048'576, 20'971'520));
            d.put(3000, fat32(4096));
        },
        false, 0, 0, {V("FAT32", "0", "2  MB", 3000)}, {"found FAT 32..."}},
    DeepCase{"HfsPlusOverTheLimitIsSkippedAllTheSame", 4096,
        [](MemoryDisk& d) {
            // The size limit governs the listing, not the skip. The jump from sector 1000 goes far
            // past the disk's end, so sector 3000 is never tested and progress goes straight to
            // 1000, with no 500 between.
            d.put(1002, test::hfsPlusHeader(1'048'576, 20'971'520));
            d.put(3000, fat32(4096));
        },
        true, 0, 0, {}, {}, std::vector<Event>{kRange, at(1000)}},
    DeepCase{"RowsOfThreeKinds", 4096,
        [](MemoryDisk& d) {
            // The three volumes overlap, as each is 4096 sectors long and they start 100 apart.
            // With skipping off every sector is tested, so each is found. The HFS+ header at 302
            // gives the start 300.
            d.put(100, test::ntfsBootSector(4096));
            d.put(200, test::exFatBootSector(4096, 0x3C));
            d.put(302, test::hfsPlusHeader(512, 4096));
        },
        false, 0, 0,
        {V("NTFS", "0", "2   MB", 100), V("FAT64", "1", "2  MB", 200), V("HFS+", "2", "2  MB", 300)},
        {"found NTFS 1...", "found FAT 64...", "found HFS+..."}}),
    [](const auto& p) { return std::string{p.param.name}; });

// Volumes of every kind, each starting right behind the one before: FAT32 (its size is the
// whole volume), NTFS (its backup boot sector follows the sectors it counts), exFAT (the whole
// volume), HFS+ (counted from two sectors before its header), then FAT32 again.
void putAdjacentDisk(MemoryDisk& d) {
    // Each start depends on the exact length of the volume before it, so a skip that lands even
    // one sector too far misses the next volume. None of the starts after the first is on a
    // 2048-sector boundary.
    d.put(100, fat32(4096));                              // 100 .. 4195
    d.put(4196, test::ntfsBootSector(4096));              // 4196 .. 8292 with its backup
    // The backup looks just like a boot sector and would be listed as a second NTFS volume if the
    // skip covered only the 4096 sectors counted.
    d.put(4196 + 4096, test::ntfsBootSector(4096));
    d.put(8293, test::exFatBootSector(4096));             // 8293 .. 12388
    d.put(12389 + 2, test::hfsPlusHeader(4096, 512));     // 12389 .. 16484
    d.put(16485, fat32(4096));
}

// An NTFS volume at sector 100 of 1,000,000 sectors, its backup boot sector behind its last
// sector, and a small FAT32 volume right after that.
void putSkipDisk(MemoryDisk& d) {
    // 1,000,000 x 512 bytes is 488.28 MiB, listed as 488. The disk of 1,002,149 sectors leaves
    // exactly one chunk of 2048 behind the skip to sector 1,000,101, and 1,000,101 / 1,002,149
    // gives the position 997.
    d.put(100, test::ntfsBootSector(1'000'000));
    d.put(1'000'100, test::ntfsBootSector(1'000'000));
    d.put(1'000'101, fat32(4096));
}

INSTANTIATE_TEST_SUITE_P(Skip, DeepScanTest, ::testing::Values(
    // The next chunk starts at (100 + 1,000,000 + 1) x 512, not at a 1 MiB boundary, so the
    // backup is passed over and the FAT32 volume is the next chunk's first sector.
    DeepCase{"SkipContinuesBehindTheVolume", 1'002'149, putSkipDisk, true, 0, 0,
        {V("NTFS", "0", "488   MB", 100), V("FAT32", "1", "2  MB", 1'000'101)},
        {"found NTFS 1...", "found FAT 32..."},
        std::vector<Event>{kRange, at(997), at(1000)}},
    DeepCase{"WithoutSkipTheBackupIsListedToo", 1'002'149, putSkipDisk, false, 0, 0,
        {V("NTFS", "0", "488   MB", 100), V("NTFS", "1", "488   MB", 1'000'100), V("FAT32", "2", "2  MB", 1'000'101)},
        {"found NTFS 1...", "found NTFS 2...", "found FAT 32..."}},
    DeepCase{"SkipLandsOnTheNextVolumeWhateverTheKind", 24576, putAdjacentDisk, true, 0, 0,
        {V("FAT32", "0", "2  MB", 100), V("NTFS", "1", "2   MB", 4196), V("FAT64", "2", "2  MB", 8293),
         V("HFS+", "3", "2  MB", 12389), V("FAT32", "4", "2  MB", 16485)},
        {"found FAT 32...", "found NTFS 1...", "found FAT 64...", "found HFS+...", "found FAT 32..."}},
    DeepCase{"SkipPastTheDiskEndEndsTheScan", 4096,
        [](MemoryDisk& d) {
            d.put(2048, test::ntfsBootSector(204800));
            // Lies inside the NTFS volume, whose 204,800 sectors reach far past this disk of 4096.
            // The skip ends the scan before this sector is tested, and the position stops at 1000.
            d.put(2049, fat32(4096));
        },
        true, 0, 0, {V("NTFS", "0", "100   MB", 2048)}, {"found NTFS 1..."},
        std::vector<Event>{kRange, at(500), at(1000)}},
    DeepCase{"SmallVolumesAreNotSkipped", 4096,
        [](MemoryDisk& d) {
            // 2000 sectors are less than 1 MiB, so the volume is neither listed nor skipped and
            // the very next sector is still tested.
            d.put(100, test::ntfsBootSector(2000));
            d.put(101, fat32(4096));
        },
        true, 0, 0, {V("FAT32", "0", "2  MB", 101)}, {"found FAT 32..."}},
    DeepCase{"AnOverflowingSizeIsNeitherListedNorSkipped", 4096,
        [](MemoryDisk& d) {
            // 2^55 sectors x 512 bytes is 2^64, one more than 64 bits can hold; a wrapped product
            // would be 0. Sector 101 must be found, so no jump may be made from such a size.
            d.put(100, test::ntfsBootSector(0x0080'0000'0000'0000));
            d.put(101, fat32(4096));
        },
        true, 0, 0, {V("FAT32", "0", "2  MB", 101)}, {"found FAT 32..."}}),
    [](const auto& p) { return std::string{p.param.name}; });

// On 8192 sectors the chunks start at 0, 2048, 4096 and 6144, and hold two, two, one and no
// volumes. Sector 2148 is 2048 + 100, the first sector of the second chunk when a scan starts at
// 100.
void putRangeDisk(MemoryDisk& d) {
    d.put(50, fat32(4096));
    d.put(2000, fat32(4096));
    d.put(2148, fat32(4096));
    d.put(4000, fat32(4096));
    d.put(5000, fat32(4096));
}

// From start sector 100 the chunks begin at 100, 2148, 4196 and 6244, so the positions are 2148 /
// 8192 = 262, then 512 and 762, and the last chunk is cut at the disk's end for 1000. The volume
// at 50 lies before the start and is not found.
INSTANTIATE_TEST_SUITE_P(Range, DeepScanTest, ::testing::Values(
    DeepCase{"WholeDisk", 8192, putRangeDisk, false, 0, 0,
        {V("FAT32", "0", "2  MB", 50), V("FAT32", "1", "2  MB", 2000), V("FAT32", "2", "2  MB", 2148),
         V("FAT32", "3", "2  MB", 4000), V("FAT32", "4", "2  MB", 5000)},
        {"found FAT 32...", "found FAT 32...", "found FAT 32...", "found FAT 32...", "found FAT 32..."},
        std::vector<Event>{kRange, at(250), at(500), at(750), at(1000)}},
    // The count of sectors done starts at the start sector, and chunks follow from there.
    DeepCase{"StartSectorIsNotAligned", 8192, putRangeDisk, false, 100, 0,
        {V("FAT32", "0", "2  MB", 2000), V("FAT32", "1", "2  MB", 2148), V("FAT32", "2", "2  MB", 4000),
         V("FAT32", "3", "2  MB", 5000)},
        {"found FAT 32...", "found FAT 32...", "found FAT 32...", "found FAT 32..."},
        std::vector<Event>{kRange, at(262), at(512), at(762), at(1000)}},
    DeepCase{"EndSectorOneScansTheFirstChunkCompletely", 8192, putRangeDisk, false, 0, 1,
        {V("FAT32", "0", "2  MB", 50), V("FAT32", "1", "2  MB", 2000)},
        {"found FAT 32...", "found FAT 32..."},
        std::vector<Event>{kRange, at(250)}},
    // The limit is tested when a chunk starts: a chunk that starts at or before it is
    // scanned to its end.
    DeepCase{"EndLimitIsTestedPerChunk", 8192, putRangeDisk, false, 0, 2049,
        {V("FAT32", "0", "2  MB", 50), V("FAT32", "1", "2  MB", 2000), V("FAT32", "2", "2  MB", 2148),
         V("FAT32", "3", "2  MB", 4000)},
        {"found FAT 32...", "found FAT 32...", "found FAT 32...", "found FAT 32..."},
        std::vector<Event>{kRange, at(250), at(500)}},
    DeepCase{"EndAtAChunkStartScansThatChunk", 8192, putRangeDisk, false, 0, 2048,
        {V("FAT32", "0", "2  MB", 50), V("FAT32", "1", "2  MB", 2000), V("FAT32", "2", "2  MB", 2148),
         V("FAT32", "3", "2  MB", 4000)},
        {"found FAT 32...", "found FAT 32...", "found FAT 32...", "found FAT 32..."},
        std::vector<Event>{kRange, at(250), at(500)}},
    DeepCase{"StartAtTheDiskEndReadsNothing", 8192, putRangeDisk, false, 8192, 0,
        {}, {}, std::vector<Event>{kRange}},
    DeepCase{"StartBeyondTheDiskReadsNothing", 8192, putRangeDisk, false, 0xFFFF'FFFF'FFFF'FFFF, 0,
        {}, {}, std::vector<Event>{kRange}},
    // 2,058 sectors: the second chunk is the disk's last 10 sectors.
    DeepCase{"TheTailOfTheDiskIsScanned", 2058,
        [](MemoryDisk& d) { d.put(2050, fat32(4096)); },
        false, 0, 0, {V("FAT32", "0", "2  MB", 2050)}, {"found FAT 32..."},
        std::vector<Event>{kRange, at(995), at(1000)}},
    DeepCase{"UnreadableChunkEndsWithTheError", 8192,
        [](MemoryDisk& d) {
            putRangeDisk(d);
            // Sector 5000 is in the third chunk, 4096 to 6143. The read fails for the chunk as a
            // whole, so its position 750 is not reported, while the four volumes found before it
            // stay listed.
            d.markUnreadable(5000);
        },
        false, 0, 0,
        {V("FAT32", "0", "2  MB", 50), V("FAT32", "1", "2  MB", 2000), V("FAT32", "2", "2  MB", 2148),
         V("FAT32", "3", "2  MB", 4000)},
        {"found FAT 32...", "found FAT 32...", "found FAT 32...", "found FAT 32..."},
        std::vector<Event>{kRange, at(250), at(500)}, kSectorReadError}),
    [](const auto& p) { return std::string{p.param.name}; });

TEST(DeepScan, NothingIsReadWhenTheStartIsBeyondTheDisk) {
    DeepWorld w{8192};
    w.partition->deepStartSector = 8192;
    EXPECT_EQ(w.scan(), 1u);
    EXPECT_EQ(w.disk->reads(), 0);
}

TEST(DeepScan, TheChunkAfterTheEndLimitIsReadButNotScanned) {
    DeepWorld w{8192};
    putRangeDisk(*w.disk);
    w.partition->deepEndSector = 1;
    EXPECT_EQ(w.scan(), 1u);
    // The first chunk is read and scanned. The second, at sector 2048, is read before its start is
    // compared with the limit of 1, which ends the scan.
    EXPECT_EQ(w.disk->reads(), 2);
}

TEST(DeepScan, RowsAreInsertedNewestFirst) {
    DeepWorld w{4096};
    w.disk->put(100, fat32(4096));
    w.disk->put(2200, test::ntfsBootSector(4096));
    w.disk->put(3000, test::exFatBootSector(6144));
    EXPECT_EQ(w.scan(), 1u);
    const std::vector<VolumeEntry> found{V("FAT32", "0", "2  MB", 100), V("NTFS", "1", "2   MB", 2200),
                                         V("FAT64", "2", "3  MB", 3000)};
    EXPECT_EQ(w.list.recorded.records(), found);
    // The rows run opposite to the records because each row goes in at the top. The ordinals still
    // follow the order found, so the top row has the highest.
    EXPECT_EQ(w.list.recorded.rows(), (std::vector<VolumeEntry>{found[2], found[1], found[0]}));
}

TEST(DeepScan, StopIsSeenBeforeTheNextSector) {
    DeepWorld w{8192};
    putRangeDisk(*w.disk);
    w.disk->put(2048, fat32(4096));  // the first sector of the second chunk
    // The position 250 is reported once the first chunk is done, so the flag is up before sector
    // 2048 is tested, and the volume put there must stay unlisted.
    w.progress.onPosition = [&](std::int64_t) { w.partition->stopRequested = 1; };
    EXPECT_EQ(w.scan(), 1u);
    EXPECT_EQ(w.list.recorded.records(),
              (std::vector<VolumeEntry>{V("FAT32", "0", "2  MB", 50), V("FAT32", "1", "2  MB", 2000)}));
    EXPECT_EQ(w.status.last(), "Scanned Partitions");
    EXPECT_EQ(w.progress.recorded.events(), (std::vector<Event>{kRange, at(250)}));
    EXPECT_EQ(w.list.recorded.filterStates(), (std::vector<bool>{false, true}));
}

TEST(DeepScan, StopIsSeenRightAfterARecognisedVolume) {
    DeepWorld w{8192};
    w.disk->put(100, test::ntfsBootSector(4096));
    w.disk->put(101, fat32(4096));
    // The flag goes up while sector 100 is being listed. That volume keeps its entry and status
    // line, but sector 101 is no longer tested, and no position is reported as the chunk was not
    // completed.
    w.list.onAppend = [&](const VolumeEntry&) { w.partition->stopRequested = 1; };
    EXPECT_EQ(w.scan(), 1u);
    EXPECT_EQ(w.list.recorded.records(), (std::vector<VolumeEntry>{V("NTFS", "0", "2   MB", 100)}));
    EXPECT_EQ(w.status.lines(),
              (std::vector<std::string>{"Scanning partition.....", "found NTFS 1...", "Scanned Partitions"}));
    EXPECT_EQ(w.progress.recorded.events(), (std::vector<Event>{kRange}));
}

TEST(DeepScan, AStopFromBeforeTheScanIsCleared) {
    DeepWorld w{4096};
    w.disk->put(3000, fat32(4096));
    // The scan clears the flag as it starts. Otherwise a stop left from an earlier run would end
    // this one before it reached sector 3000.
    w.partition->stopRequested = 1;
    EXPECT_EQ(w.scan(), 1u);
    EXPECT_EQ(w.list.recorded.records().size(), 1u);
    EXPECT_EQ(w.partition->stopRequested.load(), 0);
}

// --- on a worker thread -------------------------------------------------------------------

// Carries calls over to the thread that made it, as the user-interface thread's event loop
// does with sent messages: a caller on another thread waits until pump() has run its call.
class PumpDispatcher final : public platform::Dispatcher {
public:
    void runAndWait(const std::function<void()>& call) override {
        // A call from the owner itself runs directly; queued, it would wait for a pump that this
        // same thread is too busy waiting to run.
        if (std::this_thread::get_id() == owner_) {
            call();
            return;
        }
        std::promise<void> done;
        auto future = done.get_future();
        {
            std::lock_guard lock{mutex_};
            // The queued lambda refers to `call` and `done` in this stack frame. That holds
            // because the wait below keeps the frame alive until the call has run and set_value is
            // reached. The lock is released before the wait, or the pump could not take the call
            // out.
            queue_.push_back([&] {
                call();
                done.set_value();
            });
        }
        ready_.notify_one();
        future.wait();
    }

    // Runs queued calls on this thread until `finished` holds and the queue is empty.
    void pumpUntil(const std::function<bool()>& finished) {
        // `finished` is asked only when the queue is empty, so a call already queued is run before
        // the loop can end. Use it on the thread that made the dispatcher, as the calls run on
        // whichever thread pumps.
        for (;;) {
            std::function<void()> next;
            {
                std::unique_lock lock{mutex_};
                // The worker's end does not signal `ready_`, so the wait gives up after 5 ms and
                // `finished` is asked again.
                ready_.wait_for(lock, std::chrono::milliseconds{5}, [&] { return !queue_.empty(); });
                if (queue_.empty()) {
                    if (finished()) return;
                    continue;
                }
                // Taken out under the lock but run after its release, so other threads can queue
                // calls while this one runs.
                next = std::move(queue_.front());
                queue_.pop_front();
            }
            next();
        }
    }

private:
    const std::thread::id owner_ = std::this_thread::get_id();
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> queue_;
};

TEST(DeepScanWorker, ThePageIsChangedOnItsOwnThread) {
    PumpDispatcher pump;
    DeepWorld w{8192, &pump};
    putRangeDisk(*w.disk);
    DeepScanWorker worker{*w.partition, *w.disk};
    // Pump first, then wait(): the worker blocks in each call to the page until this thread has
    // run it, so waiting without pumping would never end.
    pump.pumpUntil([&] { return worker.finished(); });
    EXPECT_EQ(worker.wait(), 1u);

    EXPECT_EQ(w.list.recorded.records().size(), 5u);
    EXPECT_EQ(w.list.recorded.rows().front(), V("FAT32", "4", "2  MB", 5000));
    // Two calls switch the filter entries off and on, and each of the five volumes makes two more,
    // one record and one row: 12 in all.
    ASSERT_EQ(w.list.threads.size(), 2u + 5u * 2u);
    for (const auto& id : w.list.threads) EXPECT_EQ(id, std::this_thread::get_id());
}

TEST(DeepScanWorker, StopFromThePageEndsTheScan) {
    PumpDispatcher pump;
    DeepWorld w{8192, &pump};
    putRangeDisk(*w.disk);
    // Built before the hook is set, as the hook refers to it. The worker is held until the hook
    // returns, so it finds the stop before the second chunk's sectors, and just the volumes at 50
    // and 2000 are listed.
    DeepScanWorker worker{*w.partition, *w.disk};
    // Runs on this thread, pumped below, after the worker exists.
    w.progress.onPosition = [&](std::int64_t) { worker.requestStop(); };
    pump.pumpUntil([&] { return worker.finished(); });
    EXPECT_EQ(worker.wait(), 1u);
    EXPECT_EQ(w.list.recorded.records().size(), 2u);
    EXPECT_EQ(w.status.last(), "Scanned Partitions");
}

TEST(DeepScanWorker, DestroyingTheWorkerStopsARunningScan) {
    // 2^21 sectors of 512 bytes make 1 GiB. The direct dispatcher is used on purpose here: this
    // thread does not pump, so a worker waiting for a pumped call could never be joined.
    DeepWorld w{400ull << 21};  // 400 GiB of empty sectors: far longer than the test runs
    {
        DeepScanWorker worker{*w.partition, *w.disk};
    }
    // Read after the worker's scope has closed, so its destructor must have waited for the scan to
    // end. The status line shows that a stop ended it, and the filter entries are enabled again.
    EXPECT_EQ(w.status.last(), "Scanned Partitions");
    EXPECT_EQ(w.list.recorded.filterStates(), (std::vector<bool>{false, true}));
}

}  // namespace
}  // namespace dh::storage::partitions
