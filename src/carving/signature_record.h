// The signature list: a plain run of 177-byte records, one per kind of file to carve, read
// and written field by field (little-endian, packed), and the rules by which a list is
// accepted and how many of its records are read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/byte_reader.h"
#include "platform/result.h"

namespace dh::carving {

inline constexpr std::size_t kSignatureRecordSize = 177;
inline constexpr std::size_t kSignatureBytes = 10;      // per start or end signature
inline constexpr std::size_t kExtensionUnits = 4;       // UTF-16 units of the extension
inline constexpr std::size_t kTypeNameUnits = 50;       // UTF-16 units of the type name
// The largest list the carving page reads; also bounds the memory a list can take.
inline constexpr std::uint64_t kMaxSignatureListBytes = 1'048'576;
// A user list whose last record gives a wider size field is refused.
inline constexpr std::int32_t kMaxSizeFieldWidth = 8;

struct SignatureFileRecord {
    std::array<char16_t, kExtensionUnits> extension{};  // 0x00, zero-filled; 0x08: a zero unit
    std::int16_t startOffset = 0;                       // 0x0A: where in the sector the start bytes stand
    std::uint8_t extensionLength = 0;                   // 0x0C: full length of the typed text, mod 256
    std::array<std::uint8_t, kSignatureBytes> startBytes{};  // 0x0D
    std::array<std::uint8_t, kSignatureBytes> endBytes{};    // 0x17
    std::uint8_t startLength = 0;                       // 0x21
    std::uint8_t endLength = 0;                         // 0x22: 0 = no end signature
    std::uint8_t recordIndex = 0;                       // 0x23: position in the file, mod 256
    std::int32_t sizeFieldOffset = -1;                  // 0x24: -1 = none
    std::int32_t sizeFieldWidth = 0;                    // 0x28
    std::int32_t headerSize = 0;                        // 0x2C
    std::uint8_t sizeIncludesHeader = 0;                // 0x30
    std::uint32_t reserved = 0;                         // 0x31
    std::int64_t maximumSize = 0;                       // 0x35: "Approx file size"
    std::int64_t skipSize = 0;                          // 0x3D
    std::array<char16_t, kTypeNameUnits> typeName{};    // 0x45, zero-filled; 0xA9..0xB0 reserved

    bool operator==(const SignatureFileRecord&) const = default;

    // The extension and type name up to their first zero unit.
    std::u16string extensionText() const;
    std::u16string typeNameText() const;
};

std::array<std::byte, kSignatureRecordSize> encodeSignatureRecord(const SignatureFileRecord& record);
// Fails only for fewer than 177 bytes.
platform::Result<SignatureFileRecord> decodeSignatureRecord(platform::ByteView bytes);

// Which list is read: the default list next to the program is refused only when too large
// (and, as it then has no last record, when shorter than one record); a user's list also
// when shorter than one record or when its last record's size-field width is above 8.
enum class SignatureListKind { Default, User };

// The records of a whole list file. The last 177 bytes of the file are its last record (also
// when the length is not a multiple of 177); its index byte n says that records 0..n are
// read from the start. When the file holds fewer whole records than that, the whole records
// it holds are read: a record is never taken from beyond the file's end.
platform::Result<std::vector<SignatureFileRecord>> readSignatureList(platform::ByteView file,
                                                                      SignatureListKind kind);

// The bytes of a list file, read whole when it is at most kMaxSignatureListBytes long.
// Fails (Io) when it cannot be opened or read; Unsupported when it is longer.
platform::Result<platform::Bytes> readSignatureListFile(const std::string& path);

}  // namespace dh::carving
