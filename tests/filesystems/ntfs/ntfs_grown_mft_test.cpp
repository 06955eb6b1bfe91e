// A volume whose $MFT grew in two pieces, with clusters of 512 bytes, 4 KiB and 64 KiB: record
// 0 keeps the first extent, an attribute list names extension record 15 for the second and
// extension record 16 for the $MFT's own name. Every scan (the standard one, and the fallback,
// the advanced and the deep scan with the boot sector zeroed) must find the records of the
// second extent, take the cluster size the $MFT proves, and save a file whose data lives in
// an extension record.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "controls/xhtml_tree.h"
#include "filesystems/common/name_text.h"
#include "filesystems/ntfs/ntfs_parser.h"
#include "ntfs_builders.h"
#include "platform/temp_folder.h"
#include "wizard/ntfs_scan_worker.h"

namespace dh::filesystems::ntfs {
namespace {

using test::ntfs::bytesOf;
using test::ntfs::folderRecord;
using test::ntfs::MemoryReader;
using test::ntfs::Record;
using test::ntfs::ref;
using test::ntfs::rootRecord;
using test::ntfs::runList;
using test::ntfs::Volume;

// The layout is given in bytes so that one set of positions serves three cluster sizes. Each
// position and length is a multiple of 64 KiB, so it divides evenly into clusters of 512 bytes, 4
// KiB and 64 KiB. A new position must keep to that, or the division in grownVolume rounds down and
// the run list points before the bytes.
constexpr std::uint64_t kKiB = 1024;
constexpr std::uint64_t kVolumeBytes = 4096 * kKiB;
constexpr std::uint64_t kFirstExtentAt = 256 * kKiB;
constexpr std::uint64_t kSecondExtentAt = 2560 * kKiB;
constexpr std::uint64_t kExtentBytes = 64 * kKiB;  // 64 records each
constexpr std::uint64_t kDataAt = 3072 * kKiB;
// Not a whole number of clusters in any of the three sizes, so the saved file matches only when it
// is cut at the stated size and not at the end of its last cluster.
constexpr std::uint64_t kListedSize = 5000;

Bytes listedContent() {
    Bytes b(kListedSize);
    // The bytes run 3, 10, 17 and so on modulo 256. As 7 is odd, the pattern repeats only after
    // 256 bytes, so data shifted by a few bytes compares unequal.
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = std::byte(static_cast<std::uint8_t>(i * 7 + 3));
    return b;
}

// The volume with clusters of `cs` bytes; `withBoot` false zeroes its boot sector.
Bytes grownVolume(std::uint32_t cs, bool withBoot) {
    // Turns a byte position into a cluster number: the second extent at 2560 KiB is cluster 5120,
    // 640 or 40 for clusters of 512 bytes, 4 KiB or 64 KiB.
    const auto lcn = [cs](std::uint64_t byte) { return static_cast<std::int64_t>(byte / cs); };
    // 128, 16 or 1 clusters. With 64 KiB clusters an extent is a single cluster, so its first and
    // last VCN are the same.
    const auto extentClusters = static_cast<std::uint32_t>(kExtentBytes / cs);
    Volume v{cs, kVolumeBytes / cs, kFirstExtentAt / cs};
    // Each list entry gives the attribute type, the record that holds it and its first VCN. The
    // $DATA here covers the first extent alone but states the size of both, 128 KiB, so a reader
    // that trusts the run list without the attribute list ends up with half the records.
    v.record(0, Record{}
                    .standardInformation(1, 2, 3)
                    .attributeListOf({{0x10, 0, 0}, {0x30, 16, 0}, {0x80, 0, 0}, {0x80, 15, extentClusters}})
                    .nonResidentData(runList({{lcn(kFirstExtentAt), extentClusters}}), 0, extentClusters - 1,
                                     2 * kExtentBytes)
                    .build());
    // Indexed by record number. Slot 0 is empty because the $MFT's name goes into record 16, and
    // slot 5 because the root is built by rootRecord().
    const char16_t* system[] = {u"", u"$MFTMirr", u"$LogFile", u"$Volume", u"$AttrDef", u"", u"$Bitmap", u"$Boot"};
    for (std::uint64_t n = 1; n < 8; ++n)
        if (n != 5) v.record(n, Record{}.fileName(ref(5), system[n], 0x06).build());
    v.record(5, rootRecord());
    // Continues the $DATA of record 0: with 4 KiB clusters it holds VCN 16 to 31. The size is
    // given as 0 since the first piece carries it. The record itself lies in the first extent, so
    // it can be read before the second one is known.
    v.record(15, Record{}.baseRecord(0)
                     .nonResidentData(runList({{lcn(kSecondExtentAt), extentClusters}}), extentClusters,
                                      2 * extentClusters - 1, 0)
                     .build());
    v.record(16, Record{}.baseRecord(0).fileName(ref(5), u"$MFT", 0x06).build());
    // A child in the first extent whose folder, record 65, is in the second: it can be linked only
    // once both extents are collected.
    v.record(20, Record{}.standardInformation(1, 2, 3).fileName(ref(65), u"near-child.txt")
                     .residentData(bytesOf("near")).build());
    // Fills the last slot of the first extent, so that records 63 and 64 lie on the two sides of
    // the gap and a lost or doubled record there shows in the tree.
    v.record(63, Record{}.standardInformation(1, 2, 3).fileName(ref(5), u"last-of-first.txt").build());
    // The second extent: records 64 to 127.
    const auto second = [](std::uint32_t n, Record r) { return r.number(n).build(); };
    // These records stay outside the Volume builder, which lays records out from the first extent
    // on. They are therefore numbered by hand and copied into the finished image below.
    std::vector<std::pair<std::uint32_t, Bytes>> far;
    far.emplace_back(64, second(64, Record{}.standardInformation(1, 2, 3).fileName(ref(5), u"far.txt")
                                        .residentData(bytesOf("far away"))));
    far.emplace_back(65, second(65, Record{0x0003}.standardInformation(1, 2, 3)
                                        .fileName(ref(5), u"far-folder", 0x10000000)));
    // Rounds up: 5000 bytes take 10 clusters of 512 bytes, 2 of 4 KiB or 1 of 64 KiB.
    const auto dataClusters = static_cast<std::uint32_t>((kListedSize + cs - 1) / cs);
    // The file's own record has no $DATA, just a list that sends the reader to record 67. Finding
    // that record means mapping its number through the second extent, as 67 KiB past the start of
    // the first extent lies outside it.
    far.emplace_back(66, second(66, Record{}.standardInformation(1, 2, 3).fileName(ref(65), u"listed.bin")
                                        .attributeListOf({{0x10, 66, 0}, {0x30, 66, 0}, {0x80, 67, 0}})));
    far.emplace_back(67, second(67, Record{}.baseRecord(66)
                                        .nonResidentData(runList({{lcn(kDataAt), dataClusters}}), 0,
                                                         dataClusters - 1, kListedSize)));
    Bytes disk = v.build(withBoot);
    // Record 66, for example, lands at 2560 KiB plus 2 KiB. This must follow build(), which
    // creates the image.
    for (const auto& [n, bytes] : far) std::memcpy(disk.data() + kSecondExtentAt + (n - 64) * 1024, bytes.data(), 1024);
    const Bytes data = listedContent();
    std::memcpy(disk.data() + kDataAt, data.data(), data.size());
    return disk;
}

// Owns what the parser reaches through raw pointers. The parser is declared after the tree, the
// sinks and the reader, so it is destroyed before them; keep that order when adding members. The
// tree control is not set here, because the advanced case needs to search without one.
struct Harness {
    explicit Harness(Bytes disk) {
        app.initialise();
        reader = std::make_unique<MemoryReader>(app, messages, std::move(disk));
        tree.Initialize(true, false);
        tree.setSmartCheck(true);
        parser.volumeEntry = {"NTFS", "", "0", "4", 0};
        parser.reader = reader.get();
        parser.statusLabel = &status;
        parser.progressWindow = &progress;
        parser.messages = &messages;
    }

