// FAT16 and FAT32 on-disk structures: the boot sector's parameter block, the 32-byte short
// directory entry, the long-name slot, and the attribute sets the scans test.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/byte_reader.h"
#include "platform/result.h"

namespace dh::filesystems::fat {

inline constexpr std::size_t kBootSectorBytes = 512;
inline constexpr std::size_t kDirEntryBytes = 32;
inline constexpr std::uint8_t kAttrLongName = 0x0F;
inline constexpr std::uint8_t kDeletedMark = 0xE5;
inline constexpr std::uint8_t kDotMark = 0x2E;

// The parameter block of the boot sector. All fields little-endian.
struct BootParameters {
    std::array<char, 8> oemName{};     // 0x03
    std::uint16_t bytesPerSector = 0;  // 0x0B BPB_BytsPerSec
    std::uint8_t sectorsPerCluster = 0;  // 0x0D BPB_SecPerClus
    std::uint16_t reservedSectorCount = 0;  // 0x0E BPB_RsvdSecCnt
    std::uint8_t numberOfFats = 0;     // 0x10 BPB_NumFATs
    std::uint16_t rootEntryCount = 0;  // 0x11 BPB_RootEntCnt
    std::uint16_t fatSize16 = 0;       // 0x16 BPB_FATSz16 (sectors; 0 on FAT32)
    std::uint32_t fatSize32 = 0;       // 0x24 BPB_FATSz32 (sectors)

    std::string_view oem() const { return {oemName.data(), oemName.size()}; }
    std::uint32_t bytesPerCluster() const {
        return static_cast<std::uint32_t>(bytesPerSector) * sectorsPerCluster;
    }
};

platform::Result<BootParameters> decodeBootParameters(platform::ByteView bytes);

// A short directory entry as the scans keep it (the 11 name bytes and NTRes stay in the slot).
struct ShortEntry {
    std::array<std::uint8_t, 11> name{};  // 0x00 DIR_Name
    std::uint8_t attr = 0;                // 0x0B DIR_Attr
    std::uint8_t ntRes = 0;               // 0x0C DIR_NTRes
    std::uint8_t crtTimeTenth = 0;        // 0x0D
    std::uint16_t crtTime = 0;            // 0x0E
    std::uint16_t crtDate = 0;            // 0x10
    std::uint16_t lstAccDate = 0;         // 0x12
    std::uint16_t fstClusHi = 0;          // 0x14
    std::uint16_t wrtTime = 0;            // 0x16
    std::uint16_t wrtDate = 0;            // 0x18
    std::uint16_t fstClusLo = 0;          // 0x1A
    std::uint32_t fileSize = 0;           // 0x1C
};

// `slot` must hold at least kDirEntryBytes; a shorter one decodes as zeros.
ShortEntry decodeShortEntry(platform::ByteView slot);

// The 13 UTF-16 name units of one long-name slot (at 0x01, 0x0E and 0x1C) followed by a zero
// unit: the piece's text ends at its first zero.
using LfnNamePiece = std::array<char16_t, 14>;
LfnNamePiece decodeLfnNamePiece(platform::ByteView slot);
std::u16string_view lfnPieceText(const LfnNamePiece& piece);

// The directory attributes: exact byte values, not a bit test.
bool isDirectoryAttribute(std::uint8_t attr);

// The 8-bit code page of short names (Windows-1252, the usual ANSI code page): bytes below
// 0x80 and from 0xA0 up are the same code points; 0x80-0x9F map through the code page's table,
// and its five unassigned bytes map to the control characters of the same value, as the
// system's own conversion does.
char16_t ansiToUtf16(std::uint8_t byte);

// The DOS packed date and time words.
struct DosDate {
    int year, month, day;
};
struct DosTime {
    int hour, minute, second;
};
inline DosDate decodeDosDate(std::uint16_t date) {
    return {(date >> 9) + 1980, (date >> 5) & 0x0F, date & 0x1F};
}
inline DosTime decodeDosTime(std::uint16_t time) {
    return {time >> 11, (time >> 5) & 0x3F, (time & 0x1F) * 2};
}

}  // namespace dh::filesystems::fat
