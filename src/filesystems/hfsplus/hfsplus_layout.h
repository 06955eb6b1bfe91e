// hfsplus_layout.h: HFS+ on-disk structures (volume header, fork data, B-tree node
// descriptor and header record, catalog keys and records, extents-overflow keys) and HFS+
// dates. All fields big-endian.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/byte_reader.h"
#include "platform/file_times.h"

namespace dh::filesystems::hfsplus {

using platform::ByteView;

inline constexpr std::size_t kVolumeHeaderOffset = 1024;  // from the volume's first byte
inline constexpr std::size_t kVolumeHeaderSize = 512;
inline constexpr std::size_t kExtentsPerRecord = 8;

// The HFS+ root folder's CNID, the extents-overflow file's and the catalog file's.
inline constexpr std::uint32_t kRootFolderId = 2;
inline constexpr std::uint32_t kExtentsFileId = 3;
inline constexpr std::uint32_t kCatalogFileId = 4;

struct ExtentDescriptor {
    std::uint32_t startBlock = 0;  // +0x0
    std::uint32_t blockCount = 0;  // +0x4
    bool operator==(const ExtentDescriptor&) const = default;
};

// HFSPlusForkData, 80 bytes.
struct ForkData {
    std::uint64_t logicalSize = 0;  // +0x00
    std::uint32_t clumpSize = 0;    // +0x08
    std::uint32_t totalBlocks = 0;  // +0x0C
    std::array<ExtentDescriptor, kExtentsPerRecord> extents{};  // +0x10
};
inline constexpr std::size_t kForkDataSize = 80;

// HFSPlusVolumeHeader, 512 bytes at volume offset 1024 (the fields this program reads).
struct VolumeHeader {
    std::uint16_t signature = 0;        // 0x00 "H+" or "HX"
    std::uint16_t version = 0;          // 0x02
    std::uint32_t attributes = 0;       // 0x04
    std::uint32_t createDate = 0;       // 0x10 (local time, unlike every other date)
    std::uint32_t modifyDate = 0;       // 0x14
    std::uint32_t fileCount = 0;        // 0x20
    std::uint32_t folderCount = 0;      // 0x24
    std::uint32_t blockSize = 0;        // 0x28
    std::uint32_t totalBlocks = 0;      // 0x2C
    std::uint32_t freeBlocks = 0;       // 0x30
    std::uint32_t nextCatalogID = 0;    // 0x40
    ForkData allocationFile;            // 0x70
    ForkData extentsFile;               // 0xC0
    ForkData catalogFile;               // 0x110
    ForkData attributesFile;            // 0x160
};

// Short input gives nullopt; the signature is not judged here.
std::optional<VolumeHeader> decodeVolumeHeader(ByteView bytes);
ForkData decodeForkData(ByteView bytes);  // 80 bytes; zeros where short

// --- B-tree nodes -------------------------------------------------------------------------

// BTNodeDescriptor, 14 bytes at the start of every node.
inline constexpr std::size_t kNodeDescriptorSize = 14;
inline constexpr std::int8_t kLeafNode = -1;
inline constexpr std::int8_t kIndexNode = 0;
inline constexpr std::int8_t kHeaderNode = 1;
inline constexpr std::int8_t kMapNode = 2;

struct NodeDescriptor {
    std::uint32_t fLink = 0;      // 0x0
    std::uint32_t bLink = 0;      // 0x4
    std::int8_t kind = 0;         // 0x8
    std::uint8_t height = 0;      // 0x9
    std::uint16_t numRecords = 0; // 0xA

