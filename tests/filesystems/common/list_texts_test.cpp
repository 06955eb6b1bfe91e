// The size text, the list date texts and the volume size from a size text.
#include <gtest/gtest.h>

#include <climits>

#include "filesystems/common/list_texts.h"

namespace dh::filesystems::common {
namespace {

// Expected texts are spelled out in full, so the rows pin spacing, decimals and unit letters as
// well as the number.
struct SizeCase {
    const char* name;
    std::int64_t bytes;
    const char* expected;
};

class SizeTextTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(SizeTextTest, Format) { EXPECT_EQ(formatSizeText(GetParam().bytes), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(Edges, SizeTextTest, ::testing::Values(
    SizeCase{"Zero", 0, "0 Bytes"},
    SizeCase{"OneByte", 1, "1 Bytes"},
    SizeCase{"LastBytes", 1023, "1023 Bytes"},
    SizeCase{"OneKb", 1024, "1.00 KB"},
    SizeCase{"OneAndHalfKb", 1536, "1.50 KB"},
    SizeCase{"HalfwayRoundsToEven", 1152, "1.12 KB"},      // 1.125 exactly
    SizeCase{"HalfwayRoundsUpToEven", 1408, "1.38 KB"},    // 1.375 exactly
    SizeCase{"LastKb", 1'048'575, "1024.00 KB"},
    SizeCase{"OneMb", 1'048'576, "1.00 MB"},
    SizeCase{"LastMb", 1'073'741'823, "1024.00 MB"},
    SizeCase{"OneGb", 1'073'741'824, "1.00 GB"},
    SizeCase{"OneAndHalfGb", 1'610'612'736, "1.50 GB"},
    SizeCase{"Fat32Largest", 4'294'967'295, "4.00 GB"},
    SizeCase{"Largest", INT64_MAX, "8589934592.00 GB"},
    SizeCase{"Negative", -1, "-1 Bytes"}),
    [](const auto& row) { return std::string{row.param.name}; });

struct TimeCase {
    const char* name;
    int month, day, year, hour, minute;
    const char* expected;
};

class ListTimeTest : public ::testing::TestWithParam<TimeCase> {};

// Both overloads must give the same text, so each row runs through the separate fields and then
// through a CalendarTime.
TEST_P(ListTimeTest, Format) {
    const TimeCase& c = GetParam();
    EXPECT_EQ(formatListTime(c.month, c.day, c.year, c.hour, c.minute), c.expected);
    platform::CalendarTime t;
    t.year = c.year;
    t.month = c.month;
    t.day = c.day;
    t.hour = c.hour;
    t.minute = c.minute;
    // The text has no seconds; 59 shows that they neither appear nor round the minute up.
    t.second = 59;
    EXPECT_EQ(formatListTime(t), c.expected);
}

// Hours above 12 lose 12 and get PM, so 13 prints as 01 and 31 as 19. Hours 0 to 12 are printed as
// they stand with AM.
INSTANTIATE_TEST_SUITE_P(Edges, ListTimeTest, ::testing::Values(
    TimeCase{"AfterMidnight", 7, 3, 2021, 0, 5, "07/03/2021  00:05 AM"},
    TimeCase{"Morning", 7, 3, 2021, 11, 59, "07/03/2021  11:59 AM"},
    TimeCase{"AfterNoon", 7, 3, 2021, 12, 30, "07/03/2021  12:30 AM"},
    TimeCase{"One", 7, 3, 2021, 13, 0, "07/03/2021  01:00 PM"},
    TimeCase{"LastMinute", 7, 3, 2021, 23, 59, "07/03/2021  11:59 PM"},
    TimeCase{"TwoDigitFields", 12, 31, 1999, 10, 10, "12/31/1999  10:10 AM"},
    TimeCase{"EarliestFileTime", 1, 1, 1601, 0, 0, "01/01/1601  00:00 AM"},
    // A FAT time word can hold hour 31 and minute 63; they are printed as they stand.
    TimeCase{"FatFieldsOutOfRange", 15, 31, 2107, 31, 63, "15/31/2107  19:63 PM"}),
    [](const auto& row) { return std::string{row.param.name}; });

TEST(ListDate, DateAloneEndsInABlank) {
    EXPECT_EQ(formatListDate(7, 3, 2021), "07/03/2021 ");
    // A FAT date word of zero means year 1980 with month and day 0; the fields are printed without
    // a range check.
    EXPECT_EQ(formatListDate(0, 0, 1980), "00/00/1980 ");
}

struct VolumeSizeCase {
    const char* name;
    const char* text;
    std::uint64_t expected;
};

class VolumeSizeTest : public ::testing::TestWithParam<VolumeSizeCase> {};

TEST_P(VolumeSizeTest, FromSizeText) {
    EXPECT_EQ(volumeBytesFromSizeText(GetParam().text), GetParam().expected);
}

// The leading number counts units of 1'048'576 bytes, with or without a unit behind it: "12abc"
// gives 12 * 1'048'576 = 12'582'912. Leading white space and a plus sign are accepted. Text
// without digits and negative numbers give 0. Numbers above 2'147'483'647 are held at that value
// before the multiplication, so the last two rows agree.
INSTANTIATE_TEST_SUITE_P(Texts, VolumeSizeTest, ::testing::Values(
    VolumeSizeCase{"ThreeBlanksMb", "100   MB", 104'857'600},
    VolumeSizeCase{"NoUnit", "2048", 2'147'483'648},
    VolumeSizeCase{"LeadingWhiteSpace", " \t12abc", 12'582'912},
    VolumeSizeCase{"PlusSign", "+7", 7'340'032},
    VolumeSizeCase{"NoDigit", "MB", 0},
    VolumeSizeCase{"Empty", "", 0},
    VolumeSizeCase{"Negative", "-5   MB", 0},
    VolumeSizeCase{"Largest32Bit", "2147483647", 2'251'799'812'636'672},
    VolumeSizeCase{"Saturates", "99999999999", 2'251'799'812'636'672}),
    [](const auto& row) { return std::string{row.param.name}; });

TEST(PrintfText, MatchesTheCFormatAtAnyLength) {
    EXPECT_EQ(printfText("parsing MFT entry %d...", 42), "parsing MFT entry 42...");
    // The result is 1013 characters long, so a formatter that cuts at a small fixed buffer would
    // fail here.
    const std::string longText(1000, 'x');
    EXPECT_EQ(printfText("saving File  %s", longText.c_str()), "saving File  " + longText);
}

}  // namespace
}  // namespace dh::filesystems::common
