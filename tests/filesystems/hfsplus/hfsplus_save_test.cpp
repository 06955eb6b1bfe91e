// HFSP's save, list rows, size texts and file times on volumes built in memory: data forks
// in up to eight extents and beyond them in extents-overflow records, what ends a file early,
// hard links, permission letters and dates.
#include <gtest/gtest.h>

#include "support/scoped_time_zone.h"

#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>

#include "hfsplus_harness.h"
#include "platform/temp_folder.h"

namespace dh::filesystems::hfsplus {
namespace {

namespace b = test::hfsplus;
using b::Bytes;
using b::Extent;
using b::FileSpec;
using b::Harness;

constexpr std::uint32_t kBlock = 4096;
constexpr std::uint32_t kFileId = 30;

Bytes readFile(const std::filesystem::path& path) {
    std::ifstream in{path, std::ios::binary};
    std::vector<char> chars{std::istreambuf_iterator<char>{in}, {}};
    Bytes out(chars.size());
    std::memcpy(out.data(), chars.data(), chars.size());
    return out;
}

// The contents of blocks, each filled with its own pattern.
Bytes blocksOf(const std::vector<std::uint32_t>& blocks) {
    Bytes out;
    for (const std::uint32_t blockNumber : blocks) {
        const Bytes one = b::patternBytes(kBlock, static_cast<std::uint8_t>(blockNumber));
        out.insert(out.end(), one.begin(), one.end());
    }
    return out;
}

struct SaveCase {
    const char* name;
    std::vector<Extent> extents;              // the catalog record's (up to eight)
    std::uint32_t totalBlocks;                // 0: the sum of the extents
    std::uint64_t logicalSize;
    std::vector<Bytes> overflowRecords;       // records of the extents-overflow leaf
    bool expectedResult;
    std::vector<std::uint32_t> expectedBlocks;  // the blocks whose data the file holds, in order
    std::uint64_t expectedSize;
};

void PrintTo(const SaveCase& c, std::ostream* os) { *os << c.name; }

std::vector<Extent> eightSingleBlocks() {
    return {{40, 1}, {42, 1}, {44, 1}, {46, 1}, {48, 1}, {50, 1}, {52, 1}, {54, 1}};
}

class HfsSave : public ::testing::TestWithParam<SaveCase> {};

TEST_P(HfsSave, WritesTheDataForkInOrder) {
    const SaveCase& c = GetParam();
    b::VolumeSpec s;
    FileSpec f = b::file(kFileId, c.extents, c.logicalSize);
    f.totalBlocks = c.totalBlocks;
    s.catalogLeaves = {{b::folderRecord(1, u"Root", 2), b::fileRecord(2, u"data.bin", f)}};
    if (!c.overflowRecords.empty()) s.extentLeaves = {c.overflowRecords};
    for (std::uint32_t block = 40; block < 90; ++block) s.blocks.push_back({block, b::patternBytes(kBlock, static_cast<std::uint8_t>(block))});
    Harness h{b::buildVolume(s)};
    ASSERT_TRUE(h.scan());
    auto temp = platform::TempFolder::create("hfs-save-test");
    ASSERT_TRUE(temp);
    const std::filesystem::path target = temp->path() / "data.bin";

    EXPECT_EQ(h.parser.SaveFile(target, h.parser.catalogRecords.at(kFileId)), c.expectedResult);
    if (c.expectedSize == 0) {
        EXPECT_FALSE(std::filesystem::exists(target));
        return;
    }
    Bytes expected = blocksOf(c.expectedBlocks);
    expected.resize(c.expectedSize);
    const Bytes saved = readFile(target);
    EXPECT_EQ(saved.size(), c.expectedSize);
    EXPECT_TRUE(saved == expected);
}

INSTANTIATE_TEST_SUITE_P(Files, HfsSave, ::testing::Values(
    // 4096 + 4096 + 1808 bytes.
    SaveCase{"TenThousandBytes", {{40, 3}}, 0, 10000, {}, true, {40, 41, 42}, 10000},
    SaveCase{"ExtentsInTheirOrder", {{60, 1}, {41, 2}}, 0, 3 * kBlock, {}, true, {60, 41, 42}, 3 * kBlock},
    SaveCase{"StartBlockZeroLeftOut", {{0, 2}, {44, 1}}, 1, kBlock, {}, true, {44}, kBlock},
    SaveCase{"LogicalSizeZeroIsNotCreated", {{40, 1}}, 0, 0, {}, false, {}, 0},
    SaveCase{"NoExtentsIsNotCreated", {}, 0, 100, {}, false, {}, 0},
    // The eight extents cover totalBlocks: the overflow record is never looked at.
    SaveCase{"EightExtentsCoverAll", eightSingleBlocks(), 0, 8 * kBlock,
             {b::extentRecord(kFileId, 8, {{70, 1}})}, true, {40, 42, 44, 46, 48, 50, 52, 54}, 8 * kBlock},
    SaveCase{"NinthExtentFromTheOverflowRecord", eightSingleBlocks(), 10, 9 * kBlock + 5,
             {b::extentRecord(kFileId, 8, {{70, 2}})}, true, {40, 42, 44, 46, 48, 50, 52, 54, 70, 71}, 9 * kBlock + 5},
    SaveCase{"TwoOverflowRecords", eightSingleBlocks(), 11, 11 * kBlock,
             {b::extentRecord(kFileId, 8, {{70, 2}}), b::extentRecord(kFileId, 10, {{80, 1}})}, true,
             {40, 42, 44, 46, 48, 50, 52, 54, 70, 71, 80}, 11 * kBlock},
    SaveCase{"MissingOverflowRecordStopsAfterEight", eightSingleBlocks(), 10, 10 * kBlock, {}, false,
             {40, 42, 44, 46, 48, 50, 52, 54}, 8 * kBlock},
    // A record of eight zero extents adds nothing; the collection ends instead of repeating.
    SaveCase{"OverflowRecordWithoutBlocks", eightSingleBlocks(), 10, 10 * kBlock,
             {b::extentRecord(kFileId, 8, {})}, false, {40, 42, 44, 46, 48, 50, 52, 54}, 8 * kBlock},
    // The resource fork's record with the same file ID and start block does not take the
    // data fork's place.
    SaveCase{"ResourceForkRecordIgnored", eightSingleBlocks(), 9, 9 * kBlock,
             {b::extentRecord(kFileId, 8, {{70, 1}}), b::extentRecord(kFileId, 8, {{80, 1}}, 0xFF)}, true,
             {40, 42, 44, 46, 48, 50, 52, 54, 70}, 9 * kBlock},
    // A block beyond the volume (96 blocks) cannot be read: the file ends before it, and the
    // block after it is not moved up into its place.
    SaveCase{"UnreadableBlockEndsTheFile", {{40, 1}, {500, 1}, {42, 1}}, 0, 3 * kBlock, {}, false, {40}, kBlock}),
    [](const auto& info) { return std::string{info.param.name}; });

TEST(HfsSave, AFileThatCannotBeCreatedIsReported) {
    b::VolumeSpec s;
    s.catalogLeaves = {{b::fileRecord(2, u"a", b::file(kFileId, {{40, 1}}, 10))}};
    Harness h{b::buildVolume(s)};
    ASSERT_TRUE(h.scan());
    EXPECT_FALSE(h.parser.SaveFile("/nonexistent-folder-of-this-test/a", h.parser.catalogRecords.at(kFileId)));
}

// --- times, rows and size texts ------------------------------------------------------------------

using test::ScopedTimeZone;

constexpr std::uint32_t hfsDate(std::int64_t unixSeconds) {
    return static_cast<std::uint32_t>(unixSeconds + kSecondsFrom1904To1970);
}

TEST(HfsTimes, ListRowAndSavedFileTimes) {
    const ScopedTimeZone utc{"UTC"};
    FileSpec f = b::file(kFileId, {{40, 1}}, 100);
    f.createDate = hfsDate(1609504200);        // 2021-01-01 12:30 UTC
    f.accessDate = hfsDate(1609459500);        // 2021-01-01 00:05 UTC
    f.contentModDate = hfsDate(1609506300);    // 2021-01-01 13:05 UTC
    f.attributeModDate = hfsDate(1700000000);  // a later change of mode or owner
    f.fileMode = 0100644;
    b::VolumeSpec s;
    s.catalogLeaves = {{b::folderRecord(1, u"Root", 2), b::fileRecord(2, u"t.txt", f)}};
    s.blocks = {{40, b::patternBytes(kBlock, 1)}};
    Harness h{b::buildVolume(s)};
    ASSERT_TRUE(h.scan());
    const HfsCatalogRecord& r = h.parser.catalogRecords.at(kFileId);

    const controls::FileListRow row = h.parser.FormatListRow(r);
    EXPECT_EQ(row.creationTimeText, "01/01/2021  12:30 AM");
    EXPECT_EQ(row.accessTimeText, "01/01/2021  00:05 AM");
    EXPECT_EQ(row.modificationTimeText, "01/01/2021  01:05 PM");
    EXPECT_EQ(row.attributeText, "-Owner:W-Owner:R-OR-GR");

    const platform::SavedTimes times = h.parser.HfsRecordFileTimes(r);
    EXPECT_EQ(times.creation, platform::unixSecondsToFileTime(1609504200));
    EXPECT_EQ(times.access, platform::unixSecondsToFileTime(1609459500));
    EXPECT_EQ(times.modification, platform::unixSecondsToFileTime(1609506300));

    // The saved file carries the same instants whatever the machine's time zone.
    const ScopedTimeZone elsewhere{"EST5EDT,M3.2.0,M11.1.0"};
    auto temp = platform::TempFolder::create("hfs-times-test");
    ASSERT_TRUE(temp);
    ASSERT_TRUE(h.parser.SaveFile(temp->path() / "t.txt", r));
    struct stat st{};
    ASSERT_EQ(::stat((temp->path() / "t.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1609506300);
    EXPECT_EQ(st.st_atim.tv_sec, 1609459500);
    EXPECT_EQ(h.parser.FormatListRow(r).modificationTimeText, "01/01/2021  08:05 AM");  // local time
}

struct ModeCase {
    const char* name;
    std::uint16_t mode;
    const char* text;
};

class HfsPermissionText : public ::testing::TestWithParam<ModeCase> {};

TEST_P(HfsPermissionText, LettersInTheRowsOrder) { EXPECT_EQ(permissionText(GetParam().mode), GetParam().text); }

INSTANTIATE_TEST_SUITE_P(Modes, HfsPermissionText, ::testing::Values(
    ModeCase{"None", 0, ""},
    ModeCase{"Mode644", 0644, "-Owner:W-Owner:R-OR-GR"},
    ModeCase{"Mode755", 0755, "-Owner:X-Owner:W-Owner:R-OX-OR-GX-GR"},
    ModeCase{"Mode777", 0777, "-Owner:X-Owner:W-Owner:R-OX-OW-OR-GX-GW-GR"},
    ModeCase{"OthersWriteOnly", 02, "-OW"},
    ModeCase{"FileTypeBitsIgnored", 0100400, "-Owner:R"}),
    [](const auto& info) { return std::string{info.param.name}; });

TEST(HfsSizeText, TheDataForksLogicalSize) {
    b::VolumeSpec s;
    s.catalogLeaves = {{b::fileRecord(2, u"a", b::file(30, {{40, 3}}, 10000)), b::fileRecord(2, u"b", b::file(31, {{44, 1}}, 1023)),
                        b::fileRecord(2, u"c", b::file(32, {{45, 1}}, 3u << 20))}};
    Harness h{b::buildVolume(s)};
    ASSERT_TRUE(h.scan());
    EXPECT_EQ(h.parser.FormatSizeText(h.parser.catalogRecords.at(30)), "9.77 KB");
    EXPECT_EQ(h.parser.FormatSizeText(h.parser.catalogRecords.at(31)), "1023 Bytes");
    EXPECT_EQ(h.parser.FormatSizeText(h.parser.catalogRecords.at(32)), "3.00 MB");
}

// A hard link file (type 'hlnk', creator 'hfs+') has no data of its own: its data, size and
// times are those of "iNode<n>" in the private data folder.
TEST(HfsHardLink, SavesTheINodeFilesData) {
    const ScopedTimeZone utc{"UTC"};
    FileSpec link = b::file(40);
    link.fileType = kHardLinkFileType;
    link.fileCreator = kHardLinkCreator;
    link.special = 35;
    FileSpec target = b::file(35, {{60, 1}}, 9);
    target.contentModDate = hfsDate(1609459200);
    b::VolumeSpec s;
    s.catalogLeaves = {{b::folderRecord(1, u"Root", 2), b::folderRecord(2, kPrivateDataFolderName, 16),
                        b::fileRecord(16, u"iNode35", target), b::fileRecord(2, u"link", link)}};
    s.blocks = {{60, b::patternBytes(kBlock, 60)}};
    Harness h{b::buildVolume(s)};
    ASSERT_TRUE(h.scan());
    const HfsCatalogRecord& r = h.parser.catalogRecords.at(40);
    EXPECT_EQ(h.parser.dataRecord(r).CNID, 35u);
    EXPECT_EQ(h.parser.FormatSizeText(r), "9 Bytes");
    EXPECT_EQ(h.parser.FormatListRow(r).modificationTimeText, "01/01/2021  00:00 AM");
    auto temp = platform::TempFolder::create("hfs-link-test");
    ASSERT_TRUE(temp);
    ASSERT_TRUE(h.parser.SaveFile(temp->path() / "link", r));
    Bytes expected = b::patternBytes(kBlock, 60);
    expected.resize(9);
    EXPECT_TRUE(readFile(temp->path() / "link") == expected);
    // A link whose iNode file is missing stays a file without data.
    FileSpec dangling = link;
    dangling.id = 41;
    dangling.special = 99;
    b::VolumeSpec s2 = s;
    s2.catalogLeaves[0].push_back(b::fileRecord(2, u"dangling", dangling));
    Harness h2{b::buildVolume(s2)};
    ASSERT_TRUE(h2.scan());
    EXPECT_EQ(h2.parser.dataRecord(h2.parser.catalogRecords.at(41)).CNID, 41u);
    EXPECT_FALSE(h2.parser.SaveFile(temp->path() / "dangling", h2.parser.catalogRecords.at(41)));
}

}  // namespace
}  // namespace dh::filesystems::hfsplus
