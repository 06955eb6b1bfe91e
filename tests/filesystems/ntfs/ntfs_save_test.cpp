// Saving NTFS files from volumes built in memory (resident, plain, sparse, compressed and
// attribute-list data), their size texts and list rows, and the messages and bounds of a save.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sys/stat.h>

#include "controls/xhtml_tree.h"
#include "filesystems/ntfs/ntfs_parser.h"
#include "ntfs_builders.h"
#include "platform/temp_folder.h"
#include "wizard/ntfs_scan_worker.h"

namespace dh::filesystems::ntfs {
namespace {

using test::ntfs::append;
using test::ntfs::bytesOf;
using test::ntfs::MemoryReader;
using test::ntfs::Record;
using test::ntfs::ref;
using test::ntfs::rootRecord;
using test::ntfs::runList;
using test::ntfs::Volume;

// The expected contents and byte counts below are worked out in clusters of this size, so it must
// match the cluster size of the volumes that Volume builds.
constexpr std::uint64_t kCluster = 4096;
// 2021-07-03 00:05:00 UTC and later that day, as file times.
constexpr std::uint64_t kAt0005 = 132697443000000000ull;
// File times count units of 100 ns, so a second is 10,000,000 of them. 44,700 s is 12 h 25 min,
// which takes 00:05 to 12:30; 46,500 s below gives 13:00 and 86,040 s gives 23:59.
constexpr std::uint64_t kAt1230 = kAt0005 + 44'700ull * 10'000'000ull;
constexpr std::uint64_t kAt1300 = kAt0005 + 46'500ull * 10'000'000ull;
constexpr std::uint64_t kAt2359 = kAt0005 + 86'040ull * 10'000'000ull;

// The i / 251 term keeps the bytes from simply repeating every 256, so data copied from a wrong
// offset shows up. Two seeds that differ modulo 256 give buffers that differ at every index, which
// lets swapped clusters be told apart.
Bytes pattern(std::size_t size, std::uint8_t seed) {
    Bytes b(size);
    for (std::size_t i = 0; i < size; ++i) b[i] = std::byte(static_cast<std::uint8_t>(seed + i * 7 + i / 251));
    return b;
}

Bytes clusterOf(std::uint8_t seed) { return pattern(kCluster, seed); }

// The caller must keep from + n within b.size(), as the iterators are not checked.
Bytes slice(const Bytes& b, std::size_t from, std::size_t n) {
    return Bytes(b.begin() + static_cast<std::ptrdiff_t>(from), b.begin() + static_cast<std::ptrdiff_t>(from + n));
}

// One LZNT1 chunk that makes 4096 bytes of `letter`: the letter, then 4095 copies of it.
Bytes letterChunk(char letter) { return bytesOf({0x03, 0xB0, 0x02, letter, 0xFC, 0x0F}); }

// Builds an in-use record (flag 0x0001) whose parent is record 5, the root. The times go in as
// creation 00:05, modification 12:30, access 13:00. addData runs after the name is added, so the
// data attribute follows it in the record.
Bytes fileRecord(std::u16string_view name, const auto& addData, std::uint16_t nameFlags = 0x20) {
    Record r{0x0001};
    r.standardInformation(kAt0005, kAt1230, kAt1300).fileName(ref(5), name, nameFlags);
    addData(r);
    return r.build();
}

// Builds the volume in memory, scans it and leaves the parser ready to save. The scan is a plain
// call, so parser.entries is filled once the constructor returns. The reader, tree and message
// sink are handed over before the scan and are held by pointer, so the harness must outlive any
// use of the parser.
struct SaveHarness {
    explicit SaveHarness(const Volume& v) {
        app.initialise();
        reader = std::make_unique<MemoryReader>(app, messages, v.build());
        tree.Initialize(true, false);
        parser.volumeEntry = {"NTFS", "", "0", "2", 0};
        parser.reader = reader.get();
        parser.treeControl = &tree;
        parser.messages = &messages;
        wizard::ScanNtfsThread(parser, *reader, 1);
        auto t = platform::TempFolder::create("ntfs-save-test");
        folder.emplace(std::move(*t));
    }

