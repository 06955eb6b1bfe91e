// Saving exFAT files (FAT chain, contiguous runs, drive-formatted mode, streaming in pieces,
// read failures), their times (10 ms parts, UTC offsets) and their list rows and size texts.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "exfat_builders.h"
#include "filesystems/exfat/exfat_parser.h"
#include "platform/temp_folder.h"

namespace dh::filesystems::exfat {
namespace {

using namespace test::exfat;

struct SaveHarness {
    SaveHarness(std::uint32_t clusters, unsigned clusterShift) : volume{clusters, clusterShift} {}

    // Attaches to the volume as built so far.
    Fat64Class& parser() {
        if (!parser_) {
            app.initialise();
            reader = std::make_unique<MemoryReader>(app, messages, volume.bytes());
            parser_ = std::make_unique<Fat64Class>(app);
            parser_->volumeEntry = {"FAT64", "", "0", "1", 0};
            parser_->AttachReader(reader.get());
            parser_->volumeBytes = volume.bytes().size();
            EXPECT_TRUE(parser_->ReadBootSector());
        }
        return *parser_;
    }
    Bytes expected(std::uint32_t cluster, std::uint64_t bytes) const {
        Bytes out(bytes);
        const auto& all = const_cast<VolumeBuilder&>(volume).bytes();
        std::copy_n(all.begin() + static_cast<std::ptrdiff_t>(volume.clusterOffset(cluster)), bytes, out.begin());
        return out;
    }
    Bytes saved(const ExFatEntryRecord& r, SaveOutcome* outcome = nullptr) {
        const std::filesystem::path path = temp.path() / "out.bin";
        const SaveOutcome o = parser().SaveFile(path, r);
        if (outcome) *outcome = o;
        std::ifstream in{path, std::ios::binary};
        const std::string text{std::istreambuf_iterator<char>{in}, {}};
        Bytes out(text.size());
        if (!text.empty()) std::memcpy(out.data(), text.data(), text.size());
        return out;
    }

