// Decoders for the VHD footer and dynamic header.
#include "storage/vhd/vhd_layout.h"

#include <string>

namespace dh::storage::vhd {

using platform::ByteReader;
using platform::Error;

// Turns big-endian VHD structures into plain values and works out the size of each block's sector
// bitmap. The decoders test only the length of their input, so field values pass through as read.
// A block size should therefore go through validateBlockSize() before it is used as a divisor.
platform::Result<Footer> decodeFooter(platform::ByteView bytes) {
    if (bytes.size() < kFooterSize) return Error::truncated("vhd footer", bytes.size(), kFooterSize);
    ByteReader r{bytes};
    return Footer{
        .dataOffset = r.u64be(0x10),
        .currentSize = r.u64be(0x30),
    };
}

platform::Result<DynamicHeader> decodeDynamicHeader(platform::ByteView bytes) {
    if (bytes.size() < kDynamicHeaderSize)
        return Error::truncated("vhd dynamic header", bytes.size(), kDynamicHeaderSize);
    ByteReader r{bytes};
    return DynamicHeader{
        .tableOffset = r.u64be(0x10),
        .maxTableEntries = r.u32be(0x1C),
        .blockSize = r.u32be(0x20),
    };
}

platform::Result<void> validateBlockSize(std::uint32_t blockSize) {
    if (blockSize == 0 || blockSize % 512 != 0)
        return Error::corrupt("vhd dynamic header: block size " + std::to_string(blockSize) +
                              " is not a non-zero multiple of 512");
    return {};
}

std::uint64_t bitmapBytes(std::uint32_t blockSize) {
    const std::uint64_t sectors = blockSize / 512;
    const std::uint64_t bytes = (sectors + 7) / 8;
    // Both divisions round up. A 2 MiB block has 4096 sectors, so 512 bitmap bytes and 512
    // returned; one sector more needs 513 bytes, which pads to 1024.
    return (bytes + 511) / 512 * 512;
}

}  // namespace dh::storage::vhd
