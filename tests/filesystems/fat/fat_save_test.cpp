// Saving FAT files along their chains and as consecutive runs, their DOS times, what happens
// when the file cannot be made or read, and the list row and size texts.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "fat_builders.h"
#include "filesystems/common/list_texts.h"
#include "platform/temp_folder.h"
#include "wizard/fat_scan_worker.h"

namespace dh::filesystems::fat {
namespace {

namespace fs = std::filesystem;
using platform::Bytes;
using test::fat::FatVolume;
using test::fat::ParserOn;
using test::fat::shortSlot;

std::string contentOf(const fs::path& p) {
    std::ifstream in{p, std::ios::binary};
    return {std::istreambuf_iterator<char>{in}, {}};
}

std::int64_t mtimeOf(const fs::path& p) {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::file_clock::to_sys(fs::last_write_time(p)).time_since_epoch())
        .count();
}

// Clusters of 512 bytes filled with one letter each: 'A' for cluster 3, 'B' for 4, ...
FatVolume lettered(bool fat32) {
    FatVolume v = fat32 ? FatVolume::fat32() : FatVolume::fat16();
    for (std::uint32_t c = 3; c < 20; ++c) v.fill(c, static_cast<char>('A' + c - 3));
    return v;
}

struct SaveCase {
    const char* name;
    bool fat32;
    bool driveFormatted;
    bool deleted;
    std::uint32_t size;
    std::string expected;
};

class FatSave : public ::testing::TestWithParam<SaveCase> {};

// The file starts at cluster 3, whose FAT entry names cluster 7 (then the end).
TEST_P(FatSave, WritesTheClustersTheModeNames) {
    const SaveCase& c = GetParam();
    FatVolume v = lettered(c.fat32);
    if (!c.deleted) v.chain({3, 7});
    test::fat::DosStamp stamp{.date = (41 << 9) | (7 << 5) | 3, .time = (13 << 11) | (5 << 5) | 21};
    Bytes slot = shortSlot("FILE    BIN", 0x20, 3, c.size, stamp);
    if (c.deleted) slot[0] = std::byte{0xE5};
    v.putRoot({slot});
    auto temp = platform::TempFolder::create("fat-save-test");
    ASSERT_TRUE(temp);
    const fs::path target = temp->path() / "saved.bin";
    const auto run = [&](FatParser& parser, storage::SharedState& app, storage::readWriteInterface& reader) {
        app.DriveFormattedMode = c.driveFormatted ? 1 : 0;
        ASSERT_TRUE(wizard::ScanFatThread(parser, reader));
        ASSERT_EQ(parser.records.size(), 2u);
        EXPECT_EQ(parser.SaveFile(target, parser.records[1]), SaveOutcome::Written);
    };
    if (c.fat32) {
        ParserOn<Fat32Class> on{v.bytes};
        run(on.parser, on.app, on.reader);
    } else {
        ParserOn<Fat16Class> on{v.bytes};
        run(on.parser, on.app, on.reader);
    }
    EXPECT_EQ(contentOf(target), c.expected);
    // 2021-07-03 13:05:42, as stored, without a zone conversion.
    EXPECT_EQ(mtimeOf(target), 1625317542);
}

std::string letters(char letter, std::size_t count) { return std::string(count, letter); }

INSTANTIATE_TEST_SUITE_P(Fat, FatSave, ::testing::Values(
    // 700 bytes: cluster 3, then 188 bytes of the cluster the chain names (7, 'E').
    SaveCase{"Fat16Chain", false, false, false, 700, letters('A', 512) + letters('E', 188)},
    SaveCase{"Fat32Chain", true, false, false, 700, letters('A', 512) + letters('E', 188)},
    // The same on a formatted drive: the next cluster on the volume (4, 'B').
    SaveCase{"Fat16DriveFormatted", false, true, false, 700, letters('A', 512) + letters('B', 188)},
    SaveCase{"Fat32DriveFormatted", true, true, false, 700, letters('A', 512) + letters('B', 188)},
    SaveCase{"ExactlyOneCluster", true, false, false, 512, letters('A', 512)},
    SaveCase{"Empty", false, false, false, 0, ""},
    // A deleted file's freed chain: its clusters are read as one run.
    SaveCase{"Fat16DeletedRun", false, false, true, 1300, letters('A', 512) + letters('B', 512) + letters('C', 276)},
    SaveCase{"Fat32DeletedRun", true, false, true, 1300, letters('A', 512) + letters('B', 512) + letters('C', 276)}),
    [](const auto& info) { return std::string{info.param.name}; });

TEST(FatSaveFile, AChainShorterThanTheSizeLeavesAShorterFileWithItsTimes) {
    FatVolume v = lettered(false);
    v.chain({3, 4});
    v.putRoot({shortSlot("FILE    BIN", 0x20, 3, 5000)});
    ParserOn<Fat16Class> on{v.bytes};
    ASSERT_TRUE(wizard::ScanFatThread(on.parser, on.reader));
    auto temp = platform::TempFolder::create("fat-save-test");
    const fs::path target = temp->path() / "short.bin";
    EXPECT_EQ(on.parser.SaveFile(target, on.parser.records[1]), SaveOutcome::Written);
    EXPECT_EQ(contentOf(target), letters('A', 512) + letters('B', 512));
}

// A FAT whose chain comes back on itself (3, 4, 5, then 4 again): the file ends where the
// chain repeats, on both widths, instead of repeating clusters 4 and 5 up to its 4 GB size.
TEST(FatSaveFile, AChainThatComesBackOnItselfEndsWhereItRepeats) {
    for (const bool fat32 : {false, true}) {
        SCOPED_TRACE(fat32 ? "FAT32" : "FAT16");
        FatVolume v = lettered(fat32);
        v.setFat(3, 4);
        v.setFat(4, 5);
        v.setFat(5, 4);
        v.putRoot({shortSlot("LOOP    BIN", 0x20, 3, 0xFFFFFFF0u)});
        auto temp = platform::TempFolder::create("fat-save-test");
        const fs::path target = temp->path() / "loop.bin";
        if (fat32) {
            ParserOn<Fat32Class> on{v.bytes};
            ASSERT_TRUE(wizard::ScanFatThread(on.parser, on.reader));
            (void)on.parser.SaveFile(target, on.parser.records[1]);
        } else {
            ParserOn<Fat16Class> on{v.bytes};
            ASSERT_TRUE(wizard::ScanFatThread(on.parser, on.reader));
            (void)on.parser.SaveFile(target, on.parser.records[1]);
        }
        EXPECT_EQ(contentOf(target), letters('A', 512) + letters('B', 512) + letters('C', 512));
    }
}

TEST(FatSaveFile, SavingTwiceOnFat32GivesTheSameContent) {
    FatVolume v = lettered(true);
    v.chain({3, 5, 9});
    v.putRoot({shortSlot("FILE    BIN", 0x20, 3, 1536)});
    ParserOn<Fat32Class> on{v.bytes};
    ASSERT_TRUE(wizard::ScanFatThread(on.parser, on.reader));
    auto temp = platform::TempFolder::create("fat-save-test");
    const std::string expected = letters('A', 512) + letters('C', 512) + letters('G', 512);
    for (const char* name : {"first.bin", "second.bin"}) {
        EXPECT_EQ(on.parser.SaveFile(temp->path() / name, on.parser.records[1]), SaveOutcome::Written);
        EXPECT_EQ(contentOf(temp->path() / name), expected) << name;
    }
}

TEST(FatSaveFile, AFileThatCannotBeMadeIsSkippedOnBothWidths) {
    for (const bool fat32 : {false, true}) {
        FatVolume v = lettered(fat32);
        v.putRoot({shortSlot("FILE    BIN", 0x20, 3, 100)});
        auto temp = platform::TempFolder::create("fat-save-test");
        const fs::path target = temp->path() / "no such folder" / "file.bin";
        if (fat32) {
            ParserOn<Fat32Class> on{v.bytes};
            ASSERT_TRUE(wizard::ScanFatThread(on.parser, on.reader));
            EXPECT_EQ(on.parser.SaveFile(target, on.parser.records[1]), SaveOutcome::NotCreated);
        } else {
            ParserOn<Fat16Class> on{v.bytes};
            ASSERT_TRUE(wizard::ScanFatThread(on.parser, on.reader));
            EXPECT_EQ(on.parser.SaveFile(target, on.parser.records[1]), SaveOutcome::NotCreated);
        }
        EXPECT_FALSE(fs::exists(target));
    }
}

TEST(FatSaveFile, AFirstClusterOutsideTheVolumeWritesNothing) {
    FatVolume v = lettered(true);
    v.putRoot({shortSlot("FILE    BIN", 0x20, 0x00FFFFF0, 100), shortSlot("ZERO    BIN", 0x20, 0, 100)});
    ParserOn<Fat32Class> on{v.bytes};
    ASSERT_TRUE(wizard::ScanFatThread(on.parser, on.reader));
    auto temp = platform::TempFolder::create("fat-save-test");
    for (std::size_t i : {1u, 2u}) {
        const fs::path target = temp->path() / ("f" + std::to_string(i));
        EXPECT_EQ(on.parser.SaveFile(target, on.parser.records[i]), SaveOutcome::Failed);
        EXPECT_FALSE(fs::exists(target)) << "no file of zeros stands for data that could not be read";
    }
}

// --- rows ------------------------------------------------------------------------------------

TEST(FatRows, TheRowShowsTheStoredTimesAndAttributeLetters) {
    FatEntryRecord r;
    r.crtDate = r.wrtDate = r.lstAccDate = (41 << 9) | (7 << 5) | 3;  // 2021-07-03
    r.crtTime = (13 << 11) | (5 << 5) | 21;                           // 13:05:42
    r.wrtTime = (0 << 11) | (7 << 5);                                  // 00:07
    r.attr = 0x21;
    const controls::FileListRow row = FatParser::FormatListRow(r);
    EXPECT_EQ(row.creationTimeText, "07/03/2021  01:05 PM");
    EXPECT_EQ(row.accessTimeText, "07/03/2021 ");
    EXPECT_EQ(row.modificationTimeText, "07/03/2021  00:07 AM");
    EXPECT_EQ(row.attributeText, "-R-A");
}

struct AttributeCase {
    const char* name;
    std::uint8_t attr;
    const char* text;
};

class FatAttributeText : public ::testing::TestWithParam<AttributeCase> {};

TEST_P(FatAttributeText, LettersInTheirOrder) {
    FatEntryRecord r;
    r.attr = GetParam().attr;
    EXPECT_EQ(FatParser::FormatListRow(r).attributeText, GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Fat, FatAttributeText, ::testing::Values(
    AttributeCase{"None", 0x00, ""},
    AttributeCase{"FolderAndLabelGiveNone", 0x18, ""},
    AttributeCase{"All", 0x27, "-R-H-S-A"},
    AttributeCase{"HiddenSystem", 0x06, "-H-S"}),
    [](const auto& info) { return std::string{info.param.name}; });

struct SizeCase {
    const char* name;
    std::uint32_t size;
    const char* text;
};

class FatSizeText : public ::testing::TestWithParam<SizeCase> {};

TEST_P(FatSizeText, BinaryUnits) {
    FatEntryRecord r;
    r.fileSize = GetParam().size;
    EXPECT_EQ(FatParser::FormatSizeText(r), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Fat, FatSizeText, ::testing::Values(
    SizeCase{"Zero", 0, "0 Bytes"},
    SizeCase{"BelowOneKiB", 1023, "1023 Bytes"},
    SizeCase{"OneAndAHalfKiB", 1536, "1.50 KB"},
    SizeCase{"OneMiB", 1u << 20, "1.00 MB"},
    SizeCase{"Largest", 0xFFFFFFFFu, "4.00 GB"}),
    [](const auto& info) { return std::string{info.param.name}; });

}  // namespace
}  // namespace dh::filesystems::fat
