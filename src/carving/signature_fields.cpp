// The signature editor's record code.
#include "carving/signature_fields.h"

#include <algorithm>
#include <cctype>
#include <limits>

#include "filesystems/common/name_text.h"

namespace dh::carving {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::uint8_t parseHexPiece(std::string_view piece) {
    std::size_t i = 0;
    while (i < piece.size() && isBlank(piece[i])) ++i;
    if (i + 1 < piece.size() && piece[i] == '0' && (piece[i + 1] == 'x' || piece[i + 1] == 'X') &&
        i + 2 < piece.size() && hexDigit(piece[i + 2]) >= 0)
        i += 2;
    std::uint32_t value = 0;
    for (; i < piece.size() && hexDigit(piece[i]) >= 0; ++i) value = (value << 4) | static_cast<std::uint32_t>(hexDigit(piece[i]));
    return static_cast<std::uint8_t>(value & 0xFF);
}

template <std::size_t N>
void putUnits(std::array<char16_t, N>& out, std::u16string_view text) {
    out.fill(0);
    std::copy_n(text.begin(), std::min(text.size(), N), out.begin());
}

}  // namespace

std::vector<std::uint8_t> parseSignatureBytes(std::string_view text) {
    std::vector<std::uint8_t> bytes;
    std::size_t from = 0;
    while (from <= text.size() && bytes.size() < kSignatureBytes) {
        const std::size_t comma = std::min(text.find(',', from), text.size());
        const std::string_view piece = text.substr(from, comma - from);
        if (!piece.empty()) bytes.push_back(parseHexPiece(piece));
        from = comma + 1;
    }
    return bytes;
}

std::int32_t parseEditorNumber(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && isBlank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::int64_t value = 0;
    constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = std::min(kLimit, value * 10 + (text[i] - '0'));
    if (negative) return static_cast<std::int32_t>(-value);
    return static_cast<std::int32_t>(std::min<std::int64_t>(value, kLimit - 1));
}

platform::Result<SignatureFileRecord> makeSignatureRecord(const SignatureFields& f, std::uint8_t recordIndex) {
    const std::u16string extension = filesystems::common::utf8ToUtf16(f.extension);
    if (extension.empty()) return platform::Error::corrupt(std::string{kEmptyExtensionMessage});
    SignatureFileRecord r;  // zero, with the size-field offset -1
    r.recordIndex = recordIndex;
    putUnits(r.extension, extension);
    r.extensionLength = static_cast<std::uint8_t>(extension.size());

    const auto start = parseSignatureBytes(f.startSignature);
    if (start.empty()) return platform::Error::corrupt(std::string{kEmptySignatureMessage});
    std::copy(start.begin(), start.end(), r.startBytes.begin());
    r.startLength = static_cast<std::uint8_t>(start.size());
    const auto end = parseSignatureBytes(f.endSignature);
    std::copy(end.begin(), end.end(), r.endBytes.begin());
    r.endLength = static_cast<std::uint8_t>(end.size());

    const std::int32_t sizeOffset = parseEditorNumber(f.sizeFieldOffset);
    r.sizeFieldOffset = sizeOffset != 0 ? sizeOffset : -1;
    r.startOffset = static_cast<std::int16_t>(parseEditorNumber(f.startOffset));
    r.sizeFieldWidth = parseEditorNumber(f.sizeFieldWidth);
    r.headerSize = parseEditorNumber(f.headerSize);
    r.skipSize = parseEditorNumber(f.skipSize);
    r.maximumSize = parseEditorNumber(f.approximateSize);
    r.sizeIncludesHeader = f.sizeIncludesHeader ? 1 : 0;
    if (!f.typeName.empty()) putUnits(r.typeName, filesystems::common::utf8ToUtf16(f.typeName));
    return r;
}

platform::Result<void> appendSignatureRecord(platform::Bytes& list, const SignatureFields& fields) {
    const auto index = static_cast<std::uint8_t>((list.size() / kSignatureRecordSize) % 256);
    const auto record = makeSignatureRecord(fields, index);
    if (!record) return record.error();
    const auto bytes = encodeSignatureRecord(*record);
    list.insert(list.end(), bytes.begin(), bytes.end());
    return {};
}

}  // namespace dh::carving
