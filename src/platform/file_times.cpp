// Calendar arithmetic for file times, on proleptic Gregorian day counts (no time_t limits).
#include "platform/file_times.h"

#include <time.h>

namespace dh::platform {
namespace {

// Converts 100 ns tick counts from 1601 to and from calendar fields, DOS words and POSIX time.
// Calendar conversions go through seconds relative to 1970, split into a day number and a second
// of the day, and the two civil-date helpers turn day numbers into dates and back. Local
// conversions shift the tick count by the zone offset, so a local value is an ordinary tick count
// whose fields read as wall time. The calendar, local and DOS conversions report failure as
// nullopt.
constexpr std::int64_t kSecondsPerDay = 86'400;

bool isLeap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysInMonth(std::int64_t y, int m) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeap(y) ? 29 : kDays[m - 1];
}

// Days since 1970-01-01 of a civil date (H. Hinnant's algorithm).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Years run from March here, so the leap day falls last; January and February count with the
    // year before.
    y -= m <= 2;
    // Division truncates towards zero, so a negative year is first lowered by 399 to round down:
    // year -1 gives era -1 and year 399 within it.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // March has month index 0. For 1 April the index is 1 and (153 + 2) / 5 gives 31, the days of
    // March.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    // The corrections take out leap days before dividing by 365. On the last day of an era, 146096
    // - 100 + 4 - 1 = 145999 gives year 399; without the final term it would give 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

// Offset of local time from UTC, in seconds, at the UTC instant `unixSeconds`.
std::optional<std::int64_t> localOffsetAt(std::int64_t unixSeconds) {
    const auto t = static_cast<time_t>(unixSeconds);
    std::tm local{};
    if (::localtime_r(&t, &local) == nullptr) return std::nullopt;
    return static_cast<std::int64_t>(local.tm_gmtoff);
}

std::int64_t toUnixSeconds(FileTime ticks) {
    return static_cast<std::int64_t>(ticks / kTicksPerSecond) - kSecondsFrom1601To1970;
}

std::optional<FileTime> shifted(FileTime ticks, std::int64_t seconds) {
    const std::int64_t delta = seconds * static_cast<std::int64_t>(kTicksPerSecond);
    // Tested before the unsigned addition, which would wrap: tick 0 shifted by -3600 seconds gives
    // nullopt.
    if (delta < 0 && ticks < static_cast<FileTime>(-delta)) return std::nullopt;
    const FileTime r = ticks + static_cast<FileTime>(delta);
    if (r >= (FileTime{1} << 63)) return std::nullopt;
    return r;
}

}  // namespace

