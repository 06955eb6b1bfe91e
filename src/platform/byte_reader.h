// ByteReader: bounds-checked little- and big-endian reads from a byte span.
// A read out of range returns zero and leaves the reader failed, so a decoder reads all its
// fields and tests ok() once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

namespace dh::platform {

using ByteView = std::span<const std::byte>;
using Bytes = std::vector<std::byte>;

inline ByteView asBytes(const void* data, std::size_t size) {
    return {static_cast<const std::byte*>(data), size};
}

class ByteReader {
public:
    explicit ByteReader(ByteView bytes) : bytes_{bytes} {}

    std::uint8_t u8(std::size_t off) { return static_cast<std::uint8_t>(get<1>(off, Order::Little)); }
    std::uint16_t u16le(std::size_t off) { return static_cast<std::uint16_t>(get<2>(off, Order::Little)); }
    std::uint16_t u16be(std::size_t off) { return static_cast<std::uint16_t>(get<2>(off, Order::Big)); }
    std::uint32_t u32le(std::size_t off) { return static_cast<std::uint32_t>(get<4>(off, Order::Little)); }
    std::uint32_t u32be(std::size_t off) { return static_cast<std::uint32_t>(get<4>(off, Order::Big)); }
    std::uint64_t u64le(std::size_t off) { return get<8>(off, Order::Little); }
    std::uint64_t u64be(std::size_t off) { return get<8>(off, Order::Big); }

    // True when the bytes at `off` equal `text`; out of range fails the reader.
    bool matches(std::size_t off, std::string_view text) {
        const ByteView s = sub(off, text.size());
        return ok_ && std::memcmp(s.data(), text.data(), text.size()) == 0;
    }

    // The `len` bytes at `off`; empty and failed when out of range.
    ByteView sub(std::size_t off, std::size_t len) {
        if (off > bytes_.size() || bytes_.size() - off < len) {
            ok_ = false;
            return {};
        }
        return bytes_.subspan(off, len);
    }

    std::size_t size() const { return bytes_.size(); }
    bool ok() const { return ok_; }

private:
    enum class Order { Little, Big };

    template <std::size_t N>
    std::uint64_t get(std::size_t off, Order order) {
        if (off > bytes_.size() || bytes_.size() - off < N) {  // not off + N: it can wrap
            ok_ = false;
            return 0;
        }
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < N; ++i) {
            const auto b = std::to_integer<std::uint64_t>(bytes_[off + i]);
            v |= b << 8 * (order == Order::Little ? i : N - 1 - i);
        }
        return v;
    }

    ByteView bytes_;
    bool ok_ = true;
};

}  // namespace dh::platform
