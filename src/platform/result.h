// Result<T>: a value or an Error, shaped like std::expected, for code that must not throw on bad data.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace dh::platform {

// Carries either a value or an error made of a code, a text and an optional byte offset. The
// factories in Error fix the code, and the implicit Result constructors let a function return a
// plain value or an Error directly. Callers test the result before reading either side.
enum class Errc { NotThisFormat, Truncated, Corrupt, Unsupported, Io, Stopped };

struct Error {
    Errc code;
    std::string what;
    std::optional<std::uint64_t> offset;  // byte offset in the image, when known

    static Error notThisFormat(std::string what) { return {Errc::NotThisFormat, std::move(what), {}}; }
    static Error corrupt(std::string what, std::optional<std::uint64_t> at = {}) {
        return {Errc::Corrupt, std::move(what), at};
    }
    static Error unsupported(std::string what) { return {Errc::Unsupported, std::move(what), {}}; }
    static Error io(std::string what, std::optional<std::uint64_t> at = {}) {
        return {Errc::Io, std::move(what), at};
    }
    static Error truncated(std::string_view structure, std::uint64_t have, std::uint64_t need);
    static Error stopped() { return {Errc::Stopped, "stopped", {}}; }
};

template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : v_{std::in_place_index<0>, std::move(value)} {}  // NOLINT: implicit by design
    Result(Error error) : v_{std::in_place_index<1>, std::move(error)} {}  // NOLINT

    explicit operator bool() const { return v_.index() == 0; }
    bool hasValue() const { return v_.index() == 0; }
    // On a result that holds an error, std::get throws std::bad_variant_access; error() does the
    // same on one that holds a value.
    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    // Chosen for a temporary or moved result, so the value can be moved out, which also works for
    // move-only types.
    T&& value() && { return std::get<0>(std::move(v_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    const Error& error() const { return std::get<1>(v_); }

private:
    std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    // A default-constructed result means success, so a function with nothing to return ends with
    // an empty pair of braces.
    Result() = default;
    Result(Error error) : error_{std::move(error)} {}  // NOLINT

    explicit operator bool() const { return !error_; }
    bool hasValue() const { return !error_; }
    // Valid only after a failed test: on success the optional is empty and dereferencing it is
    // undefined.
    const Error& error() const { return *error_; }

private:
    std::optional<Error> error_;
};

inline Error Error::truncated(std::string_view structure, std::uint64_t have, std::uint64_t need) {
    // With structure "header", 10 bytes held and 64 needed, the text is "header: 10 bytes, need
    // 64"; no offset is set.
    return {Errc::Truncated,
            std::string{structure} + ": " + std::to_string(have) + " bytes, need " + std::to_string(need),
            {}};
}

}  // namespace dh::platform
