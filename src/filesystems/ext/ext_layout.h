// ext2/3/4 on-disk structures: the superblock, group descriptors (32 and 64 bytes), inodes,
// the extent header and its entries, and linked-list directory entries. Pure functions over
// byte spans; all fields little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/byte_reader.h"

namespace dh::filesystems::ext {

using platform::ByteView;
using platform::Bytes;

inline constexpr std::size_t kSuperblockSize = 1024;
inline constexpr std::uint16_t kSuperblockMagic = 0xEF53;
// The largest block size the scan accepts (the format allows 64 KiB; real writers use 1, 2
// and 4 KiB, and 8 KiB on some architectures).
inline constexpr std::uint64_t kMaxBlockSize = 8192;

// s_feature_incompat bits.
inline constexpr std::uint32_t kIncompatFiletype = 0x0002;  // entries carry a file type
inline constexpr std::uint32_t kIncompatMetaBg = 0x0010;
inline constexpr std::uint32_t kIncompat64Bit = 0x0080;     // 64-bit block numbers, s_desc_size
inline constexpr std::uint32_t kIncompatInlineData = 0x8000;
// s_feature_ro_compat: superblock backups only in groups 0, 1 and powers of 3, 5 and 7.
inline constexpr std::uint32_t kRoCompatSparseSuper = 0x0001;
// s_feature_compat: backups only in the two groups s_backup_bgs names.
inline constexpr std::uint32_t kCompatSparseSuper2 = 0x0200;
// s_feature_ro_compat bits that mean "group descriptors carry checksums and INODE_UNINIT".
inline constexpr std::uint32_t kRoCompatGdtCsum = 0x0010;
inline constexpr std::uint32_t kRoCompatMetadataCsum = 0x0400;

inline constexpr std::size_t kDescriptorSize32 = 32;
inline constexpr std::uint16_t kGroupInodeUninit = 0x0001;  // bg_flags: inode table not set up

inline constexpr std::uint16_t kModeDirectory = 0x4000;
inline constexpr std::uint16_t kModeRegular = 0x8000;
inline constexpr std::uint16_t kModeTypeMask = 0xF000;
inline constexpr std::uint16_t kModeSymlink = 0xA000;

inline constexpr std::uint32_t kInodeFlagExtents = 0x00080000;
inline constexpr std::uint32_t kInodeFlagInlineData = 0x10000000;

inline constexpr std::size_t kInodeBlockWords = 15;  // i_block: 12 direct, 3 indirect
inline constexpr std::size_t kInodeBlockBytes = 60;
// The smallest inode (revision 0) and the largest one any writer makes.
inline constexpr std::size_t kMinInodeSize = 128;
inline constexpr std::size_t kMaxInodeSize = 4096;

inline constexpr std::uint16_t kExtentMagic = 0xF30A;
inline constexpr std::size_t kExtentHeaderSize = 12;
inline constexpr std::size_t kExtentEntrySize = 12;
// The format's own bound on an extent tree's depth.
inline constexpr std::uint16_t kMaxExtentDepth = 5;
// An extent whose length is above this is uninitialized: it covers length - 32768 blocks that
// read as zeros.
inline constexpr std::uint16_t kInitializedExtentMax = 32768;

// Directory entry file types.
inline constexpr std::uint8_t kFileTypeRegular = 1;
inline constexpr std::uint8_t kFileTypeDirectory = 2;

struct Superblock {
    std::uint32_t inodesCount = 0;      // 0x00 s_inodes_count
    std::uint64_t blocksCount = 0;      // 0x04 s_blocks_count_lo (+ 0x150 hi with 64BIT)
    std::uint32_t firstDataBlock = 0;   // 0x14 s_first_data_block
    std::uint32_t logBlockSize = 0;     // 0x18 s_log_block_size
    std::uint32_t blocksPerGroup = 0;   // 0x20 s_blocks_per_group
    std::uint32_t inodesPerGroup = 0;   // 0x28 s_inodes_per_group
    std::uint16_t magic = 0;            // 0x38 s_magic
    std::uint32_t revLevel = 0;         // 0x4C s_rev_level
    std::uint16_t inodeSize = 0;        // 0x58 s_inode_size (128 in revision 0)
    std::uint32_t featureCompat = 0;    // 0x5C s_feature_compat
    std::uint32_t featureIncompat = 0;  // 0x60 s_feature_incompat
    std::uint32_t featureRoCompat = 0;  // 0x64 s_feature_ro_compat
    std::uint16_t descSize = 0;         // 0xFE s_desc_size
    std::uint32_t firstMetaBg = 0;      // 0x104 s_first_meta_bg
    std::uint32_t backupGroups[2]{};    // 0x24C s_backup_bgs (sparse_super2)

