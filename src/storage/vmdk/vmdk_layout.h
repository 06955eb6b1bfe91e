// vmdk_layout.h: the hosted sparse extent header and the embedded text descriptor.
// All header fields little-endian; sizes and offsets in 512-byte sectors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/byte_reader.h"
#include "platform/result.h"

namespace dh::storage::vmdk {

inline constexpr std::size_t kHeaderSize = 512;
inline constexpr std::uint32_t kMagic = 0x564D444B;  // "KDMV" in file order
// The grain table buffer holds 512 entries, the number every writer of the format uses.
inline constexpr std::uint64_t kMaxEntriesPerGrainTable = 512;
// Grains above 1 GiB are not written by any tool; larger values are damage.
inline constexpr std::uint64_t kMaxGrainSectors = std::uint64_t{1} << 21;
// The descriptor is a few hundred bytes of text; a larger one is read only this far.
inline constexpr std::uint64_t kMaxDescriptorBytes = 1 << 20;

struct SparseHeader {
    std::uint32_t magic;                  // 0x00
    std::uint32_t flags;                  // 0x08: bit 16 set when grains are compressed
    std::uint64_t capacity;               // 0x0C: virtual disk size in sectors
    std::uint64_t grainSize;              // 0x14: sectors per grain
    std::uint64_t descriptorOffset;       // 0x1C
    std::uint64_t descriptorSize;         // 0x24
    std::uint32_t entriesPerGrainTable;   // 0x2C
    std::uint64_t redundantDirectoryOffset;  // 0x30: the directory this reader uses
};

platform::Result<SparseHeader> decodeSparseHeader(platform::ByteView bytes);

inline constexpr std::uint32_t kCompressedGrainsFlag = 1u << 16;

// Grain size and table size the reader can map.
platform::Result<void> validateGrainGeometry(const SparseHeader& header);

struct VmdkExtent {
    std::int64_t sectorCount = 0;  // the extent's size in sectors
    std::string extentType;        // "SPARSE", "FLAT", ... blanks trimmed
    std::string fileName;          // as written between the quotes

    bool operator==(const VmdkExtent&) const = default;
};

struct VmdkDescriptorInfo {
    std::string version, CID, cylinders, heads, sectors, parentCID, createType;
    std::vector<VmdkExtent> extents;
};

// Parses the descriptor text (up to its first zero byte). False when the text has no
// createType="..." key with something after its quotation mark.
bool parseDescriptor(std::string_view text, VmdkDescriptorInfo& info);

// The extent lines between "# Extent description" and "# The Disk Data Base" in `section`.
std::vector<VmdkExtent> parseExtentLines(std::string_view section);

}  // namespace dh::storage::vmdk
