// Overflow-checked arithmetic for sizes and offsets computed from disk fields.
#pragma once

#include <cstdint>
#include <optional>

namespace dh::platform {

inline std::optional<std::uint64_t> mulChecked(std::uint64_t a, std::uint64_t b) {
    std::uint64_t r = 0;
    if (__builtin_mul_overflow(a, b, &r)) return std::nullopt;
    return r;
}

inline std::optional<std::uint64_t> addChecked(std::uint64_t a, std::uint64_t b) {
    std::uint64_t r = 0;
    if (__builtin_add_overflow(a, b, &r)) return std::nullopt;
    return r;
}

inline std::optional<std::int64_t> addChecked(std::int64_t a, std::int64_t b) {
    std::int64_t r = 0;
    if (__builtin_add_overflow(a, b, &r)) return std::nullopt;
    return r;
}

// Rounds up to a multiple of `unit` (unit > 0); nullopt when that would overflow.
inline std::optional<std::uint64_t> roundUpChecked(std::uint64_t value, std::uint64_t unit) {
    const std::uint64_t rest = value % unit;
    if (rest == 0) return value;
    return addChecked(value, unit - rest);
}

}  // namespace dh::platform