    VolumeBuilder volume;
    storage::SharedState app;
    platform::RecordingMessageSink messages;
    std::unique_ptr<MemoryReader> reader;
    std::unique_ptr<Fat64Class> parser_;
    platform::TempFolder temp = platform::TempFolder::create("exfat-save-test").value();
};

ExFatEntryRecord fileRecord(std::uint32_t first, std::uint64_t size, std::uint8_t flags) {
    ExFatEntryRecord r;
    r.entryType = kFileEntry;
    r.FileAttributes = 0x20;
    r.FirstCluster = first;
    r.ValidDataLength = r.DataLength = size;
    r.GeneralSecondaryFlags = flags;
    r.LastModifiedTimestamp = timestamp(2021, 5, 6, 7, 8, 58);
    return r;
}

TEST(ExFatSave, EmptyFileIsCreatedWithItsTimes) {
    SaveHarness h{16, 3};
    SaveOutcome o;
    EXPECT_TRUE(h.saved(fileRecord(0, 0, 1), &o).empty());
    EXPECT_TRUE(o.created);
    EXPECT_TRUE(o.complete);
    struct stat st{};
    ASSERT_EQ(::stat((h.temp.path() / "out.bin").c_str(), &st), 0);
    // 2021-05-06 07:08:58, the double-seconds field 29 giving 58 seconds.
    EXPECT_EQ(st.st_mtim.tv_sec, 1620284938);
}

TEST(ExFatSave, ContiguousFileOfTenThousandBytes) {
    SaveHarness h{16, 3};  // 4 KiB clusters
    h.volume.fill(5, 3 * 4096, 11);
    SaveOutcome o;
    EXPECT_EQ(h.saved(fileRecord(5, 10000, 3), &o), h.expected(5, 10000));
    EXPECT_TRUE(o.complete);
}

TEST(ExFatSave, ContiguousFileIsStreamedInPiecesWithTheSameBytes) {
    SaveHarness h{40, 0};  // 512-byte clusters
    h.volume.fill(3, 30 * 512, 3);
    h.parser().savePieceBytes = 1024;  // two clusters a piece
    EXPECT_EQ(h.saved(fileRecord(3, 30 * 512 - 77, 3)), h.expected(3, 30 * 512 - 77));
}

TEST(ExFatSave, ChainEndingAfterTwoClustersGivesTwoClustersOfData) {
    SaveHarness h{16, 0};
    h.volume.fill(4, 512, 1);
    h.volume.fill(9, 512, 2);
    h.volume.fill(5, 512, 3);
    h.volume.chain({4, 9});  // a three-cluster file whose second FAT entry ends the chain
    Bytes want = h.expected(4, 512);
    const Bytes second = h.expected(9, 512);
    want.insert(want.end(), second.begin(), second.end());
    SaveOutcome o;
    EXPECT_EQ(h.saved(fileRecord(4, 3 * 512 - 10, 1), &o), want);
    EXPECT_TRUE(o.created);
    EXPECT_FALSE(o.complete);
}

TEST(ExFatSave, FragmentedChainFollowsTheFat) {
    SaveHarness h{16, 0};
    for (std::uint32_t c : {3u, 4u, 8u, 6u}) h.volume.fill(c, 512, static_cast<std::uint8_t>(c));
    h.volume.chain({3, 4, 8, 6});
    Bytes want;
    for (std::uint32_t c : {3u, 4u, 8u}) {
        const Bytes b = h.expected(c, 512);
        want.insert(want.end(), b.begin(), b.end());
    }
    const Bytes last = h.expected(6, 100);
    want.insert(want.end(), last.begin(), last.end());
    SaveOutcome o;
    EXPECT_EQ(h.saved(fileRecord(3, 3 * 512 + 100, 1), &o), want);
    EXPECT_TRUE(o.complete);
}

TEST(ExFatSave, DriveFormattedModeReadsConsecutiveClusters) {
    SaveHarness h{16, 0};
    h.volume.fill(3, 4 * 512, 9);
    h.volume.chain({3, 10, 11});
    h.parser();
    h.app.DriveFormattedMode = 1;
    EXPECT_EQ(h.saved(fileRecord(3, 3 * 512, 1)), h.expected(3, 3 * 512));
}

TEST(ExFatSave, ChainCycleAndClustersOutsideTheVolumeEnd) {
    SaveHarness h{16, 0};
    h.volume.fill(3, 512, 1);
    h.volume.setFat(3, 3);  // a chain onto itself
    SaveOutcome o;
    // A cluster met again ends the chain: the cycle is neither followed nor written twice.
    EXPECT_EQ(h.saved(fileRecord(3, 1u << 30, 1), &o), h.expected(3, 512));
    EXPECT_FALSE(o.complete);
    EXPECT_TRUE(h.saved(fileRecord(0xFFFFFFF0u, 100, 3), &o).empty());
    EXPECT_FALSE(o.complete);
    EXPECT_TRUE(h.saved(fileRecord(1, 100, 1), &o).empty());
    EXPECT_FALSE(o.complete);
}

TEST(ExFatSave, ReadFailureEndsTheFileWithoutTimes) {
    SaveHarness h{16, 0};
    h.volume.fill(14, 2 * 512, 1);
    h.parser();
    h.reader->disk().resize(h.reader->disk().size() - 512);  // the last cluster is gone
    SaveOutcome o;
    const Bytes got = h.saved(fileRecord(16, 600, 3), &o);
    EXPECT_TRUE(o.created);
    EXPECT_FALSE(o.complete);
    EXPECT_TRUE(got.empty());  // never zeros in place of the unreadable cluster
}

// --- times ------------------------------------------------------------------------------------

struct TimeCase {
    const char* name;
    std::uint32_t timestamp;
    std::uint8_t tenMs;
    std::uint8_t utcOffset;
    std::int64_t unixSeconds;  // the instant in UTC
    std::uint32_t nanoseconds;
};

class ExFatTimes : public ::testing::TestWithParam<TimeCase> {};

TEST_P(ExFatTimes, TimestampToInstant) {
    const TimeCase& c = GetParam();
    const std::optional<platform::FileTime> t = timestampToFileTime(c.timestamp, c.tenMs, c.utcOffset);
    ASSERT_TRUE(t);
    EXPECT_EQ(*t, platform::unixSecondsToFileTime(c.unixSeconds, c.nanoseconds));
}

// 2024-03-10 12:30:20 as UTC is 1710073820.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExFatTimes,
    ::testing::Values(TimeCase{"noOffsetTakenAsUtc", timestamp(2024, 3, 10, 12, 30, 20), 0, 0x00, 1710073820, 0},
                      TimeCase{"offsetZeroValid", timestamp(2024, 3, 10, 12, 30, 20), 0, 0x80, 1710073820, 0},
                      TimeCase{"tenMsParts", timestamp(2024, 3, 10, 12, 30, 20), 137, 0x80, 1710073821, 370000000},
                      TimeCase{"eastOfUtc", timestamp(2024, 3, 10, 12, 30, 20), 0, 0x80 | 22, 1710073820 - 19800, 0},
                      TimeCase{"westOfUtc", timestamp(2024, 3, 10, 12, 30, 20), 0, 0x80 | 0x6C, 1710073820 + 5 * 3600, 0},
                      TimeCase{"offsetWithoutValidBit", timestamp(2024, 3, 10, 12, 30, 20), 0, 22, 1710073820, 0},
                      TimeCase{"tenMsOutOfRange", timestamp(2024, 3, 10, 12, 30, 20), 250, 0, 1710073820, 0}),
    [](const auto& p) { return std::string{p.param.name}; });

TEST(ExFatTimes, InvalidDateGivesNoTime) {
    EXPECT_FALSE(timestampToFileTime(0, 0, 0));
    EXPECT_FALSE(timestampToFileTime(timestamp(2024, 2, 30, 0, 0, 0), 0, 0));
}

TEST(ExFatTimes, SavedFileTimesAreCreatedAccessedModified) {
    storage::SharedState app;
    Fat64Class parser{app};
    ExFatEntryRecord r;
    r.CreateTimestamp = timestamp(2020, 1, 1, 0, 0, 0);
    r.LastAccessedTimestamp = timestamp(2020, 1, 2, 0, 0, 0);
    r.LastModifiedTimestamp = timestamp(2020, 1, 3, 0, 0, 0);
    r.LastModified10msIncrement = 50;
    const platform::SavedTimes t = parser.TimestampsToFileTimes(r);
    EXPECT_EQ(t.creation, platform::unixSecondsToFileTime(1577836800));
    EXPECT_EQ(t.access, platform::unixSecondsToFileTime(1577923200));
    EXPECT_EQ(t.modification, platform::unixSecondsToFileTime(1578009600, 500000000));
}

// --- list rows and size texts -------------------------------------------------------------------

struct RowCase {
    const char* name;
    std::uint32_t timestamp;
    std::uint16_t attributes;
    const char* timeText;
    const char* attributeText;
};

class ExFatRows : public ::testing::TestWithParam<RowCase> {};

TEST_P(ExFatRows, TextsAsTheFieldsStand) {
    const RowCase& c = GetParam();
    storage::SharedState app;
    Fat64Class parser{app};
    ExFatEntryRecord r;
    r.CreateTimestamp = r.LastAccessedTimestamp = r.LastModifiedTimestamp = c.timestamp;
    r.LastAccessedTimestamp = c.timestamp + 1;  // seconds do not show
    r.FileAttributes = c.attributes;
    const controls::FileListRow row = parser.FormatListRow(r);
    EXPECT_EQ(row.creationTimeText, c.timeText);
    EXPECT_EQ(row.accessTimeText, c.timeText);
    EXPECT_EQ(row.modificationTimeText, c.timeText);
    EXPECT_EQ(row.attributeText, c.attributeText);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExFatRows,
    ::testing::Values(RowCase{"afternoon", timestamp(2021, 7, 4, 13, 5, 0), 0x20, "07/04/2021  01:05 PM", "-A"},
                      RowCase{"midnight", timestamp(2021, 7, 4, 0, 9, 0), 0x21, "07/04/2021  00:09 AM", "-R-A"},
                      RowCase{"noon", timestamp(2021, 7, 4, 12, 0, 0), 0x07, "07/04/2021  12:00 AM", "-R-H-S"},
                      RowCase{"zero", 0, 0x10, "00/00/1980  00:00 AM", ""}),
    [](const auto& p) { return std::string{p.param.name}; });

TEST(ExFatRows, SizeTextOfTheValidDataLength) {
    storage::SharedState app;
    Fat64Class parser{app};
    ExFatEntryRecord r;
    r.DataLength = 1u << 30;
    for (const auto& [bytes, text] : std::vector<std::pair<std::uint64_t, std::string>>{
             {0, "0 Bytes"}, {1023, "1023 Bytes"}, {1536, "1.50 KB"}, {5u << 20, "5.00 MB"}, {6442450944, "6.00 GB"}}) {
        r.ValidDataLength = bytes;
        EXPECT_EQ(parser.FormatSizeText(r), text);
    }
}

}  // namespace
}  // namespace dh::filesystems::exfat
