// The texts every parser formats alike: the size text, the list date texts, the volume size
// taken from a volume's size text, and printf-exact formatting for status lines.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/file_times.h"

namespace dh::filesystems::common {

// "%.2f GB" from 2^30 bytes, "%.2f MB" from 2^20, "%.2f KB" from 2^10, else "%lld Bytes".
// Binary units; the decimals round as printf rounds. A 32-bit unsigned size (FAT) passes
// widened.
std::string formatSizeText(std::int64_t byteCount);

// "%02d/%02d/%d  %02d:%02d AM" with month, day, year, hour, minute for an hour up to 12
// (midnight prints 00 AM, noon 12 AM); else "... PM" with the hour less 12. The fields are
// printed as they stand (a FAT time word can hold an hour or minute out of range).
std::string formatListTime(int month, int day, int year, int hour, int minute);
std::string formatListTime(const platform::CalendarTime& time);

// "%02d/%02d/%d " (month, day, year and a trailing blank): a date without a time, as the FAT
// parsers show the access date.
std::string formatListDate(int month, int day, int year);

// The volume size from a VolumeEntry's size text: its leading decimal number (leading white
// space and a sign allowed, reading stops at the first other character, 0 without a digit)
// as a 32-bit integer, times 2^20. A number beyond 32 bits saturates; a negative one gives 0.
std::uint64_t volumeBytesFromSizeText(std::string_view sizeText);

// snprintf into a std::string, for texts that must match a C format exactly.
std::string printfText(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace dh::filesystems::common
