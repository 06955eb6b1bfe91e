// vdi_layout.h: the VDI header (version 1.1 layout). All fields little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/byte_reader.h"
#include "platform/result.h"

namespace dh::storage::vdi {

inline constexpr std::size_t kHeaderSize = 472;
inline constexpr std::uint32_t kUnallocatedBlock = 0xFFFFFFFF;
// Blocks the image marks as all zeros without storing them.
inline constexpr std::uint32_t kZeroBlock = 0xFFFFFFFE;

// Signature and version are not tested, and the per-block extra data is taken to be absent.
struct Header {
    std::uint32_t headerSize;           // 0x048
    std::uint32_t blockMapOffset;       // 0x154: file offset of the block map
    std::uint32_t dataOffset;           // 0x158: file offset of the first block's data
    std::uint64_t diskSize;             // 0x170: virtual size in bytes
    std::uint32_t blockSize;            // 0x178
    std::uint32_t blockCount;           // 0x180: entries in the block map
    std::uint32_t allocatedBlockCount;  // 0x184
};

platform::Result<Header> decodeHeader(platform::ByteView bytes);

// The fields an image must have non-zero to be read at all.
platform::Result<void> validateHeader(const Header& header);

}  // namespace dh::storage::vdi