    bool hasMagic() const { return magic == kSuperblockMagic; }
    bool hasFiletype() const { return (featureIncompat & kIncompatFiletype) != 0; }
    bool is64Bit() const { return (featureIncompat & kIncompat64Bit) != 0; }
    bool hasMetaBg() const { return (featureIncompat & kIncompatMetaBg) != 0; }
    bool hasGroupChecksums() const {
        return (featureRoCompat & (kRoCompatGdtCsum | kRoCompatMetadataCsum)) != 0;
    }
    // 1024 << (s_log_block_size mod 32); 0 when that does not fit in 32 bits.
    std::uint64_t blockSize() const;
    // Bytes per group descriptor: 32, or s_desc_size (at least 32, a power of two up to
    // 1024) on a 64-bit volume.
    std::size_t descriptorSize() const;
    // Groups that hold blocks: ceil((s_blocks_count - s_first_data_block) / blocks per
    // group), so the last, partial group counts. 0 without blocks per group.
    std::uint64_t groupCount() const;
    // Whether group `group` begins with a copy of the superblock.
    bool groupHasSuperblock(std::uint64_t group) const;
    // The block that holds descriptor block `index` of the table (`blockSize` bytes each):
    // behind the superblock's block, or with meta_bg from s_first_meta_bg on, in the first
    // group of its meta group (behind that group's superblock copy).
    std::uint64_t descriptorBlock(std::uint64_t index, std::uint64_t superblockBlock) const;
};

// A buffer shorter than 1024 bytes decodes as all zeros (no magic).
Superblock decodeSuperblock(ByteView bytes);

struct GroupDescriptor {
    std::uint64_t inodeTable = 0;  // 0x08 bg_inode_table_lo (+ 0x28 hi in 64-byte descriptors)
    std::uint16_t flags = 0;       // 0x12 bg_flags
};

// Descriptor `index` of a table of descriptors of `descriptorSize` bytes; nullopt when the
// table is too short.
std::optional<GroupDescriptor> decodeGroupDescriptor(ByteView table, std::uint64_t index,
                                                     std::size_t descriptorSize);

struct Inode {
    std::uint16_t mode = 0;         // 0x00 i_mode
    std::uint64_t size = 0;         // 0x04 i_size_lo, 0x6C i_size_high
    std::int64_t accessTime = 0;    // 0x08 i_atime (+ epoch bits of 0x8C i_atime_extra)
    std::int64_t changeTime = 0;    // 0x0C i_ctime (+ 0x84 i_ctime_extra)
    std::int64_t modifyTime = 0;    // 0x10 i_mtime (+ 0x88 i_mtime_extra)
    std::uint32_t accessNanos = 0;
    std::uint32_t changeNanos = 0;
    std::uint32_t modifyNanos = 0;
    std::uint16_t linksCount = 0;   // 0x1A i_links_count
    std::uint32_t blocksLo = 0;     // 0x1C i_blocks_lo (512-byte units, or blocks with HUGE_FILE)
    std::uint32_t flags = 0;        // 0x20 i_flags
    std::uint32_t block[kInodeBlockWords]{};  // 0x28 i_block as words
    std::uint8_t blockBytes[kInodeBlockBytes]{};  // 0x28 i_block as bytes (fast symlinks)

    bool usesExtents() const { return (flags & kInodeFlagExtents) != 0; }
    bool isDirectory() const { return (mode & kModeDirectory) != 0; }
    // A symbolic link whose target lives in i_block itself (no data block).
    bool isFastSymlink() const {
        return (mode & kModeTypeMask) == kModeSymlink && !usesExtents() && size < kInodeBlockBytes &&
               blocksLo == 0;
    }
};

// Decodes the inode in `bytes` (one inode-size slot). Bytes beyond the slot are not read:
// the extra time fields count only when the slot holds them (i_extra_isize).
Inode decodeInode(ByteView bytes);

struct ExtentHeader {
    std::uint16_t magic = 0;    // 0x00 eh_magic
    std::uint16_t entries = 0;  // 0x02 eh_entries
    std::uint16_t max = 0;      // 0x04 eh_max
    std::uint16_t depth = 0;    // 0x06 eh_depth
};
ExtentHeader decodeExtentHeader(ByteView bytes);

// A leaf entry: logical blocks [logical, logical + length) at physical blocks from start.
struct Extent {
    std::uint32_t logical = 0;   // 0x00 ee_block
    std::uint32_t length = 0;    // 0x04 ee_len, less 32768 when uninitialized
    bool uninitialized = false;  // ee_len above 32768: the blocks read as zeros
    std::uint64_t start = 0;     // 0x08 ee_start_lo + (0x06 ee_start_hi << 32)
};
Extent decodeExtent(ByteView bytes);

// An index entry: the subtree for logical blocks from `logical` is in block `child`.
struct ExtentIndex {
    std::uint32_t logical = 0;  // 0x00 ei_block
    std::uint64_t child = 0;    // 0x04 ei_leaf_lo + (0x08 ei_leaf_hi << 32)
};
ExtentIndex decodeExtentIndex(ByteView bytes);

// A linked-list directory entry at the start of `bytes`.
struct DirectoryEntry {
    std::uint32_t inode = 0;    // 0x00
    std::uint16_t recLen = 0;   // 0x04
    std::uint16_t nameLen = 0;  // 0x06 (one byte with the filetype feature)
    std::uint8_t fileType = 0;  // 0x07 with the filetype feature
    bool complete = false;      // the 8-byte header was there
};
DirectoryEntry decodeDirectoryEntry(ByteView bytes, bool hasFiletype);

// The step to the next entry: with the filetype feature, the entry's own length (8 + name
// length, rounded up to 4) when rec_len is below that plus 4, else rec_len; without it,
// rec_len.
std::uint32_t directoryEntryStep(const DirectoryEntry& entry, bool hasFiletype);

}  // namespace dh::filesystems::ext
