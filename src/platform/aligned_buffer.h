// AlignedBuffer: a zeroed byte buffer that starts on a page boundary. The kernel copies a
// large read into a page-aligned buffer at full speed, into a misaligned one (as a vector's
// storage usually is, 16 bytes past a page) at well under half of it.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <span>

namespace dh::platform {

class AlignedBuffer {
public:
    static constexpr std::size_t kAlignment = 4096;

    explicit AlignedBuffer(std::size_t bytes) : size_{bytes} {
        const std::size_t rounded = (bytes + kAlignment - 1) / kAlignment * kAlignment;
        data_ = static_cast<std::byte*>(std::aligned_alloc(kAlignment, rounded == 0 ? kAlignment : rounded));
        if (!data_) throw std::bad_alloc{};
        std::memset(data_, 0, rounded == 0 ? kAlignment : rounded);
    }
    ~AlignedBuffer() { std::free(data_); }
    AlignedBuffer(const AlignedBuffer&) = delete;
    AlignedBuffer& operator=(const AlignedBuffer&) = delete;

    std::byte* data() { return data_; }
    const std::byte* data() const { return data_; }
    std::size_t size() const { return size_; }
    std::span<std::byte> span() { return {data_, size_}; }
    std::span<const std::byte> span() const { return {data_, size_}; }
    std::byte& operator[](std::size_t i) { return data_[i]; }
    const std::byte& operator[](std::size_t i) const { return data_[i]; }

private:
    std::byte* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace dh::platform
