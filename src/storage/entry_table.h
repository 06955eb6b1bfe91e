// Reading the 32-bit entry tables of the block-mapped images (block tables, block maps, grain
// directories and grain tables), bounded by what the file can hold.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/file.h"
#include "platform/result.h"

namespace dh::storage {

enum class Endian { Little, Big };

// The most entries one table may hold: 1 GiB of them. Real images need far fewer (a 2 TiB
// dynamic VHD with 2 MiB blocks needs 2^20 entries, 4 MiB); a header asking for more is damaged.
inline constexpr std::uint64_t kMaxTableEntries = (std::uint64_t{1} << 30) / 4;

// The entries a table needs to map a virtual disk of `virtualBytes` in spans of `spanBytes`
// (rounded up); 0 for a span of 0. A count read from a header is bounded by this before it
// sizes anything, so a damaged count takes no more than the disk it describes.
std::uint64_t entriesNeeded(std::uint64_t virtualBytes, std::uint64_t spanBytes);

// Reads up to `count` entries at `byteOffset`. A table that runs past the end of the file is
// cut to the whole entries the file holds: a count from the header never sizes an allocation
// beyond the file's length. A table of more than kMaxTableEntries, or one that cannot be
// allocated, is an error.
platform::Result<std::vector<std::uint32_t>> readEntryTable(const platform::File& file,
                                                            std::uint64_t byteOffset,
                                                            std::uint64_t count, Endian order);

}  // namespace dh::storage
