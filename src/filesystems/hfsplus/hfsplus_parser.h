// HFSP: the HFS+ parser. It reads the volume header, walks the catalog B-tree (node by node
// through the catalog file's extents, or in the deep scan every allocation block that looks
// like a catalog leaf node), indexes the extents-overflow leaf records, keeps one record per
// catalog folder and file by CNID, links them into child lists, fills the tree's first level,
// formats list rows and size texts and saves found files with their times.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "controls/file_list_row.h"
#include "filesystems/common/parser_frame.h"
#include "filesystems/hfsplus/hfsplus_layout.h"
#include "platform/saved_file_times.h"

namespace dh::filesystems::hfsplus {

// The synthetic folder of the deep scan.
inline constexpr std::u16string_view kOrphanFolderName = u"ORPHAN_ENTRY";
inline constexpr std::string_view kBlockSizeNotValid = "BlockSize not valid .Aborting..";
inline constexpr std::string_view kMaintainingParentChild = "Maintaining Parent Child....";

// The deep scan reads the volume in chunks of this size (plus one node).
inline constexpr std::size_t kDeepScanChunkBytes = 52'428'800;
// The standard walk takes block sizes up to this.
inline constexpr std::uint32_t kMaxStandardBlockSize = 4096;
// The deep scan keeps nodes of 1 to this many records (a 32 KiB node holds at most ~2,700
// records of the smallest kind; real leaf nodes hold far fewer).
inline constexpr std::uint16_t kDeepScanMaxRecords = 999;
// B-tree node sizes are powers of two from 512 to 32,768 bytes.
inline constexpr std::uint32_t kMinNodeSize = 512;
inline constexpr std::uint32_t kMaxNodeSize = 32'768;

// One kept B-tree node.
struct BtreeNodeEntry {
    // Standard walk: node number within the tree file (0 = header node); deep scan: the
    // allocation block at which the node was found.
    std::int64_t nodeIndex = 0;
    std::int8_t kind = 0;           // -1 leaf, 0 index, 1 header, 2 map
    std::uint8_t height = 0;
    std::uint16_t recordCount = 0;
    std::vector<std::uint16_t> recordOffsets;  // record 0 first
};

// One catalog folder or file record.
struct HfsCatalogRecord {
    std::uint16_t type = 0;        // 1 folder, 2 file
    std::uint32_t parentID = 0;    // from the catalog key
    std::uint32_t CNID = 0;        // folderID or fileID; the map key
    std::int32_t firstChild = -1;  // CNID, -1 none
    std::int32_t nextSibling = -1; // CNID, -1 none
    std::uint32_t totalBlocks = 0; // data fork (files)
    std::u16string name;           // the key's name, host order, as stored (decomposed too)
    std::int64_t nodePosition = 0; // allocation block at which the record's node starts
    std::uint32_t recordOffset = 0;
    std::int64_t logicalSize = 0;  // data fork (files)
    std::vector<ExtentDescriptor> extents;  // data fork extents whose start is not 0
    // The catalog node number the record was read from in the standard walk (its node is
    // read again through the catalog's extents); -1 in the deep scan (read at nodePosition).
    std::int64_t nodeIndex = -1;
    // A hard link file's link number (its data are the private data folder's "iNode<n>");
    // 0 for every other record.
    std::uint32_t hardLinkNumber = 0;

    bool isFolder() const { return type == kFolderRecord; }
    bool isFile() const { return type == kFileRecord; }
};

// One extents-overflow leaf record (data fork records only).
struct HfsExtentKeyEntry {
    std::uint16_t keyLength = 0;
    std::uint8_t forkType = 0;
    std::uint8_t pad = 0;
    std::uint32_t startBlock = 0;
    std::uint32_t recordOffset = 0;
    std::int64_t nodePosition = 0;  // allocation block of its node
    std::int64_t nodeIndex = 0;     // node number within the extents-overflow file
};

// What a list row and a save read again from a file record's node.
struct HfsFileDates {
    std::uint32_t createDate = 0;
    std::uint32_t contentModDate = 0;
    std::uint32_t attributeModDate = 0;
    std::uint32_t accessDate = 0;
    std::uint16_t fileMode = 0;
};

// The permission letters of a file mode, in the row's order (0644 gives
// "-Owner:W-Owner:R-OR-GR").
std::string permissionText(std::uint16_t fileMode);

class HFSP : public common::ParserFrame {
public:
    explicit HFSP(storage::SharedState& app);
    ~HFSP() override;

    // --- state ----------------------------------------------------------------------------

