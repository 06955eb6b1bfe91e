// Sha256 over libcrypto's EVP digest interface.
#include "platform/sha256.h"

#include <openssl/evp.h>

#include <cstdlib>

namespace dh::platform {

namespace {

// The digest cannot fail on valid arguments; a failure means a broken library, and a wrong
// hash must never be reported as a right one.
void require(int ok) {
    if (ok != 1) std::abort();
}

}  // namespace

Sha256::Sha256() : context_{EVP_MD_CTX_new()} {
    if (!context_) std::abort();
    reset();
}

Sha256::~Sha256() { EVP_MD_CTX_free(context_); }

void Sha256::reset() { require(EVP_DigestInit_ex(context_, EVP_sha256(), nullptr)); }

void Sha256::update(std::span<const std::byte> bytes) {
    if (!bytes.empty()) require(EVP_DigestUpdate(context_, bytes.data(), bytes.size()));
}

void Sha256::update(std::string_view text) { update(std::as_bytes(std::span{text.data(), text.size()})); }

Sha256::Digest Sha256::finish() {
    Digest digest{};
    unsigned int length = 0;
    require(EVP_DigestFinal_ex(context_, digest.data(), &length));
    if (length != kDigestBytes) std::abort();
    reset();
    return digest;
}

std::string Sha256::finishHex() { return toHex(finish()); }

std::string toHex(const Sha256::Digest& digest) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * Sha256::kDigestBytes);
    for (const std::uint8_t b : digest) {
        text += kHex[b >> 4];
        text += kHex[b & 15];
    }
    return text;
}

std::string sha256Hex(std::span<const std::byte> bytes) {
    Sha256 sha;
    sha.update(bytes);
    return sha.finishHex();
}

}  // namespace dh::platform
