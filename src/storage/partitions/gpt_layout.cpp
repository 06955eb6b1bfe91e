// GPT decoding and the name conversion.
#include "storage/partitions/gpt_layout.h"

namespace dh::storage::partitions {

// Takes the table scan from a GPT header to its volumes: the header gives the sector where the
// entry array starts, each 128-byte slice of that array becomes an entry, and an entry's UTF-16
// name is converted to UTF-8 only when it is to be shown.
std::uint64_t decodeGptEntryLba(platform::ByteView header) {
    platform::ByteReader r{header};
    return r.u64le(kGptHeaderEntryLbaOffset);
}

std::uint32_t decodeGptEntryCount(platform::ByteView header) {
    platform::ByteReader r{header};
    return r.u32le(kGptHeaderEntryCountOffset);
}

GptEntry decodeGptEntry(platform::ByteView entry) {
    if (entry.size() < kGptEntrySize) return GptEntry{};
    platform::ByteReader r{entry};
    GptEntry e;
    for (std::size_t i = 0; i < e.typeGuidHead.size(); ++i) e.typeGuidHead[i] = r.u8(i);
    for (std::size_t i = 0; i < 16; ++i)
        if (r.u8(i) != 0) e.isUnused = false;
    e.firstLba = static_cast<std::int64_t>(r.u64le(0x20));
    e.lastLba = static_cast<std::int64_t>(r.u64le(0x28));
    for (std::size_t i = 0; i < kGptNameChars; ++i) {
        const char16_t c = r.u16le(0x38 + 2 * i);
        if (c == 0) break;
        e.name.push_back(c);
    }
    return e;
}

namespace {

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

}  // namespace

std::string utf8FromUtf16(std::u16string_view text) {
    constexpr char32_t kReplacement = 0xFFFD;
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
            appendUtf8(out, 0x10000 + ((char32_t{c} - 0xD800) << 10) + (char32_t{text[i + 1]} - 0xDC00));
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            // Only the lone half is replaced; the unit after it is still converted by itself.
            appendUtf8(out, kReplacement);
        } else {
            appendUtf8(out, c);
        }
    }
    return out;
}

}  // namespace dh::storage::partitions
