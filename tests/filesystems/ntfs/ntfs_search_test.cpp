// The three searches of the volume on images built in memory: the candidate search's
// maximum, its refusal of $MFTMirr and its stop; the fallback taking what it meets first;
// the deep scan's relinking, its folder limit and its empty result without a root.
#include <gtest/gtest.h>

#include <fstream>

#include "controls/xhtml_tree.h"
#include "filesystems/common/name_text.h"
#include "filesystems/ntfs/ntfs_parser.h"
#include "ntfs_builders.h"
#include "platform/temp_folder.h"
#include "storage/image_kind.h"
#include "wizard/ntfs_scan_worker.h"

namespace dh::filesystems::ntfs {
namespace {

using test::ntfs::MemoryReader;
using test::ntfs::Record;
using test::ntfs::ref;
using test::ntfs::runList;

// One MiB is 256 clusters of 4096 bytes, so the tests pair a head at k MiB with cluster 256 * k.
constexpr std::uint64_t kMiB = 1 << 20;

// The first eight records of an MFT whose data starts at cluster `mftCluster`.
std::vector<Bytes> mftHead(std::uint64_t mftCluster, std::u16string_view first = u"$MFT") {
    // The order of the records matters: each one's position is its record number, with $MFT at 0,
    // the root folder at 5 and $Boot at 7.
    std::vector<Bytes> r;
    // The data run covers 4 clusters, VCN 0 to 3, so the size is 4 * 4096 = 16384 bytes, room for
    // 16 records of 1024.
    r.push_back(Record{}.fileName(ref(5), first, 0x06).nonResidentData(runList({{static_cast<std::int64_t>(mftCluster), 4}}), 0, 3, 16384).build());
    for (const char16_t* name : {u"$MFTMirr", u"$LogFile", u"$Volume", u"$AttrDef"})
        r.push_back(Record{}.fileName(ref(5), name, 0x06).build());
    // Flags 0x0003 mean in use and a folder; the name attribute repeats the folder bit as
    // 0x10000000 on top of hidden and system (0x06).
    r.push_back(Record{0x0003}.fileName(ref(5), u".", 0x10000006).build());
    r.push_back(Record{}.fileName(ref(5), u"$Bitmap", 0x06).build());
    r.push_back(Record{}.fileName(ref(5), u"$Boot", 0x06).build());
    return r;
}

// Lays the records end to end from `offset`, record i at offset + 1024 * i. The caller keeps that
// range within `disk` and gives records of at least 1024 bytes.
void put(Bytes& disk, std::uint64_t offset, const std::vector<Bytes>& records) {
    for (std::size_t i = 0; i < records.size(); ++i)
        std::memcpy(disk.data() + offset + 1024 * i, records[i].data(), 1024);
}

// The parser holds plain pointers to the reader, status and progress members, so a harness has to
// outlive every scan run on it. The parser is declared last and therefore destroyed first. The
// tree is not attached here; tests of the fallback and the deep scan set `treeControl` themselves.
struct Harness {
    explicit Harness(Bytes disk, std::string sizeText) {
        app.initialise();
        reader = std::make_unique<MemoryReader>(app, messages, std::move(disk));
        tree.Initialize(true, false);
        // The size is passed as text in MiB, "24" for a disk of 24 MiB.
        parser.volumeEntry = {"NTFS", "", "0", std::move(sizeText), 0};
        parser.reader = reader.get();
        parser.statusLabel = &status;
        parser.progressWindow = &progress;
    }
    storage::SharedState app;
    platform::RecordingMessageSink messages;
    // Held by pointer because it is made in the constructor body, after app.initialise().
    std::unique_ptr<MemoryReader> reader;
    controls::CXHtmlTree tree;
    platform::RecordingStatus status;
    platform::RecordingProgress progress;
    ntfs parser{app};
};

// All four heads lie in the first chunk, so the count passes the maximum of 3 and reaches 4 before
// the maximum is looked at. The search then ends, and the head at 12 MiB does not make it 5.
TEST(NtfsCandidates, MaximumIsTestedBetweenChunksOnly) {
    Bytes disk(24 * kMiB);
    for (std::uint64_t k = 0; k < 4; ++k) put(disk, (1 + k) * kMiB, mftHead(256 * (1 + k)));
    put(disk, 12 * kMiB, mftHead(3072));  // in the second chunk: never reached
    Harness h{disk, "24"};
    std::int32_t max = 3;
    const auto lists = wizard::FindNtfsCandidatesThread(h.parser, *h.reader, max);
    EXPECT_EQ(lists.count, 4);
    ASSERT_EQ(h.parser.candidates.size(), 4u);
    for (std::uint64_t k = 0; k < 4; ++k) EXPECT_EQ(h.parser.candidates[k].diskOffset, (1 + k) * kMiB);
    // The line shows the message of the candidate before the last hit; the last message waits.
    EXPECT_EQ(h.status.last(), "MFT ENTRY 24 Found.Parsing it ...");
    EXPECT_EQ(lists.candidateItems, (std::vector<std::string>{"MFT_ENTRY:0", "MFT_ENTRY:1", "MFT_ENTRY:2", "MFT_ENTRY:3"}));
}

// Both heads have $Boot seven records after record 0 and differ only in that record's name.
// "$MFTMirr" also begins with "$MFT", so a plain prefix test would accept it, while an exact
// comparison would refuse "$MFTX". The maximum of 5 is out of reach and cannot end the search.
TEST(NtfsCandidates, MirrorSevenRecordsBeforeBootIsNoCandidate) {
    Bytes disk(4 * kMiB);
    put(disk, 1 * kMiB, mftHead(256, u"$MFTMirr"));
    put(disk, 2 * kMiB, mftHead(512, u"$MFTX"));  // "$MFT" and a longer name: a candidate
    Harness h{disk, "4"};
    std::int32_t max = 5;
    EXPECT_EQ(wizard::FindNtfsCandidatesThread(h.parser, *h.reader, max).count, 1);
    EXPECT_EQ(h.parser.candidates.at(0).diskOffset, 2 * kMiB);
}

// The disk holds a head that would be found, so the count of 0 comes from the stop. The flag is
// cleared on the way out; left set, it would end the next search on the same parser too.
TEST(NtfsCandidates, StopEndsTheSearchAndIsClearedAgain) {
    Bytes disk(4 * kMiB);
    put(disk, 1 * kMiB, mftHead(256));
    Harness h{disk, "4"};
    h.parser.stopRequested = true;
    std::int32_t max = 3;
    EXPECT_EQ(wizard::FindNtfsCandidatesThread(h.parser, *h.reader, max).count, 0);
    EXPECT_FALSE(h.parser.stopRequested);
}

// The size text decides what is searched, not the 1 MiB the reader could deliver. Not even the
// progress range is announced.
TEST(NtfsCandidates, VolumeSizeZeroSearchesNothing) {
    Harness h{Bytes(kMiB), "0"};
    std::int32_t max = 3;
    EXPECT_EQ(wizard::FindNtfsCandidatesThread(h.parser, *h.reader, max).count, 0);
    EXPECT_TRUE(h.progress.events().empty());
}

TEST(NtfsCandidates, OneGibibyteIsReadInOneHundredThreeChunksAgainstARangeOf102) {
    auto temp = platform::TempFolder::create("ntfs-gib");
    ASSERT_TRUE(temp);
    const auto image = temp->path() / "gib.img";
    {
        // The scope closes the empty file before it is resized and opened by the reader.
        std::ofstream f{image, std::ios::binary};
    }
    std::filesystem::resize_file(image, 1ull << 30);  // sparse: reads as zeros
    storage::SharedState app;
    app.initialise();
    platform::RecordingMessageSink messages;
    auto reader = storage::makeReader(storage::ImageKind::Raw, app, messages);
    ASSERT_TRUE(reader->open(image));
    platform::RecordingProgress progress;
    ntfs parser{app};
    parser.volumeEntry = {"NTFS", "", "0", "1024", 0};
    parser.reader = reader.get();
    parser.progressWindow = &progress;
    std::int32_t max = 3;
    wizard::FindNtfsCandidatesThread(parser, *reader, max);
    const auto events = progress.events();
    // One range event, one position per chunk, one closing position. The counts fit chunks of 10
    // MiB: 1024 / 10 gives a range of 102, and the remaining 4 MiB make the 103rd chunk. This
    // check also guards the index 103 below.
    ASSERT_EQ(events.size(), 1u + 103u + 1u);
    EXPECT_EQ(events.front(), (platform::RecordingProgress::Event{true, 0, 102}));
    // Event 0 is the range, so event 103 belongs to the last chunk, and it stands at the end of
    // the range already.
    EXPECT_EQ(events[103], (platform::RecordingProgress::Event{false, 102, 0}));
    EXPECT_EQ(events.back(), (platform::RecordingProgress::Event{false, 102, 0}));
}

// Unlike the candidate search, the fallback (mode 1) accepts the name $MFTMirr. Cluster 64 lies at
// 256 KiB, ahead of the real MFT at 2 MiB, so the mirror's run is the one kept.
TEST(NtfsFallback, TakesTheFirstRecordNamedLikeTheMftEvenTheMirror) {
    Bytes disk(4 * kMiB);
    // The mirror's copy of record 0 first, on cluster 64: its runs are the mirror's.
    put(disk, 64 * 4096, {Record{}.fileName(ref(5), u"$MFTMirr", 0x06).nonResidentData(runList({{64, 1}}), 0, 0, 4096).build()});
    put(disk, 512 * 4096, mftHead(512));
    Harness h{disk, "4"};
    h.parser.treeControl = &h.tree;
    wizard::ScanNtfsThread(h.parser, *h.reader, 1);
    EXPECT_EQ(h.parser.mftRuns, (std::vector<DataRun>{{64, 1}}));
    // Only the first of the four record slots was filled; the zeroed ones count as entries too.
    // The fifth entry is the orphan folder.
    EXPECT_EQ(h.parser.entries.size(), 4u + 1u) << "the mirror's one cluster holds four records";
}

// No record carries an MFT name, so no runs become known and the entries gathered while searching
// stay in place.
TEST(NtfsFallback, NothingFoundLeavesTheEntriesOfTheSearch) {
    Bytes disk(2 * kMiB);
    put(disk, kMiB, {Record{}.fileName(ref(1), u"lonely.txt").build()});
    Harness h{disk, "2"};
    h.parser.treeControl = &h.tree;
    wizard::ScanNtfsThread(h.parser, *h.reader, 1);
    EXPECT_EQ(h.parser.mftRunsKnown, 0);
    ASSERT_EQ(h.parser.entries.size(), 2u) << "the record found, and the orphan folder";
    EXPECT_EQ(h.parser.entries[0].nameText(), u"lonely.txt");
}

// --- deep scan ------------------------------------------------------------------------------

std::vector<std::string> chain(const ntfs& p, std::int64_t folder) {
    // Walks the sibling links from the folder's first child. An index of 0 or below ends the list,
    // as does one past the entries. The size test stops a circular list: with 9 entries the walk
    // ends after 10 names at the latest.
    std::vector<std::string> out;
    const auto n = static_cast<std::int64_t>(p.entries.size());
    for (std::int64_t c = p.entries[folder].firstChild; c > 0 && c < n && out.size() <= p.entries.size();
         c = p.entries[c].nextSibling)
        out.push_back(common::utf16ToUtf8(p.entries[c].nameText()));
    return out;
}

Bytes named(std::u16string_view name, bool folder) {
    // The parent is record 5 for all of them, so the nesting the deep scan tests expect comes from
    // the order on disk alone.
    return Record{static_cast<std::uint16_t>(folder ? 3 : 1)}.fileName(ref(5), name, folder ? 0x10000000 : 0x20).build();
}

TEST(NtfsDeep, FoldersAsFoundFilesUnderTheFolderBeforeThem) {
    Bytes disk(2 * kMiB);
    put(disk, 64 * 1024, {named(u"first", false), named(u"early", false), named(u".", true),
                          named(u"d1", true), named(u"a", false), named(u"b", false), named(u"d2", true),
                          named(u"c", false), Bytes(1024)});
    put(disk, 128 * 1024, {Record{}.build()});  // a record without a name is dropped
    Harness h{disk, "2"};
    h.parser.treeControl = &h.tree;
    wizard::ScanNtfsThread(h.parser, *h.reader, 3);
    ASSERT_EQ(h.parser.entries.size(), 10u) << "an empty first position, 8 records, the orphan folder";
    EXPECT_FALSE(h.parser.entries[0].name);
    const std::int64_t o = h.parser.orphanIndex;
    EXPECT_EQ(o, 9);
    EXPECT_EQ(chain(h.parser, o), (std::vector<std::string>{"d2", "d1", "early", "first"}))
        << "the first record found shows too";
    EXPECT_EQ(chain(h.parser, 4), (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(chain(h.parser, 7), (std::vector<std::string>{"c"}));
    const auto& items = h.tree.children(h.tree.rootItem());
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(h.tree.GetItemText(items[0]), u"ORPHAN_ENTRY");
    EXPECT_EQ(h.status.last(), "MFT ENTRY 8 Found.Parsing it ..");
}

TEST(NtfsDeep, WithoutARootTheFoundRecordsStillShow) {
    Bytes disk(2 * kMiB);
    put(disk, 64 * 1024, {named(u"$MFT", false), named(u"d1", true), named(u"a", false)});
    Harness h{disk, "2"};
    h.parser.treeControl = &h.tree;
    wizard::ScanNtfsThread(h.parser, *h.reader, 3);
    const auto top = h.tree.children(h.tree.rootItem());
    ASSERT_EQ(top.size(), 1u);
    EXPECT_EQ(h.tree.GetItemText(top[0]), u"ORPHAN_ENTRY");
    const auto& e = h.parser.entries;
    ASSERT_EQ(e.size(), 5u);
    EXPECT_EQ(e[4].firstChild, 2);
    EXPECT_EQ(e[2].nameText(), u"d1");
    EXPECT_EQ(e[2].firstChild, 3) << "the file found after the folder is inside it";
}

TEST(NtfsDeep, PastTheFolderLimitFoldersGoIntoTheLastOnePlaced) {
    // 1 + 100,000 folders go directly below the orphan folder; the next one, and the file
    // after it, go into the last of them.
    const std::size_t folders = kDeepScanFolderLimit + 2;
    Bytes disk((folders + 4) * 1024 + kMiB);
    const Bytes templateRecord = named(u"d000000", true);
    const auto at = [](std::size_t k) { return kMiB + k * 1024; };
    std::memcpy(disk.data() + at(0), named(u".", true).data(), 1024);
    for (std::size_t k = 1; k <= folders; ++k) {
        std::memcpy(disk.data() + at(k), templateRecord.data(), 1024);
        const std::string digits = std::to_string(1000000 + k).substr(1);
        // The name's six digits, in the first sector of the record.
        const std::size_t nameAt = at(k) + 0x38 + 24 + 0x42 + 2;
        for (std::size_t i = 0; i < 6; ++i) disk[nameAt + 2 * i] = std::byte(digits[i]);
    }
    std::memcpy(disk.data() + at(folders + 1), named(u"file", false).data(), 1024);
    Harness h{disk, std::to_string(disk.size() / kMiB + 1)};
    h.parser.treeControl = &h.tree;
    wizard::ScanNtfsThread(h.parser, *h.reader, 3);
    ASSERT_EQ(h.parser.entries.size(), folders + 4) << "an empty first position, the records, the orphan folder";
    const auto top = chain(h.parser, h.parser.orphanIndex);
    ASSERT_EQ(top.size(), kDeepScanFolderLimit + 1);
    EXPECT_EQ(top.front(), "d100001");
    EXPECT_EQ(top.back(), "d000001");
    EXPECT_EQ(chain(h.parser, static_cast<std::int64_t>(kDeepScanFolderLimit + 2)),
              (std::vector<std::string>{"file", "d100002"}));
}

}  // namespace
}  // namespace dh::filesystems::ntfs
