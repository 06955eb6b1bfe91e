// Sha256: the SHA-256 digest, for manifests of saved files and for comparing what a reader
// delivers with recorded hashes. The digest itself is libcrypto's, which runs at memory speed
// where a portable loop is several times slower than the reads it checks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

struct evp_md_ctx_st;

namespace dh::platform {

class Sha256 {
public:
    static constexpr std::size_t kDigestBytes = 32;
    using Digest = std::array<std::uint8_t, kDigestBytes>;

    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(std::span<const std::byte> bytes);
    void update(std::string_view text);

    // The digest of everything given so far; the object then starts over, empty.
    Digest finish();
    // finish() as 64 lower-case hex digits, as sha256sum prints it.
    std::string finishHex();

private:
    void reset();

    evp_md_ctx_st* context_ = nullptr;
};

std::string toHex(const Sha256::Digest& digest);

// The hex digest of one buffer.
std::string sha256Hex(std::span<const std::byte> bytes);

}  // namespace dh::platform
