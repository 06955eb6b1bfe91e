// File time conversions: calendar edges, DOS words and local time.
#include "platform/file_times.h"

#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>

#include "support/scoped_time_zone.h"
#include <string>

namespace dh::platform {
namespace {

// `ticks` counts 100 ns steps from 1601-01-01 UTC. The calendar fields run year, month, weekday,
// day, hour, minute, second, millisecond, with the weekday counted from Sunday = 0: 1601-01-01 was
// a Monday, 1.
struct CalendarCase {
    const char* name;
    FileTime ticks;
    CalendarTime calendar;
};

// Found by GoogleTest through the argument's namespace; without it a failure would print the raw
// bytes of the case.
void PrintTo(const CalendarCase& c, std::ostream* os) { *os << c.name; }

class FileTimeCalendarTest : public ::testing::TestWithParam<CalendarCase> {};

TEST_P(FileTimeCalendarTest, BothWays) {
    const auto& c = GetParam();
    const auto cal = fileTimeToCalendar(c.ticks);
    ASSERT_TRUE(cal);
    EXPECT_EQ(*cal, c.calendar);
    // Checked by itself, so the weekday is tested whether or not == compares it.
    EXPECT_EQ(cal->dayOfWeek, c.calendar.dayOfWeek);
    const auto back = calendarToFileTime(c.calendar);
    ASSERT_TRUE(back);
    // One millisecond is 10,000 ticks: 132512544001234567 comes back as 132512544001230000.
    EXPECT_EQ(*back, c.ticks - c.ticks % 10'000);  // the calendar keeps milliseconds
}

INSTANTIATE_TEST_SUITE_P(
    Edges, FileTimeCalendarTest,
    ::testing::Values(
        CalendarCase{"Epoch1601", 0, {1601, 1, 1, 1, 0, 0, 0, 0}},
        CalendarCase{"UnixEpoch", 116444736000000000ULL, {1970, 1, 4, 1, 0, 0, 0, 0}},
        CalendarCase{"LeapDay2000", 125962560000000000ULL, {2000, 2, 2, 29, 0, 0, 0, 0}},
        CalendarCase{"Milliseconds", 132512544001234567ULL, {2020, 12, 2, 1, 0, 0, 0, 123}},
        CalendarCase{"EndOf2099", 157469183990000000ULL, {2099, 12, 4, 31, 23, 59, 59, 0}},
        CalendarCase{"LastRepresentable", 0x7FFFFFFFFFFFFFFFULL, {30828, 9, 4, 14, 2, 48, 5, 477}}),
    [](const auto& param) { return std::string{param.param.name}; });

// The weekday is 0 throughout and is not the reason for a refusal: the local time test below
// passes 0 as well and gets its dates converted.
TEST(FileTimeCalendar, RefusesOutOfRangeFields) {
    EXPECT_FALSE(fileTimeToCalendar(0x8000000000000000ULL));
    EXPECT_FALSE(calendarToFileTime({2100, 2, 0, 29, 0, 0, 0, 0}));  // 2100 is not a leap year
    EXPECT_FALSE(calendarToFileTime({2021, 13, 0, 1, 0, 0, 0, 0}));
    EXPECT_FALSE(calendarToFileTime({2021, 4, 0, 31, 0, 0, 0, 0}));
    EXPECT_FALSE(calendarToFileTime({2021, 1, 0, 1, 24, 0, 0, 0}));
    EXPECT_FALSE(calendarToFileTime({1600, 12, 0, 31, 0, 0, 0, 0}));
    EXPECT_FALSE(calendarToFileTime({30828, 9, 0, 14, 2, 48, 5, 478}));  // one past 2^63 - 1 ticks
}

// An empty `expected` means that the pair of words must be refused.
struct DosCase {
    const char* name;
    std::uint16_t date, time;
    std::optional<FileTime> expected;
};

void PrintTo(const DosCase& c, std::ostream* os) { *os << c.name; }

class DosDateTimeTest : public ::testing::TestWithParam<DosCase> {};

TEST_P(DosDateTimeTest, Converts) {
    EXPECT_EQ(dosDateTimeToFileTime(GetParam().date, GetParam().time), GetParam().expected);
}

// The date word holds 7 bits of years since 1980, 4 of month and 5 of day; the time word holds 5
// bits of hours, 6 of minutes and 5 of two-second steps. 0x285D splits into 20, 2 and 29, which is
// 2000-02-29, and 0x6000 gives hour 12.
INSTANTIATE_TEST_SUITE_P(
    Words, DosDateTimeTest,
    ::testing::Values(
        DosCase{"Earliest", 0x0021, 0x0000, 119600064000000000ULL},       // 1980-01-01 00:00:00
        DosCase{"Latest", 0xFF9F, 0xBF7D, 159992927980000000ULL},         // 2107-12-31 23:59:58
        DosCase{"LeapDay2000", 0x285D, 0x6000, 125962992000000000ULL},    // 2000-02-29 12:00:00
        DosCase{"ZeroDate", 0x0000, 0x0000, std::nullopt},                // day 0, month 0
        DosCase{"MonthThirteen", 0x01A1, 0x0000, std::nullopt},
        DosCase{"SecondsSixty", 0x0021, 0x001E, std::nullopt},            // 30 x 2 s
        DosCase{"Hour24", 0x0021, 0xC000, std::nullopt}),
    [](const auto& param) { return std::string{param.param.name}; });

using test::ScopedTimeZone;

TEST(FileTimeLocal, FollowsTheZoneRulesOfTheInstant) {
    // POSIX counts west as positive, so CET-1 is one hour ahead of UTC. Summer time runs from the
    // last Sunday of March to the last Sunday of October: 12:00 UTC reads 13:00 in January and
    // 14:00 in July.
    ScopedTimeZone zone{"CET-1CEST,M3.5.0,M10.5.0/3"};
    const FileTime winter = *calendarToFileTime({2021, 1, 0, 15, 12, 0, 0, 0});
    const FileTime summer = *calendarToFileTime({2021, 7, 0, 15, 12, 0, 0, 0});
    EXPECT_EQ(fileTimeToLocalCalendar(winter), (CalendarTime{2021, 1, 5, 15, 13, 0, 0, 0}));
    EXPECT_EQ(fileTimeToLocalCalendar(summer), (CalendarTime{2021, 7, 4, 15, 14, 0, 0, 0}));
    // The way back has to pick the offset of the date converted, two hours here and one hour for
    // the winter date, whatever the season is when the test runs.
    EXPECT_EQ(localFileTimeToFileTime(*fileTimeToLocalFileTime(summer)), summer);
    EXPECT_EQ(localFileTimeToFileTime(*fileTimeToLocalFileTime(winter)), winter);
}

TEST(FileTimePosix, ExactTo100Nanoseconds) {
    // 123,456,789 ns are 1,234,567 whole ticks; the remaining 89 ns are dropped, so the way back
    // yields 123,456,700.
    const FileTime t = unixSecondsToFileTime(1'600'000'000, 123'456'789);
    EXPECT_EQ(t, 132444736001234567ULL);
    const std::timespec ts = fileTimeToTimespec(t);
    EXPECT_EQ(ts.tv_sec, 1'600'000'000);
    EXPECT_EQ(ts.tv_nsec, 123'456'700);
}

}  // namespace
}  // namespace dh::platform
