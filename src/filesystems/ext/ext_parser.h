// ext2Class: the ext2/3/4 parser. It finds the superblock, reads the group descriptors, makes
// one record per inode of every group's inode table, names the records from the directory
// blocks, keeps the named ones in an ordered map beside the synthetic folder "ROOT", links
// them into child lists and fills the tree's first level; it also saves found files with
// their times and formats list rows and size texts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "controls/file_list_row.h"
#include "filesystems/common/parser_frame.h"
#include "filesystems/common/saved_file.h"
#include "filesystems/ext/ext_layout.h"
#include "platform/saved_file_times.h"

namespace dh::filesystems::ext {

// The map key of the synthetic "ROOT" folder; the root directory's entries name it as their
// parent.
inline constexpr std::int64_t kRootKey = 2;
inline constexpr std::string_view kRootName = "ROOT";
// Links: -1 is none.
inline constexpr std::int64_t kNoLink = -1;

// One inode.
struct ExtInodeRecord {
    std::optional<std::string> name;  // the 8-bit name from the entry that named it
    std::uint32_t inodeIndex = 0;     // inode number - 1, counted across all groups
    std::int64_t parent = kNoLink;    // the key of the directory whose entry named it
    std::uint16_t mode = 0;           // i_mode, or 0x4000 / 0x8000 from the entry's file type
    std::uint64_t size = 0;           // i_size with i_size_high
    std::uint64_t inodeTableBlock = 0;  // the block of its group's inode table
    std::uint32_t indexInGroup = 0;   // its position in that table
    std::int64_t firstChild = kNoLink;
    std::int64_t nextSibling = kNoLink;

    bool isFolder() const { return (mode & kModeDirectory) != 0; }
    bool isFile() const { return !isFolder() && (mode & kModeRegular) != 0; }
};

// One piece of a file's or directory's block map: logical blocks [logical, logical + count)
// at physical blocks from `physical`, or zeros (an uninitialized extent).
struct BlockRun {
    std::uint64_t logical = 0;
    std::uint64_t physical = 0;
    std::uint64_t count = 0;
    bool zeros = false;

    bool operator==(const BlockRun&) const = default;
};

// Bounds on what disk fields may make the parser allocate or loop over.
//
// The inode and block bitmaps of a group are one block each, so a group holds at most
// 8 x block size inodes and blocks.
inline constexpr std::uint64_t kBitsPerBitmapByte = 8;
// Inode tables, directories and file data are read in pieces of at most this size.
inline constexpr std::size_t kReadPieceBytes = 4u << 20;

class ext2Class : public common::ParserFrame {
public:
    explicit ext2Class(storage::SharedState& app);
    ~ext2Class() override;

    // --- state ----------------------------------------------------------------------------

    Bytes superblockCopy;              // the 1024 bytes read last by FindSuperblock
    std::uint64_t superblockOffset = 0;  // within the volume
    Superblock superblock;
    std::uint32_t inodeCount = 0;      // inodes the scan takes (s_inodes_count, bounded)
    std::uint64_t blockSize = 0;
    std::uint32_t inodesPerGroup = 0;
    std::uint32_t inodeSize = 0;
    std::uint64_t groupCount = 0;
    bool filetypeFlag = false;
    Bytes groupDescriptors;            // the descriptor table
    std::uint64_t inodeBase = 0;       // inodes whose tables ParseGroups has passed

    // The record array while the scan runs: one compact record per inode of every table
    // read (position = inode index less the group's first), emptied by BuildInodeMap.
    struct ScanInode {
        std::uint64_t size = 0;
        std::uint32_t nameIndex = kUnnamed;  // into scanNames
        std::uint16_t mode = 0;
    };
    static constexpr std::uint32_t kUnnamed = UINT32_MAX;
    struct ScanName {
        std::string name;
        std::int64_t parent = kNoLink;
    };
    std::vector<ScanInode> records;
    std::vector<ScanName> scanNames;
    std::map<std::int64_t, ExtInodeRecord> inodeMap;  // the records after the scan, by inode index

    // --- the scan, in the worker's order -------------------------------------------------

