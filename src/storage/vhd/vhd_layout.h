// vhd_layout.h: VHD footer and dynamic-disk header. All fields big-endian.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/byte_reader.h"
#include "platform/result.h"

namespace dh::storage::vhd {

inline constexpr std::size_t kFooterSize = 512;
inline constexpr std::size_t kDynamicHeaderSize = 1024;
inline constexpr std::uint32_t kUnallocatedBlock = 0xFFFFFFFF;

// The copy of the footer at the start of a dynamic VHD. Cookie and disk type are not
// checked: a header that reads is taken as it stands.
struct Footer {
    std::uint64_t dataOffset;   // 0x10: byte offset of the dynamic header
    std::uint64_t currentSize;  // 0x30: virtual size in bytes
};

struct DynamicHeader {
    std::uint64_t tableOffset;      // 0x10: byte offset of the block allocation table
    std::uint32_t maxTableEntries;  // 0x1C
    std::uint32_t blockSize;        // 0x20: bytes of virtual disk per block
};

platform::Result<Footer> decodeFooter(platform::ByteView bytes);
platform::Result<DynamicHeader> decodeDynamicHeader(platform::ByteView bytes);

// A block size the reader can map: a non-zero whole number of sectors.
platform::Result<void> validateBlockSize(std::uint32_t blockSize);

// Bytes of the sector bitmap before each block's data: one bit per sector, padded to whole
// sectors.
std::uint64_t bitmapBytes(std::uint32_t blockSize);

}  // namespace dh::storage::vhd
