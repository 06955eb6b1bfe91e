// Builders of small block-mapped images in memory, whose virtual sectors carry known content:
// an allocated sector holds stampedSector(its number), an unallocated one reads as zeros.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/byte_reader.h"

namespace dh::test {

using platform::Bytes;

// 512 bytes that name their sector: the number in the first 8 bytes, then a pattern of it.
Bytes stampedSector(std::uint64_t sector);

// What every builder is given: the disk's size, its block (or grain) size and which blocks
// hold data. Blocks are laid into the file in reverse order, so a mapping that ignores the
// table reads the wrong block.
struct SparseDisk {
    std::uint64_t diskBytes = 0;
    std::uint32_t blockBytes = 2u << 20;
    std::set<std::uint64_t> allocatedBlocks;

    std::uint64_t blockCount() const { return (diskBytes + blockBytes - 1) / blockBytes; }
    // The virtual disk's bytes [offset, offset + count) as the image must present them.
    Bytes expected(std::uint64_t offset, std::uint64_t count) const;
};

struct VhdOptions {
    std::optional<std::uint32_t> headerTableEntries;  // default: the disk's block count
    std::optional<std::uint32_t> headerBlockSize;     // default: blockBytes
};
Bytes buildDynamicVhd(const SparseDisk& disk, const VhdOptions& options = {});

struct VdiOptions {
    std::optional<std::uint32_t> allocatedBlockCount;  // default: allocatedBlocks.size()
    std::set<std::uint64_t> zeroBlocks;                // mapped as the format's zero block
};
Bytes buildVdi(const SparseDisk& disk, const VdiOptions& options = {});

struct VmdkOptions {
    std::uint32_t entriesPerGrainTable = 512;
    std::optional<std::string> descriptor;         // default: one SPARSE extent of the disk
    std::set<std::uint64_t> zeroGrains;            // grain table entry 1
    std::set<std::uint64_t> missingTables;         // directory entry 0
    std::optional<std::uint64_t> headerCapacitySectors;
};
// blockBytes is the grain size.
Bytes buildSparseVmdk(const SparseDisk& disk, const VmdkOptions& options = {});

// Writes bytes to a file; returns its path.
std::filesystem::path writeFile(const std::filesystem::path& path, const Bytes& bytes);

}  // namespace dh::test