    // Searches the volume from byte 1024 in steps of 512 for a superblock (magic 0xEF53, a
    // block size up to 8192) and takes the geometry from it.
    bool FindSuperblock();
    // Reads the group descriptor table from the block after the superblock's.
    bool ReadGroupDescriptors();
    // Makes the records of every group's inode table.
    bool ParseGroups();
    // Appends the records of one group's table (nothing when it cannot be read).
    void ReadInodeTable(std::uint64_t group, std::uint64_t tableBlock);
    // Walks every directory's blocks and names the records its entries point to. True when
    // there are records.
    bool ParseDirectories();
    // Moves the named records into the map, with "ROOT" under key 2.
    bool BuildInodeMap();
    // Links each record into its parent's child list (last linked first).
    bool LinkParentChild();
    // Inserts the root item "ROOT" and its children, and expands it.
    void FillTreeControl();

    // --- blocks ---------------------------------------------------------------------------

    // The block map of an inode's data, in logical order, without overlaps, inside the first
    // `logicalLimit` blocks and the volume: extents (any depth) or direct and indirect block
    // pointers. False when a piece of the map could not be read (what was found is kept).
    bool CollectBlocks(const Inode& inode, std::uint64_t logicalLimit, std::vector<BlockRun>& runs) const;
    // The block-pointer part of CollectBlocks: i_block's 12 direct and 3 indirect pointers.
    bool CollectBlockPointers(const std::uint32_t (&block)[kInodeBlockWords], std::uint64_t logicalLimit,
                              std::vector<BlockRun>& runs) const;

    // --- saving and rows ------------------------------------------------------------------

    // The record's inode, read again from its slot of its group's inode table.
    std::optional<Inode> ReadInode(const ExtInodeRecord& record) const;
    // Writes the file's data to `path` (created or emptied) and sets its times. False when the
    // inode cannot be read, the file cannot be made, or a piece of its data could not be
    // read (what came before it stays in the file).
    bool SaveFile(const std::filesystem::path& path, const ExtInodeRecord& record);
    // Created (i_ctime, as the row shows it), accessed and modified times.
    platform::SavedTimes ExtInodeFileTimes(const ExtInodeRecord& record) const;
    // Change, access and modification time texts and the permission letters.
    controls::FileListRow FormatListRow(const ExtInodeRecord& record) const;
    std::string FormatSizeText(const ExtInodeRecord& record) const;

    // The record under `key` in the map; null when there is none.
    const ExtInodeRecord* recordOf(std::int64_t key) const;

    // The bytes the scan may read behind the volume's start: the image behind the base
    // offset, bounded by the volume's size when that is known.
    std::uint64_t readableBytes() const;

private:
    struct DirectoryInode {
        std::uint32_t inodeIndex;
        Inode inode;
    };
    ScanInode* recordAt(std::uint64_t inodeIndex);
    void walkDirectoryBlock(ByteView block, std::int64_t currentDirectory);
    void nameRecord(std::uint32_t inodeNumber, std::string name, std::int64_t parent);
    bool collectExtents(ByteView node, std::uint16_t expectedDepth, std::uint64_t logicalLimit,
                        std::vector<BlockRun>& runs, std::unordered_set<std::uint64_t>& visited,
                        std::uint64_t volumeBlocks) const;
    bool collectIndirect(std::uint64_t block, int level, std::uint64_t firstLogical, std::uint64_t logicalLimit,
                         std::vector<BlockRun>& runs, std::unordered_set<std::uint64_t>& visited,
                         std::uint64_t volumeBlocks) const;
    std::uint64_t volumeBlocks() const;
    platform::Result<void> readBlocks(std::uint64_t block, std::span<std::byte> out) const;

    // First record of each group read (-1: its table could not be read).
    std::vector<std::int64_t> groupFirstRecord_;
    std::vector<DirectoryInode> directories_;
    bool firstEntry_ = true;
};

// The 8-bit name as UTF-16: valid UTF-8 sequences are decoded, and each byte that does not
// start one stands for itself (U+0080 to U+00FF), so that names written in a single-byte
// code page stay readable and distinct.
std::u16string nameToUtf16(std::string_view name);

// "-OE" ... "-UR" for the permission bits of i_mode, lowest bit first.
std::string permissionText(std::uint16_t mode);

}  // namespace dh::filesystems::ext
