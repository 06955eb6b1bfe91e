// Reading the 32-bit entry tables of the block-mapped images (block tables, block maps, grain
// directories and grain tables), bounded by what the file can hold.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/file.h"
#include "platform/result.h"

namespace dh::storage {

enum class Endian { Little, Big };

// Reads up to `count` entries at `byteOffset`. A table that runs past the end of the file is
// cut to the whole entries the file holds: a count from the header never sizes an allocation
// beyond the file's length.
platform::Result<std::vector<std::uint32_t>> readEntryTable(const platform::File& file,
                                                            std::uint64_t byteOffset,
                                                            std::uint64_t count, Endian order);

}  // namespace dh::storage