    std::vector<std::string> firstLevel() const {
        std::vector<std::string> out;
        for (controls::TreeItem item : tree.children(tree.rootItem()))
            out.push_back(common::utf16ToUtf8(tree.GetItemText(item)));
        return out;
    }
    // Walks the chain of child indexes, which ends at 0 or at an index outside the entries. The
    // cap on the names ends the walk when a faulty link makes the chain loop, so the test fails on
    // a comparison and does not hang.
    std::vector<std::string> children(std::int64_t folder) const {
        std::vector<std::string> out;
        const auto n = static_cast<std::int64_t>(parser.entries.size());
        for (std::int64_t c = parser.entries.at(folder).firstChild; c > 0 && c < n && out.size() <= 200;
             c = parser.entries[c].nextSibling)
            out.push_back(common::utf16ToUtf8(parser.entries[c].nameText()));
        return out;
    }
    std::optional<std::uint64_t> entryNamed(std::u16string_view name) const {
        for (std::uint64_t k = 0; k < parser.entries.size(); ++k)
            if (parser.entries[k].nameText() == name) return k;
        return std::nullopt;
    }
    // The folder path is set anew on each call because SaveFile leaves the path of the saved file
    // in the same field, which is then opened for reading. Needs `folder` to hold a value, which
    // the test asserts first.
    std::optional<Bytes> save(std::uint64_t index) {
        parser.outputFolder = folder->path();
        if (!parser.SaveFile(std::to_string(index))) return std::nullopt;
        std::ifstream in{parser.outputFolder, std::ios::binary};
        const std::string text{std::istreambuf_iterator<char>(in), {}};
        return bytesOf(text);
    }

