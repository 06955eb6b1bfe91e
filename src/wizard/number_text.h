// Numbers read from the text of a page's edits: the leading decimal number, as a C run-time
// conversion reads it. Text that does not begin with a number counts as 0.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace dh::wizard {

// Leading blanks, an optional sign, then digits; saturates at the type's limits instead of
// overflowing.
std::int64_t leadingInt64(std::string_view text);

// "%lld"
inline std::string decimal(std::int64_t value) { return std::to_string(value); }

// The text with blanks trimmed at both ends.
std::string trimmed(std::string_view text);

// ASCII case-insensitive comparisons, as the pages compare file-system names.
bool equalsNoCase(std::string_view a, std::string_view b);
bool startsWithNoCase(std::string_view text, std::string_view prefix);
bool endsWithNoCase(std::string_view text, std::string_view suffix);

}  // namespace dh::wizard