    // The four node kinds a B-tree has.
    bool hasKnownKind() const { return kind >= kLeafNode && kind <= kMapNode; }
};
// Zeros where short.
NodeDescriptor decodeNodeDescriptor(ByteView node);

// BTHeaderRec, the first record of the header node (at node offset 14).
struct HeaderRecord {
    std::uint16_t treeDepth = 0;   // +0x00
    std::uint32_t rootNode = 0;    // +0x02
    std::uint16_t nodeSize = 0;    // +0x12
    std::uint32_t totalNodes = 0;  // +0x16
};
HeaderRecord decodeHeaderRecord(ByteView headerNode);  // zeros where short

// The offsets of the node's first `count` records, record 0 first, from the offset table at
// the node's end (record i at node size - 2 (i + 1)). Table slots outside the node end the
// list.
std::vector<std::uint16_t> recordOffsets(ByteView node, std::uint16_t count);

// --- catalog ------------------------------------------------------------------------------

inline constexpr std::uint16_t kFolderRecord = 1;
inline constexpr std::uint16_t kFileRecord = 2;
inline constexpr std::size_t kMaxNameUnits = 255;  // HFSUniStr255
// The record data sizes of HFSPlusCatalogFolder and HFSPlusCatalogFile.
inline constexpr std::size_t kFolderRecordSize = 88;
inline constexpr std::size_t kFileRecordSize = 248;

// HFSPlusCatalogKey: keyLength (u16, the bytes after it), parentID, name (UTF-16BE).
struct CatalogKey {
    std::uint16_t keyLength = 0;   // +0x0
    std::uint32_t parentID = 0;    // +0x2
    std::u16string name;           // +0x6 length (u16), then the units
    // Where the record data begin within the node.
    std::size_t dataOffset = 0;
};
// The key of the record at `recordOffset`, or nullopt when the key, the name or the record
// type that follows it lies outside the node, or the name is empty or longer than 255 units.
std::optional<CatalogKey> decodeCatalogKey(ByteView node, std::size_t recordOffset);

// What a folder or file record holds that this program uses.
struct CatalogRecordData {
    std::uint16_t recordType = 0;       // +0x00
    std::uint32_t id = 0;               // +0x08 folderID or fileID
    std::uint32_t createDate = 0;       // +0x0C
    std::uint32_t contentModDate = 0;   // +0x10
    std::uint32_t attributeModDate = 0; // +0x14
    std::uint32_t accessDate = 0;       // +0x18
    std::uint16_t fileMode = 0;         // +0x2A (HFSPlusBSDInfo at +0x20)
    std::uint32_t special = 0;          // +0x2C iNodeNum of a hard link file
    std::uint32_t fileType = 0;         // +0x30 FInfo.fdType (files)
    std::uint32_t fileCreator = 0;      // +0x34 FInfo.fdCreator (files)
    ForkData dataFork;                  // +0x58 (files)
};
// The folder or file record at `dataOffset`; nullopt for other types (threads) or a record
// that does not fit in the node.
std::optional<CatalogRecordData> decodeCatalogRecord(ByteView node, std::size_t dataOffset);

// A hard link file: type 'hlnk', creator 'hfs+'; its data live in the file "iNode<special>"
// of the private data folder.
inline constexpr std::uint32_t kHardLinkFileType = 0x686C6E6B;     // 'hlnk'
inline constexpr std::uint32_t kHardLinkCreator = 0x6866732B;      // 'hfs+'
inline constexpr std::u16string_view kPrivateDataFolderName{u"\0\0\0\0HFS+ Private Data", 21};

// --- extents overflow ---------------------------------------------------------------------

// HFSPlusExtentKey (12 bytes) and the eight extents after it.
inline constexpr std::size_t kExtentKeySize = 12;
struct ExtentRecord {
    std::uint16_t keyLength = 0;   // +0x0
    std::uint8_t forkType = 0;     // +0x2 0 data, 0xFF resource
    std::uint8_t pad = 0;          // +0x3
    std::uint32_t fileID = 0;      // +0x4
    std::uint32_t startBlock = 0;  // +0x8
    std::array<ExtentDescriptor, kExtentsPerRecord> extents{};  // +0xC
};
// The key alone (withExtents false) or with its extents; nullopt when it does not fit.
std::optional<ExtentRecord> decodeExtentRecord(ByteView node, std::size_t recordOffset,
                                               bool withExtents);

// The extents-overflow index key: start block in the high 32 bits, file ID in the low.
inline constexpr std::uint64_t extentIndexKey(std::uint64_t startBlock, std::uint32_t fileID) {
    return (startBlock << 32) | fileID;
}

// --- dates --------------------------------------------------------------------------------

// HFS+ dates count seconds from 1904-01-01 00:00 GMT; this many seconds lie between that
// and 1970-01-01.
inline constexpr std::int64_t kSecondsFrom1904To1970 = 2'082'844'800;
platform::FileTime hfsDateToFileTime(std::uint32_t hfsDate);

}  // namespace dh::filesystems::hfsplus
