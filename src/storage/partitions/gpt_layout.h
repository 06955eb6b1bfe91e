// GPT header and partition entries. All fields little-endian; names are UTF-16LE.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/byte_reader.h"

namespace dh::storage::partitions {

inline constexpr std::size_t kGptHeaderEntryLbaOffset = 0x48;  // partition-entry LBA, u64
inline constexpr std::size_t kGptHeaderEntryCountOffset = 0x50;  // number of entries, u32
inline constexpr std::size_t kGptEntrySize = 128;
// The table scan reads 80 entries' worth and looks at no more than the first 72 of them.
inline constexpr std::size_t kGptEntriesRead = 80;
inline constexpr std::size_t kGptEntriesUsed = 72;
inline constexpr std::size_t kGptNameChars = 36;

struct GptEntry {
    std::array<std::uint8_t, 4> typeGuidHead{};  // 0x00: first four bytes of the type GUID
    bool isUnused = true;                        // 0x00: the whole type GUID is zero
    std::int64_t firstLba = 0;                   // 0x20
    std::int64_t lastLba = 0;                    // 0x28
    std::u16string name;                         // 0x38: up to 36 UTF-16 units, to the first 0
};

// The partition-entry LBA of a GPT header.
std::uint64_t decodeGptEntryLba(platform::ByteView header);
// The number of partition entries a GPT header declares (0 when the header is too short).
std::uint32_t decodeGptEntryCount(platform::ByteView header);

// One 128-byte entry; a short buffer gives an entry with first LBA 0, which ends any list.
GptEntry decodeGptEntry(platform::ByteView entry);

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string utf8FromUtf16(std::u16string_view text);

}  // namespace dh::storage::partitions
