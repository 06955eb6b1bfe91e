// Names read from a volume: UTF-16 and UTF-8 conversions that never fail, and the white-space
// trimming the save paths apply.
#pragma once

#include <string>
#include <string_view>

namespace dh::filesystems::common {

// UTF-16 (as NTFS, exFAT, FAT long names and HFS+ store names) to UTF-8. An unpaired
// surrogate, which a damaged or deleted record can hold, becomes U+FFFD.
std::string utf16ToUtf8(std::u16string_view text);

// UTF-8 to UTF-16; each byte that does not start a valid sequence becomes U+FFFD.
std::u16string utf8ToUtf16(std::string_view text);

// Each byte widened to one UTF-16 unit (ASCII texts the program formats itself).
std::u16string widenAscii(std::string_view text);

// White space here is what the C library's isspace sees in the "C" locale: space, tab, line
// feed, vertical tab, form feed and carriage return.
bool isWhiteSpace(char16_t ch);
std::u16string_view trimWhiteSpace(std::u16string_view text);          // both ends
std::u16string_view trimTrailingWhiteSpace(std::u16string_view text);  // the end only
std::string_view trimTrailingWhiteSpace(std::string_view text);

// The text up to its first NUL: what a zero-terminated name shows.
std::u16string_view upToFirstNul(std::u16string_view text);

}  // namespace dh::filesystems::common
