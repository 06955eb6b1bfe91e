// The table scan on MBRs, extended chains and GPT arrays built in memory: which entries are
// listed, under which names, ordinals, size texts and start sectors, what the status line
// shows, and how damaged tables end the walk.
#include "storage/partitions/partition.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "partition_fixtures.h"
#include "platform/temp_folder.h"
#include "storage/file_read_seek.h"
#include "storage/partitions/volume_list_sink.h"
#include "support/image_builders.h"

namespace dh::storage::partitions {
namespace {

using platform::Bytes;
using test::FatFields;
using test::GptEntryFields;
using test::MemoryDisk;
using test::PartitionSector;

// Builds an expected row. The second VolumeEntry field is left empty, so the comparison also fails
// if a scan puts anything there. Sizes are compared as text, spaces included, which is why the
// number of blanks before MB matters in the tables below.
VolumeEntry V(std::string name, std::string ordinal, std::string size, std::int64_t start) {
    return {std::move(name), "", std::move(ordinal), std::move(size), start};
}

// One scan's world: the disk, the page's seams and the scanner.
struct ScanWorld {
    // The shared state is initialised before the disk and the scanner are given it. The disk is
    // opened with no sectors written yet; a test puts its sectors in afterwards and then scans.
    // With all three owner pointers set, progress, status and list output are each recorded
    // separately.
    explicit ScanWorld(std::uint64_t diskSectors) {
        app.initialise();
        disk = std::make_unique<MemoryDisk>(app, messages, diskSectors);
        disk->open("");
        partition = std::make_unique<Partition>(app, dispatcher);
        partition->ownerWindow = &progress;
        partition->statusLabel = &status;
        partition->ownerPage = &list;
    }
    // Range events are left out, so a test compares just the positions sent and does not depend on
    // how the progress range is set up.
    std::vector<std::int64_t> positions() const {
        std::vector<std::int64_t> out;
        for (const auto& e : progress.events())
            if (!e.isRange) out.push_back(e.a);
        return out;
    }

