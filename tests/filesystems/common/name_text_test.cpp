// UTF-16 / UTF-8 conversions with replacement, and trimming.
#include <gtest/gtest.h>

#include "filesystems/common/name_text.h"

namespace dh::filesystems::common {
namespace {

using namespace std::string_literals;

// Both sides are string objects, not pointers, so that a row can hold a NUL inside its text.
struct Utf8Case {
    const char* name;
    std::string utf8;
    std::u16string utf16;
};

class Utf8ToUtf16Test : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8ToUtf16Test, Decode) { EXPECT_EQ(utf8ToUtf16(GetParam().utf8), GetParam().utf16); }

// Each byte that can't be decoded becomes its own U+FFFD: the cut-off E2 82 gives two and the
// encoded surrogate ED A0 80 gives three. Decoding picks up again at the next good byte, as the z
// after the stray 80 shows.
INSTANTIATE_TEST_SUITE_P(Bytes, Utf8ToUtf16Test, ::testing::Values(
    Utf8Case{"Ascii", "abc", u"abc"},
    Utf8Case{"TwoThreeFour", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", u"\u00E9\u20AC\U0001F600"},
    Utf8Case{"StrayContinuation", "a\x80z", u"a\uFFFDz"},
    Utf8Case{"Overlong", "\xC0\xAF", u"\uFFFD\uFFFD"},
    Utf8Case{"EncodedSurrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
    Utf8Case{"TruncatedAtEnd", "x\xE2\x82", u"x\uFFFD\uFFFD"},
    Utf8Case{"BeyondUnicode", "\xF5\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
    Utf8Case{"Nul", "a\0b"s, u"a\0b"s}),
    [](const auto& row) { return std::string{row.param.name}; });

TEST(Utf16ToUtf8, PairsAndLoneSurrogates) {
    EXPECT_EQ(utf16ToUtf8(u"\U0001F600"), "\xF0\x9F\x98\x80");
    EXPECT_EQ(utf16ToUtf8(u"\xDC00x"), "\xEF\xBF\xBDx");
    EXPECT_EQ(utf16ToUtf8(u"x\xD83D"), "x\xEF\xBF\xBD");
    EXPECT_EQ(utf16ToUtf8(u"\u00E9"), "\xC3\xA9");
    EXPECT_EQ(widenAscii("ROOT"), u"ROOT");
}

TEST(Trim, WhiteSpaceIsTheCSet) {
    EXPECT_EQ(trimWhiteSpace(u" \t\r\n\v\fname \t"), u"name");
    EXPECT_EQ(trimWhiteSpace(u"   "), u"");
    EXPECT_EQ(trimWhiteSpace(u"\u00A0a\u00A0"), u"\u00A0a\u00A0");  // no-break space stays
    EXPECT_EQ(trimTrailingWhiteSpace(u"  a  "), u"  a");
    EXPECT_EQ(trimTrailingWhiteSpace(std::string_view{"/out \t"}), "/out");
    // The s suffix keeps all five units; a plain literal turned into a string would already end at
    // the NUL.
    EXPECT_EQ(upToFirstNul(u"ab\0cd"s), u"ab");
    EXPECT_EQ(upToFirstNul(u"abc"), u"abc");
}

}  // namespace
}  // namespace dh::filesystems::common
