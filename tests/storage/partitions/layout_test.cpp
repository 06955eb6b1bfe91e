// The partition-structure decoders: MBR entries, GPT entries and names, boot-sector sizes.
#include <gtest/gtest.h>

#include "partition_fixtures.h"
#include "storage/partitions/boot_sector_layout.h"
#include "storage/partitions/gpt_layout.h"
#include "storage/partitions/mbr_layout.h"

namespace dh::storage::partitions {
namespace {

TEST(MbrLayout, DecodesTheFourEntries) {
    // Entries 1 and 2 stay zero and must decode as type 0. The values in entry 3 have their top
    // bit set, so a decoder that went through signed numbers would show.
    const auto s = test::PartitionSector{}
                       .entry(0, 0x07, 2048, 204800)
                       .entry(3, 0x0F, 0xFFFFFFFF, 0x80000000);
    const auto e = decodeMbrEntries(s.bytes);
    EXPECT_EQ(e[0].type, 0x07);
    EXPECT_EQ(e[0].firstSector, 2048u);
    EXPECT_EQ(e[0].sectorCount, 204800u);
    EXPECT_EQ(e[1].type, 0x00);
    EXPECT_EQ(e[3].type, 0x0F);
    EXPECT_EQ(e[3].firstSector, 0xFFFFFFFFu);
    EXPECT_EQ(e[3].sectorCount, 0x80000000u);
}

TEST(MbrLayout, ShortSectorGivesEmptyEntriesForWhatIsMissing) {
    auto s = test::PartitionSector{}.entry(0, 0x07, 2048, 1).entry(1, 0x83, 4096, 1).bytes;
    s.resize(446 + 16 + 8);  // entry 1 cut in its first-sector field
    const auto e = decodeMbrEntries(s);
    EXPECT_EQ(e[0].type, 0x07);
    // The type byte 0x83 at offset 466 is still within the 470 bytes, yet it reads as zero: an
    // entry that is not complete is left empty as a whole.
    EXPECT_EQ(e[1].type, 0x00);
    EXPECT_EQ(e[1].firstSector, 0u);
}

TEST(GptLayout, EntryNameStopsAtZeroAndAt36Units) {
    const std::u16string long40(40, u'n');
    // A name has room for 36 units, from byte 56 to the entry's end at 128. The fixture cuts the
    // long name there, so it has no terminating zero and the decoder must stop by count.
    const auto array = test::gptEntries({{3, 9, u"abc"}, {10, 20, long40}}, 2);
    const auto a = decodeGptEntry(std::span{array}.subspan(0, 128));
    const auto b = decodeGptEntry(std::span{array}.subspan(128, 128));
    EXPECT_EQ(a.name, u"abc");
    EXPECT_EQ(a.firstLba, 3);
    EXPECT_EQ(a.lastLba, 9);
    EXPECT_EQ(b.name, std::u16string(36, u'n'));
    // One byte short is enough to get an empty entry, even though the first LBA of 3 lies well
    // inside the 127 bytes.
    EXPECT_EQ(decodeGptEntry(std::span{array}.subspan(0, 127)).firstLba, 0) << "short entry";
}

TEST(GptLayout, NegativeLbasStaySigned) {
    const auto array = test::gptEntries({{-1, -2, u""}}, 1);
    const auto e = decodeGptEntry(array);
    EXPECT_EQ(e.firstLba, -1);
    EXPECT_EQ(e.lastLba, -2);
}

struct Utf8Case {
    const char* name;
    std::u16string utf16;
    std::string utf8;
    friend void PrintTo(const Utf8Case& c, std::ostream* os) { *os << c.name; }
};

class GptNameUtf8Test : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(GptNameUtf8Test, Converts) { EXPECT_EQ(utf8FromUtf16(GetParam().utf16), GetParam().utf8); }

// Each unpaired surrogate becomes U+FFFD, the bytes EF BF BD, and takes up one unit only, so the b
// after it survives. That expected text is split in two because a hex escape would otherwise
// swallow the b as a further digit.
INSTANTIATE_TEST_SUITE_P(Names, GptNameUtf8Test, ::testing::Values(
    Utf8Case{"Ascii", u"Basic data partition", "Basic data partition"},
    Utf8Case{"TwoBytes", u"\u00e9", "\xC3\xA9"},
    Utf8Case{"ThreeBytes", u"\u20ac", "\xE2\x82\xAC"},
    Utf8Case{"SurrogatePair", u"\U0001F600", "\xF0\x9F\x98\x80"},
    Utf8Case{"LoneHighSurrogate", std::u16string{u'a', char16_t(0xD800), u'b'}, "a\xEF\xBF\xBD" "b"},
    Utf8Case{"LoneLowSurrogate", std::u16string{char16_t(0xDC00)}, "\xEF\xBF\xBD"},
    Utf8Case{"HighSurrogateAtTheEnd", std::u16string{u'x', char16_t(0xDBFF)}, "x\xEF\xBF\xBD"}),
    [](const auto& p) { return std::string{p.param.name}; });

TEST(BootSectorLayout, SizesFromTheirFields) {
    EXPECT_EQ(ntfsSizeBytes(decodeBootSector(test::ntfsBootSector(204800))), 104'857'600u);
    // Zero stands for a size that cannot be used. The next check takes one sector less, the
    // largest count that still fits: 2 to the power 64 minus 512 bytes.
    EXPECT_EQ(ntfsSizeBytes(decodeBootSector(test::ntfsBootSector(0x0080'0000'0000'0000))), 0u)
        << "x 512 overflows 64 bits";
    EXPECT_EQ(ntfsSizeBytes(decodeBootSector(test::ntfsBootSector(0x007F'FFFF'FFFF'FFFF))),
              0xFFFF'FFFF'FFFF'FE00u);
    // The count is signed, so -1 gives no size instead of about 2 TiB.
    EXPECT_EQ(fat32SizeBytes(decodeBootSector(test::fatBootSector({.totalSectors32 = -1}))), 0u);
    EXPECT_EQ(fat32SizeBytes(decodeBootSector(test::fatBootSector({.totalSectors32 = 2'000'000}))),
              1'024'000'000u);
    EXPECT_EQ(fat16SizeBytes(decodeBootSector(test::fatBootSector({.totalSectors16 = -5, .totalSectors32 = 4096}))),
              2'097'152u)
        << "a negative 16-bit count falls back to the 32-bit one";
    // A positive 16-bit count wins over the 32-bit one: 32,767 x 512 is 16,776,704, where 4,096
    // sectors would give 2,097,152.
    EXPECT_EQ(fat16SizeBytes(decodeBootSector(test::fatBootSector({.totalSectors16 = 32767, .totalSectors32 = 4096}))),
              16'776'704u);
    EXPECT_EQ(exFatSizeBytes(decodeBootSector(test::exFatBootSector(2'097'152))), 1'073'741'824u);
    // The largest block size times the largest block count still fits in 64 bits, so this product
    // needs widening before the multiplication but no overflow result.
    EXPECT_EQ(hfsPlusSizeBytes(decodeBootSector(test::hfsPlusHeader(0xFFFFFFFF, 0xFFFFFFFF))),
              0xFFFF'FFFE'0000'0001u);
    EXPECT_EQ(ntfsSizeBytes(decodeBootSector(platform::Bytes(511, std::byte{0xFF}))), 0u) << "short sector";
}

}  // namespace
}  // namespace dh::storage::partitions