std::optional<CalendarTime> fileTimeToCalendar(FileTime ticks) {
    if (ticks >= (FileTime{1} << 63)) return std::nullopt;
    const std::int64_t unixSeconds = toUnixSeconds(ticks);
    std::int64_t days = unixSeconds / kSecondsPerDay;
    std::int64_t secs = unixSeconds % kSecondsPerDay;
    // The remainder takes the dividend's sign. One second before 1970 gives day 0 and second -1,
    // which becomes day -1 and second 86399.
    if (secs < 0) {
        secs += kSecondsPerDay;
        --days;
    }
    std::int64_t y = 0;
    unsigned m = 0;
    unsigned d = 0;
    civilFromDays(days, y, m, d);
    CalendarTime c;
    c.year = static_cast<int>(y);
    c.month = static_cast<int>(m);
    c.day = static_cast<int>(d);
    // Adding 11 keeps the sum positive for days before 1970: day -1 gives 10 % 7 = 3, a Wednesday.
    c.dayOfWeek = static_cast<int>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
    c.hour = static_cast<int>(secs / 3600);
    c.minute = static_cast<int>(secs / 60 % 60);
    c.second = static_cast<int>(secs % 60);
    c.milliseconds = static_cast<int>(ticks % kTicksPerSecond / 10'000);
    return c;
}

std::optional<FileTime> calendarToFileTime(const CalendarTime& c) {
    // The month is tested before daysInMonth uses it as a table index, so this order must stay.
    if (c.year < 1601 || c.year > 30828 || c.month < 1 || c.month > 12 || c.day < 1 ||
        c.day > daysInMonth(c.year, c.month) || c.hour < 0 || c.hour > 23 || c.minute < 0 ||
        c.minute > 59 || c.second < 0 || c.second > 59 || c.milliseconds < 0 ||
        c.milliseconds > 999)
        return std::nullopt;
    const std::int64_t days = daysFromCivil(c.year, static_cast<unsigned>(c.month),
                                            static_cast<unsigned>(c.day));
    const std::int64_t secondsFrom1601 =
        days * kSecondsPerDay + c.hour * 3600 + c.minute * 60 + c.second + kSecondsFrom1601To1970;
    const FileTime ticks = static_cast<FileTime>(secondsFrom1601) * kTicksPerSecond +
                           static_cast<FileTime>(c.milliseconds) * 10'000;
    // The limit of 2^63 ticks falls within year 30828, so late dates of that year pass the field
    // tests and are refused here.
    if (ticks >= (FileTime{1} << 63)) return std::nullopt;
    return ticks;
}

std::optional<FileTime> fileTimeToLocalFileTime(FileTime utcTicks) {
    const auto offset = localOffsetAt(toUnixSeconds(utcTicks));
    if (!offset) return std::nullopt;
    return shifted(utcTicks, *offset);
}

std::optional<FileTime> localFileTimeToFileTime(FileTime localTicks) {
    // The offset is that of the instant the wall-clock time names; near a change of offset
    // the first guess may be an hour off, so it is corrected once.
    const std::int64_t wall = toUnixSeconds(localTicks);
    auto offset = localOffsetAt(wall);
    if (!offset) return std::nullopt;
    // Say the offset goes from +1 h to +2 h at 01:00 UTC. Wall time 01:30 first finds +2 h, then
    // looks up 23:30 UTC of the day before and finds +1 h, the right one.
    const auto second = localOffsetAt(wall - *offset);
    if (second) offset = second;
    return shifted(localTicks, -*offset);
}

std::optional<CalendarTime> fileTimeToLocalCalendar(FileTime utcTicks) {
    const auto local = fileTimeToLocalFileTime(utcTicks);
    if (!local) return std::nullopt;
    return fileTimeToCalendar(*local);
}

std::optional<FileTime> dosDateTimeToFileTime(std::uint16_t dosDate, std::uint16_t dosTime) {
    CalendarTime c;
    c.year = 1980 + (dosDate >> 9);
    c.month = (dosDate >> 5) & 0x0F;
    c.day = dosDate & 0x1F;
    c.hour = dosTime >> 11;
    c.minute = (dosTime >> 5) & 0x3F;
    // The field counts two-second steps, so 30 and 31 give 60 and 62, which calendarToFileTime
    // refuses.
    c.second = (dosTime & 0x1F) * 2;
    return calendarToFileTime(c);
}

FileTime unixSecondsToFileTime(std::int64_t seconds, std::uint32_t nanoseconds) {
    const std::int64_t from1601 = seconds + kSecondsFrom1601To1970;
    // Instants before 1601 have no tick count and become 0.
    if (from1601 < 0) return 0;
    return static_cast<FileTime>(from1601) * kTicksPerSecond + nanoseconds / 100;
}

std::timespec fileTimeToTimespec(FileTime ticks) {
    std::timespec ts{};
    ts.tv_sec = static_cast<time_t>(toUnixSeconds(ticks));
    // The fraction comes from the unsigned ticks, so it is never negative: half a second before
    // 1970 gives tv_sec -1 and tv_nsec 500000000.
    ts.tv_nsec = static_cast<long>(ticks % kTicksPerSecond * 100);
    return ts;
}

}  // namespace dh::platform
