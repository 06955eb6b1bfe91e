// The signature editor's record code: the texts of its fields turned into one signature
// record, as each "Save" of the editor appends it. The default list is written by it too.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "carving/signature_record.h"
#include "platform/byte_reader.h"

namespace dh::carving {

inline constexpr std::string_view kEmptyExtensionMessage = "extention length is zero..";
inline constexpr std::string_view kEmptySignatureMessage = "signature length is zero..";

// The editor's fields as typed (UTF-8 texts), in the order of the dialog.
struct SignatureFields {
    std::string extension;
    std::string startSignature;   // hexadecimal bytes separated by commas: "0x89,0x50,0x4E,0x47"
    std::string startOffset;      // decimal
    std::string endSignature;     // optional
    std::string sizeFieldOffset;  // decimal; blank or 0: none
    std::string sizeFieldWidth;
    bool sizeIncludesHeader = false;
    std::string headerSize;
    std::string skipSize;
    std::string approximateSize;
    std::string typeName;
};

// A signature text split at commas, empty pieces skipped; each piece read as a hexadecimal
// number (leading blanks and an optional "0x" allowed, reading stops at the first other
// character, 0 without digits), its low 8 bits kept. At most kSignatureBytes pieces are
// kept: the record has no room for more.
std::vector<std::uint8_t> parseSignatureBytes(std::string_view text);

// A decimal number as the editor reads it: leading blanks and a sign allowed, digits up to the
// first other character, 0 without digits; held to the 32-bit range.
std::int32_t parseEditorNumber(std::string_view text);

// The record one "Save" appends as record `recordIndex` (the file's length / 177, mod 256).
// Fails, with the editor's message as the error text, for an empty extension or a start
// signature without bytes.
platform::Result<SignatureFileRecord> makeSignatureRecord(const SignatureFields& fields,
                                                          std::uint8_t recordIndex);

// Appends one record to a list's bytes with the editor's index rule; the same failures.
platform::Result<void> appendSignatureRecord(platform::Bytes& list, const SignatureFields& fields);

}  // namespace dh::carving
