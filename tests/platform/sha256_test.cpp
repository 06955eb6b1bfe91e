// Sha256 against the FIPS 180-4 example messages and the padding edges of one block.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/sha256.h"

namespace dh::platform {
namespace {

struct DigestCase {
    const char* name;  // letters and digits only: becomes the test name
    std::string message;
    const char* expectedHex;
};

class Sha256Test : public ::testing::TestWithParam<DigestCase> {};

TEST_P(Sha256Test, OneUpdate) {
    Sha256 h;
    h.update(GetParam().message);
    EXPECT_EQ(h.finishHex(), GetParam().expectedHex);
}

// The same message fed in pieces of 1, 2, 3, ... bytes: the carry between updates.
TEST_P(Sha256Test, GrowingPieces) {
    const std::string& m = GetParam().message;
    Sha256 h;
    std::size_t at = 0;
    for (std::size_t piece = 1; at < m.size(); ++piece) {
        const std::size_t n = std::min(piece, m.size() - at);
        h.update(std::string_view{m}.substr(at, n));
        at += n;
    }
    EXPECT_EQ(h.finishHex(), GetParam().expectedHex);
}

// The two-block examples are those of FIPS 180-4's example set (csrc.nist.gov); the runs of
// 'a' sit on the padding edges: 55 bytes is the longest that pads within one block, 56 the
// shortest that needs a second, 64 a full block.
INSTANTIATE_TEST_SUITE_P(Fips, Sha256Test, ::testing::Values(
    DigestCase{"Empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    DigestCase{"Abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    DigestCase{"TwoBlocks448Bits", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
               "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    DigestCase{"TwoBlocks896Bits",
               "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
               "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
    DigestCase{"A55", std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
    DigestCase{"A56", std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
    DigestCase{"A63", std::string(63, 'a'), "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
    DigestCase{"A64", std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
    DigestCase{"A65", std::string(65, 'a'), "635361c48bb9eab14198e76ea8ab7f1a41685d6ad62aa9146d301d4f17eb0ae0"}),
    [](const auto& param) { return std::string{param.param.name}; });

TEST(Sha256, AMillionAs) {
    const std::string thousand(1000, 'a');
    Sha256 h;
    for (int i = 0; i < 1000; ++i) h.update(thousand);
    EXPECT_EQ(h.finishHex(), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(Sha256, FinishStartsOver) {
    Sha256 h;
    h.update("abc");
    (void)h.finish();
    h.update("abc");
    EXPECT_EQ(h.finishHex(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Sha256, BytesAndTextAgree) {
    const std::string text = "abc";
    EXPECT_EQ(sha256Hex(std::as_bytes(std::span{text.data(), text.size()})),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace dh::platform
