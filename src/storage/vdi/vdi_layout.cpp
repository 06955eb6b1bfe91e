// Decoder and checks for the VDI header.
#include "storage/vdi/vdi_layout.h"

#include <string>

namespace dh::storage::vdi {

using platform::Error;

// Copies header fields from fixed offsets without judging them; validateHeader checks the values
// separately, so a successful decode does not mean a usable image.
platform::Result<Header> decodeHeader(platform::ByteView bytes) {
    if (bytes.size() < kHeaderSize) return Error::truncated("vdi header", bytes.size(), kHeaderSize);
    platform::ByteReader r{bytes};
    return Header{
        .headerSize = r.u32le(0x048),
        .blockMapOffset = r.u32le(0x154),
        .dataOffset = r.u32le(0x158),
        .diskSize = r.u64le(0x170),
        .blockSize = r.u32le(0x178),
        .blockCount = r.u32le(0x180),
        .allocatedBlockCount = r.u32le(0x184),
    };
}

platform::Result<void> validateHeader(const Header& h) {
    if (h.diskSize == 0) return Error::corrupt("vdi header: disk size is 0");
    if (h.headerSize == 0) return Error::corrupt("vdi header: header size is 0");
    if (h.allocatedBlockCount == 0) return Error::corrupt("vdi header: no block is allocated");
    if (h.blockSize == 0) return Error::corrupt("vdi header: block size is 0");
    // A block that is not a whole number of sectors would end inside a sector, whose rest
    // then belongs to two blocks at once.
    if (h.blockSize % 512 != 0)
        return Error::corrupt("vdi header: block size " + std::to_string(h.blockSize) + " is not a whole number of sectors");
    return {};
}

}  // namespace dh::storage::vdi
