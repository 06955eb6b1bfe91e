// The signature list's records: field-by-field encoding and decoding, and list reading.
#include "carving/signature_record.h"

#include <fstream>
#include <system_error>
#include <filesystem>

namespace dh::carving {
namespace {

template <std::size_t N>
std::u16string unitsUpToZero(const std::array<char16_t, N>& units) {
    std::u16string text;
    for (char16_t u : units) {
        if (u == 0) break;
        text.push_back(u);
    }
    return text;
}

class RecordWriter {
public:
    explicit RecordWriter(std::array<std::byte, kSignatureRecordSize>& out) : out_{out} {}
    void u8(std::size_t at, std::uint8_t v) { out_[at] = std::byte{v}; }
    template <typename T>
    void le(std::size_t at, T v) {
        auto u = static_cast<std::make_unsigned_t<T>>(v);
        for (std::size_t i = 0; i < sizeof(T); ++i) out_[at + i] = std::byte{static_cast<std::uint8_t>(u >> (8 * i))};
    }

private:
    std::array<std::byte, kSignatureRecordSize>& out_;
};

}  // namespace

std::u16string SignatureFileRecord::extensionText() const { return unitsUpToZero(extension); }
std::u16string SignatureFileRecord::typeNameText() const { return unitsUpToZero(typeName); }

std::array<std::byte, kSignatureRecordSize> encodeSignatureRecord(const SignatureFileRecord& r) {
    std::array<std::byte, kSignatureRecordSize> out{};
    RecordWriter w{out};
    for (std::size_t i = 0; i < kExtensionUnits; ++i) w.le<std::uint16_t>(0x00 + 2 * i, r.extension[i]);
    w.le<std::uint16_t>(0x08, 0);
    w.le<std::int16_t>(0x0A, r.startOffset);
    w.u8(0x0C, r.extensionLength);
    for (std::size_t i = 0; i < kSignatureBytes; ++i) w.u8(0x0D + i, r.startBytes[i]);
    for (std::size_t i = 0; i < kSignatureBytes; ++i) w.u8(0x17 + i, r.endBytes[i]);
    w.u8(0x21, r.startLength);
    w.u8(0x22, r.endLength);
    w.u8(0x23, r.recordIndex);
    w.le<std::int32_t>(0x24, r.sizeFieldOffset);
    w.le<std::int32_t>(0x28, r.sizeFieldWidth);
    w.le<std::int32_t>(0x2C, r.headerSize);
    w.u8(0x30, r.sizeIncludesHeader);
    w.le<std::uint32_t>(0x31, r.reserved);
    w.le<std::int64_t>(0x35, r.maximumSize);
    w.le<std::int64_t>(0x3D, r.skipSize);
    for (std::size_t i = 0; i < kTypeNameUnits; ++i) w.le<std::uint16_t>(0x45 + 2 * i, r.typeName[i]);
    return out;  // 0xA9..0xB0 stay zero
}

platform::Result<SignatureFileRecord> decodeSignatureRecord(platform::ByteView bytes) {
    if (bytes.size() < kSignatureRecordSize)
        return platform::Error::truncated("signature record", bytes.size(), kSignatureRecordSize);
    platform::ByteReader b{bytes};
    SignatureFileRecord r;
    for (std::size_t i = 0; i < kExtensionUnits; ++i) r.extension[i] = b.u16le(0x00 + 2 * i);
    r.startOffset = static_cast<std::int16_t>(b.u16le(0x0A));
    r.extensionLength = b.u8(0x0C);
    for (std::size_t i = 0; i < kSignatureBytes; ++i) r.startBytes[i] = b.u8(0x0D + i);
    for (std::size_t i = 0; i < kSignatureBytes; ++i) r.endBytes[i] = b.u8(0x17 + i);
    r.startLength = b.u8(0x21);
    r.endLength = b.u8(0x22);
    r.recordIndex = b.u8(0x23);
    r.sizeFieldOffset = static_cast<std::int32_t>(b.u32le(0x24));
    r.sizeFieldWidth = static_cast<std::int32_t>(b.u32le(0x28));
    r.headerSize = static_cast<std::int32_t>(b.u32le(0x2C));
    r.sizeIncludesHeader = b.u8(0x30);
    r.reserved = b.u32le(0x31);
    r.maximumSize = static_cast<std::int64_t>(b.u64le(0x35));
    r.skipSize = static_cast<std::int64_t>(b.u64le(0x3D));
    for (std::size_t i = 0; i < kTypeNameUnits; ++i) r.typeName[i] = b.u16le(0x45 + 2 * i);
    return r;
}

platform::Result<std::vector<SignatureFileRecord>> readSignatureList(platform::ByteView file,
                                                                      SignatureListKind kind) {
    if (file.size() > kMaxSignatureListBytes)
        return platform::Error::unsupported("signature list: " + std::to_string(file.size()) +
                                            " bytes, at most " + std::to_string(kMaxSignatureListBytes));
    if (file.size() < kSignatureRecordSize)
        return platform::Error::truncated("signature list", file.size(), kSignatureRecordSize);
    const auto last = decodeSignatureRecord(file.subspan(file.size() - kSignatureRecordSize));
    if (!last) return last.error();
    if (kind == SignatureListKind::User && last->sizeFieldWidth > kMaxSizeFieldWidth)
        return platform::Error::corrupt("signature list: last record's size-field width " +
                                        std::to_string(last->sizeFieldWidth) + " is above 8");
    const std::size_t wanted = std::size_t{last->recordIndex} + 1;
    const std::size_t count = std::min(wanted, file.size() / kSignatureRecordSize);
    std::vector<SignatureFileRecord> records;
    records.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        auto r = decodeSignatureRecord(file.subspan(i * kSignatureRecordSize, kSignatureRecordSize));
        if (!r) return r.error();
        records.push_back(*r);
    }
    return records;
}

platform::Result<platform::Bytes> readSignatureListFile(const std::string& path) {
    std::error_code ec;
    if (path.empty() || !std::filesystem::is_regular_file(path, ec))
        return platform::Error::io("signature list: cannot open " + path);
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) return platform::Error::io("signature list: cannot open " + path);
    if (size > kMaxSignatureListBytes)
        return platform::Error::unsupported("signature list: " + std::to_string(size) + " bytes, at most " +
                                            std::to_string(kMaxSignatureListBytes));
    std::ifstream in{path, std::ios::binary};
    if (!in) return platform::Error::io("signature list: cannot open " + path);
    platform::Bytes bytes(static_cast<std::size_t>(size));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (static_cast<std::uint64_t>(in.gcount()) != size)
        return platform::Error::io("signature list: cannot read " + path);
    return bytes;
}

}  // namespace dh::carving
