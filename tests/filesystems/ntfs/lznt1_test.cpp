// LZNT1 decompression of one unit, on streams written out by hand.
#include <gtest/gtest.h>

#include <string>

#include "filesystems/ntfs/lznt1.h"
#include "ntfs_builders.h"

namespace dh::filesystems::ntfs {
namespace {

using platform::Bytes;
using test::ntfs::bytesOf;

struct Lznt1Case {
    const char* name;
    Bytes input;
    std::size_t capacity;
    int result;
    std::string produced;
};

class Lznt1Test : public ::testing::TestWithParam<Lznt1Case> {};

TEST_P(Lznt1Test, Decodes) {
    const Lznt1Case& c = GetParam();
    Bytes out(c.capacity);
    DecompressionContext ctx{c.input, out};
    EXPECT_EQ(Lznt1Decompress(ctx), c.result);
    ASSERT_EQ(ctx.outputPosition, c.produced.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data()), ctx.outputPosition), c.produced);
}

// Chunk header: 0xB000 | (total length - 3); flag byte bit k set = token k is a back-reference.
INSTANTIATE_TEST_SUITE_P(Lznt1, Lznt1Test, ::testing::Values(
    Lznt1Case{"Literals", bytesOf({0x08, 0xB0, 0x00, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'}), 64, 0,
              "ABCDEFGH"},
    // "abc", then 9 bytes from 3 back: token (2 << 12) | (9 - 3).
    Lznt1Case{"BackReference", bytesOf({0x05, 0xB0, 0x08, 'a', 'b', 'c', 0x06, 0x20}), 64, 0,
              "abcabcabcabc"},
    // One byte, then 10 copies of it: the copy overlaps what it writes.
    Lznt1Case{"OverlappingCopy", bytesOf({0x03, 0xB0, 0x02, 'z', 0x07, 0x00}), 64, 0,
              "zzzzzzzzzzz"},
    Lznt1Case{"ZeroHeaderEndsTheStream",
              bytesOf({0x02, 0xB0, 0x00, 'x', 'y', 0x00, 0x00, 0x02, 0xB0, 0x00, 'q', 'r'}), 64, 0, "xy"},
    Lznt1Case{"LengthFieldZeroEndsTheStream", bytesOf({0x00, 0xB0, 0x00, 'x'}), 64, 0, ""},
    Lznt1Case{"SingleTrailingByteIsIgnored", bytesOf({0x02, 0xB0, 0x00, 'x', 'y', 0x41}), 64, 0, "xy"},
    Lznt1Case{"TwoChunks", bytesOf({0x02, 0xB0, 0x00, 'a', 'b', 0x03, 0xB0, 0x00, 'c', 'd', 'e'}), 64, 0,
              "abcde"},
    Lznt1Case{"ChunkBeyondTheInputIsAnError",
              bytesOf({0x02, 0xB0, 0x00, 'a', 'b', 0x09, 0xB0, 0x00, 'c'}), 64, 1, "ab"},
    Lznt1Case{"LiteralIntoAFullOutputIsAnError", bytesOf({0x04, 0xB0, 0x00, '1', '2', '3', '4'}), 3, 1,
              "123"},
    Lznt1Case{"BackReferenceStopsAtTheOutputsEnd", bytesOf({0x05, 0xB0, 0x08, 'a', 'b', 'c', 0x06, 0x20}),
              7, 0, "abcabca"},
    Lznt1Case{"BackReferenceBeforeTheChunkIsAnError", bytesOf({0x03, 0xB0, 0x02, 'a', 0x00, 0x10}), 64, 1,
              "a"},
    Lznt1Case{"BackReferenceIntoAnEarlierChunkIsAnError",
              bytesOf({0x02, 0xB0, 0x00, 'a', 'b', 0x03, 0xB0, 0x02, 'c', 0x00, 0x10}), 64, 1, "abc"},
    Lznt1Case{"BackReferenceAsFirstTokenIsAnError", bytesOf({0x02, 0xB0, 0x01, 0x00, 0x00}), 64, 1, ""},
    // A chunk with its compressed bit clear but not 4098 bytes long is decoded all the same.
    Lznt1Case{"ShortUncompressedChunkIsDecoded", bytesOf({0x03, 0x30, 0x00, 'k', 'l', 'm'}), 64, 0, "klm"}),
    [](const auto& p) { return std::string{p.param.name}; });

TEST(Lznt1, SplitOfABackReferenceFollowsThePositionInTheChunk) {
    // 17 literals, then a back-reference made at position 17: 11 length bits, so the token
    // (16 << 11) | 0 means 17 back, 3 long.
    Bytes in = bytesOf({0x00, 0x00});  // header, filled in below
    in.push_back(std::byte{0x00});     // flags: 8 literals
    for (char c : std::string{"ABCDEFGH"}) in.push_back(std::byte(c));
    in.push_back(std::byte{0x00});
    for (char c : std::string{"IJKLMNOP"}) in.push_back(std::byte(c));
    in.push_back(std::byte{0x02});  // a literal, then a back-reference
    in.push_back(std::byte('Q'));
    in.push_back(std::byte{0x00});
    in.push_back(std::byte{0x80});
    const auto total = static_cast<std::uint16_t>(in.size());
    in[0] = std::byte((total - 3) & 0xFF);
    in[1] = std::byte(0xB0 | ((total - 3) >> 8));
    Bytes out(64);
    DecompressionContext ctx{in, out};
    EXPECT_EQ(Lznt1Decompress(ctx), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data()), ctx.outputPosition),
              "ABCDEFGHIJKLMNOPQABC");
}

TEST(Lznt1, StoredChunkIsCopiedAsItIs) {
    Bytes in = bytesOf({0xFF, 0x3F});  // compressed bit clear, total 4098
    for (int i = 0; i < 4096; ++i) in.push_back(std::byte((i * 7) & 0xFF));
    Bytes out(8192);
    DecompressionContext ctx{in, out};
    EXPECT_EQ(Lznt1Decompress(ctx), 0);
    ASSERT_EQ(ctx.outputPosition, 4096u);
    EXPECT_EQ(out[4095], std::byte{0xF9});  // 4095 x 7 = 28665 = 0x6FF9
    EXPECT_EQ(out[4096], std::byte{0});
}

TEST(Lznt1, CompressedFlagWithFullLengthIsDecodedNotCopied) {
    // 4096 data bytes of zero flags and literals: 455 groups of 1 + 8 bytes and a final flag
    // byte give 3640 bytes, not the 4096 a copy would.
    Bytes in = bytesOf({0xFF, 0xBF});
    in.resize(2 + 4096, std::byte{0});
    Bytes out(8192, std::byte{0x77});
    DecompressionContext ctx{in, out};
    EXPECT_EQ(Lznt1Decompress(ctx), 0);
    EXPECT_EQ(ctx.outputPosition, 3640u);
}

TEST(Lznt1, StoredChunkIntoTooSmallAnOutputIsAnError) {
    Bytes in = bytesOf({0xFF, 0x3F});
    in.resize(2 + 4096, std::byte{0x5A});
    Bytes out(100);
    DecompressionContext ctx{in, out};
    EXPECT_EQ(Lznt1Decompress(ctx), 1);
    EXPECT_EQ(ctx.outputPosition, 100u);
}

}  // namespace
}  // namespace dh::filesystems::ntfs