    VolumeHeader volumeHeader;
    std::uint32_t blockSize = 0;
    std::uint32_t catalogNodeSize = 0;
    std::uint32_t catalogBlocksPerNode = 0;
    std::uint32_t extentsNodeSize = 0;
    std::uint32_t extentsBlocksPerNode = 0;
    bool deepMode = false;        // set by DeepScanCatalogNodes, for the parser's life
    std::uint32_t orphanCNID = 0; // the "ORPHAN_ENTRY" folder's CNID (deep mode)
    std::vector<BtreeNodeEntry> catalogNodes;
    std::vector<BtreeNodeEntry> extentsNodes;
    std::map<std::uint32_t, HfsCatalogRecord> catalogRecords;
    std::map<std::uint64_t, HfsExtentKeyEntry> extentsIndex;  // extentIndexKey(start, fileID)
    // The runs of allocation blocks of the file being saved, in the order of its data.
    std::vector<ExtentDescriptor> blockList;
    // The catalog file's extents (header, then extents-overflow records of file ID 4) and the
    // extents-overflow file's, as the walks map node positions through them.
    std::vector<ExtentDescriptor> catalogExtents;
    std::vector<ExtentDescriptor> extentsFileExtents;
    // The deep scan's chunk (tests and tools lower it).
    std::size_t deepScanChunkBytes = kDeepScanChunkBytes;

    // --- the scan, in the worker's order --------------------------------------------------

    // (AttachReader, the first step, is the frame's.)
    // Reads the 512-byte volume header at offset + 1024 (its signature is not judged).
    // False without a reader or when it cannot be read.
    bool ReadVolumeHeader(std::uint64_t offset);
    // Standard mode: the catalog's nodes through all its extents.
    bool ScanCatalogNodes();
    // Deep mode: every allocation block that starts a plausible catalog leaf node.
    bool DeepScanCatalogNodes();
    // Both modes: the extents-overflow tree's nodes and the index of its leaf records.
    bool ScanExtentsOverflowNodes();
    bool ParseCatalogRecords();
    bool LinkParentChild();
    bool FillTreeControl();

    // --- list rows and saving ---------------------------------------------------------------

    // Writes the file's data fork to `path` (created or emptied) and sets its times. False
    // when the record has no data (nothing is created), when the host file cannot be created,
    // and when a block of its data cannot be read (the file then ends before that block).
    bool SaveFile(const std::filesystem::path& path, const HfsCatalogRecord& record);
    // Appends the extents-overflow extents from `collected` blocks on; false when a needed
    // record is missing or adds no blocks.
    bool AppendOverflowExtents(std::uint64_t collected, std::uint32_t fileID, std::uint64_t totalBlocks);
    controls::FileListRow FormatListRow(const HfsCatalogRecord& record) const;
    std::string FormatSizeText(const HfsCatalogRecord& record) const;
    // Created, accessed and modified times of the saved file.
    platform::SavedTimes HfsRecordFileTimes(const HfsCatalogRecord& record) const;

    // The record whose data a file shows: for a hard link the private data folder's
    // "iNode<n>" file, otherwise the record itself.
    const HfsCatalogRecord& dataRecord(const HfsCatalogRecord& record) const;
    // The dates and mode of a file record, read again from its node; nullopt when the node
    // cannot be read or no longer holds the file record.
    std::optional<HfsFileDates> ReadFileDates(const HfsCatalogRecord& record) const;
    const HfsCatalogRecord* findRecord(std::int64_t cnid) const;

private:
    bool readTreeHeader(const std::vector<ExtentDescriptor>& extents, std::vector<std::byte>& node,
                        NodeDescriptor& descriptor, HeaderRecord& header) const;
    bool readForkBytes(const std::vector<ExtentDescriptor>& extents, std::uint64_t forkOffset,
                       std::span<std::byte> out) const;
    std::optional<std::int64_t> forkBlockToVolumeBlock(const std::vector<ExtentDescriptor>& extents,
                                                       std::uint64_t forkBlock) const;
    bool walkTree(const std::vector<ExtentDescriptor>& extents, std::uint32_t nodeSize,
                  std::uint32_t totalNodes, std::vector<BtreeNodeEntry>& kept);
    bool readCatalogNode(const HfsCatalogRecord& record, std::vector<std::byte>& node) const;
    std::vector<ExtentDescriptor> forkExtents(const ForkData& fork, std::uint32_t fileID) const;
    void linkDeep();
    void linkStandard();
    void findPrivateDataFolder();
    std::uint64_t volumeBlockLimit() const;
    std::uint64_t imageBlocksBehindBase() const;  // UINT64_MAX when unknown

    std::map<std::uint32_t, std::uint32_t> iNodeFiles_;  // link number -> CNID of "iNode<n>"
};

}  // namespace dh::filesystems::hfsplus
