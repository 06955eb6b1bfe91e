// hfsplus_layout.cpp: decoders of the HFS+ structures.
#include "filesystems/hfsplus/hfsplus_layout.h"

namespace dh::filesystems::hfsplus {

using platform::ByteReader;

ForkData decodeForkData(ByteView bytes) {
    ByteReader r{bytes};
    ForkData fork{
        .logicalSize = r.u64be(0x00),
        .clumpSize = r.u32be(0x08),
        .totalBlocks = r.u32be(0x0C),
    };
    for (std::size_t i = 0; i < kExtentsPerRecord; ++i)
        fork.extents[i] = {r.u32be(0x10 + 8 * i), r.u32be(0x14 + 8 * i)};
    return fork;
}

std::optional<VolumeHeader> decodeVolumeHeader(ByteView bytes) {
    if (bytes.size() < kVolumeHeaderSize) return std::nullopt;
    ByteReader r{bytes};
    return VolumeHeader{
        .signature = r.u16be(0x00),
        .version = r.u16be(0x02),
        .attributes = r.u32be(0x04),
        .createDate = r.u32be(0x10),
        .modifyDate = r.u32be(0x14),
        .fileCount = r.u32be(0x20),
        .folderCount = r.u32be(0x24),
        .blockSize = r.u32be(0x28),
        .totalBlocks = r.u32be(0x2C),
        .freeBlocks = r.u32be(0x30),
        .nextCatalogID = r.u32be(0x40),
        .allocationFile = decodeForkData(bytes.subspan(0x70, kForkDataSize)),
        .extentsFile = decodeForkData(bytes.subspan(0xC0, kForkDataSize)),
        .catalogFile = decodeForkData(bytes.subspan(0x110, kForkDataSize)),
        .attributesFile = decodeForkData(bytes.subspan(0x160, kForkDataSize)),
    };
}

NodeDescriptor decodeNodeDescriptor(ByteView node) {
    ByteReader r{node};
    return NodeDescriptor{
        .fLink = r.u32be(0x0),
        .bLink = r.u32be(0x4),
        .kind = static_cast<std::int8_t>(r.u8(0x8)),
        .height = r.u8(0x9),
        .numRecords = r.u16be(0xA),
    };
}

HeaderRecord decodeHeaderRecord(ByteView headerNode) {
    ByteReader r{headerNode};
    const std::size_t at = kNodeDescriptorSize;
    return HeaderRecord{
        .treeDepth = r.u16be(at + 0x00),
        .rootNode = r.u32be(at + 0x02),
        .nodeSize = r.u16be(at + 0x12),
        .totalNodes = r.u32be(at + 0x16),
    };
}

std::vector<std::uint16_t> recordOffsets(ByteView node, std::uint16_t count) {
    std::vector<std::uint16_t> offsets;
    ByteReader r{node};
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t back = 2 * (i + 1);
        if (back > node.size()) break;
        offsets.push_back(r.u16be(node.size() - back));
    }
    return offsets;
}

std::optional<CatalogKey> decodeCatalogKey(ByteView node, std::size_t recordOffset) {
    ByteReader r{node};
    CatalogKey key;
    key.keyLength = r.u16be(recordOffset);
    key.parentID = r.u32be(recordOffset + 2);
    const std::uint16_t nameLength = r.u16be(recordOffset + 6);
    if (!r.ok() || nameLength == 0 || nameLength > kMaxNameUnits) return std::nullopt;
    const ByteView units = r.sub(recordOffset + 8, 2u * nameLength);
    key.dataOffset = recordOffset + key.keyLength + 2;
    r.u16be(key.dataOffset);  // the record type must lie inside the node
    if (!r.ok()) return std::nullopt;
    key.name.resize(nameLength);
    ByteReader u{units};
    for (std::size_t i = 0; i < nameLength; ++i) key.name[i] = static_cast<char16_t>(u.u16be(2 * i));
    return key;
}

std::optional<CatalogRecordData> decodeCatalogRecord(ByteView node, std::size_t dataOffset) {
    ByteReader r{node};
    const std::uint16_t type = r.u16be(dataOffset);
    if (!r.ok()) return std::nullopt;
    if (type != kFolderRecord && type != kFileRecord) return std::nullopt;
    const std::size_t size = type == kFolderRecord ? kFolderRecordSize : kFileRecordSize;
    const ByteView rec = r.sub(dataOffset, size);
    if (!r.ok()) return std::nullopt;
    ByteReader d{rec};
    CatalogRecordData data{
        .recordType = type,
        .id = d.u32be(0x08),
        .createDate = d.u32be(0x0C),
        .contentModDate = d.u32be(0x10),
        .attributeModDate = d.u32be(0x14),
        .accessDate = d.u32be(0x18),
        .fileMode = d.u16be(0x2A),
        .special = d.u32be(0x2C),
    };
    if (type == kFileRecord) {
        data.fileType = d.u32be(0x30);
        data.fileCreator = d.u32be(0x34);
        data.dataFork = decodeForkData(rec.subspan(0x58, kForkDataSize));
    }
    return data;
}

std::optional<ExtentRecord> decodeExtentRecord(ByteView node, std::size_t recordOffset, bool withExtents) {
    ByteReader r{node};
    ExtentRecord rec{
        .keyLength = r.u16be(recordOffset),
        .forkType = r.u8(recordOffset + 2),
        .pad = r.u8(recordOffset + 3),
        .fileID = r.u32be(recordOffset + 4),
        .startBlock = r.u32be(recordOffset + 8),
    };
    if (withExtents)
        for (std::size_t i = 0; i < kExtentsPerRecord; ++i)
            rec.extents[i] = {r.u32be(recordOffset + kExtentKeySize + 8 * i),
                              r.u32be(recordOffset + kExtentKeySize + 8 * i + 4)};
    if (!r.ok()) return std::nullopt;
    return rec;
}

platform::FileTime hfsDateToFileTime(std::uint32_t hfsDate) {
    return platform::unixSecondsToFileTime(static_cast<std::int64_t>(hfsDate) - kSecondsFrom1904To1970);
}

}  // namespace dh::filesystems::hfsplus
