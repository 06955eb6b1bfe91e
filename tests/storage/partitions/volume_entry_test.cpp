// VolumeEntry: its copies and the size-text formats, blanks included.
#include "storage/partitions/volume_entry.h"

#include <gtest/gtest.h>

namespace dh::storage::partitions {
namespace {

// Covers VolumeEntry as a value and the helpers that format size and ordinal texts. Plain tests
// check the default state, both kinds of copy and the decimal ordinal. A parameterised suite
// passes one format and one MiB count per case to formatSizeText and compares the whole string, so
// a lost blank or unit fails.
TEST(VolumeEntry, DefaultHasFourEmptyTextsAndSectorZero) {
    const VolumeEntry e;
    EXPECT_TRUE(e.fileSystemName.empty());
    EXPECT_TRUE(e.secondText.empty());
    EXPECT_TRUE(e.ordinalText.empty());
    EXPECT_TRUE(e.sizeText.empty());
    EXPECT_EQ(e.startSector, 0);
}

TEST(VolumeEntry, CopiesCarryAllFiveFields) {
    // The start sector is 2^33, whose low 32 bits are all zero, so a copy that narrowed it to 32
    // bits would give 0.
    const VolumeEntry original{"NTFS", "second", "3", "100   MB", 8'589'934'592};
    const VolumeEntry copied{original};
    // Starts with different values in all five fields, so an assignment that skipped one would
    // leave a visible old value.
    VolumeEntry assigned{"x", "y", "z", "w", 1};
    assigned = original;
    // The cast gives both pointers the same const type, which the braced list needs to deduce its
    // element type.
    for (const VolumeEntry* e : {&copied, static_cast<const VolumeEntry*>(&assigned)}) {
        EXPECT_EQ(e->fileSystemName, "NTFS");
        EXPECT_EQ(e->secondText, "second");
        EXPECT_EQ(e->ordinalText, "3");
        EXPECT_EQ(e->sizeText, "100   MB");
        EXPECT_EQ(e->startSector, 8'589'934'592);
    }
}

struct SizeCase {
    const char* name;
    SizeTextFormat format;
    std::int64_t mib;
    const char* text;
    friend void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }
};

class VolumeSizeTextTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(VolumeSizeTextTest, Formats) { EXPECT_EQ(formatSizeText(GetParam().format, GetParam().mib), GetParam().text); }

// The Int format keeps only the low 32 bits, read as signed: 2^31 prints as -2147483648, and
// 0x1'0000'0005 prints as 5, where LongThreeBlanks prints 4294967301.
INSTANTIATE_TEST_SUITE_P(Formats, VolumeSizeTextTest, ::testing::Values(
    SizeCase{"IntThreeBlanks", SizeTextFormat::IntThreeBlanks, 100, "100   MB"},
    SizeCase{"IntZero", SizeTextFormat::IntThreeBlanks, 0, "0   MB"},
    SizeCase{"IntLargest", SizeTextFormat::IntThreeBlanks, 2'147'483'647, "2147483647   MB"},
    SizeCase{"IntWrapsPast32Bits", SizeTextFormat::IntThreeBlanks, 2'147'483'648, "-2147483648   MB"},
    SizeCase{"IntKeepsLow32Bits", SizeTextFormat::IntThreeBlanks, 0x1'0000'0005, "5   MB"},
    SizeCase{"LongThreeBlanks", SizeTextFormat::LongThreeBlanks, 2'097'151, "2097151   MB"},
    SizeCase{"LongThreeBlanksPast32Bits", SizeTextFormat::LongThreeBlanks, 0x1'0000'0005, "4294967301   MB"},
    SizeCase{"LongTwoBlanks", SizeTextFormat::LongTwoBlanks, 976, "976  MB"},
    SizeCase{"LongNoUnit", SizeTextFormat::LongNoUnit, 99, "99"},
    SizeCase{"LongNoUnitNegative", SizeTextFormat::LongNoUnit, -2, "-2"}),
    [](const auto& p) { return std::string{p.param.name}; });

TEST(VolumeEntry, OrdinalTextIsDecimal) {
    EXPECT_EQ(ordinalTextOf(0), "0");
    EXPECT_EQ(ordinalTextOf(71), "71");
}

}  // namespace
}  // namespace dh::storage::partitions
