// The NTFS parser on small volumes built in memory: boot sector and location, collection,
// linking and orphans, the tree's first level, and the bounds every disk field meets.
#include <gtest/gtest.h>

#include "controls/xhtml_tree.h"
#include "filesystems/common/name_text.h"
#include "filesystems/ntfs/ntfs_parser.h"
#include "ntfs_builders.h"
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

// Sets up a parser over an image in memory, with the tree attached from the start. The size text
// and start sector stand for what the volume list would supply; the default of 2 matches the 2 MiB
// of a default Volume. Members the parser points at are declared before it, so they outlive it.
struct Harness {
    explicit Harness(Bytes disk, std::string sizeText = "2", std::int64_t startSector = 0) {
        app.initialise();
        reader = std::make_unique<MemoryReader>(app, messages, std::move(disk));
        tree.Initialize(true, false);
        tree.setSmartCheck(true);
        parser.volumeEntry = {"NTFS", "", "0", std::move(sizeText), startSector};
        parser.reader = reader.get();
        parser.treeControl = &tree;
        parser.statusLabel = &status;
        parser.progressWindow = &progress;
        parser.messages = &messages;
    }

    void scan(int mode = 1) { wizard::ScanNtfsThread(parser, *reader, mode); }

    // Without a root item the result is empty, so a test can tell an untouched tree from one whose
    // root has no children only through itemCount().
    std::vector<std::string> firstLevel() const {
        std::vector<std::string> out;
        const controls::TreeItem root = tree.rootItem();
        if (root == controls::kNoItem) return out;
        for (controls::TreeItem item : tree.children(root)) out.push_back(common::utf16ToUtf8(tree.GetItemText(item)));
        return out;
    }

    // The names along an entry's child chain.
    std::vector<std::string> children(std::int64_t folder) const {
        std::vector<std::string> out;
        const auto n = static_cast<std::int64_t>(parser.entries.size());
        // Index 0 ends a chain, which is why entry 0 can never appear as a child. The size
        // condition lets 1001 names through and then stops, so a looping chain still ends.
        for (std::int64_t c = parser.entries.at(folder).firstChild; c > 0 && c < n && out.size() <= 1000;
             c = parser.entries[c].nextSibling)
            out.push_back(common::utf16ToUtf8(parser.entries[c].nameText()));
        return out;
    }

    storage::SharedState app;
    platform::RecordingMessageSink messages;
    std::unique_ptr<MemoryReader> reader;
    controls::CXHtmlTree tree;
    platform::RecordingStatus status;
    platform::RecordingProgress progress;
    ntfs parser{app};
};

// Flags 0x0001 mark a record in use, and 0x0000 makes the same file a deleted one. The parent is a
// plain record number that need not exist, which the orphan tests rely on.
Bytes fileRecord(std::uint64_t parent, std::u16string_view name, std::uint16_t flags = 0x0001) {
    return Record{flags}.standardInformation(1, 2, 3).fileName(ref(parent), name).residentData(bytesOf("x")).build();
}

// --- boot sector and location ---------------------------------------------------------------

TEST(NtfsBoot, VolumeSizeFromTheBootSectorOrTheSizeText) {
    {
        Harness h{Volume{}.build(), "7"};
        h.parser.AttachReader(h.reader.get());
        EXPECT_TRUE(h.parser.ReadBootSector());
        // The boot sector counts one sector fewer than the volume has, as NTFS keeps the last one
        // for the backup boot sector: 4095 * 512 = 2,096,640 bytes. The size text of 7 must not
        // win while the boot sector is valid.
        EXPECT_EQ(h.parser.volumeBytes, (512u * 4096u / 512u - 1u) * 512u);
    }
    {
        Bytes disk = Volume{}.build();
        // Spoils the first letter of the NTFS signature at offset 3, so the total-sector field no
        // longer counts and the size comes from the text. The leading space, the plus sign and the
        // unit must not disturb the number.
        disk[3] = std::byte{'X'};
        Harness h{disk, " +7 MB"};
        EXPECT_TRUE(h.parser.ReadBootSector());
        EXPECT_EQ(h.parser.volumeBytes, 7u << 20);
    }
    {
        Bytes disk = Volume{}.build();
        // Clears the 8-byte total-sector count at offset 0x28 but leaves the signature. In that
        // case the size text, 2 here, is not used as a fallback: the call fails and the size stays
        // 0.
        for (int i = 0; i < 8; ++i) disk[0x28 + i] = std::byte{0};
        Harness h{disk};
        EXPECT_FALSE(h.parser.ReadBootSector()) << "NTFS with a total-sector count of 0";
        EXPECT_EQ(h.parser.volumeBytes, 0u);
    }
}

