// Decoders of the ext2/3/4 structures.
#include "filesystems/ext/ext_layout.h"

namespace dh::filesystems::ext {

using platform::ByteReader;

std::uint64_t Superblock::blockSize() const {
    // Taking the value modulo 32 keeps the shift below the operand's width: 2 gives 4096, and so
    // does 34.
    const std::uint32_t shift = logBlockSize % 32;
    if (shift > 21) return 0;  // 1024 << 22 is 4 GiB: no block size
    return std::uint64_t{1024} << shift;
}

std::size_t Superblock::descriptorSize() const {
    // Without the 64-bit feature the stored size is ignored, whatever it says.
    if (!is64Bit()) return kDescriptorSize32;
    // The format asks for a power of two from 32 to 1024; anything else is taken as 32, the
    // size every descriptor at least has.
    const std::uint16_t d = descSize;
    // d & (d - 1) clears the lowest set bit, which leaves 0 only for a power of two: 64 passes,
    // while 96 leaves 64 and falls back to 32.
    if (d < kDescriptorSize32 || d > 1024 || (d & (d - 1)) != 0) return kDescriptorSize32;
    return d;
}

std::uint64_t Superblock::groupCount() const {
    // Guards both the division and the subtraction, which would wrap if the first data block lay
    // behind the end.
    if (blocksPerGroup == 0 || blocksCount <= firstDataBlock) return 0;
    const std::uint64_t blocks = blocksCount - firstDataBlock;
    // 20000 blocks in groups of 8192 make 2 full groups and a rest of 3616, so 3 groups.
    return blocks / blocksPerGroup + (blocks % blocksPerGroup != 0 ? 1 : 0);
}

bool Superblock::groupHasSuperblock(std::uint64_t group) const {
    if (group == 0) return true;
    // sparse_super2 is tested before sparse_super, so the two named groups decide even when both
    // bits are set.
    if ((featureCompat & kCompatSparseSuper2) != 0) return group == backupGroups[0] || group == backupGroups[1];
    if ((featureRoCompat & kRoCompatSparseSuper) == 0) return true;
    if (group == 1) return true;
    // For group 49 the powers of 3 pass it at 81 and those of 5 at 125, but 7 * 7 meets it. Group
    // 2 is passed by every base at once and has no copy.
    for (const std::uint64_t base : {3u, 5u, 7u}) {
        std::uint64_t power = base;
        while (power < group) power *= base;
        if (power == group) return true;
    }
    return false;
}

std::uint64_t Superblock::descriptorBlock(std::uint64_t index, std::uint64_t superblockBlock) const {
    // Outside the meta_bg range the table is contiguous and starts in the block after the
    // superblock's.
    if (!hasMetaBg() || index < firstMetaBg) return superblockBlock + 1 + index;
    const std::uint64_t perBlock = blockSize() / descriptorSize();
    // With 4096-byte blocks and 64-byte descriptors one block describes 64 groups, so index 2
    // belongs to group 128. With 32768 blocks per group and first data block 0 that is block
    // 4194304, or the next one if the group starts with a superblock copy.
    const std::uint64_t group = index * perBlock;
    return firstDataBlock + group * blocksPerGroup + (groupHasSuperblock(group) ? 1 : 0);
}

Superblock decodeSuperblock(ByteView bytes) {
    if (bytes.size() < kSuperblockSize) return {};
    ByteReader r{bytes};
    Superblock s;
    s.inodesCount = r.u32le(0x00);
    s.blocksCount = r.u32le(0x04);
    s.firstDataBlock = r.u32le(0x14);
    s.logBlockSize = r.u32le(0x18);
    s.blocksPerGroup = r.u32le(0x20);
    s.inodesPerGroup = r.u32le(0x28);
    s.magic = r.u16le(0x38);
    s.revLevel = r.u32le(0x4C);
    s.inodeSize = s.revLevel == 0 ? static_cast<std::uint16_t>(kMinInodeSize) : r.u16le(0x58);
    s.featureCompat = r.u32le(0x5C);
    s.featureIncompat = r.u32le(0x60);
    s.featureRoCompat = r.u32le(0x64);
    s.descSize = r.u16le(0xFE);
    s.firstMetaBg = r.u32le(0x104);
    s.backupGroups[0] = r.u32le(0x24C);
    s.backupGroups[1] = r.u32le(0x250);
    // Has to follow the read of featureIncompat, which is64Bit() tests. Without that feature the
    // high word is not taken as part of the count.
    if (s.is64Bit()) s.blocksCount |= std::uint64_t{r.u32le(0x150)} << 32;
    return s;
}

std::optional<GroupDescriptor> decodeGroupDescriptor(ByteView table, std::uint64_t index,
                                                     std::size_t descriptorSize) {
    // The size test comes first so that the division cannot be by zero. Comparing the index with
    // the number of whole descriptors also keeps the product below within the table.
    if (descriptorSize < kDescriptorSize32 || index >= table.size() / descriptorSize) return std::nullopt;
    ByteReader r{table.subspan(0, table.size() - table.size() % descriptorSize)};
    const std::size_t at = static_cast<std::size_t>(index) * descriptorSize;
    GroupDescriptor d;
    d.inodeTable = r.u32le(at + 0x08);
    d.flags = r.u16le(at + 0x12);
    // The high word ends at byte 44, so a 32-byte descriptor has no room for it and reading it
    // would take bytes of the next one.
    if (descriptorSize >= 64) d.inodeTable |= std::uint64_t{r.u32le(at + 0x28)} << 32;
    if (!r.ok()) return std::nullopt;
    return d;
}

namespace {

// A 32-bit time field and its extra word: the low two bits of the extra word extend the
// signed seconds beyond 2038, the other 30 bits are nanoseconds.
void decodeTime(ByteReader& r, std::size_t at, std::optional<std::size_t> extraAt, std::int64_t& seconds,
                std::uint32_t& nanos) {
    // The cast keeps the sign: 0xFFFFFFFF is -1, one second before 1970.
    seconds = static_cast<std::int32_t>(r.u32le(at));
    nanos = 0;
    if (!extraAt) return;
    const std::uint32_t extra = r.u32le(*extraAt);
    // A field of 0x80000000 is -2147483648; with epoch bits 1 it becomes 2147483648, the first
    // second that a signed 32-bit time cannot hold.
    seconds += static_cast<std::int64_t>(extra & 3) << 32;
    nanos = extra >> 2;
    if (nanos > 999'999'999) nanos = 0;
}

}  // namespace

Inode decodeInode(ByteView bytes) {
    ByteReader r{bytes};
    Inode n;
    n.mode = r.u16le(0x00);
    n.size = r.u32le(0x04);
    const std::uint32_t sizeHigh = r.u32le(0x6C);
    if (sizeHigh != 0) n.size |= std::uint64_t{sizeHigh} << 32;
    n.linksCount = r.u16le(0x1A);
    n.blocksLo = r.u32le(0x1C);
    n.flags = r.u32le(0x20);
    // i_block is kept twice: as words for block pointers, and as raw bytes, from which
    // CollectBlocks decodes the extent root.
    for (std::size_t i = 0; i < kInodeBlockWords; ++i) n.block[i] = r.u32le(0x28 + 4 * i);
    const ByteView blockArea = r.sub(0x28, kInodeBlockBytes);
    for (std::size_t i = 0; i < blockArea.size(); ++i) n.blockBytes[i] = std::to_integer<std::uint8_t>(blockArea[i]);

    // The extra fields exist when the slot is larger than 128 bytes and i_extra_isize covers
    // them.
    std::size_t extraEnd = kMinInodeSize;
    if (bytes.size() > kMinInodeSize + 2) {
        ByteReader x{bytes};
        const std::size_t extraSize = x.u16le(0x80);
        // A size reaching past the slot is not believed, and the extra times are then left out. An
        // extra size of 8 gives an end of 136, which admits the change time's word at 0x84 (up to
        // 136) but not the modify time's at 0x88.
        if (kMinInodeSize + extraSize <= bytes.size()) extraEnd = kMinInodeSize + extraSize;
    }
    const auto extra = [&](std::size_t at) -> std::optional<std::size_t> {
        return at + 4 <= extraEnd ? std::optional<std::size_t>{at} : std::nullopt;
    };
    decodeTime(r, 0x08, extra(0x8C), n.accessTime, n.accessNanos);
    decodeTime(r, 0x0C, extra(0x84), n.changeTime, n.changeNanos);
    decodeTime(r, 0x10, extra(0x88), n.modifyTime, n.modifyNanos);
    if (!r.ok()) return {};
    return n;
}

ExtentHeader decodeExtentHeader(ByteView bytes) {
    ByteReader r{bytes};
    ExtentHeader h{r.u16le(0x00), r.u16le(0x02), r.u16le(0x04), r.u16le(0x06)};
    // The zeroed header has no magic, so the extent walk refuses it.
    if (!r.ok()) return {};
    return h;
}

Extent decodeExtent(ByteView bytes) {
    ByteReader r{bytes};
    Extent e;
    e.logical = r.u32le(0x00);
    const std::uint16_t length = r.u16le(0x04);
    // Exactly 32768 is still an initialized extent of 32768 blocks; 32769 is an uninitialized one
    // of 1 block.
    e.uninitialized = length > kInitializedExtentMax;
    e.length = e.uninitialized ? length - kInitializedExtentMax : length;
    // The block number has 48 bits: high half 1 and low word 5 give 4294967301.
    e.start = r.u32le(0x08) | std::uint64_t{r.u16le(0x06)} << 32;
    if (!r.ok()) return {};
    return e;
}

ExtentIndex decodeExtentIndex(ByteView bytes) {
    ByteReader r{bytes};
    ExtentIndex i;
    i.logical = r.u32le(0x00);
    i.child = r.u32le(0x04) | std::uint64_t{r.u16le(0x08)} << 32;
    if (!r.ok()) return {};
    return i;
}

DirectoryEntry decodeDirectoryEntry(ByteView bytes, bool hasFiletype) {
    ByteReader r{bytes};
    DirectoryEntry e;
    e.inode = r.u32le(0x00);
    e.recLen = r.u16le(0x04);
    if (hasFiletype) {
        // Reading 16 bits here would mix in the type: length 5 with type 2 would come out as 517.
        e.nameLen = r.u8(0x06);
        e.fileType = r.u8(0x07);
    } else {
        e.nameLen = r.u16le(0x06);
    }
    e.complete = r.ok();
    return e;
}

std::uint32_t directoryEntryStep(const DirectoryEntry& entry, bool hasFiletype) {
    if (!hasFiletype) return entry.recLen;
    // A 5-byte name needs 8 + 5 = 13 bytes, rounded up to 16. A rec_len of 12 or 18 then steps 16,
    // and one of 20 or more is taken as it stands.
    const std::uint32_t ideal = (8u + entry.nameLen + 3u) & ~3u;
    return entry.recLen < ideal + 4 ? ideal : entry.recLen;
}

}  // namespace dh::filesystems::ext
