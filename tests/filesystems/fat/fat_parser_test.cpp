// The FAT16 and FAT32 standard scans on volumes built in memory: boot checks, long and short
// names, de-duplication, chains and their ends, the nested-folder limit, linking, the first
// tree level, and volumes whose links and parameters are damaged.
#include <gtest/gtest.h>

#include <algorithm>

#include "fat_builders.h"
#include "wizard/fat_scan_worker.h"

namespace dh::filesystems::fat {
namespace {

using test::fat::FatVolume;
using test::fat::named;
using test::fat::ParserOn;
using test::fat::shortSlot;
using platform::Bytes;

// Runs the whole scan over the volume held in `on`. The records stay in on.parser, so `on` must
// outlive any pointer that find returns.
template <class Parser>
bool scan(ParserOn<Parser>& on) {
    return wizard::ScanFatThread(on.parser, on.reader);
}

// Linear search by exact name, first match wins, so a name stored in two folders gives the record
// with the lower index. The pointer leads into p.records and goes stale if that container grows.
// Null means no record has the name.
const FatEntryRecord* find(const FatParser& p, std::u16string_view name) {
    for (const FatEntryRecord& r : p.records)
        if (r.name == name) return &r;
    return nullptr;
}

// Follows firstChild and then nextSibling up to kNoRecord, so the names come back in link order. A
// short-named folder has to be given with its blanks, as in u"OUTER      ". An unknown folder and
// a folder without children both give an empty list; use find where the difference matters.
std::vector<std::u16string> childNames(const FatParser& p, std::u16string_view folder) {
    std::vector<std::u16string> names;
    const FatEntryRecord* f = find(p, folder);
    if (!f) return names;
    for (std::uint32_t c = f->firstChild; c != kNoRecord; c = p.records[c].nextSibling) names.push_back(p.records[c].name);
    return names;
}

// --- boot checks -----------------------------------------------------------------------------

struct BootCase {
    // Becomes the suffix of the test's name, so it must be unique within the suite and hold only
    // letters, digits and underscores.
    const char* name;
    bool isFat32;
    const char* oem;
    bool swapFatSize;  // FAT16 volume with FATSz16 0, FAT32 volume with FATSz16 set
    bool accepted;
};

class FatBootCheck : public ::testing::TestWithParam<BootCase> {};

// The volumes differ in nothing but width, OEM name and FAT size field, so an unexpected result
// points to one of these checks.
TEST_P(FatBootCheck, OemNameAndFatSizeDecide) {
    const BootCase& c = GetParam();
    FatVolume v = c.isFat32 ? FatVolume::fat32(c.oem) : FatVolume::fat16(c.oem);
    // Offset 0x16 is the 16-bit FAT size. FAT16 gets 0 there and is left with no FAT size at all;
    // FAT32 gets 8 while its own 32-bit size of 4 sectors at 0x24 stays, so it claims both.
    if (c.swapFatSize) test::fat::putLe(v.bytes, 0x16, c.isFat32 ? 8 : 0, 2);
    if (c.isFat32) {
        ParserOn<Fat32Class> on{v.bytes};
        EXPECT_EQ(scan(on), c.accepted);
        EXPECT_EQ(on.parser.bpbValid, c.accepted ? 1 : 0);
    } else {
        ParserOn<Fat16Class> on{v.bytes};
        EXPECT_EQ(scan(on), c.accepted);
    }
}

// Of the names tried, FAT16 takes just MSDOS5.0, while FAT32 takes BSD  4.4 as well. That name
// needs its two blanks to fill the 8-byte field.
INSTANTIATE_TEST_SUITE_P(Fat, FatBootCheck, ::testing::Values(
    BootCase{"Fat16Msdos", false, "MSDOS5.0", false, true},
    BootCase{"Fat16Mswin", false, "MSWIN4.1", false, false},
    BootCase{"Fat16Mkfs", false, "mkfs.fat", false, false},
    BootCase{"Fat16Bsd", false, "BSD  4.4", false, false},
    BootCase{"Fat16NoFatSize", false, "MSDOS5.0", true, false},
    BootCase{"Fat32Msdos", true, "MSDOS5.0", false, true},
    BootCase{"Fat32Bsd", true, "BSD  4.4", false, true},
    BootCase{"Fat32Mkfs", true, "mkfs.fat", false, false},
    BootCase{"Fat32WithFat16Size", true, "MSDOS5.0", true, false}),
    [](const auto& info) { return std::string{info.param.name}; });

// The steps are called one by one instead of through scan, because the addresses computed here lie
// past the end of the small volume; only the arithmetic is under test.
TEST(FatGeometry, AddressesFollowTheParameterBlock) {
    // FAT16: 512 root entries, 2 FATs of 256 sectors, 4 reserved sectors of 512 bytes.
    FatVolume v16 = FatVolume::fat16();
    test::fat::putLe(v16.bytes, 0x0E, 4, 2);
    test::fat::putLe(v16.bytes, 0x11, 512, 2);
    test::fat::putLe(v16.bytes, 0x16, 256, 2);
    ParserOn<Fat16Class> on16{v16.bytes};
    on16.parser.AttachReader(&on16.reader);
    ASSERT_TRUE(on16.parser.ReadBootSector());
    on16.parser.ReadRootDirectory();
    // 512 entries of 32 bytes make 16384. The root follows the reserved sectors and both FATs: (4
    // + 2 * 256) * 512 = 264192. Data starts after the root, and numbering begins at 2, so cluster
    // 2 is at 264192 + 16384 = 280576.
    EXPECT_EQ(on16.parser.rootBytes, 16384u);
    EXPECT_EQ(on16.parser.rootOffset, 264192u);
    EXPECT_EQ(on16.parser.clusterOffset(2), 280576u);

    // FAT32: 32 reserved sectors, 2 FATs of 1000 sectors, 8 sectors per cluster.
    FatVolume v32 = FatVolume::fat32();
    test::fat::putLe(v32.bytes, 0x0E, 32, 2);
    v32.bytes[0x10] = std::byte{2};
    test::fat::putLe(v32.bytes, 0x24, 1000, 4);
    v32.bytes[0x0D] = std::byte{8};
    ParserOn<Fat32Class> on32{v32.bytes};
    on32.parser.AttachReader(&on32.reader);
    ASSERT_TRUE(on32.parser.ReadBootSector());
    on32.parser.CountRootChainEntries();
    // The FAT starts after 32 * 512 = 16384 bytes, and the data after (32 + 2 * 1000) * 512 =
    // 1040384. Cluster 5 is three clusters of 8 * 512 bytes further on: 1040384 + 12288 = 1052672.
    EXPECT_EQ(on32.parser.fatOffset, 16384u);
    EXPECT_EQ(on32.parser.dataStart, 1040384u);
    EXPECT_EQ(on32.parser.clusterOffset(5), 1052672u);
}

// --- names -----------------------------------------------------------------------------------

struct TrimCase {
    const char* name;
    std::u16string_view shortName;
    // The result expected from each width's parser; the two differ when the extension is blank or
    // shorter than three characters.
    std::u16string_view fat16, fat32;
};

class FatTrimShortName : public ::testing::TestWithParam<TrimCase> {};

// Trimming works on the string alone, so the parsers need no reader and no volume.
TEST_P(FatTrimShortName, BothWidths) {
    storage::SharedState app;
    Fat16Class f16{app};
    Fat32Class f32{app};
    EXPECT_EQ(f16.TrimShortName(std::u16string{GetParam().shortName}), GetParam().fat16);
    EXPECT_EQ(f32.TrimShortName(std::u16string{GetParam().shortName}), GetParam().fat32);
}

// With a full extension both widths drop the base's padding. With a blank or partial one both keep
// it: FAT16 also keeps the extension's blanks, while FAT32 cuts them, and the dot too when nothing
// follows it. A string shorter than the 11-character field comes back unchanged.
INSTANTIATE_TEST_SUITE_P(Fat, FatTrimShortName, ::testing::Values(
    TrimCase{"BaseAndExtension", u"README  TXT", u"README.TXT", u"README.TXT"},
    TrimCase{"FullBase", u"ABCDEFGHTXT", u"ABCDEFGH.TXT", u"ABCDEFGH.TXT"},
    TrimCase{"NoExtension", u"NOEXT      ", u"NOEXT   .   ", u"NOEXT   "},
    TrimCase{"ShortExtension", u"A       C  ", u"A       .C  ", u"A       .C"},
    TrimCase{"ThreeCharacters", u"ABC", u"ABC", u"ABC"}),
    [](const auto& info) { return std::string{info.param.name}; });

TEST(FatNames, LongNamesJoinTheirPiecesInReadingOrderWithoutPadding) {
    FatVolume v = FatVolume::fat16();
    // 32 units need (32 + 12) / 13 = 3 slots. The last one holds 6 units, a zero unit and six
    // units of 0xFFFF, none of which may reach the record's name. On disk that slot comes first,
    // so the pieces have to be put back in order.
    const std::u16string threeSlots = u"Part one has13Part two has13tail";  // 13 + 13 + 6
    auto slots = named(threeSlots, shortSlot("PARTON~1TXT", 0x20, 3, 5));
    // 14 units, so the second slot carries a single unit of the name before its zero and padding.
    // The accented and Japanese characters must pass through as whole 16-bit units.
    auto more = named(u"\u00dcn\u00efc\u00f6d\u00e9 \u65e5\u672c.txt", shortSlot("UNICOD~1TXT", 0x20, 4, 5));
    slots.insert(slots.end(), more.begin(), more.end());
    v.putRoot(slots);
    ParserOn<Fat16Class> on{v.bytes};
    ASSERT_TRUE(scan(on));
    EXPECT_NE(find(on.parser, threeSlots), nullptr);
    EXPECT_NE(find(on.parser, u"\u00dcn\u00efc\u00f6d\u00e9 \u65e5\u672c.txt"), nullptr);
}

TEST(FatNames, DeletedAndShortNamesKeepTheirStoredForm) {
    FatVolume v = FatVolume::fat32();
    // The literal is split after \xE5 because the E that follows is itself a hex digit and would
    // be read as part of the escape. With 0xE5 in byte 0 of both long slots their sequence numbers
    // are gone, so the name has to be joined by position.
    auto slots = named(u"Deleted long name.txt", shortSlot("\xE5" "ELETE~1TXT", 0x20, 3, 5), 0xE5);
    slots.push_back(shortSlot("\xE5" "EST    TXT", 0x20, 4, 5));
    slots.push_back(shortSlot("PHOTOS     ", 0x10, 5, 0));
    slots.push_back(shortSlot("CAF\xC9    TXT", 0x20, 6, 5));  // 0xC9 is E with an acute accent
    v.putRoot(slots);
    v.putFolder(5, 0, {});
    v.chain({5});
    ParserOn<Fat32Class> on{v.bytes};
    ASSERT_TRUE(scan(on));
    const FatEntryRecord* longDeleted = find(on.parser, u"Deleted long name.txt");
    ASSERT_NE(longDeleted, nullptr);
    EXPECT_EQ(longDeleted->deleted, 1);
    // The 0xE5 byte of a deleted short name appears in the record as U+FFE5, and the rest is
    // trimmed like any other file name.
    const FatEntryRecord* shortDeleted = find(on.parser, u"\uFFE5EST.TXT");
    ASSERT_NE(shortDeleted, nullptr);
    EXPECT_EQ(shortDeleted->deleted, 1);
    EXPECT_NE(find(on.parser, u"PHOTOS     "), nullptr) << "a folder keeps its 11 characters";
    EXPECT_NE(find(on.parser, u"CAF\u00c9.TXT"), nullptr);
}

struct SlotCountCase {
    const char* name;
    std::size_t slots;
    std::size_t keptFrom, keptLength;  // the part of the name the record gets
};

class FatLongNameSlots : public ::testing::TestWithParam<SlotCountCase> {};

TEST_P(FatLongNameSlots, TenSlotsAtMost) {
    std::u16string full;
    // The length is an exact multiple of 13, so the last slot has no zero unit and no padding. The
    // alphabet runs over 26 letters, so a name that starts one slot late shows at once: unit 0 is
    // 'a', unit 13 is 'n'.
    for (std::size_t i = 0; i < GetParam().slots * 13; ++i) full.push_back(static_cast<char16_t>(u'a' + i % 26));
    FatVolume v = FatVolume::fat16();
    v.putRoot(named(full, shortSlot("LONG~1  TXT", 0x20, 3, 5)));
    ParserOn<Fat16Class> on{v.bytes};
    ASSERT_TRUE(scan(on));
    // DUMMY ENTRY at index 0 and the file at index 1; the long-name slots make no records of their
    // own.
    ASSERT_EQ(on.parser.records.size(), 2u);
    EXPECT_EQ(on.parser.records[1].name, full.substr(GetParam().keptFrom, GetParam().keptLength));
}

// Slots lie on disk with the last piece first. With eleven, the first ten read are pieces 11 to 2
// and piece 1 is left out, so the name starts at unit 13. With twelve, pieces 12 to 3 fill the
// ten, piece 2 is passed over, and piece 1 opens a new group that alone names the file: 13 units.
INSTANTIATE_TEST_SUITE_P(Fat, FatLongNameSlots, ::testing::Values(
    SlotCountCase{"Ten", 10, 0, 130},
    SlotCountCase{"Eleven", 11, 13, 130},   // the slot just before the short entry is passed over
    SlotCountCase{"Twelve", 12, 0, 13}),    // the twelfth slot starts a new group
    [](const auto& info) { return std::string{info.param.name}; });

TEST(FatNames, ALongNameGoesOnAcrossAClusterBoundary) {
    FatVolume v = FatVolume::fat32();
    v.putRoot({shortSlot("SPLIT      ", 0x10, 10, 0)});
    // Cluster 10: ".", "..", 13 files, then the first long-name slot of the next entry.
    std::vector<Bytes> first;
    // "." and "..", these 13 files and one long-name slot make 16 slots of 32 bytes, exactly one
    // 512-byte cluster. With a different file count the name would no longer be split at the
    // boundary.
    for (int i = 0; i < 13; ++i) first.push_back(shortSlot("FILE" + std::to_string(10 + i) + "  TXT", 0x20, 0, 0));
    const auto split = named(u"A name in two slots.txt", shortSlot("ANAMEI~1TXT", 0x20, 0, 0));
    first.push_back(split[0]);
    v.putFolder(10, 0, first);
    // split holds the second piece, the first piece and the short entry. The last two open cluster
    // 11, so the pieces collected so far must survive the move to the next cluster.
    v.put(v.clusterAt(11), {split[1], split[2]});
    v.chain({10, 11});
    ParserOn<Fat32Class> on{v.bytes};
    ASSERT_TRUE(scan(on));
    EXPECT_NE(find(on.parser, u"A name in two slots.txt"), nullptr);
    // The 13 files and the split one; "." and ".." are not counted as children.
    EXPECT_EQ(childNames(on.parser, u"SPLIT      ").size(), 14u);
}

// --- de-duplication, chains and limits -------------------------------------------------------

TEST(FatWalk, TwoEntriesOfOneFolderBecomeOneRecord) {
    FatVolume v = FatVolume::fat16();
    // 2021-07-03, unlike the default stamp, so the test can tell which entry's times the record
    // holds.
    test::fat::DosStamp early{.date = (41 << 9) | (7 << 5) | 3, .time = 0};
    // Both entries name cluster 7, which is what makes them one folder. The merged record takes
    // the name and the deleted mark of the second entry but keeps the times of the first.
    v.putRoot({shortSlot("FIRST      ", 0x10, 7, 0, early), shortSlot("\xE5" "ECOND     ", 0x10, 7, 0)});
    v.putFolder(7, 0, {shortSlot("INNER   TXT", 0x20, 0, 0)});
    v.chain({7});
    ParserOn<Fat16Class> on{v.bytes};
    ASSERT_TRUE(scan(on));
    ASSERT_EQ(on.parser.records.size(), 3u);  // DUMMY ENTRY, the folder, its file
    const FatEntryRecord& folder = on.parser.records[1];
    EXPECT_EQ(folder.name, u"\uFFE5ECOND     ");
    EXPECT_EQ(folder.deleted, 1);
    EXPECT_EQ(folder.wrtDate, early.date) << "the first entry's times stay";
    EXPECT_EQ(on.parser.records[2].parentIndex, 1u);
}

TEST(FatWalk, AFolderOverThreeClustersIsReadInFullPastItsNestedFolder) {
    FatVolume v = FatVolume::fat16();
    v.putRoot({shortSlot("OUTER      ", 0x10, 3, 0)});
    v.putFolder(3, 0, {shortSlot("NESTED     ", 0x10, 6, 0), shortSlot("A       TXT", 0x20, 0, 0)});
    // A continuation cluster has no "." or "..". The clusters are mostly zero slots, and those
    // after A.TXT must not end the folder, since B.TXT and C.TXT lie in the clusters that follow.
    v.put(v.clusterAt(4), {shortSlot("B       TXT", 0x20, 0, 0)});
    v.put(v.clusterAt(5), {shortSlot("C       TXT", 0x20, 0, 0)});
    v.putFolder(6, 3, {shortSlot("N1      TXT", 0x20, 0, 0)});
    v.put(v.clusterAt(7), {shortSlot("N2      TXT", 0x20, 0, 0)});
    v.chain({3, 4, 5});
    v.chain({6, 7});
    ParserOn<Fat16Class> on{v.bytes};
    ASSERT_TRUE(scan(on));
    // The nested folder comes up in the first cluster, before its parent is read through. Finding
    // A, B and C after it shows that the walk of OUTER resumes where it stood.
    EXPECT_EQ(childNames(on.parser, u"OUTER      "),
              (std::vector<std::u16string>{u"NESTED     ", u"A.TXT", u"B.TXT", u"C.TXT"}));
    EXPECT_EQ(childNames(on.parser, u"NESTED     "), (std::vector<std::u16string>{u"N1.TXT", u"N2.TXT"}));
}

TEST(FatWalk, ANestedFat32FolderContributesItsFirstTwentyOneClusters) {
    FatVolume v = FatVolume::fat32();
    v.putRoot({shortSlot("TOP        ", 0x10, 3, 0)});
    // TOP (in the root) and INNER (in TOP) each spread over 25 clusters, one file per cluster.
    std::vector<std::uint32_t> topChain, innerChain;
    // TOP takes clusters 3 to 27 and INNER 40 to 64, so the two chains never meet and no cluster
    // is skipped as already read.
    for (std::uint32_t i = 0; i < 25; ++i) {
        topChain.push_back(3 + i);
        innerChain.push_back(40 + i);
    }
    for (std::uint32_t i = 0; i < 25; ++i) {
        const std::string n = std::to_string(100 + i);
        std::vector<Bytes> topSlots{shortSlot("T" + n + "    TXT", 0x20, 0, 0)};
        std::vector<Bytes> innerSlots{shortSlot("I" + n + "    TXT", 0x20, 0, 0)};
        if (i == 0) {
            // INNER goes into TOP's first cluster, in front of the file, so 24 clusters of TOP are
            // still to be read when it is met.
            topSlots.insert(topSlots.begin(), shortSlot("INNER      ", 0x10, 40, 0));
            v.putFolder(3, 0, topSlots);
            v.putFolder(40, 3, innerSlots);
        } else {
            v.put(v.clusterAt(3 + i), topSlots);
            v.put(v.clusterAt(40 + i), innerSlots);
        }
    }
    for (std::size_t i = 0; i < 25; ++i) {
        v.setFat(topChain[i], i + 1 < 25 ? topChain[i + 1] : 0x0FFFFFFF);
        v.setFat(innerChain[i], i + 1 < 25 ? innerChain[i + 1] : 0x0FFFFFFF);
    }
    ParserOn<Fat32Class> on{v.bytes};
    ASSERT_TRUE(scan(on));
    // 25 files and INNER itself make 26. Of INNER's files, numbered from 100, the first 21
    // clusters give I100 to I120, so I121 is the first one missing.
    EXPECT_EQ(childNames(on.parser, u"TOP        ").size(), 26u) << "a root-level folder is read to its end";
    EXPECT_EQ(childNames(on.parser, u"INNER      ").size(), 21u);
    EXPECT_NE(find(on.parser, u"I120.TXT"), nullptr);
    EXPECT_EQ(find(on.parser, u"I121.TXT"), nullptr);
}

// X lies in A and Y in B, and both name cluster 7. X is met first and gets the file; the cluster
// is not read again for Y, so SHARED.TXT appears under one parent.
TEST(FatWalk, TwoFoldersNamingOneClusterReadItOnce) {
    for (const bool fat32 : {false, true}) {
        FatVolume v = fat32 ? FatVolume::fat32() : FatVolume::fat16();
        v.putRoot({shortSlot("A          ", 0x10, 3, 0), shortSlot("B          ", 0x10, 4, 0)});
        v.putFolder(3, 0, {shortSlot("X          ", 0x10, 7, 0)});
        v.putFolder(4, 0, {shortSlot("Y          ", 0x10, 7, 0)});
        v.putFolder(7, 3, {shortSlot("SHARED  TXT", 0x20, 0, 0)});
        v.chain({3});
        v.chain({4});
        v.chain({7});
        if (fat32) {
            ParserOn<Fat32Class> on{v.bytes};
            ASSERT_TRUE(scan(on));
            EXPECT_EQ(childNames(on.parser, u"X          "), std::vector<std::u16string>{u"SHARED.TXT"});
            EXPECT_TRUE(childNames(on.parser, u"Y          ").empty());
        } else {
            ParserOn<Fat16Class> on{v.bytes};
            ASSERT_TRUE(scan(on));
            EXPECT_EQ(childNames(on.parser, u"X          "), std::vector<std::u16string>{u"SHARED.TXT"});
            EXPECT_TRUE(childNames(on.parser, u"Y          ").empty());
        }
    }
}

TEST(FatLink, Fat16ReportsLinkingProgressAndFat32DoesNot) {
    for (const bool fat32 : {false, true}) {
        storage::SharedState app;
        // Declared before the parser, which keeps a plain pointer to it, so that it is destroyed
        // after the parser.
        platform::RecordingProgress progress;
        std::unique_ptr<FatParser> p;
        if (fat32) p = std::make_unique<Fat32Class>(app);
        else p = std::make_unique<Fat16Class>(app);
        p->progressWindow = &progress;
        p->records.resize(4);
        // No scan has numbered these records, so their own indexes are set by hand.
        for (std::uint32_t i = 0; i < 4; ++i) p->records[i].ownIndex = i;
        p->LinkEntryTree();
        using E = platform::RecordingProgress::Event;
        // FAT16 sends an opening event that carries 1000, then positions scaled to it: with 4
        // records each step is 1000 / 4 = 250, from 0 to 1000. FAT32 sends none.
        const std::vector<E> expected = fat32 ? std::vector<E>{}
                                              : std::vector<E>{{true, 0, 1000}, {false, 0, 0}, {false, 250, 0},
                                                               {false, 500, 0}, {false, 750, 0}, {false, 1000, 0}};
        EXPECT_EQ(progress.events(), expected) << (fat32 ? "FAT32" : "FAT16");
    }
}

TEST(FatWalk, Fat16ChainsEndOnlyAtFfffOrBelowTwo) {
    FatVolume v = FatVolume::fat16();
    // No directory entry names clusters 5 to 8, so the scan does not follow them and the lookups
    // below read the values exactly as written here.
    v.setFat(5, 0xFFF8);
    v.setFat(6, 0xFFF7);
    v.setFat(7, 0xFFFF);
    v.setFat(8, 1);
    ParserOn<Fat16Class> on{v.bytes};
    ASSERT_TRUE(scan(on));
    EXPECT_EQ(on.parser.NextCluster(5), 0xFFF8u);
    EXPECT_FALSE(on.parser.endsChain(0xFFF8)) << "0xFFF8 is followed as a cluster number";
    EXPECT_FALSE(on.parser.endsChain(0xFFF7));
    EXPECT_TRUE(on.parser.endsChain(on.parser.NextCluster(7)));
    EXPECT_TRUE(on.parser.endsChain(on.parser.NextCluster(8)));
    // Entry 0 of the volume holds 0xFFF8, so 0xFFFF here is the answer for an invalid cluster, not
    // a value read from the FAT. The next check does the same for an entry that would lie at twice
    // fatBytes, past the table.
    EXPECT_EQ(on.parser.NextCluster(0), 0xFFFFu);
    EXPECT_EQ(on.parser.NextCluster(on.parser.fatBytes), 0xFFFFu);
}

TEST(FatWalk, Fat32LookupsEndAtAClusterMetTwiceUntilASaveStarts) {
    FatVolume v = FatVolume::fat32();
    v.setFat(9, 10);
    ParserOn<Fat32Class> on{v.bytes};
    ASSERT_TRUE(scan(on));
    on.parser.volumeBytes = v.bytes.size();
    EXPECT_EQ(on.parser.NextCluster(9), 10u);
    EXPECT_EQ(on.parser.NextCluster(9), 0x0FFFFFFFu) << "met before";
    // The save is called for its effect on later lookups, so its result is dropped. After it, the
    // same cluster can be looked up repeatedly and still gives 10, so the check for clusters met
    // before is off and not merely reset.
    const FatEntryRecord empty{};
    (void)on.parser.SaveFile(std::filesystem::temp_directory_path() / "dh-fat-nothing", empty);
    std::filesystem::remove(std::filesystem::temp_directory_path() / "dh-fat-nothing");
    EXPECT_EQ(on.parser.NextCluster(9), 10u);
    EXPECT_EQ(on.parser.NextCluster(9), 10u);
}

TEST(FatWalk, TheRootChainIsReadFromTheStartOfTheFat) {
    FatVolume v = FatVolume::fat32();
    // Replaces the end mark that fat32() put in entry 2, which makes the root three clusters long.
    v.chain({2, 3, 4});
    v.put(v.clusterAt(2), {shortSlot("ONE     TXT", 0x20, 0, 0)});
    v.put(v.clusterAt(3), {shortSlot("TWO     TXT", 0x20, 0, 0)});
    v.put(v.clusterAt(4), {shortSlot("THREE   TXT", 0x20, 0, 0)});
    ParserOn<Fat32Class> on{v.bytes};
    ASSERT_TRUE(scan(on));
    // The count is one more than the clusters in the root's chain: 4 for clusters 2, 3 and 4, and
    // 2 for the untouched volume below, whose root is cluster 2 alone.
    EXPECT_EQ(on.parser.rootChainCount, 4u);
    std::vector<std::u16string> names;
    for (const auto& r : on.parser.records) names.push_back(r.name);
    EXPECT_EQ(names, (std::vector<std::u16string>{u"DUMMY ENTRY", u"ONE.TXT", u"TWO.TXT", u"THREE.TXT"}));

    FatVolume single = FatVolume::fat32();
    ParserOn<Fat32Class> one{single.bytes};
    ASSERT_TRUE(scan(one));
    EXPECT_EQ(one.parser.rootChainCount, 2u);
}

TEST(FatWalk, DriveFormattedModeReadsOnlyTheFirstClusterOfEachFolder) {
    FatVolume v = FatVolume::fat16();
    v.putRoot({shortSlot("OUTER      ", 0x10, 3, 0)});
    v.putFolder(3, 0, {shortSlot("A       TXT", 0x20, 0, 0)});
    v.put(v.clusterAt(4), {shortSlot("B       TXT", 0x20, 0, 0)});
    v.chain({3, 4});
    ParserOn<Fat16Class> on{v.bytes};
    // Has to be set before the scan. Cluster 4 stays linked behind cluster 3, so B.TXT is missing
    // because of the mode and not because of the chain.
    on.app.DriveFormattedMode = 1;
    ASSERT_TRUE(scan(on));
    EXPECT_EQ(childNames(on.parser, u"OUTER      "), (std::vector<std::u16string>{u"A.TXT"}));
}

// --- damaged volumes -------------------------------------------------------------------------

struct DamageCase {
    const char* name;
    // Applied to the finished volume of either width, so a damage must suit both or choose by
    // isFat32.
    std::function<void(FatVolume&)> damage;
    bool rootFound16, rootFound32;  // whether the damage leaves the root directory readable
};

class FatDamagedVolume : public ::testing::TestWithParam<DamageCase> {};

// Each damage leaves a scan that ends; where the root directory can still be found, its file
// is there.
TEST_P(FatDamagedVolume, ScansEndWithoutCrashing) {
    for (const bool fat32 : {false, true}) {
        FatVolume v = fat32 ? FatVolume::fat32() : FatVolume::fat16();
        // LOOP starts at cluster 3 and holds SELF, which names cluster 3 again, so the volume is
        // already circular before a damage is applied. KEPT.TXT lies in the root and shows whether
        // the root was read.
        v.putRoot({shortSlot("LOOP       ", 0x10, 3, 0), shortSlot("KEPT    TXT", 0x20, 0, 0)});
        v.putFolder(3, 0, {shortSlot("SELF       ", 0x10, 3, 0), shortSlot("INSIDE  TXT", 0x20, 0, 0)});
        v.put(v.clusterAt(4), {shortSlot("NEXT    TXT", 0x20, 0, 0)});
        v.chain({3, 4});
        GetParam().damage(v);
        if (fat32) {
            ParserOn<Fat32Class> on{v.bytes};
            // The result is ignored: the test asks that the scan ends, and find then checks the
            // root both ways, so a file that turns up where none is expected fails too.
            scan(on);
            EXPECT_EQ(find(on.parser, u"KEPT.TXT") != nullptr, GetParam().rootFound32) << "FAT32";
        } else {
            ParserOn<Fat16Class> on{v.bytes};
            scan(on);
            EXPECT_EQ(find(on.parser, u"KEPT.TXT") != nullptr, GetParam().rootFound16) << "FAT16";
        }
    }
}

// The first case changes nothing, since the volume already contains the self-naming folder. The
// last two move the root past the end of a volume of about 208 KB: with 0xFFFF bytes per sector
// FAT16's root would be at (1 + 2 * 2) * 65535 = 327675, and with 0xFFFF sectors per FAT it lies
// tens of megabytes in.
INSTANTIATE_TEST_SUITE_P(Fat, FatDamagedVolume, ::testing::Values(
    DamageCase{"FolderContainsItself", [](FatVolume&) {}, true, true},
    DamageCase{"LoopInTheFat", [](FatVolume& v) { v.setFat(4, 3); }, true, true},
    DamageCase{"ClusterPastTheVolume", [](FatVolume& v) { v.setFat(4, 0xFFF0); }, true, true},
    DamageCase{"FirstClusterPastTheVolume",
               [](FatVolume& v) { v.putFolder(3, 0, {shortSlot("FAR        ", 0x10, 0xFFFFF0, 0)}); }, true, true},
    // FAT16's root lies before the clusters; FAT32's is a cluster.
    DamageCase{"NoSectorsPerCluster", [](FatVolume& v) { v.bytes[0x0D] = std::byte{0}; }, true, false},
    DamageCase{"HugeClusters", [](FatVolume& v) { v.bytes[0x0D] = std::byte{0xFF}; test::fat::putLe(v.bytes, 0x0B, 0xFFFF, 2); },
               false, false},
    DamageCase{"FatLargerThanTheVolume",
               [](FatVolume& v) { test::fat::putLe(v.bytes, v.isFat32 ? 0x24 : 0x16, 0xFFFF, v.isFat32 ? 4 : 2); },
               false, false}),
    [](const auto& info) { return std::string{info.param.name}; });

TEST(FatDamage, NoBytesPerSectorGivesAnEmptyScan) {
    FatVolume v = FatVolume::fat16();
    v.putRoot({shortSlot("KEPT    TXT", 0x20, 0, 0)});
    test::fat::putLe(v.bytes, 0x0B, 0, 2);
    ParserOn<Fat16Class> on{v.bytes};
    EXPECT_TRUE(scan(on));
    // Not even DUMMY ENTRY is there, the record that other scans put at index 0, although the scan
    // itself reports success.
    EXPECT_TRUE(on.parser.records.empty()) << "no root directory is read at 0 bytes per sector";
    EXPECT_EQ(on.parser.clusterBytes(), 0u);
}

struct DepthCase {
    const char* name;
    std::uint32_t levels;
    std::size_t records;  // DUMMY ENTRY and the folders found
};

class FatDeepFolders : public ::testing::TestWithParam<DepthCase> {};

TEST_P(FatDeepFolders, NestingIsReadUpToTheDepthLimit) {
    const std::uint32_t kLevels = GetParam().levels;
    FatVolume v = FatVolume::fat32("MSDOS5.0", kLevels + 10);
    v.putRoot({shortSlot("D3         ", 0x10, 3, 0)});
    // Folder c holds one entry, which names cluster c + 1, so each level leads to the next. The
    // last entry points to a zero-filled cluster and is still recorded: 380 levels give 381
    // folders and, with DUMMY ENTRY, 382 records. The 10 spare clusters keep that last one inside
    // the volume.
    for (std::uint32_t c = 3; c < 3 + kLevels; ++c) {
        v.putFolder(c, c - 1, {shortSlot("D" + std::to_string(c + 1), 0x10, c + 1, 0)});
        v.setFat(c, 0x0FFFFFFF);
    }
    ParserOn<Fat32Class> on{v.bytes};
    ASSERT_TRUE(scan(on));
    EXPECT_EQ(on.parser.records.size(), GetParam().records);
}

INSTANTIATE_TEST_SUITE_P(Fat, FatDeepFolders, ::testing::Values(
    DepthCase{"BelowTheLimit", 380, 382},
    // The folders of levels 1 to 512 are read; the 513th is recorded, not read.
    DepthCase{"BeyondTheLimit", 700, 2 + kMaxDirectoryDepth}),
    [](const auto& info) { return std::string{info.param.name}; });

// --- linking and the first level -------------------------------------------------------------

TEST(FatLink, RecordsOutsideOrAboveThemselvesAreNotLinked) {
    storage::SharedState app;
    Fat32Class p{app};
    // Record 0 keeps its default parent 0 and so names itself, as record 3 does; neither may
    // become its own child.
    p.records.resize(5);
    for (std::uint32_t i = 0; i < 5; ++i) p.records[i].ownIndex = i;
    p.records[1].parentIndex = 0;
    p.records[2].parentIndex = 9;  // outside
    p.records[3].parentIndex = 3;  // itself
    p.records[4].parentIndex = 0;
    p.LinkEntryTree();
    // Records 1 and 4 form the whole child list of record 0. Records 2 and 3 stay in the array but
    // belong to no list.
    EXPECT_EQ(p.records[0].firstChild, 1u);
    EXPECT_EQ(p.records[1].nextSibling, 4u);
    EXPECT_EQ(p.records[4].nextSibling, kNoRecord);
    EXPECT_EQ(p.records[3].firstChild, kNoRecord);
    EXPECT_EQ(p.records[2].nextSibling, kNoRecord);
}

TEST(FatLink, RecordsWhoseOwnIndexDisagreesMakeNoEndlessChain) {
    storage::SharedState app;
    Fat16Class p{app};
    p.records.resize(4);  // every own index 0, every parent 0
    p.LinkEntryTree();
    std::size_t steps = 0;
    // The limit of 10 steps makes a circular chain fail the count below instead of hanging the
    // test.
    for (std::uint32_t c = p.records[0].firstChild; c != kNoRecord && steps < 10; c = p.records[c].nextSibling) ++steps;
    // Records 1, 2 and 3 are reached although their own indexes are all 0, so the links must come
    // from positions in the array.
    EXPECT_EQ(steps, 3u);
    for (std::uint32_t i = 0; i < 4; ++i) EXPECT_NE(p.records[i].nextSibling, i) << i;
}

TEST(FatTree, OnlyFolderAttributesAndPlainFilesGetFirstLevelItems) {
    for (const bool fat32 : {false, true}) {
        FatVolume v = fat32 ? FatVolume::fat32() : FatVolume::fat16();
        // Bits: 0x01 read-only, 0x02 hidden, 0x04 system, 0x08 volume label, 0x10 folder, 0x20
        // archive. An extra bit is enough to lose the item: 0x20 gets one and 0x21 does not. A
        // hidden folder (0x12) gets one on FAT32 alone, a system folder (0x14) on neither.
        v.putRoot({shortSlot("LABEL      ", 0x08, 0, 0), shortSlot("PLAIN   TXT", 0x20, 0, 0),
                   shortSlot("READONLYTXT", 0x21, 0, 0), shortSlot("ODD     TXT", 0x00, 0, 0),
                   shortSlot("SYSDIR     ", 0x14, 5, 0), shortSlot("HIDDIR     ", 0x12, 6, 0)});
        v.putFolder(5, 0, {});
        v.putFolder(6, 0, {});
        v.chain({5});
        v.chain({6});
        storage::SharedState app;
        platform::RecordingMessageSink messages;
        test::fat::FatMemoryReader reader{app, messages, v.bytes};
        controls::CXHtmlTree tree;
        tree.Initialize(true, false);
        std::unique_ptr<FatParser> p;
        if (fat32) p = std::make_unique<Fat32Class>(app);
        else p = std::make_unique<Fat16Class>(app);
        p->volumeEntry.sizeText = "1";
        // Must be set before the scan, which adds the items as part of its work. The tree is
        // declared before the parser and so outlives the pointer kept here.
        p->treeControl = &tree;
        ASSERT_TRUE(wizard::ScanFatThread(*p, reader));
        std::vector<std::u16string> items;
        for (const auto item : tree.children(tree.rootItem())) items.push_back(tree.GetItemText(item));
        const std::vector<std::u16string> expected =
            fat32 ? std::vector<std::u16string>{u"PLAIN.TXT", u"HIDDIR     "} : std::vector<std::u16string>{u"PLAIN.TXT"};
        EXPECT_EQ(items, expected) << (fat32 ? "FAT32" : "FAT16");
        EXPECT_NE(find(*p, u"READONLY.TXT"), nullptr) << "a record, but no item";
    }
}

}  // namespace
}  // namespace dh::filesystems::fat
