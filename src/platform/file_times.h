// File times: 100 ns ticks since 1601-01-01 00:00 UTC, and their conversions to and from
// calendar time (UTC and local), DOS date/time words and POSIX time.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>

namespace dh::platform {

using FileTime = std::uint64_t;

inline constexpr FileTime kTicksPerSecond = 10'000'000;
// Seconds from 1601-01-01 to 1970-01-01.
inline constexpr std::int64_t kSecondsFrom1601To1970 = 11'644'473'600;

// A broken-down time, fields in the order the Windows system-time record has them.
struct CalendarTime {
    int year = 1601;
    int month = 1;      // 1-12
    int dayOfWeek = 1;  // 0 Sunday - 6 Saturday; ignored on input
    int day = 1;        // 1-31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int milliseconds = 0;

    bool operator==(const CalendarTime& o) const {
        return year == o.year && month == o.month && day == o.day && hour == o.hour &&
               minute == o.minute && second == o.second && milliseconds == o.milliseconds;
    }
};

// nullopt for ticks at or beyond 2^63, which the calendar conversion refuses.
std::optional<CalendarTime> fileTimeToCalendar(FileTime ticks);
// nullopt for a field out of range (month 13, 30 February, hour 24, year before 1601 ...).
std::optional<FileTime> calendarToFileTime(const CalendarTime& time);

// UTC ticks to the local wall-clock ticks of the same instant, and back, by the time zone
// rules in force at that instant (TZ, else the system zone).
std::optional<FileTime> fileTimeToLocalFileTime(FileTime utcTicks);
std::optional<FileTime> localFileTimeToFileTime(FileTime localTicks);
std::optional<CalendarTime> fileTimeToLocalCalendar(FileTime utcTicks);

// DOS date word (bits 15-9 year since 1980, 8-5 month, 4-0 day) and time word (bits 15-11
// hours, 10-5 minutes, 4-0 seconds / 2) to file time, taking the fields as they stand (no
// zone conversion). nullopt when a field is out of range.
std::optional<FileTime> dosDateTimeToFileTime(std::uint16_t dosDate, std::uint16_t dosTime);

// POSIX time. fileTimeToTimespec is exact to 100 ns.
FileTime unixSecondsToFileTime(std::int64_t seconds, std::uint32_t nanoseconds = 0);
std::timespec fileTimeToTimespec(FileTime ticks);

}  // namespace dh::platform