TEST(NtfsBoot, MftPositionFromClusterNumberAndClusterSize) {
    Bytes disk(8192);
    // 786432 clusters * 8 sectors * 512 bytes = 3,221,225,472, which is more than a signed 32-bit
    // integer holds, so the product has to be computed in a wider type. The image is just 8 KiB,
    // far short of that position.
    const Bytes boot = test::ntfs::bootSector({.sectorsPerCluster = 8, .totalSectors = 16, .mftCluster = 786432});
    std::memcpy(disk.data(), boot.data(), 512);
    Harness h{disk};
    h.parser.ReadBootSector();
    // Locating succeeds on the boot sector's word alone; that no record can be read there shows in
    // the empty run list, and the status lines are the same as for a full volume.
    EXPECT_TRUE(h.parser.LocateMft());
    EXPECT_EQ(h.parser.position, 3'221'225'472u);
    EXPECT_EQ(h.parser.clusterSize, 4096);
    EXPECT_TRUE(h.parser.mftRuns.empty()) << "nothing there to read";
    EXPECT_EQ(h.status.lines(), (std::vector<std::string>{"boot sector is fine.Getting run of mft entry...", "Got run..."}));
}

TEST(NtfsBoot, VolumeAtSector2048IsReadThroughTheBaseOffset) {
    Volume v;
    v.record(5, rootRecord()).record(16, fileRecord(5, u"hello.txt"));
    // 1 MiB of zeros ahead of the volume equals 2048 sectors of 512 bytes. A read that leaves out
    // the base offset meets zeros instead of the boot sector.
    Bytes disk(1 << 20);
    const Bytes volume = v.build();
    disk.insert(disk.end(), volume.begin(), volume.end());
    Harness h{disk, "2", 2048};
    h.scan();
    EXPECT_EQ(h.reader->baseOffset, 1'048'576);
    EXPECT_EQ(h.firstLevel(), (std::vector<std::string>{"$MFTMirr", "hello.txt", "ORPHAN_ENTRY"}));
}

// --- collection and the tree ------------------------------------------------------------------

TEST(NtfsTree, SixtyFourRecordsGiveSixtyFourEntriesAndTheOrphanFolder) {
    Volume v;
    v.record(5, rootRecord());
    // 48 files, records 16 to 63, each named by one character counted up from A. With $MFTMirr and
    // the orphan folder they make the 50 items expected at the first level.
    for (std::uint64_t i = 16; i < 64; ++i) v.record(i, fileRecord(5, u"f" + std::u16string(1, char16_t(u'A' + i - 16))));
    Harness h{v.build()};
    h.scan();
    ASSERT_EQ(h.parser.entries.size(), 65u);
    // The orphan folder is added behind the records, so its index equals the number of records,
    // and the index of a record stays its record number.
    EXPECT_EQ(h.parser.orphanIndex, 64);
    EXPECT_EQ(h.parser.rootIndex, 5);
    EXPECT_EQ(h.parser.entries[64].nameText(), u"ORPHAN_ENTRY");
    const auto level = h.firstLevel();
    ASSERT_EQ(level.size(), 50u);
    EXPECT_EQ(level[0], "$MFTMirr");
    EXPECT_EQ(level[1], "fA");
    EXPECT_EQ(level.back(), "ORPHAN_ENTRY");
}

TEST(NtfsTree, SmallClustersTakeTwoClustersPerRecord) {
    // 512-byte clusters: a run of 16 clusters holds 8 records.
    Volume v{512, 4096, 64};
    // Replaces the default record 0 to state the run exactly: clusters 64 to 79, VCN 0 to 15, 8192
    // bytes. Taking one cluster per record would give 16 entries, half of them misplaced.
    v.record(0, Record{}.fileName(ref(5), u"$MFT", 0x06).nonResidentData(runList({{64, 16}}), 0, 15, 8192).build());
    v.record(5, rootRecord()).record(7, fileRecord(5, u"seven"));
    Harness h{v.build()};
    h.scan();
    EXPECT_EQ(h.parser.clusterSize, 512);
    EXPECT_EQ(h.parser.entries.size(), 9u) << "8 records and the orphan folder";
    EXPECT_EQ(h.firstLevel(), (std::vector<std::string>{"$MFTMirr", "seven", "ORPHAN_ENTRY"}));
}

// One volume gathers the linking cases; the record numbers matter, since chains are built in
// record order and parents are chosen to lie before, after or beyond their children.
TEST(NtfsTree, LinkingAndOrphanRules) {
    Volume v;
    v.record(5, rootRecord());
    v.record(16, fileRecord(40, u"early-child.txt"));               // its folder comes later
    v.record(17, fileRecord(5, u"plain.txt"));
    v.record(18, fileRecord(17, u"child-of-a-file.txt"));           // parent is a file: orphan
    // The last argument, 2, marks a DOS name. Both names have the same parent, so this case tests
    // the choice of name alone.
    v.record(19, Record{}.fileName(ref(5), u"LONGNA~1.TXT", 0x20, 0, 2)
                     .fileName(ref(5), u"long name.txt").build());  // DOS and long name
    v.record(20, fileRecord(5, u"deleted.txt", 0x0000));
    v.record(21, fileRecord(999, u"lost-parent.txt"));              // beyond the entries
    v.record(22, Record{}.standardInformation(1, 2, 3).build());     // no $FILE_NAME
    v.record(23, fileRecord(5, std::u16string(255, u'n')));          // the longest legal name
    v.record(30, fileRecord(60, u"o30"));
    v.record(40, folderRecord(5, u"folder"));
    v.record(41, fileRecord(40, u"late-child.txt"));
    v.record(50, fileRecord(61, u"o50"));
    // Added after record 50 on purpose: the order of the orphans must follow the record numbers
    // and not the order in which the test adds them.
    v.record(45, fileRecord(62, u"o45"));
    Harness h{v.build()};
    h.scan();
    const auto& e = h.parser.entries;
    // The highest record is 50, which makes 51 records, and whole 4 KiB clusters of four records
    // round that up to 52. Parents 60, 61 and 62 are therefore out of range; enlarging the volume
    // past them would change what is tested.
    ASSERT_EQ(v.slots(), 52u);
    ASSERT_EQ(e.size(), 53u);
    // Record 16 comes before its folder, record 40, and is still the first child: a parent that
    // has not been met yet does not make a file an orphan.
    EXPECT_EQ(h.children(40), (std::vector<std::string>{"early-child.txt", "late-child.txt"}));
    EXPECT_EQ(e[18].orphan, 1);
    EXPECT_EQ(e[21].orphan, 1);
    EXPECT_FALSE(e[22].name.has_value());
    EXPECT_EQ(e[22].orphan, 0) << "without a name: neither linked nor an orphan";
    EXPECT_EQ(e[19].nameText(), u"long name.txt");
    // Orphans, last found first; 30, 45 and 50 point at records past the MFT's 52 slots.
    EXPECT_EQ(h.children(h.parser.orphanIndex),
              (std::vector<std::string>{"o50", "o45", "o30", "lost-parent.txt", "child-of-a-file.txt"}));
    // A deleted file whose folder is known keeps its place among the others, while the nameless
    // record 22 and the five orphans are absent here.
    EXPECT_EQ(h.firstLevel(), (std::vector<std::string>{"$MFTMirr", "plain.txt", "long name.txt", "deleted.txt",
                                                        std::string(255, 'n'), "folder", "ORPHAN_ENTRY"}));
}

TEST(NtfsTree, DeletedEntriesAreRedAndTheOrphanFolderNever) {
    Volume v;
    v.record(5, rootRecord()).record(16, fileRecord(5, u"gone.txt", 0x0000)).record(17, fileRecord(5, u"here.txt"));
    Harness h{v.build()};
    h.scan();
    const controls::TreeItem root = h.tree.rootItem();
    const auto& items = h.tree.children(root);
    ASSERT_EQ(items.size(), 4u);  // $MFTMirr, gone.txt, here.txt, ORPHAN_ENTRY
    EXPECT_EQ(h.tree.GetItemText(items[1]), u"gone.txt");
    EXPECT_EQ(h.tree.itemTextColor(items[1]), controls::TextColor{controls::kDeletedEntryColor});
    EXPECT_EQ(h.tree.itemTextColor(items[2]), controls::TextColor{});
    EXPECT_EQ(h.tree.itemTextColor(items[3]), controls::TextColor{});
    // The item carries the index of its entry, 16, which is how an item leads back to its record.
    EXPECT_EQ(h.tree.itemData(items[1]), std::optional<std::uint64_t>{16});
    EXPECT_TRUE(h.tree.isExpanded(root));
}

TEST(NtfsTree, RootWithoutChildrenShowsOnlyTheOrphanFolder) {
    Volume v;
    // The builder adds a $MFTMirr under the root by default; it has to go for the root to be truly
    // without children.
    v.withMirrorRecord = false;
    v.record(5, rootRecord());
    Harness h{v.build()};
    h.scan();
    EXPECT_EQ(h.firstLevel(), (std::vector<std::string>{".", "ORPHAN_ENTRY"}))
        << "the root with no child of its own takes itself as first child";
}

TEST(NtfsTree, WithoutARootTheFoundEntriesShowUnderTheOrphanFolder) {
    Volume v;
    v.record(5, Record{}.signature("BAAD").build());  // the root's record is damaged
    v.record(16, folderRecord(5, u"docs")).record(17, fileRecord(16, u"a.txt")).record(18, fileRecord(5, u"b.txt"));
    Harness h{v.build()};
    h.scan();
    // An index equal to the number of entries, one past the last, means that no root was found, so
    // check it before using it to index the entries.
    EXPECT_EQ(h.parser.rootIndex, static_cast<std::int64_t>(h.parser.entries.size()));
    EXPECT_EQ(h.firstLevel(), std::vector<std::string>{"ORPHAN_ENTRY"});
    // Record 0 (the $MFT) is never a child.
    EXPECT_EQ(h.children(h.parser.orphanIndex), (std::vector<std::string>{"b.txt", "docs", "$MFTMirr"}));
    EXPECT_EQ(h.children(16), std::vector<std::string>{"a.txt"});
}

// Hard links: each $FILE_NAME is a name in some folder; the entry shows under the folder of
// the name it takes (the last that is not a DOS name), never under another link's folder.
TEST(NtfsTree, NameAndParentComeFromOneFileName) {
    Volume v;
    v.record(5, rootRecord()).record(16, folderRecord(5, u"a")).record(17, folderRecord(5, u"b"));
    // The DOS name stands last and has folder 16 as its parent, while the name to be taken has
    // folder 17. Code that takes the name from one attribute and the parent from another would
    // show second.txt in the wrong folder.
    v.record(18, Record{}.fileName(ref(16), u"first.txt", 0x20, 0, 0)
                     .fileName(ref(17), u"second.txt", 0x20, 0, 0)
                     .fileName(ref(16), u"SECOND~1.TXT", 0x20, 0, 2)
                     .build());
    // With no other name to choose, the DOS name is taken after all, together with its parent.
    v.record(19, Record{}.fileName(ref(17), u"ONLYDOS.TXT", 0x20, 0, 2).build());
    Harness h{v.build()};
    h.scan();
    EXPECT_EQ(h.children(16), std::vector<std::string>{});
    EXPECT_EQ(h.children(17), (std::vector<std::string>{"second.txt", "ONLYDOS.TXT"}));
}

// A record whose attributes outgrew it keeps its $FILE_NAME in an extension record: the base
// record takes the name and stands for the file, whether the extension comes before or after
// it, and children before and after the folder find it.
TEST(NtfsTree, NamesInExtensionRecordsGoToTheirBaseRecord) {
    Volume v;
    v.record(5, rootRecord());
    v.record(16, fileRecord(30, u"before.txt"));
    // Holds the name of record 30 but has a lower number, so it is read before its base record;
    // the name must wait until the base is known.
    v.record(20, Record{0x0003}.baseRecord(30).fileName(ref(5), u"big folder", 0x10000000).build());
    v.record(30, Record{0x0003}.standardInformation(1, 2, 3).attributeList({{0x10, 30}, {0x30, 20}}).build());
    v.record(31, fileRecord(30, u"after.txt"));
    // Two names in two extension records: the one from record 41 is kept, so the file shows under
    // folder 30 as link-1.txt and link-2.txt is missing from the root.
    v.record(40, Record{}.standardInformation(1, 2, 3).attributeList({{0x30, 41}, {0x30, 42}}).build());
    v.record(41, Record{}.baseRecord(40).fileName(ref(30), u"link-1.txt", 0x20, 0, 0).build());
    v.record(42, Record{}.baseRecord(40).fileName(ref(5), u"link-2.txt", 0x20, 0, 0).build());
    // An extension record whose base is in use while it is not: left to itself.
    v.record(43, Record{0x0000}.baseRecord(31).fileName(ref(5), u"stale.txt").build());
    Harness h{v.build()};
    h.scan();
    const auto& e = h.parser.entries;
    EXPECT_EQ(e[30].nameText(), u"big folder");
    EXPECT_TRUE(e[30].isDirectory());
    // An extension record loses its name once the base has it; otherwise the folder would show
    // twice at the first level.
    EXPECT_FALSE(e[20].name);
    EXPECT_EQ(h.children(30), (std::vector<std::string>{"before.txt", "after.txt", "link-1.txt"}));
    EXPECT_FALSE(e[41].name);
    EXPECT_FALSE(e[42].name);
    EXPECT_EQ(e[31].nameText(), u"after.txt");
    EXPECT_EQ(h.firstLevel(), (std::vector<std::string>{"$MFTMirr", "big folder", "stale.txt", "ORPHAN_ENTRY"}));
    // The file in record 16 was read before its folder had a name or a place, and still does not
    // end up as an orphan.
    EXPECT_EQ(h.children(h.parser.orphanIndex), std::vector<std::string>{});
}

// Folders whose parents lead round in a cycle are reached through the orphan folder, with
// everything below them.
TEST(NtfsTree, FoldersInACycleGoUnderTheOrphanFolder) {
    Volume v;
    v.record(5, rootRecord());
    // The parents run 16 to 18 to 17 and back to 16, so none of the three leads to the root. Each
    // parent exists and is a folder, which means that a check of the direct parent alone finds
    // nothing wrong.
    v.record(16, folderRecord(18, u"x")).record(17, folderRecord(16, u"y")).record(18, folderRecord(17, u"z"));
    v.record(19, fileRecord(17, u"in-y.txt"));
    v.record(20, folderRecord(20, u"self"));
    Harness h{v.build()};
    h.scan();
    // The cycle is cut at its lowest record: x moves to the orphan folder, y stays under x and z
    // under y. The folder z then has no children, because x must not stay in two chains. A folder
    // that is its own parent is handled the same way.
    EXPECT_EQ(h.children(h.parser.orphanIndex), (std::vector<std::string>{"self", "x"}));
    EXPECT_EQ(h.children(16), std::vector<std::string>{"y"});
    EXPECT_EQ(h.children(17), (std::vector<std::string>{"z", "in-y.txt"}));
    EXPECT_EQ(h.children(18), std::vector<std::string>{});
}

TEST(NtfsTree, NoTreeControlInsertsNothingAndStillScans) {
    Volume v;
    v.record(5, rootRecord()).record(16, fileRecord(5, u"a.txt"));
    Harness h{v.build()};
    // Not even the root item is inserted without a tree control, yet collecting and linking still
    // run, so the entries can be used on their own.
    h.parser.treeControl = nullptr;
    h.scan();
    EXPECT_EQ(h.tree.itemCount(), 0u);
    EXPECT_EQ(h.parser.entries.size(), v.slots() + 1);
    EXPECT_EQ(h.parser.entries[16].nameText(), u"a.txt");
}

TEST(NtfsTree, StopBeforeTheScanKeepsTheRootItemAndTheOrphanFolder) {
    Volume v;
    v.record(5, rootRecord()).record(16, fileRecord(5, u"a.txt"));
    Harness h{v.build()};
    // Set before the scan begins, so the scan must honour a stop that is already there and not
    // clear it at its start.
    h.parser.stopRequested = true;
    h.scan();
    EXPECT_TRUE(h.parser.entries.size() <= 1u);
    EXPECT_TRUE(h.firstLevel().empty()) << "nothing found: not even the orphan folder";
    EXPECT_EQ(h.tree.itemCount(), 1u) << "the root item only";
}

TEST(NtfsTree, FolderOfManyEntriesLinksInOrder) {
    Volume v{4096, 4096};
    v.record(5, rootRecord()).record(16, folderRecord(5, u"big"));
    // 3000 files in one folder, records 17 to 3016. The volume is 16 MiB so that an $MFT of about
    // 3 MiB fits in it.
    for (std::uint64_t i = 17; i < 3017; ++i) v.record(i, fileRecord(16, u"e" + common::utf8ToUtf16(std::to_string(i))));
    Harness h{v.build(), "16"};
    h.scan();
    const auto names = h.children(16);
    ASSERT_EQ(h.parser.entries.size(), v.slots() + 1);
    std::vector<std::string> expected;
    for (std::uint64_t i = 17; i < 3017; ++i) expected.push_back("e" + std::to_string(i));
    // children() stops after 1001 names; check them and the chain's length.
    EXPECT_EQ(names, std::vector<std::string>(expected.begin(), expected.begin() + 1001));
    std::size_t length = 0;
    // Counts the chain itself, without the cap in children(), so entries lost or repeated after
    // the first 1001 names are noticed.
    for (std::int64_t c = h.parser.entries[16].firstChild; c > 0; c = h.parser.entries[c].nextSibling) ++length;
    EXPECT_EQ(length, 3000u);
}

TEST(NtfsTree, ChainsFromTheDiskThatLoopStillEnd) {
    Volume v;
    v.record(5, rootRecord()).record(16, fileRecord(5, u"a")).record(17, fileRecord(5, u"b"));
    Harness h{v.build()};
    h.scan();
    auto& e = h.parser.entries;
    // The link is changed in the parser's entries after the scan, so the loop reaches the tree
    // filling without passing through linking.
    e[17].nextSibling = 16;  // a loop a -> b -> a
    // The tree is emptied first, so the items counted below come from the second filling.
    h.tree.DeleteAllItems();
    h.parser.AttachReader(h.reader.get());
    EXPECT_TRUE(h.parser.FillTreeControl());
    // Any limit would prove that the filling ends; this one also holds the items to about one for
    // each entry.
    EXPECT_LE(h.firstLevel().size(), e.size() + 1);
}

TEST(NtfsTree, MftRunsBeyondTheVolumeAreCappedByTheVolume) {
    // A $MFT claiming 2^31 clusters on a 2 MiB volume: no more entries than the volume holds.
    Volume v;
    // The last VCN is the cluster count less one, as VCNs start at 0. Reserving room for all the
    // records this run claims would exhaust memory long before a read fails.
    v.record(0, Record{}.fileName(ref(5), u"$MFT", 0x06)
                    .nonResidentData(bytesOf({0x14, 0xFF, 0xFF, 0xFF, 0x7F, 0x10, 0x00}), 0, 0x7FFFFFFE, 1).build());
    v.record(5, rootRecord());
    Harness h{v.build()};
    h.scan();
    // 2 MiB of volume hold at most 2048 records of 1 KiB; the 2 extra leave room for the orphan
    // folder and one more.
    EXPECT_LE(h.parser.entries.size(), (2u << 20) / 1024u + 2u);
}

// --- the MFT is read in large pieces -------------------------------------------------------------

TEST(NtfsTree, RecordsAreReadInFewLargeReads) {
    Volume v{4096, 2048};
    v.record(5, rootRecord());
    for (std::uint64_t i = 16; i < 1000; ++i) v.record(i, fileRecord(5, u"n" + common::utf8ToUtf16(std::to_string(i))));
    Harness h{v.build(), "8"};
    h.scan();
    ASSERT_EQ(h.parser.entries.size(), v.slots() + 1);
    // The $MFT has 1000 records here, so reading them one at a time would take at least 1000
    // reads. The limit of 50 leaves room for the boot sector and other small reads without fixing
    // their exact number.
    EXPECT_LT(h.reader->readCount, 50u) << "not one read per record";
}

}  // namespace
}  // namespace dh::filesystems::ntfs