    // The two unique_ptr members stand last on purpose. Members are destroyed in reverse order, so
    // the scanner and the disk go first, while the state, sinks and recorders they were given
    // still exist.
    SharedState app;
    platform::RecordingMessageSink messages;
    platform::DirectDispatcher dispatcher;
    platform::RecordingProgress progress;
    platform::RecordingStatus status;
    RecordingVolumeList list;
    std::unique_ptr<MemoryDisk> disk;
    std::unique_ptr<Partition> partition;
};

struct TableCase {
    const char* name;  // letters and digits only: becomes the test name
    std::uint64_t diskSectors;
    bool useGpt;
    std::function<void(MemoryDisk&)> build;
    std::vector<VolumeEntry> expected;
    std::vector<std::string> statuses;
    std::uint32_t result = 0;
    // True where a single position of 1000 must be sent, false where no position at all may be
    // sent. In the tables below the completed GPT walks send it and the completed MBR walks do
    // not. Of the read errors, just the unreadable MBR sends it.
    bool sendsProgressEnd = false;
    // GoogleTest uses this to print a failing parameter; without it the report would be a dump of
    // the object's raw bytes.
    friend void PrintTo(const TableCase& c, std::ostream* os) { *os << c.name; }
};

class TableScanTest : public ::testing::TestWithParam<TableCase> {};

// Runs one row of the tables in a fresh ScanWorld, so no counter, ordinal or stop flag carries
// over between cases. Records and status lines are compared as whole sequences: an additional,
// missing or reordered one fails. No case may show a message, not even those that end in a read
// error.
TEST_P(TableScanTest, ListsTheVolumes) {
    const TableCase& c = GetParam();
    ScanWorld w{c.diskSectors};
    c.build(*w.disk);
    w.partition->useGpt = c.useGpt ? 1 : 0;

    EXPECT_EQ(w.partition->ScanPartitionTables(*w.disk), c.result);
    EXPECT_EQ(w.list.records(), c.expected);
    EXPECT_TRUE(w.list.rows().empty()) << "the table scan leaves the list control to the page";
    EXPECT_EQ(w.status.lines(), c.statuses);
    EXPECT_EQ(w.positions(), c.sendsProgressEnd ? std::vector<std::int64_t>{1000} : std::vector<std::int64_t>{});
    EXPECT_TRUE(w.messages.shown().empty());
}

// The MBR at sector 0 and, for the GPT cases, the header at sector 1 naming an array at 2.
void putMbr(MemoryDisk& d, const PartitionSector& s) { d.put(0, s.bytes); }
void putGpt(MemoryDisk& d, const std::vector<GptEntryFields>& entries) {
    // The protective entry starts at sector 1 and claims 0xFFFFFFFF sectors. When such a disk is
    // scanned with useGpt off, this entry is listed like any other slot: 4294967295 / 2048 gives
    // the 2097151 MB expected in the protective-entry case.
    putMbr(d, PartitionSector{}.entry(0, 0xEE, 1, 0xFFFFFFFF));
    d.put(1, test::gptHeader(2));
    d.put(2, test::gptEntries(entries));
}

// An ordinary, non-NTFS, non-FAT GPT entry (its first sector stays zero).
GptEntryFields data(std::int64_t first, std::int64_t last, std::u16string name = u"data volume") {
    // The last LBA is inclusive, so 2048 to 6143 covers 4096 sectors. Entries listed by their name
    // get the size text (last - first) / 2048, without adding the one sector: 4095 / 2048 gives
    // "1", and 2048 to 206847 gives 204799 / 2048 = "99".
    return {first, last, std::move(name)};
}

// In these cases the size is the table entry's sector count divided by 2048 and rounded down,
// followed by three blanks and MB. Ordinals run through primaries and logical volumes together in
// the order they are listed.
INSTANTIATE_TEST_SUITE_P(Mbr, TableScanTest, ::testing::Values(
    // A deleted partition leaves an empty slot; the slots behind it are still read.
    TableCase{"AnEmptySlotIsPassedOver", 1'000'000, false,
        [](MemoryDisk& d) {
            // Ordinals count listed volumes, not slots: the entry in slot 3 gets ordinal 2 because
            // slot 2 is empty. The number in the NTFS status line is a count of its own, which the
            // FAT32 volume between the two does not advance.
            putMbr(d, PartitionSector{}
                          .entry(0, 0x07, 2048, 204800)
                          .entry(1, 0x0C, 206848, 409600)
                          .entry(3, 0x07, 616448, 2048));
        },
        {V("NTFS", "0", "100   MB", 2048), V("FAT32", "1", "200   MB", 206848), V("NTFS", "2", "1   MB", 616448)},
        {"found NTFS 1...", "found FAT 32...", "found NTFS 2..."}},
    TableCase{"OnlyEmptySlotsBeforeTheLast", 1'000'000, false,
        [](MemoryDisk& d) { putMbr(d, PartitionSector{}.entry(3, 0x83, 4096, 8192)); },
        {V("extX", "0", "4   MB", 4096)}, {"found ext2..."}},
    TableCase{"FourPrimariesAreAllRead", 1'000'000, false,
        [](MemoryDisk& d) {
            // Two type bytes here, 0x04 and 0x0E, give the same FAT16 name and status. The last
            // entry checks the rounding: 8191 sectors are one short of 4 MB and must show as 3.
            putMbr(d, PartitionSector{}
                          .entry(0, 0x0B, 2048, 2048)
                          .entry(1, 0x04, 4096, 4096)
                          .entry(2, 0x0E, 8192, 6144)
                          .entry(3, 0x83, 16384, 8191));
        },
        {V("FAT32", "0", "1   MB", 2048), V("FAT16", "1", "2   MB", 4096),
         V("FAT16", "2", "3   MB", 8192), V("extX", "3", "3   MB", 16384)},
        {"found FAT 32...", "found FAT 16...", "found FAT 16...", "found ext2..."}},
    // The chain is listed where its extended entry stands; the primaries behind it follow.
    TableCase{"ExtendedEntryBeforeAPrimaryListsBoth", 1'000'000, false,
        [](MemoryDisk& d) {
            // The logical volume starts at 2048 + 63 = 2111. Its status line carries no number and
            // leaves the NTFS count alone, so the primary behind it is still reported as NTFS 1,
            // although its ordinal is already 1.
            putMbr(d, PartitionSector{}.entry(0, 0x0F, 2048, 100000).entry(1, 0x07, 200000, 2048));
            d.put(2048, PartitionSector{}.entry(0, 0x07, 63, 20480).bytes);
        },
        {V("NTFS", "0", "10   MB", 2111), V("NTFS", "1", "1   MB", 200000)},
        {"found NTFS...", "found NTFS 1..."}},
    TableCase{"ASecondExtendedEntryIsNotFollowed", 1'000'000, false,
        [](MemoryDisk& d) {
            // Types 0x05 and 0x0F both mark an extended partition, and the first one in the table
            // wins. The record at 50000 holds a valid volume so that following it would show up as
            // an entry at 50063. The skipped slot uses no ordinal: the FAT32 volume gets 2.
            putMbr(d, PartitionSector{}
                          .entry(0, 0x06, 63, 4096)
                          .entry(1, 0x05, 10000, 20000)
                          .entry(2, 0x0F, 50000, 20000)
                          .entry(3, 0x0C, 90000, 4096));
            d.put(10000, PartitionSector{}.entry(0, 0x83, 63, 4096).bytes);
            d.put(50000, PartitionSector{}.entry(0, 0x07, 63, 4096).bytes);
        },
        {V("FAT16", "0", "2   MB", 63), V("extX", "1", "2   MB", 10063), V("FAT32", "2", "2   MB", 90000)},
        {"found FAT 16...", "found extx...", "found FAT 32..."}},
    TableCase{"PrimaryThenAChainOfThreeRecords", 1'000'000, false,
        [](MemoryDisk& d) {
            putMbr(d, PartitionSector{}.entry(0, 0x06, 63, 4096).entry(1, 0x05, 10000, 90000));
            // Links count from the extended base, logical starts from their own record.
            d.put(10000, PartitionSector{}.entry(0, 0x83, 63, 4096).entry(1, 0x05, 10000, 20000).bytes);
            // This record is reached by 10000 + 10000 = 20000, and its volume starts at 20000 +
            // 2048 = 22048. Its link leads to 10000 + 30000 = 40000; counted from the record
            // itself it would lead to 50000, where nothing was written, and the last volume would
            // be missing.
            d.put(20000, PartitionSector{}.entry(0, 0x07, 2048, 20480).entry(1, 0x05, 30000, 9000).bytes);
            d.put(40000, PartitionSector{}.entry(0, 0x0C, 63, 6144).bytes);
        },
        {V("FAT16", "0", "2   MB", 63), V("extX", "1", "2   MB", 10063),
         V("NTFS", "2", "10   MB", 22048), V("FAT32", "3", "3   MB", 40063)},
        {"found FAT 16...", "found extx...", "found NTFS...", "found FAT 32..."}},
    TableCase{"ExFatBootSectorMakesType07Fat64", 1'000'000, false,
        [](MemoryDisk& d) {
            // Type 0x07 is shared by NTFS and exFAT, so the name depends on the boot sector. The
            // size still comes from the table: the NTFS boot sector states 4095 sectors, which
            // would give 1 MB, but 2 is expected. The exFAT volume does not advance the NTFS
            // count.
            putMbr(d, PartitionSector{}.entry(0, 0x07, 2048, 4096).entry(1, 0x07, 8192, 4096));
            d.put(2048, test::exFatBootSector(4096));
            d.put(8192, test::ntfsBootSector(4095));
        },
        {V("FAT64", "0", "2   MB", 2048), V("NTFS", "1", "2   MB", 8192)},
        {"found FAT64...", "found NTFS 1..."}},
    TableCase{"ProtectiveEntryOfAGptDiskIsUnknown", 1'000'000, false,
        [](MemoryDisk& d) { putGpt(d, {data(2048, 206847)}); },
        {V("Unknown", "0", "2097151   MB", 1)},
        {"found UNKNOWN..."}},
    TableCase{"Fat12LeavesTheStatusAndType42IsNtfsWithoutACount", 1'000'000, false,
        [](MemoryDisk& d) {
            // Three volumes are listed but two status lines appear. Type 0x01 sends none, and type
            // 0x42 sends one without a number and without counting, so the 0x07 entry behind it is
            // NTFS 1.
            putMbr(d, PartitionSector{}
                          .entry(0, 0x01, 63, 2048)
                          .entry(1, 0x42, 4096, 4096)
                          .entry(2, 0x07, 8192, 2048));
        },
        {V("FAT12", "0", "1   MB", 63), V("NTFS", "1", "2   MB", 4096), V("NTFS", "2", "1   MB", 8192)},
        {"NTFS...", "found NTFS 1..."}},
    TableCase{"LogicalTableDiffersFromThePrimaryOne", 1'000'000, false,
        [](MemoryDisk& d) {
            putMbr(d, PartitionSector{}.entry(0, 0x05, 1000, 50000));
            // All four slots hold volumes, each starting at 1000 plus its own offset. Type 0x42,
            // which is NTFS in the primary table, is Unknown here, so the two type tables cannot
            // be merged. FAT12 again sends no status line.
            d.put(1000, PartitionSector{}
                            .entry(0, 0x42, 63, 2048)
                            .entry(1, 0x01, 4096, 2048)
                            .entry(2, 0x83, 8192, 2048)
                            .entry(3, 0x07, 12288, 2048)
                            .bytes);
        },
        {V("Unknown", "0", "1   MB", 1063), V("FAT12", "1", "1   MB", 5096),
         V("extX", "2", "1   MB", 9192), V("NTFS", "3", "1   MB", 13288)},
        {"found UNKNOWN...", "found extx...", "found NTFS..."}},
    TableCase{"ChainLinkingToItselfEndsAfterOneRecord", 1'000'000, false,
        [](MemoryDisk& d) {
            putMbr(d, PartitionSector{}.entry(0, 0x05, 1000, 50000));
            // A link of 0 means the extended base itself, 1000 + 0, which is the record just read.
            // The chain must end before the volume is listed a second time, and the result is 0,
            // not a read error.
            d.put(1000, PartitionSector{}.entry(0, 0x83, 63, 2048).entry(1, 0x05, 0, 2048).bytes);
        },
        {V("extX", "0", "1   MB", 1063)},
        {"found extx..."}},
    TableCase{"ChainLoopingBackEndsAtTheRepeat", 1'000'000, false,
        [](MemoryDisk& d) {
            putMbr(d, PartitionSector{}.entry(0, 0x05, 1000, 50000));
            d.put(1000, PartitionSector{}.entry(0, 0x83, 63, 2048).entry(1, 0x05, 5000, 2048).bytes);
            // The chain goes from 1000 to 1000 + 5000 = 6000 and back to 1000. Comparing a link
            // with the current record alone would miss this loop; the records visited earlier
            // count as well.
            d.put(6000, PartitionSector{}.entry(0, 0x0C, 63, 2048).entry(1, 0x05, 0, 2048).bytes);
        },
        {V("extX", "0", "1   MB", 1063), V("FAT32", "1", "1   MB", 6063)},
        {"found extx...", "found FAT 32..."}},
    TableCase{"LogicalStartsWrapAt32Bits", 0x1'0000'0000, false,
        [](MemoryDisk& d) {
            // The disk has 2^32 sectors so that the record at 0xFFFFF000 lies on it. The sum
            // 0xFFFFF000 + 0x2000 is 0x100001000, and its low 32 bits give the expected start
            // 0x1000.
            putMbr(d, PartitionSector{}.entry(0, 0x05, 0xFFFFF000, 0x1000));
            d.put(0xFFFFF000, PartitionSector{}.entry(0, 0x83, 0x2000, 2048).bytes);
        },
        {V("extX", "0", "1   MB", 0x1000)},
        {"found extx..."}},
    TableCase{"UnreadableMbrSendsTheProgressEnd", 1'000'000, false,
        [](MemoryDisk& d) { d.markUnreadable(0); },
        {}, {}, kSectorReadError, true},
    TableCase{"UnreadableExtendedRecordKeepsWhatWasFound", 1'000'000, false,
        [](MemoryDisk& d) {
            // The link leads to 1000 + 5000 = 6000, which cannot be read. The two volumes found
            // before stay in the list, while the result reports the error and no progress end is
            // sent.
            putMbr(d, PartitionSector{}.entry(0, 0x06, 63, 2048).entry(1, 0x05, 1000, 50000));
            d.put(1000, PartitionSector{}.entry(0, 0x83, 63, 2048).entry(1, 0x05, 5000, 2048).bytes);
            d.markUnreadable(6000);
        },
        {V("FAT16", "0", "1   MB", 63), V("extX", "1", "1   MB", 1063)},
        {"found FAT 16...", "found extx..."}, kSectorReadError},
    TableCase{"ExtendedRecordBeyondTheDiskIsAReadError", 100'000, false,
        [](MemoryDisk& d) { putMbr(d, PartitionSector{}.entry(0, 0x05, 200'000, 50000)); },
        {}, {}, kSectorReadError},
    // The first 1,024 bytes cannot be read, so the MBR walk is taken although GPT was chosen.
    TableCase{"OneSectorDiskIsReadAsMbrEvenWithGpt", 1, true,
        [](MemoryDisk& d) { putMbr(d, PartitionSector{}.entry(0, 0x07, 2048, 4096)); },
        {V("NTFS", "0", "2   MB", 2048)},
        {"found NTFS 1..."}}),
    [](const auto& p) { return std::string{p.param.name}; });

// With GPT chosen, the first sector of an entry decides how it is listed. NTFS, FAT and exFAT
// volumes take their name and size from the boot sector and send a status line. Others keep the
// GPT name, or become HFS+, with a size computed from the LBAs, no unit and no status line.
INSTANTIATE_TEST_SUITE_P(Gpt, TableScanTest, ::testing::Values(
    TableCase{"ReservedPartitionIsSkipped", 1'000'000, true,
        [](MemoryDisk& d) {
            // The skipped entry takes no ordinal, so the volume behind it is 0. That volume ends
            // far beyond this disk of 1,000,000 sectors and is still listed: its first sector has
            // to be readable, its last LBA is not checked against the disk.
            putGpt(d, {{34, 32801, u"Microsoft reserved partition", {0x16, 0xE3, 0xC9, 0xE3}},
                       {34816, 209750015, u"Basic data partition"}});
            d.put(34816, test::ntfsBootSector(209715200));
        },
        {V("NTFS", "0", "102400   MB", 34816)},
        {"found NTFS 1..."}, 0, true},
    TableCase{"NtfsBelowOneMiBIsDroppedButTakesAnOrdinal", 1'000'000, true,
        [](MemoryDisk& d) {
            // The first volume states 2047 sectors, which rounds down to 0 MB. It is dropped
            // without a status line, yet the FAT32 volume behind it gets ordinal 1. That one has
            // 2,000,000 / 2048 = 976.56, shown as 976, with two blanks before MB where NTFS has
            // three.
            putGpt(d, {data(2048, 4095), data(4096, 2'004'095)});
            d.put(2048, test::ntfsBootSector(2047));
            d.put(4096, test::fatBootSector({.sectorsPerFat = 0, .totalSectors32 = 2'000'000}));
        },
        {V("FAT32", "1", "976  MB", 4096)},
        {"found FAT 32..."}, 0, true},
    TableCase{"FatBelowOneMiBIsDroppedWithoutAnOrdinal", 1'000'000, true,
        [](MemoryDisk& d) {
            // The reverse of the NTFS case above: a FAT volume that is too small still sends its
            // status line but uses no ordinal, so the NTFS volume behind it is 0. Moving the size
            // check for either kind would change one of the two.
            putGpt(d, {data(2048, 4095), data(4096, 208895)});
            d.put(2048, test::fatBootSector({.sectorsPerFat = 0, .totalSectors32 = 2047}));
            d.put(4096, test::ntfsBootSector(204800));
        },
        {V("NTFS", "0", "100   MB", 4096)},
        {"found FAT 32...", "found NTFS 1..."}, 0, true},
    TableCase{"SectorsPerFat239IsUnknownAndDropped", 1'000'000, true,
        [](MemoryDisk& d) {
            // The volume has 20480 sectors, or 10 MB, so it is not dropped for being small: the
            // sectors per FAT decide. It leaves a status line but no row and no ordinal.
            putGpt(d, {data(2048, 43007), data(100000, 304799)});
            d.put(2048, test::fatBootSector({.sectorsPerFat = 239, .totalSectors16 = 20480}));
        },
        {V("data volume", "0", "99", 100000)},
        {"found unknown..."}, 0, true},
    TableCase{"Fat16OnlyWith200Or256SectorsPerFat", 1'000'000, true,
        [](MemoryDisk& d) {
            // The FAT sizes come from the boot sector: the first entry spans 40960 sectors, but
            // the stated 20480 give 10 MB. Where the 16-bit total is 0 the 32-bit one is used,
            // 409600 / 2048 = 200. The third volume, with 128 sectors per FAT, is dropped without
            // an ordinal, so the FAT32 volume gets 2.
            putGpt(d, {data(2048, 43007), data(50000, 459599), data(500000, 540959), data(600000, 604095)});
            d.put(2048, test::fatBootSector({.sectorsPerFat = 200, .totalSectors16 = 20480}));
            d.put(50000, test::fatBootSector({.sectorsPerFat = 256, .totalSectors16 = 0, .totalSectors32 = 409600}));
            d.put(500000, test::fatBootSector({.sectorsPerFat = 128, .totalSectors16 = 20480}));
            d.put(600000, test::fatBootSector({.jumpTarget = 0x58, .sectorsPerFat = 0, .totalSectors32 = 4096}));
        },
        {V("FAT16", "0", "10  MB", 2048), V("FAT16", "1", "200  MB", 50000), V("FAT32", "2", "2  MB", 600000)},
        {"found FAT 16...", "found FAT 16...", "found unknown...", "found FAT 32..."}, 0, true},
    TableCase{"ExFatBootSectorIsFat64", 1'000'000, true,
        [](MemoryDisk& d) {
            // The texts differ from those of the MBR walk: the status here reads "FAT 64" with a
            // blank and the size has two blanks before MB. Sharing one text between the walks
            // would break one of the tables.
            putGpt(d, {data(2048, 2'099'199)});
            d.put(2048, test::exFatBootSector(2'097'152, 0x3C));
        },
        {V("FAT64", "0", "1024  MB", 2048)},
        {"found FAT 64..."}, 0, true},
    TableCase{"OtherEntriesKeepTheirNameAndAnUnitlessSize", 1'000'000, true,
        [](MemoryDisk& d) {
            // The name must pass from UTF-16 to UTF-8, including a character outside the 16-bit
            // range: its surrogate pair has to become one sequence of four bytes, not two of
            // three. The second entry is recognised by the header two sectors behind its start, at
            // 300002.
            putGpt(d, {data(2048, 206847, u"Daten \u00e9t\u00e9 \U0001F600"), data(300000, 300000 + 4095)});
            d.put(300002, test::hfsPlusHeader(4096, 512));
        },
        {V("Daten \xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80", "0", "99", 2048), V("HFS+", "1", "1", 300000)},
        {}, 0, true},
    TableCase{"NtfsWithAnotherSectorSizeKeepsItsName", 1'000'000, true,
        [](MemoryDisk& d) {
            // An NTFS boot sector with a sector size other than the default one is treated like an
            // unrecognised volume: it is listed under its GPT name, sized from the LBAs, and sends
            // no status line.
            putGpt(d, {data(2048, 206847, u"big sectors")});
            d.put(2048, test::ntfsBootSector(204800, 4096));
        },
        {V("big sectors", "0", "99", 2048)},
        {}, 0, true},
    TableCase{"FatJumpWithOtherLettersKeepsItsName", 1'000'000, true,
        [](MemoryDisk& d) {
            // The jump bytes alone do not make a FAT volume. With this OEM text the entry falls
            // through to the listing by name, instead of being reported as unknown and dropped
            // like a FAT with an odd FAT size.
            putGpt(d, {data(2048, 206847, u"tool made")});
            d.put(2048, test::fatBootSector({.oem = "mkfs.fat", .totalSectors32 = 204800}));
        },
        {V("tool made", "0", "99", 2048)},
        {}, 0, true},
    // A deleted partition leaves an all-zero entry; the entries behind it are still read.
    TableCase{"UnusedEntriesArePassedOver", 1'000'000, true,
        [](MemoryDisk& d) {
            // An unused entry has first LBA 0, and a first LBA below 3 ends the list. The test for
            // an unused entry therefore has to come before that one, or the volume at 8192 would
            // be lost. Unused entries take no ordinal.
            putGpt(d, {data(2048, 6143), {0, 0, u"", {0, 0, 0, 0}}, {0, 0, u"", {0, 0, 0, 0}}, data(8192, 12287, u"after")});
        },
        {V("data volume", "0", "1", 2048), V("after", "1", "1", 8192)},
        {}, 0, true},
    TableCase{"NoEntryBeyondTheCountTheHeaderDeclares", 1'000'000, true,
        [](MemoryDisk& d) {
            putGpt(d, {data(2048, 6143), {0, 0, u"", {0, 0, 0, 0}}, data(8192, 12287, u"third")});
            // Replaces the header putGpt wrote with one declaring two entries. The empty slot uses
            // up the second, so the third is not looked at although it is present in the array:
            // the count limits slots, not listed volumes.
            d.put(1, test::gptHeader(2, 2));
        },
        {V("data volume", "0", "1", 2048)},
        {}, 0, true},
    TableCase{"FirstLbaBelow3EndsTheList", 1'000'000, true,
        [](MemoryDisk& d) { putGpt(d, {data(2048, 6143), data(2, 4095), data(8192, 12287)}); },
        {V("data volume", "0", "1", 2048)},
        {}, 0, true},
    TableCase{"TypeByte0x30EndsTheList", 1'000'000, true,
        [](MemoryDisk& d) {
            // The fourth type byte, 0x30, ends the walk instead of skipping one entry: the
            // ordinary entry at 16384 must not appear either. This is a normal end, with result 0
            // and the progress end sent.
            putGpt(d, {data(2048, 6143), {8192, 12287, u"x", {0xA2, 0xA0, 0xD0, 0x30}}, data(16384, 20479)});
        },
        {V("data volume", "0", "1", 2048)},
        {}, 0, true},
    TableCase{"LastLbaBeforeFirstGivesANegativeSize", 1'000'000, true,
        [](MemoryDisk& d) { putGpt(d, {data(4096, 0)}); },
        {V("data volume", "0", "-2", 4096)},
        {}, 0, true},
    TableCase{"EntryArrayBeyondTheDiskListsNothing", 1'000'000, true,
        [](MemoryDisk& d) {
            putMbr(d, PartitionSector{}.entry(0, 0xEE, 1, 0xFFFFFFFF));
            // The array would start at sector 5,000,000 of a disk with 1,000,000. Failing to read
            // the array is not reported as a read error: the list stays empty and the walk
            // finishes normally. Unreadable first sectors of entries are treated differently, see
            // the last cases.
            d.put(1, test::gptHeader(5'000'000));
        },
        {}, {}, 0, true},
    TableCase{"EntryArrayOffsetOverflowingListsNothing", 1'000'000, true,
        [](MemoryDisk& d) {
            putMbr(d, PartitionSector{}.entry(0, 0xEE, 1, 0xFFFFFFFF));
            // 2^56 sectors times 512 bytes is 2^65, which wraps to 0 in 64 bits. An unchecked
            // product would make the scan read the start of the disk as partition entries.
            d.put(1, test::gptHeader(0x0100'0000'0000'0000));
        },
        {}, {}, 0, true},
    // Only the array's last sector lies on the disk: its four entries are used.
    TableCase{"EntryArrayRunningOffTheDiskKeepsItsReadableEntries", 1000, true,
        [](MemoryDisk& d) {
            putMbr(d, PartitionSector{}.entry(0, 0xEE, 1, 999));
            // Sector 999 is the last of the 1000, and four entries of 128 bytes fill it. The sizes
            // are (2058 - 10) / 2048 = 1 and (30 - 20) / 2048 = 0; a size of 0 does not drop an
            // entry that is listed by its name.
            d.put(1, test::gptHeader(999));
            d.put(999, test::gptEntries({data(10, 2058), data(20, 30)}, 4));
        },
        {V("data volume", "0", "1", 10), V("data volume", "1", "0", 20)},
        {}, 0, true},
    TableCase{"UnreadableBootSectorEndsWithTheError", 1'000'000, true,
        [](MemoryDisk& d) {
            putGpt(d, {data(2048, 6143), data(8192, 12287), data(16384, 20479)});
            // The first sector of the second entry fails. The entry before it stays listed, the
            // one at 16384 is not reached, and the walk returns without sending the progress end.
            d.markUnreadable(8192);
        },
        {V("data volume", "0", "1", 2048)},
        {}, kSectorReadError, false},
    TableCase{"EntryStartingBeyondTheDiskIsAReadError", 1'000'000, true,
        [](MemoryDisk& d) { putGpt(d, {data(2'000'000, 2'004'095)}); },
        {}, {}, kSectorReadError, false}),
    [](const auto& p) { return std::string{p.param.name}; });

// Sixty records are linked, none repeating, so the limit ends the chain and not the loop check.
// Reaching it is no error. Record k stands at 1000 + k * 100 and its volume one sector later, so
// the fiftieth, k = 49, gives 5900 + 1 = 5901.
TEST(TableScan, ChainEndsAtTheFiftiethRecord) {
    ScanWorld w{1'000'000};
    putMbr(*w.disk, PartitionSector{}.entry(0, 0x05, 1000, 900000));
    for (std::uint32_t k = 0; k < 60; ++k)
        w.disk->put(1000 + k * 100,
                    PartitionSector{}.entry(0, 0x83, 1, 2048).entry(1, 0x05, (k + 1) * 100, 2048).bytes);
    EXPECT_EQ(w.partition->ScanPartitionTables(*w.disk), 0u);
    const auto records = w.list.records();
    ASSERT_EQ(records.size(), 50u);
    EXPECT_EQ(records.front(), V("extX", "0", "1   MB", 1001));
    EXPECT_EQ(records.back(), V("extX", "49", "1   MB", 5901));
}

TEST(TableScan, FourLogicalVolumesEndTheChain) {
    ScanWorld w{1'000'000};
    putMbr(*w.disk, PartitionSector{}.entry(0, 0x05, 1000, 900000));
    w.disk->put(1000, PartitionSector{}
                          .entry(0, 0x83, 10, 2048)
                          .entry(1, 0x83, 3000, 2048)
                          .entry(2, 0x83, 6000, 2048)
                          .entry(3, 0x83, 9000, 2048)
                          .bytes);
    // Taken after the disk is built, so the difference counts the scan's own reads. A record whose
    // four slots all hold volumes has no link, and a further read would mean the scan had tried to
    // follow one.
    const int readsBefore = w.disk->reads();
    EXPECT_EQ(w.partition->ScanPartitionTables(*w.disk), 0u);
    EXPECT_EQ(w.list.records().size(), 4u);
    EXPECT_EQ(w.list.records().back(), V("extX", "3", "1   MB", 10000));
    EXPECT_EQ(w.disk->reads() - readsBefore, 3) << "the first two sectors, the MBR, one record";
}

TEST(TableScan, GptLooksAtNoMoreThan72Entries) {
    ScanWorld w{1'000'000};
    std::vector<GptEntryFields> entries;
    // All 80 entries start on the disk, the last at 10000 + 79 * 4096 = 333584, so neither a read
    // error nor the end of the disk can explain a shorter list. The 72nd entry has index 71.
    for (int i = 0; i < 80; ++i) entries.push_back(data(10000 + i * 4096, 10000 + i * 4096 + 4095));
    putGpt(*w.disk, entries);
    w.partition->useGpt = 1;
    EXPECT_EQ(w.partition->ScanPartitionTables(*w.disk), 0u);
    const auto records = w.list.records();
    ASSERT_EQ(records.size(), 72u);
    EXPECT_EQ(records.back(), V("data volume", "71", "1", 10000 + 71 * 4096));
}

// Stop is looked at only after an NTFS or FAT entry, not after one listed by its name.
TEST(TableScan, GptWalkEndsOnStopAfterAnNtfsOrFatEntry) {
    ScanWorld w{1'000'000};
    putGpt(*w.disk, {data(2048, 6143), data(8192, 12287), data(16384, 221183), data(300000, 304095),
                     data(400000, 604799)});
    w.disk->put(16384, test::ntfsBootSector(204800));
    w.disk->put(400000, test::ntfsBootSector(204800));
    // Set before the scan begins, so this also checks that the scan does not clear the flag
    // itself. The two named entries pass, the NTFS volume at 16384 is listed and then the walk
    // ends. A stop counts as a normal end: result 0 and the progress end.
    w.partition->stopRequested = 1;
    w.partition->useGpt = 1;
    EXPECT_EQ(w.partition->ScanPartitionTables(*w.disk), 0u);
    EXPECT_EQ(w.list.records(), (std::vector<VolumeEntry>{V("data volume", "0", "1", 2048),
                                                          V("data volume", "1", "1", 8192),
                                                          V("NTFS", "2", "100   MB", 16384)}));
    EXPECT_EQ(w.positions(), std::vector<std::int64_t>{1000});
}

// The same walk through the raw reader on a file: its short read at the end of the file
// (bytes, then zeros, and false) must give the entries of the sectors that are there.
TEST(TableScan, GptArrayAtTheEndOfARawImageFile) {
    auto temp = platform::TempFolder::create("partition-test");
    ASSERT_TRUE(temp) << temp.error().what;
    Bytes image(64 * 512);
    // The copy has no bounds check: the sector and the length of its bytes must stay within the 64
    // sectors of the image. The entry array put at sector 63 ends exactly at the end of the file.
    auto put = [&](std::uint64_t sector, const Bytes& b) {
        std::copy(b.begin(), b.end(), image.begin() + static_cast<std::ptrdiff_t>(sector * 512));
    };
    put(0, PartitionSector{}.entry(0, 0xEE, 1, 63).bytes);
    put(1, test::gptHeader(63));
    put(63, test::gptEntries({data(3, 40, u"one"), data(41, 62, u"two")}, 4));
    // Sector 3 is the lowest first LBA the walk accepts. The boot sector's 4096 sectors give the
    // expected 2 MB although the entry spans just 38, which shows where the NTFS size comes from.
    put(3, test::ntfsBootSector(4096));
    const auto path = dh::test::writeFile(temp->path() / "gpt.img", image);

    SharedState app;
    app.initialise();
    platform::RecordingMessageSink messages;
    FileReadSeek reader{app, messages};
    ASSERT_TRUE(reader.open(path));
    platform::DirectDispatcher dispatcher;
    RecordingVolumeList list;
    // The progress window and the status label are left null here, so the scan must also run
    // without them; just the list is attached.
    Partition partition{app, dispatcher};
    partition.ownerPage = &list;
    partition.useGpt = 1;
    EXPECT_EQ(partition.ScanPartitionTables(reader), 0u);
    EXPECT_EQ(list.records(), (std::vector<VolumeEntry>{V("NTFS", "0", "2   MB", 3), V("two", "1", "0", 41)}));
}

// --- the boot-sector probes -----------------------------------------------------------------

struct ProbeCase {
    const char* name;
    Bytes sector;
    bool isExFat;
    bool isHfsPlus;  // the same bytes two sectors further on
    friend void PrintTo(const ProbeCase& c, std::ostream* os) { *os << c.name; }
};

class BootSectorProbeTest : public ::testing::TestWithParam<ProbeCase> {};

// The same bytes are placed for both probes, so each case also checks that one kind is not taken
// for the other. The HFS+ probe is given the volume start, 20, and looks at sector 22, while the
// exFAT probe looks at the given sector itself.
TEST_P(BootSectorProbeTest, Decides) {
    ScanWorld w{100};
    w.disk->put(10, GetParam().sector);
    w.disk->put(22, GetParam().sector);
    EXPECT_EQ(Partition::IsExFatBootSector(*w.disk, 10), GetParam().isExFat);
    EXPECT_EQ(Partition::HasHfsPlusHeader(*w.disk, 20), GetParam().isHfsPlus);
}

// Works on its own copy, so the caller's sector is not changed. The offset must lie within the
// sector, as it is not checked.
Bytes withByte(Bytes b, std::size_t at, std::uint8_t v) {
    b[at] = std::byte{v};
    return b;
}

// The cases change one byte at a time, so each rejection can be traced to one condition: the short
// jump at offset 0, its target, the upper-case A of EXFAT at offset 6, and the second signature
// and version bytes of the HFS+ header.
INSTANTIATE_TEST_SUITE_P(Probes, BootSectorProbeTest, ::testing::Values(
    ProbeCase{"ExFatJump76", test::exFatBootSector(1, 0x76), true, false},
    ProbeCase{"ExFatJump3C", test::exFatBootSector(1, 0x3C), true, false},
    ProbeCase{"ExFatJump58", test::exFatBootSector(1, 0x58), true, false},
    ProbeCase{"ExFatJump52", test::exFatBootSector(1, 0x52), false, false},
    ProbeCase{"ExFatWithoutShortJump", withByte(test::exFatBootSector(1), 0, 0xE9), false, false},
    ProbeCase{"ExFatLowerCase", withByte(test::exFatBootSector(1), 6, 'a'), false, false},
    ProbeCase{"HfsPlus", test::hfsPlusHeader(4096, 1), false, true},
    ProbeCase{"HfsPlusVersionByteNotZero", withByte(test::hfsPlusHeader(4096, 1), 2, 1), false, false},
    ProbeCase{"HfsX", withByte(test::hfsPlusHeader(4096, 1), 1, 'X'), false, false},
    ProbeCase{"Zeros", Bytes(512), false, false}),
    [](const auto& p) { return std::string{p.param.name}; });

// Both probes return a plain bool, so a failed read looks the same as a sector of another kind.
// The sectors at 10 and 12 hold matching bytes, which means the false results there come from the
// failed reads alone.
TEST(BootSectorProbes, UnreadableOrOutsideSectorsAreFalse) {
    ScanWorld w{100};
    w.disk->put(10, test::exFatBootSector(1));
    w.disk->put(12, test::hfsPlusHeader(4096, 1));
    w.disk->markUnreadable(10);
    w.disk->markUnreadable(12);
    EXPECT_FALSE(Partition::IsExFatBootSector(*w.disk, 10));
    EXPECT_FALSE(Partition::HasHfsPlusHeader(*w.disk, 10));
    EXPECT_FALSE(Partition::IsExFatBootSector(*w.disk, 100));
    EXPECT_FALSE(Partition::IsExFatBootSector(*w.disk, -1));
    // The header is looked for two sectors further on, and adding 2 to the largest 64-bit value
    // would overflow. The next check passes the sector 2^55 - 1, whose byte offset, times 512, no
    // longer fits a signed 64-bit number.
    EXPECT_FALSE(Partition::HasHfsPlusHeader(*w.disk, std::numeric_limits<std::int64_t>::max()));
    EXPECT_FALSE(Partition::IsExFatBootSector(*w.disk, std::numeric_limits<std::int64_t>::max() / 256));
}

// A scanner can be used with just some members set, as in the raw image test, so the others must
// start as null or zero. A stop flag that began nonzero would end a GPT walk after its first NTFS
// or FAT volume.
TEST(PartitionMembers, AllZeroAfterConstruction) {
    SharedState app;
    platform::DirectDispatcher dispatcher;
    const Partition p{app, dispatcher};
    EXPECT_EQ(p.ownerWindow, nullptr);
    EXPECT_EQ(p.skipFoundVolumes, 0);
    EXPECT_EQ(p.statusLabel, nullptr);
    EXPECT_EQ(p.stopRequested.load(), 0);
    EXPECT_EQ(p.deepStartSector, 0u);
    EXPECT_EQ(p.deepEndSector, 0u);
    EXPECT_EQ(p.ownerPage, nullptr);
    EXPECT_EQ(p.useGpt, 0);
}

}  // namespace
}  // namespace dh::storage::partitions
