// Sha256: the SHA-256 digest of FIPS 180-4, for manifests of saved files and for comparing
// what a reader delivers with recorded hashes, without a library dependency.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace dh::platform {

class Sha256 {
public:
    static constexpr std::size_t kDigestBytes = 32;
    using Digest = std::array<std::uint8_t, kDigestBytes>;

    Sha256();

    void update(std::span<const std::byte> bytes);
    void update(std::string_view text);

    // The digest of everything given so far; the object then starts over, empty.
    Digest finish();
    // finish() as 64 lower-case hex digits, as sha256sum prints it.
    std::string finishHex();

private:
    static constexpr std::size_t kBlockBytes = 64;

    void compress(const std::uint8_t* block);
    void reset();

    std::array<std::uint32_t, 8> state_{};
    std::array<std::uint8_t, kBlockBytes> pending_{};
    std::size_t pendingBytes_ = 0;
    std::uint64_t totalBytes_ = 0;
};

std::string toHex(const Sha256::Digest& digest);

// The hex digest of one buffer.
std::string sha256Hex(std::span<const std::byte> bytes);

}  // namespace dh::platform
