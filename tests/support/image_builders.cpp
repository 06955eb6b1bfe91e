// Image builders for reader tests.
#include "support/image_builders.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace dh::test {
namespace {

// Lays out small dynamic VHD, VDI and sparse VMDK images in a growing byte vector. The put helpers
// extend the vector whenever a write passes its end, so fields can go to absolute offsets and gaps
// stay zero. Each builder writes its header, marks the blocks in its table as unmapped, then walks
// the allocated blocks from highest to lowest, appending their stamped data and patching their
// entries. SparseDisk::expected computes the same content from the block set alone, which gives
// tests an answer that does not depend on the layout.
void putLe(Bytes& b, std::size_t at, std::uint64_t v, int width) {
    if (b.size() < at + width) b.resize(at + width);
    for (int i = 0; i < width; ++i) b[at + i] = std::byte(v >> (8 * i));
}

// The most significant byte goes first, as VHD fields need: the value 3 with width 4 becomes 00 00
// 00 03. Bits above the width are dropped.
void putBe(Bytes& b, std::size_t at, std::uint64_t v, int width) {
    if (b.size() < at + width) b.resize(at + width);
    for (int i = 0; i < width; ++i) b[at + i] = std::byte(v >> (8 * (width - 1 - i)));
}

void putBytes(Bytes& b, std::size_t at, const Bytes& src) {
    if (b.size() < at + src.size()) b.resize(at + src.size());
    std::copy(src.begin(), src.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
}

// Rounds up to a multiple of unit, which must not be zero: with unit 512, 20 gives 512, 512 stays
// and 0 stays 0.
std::uint64_t roundUp(std::uint64_t v, std::uint64_t unit) { return (v + unit - 1) / unit * unit; }

// The data of one block: its sectors stamped with their virtual numbers.
Bytes blockData(std::uint64_t block, std::uint32_t blockBytes) {
    Bytes data(blockBytes);
    // Block 3 of 2 MiB blocks starts at virtual sector 3 * 2097152 / 512 = 12288.
    const std::uint64_t first = block * blockBytes / 512;
    for (std::uint32_t s = 0; s < blockBytes / 512; ++s) {
        const Bytes sector = stampedSector(first + s);
        std::copy(sector.begin(), sector.end(), data.begin() + s * 512);
    }
    return data;
}

}  // namespace

Bytes stampedSector(std::uint64_t sector) {
    Bytes s(512);
    putLe(s, 0, sector, 8);
    // The pattern repeats every 256 sectors, so it is the number in front that tells distant
    // sectors apart. Sector 0 has a zero number, but its pattern (8, 9, 10 and so on) still
    // differs from an unallocated sector.
    for (std::size_t i = 8; i < 512; ++i) s[i] = std::byte((sector * 31 + i) & 0xFF);
    return s;
}

Bytes SparseDisk::expected(std::uint64_t offset, std::uint64_t count) const {
    Bytes out(count);
    for (std::uint64_t i = 0; i < count;) {
        const std::uint64_t pos = offset + i;
        const std::uint64_t sector = pos / 512;
        const std::uint64_t within = pos % 512;
        // A step ends at the sector's end or the request's end: offset 500 with count 100 copies
        // 12 bytes, then 88.
        const std::uint64_t n = std::min<std::uint64_t>(512 - within, count - i);
        if (allocatedBlocks.count(pos / blockBytes)) {
            const Bytes s = stampedSector(sector);
            std::memcpy(out.data() + i, s.data() + within, n);
        }
        i += n;
    }
    return out;
}

Bytes buildDynamicVhd(const SparseDisk& disk, const VhdOptions& options) {
    // The overrides reach the header only. The table and blocks below follow the disk's own
    // values, so a test can make the header disagree with the file.
    const std::uint32_t blockBytes = options.headerBlockSize.value_or(disk.blockBytes);
    const std::uint64_t entries = options.headerTableEntries.value_or(static_cast<std::uint32_t>(disk.blockCount()));
    Bytes f;
    // Footer copy at 0: cookie, data offset, current size, disk type 3.
    const char cookie[] = "conectix";
    for (int i = 0; i < 8; ++i) putLe(f, i, static_cast<unsigned char>(cookie[i]), 1);
    putBe(f, 0x10, 512, 8);
    putBe(f, 0x30, disk.diskBytes, 8);
    putBe(f, 0x3C, 3, 4);
    f.resize(512);
    // Dynamic header at 512: table at 1536.
    const char cxs[] = "cxsparse";
    for (int i = 0; i < 8; ++i) putLe(f, 512 + i, static_cast<unsigned char>(cxs[i]), 1);
    putBe(f, 512 + 0x10, 1536, 8);
    putBe(f, 512 + 0x1C, entries, 4);
    putBe(f, 512 + 0x20, blockBytes, 4);
    f.resize(1536);
    // Table entries count in sectors, so the table is padded to a whole one and the first block
    // starts on a sector boundary.
    const std::uint64_t tableBytes = roundUp(disk.blockCount() * 4, 512);
    // One bit per sector of the block: 2 MiB has 4096 sectors, hence 512 bytes.
    const std::uint64_t bitmap = roundUp((disk.blockBytes / 512 + 7) / 8, 512);
    std::uint64_t next = 1536 + tableBytes;
    // All ones means not allocated; the loop below replaces the entries of blocks that have data.
    for (std::uint64_t b = 0; b < disk.blockCount(); ++b) putBe(f, 1536 + b * 4, 0xFFFFFFFF, 4);
    f.resize(next);
    for (auto it = disk.allocatedBlocks.rbegin(); it != disk.allocatedBlocks.rend(); ++it) {
        // The entry is the sector of the block's bitmap, with the data right behind it. For five 2
        // MiB blocks with 0 and 3 allocated, block 3 gets sector 4 and block 0 gets 4 + 1 + 4096 =
        // 4101.
        putBe(f, 1536 + *it * 4, next / 512, 4);
        Bytes bm(bitmap, std::byte{0xFF});
        putBytes(f, next, bm);
        putBytes(f, next + bitmap, blockData(*it, disk.blockBytes));
        next += bitmap + disk.blockBytes;
    }
    Bytes footer(f.begin(), f.begin() + 512);
    putBytes(f, next, footer);
    return f;
}

Bytes buildVdi(const SparseDisk& disk, const VdiOptions& options) {
    Bytes f(512);
    putLe(f, 0x40, 0xBEDA107F, 4);  // signature
    putLe(f, 0x44, 0x00010001, 4);  // version 1.1
    putLe(f, 0x48, 400, 4);         // header size
    const std::uint64_t mapOffset = 512;
    const std::uint64_t dataOffset = roundUp(mapOffset + disk.blockCount() * 4, 512);
    putLe(f, 0x154, mapOffset, 4);
    putLe(f, 0x158, dataOffset, 4);
    putLe(f, 0x170, disk.diskBytes, 8);
    putLe(f, 0x178, disk.blockBytes, 4);
    putLe(f, 0x180, disk.blockCount(), 4);
    putLe(f, 0x184, options.allocatedBlockCount.value_or(static_cast<std::uint32_t>(disk.allocatedBlocks.size())), 4);
    // A block that is both in zeroBlocks and allocated ends up allocated, because the next loop
    // overwrites its entry.
    for (std::uint64_t b = 0; b < disk.blockCount(); ++b)
        putLe(f, mapOffset + b * 4, options.zeroBlocks.count(b) ? 0xFFFFFFFE : 0xFFFFFFFF, 4);
    f.resize(dataOffset);
    std::uint32_t index = 0;
    for (auto it = disk.allocatedBlocks.rbegin(); it != disk.allocatedBlocks.rend(); ++it) {
        // A map entry is a position in the data area, not an offset: with blocks 0 and 3
        // allocated, block 3 gets 0 and block 0 gets 1.
        putLe(f, mapOffset + *it * 4, index, 4);
        putBytes(f, dataOffset + std::uint64_t{index} * disk.blockBytes, blockData(*it, disk.blockBytes));
        ++index;
    }
    return f;
}

Bytes buildSparseVmdk(const SparseDisk& disk, const VmdkOptions& options) {
    const std::uint64_t grainSectors = disk.blockBytes / 512;
    const std::uint64_t capacity = options.headerCapacitySectors.value_or(disk.diskBytes / 512);
    const std::uint64_t gte = options.entriesPerGrainTable;
    const std::uint64_t sectorsPerTable = grainSectors * gte;
    // A partly used table counts as a whole one. With 4096-sector grains and 512 entries a table
    // covers 1 GiB, so a 10 MiB disk needs one.
    const std::uint64_t tables = (capacity + sectorsPerTable - 1) / sectorsPerTable;
    const std::string descriptor = options.descriptor.value_or(
        "# Disk DescriptorFile\nversion=1\nCID=12345678\nparentCID=ffffffff\n"
        "createType=\"monolithicSparse\"\n\n# Extent description\nRW " +
        std::to_string(disk.diskBytes / 512) +
        " SPARSE \"disk.vmdk\"\n\n# The Disk Data Base\n#DDB\n\n"
        "ddb.virtualHWVersion = \"4\"\nddb.geometry.cylinders = \"130\"\n"
        "ddb.geometry.heads = \"16\"\nddb.geometry.sectors = \"63\"\n");
    // The extra byte keeps at least one zero after the text, so a 512-byte descriptor takes two
    // sectors.
    const std::uint64_t descriptorSectors = roundUp(descriptor.size() + 1, 512) / 512;
    const std::uint64_t directorySector = 1 + descriptorSectors;
    const std::uint64_t directorySectors = roundUp(tables * 4, 512) / 512;
    const std::uint64_t firstTableSector = directorySector + directorySectors;
    const std::uint64_t tableSectors = roundUp(gte * 4, 512) / 512;

    Bytes f(512);
    putLe(f, 0x00, 0x564D444B, 4);
    putLe(f, 0x04, 1, 4);
    putLe(f, 0x0C, capacity, 8);
    putLe(f, 0x14, grainSectors, 8);
    putLe(f, 0x1C, 1, 8);
    putLe(f, 0x24, descriptorSectors, 8);
    putLe(f, 0x2C, gte, 4);
    putLe(f, 0x30, directorySector, 8);  // the redundant directory, which the reader uses
    putLe(f, 0x38, 0, 8);                // primary directory: deliberately left unset
    Bytes text(descriptor.size());
    std::memcpy(text.data(), descriptor.data(), descriptor.size());
    putBytes(f, 512, text);
    // Covers the directory and all tables with zeros, so grains that are never entered read as
    // unmapped and the first grain lands behind the last table.
    f.resize((firstTableSector + tables * tableSectors) * 512);
    // A missing table loses only its directory entry; its space and its grains stay in the file.
    for (std::uint64_t t = 0; t < tables; ++t)
        putLe(f, directorySector * 512 + t * 4,
              options.missingTables.count(t) ? 0 : firstTableSector + t * tableSectors, 4);
    std::uint64_t nextGrain = f.size() / 512;
    for (std::uint64_t g = 0; g < disk.blockCount(); ++g)
        if (options.zeroGrains.count(g))
            putLe(f, (firstTableSector + g / gte * tableSectors) * 512 + g % gte * 4, 1, 4);
    for (auto it = disk.allocatedBlocks.rbegin(); it != disk.allocatedBlocks.rend(); ++it) {
        const std::uint64_t g = *it;
        // Grain 513 with 512 entries per table is slot 1 of table 1. An allocated grain replaces a
        // zero-grain mark set above.
        putLe(f, (firstTableSector + g / gte * tableSectors) * 512 + g % gte * 4, nextGrain, 4);
        putBytes(f, nextGrain * 512, blockData(g, disk.blockBytes));
        nextGrain += grainSectors;
    }
    return f;
}

std::filesystem::path writeFile(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out{path, std::ios::binary | std::ios::trunc};
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Checked after the write, so a failed open is caught here too.
    if (!out) throw std::runtime_error("cannot write " + path.string());
    return path;
}

}  // namespace dh::test