    // Saves entry i; returns the file's bytes (nullopt when SaveFile returns false).
    std::optional<Bytes> save(std::uint64_t i) {
        // outputFolder works both ways: SaveFile takes the target folder from it and leaves the
        // path of the written file in it. It therefore has to be set again before each save, or
        // the next one would start from the last file's path.
        parser.outputFolder = folder->path();
        if (!parser.SaveFile(std::to_string(i))) return std::nullopt;
        savedPath = parser.outputFolder;
        ::stat(savedPath.c_str(), &savedStat);  // before reading moves the access time
        std::ifstream in{savedPath, std::ios::binary};
        const std::string s{std::istreambuf_iterator<char>{in}, {}};
        Bytes b(s.size());
        // memcpy is skipped for an empty file because data() of an empty vector may be null.
        if (!s.empty()) std::memcpy(b.data(), s.data(), s.size());
        return b;
    }

    // Declared before the reader and the parser, which are built from it; members are destroyed in
    // reverse order, so it also outlives them.
    storage::SharedState app;
    platform::RecordingMessageSink messages;
    std::unique_ptr<MemoryReader> reader;
    controls::CXHtmlTree tree;
    ntfs parser{app};
    std::optional<platform::TempFolder> folder;
    std::filesystem::path savedPath;
    // Taken straight after the save, so st_atim still holds the access time that SaveFile set.
    struct stat savedStat{};
};

TEST(NtfsSave, ResidentFileWithItsTimesAndSize) {
    const Bytes content = pattern(700, 3);
    Volume v;
    v.record(5, rootRecord()).record(16, fileRecord(u"resident.bin", [&](Record& r) { r.residentData(content); }));
    SaveHarness h{v};
    const auto saved = h.save(16);
    ASSERT_TRUE(saved);
    EXPECT_EQ(*saved, content);
    EXPECT_EQ(h.savedPath, h.folder->path() / "resident.bin");
    EXPECT_EQ(h.parser.FormatSizeText(16), "700 Bytes");
    // 1625270700 is kAt0005 in Unix time: 13,269,744,300 s since 1601 less the 11,644,473,600 s
    // between 1601 and 1970.
    EXPECT_EQ(h.savedStat.st_mtim.tv_sec, 1625270700 + 44'700);  // modification: 12:30
    EXPECT_EQ(h.savedStat.st_atim.tv_sec, 1625270700 + 46'500);  // access: 13:00
}

TEST(NtfsSave, PlainFileIsCutAtItsRealSize) {
    Volume v;
    v.record(5, rootRecord())
        .record(16, fileRecord(u"plain.bin", [](Record& r) { r.nonResidentData(runList({{100, 3}}), 0, 2, 10'000); }))
        .clusters(100, clusterOf(1))
        .clusters(101, clusterOf(2))
        .clusters(102, clusterOf(3));
    SaveHarness h{v};
    const auto saved = h.save(16);
    ASSERT_TRUE(saved);
    Bytes expected = clusterOf(1);
    append(expected, clusterOf(2));
    // 10,000 bytes are two full clusters (8192) and 1808 bytes of the third; the remaining 2288
    // bytes of cluster 102 are slack and must not be saved.
    append(expected, slice(clusterOf(3), 0, 1808));
    EXPECT_EQ(*saved, expected);
    EXPECT_EQ(h.parser.FormatSizeText(16), "9.77 KB");
}

TEST(NtfsSave, SparseRunIsZerosNeverClusterZero) {
    Volume v;
    v.record(5, rootRecord())
        .record(16, fileRecord(u"sparse.bin", [](Record& r) {
            // Runs are {first cluster, count}, and a first cluster of 0 makes a sparse run.
            // Cluster 0 holds the boot sector, so reading it in place of making zeros would put
            // non-zero bytes into the file. 0x8000 is the sparse flag of the attribute.
            r.nonResidentData(runList({{100, 1}, {0, 2}, {101, 1}}), 0, 3, 4 * kCluster, 0x8000);
        }))
        .clusters(100, clusterOf(1))
        .clusters(101, clusterOf(2));
    SaveHarness h{v};
    const auto saved = h.save(16);
    ASSERT_TRUE(saved);
    Bytes expected = clusterOf(1);
    append(expected, Bytes(2 * kCluster));
    append(expected, clusterOf(2));
    EXPECT_EQ(*saved, expected);
}

TEST(NtfsSave, ClustersBeyondTheVolumeAreLeftOut) {
    Volume v;
    v.record(5, rootRecord())
        .record(16, fileRecord(u"short.bin", [](Record& r) {
            // Cluster 900000 would lie some 3.7 GB into a volume that is far smaller. The run adds
            // nothing, not even zeros, so cluster 101 lands at offset 4096 and the file has 8192
            // bytes, although the attribute states 16,384.
            r.nonResidentData(runList({{100, 1}, {900000, 2}, {101, 1}}), 0, 3, 4 * kCluster);
        }))
        .clusters(100, clusterOf(1))
        .clusters(101, clusterOf(2));
    SaveHarness h{v};
    const auto saved = h.save(16);
    ASSERT_TRUE(saved);
    Bytes expected = clusterOf(1);
    append(expected, clusterOf(2));
    EXPECT_EQ(*saved, expected) << "the file gets shorter";
}

// Three units of 16 clusters: the first compressed into the first of its 5 clusters (the
// other 11 numbers sparse), the second sparse, the third stored as it is.
Volume compressedVolume(std::uint64_t realSize) {
    // Sixteen chunks of 6 bytes make 96 bytes of stream for one 64 KiB unit. The resize pads the
    // cluster with zeros, and a zero chunk header ends an LZNT1 stream.
    Bytes stream;
    for (char letter : std::string{"ABCDEFGHIJKLMNOP"}) append(stream, letterChunk(letter));
    stream.resize(kCluster);
    Volume v;
    v.record(5, rootRecord())
        .record(16, fileRecord(u"packed.bin", [&](Record& r) {
            // Exponent 4 means 2^4 = 16 clusters a unit, and the last cluster number is 3 x 16 - 1
            // = 47. The kind of unit follows from its real clusters: 5 of 16 is compressed, 0 is
            // sparse, 16 is stored.
            r.nonResidentData(runList({{200, 5}, {0, 11}, {0, 16}, {300, 16}}), 0, 47, realSize,
                              kAttributeCompressed, 4);
        }, 0x0820))
        .clusters(200, stream);
    for (std::uint64_t k = 0; k < 16; ++k) v.clusters(300 + k, clusterOf(static_cast<std::uint8_t>(k)));
    return v;
}

// The full 48 clusters before the cut at the real size: 16 blocks of one letter each, 64 KiB of
// zeros, then the stored clusters. Seeds 0 to 15 must match those used for clusters 300 to 315.
Bytes compressedExpected() {
    Bytes expected;
    for (char letter : std::string{"ABCDEFGHIJKLMNOP"}) append(expected, Bytes(4096, std::byte(letter)));
    append(expected, Bytes(16 * kCluster));
    for (std::uint64_t k = 0; k < 16; ++k) append(expected, clusterOf(static_cast<std::uint8_t>(k)));
    return expected;
}

TEST(NtfsSave, CompressedUnitsSparseUnitsAndStoredUnits) {
    // 196,608 - 1000 = 195,608 bytes, so the cut falls inside the last cluster of the stored unit;
    // 195,608 / 1024 gives the 191.02 KB below.
    const std::uint64_t size = 3 * 16 * kCluster - 1000;
    SaveHarness h{compressedVolume(size)};
    const auto saved = h.save(16);
    ASSERT_TRUE(saved);
    EXPECT_EQ(*saved, slice(compressedExpected(), 0, size));
    EXPECT_EQ(h.parser.FormatSizeText(16), "191.02 KB");
}

TEST(NtfsSave, CompressedFileClaimingMoreClustersThanTheVolumeWritesNothing) {
    Volume v;
    v.record(5, rootRecord()).record(16, fileRecord(u"absurd.bin", [](Record& r) {
        // The last cluster number claims almost 2^32 clusters, about 16 TiB, and the real size
        // claims 1 TiB. The save must give up on the claim without trying to hold or write that
        // much, yet it still returns true and leaves an empty file.
        r.nonResidentData(runList({{200, 5}, {0, 11}}), 0, 0xFFFFFFF0ull, 1ull << 40, kAttributeCompressed, 4);
    }));
    SaveHarness h{v};
    const auto saved = h.save(16);
    ASSERT_TRUE(saved);
    EXPECT_TRUE(saved->empty());
}

TEST(NtfsSave, CompressedFileWithAnAbsurdUnitWritesNothing) {
    // Exponent 15: 32768 clusters a unit, 128 MiB, more than any real unit.
    Volume v;
    v.record(5, rootRecord()).record(16, fileRecord(u"unit.bin", [](Record& r) {
        // The real size is only 100 bytes, so it is the unit that stops the save and not the
        // amount of data.
        r.nonResidentData(runList({{200, 1}}), 0, 0, 100, kAttributeCompressed, 15);
    }));
    SaveHarness h{v};
    const auto saved = h.save(16);
    ASSERT_TRUE(saved);
    EXPECT_TRUE(saved->empty());
}

TEST(NtfsSave, CompressionExponentOfSixteenWritesTheClustersAsStored) {
    Volume v;
    v.record(5, rootRecord())
        .record(16, fileRecord(u"nounit.bin", [](Record& r) {
            // One above the exponent of the previous test, the result changes: 16 is treated as
            // having no compression unit, so the clusters are copied unexpanded despite the
            // compressed flag. The real size still cuts the file: 5000 = 4096 + 904.
            r.nonResidentData(runList({{100, 2}}), 0, 1, 5000, kAttributeCompressed, 16);
        }))
        .clusters(100, clusterOf(1))
        .clusters(101, clusterOf(2));
    SaveHarness h{v};
    const auto saved = h.save(16);
    ASSERT_TRUE(saved);
    Bytes expected = clusterOf(1);
    append(expected, slice(clusterOf(2), 0, 904));
    EXPECT_EQ(*saved, expected);
}

TEST(NtfsSave, UnnamedDataIsSavedNotTheNamedStream) {
    Volume v;
    v.record(5, rootRecord())
        .record(16, fileRecord(u"streams.txt", [](Record& r) {
            r.residentData(bytesOf("the unnamed data"));
            // Type 0x80 is $DATA, the same type as the unnamed data before it; only the name
            // "meta" tells the two apart. Being larger and non-resident, it would be noticed at
            // once if it were picked.
            r.nonResident(0x80, runList({{100, 1}}), 0, 0, 4096, 0, 0, 0, u"meta");
        }))
        .clusters(100, clusterOf(9));
    SaveHarness h{v};
    EXPECT_EQ(h.save(16), bytesOf("the unnamed data"));
}

TEST(NtfsSave, AttributeListSpreadsTheDataOverRecords) {
    // Record 23 keeps the first extent after its attribute list; 24 holds the second; the
    // name lives in extension record 22. Record 25 lists its data in 26 and 27 only.
    Volume v;
    v.record(5, rootRecord());
    v.record(22, Record{}.baseRecord(23).fileName(ref(5), u"spread.bin").build());
    // The size of the whole stream stands in the extent that starts at cluster number 0. The
    // extent in record 24 continues at number 2 and carries 0 as its size, which must not be taken
    // for the file's length.
    v.record(23, Record{}.standardInformation(kAt0005, kAt2359, kAt1300)
                     .attributeList({{0x10, 23}, {0x30, 22}, {0x80, 23}, {0x80, 24}})
                     .nonResidentData(runList({{100, 2}}), 0, 1, 4 * kCluster - 100)
                     .build());
    v.record(24, Record{}.baseRecord(23).nonResidentData(runList({{110, 2}}), 2, 3, 0).build());
    v.record(25, Record{}.standardInformation(kAt0005, kAt0005, kAt0005).fileName(ref(5), u"listed.bin")
                     .attributeList({{0x10, 25}, {0x30, 25}, {0x80, 26}, {0x80, 27}})
                     .build());
    v.record(26, Record{}.baseRecord(25).nonResidentData(runList({{120, 2}}), 0, 1, 8000).build());
    v.record(27, Record{}.baseRecord(25).nonResidentData(runList({{130, 1}}), 2, 2, 0).build());
    for (std::uint64_t c : {100, 101, 110, 111, 120, 121, 130}) v.clusters(c, clusterOf(static_cast<std::uint8_t>(c)));
    SaveHarness h{v};

    EXPECT_FALSE(h.parser.entries[22].name) << "the extension record gives its name to its base";
    EXPECT_EQ(h.parser.entries[23].nameText(), u"spread.bin");
    const auto spread = h.save(23);
    ASSERT_TRUE(spread);
    Bytes expected;
    for (std::uint64_t c : {100, 101, 110, 111}) append(expected, clusterOf(static_cast<std::uint8_t>(c)));
    expected.resize(4 * kCluster - 100);
    EXPECT_EQ(*spread, expected);
    EXPECT_EQ(h.savedStat.st_mtim.tv_sec, 1625270700 + 86'040) << "the base record's times";
    EXPECT_EQ(h.parser.FormatSizeText(23), "15.90 KB");
    // Saved from the extension record's entry too (the deep scan keeps it), the data and
    // times come from the base.
    h.parser.entries[22].name = u"spread-again.bin";
    // Only the file name comes from entry 22; comparing with the first save shows that the bytes
    // are the same.
    EXPECT_EQ(h.save(22), spread);

    const auto listed = h.save(25);
    ASSERT_TRUE(listed);
    Bytes expected2;
    for (std::uint64_t c : {120, 121, 130}) append(expected2, clusterOf(static_cast<std::uint8_t>(c)));
    // The 8000 comes from record 26, which holds the first extent. It ends 3904 bytes into cluster
    // 121, so cluster 130 is mapped but adds nothing to the saved file.
    expected2.resize(8000);
    EXPECT_EQ(*listed, expected2);
    EXPECT_EQ(h.parser.FormatSizeText(25), "12.00 KB") << "clusters x cluster size of the listed extents";
}

TEST(NtfsSave, FoldersRecordsAndNamesThatDoNotMakeFiles) {
    Volume v;
    v.record(5, rootRecord());
    // Record flags 0x0003 mean in use and a folder. This folder has no data attribute and is saved
    // silently as an empty file, while the next one has data and brings up the message.
    v.record(16, Record{0x0003}.standardInformation(kAt0005, kAt0005, kAt0005).fileName(ref(5), u"dir", 0x10000000).build());
    v.record(17, Record{0x0003}.fileName(ref(5), u"dirdata", 0x10000000).residentData(bytesOf("x")).build());
    v.record(18, fileRecord(u"../../escape.txt", [](Record& r) { r.residentData(bytesOf("inside")); }));
    v.record(19, Record{}.standardInformation(kAt0005, kAt0005, kAt0005).residentData(bytesOf("x")).build());
    SaveHarness h{v};

    EXPECT_EQ(h.save(16), Bytes{}) << "a folder without $DATA: an empty file";
    EXPECT_TRUE(h.messages.texts().empty());

    EXPECT_EQ(h.save(17), Bytes{});
    EXPECT_EQ(h.messages.texts(), std::vector<std::string>{"This is  dirdata directory .Please specify file names "});

    EXPECT_EQ(h.save(18), bytesOf("inside"));
    EXPECT_EQ(h.savedPath.parent_path(), h.folder->path()) << "a name from the volume stays inside the folder";

    // The save of entry 18 left that file's path here, so the folder is put back before SaveFile
    // is called directly.
    h.parser.outputFolder = h.folder->path();
    // Three ways to fail before any data is read: an entry without a name, a number past the last
    // entry, and text that is not a number.
    EXPECT_FALSE(h.parser.SaveFile("19")) << "no name";
    EXPECT_FALSE(h.parser.SaveFile("99999"));
    EXPECT_FALSE(h.parser.SaveFile("x"));

    // A record that is no longer "FILE": the message, and an empty file stays.
    h.reader->disk()[v.recordOffset(16)] = std::byte{'B'};
    // The sink still holds the message about dirdata, so it is cleared to compare the new one
    // alone. Changing the disk after the scan matters here: the entry keeps its name, and SaveFile
    // has to read the record again to notice the damage.
    h.messages.clear();
    EXPECT_FALSE(h.parser.SaveFile("16"));
    EXPECT_EQ(h.messages.texts(), std::vector<std::string>{"Not a valid entry..."});
    EXPECT_TRUE(std::filesystem::exists(h.folder->path() / "dir"));
}

TEST(NtfsSave, SavingAgainReplacesTheFile) {
    Volume v;
    v.record(5, rootRecord()).record(16, fileRecord(u"again.txt", [](Record& r) { r.residentData(bytesOf("new")); }));
    SaveHarness h{v};
    {
        // The old content is longer than "new", so a save that overwrote without truncating would
        // leave a tail. The block closes the stream, and so flushes it, before the save.
        std::ofstream old{h.folder->path() / "again.txt"};
        old << "an older and longer content";
    }
    EXPECT_EQ(h.save(16), bytesOf("new"));
}

TEST(NtfsSave, SizeCapOfTheCallerIsObeyed) {
    Volume v;
    v.record(5, rootRecord()).record(16, fileRecord(u"huge-sparse.bin", [](Record& r) {
        // 0xFFFFFFF clusters of 4096 bytes are 2^40 - 4096 bytes, all sparse, so a tiny volume can
        // describe a file of nearly 1 TiB.
        r.nonResidentData(runList({{0, 0xFFFFFFFu}}), 0, 0xFFFFFFEull, 0xFFFFFFFull * kCluster, 0x8000);
    }));
    SaveHarness h{v};
    h.parser.maxSavedFileBytes = 1 << 20;
    const auto saved = h.save(16);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->size(), 1u << 20);
    // The cap limits only what is written. The size text still shows the attribute's real size,
    // which is just under 1024 GB and rounds up to it.
    EXPECT_EQ(h.parser.FormatSizeText(16), "1024.00 GB");
}

// --- size texts -------------------------------------------------------------------------------

struct SizeCase {
    // Becomes part of the gtest test name, so it must be unique in the suite and hold only
    // letters, digits and underscores.
    const char* name;
    std::uint64_t size;
    const char* text;
};

class NtfsSizeTextTest : public ::testing::TestWithParam<SizeCase> {};

// The run stays one cluster long in every case, so the text can only follow from the stated real
// size. The unit is chosen before rounding: 1,048,575 is below 1 MiB and is shown as 1024.00 KB,
// not 1.00 MB.
TEST_P(NtfsSizeTextTest, FromTheRealSizeOfTheData) {
    Volume v;
    v.record(5, rootRecord()).record(16, fileRecord(u"sized.bin", [](Record& r) {
        r.nonResidentData(runList({{100, 1}}), 0, 0, GetParam().size);
    }));
    SaveHarness h{v};
    EXPECT_EQ(h.parser.FormatSizeText(16), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Sizes, NtfsSizeTextTest, ::testing::Values(
    SizeCase{"Zero", 0, "0 Bytes"},
    SizeCase{"JustBelowOneKiB", 1023, "1023 Bytes"},
    SizeCase{"OneKiB", 1024, "1.00 KB"},
    SizeCase{"OneAndAHalfKiB", 1536, "1.50 KB"},
    SizeCase{"JustBelowOneMiB", 1'048'575, "1024.00 KB"},
    SizeCase{"OneMiB", 1'048'576, "1.00 MB"},
    SizeCase{"OneGiB", 1'073'741'824, "1.00 GB"}),
    [](const auto& p) { return std::string{p.param.name}; });

TEST(NtfsSizeText, NoDataAndNoEntry) {
    Volume v;
    v.record(5, rootRecord()).record(16, Record{}.fileName(ref(5), u"nodata").build());
    SaveHarness h{v};
    EXPECT_EQ(h.parser.FormatSizeText(16), "0 Bytes");
    // An index far past the last entry must give the same text as a file without data, not an
    // out-of-range access.
    EXPECT_EQ(h.parser.FormatSizeText(1'000'000), "0 Bytes");
}

// --- list rows --------------------------------------------------------------------------------

struct RowCase {
    const char* name;
    // Used as the creation time only; the modification and access times are the same in every
    // case.
    std::uint64_t time;
    const char* text;
};

class NtfsListRowTest : public ::testing::TestWithParam<RowCase> {};

TEST_P(NtfsListRowTest, TimesInLocalTimeAndLetters) {
    const char* oldTz = std::getenv("TZ");
    // Copied because setenv may invalidate the string getenv returned. After that, oldTz is only
    // tested for null, to tell an unset TZ from an empty one.
    const std::string saved = oldTz ? oldTz : "";
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    Volume v;
    // Name flags 0x0021 are read-only (0x01) and archive (0x20), which give the letters "-R-A" in
    // the row.
    v.record(5, rootRecord()).record(16, Record{}.standardInformation(GetParam().time, kAt1300, kAt0005)
                                             .fileName(ref(5), u"row.txt", 0x0021).build());
    SaveHarness h{v};
    controls::FileListRow row;
    h.parser.FormatListRow(row, h.parser.entries[16]);
    // These checks are EXPECT and not ASSERT, so a failure still reaches the lines that restore TZ
    // for the tests that follow.
    EXPECT_EQ(row.creationTimeText, GetParam().text);
    EXPECT_EQ(row.modificationTimeText, "07/03/2021  01:00 PM");
    EXPECT_EQ(row.accessTimeText, "07/03/2021  00:05 AM");
    EXPECT_EQ(row.attributeText, "-R-A");
    if (oldTz) ::setenv("TZ", saved.c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
}

INSTANTIATE_TEST_SUITE_P(Rows, NtfsListRowTest, ::testing::Values(
    RowCase{"AfterMidnight", kAt0005, "07/03/2021  00:05 AM"},
    RowCase{"AfterNoon", kAt1230, "07/03/2021  12:30 AM"},
    RowCase{"One", kAt1300, "07/03/2021  01:00 PM"},
    RowCase{"LastMinute", kAt2359, "07/03/2021  11:59 PM"}),
    [](const auto& p) { return std::string{p.param.name}; });

}  // namespace
}  // namespace dh::filesystems::ntfs