    storage::SharedState app;
    platform::RecordingMessageSink messages;
    std::unique_ptr<MemoryReader> reader;
    controls::CXHtmlTree tree;
    platform::RecordingStatus status;
    platform::RecordingProgress progress;
    ntfs parser{app};
    // A folder that cannot be created becomes nullopt here, so the failure is reported by the
    // test's own assertion.
    std::optional<platform::TempFolder> folder = [] {
        auto t = platform::TempFolder::create("ntfs-grown-mft-test");
        return t ? std::optional<platform::TempFolder>{std::move(*t)} : std::nullopt;
    }();
};

// Standard and Fallback run the same scan and differ in the boot sector alone; Advanced searches
// for candidates and scans the first; Deep passes mode 3. All but Standard get a zeroed boot
// sector.
enum class Mode { Standard, Fallback, Advanced, Deep };

struct GrownCase {
    const char* name;
    std::uint32_t clusterSize;
    Mode mode;
};

class NtfsGrownMft : public ::testing::TestWithParam<GrownCase> {};

TEST_P(NtfsGrownMft, EveryScanReadsBothExtentsWithTheProvenClusterSize) {
    const GrownCase& c = GetParam();
    Harness h{grownVolume(c.clusterSize, c.mode == Mode::Standard)};
    ASSERT_TRUE(h.folder);
    h.parser.treeControl = &h.tree;
    if (c.mode == Mode::Advanced) {
        // The tree is detached during the search and set again before the scan, so the items
        // checked at the end come from the scan.
        h.parser.treeControl = nullptr;
        std::int32_t maximum = 0;
        const wizard::NtfsCandidateLists lists = wizard::FindNtfsCandidatesThread(h.parser, *h.reader, maximum);
        ASSERT_EQ(lists.count, 1) << "record 0 without a name of its own is still the $MFT";
        ASSERT_FALSE(lists.sectorsPerClusterItems.empty());
        // The list holds sectors per cluster, so 4 KiB clusters are expected as 8 sectors of 512
        // bytes. The front item is also what the scan below is given.
        EXPECT_EQ(wizard::sectorsPerClusterOf(lists.sectorsPerClusterItems.front()) * 512, c.clusterSize)
            << "the proven cluster size is preselected";
        EXPECT_EQ(lists.sectorsPerClusterItems.back(), "128");
        h.parser.treeControl = &h.tree;
        wizard::ScanNtfsAdvancedThread(h.parser, 0, wizard::sectorsPerClusterOf(lists.sectorsPerClusterItems.front()));
    } else {
        wizard::ScanNtfsThread(h.parser, *h.reader, c.mode == Mode::Deep ? 3 : 1);
    }
    // Outside the standard case the boot sector is zeros, so a right value here has to come from
    // the $MFT itself.
    EXPECT_EQ(h.parser.clusterSize, c.clusterSize);

    // Looked up by name and not as index 66, so the check does not depend on how a scan mode
    // numbers its entries.
    const auto listed = h.entryNamed(u"listed.bin");
    ASSERT_TRUE(listed);
    EXPECT_EQ(h.save(*listed), listedContent()) << "the data named by the attribute list, looked up by record number";
    if (c.mode == Mode::Deep) return;  // the deep scan's tree is the orphan folder alone

    ASSERT_EQ(h.parser.entries.size(), 129u) << "128 records of two extents and the orphan folder";
    EXPECT_EQ(h.parser.entries[0].nameText(), u"$MFT") << "its name from extension record 16";
    // The name has moved to record 0, so record 16 is left without one and does not show as a
    // second $MFT.
    EXPECT_FALSE(h.parser.entries[16].name);
    // The names come in record order, 1 to 7 without the root, then 63, 64 and 65. The two files
    // whose parent is record 65 are absent here and checked under their folder below.
    EXPECT_EQ(h.firstLevel(), (std::vector<std::string>{"$MFTMirr", "$LogFile", "$Volume", "$AttrDef", "$Bitmap",
                                                        "$Boot", "last-of-first.txt", "far.txt", "far-folder",
                                                        "ORPHAN_ENTRY"}));
    EXPECT_EQ(h.children(65), (std::vector<std::string>{"near-child.txt", "listed.bin"}));
}

INSTANTIATE_TEST_SUITE_P(Scans, NtfsGrownMft, ::testing::Values(
    GrownCase{"Standard512", 512, Mode::Standard},
    GrownCase{"Standard4K", 4096, Mode::Standard},
    GrownCase{"Standard64K", 65536, Mode::Standard},
    GrownCase{"Fallback512", 512, Mode::Fallback},
    GrownCase{"Fallback4K", 4096, Mode::Fallback},
    GrownCase{"Fallback64K", 65536, Mode::Fallback},
    GrownCase{"Advanced512", 512, Mode::Advanced},
    GrownCase{"Advanced4K", 4096, Mode::Advanced},
    GrownCase{"Advanced64K", 65536, Mode::Advanced},
    GrownCase{"Deep512", 512, Mode::Deep},
    GrownCase{"Deep4K", 4096, Mode::Deep},
    GrownCase{"Deep64K", 65536, Mode::Deep}),
    [](const auto& p) { return std::string{p.param.name}; });

TEST(NtfsGrownMft, ExtentThatDoesNotStartWhereTheLastEndedIsNotTaken) {
    // The list names the second extent from VCN 20 while the first ends at 16: the records
    // after the gap would get the wrong numbers, so only the first extent is read.
    Bytes disk = grownVolume(4096, true);
    // Serves just to compute where record 0 lies; its cluster size and $MFT position must match
    // those of grownVolume(4096, true).
    Volume layout{4096, kVolumeBytes / 4096, kFirstExtentAt / 4096};
    const Bytes record0 = Record{}
                              .standardInformation(1, 2, 3)
                              .attributeListOf({{0x80, 0, 0}, {0x80, 15, 20}})
                              .nonResidentData(runList({{kFirstExtentAt / 4096, 16}}), 0, 15, 2 * kExtentBytes)
                              .number(0)
                              .build();
    std::memcpy(disk.data() + layout.recordOffset(0), record0.data(), 1024);
    Harness h{disk};
    h.parser.treeControl = &h.tree;
    wizard::ScanNtfsThread(h.parser, *h.reader, 1);
    // 16 clusters of 4 KiB hold 64 records, and the orphan folder is the 65th entry.
    EXPECT_EQ(h.parser.entries.size(), 65u);
    EXPECT_EQ(h.parser.mftRuns, (std::vector<DataRun>{{static_cast<std::uint32_t>(kFirstExtentAt / 4096), 16}}));
}

// The MFT is read in pieces of kMftReadBytes; Stop and Pause are heard between them.
TEST(NtfsGrownMft, StopAndPauseReachTheMftReadBetweenPieces) {
    // Three pieces' worth of records, so a halt after the first piece leaves plenty unread and
    // cannot be mistaken for the normal end.
    constexpr std::uint64_t kRecords = 3 * kMftReadBytes / 1024;
    Volume v{4096, (kRecords * 1024 + (1u << 20)) / 4096};
    v.record(5, rootRecord()).record(kRecords - 1, folderRecord(5, u"last"));
    const Bytes disk = v.build();
    const std::uint64_t mftAt = v.recordOffset(0);

    {
        Harness h{disk};
        h.parser.treeControl = &h.tree;
        // Stop pressed while the first piece of records is read.
        h.reader->onRead = [&](std::uint64_t offset, std::size_t length) {
            // The offset and length conditions pass over small reads such as the boot sector, so
            // the stop falls inside the bulk read of the records.
            if (offset >= mftAt && length >= kMftReadBytes) h.parser.stopRequested = true;
        };
        // The steps of a scan are called one by one, in the order they depend on each other, to
        // stop after collection. Linking has not run, so the counts below have no orphan folder in
        // them.
        h.parser.AttachReader(h.reader.get());
        h.parser.ReadBootSector();
        h.parser.scanMode = kStandardScan;
        ASSERT_TRUE(h.parser.LocateMft());
        h.parser.CollectMftRecords();
        EXPECT_EQ(h.parser.entries.size(), kMftReadBytes / 1024) << "the first piece, then the stop";
    }
    {
        Harness h{disk};
        h.parser.treeControl = &h.tree;
        platform::PauseGate gate;
        h.parser.pauseGate = &gate;
        bool paused = false;
        h.reader->onRead = [&](std::uint64_t offset, std::size_t length) {
            // The flag closes the gate once. Without it the next large read after resume() would
            // pause the worker again and join() would never return.
            if (!paused && offset >= mftAt && length >= kMftReadBytes) {
                paused = true;
                gate.pause();
            }
        };
        h.parser.AttachReader(h.reader.get());
        h.parser.ReadBootSector();
        h.parser.scanMode = kStandardScan;
        ASSERT_TRUE(h.parser.LocateMft());
        // Collection blocks at the gate, so it needs a thread of its own while this one watches
        // and resumes it.
        std::thread worker{[&] { h.parser.CollectMftRecords(); }};
        bool held = false;
        // Waits for at most 20,000 sleeps of 1 ms, roughly 20 seconds or somewhat more, so a
        // worker that never pauses makes the test fail and not hang.
        for (int i = 0; i < 20'000 && !held; ++i) {
            held = gate.isWaiting();
            if (!held) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // The entries are read only while the worker is known to be held; otherwise it could be
        // growing them at the same moment.
        const std::size_t whileHeld = held ? h.parser.entries.size() : 0;
        // Resume and join come before the assertion: a failing ASSERT returns from the test, and
        // destroying a std::thread that is still joinable ends the whole program.
        gate.resume();
        worker.join();
        ASSERT_TRUE(held) << "the worker is held at the gate after the first piece";
        EXPECT_EQ(whileHeld, kMftReadBytes / 1024);
        EXPECT_EQ(h.parser.entries.size(), v.slots()) << "and goes on to the end once resumed";
    }
}

}  // namespace
}  // namespace dh::filesystems::ntfs
