// Sha256: padding, message schedule and compression as FIPS 180-4 sections 5.1.1, 6.2 give them.
#include "platform/sha256.h"

#include <algorithm>
#include <cstring>

// Tests and the probe hash whole disks and every saved file; unoptimised (the debug preset)
// this loop is five times slower than the reads it checks, so GCC optimises it regardless.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("O2")
#endif

namespace dh::platform {
namespace {

// FIPS 180-4 4.2.2: the first 32 bits of the fractional parts of the cube roots of the first
// 64 primes.
constexpr std::uint32_t kRoundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// FIPS 180-4 5.3.3: the initial hash value.
constexpr std::array<std::uint32_t, 8> kInitialState = {
    0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19,
};

// n must be 1 to 31, since a shift by 32 is undefined; the callers here use 2 to 25.
[[gnu::always_inline]] inline std::uint32_t rotr(std::uint32_t x, unsigned n) {
    return (x >> n) | (x << (32 - n));
}

}  // namespace

Sha256::Sha256() { reset(); }

void Sha256::reset() {
    state_ = kInitialState;
    // Old bytes may stay in pending_; a count of 0 means they are overwritten before they are
    // hashed.
    pendingBytes_ = 0;
    totalBytes_ = 0;
}

// Mixes one 64-byte block into state_. The result depends on the state left by the block before,
// so blocks must come in message order.
void Sha256::compress(const std::uint8_t* block) {
    std::uint32_t w[64];
    // Words are built by shifts, most significant byte first, so host byte order and alignment
    // don't matter: 61 62 63 80 becomes 0x61626380.
    for (int t = 0; t < 16; ++t)
        w[t] = std::uint32_t{block[4 * t]} << 24 | std::uint32_t{block[4 * t + 1]} << 16 |
               std::uint32_t{block[4 * t + 2]} << 8 | std::uint32_t{block[4 * t + 3]};
    // Each word needs those 2, 7, 15 and 16 places back, so the schedule is filled in ascending
    // order. Sums wrap modulo 2^32, as the hash requires.
    for (int t = 16; t < 64; ++t) {
        const std::uint32_t s0 = rotr(w[t - 15], 7) ^ rotr(w[t - 15], 18) ^ (w[t - 15] >> 3);
        const std::uint32_t s1 = rotr(w[t - 2], 17) ^ rotr(w[t - 2], 19) ^ (w[t - 2] >> 10);
        w[t] = w[t - 16] + s0 + w[t - 7] + s1;
    }
    std::uint32_t* const state = state_.data();
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (int t = 0; t < 64; ++t) {
        const std::uint32_t sum1 = rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25);
        const std::uint32_t choose = (e & f) ^ (~e & g);
        const std::uint32_t t1 = h + sum1 + choose + kRoundConstants[t] + w[t];
        const std::uint32_t sum0 = rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22);
        const std::uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
        const std::uint32_t t2 = sum0 + majority;
        // The variables move down one place starting from h, so each is read before it is
        // overwritten; e takes the old d, and a is set last.
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    // The working values are added to the state the block started from, not stored over it; this
    // links the blocks.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
}

void Sha256::update(std::span<const std::byte> bytes) {
    const auto* in = reinterpret_cast<const std::uint8_t*>(bytes.data());
    std::size_t left = bytes.size();
    totalBytes_ += left;
    // A partly filled block is completed first. With 60 bytes pending and 10 arriving, 4 complete
    // the block and 6 are left for the code below.
    if (pendingBytes_ > 0) {
        const std::size_t take = std::min(left, kBlockBytes - pendingBytes_);
        std::memcpy(pending_.data() + pendingBytes_, in, take);
        pendingBytes_ += take;
        in += take;
        left -= take;
        // The input is used up and the block is still short. Going on would reach the final copy,
        // which restarts pending_ and would lose the count.
        if (pendingBytes_ < kBlockBytes) return;
        compress(pending_.data());
        pendingBytes_ = 0;
    }
    // Whole blocks are hashed straight from the caller's memory, without a copy through pending_.
    for (; left >= kBlockBytes; in += kBlockBytes, left -= kBlockBytes) compress(in);
    std::memcpy(pending_.data(), in, left);
    // Fewer than 64 bytes are left at this point, so finish has room for its marker byte.
    pendingBytes_ = left;
}

void Sha256::update(std::string_view text) {
    update(std::as_bytes(std::span{text.data(), text.size()}));
}

Sha256::Digest Sha256::finish() {
    // 5.1.1: a one bit, zeros up to 56 bytes into a block, then the length in bits, big-endian.
    const std::uint64_t bitLength = totalBytes_ * 8;
    pending_[pendingBytes_++] = 0x80;
    // The length needs the last 8 bytes. A 55-byte tail grows to 56 with the marker and fits in
    // one block; a 56-byte tail grows to 57 and needs a second.
    if (pendingBytes_ > kBlockBytes - 8) {
        std::memset(pending_.data() + pendingBytes_, 0, kBlockBytes - pendingBytes_);
        compress(pending_.data());
        pendingBytes_ = 0;
    }
    std::memset(pending_.data() + pendingBytes_, 0, kBlockBytes - 8 - pendingBytes_);
    // Byte 0 of the length, the lowest, goes to the block's last place, which gives big-endian
    // order.
    for (int i = 0; i < 8; ++i)
        pending_[kBlockBytes - 1 - i] = static_cast<std::uint8_t>(bitLength >> (8 * i));
    compress(pending_.data());

    Digest digest{};
    for (std::size_t i = 0; i < state_.size(); ++i)
        for (std::size_t j = 0; j < 4; ++j)
            digest[4 * i + j] = static_cast<std::uint8_t>(state_[i] >> (24 - 8 * j));
    // The digest is already copied out, so the object can start a new message at once.
    reset();
    return digest;
}

std::string Sha256::finishHex() { return toHex(finish()); }

std::string toHex(const Sha256::Digest& digest) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(digest.size() * 2);
    for (const std::uint8_t b : digest) {
        // The high half comes first and zeros are kept, so byte 0x0A gives "0a" and the text is
        // exactly twice the digest's length.
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 0x0F]);
    }
    return out;
}

// Hashes a whole buffer with a local hasher, so calls share no state.
std::string sha256Hex(std::span<const std::byte> bytes) {
    Sha256 h;
    h.update(bytes);
    return h.finishHex();
}

}  // namespace dh::platform
