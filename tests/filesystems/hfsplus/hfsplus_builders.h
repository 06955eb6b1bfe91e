// Builders of small HFS+ volumes in memory: catalog keys and records, extents-overflow
// records, B-tree nodes with their offset tables, and a volume that places a catalog file and
// an extents-overflow file through the extents it is given.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/byte_reader.h"

namespace dh::test::hfsplus {

using platform::Bytes;

inline void put8(Bytes& b, std::size_t at, std::uint8_t v) { b.at(at) = std::byte{v}; }
inline void put16(Bytes& b, std::size_t at, std::uint16_t v) {
    put8(b, at, static_cast<std::uint8_t>(v >> 8));
    put8(b, at + 1, static_cast<std::uint8_t>(v));
}
inline void put32(Bytes& b, std::size_t at, std::uint32_t v) {
    put16(b, at, static_cast<std::uint16_t>(v >> 16));
    put16(b, at + 2, static_cast<std::uint16_t>(v));
}
inline void put64(Bytes& b, std::size_t at, std::uint64_t v) {
    put32(b, at, static_cast<std::uint32_t>(v >> 32));
    put32(b, at + 4, static_cast<std::uint32_t>(v));
}

struct Extent {
    std::uint32_t start = 0;
    std::uint32_t count = 0;
};

// HFSPlusCatalogKey: keyLength = 6 + 2 x name length.
inline Bytes catalogKey(std::uint32_t parent, std::u16string_view name) {
    Bytes k(8 + 2 * name.size());
    put16(k, 0, static_cast<std::uint16_t>(6 + 2 * name.size()));
    put32(k, 2, parent);
    put16(k, 6, static_cast<std::uint16_t>(name.size()));
    for (std::size_t i = 0; i < name.size(); ++i) put16(k, 8 + 2 * i, name[i]);
    return k;
}

inline Bytes joined(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline Bytes folderRecord(std::uint32_t parent, std::u16string_view name, std::uint32_t folderId) {
    Bytes d(88);
    put16(d, 0x00, 1);
    put32(d, 0x08, folderId);
    return joined(catalogKey(parent, name), d);
}

struct FileSpec {
    std::uint32_t id = 0;
    std::uint64_t logicalSize = 0;
    std::uint32_t totalBlocks = 0;  // 0: the sum of the extents
    std::vector<Extent> extents;    // up to eight
    std::uint32_t createDate = 0, contentModDate = 0, attributeModDate = 0, accessDate = 0;
    std::uint16_t fileMode = 0100644;
    std::uint32_t fileType = 0, fileCreator = 0, special = 0;
};

inline Bytes fileRecord(std::uint32_t parent, std::u16string_view name, const FileSpec& f) {
    Bytes d(248);
    put16(d, 0x00, 2);
    put32(d, 0x08, f.id);
    put32(d, 0x0C, f.createDate);
    put32(d, 0x10, f.contentModDate);
    put32(d, 0x14, f.attributeModDate);
    put32(d, 0x18, f.accessDate);
    put16(d, 0x2A, f.fileMode);
    put32(d, 0x2C, f.special);
    put32(d, 0x30, f.fileType);
    put32(d, 0x34, f.fileCreator);
    std::uint32_t total = 0;
    for (const Extent& e : f.extents) total += e.count;
    put64(d, 0x58, f.logicalSize);
    put32(d, 0x64, f.totalBlocks ? f.totalBlocks : total);
    for (std::size_t i = 0; i < f.extents.size() && i < 8; ++i) {
        put32(d, 0x68 + 8 * i, f.extents[i].start);
        put32(d, 0x6C + 8 * i, f.extents[i].count);
    }
    return joined(catalogKey(parent, name), d);
}

// A folder thread record (type 3): its key names the folder's CNID with an empty name.
inline Bytes threadRecord(std::uint32_t cnid, std::uint32_t parent, std::u16string_view name) {
    Bytes key(8);
    put16(key, 0, 6);
    put32(key, 2, cnid);
    Bytes d(10 + 2 * name.size());
    put16(d, 0, 3);
    put32(d, 4, parent);
    put16(d, 8, static_cast<std::uint16_t>(name.size()));
    for (std::size_t i = 0; i < name.size(); ++i) put16(d, 10 + 2 * i, name[i]);
    return joined(key, d);
}

// HFSPlusExtentKey and its eight extents.
inline Bytes extentRecord(std::uint32_t fileId, std::uint32_t startBlock, const std::vector<Extent>& extents,
                          std::uint8_t forkType = 0) {
    Bytes r(12 + 64);
    put16(r, 0, 10);
    put8(r, 2, forkType);
    put32(r, 4, fileId);
    put32(r, 8, startBlock);
    for (std::size_t i = 0; i < extents.size() && i < 8; ++i) {
        put32(r, 12 + 8 * i, extents[i].start);
        put32(r, 16 + 8 * i, extents[i].count);
    }
    return r;
}

// A node: descriptor, records packed from offset 14, offset table (and the free-space
// offset) at its end.
inline Bytes node(std::uint32_t nodeSize, std::int8_t kind, std::uint8_t height, const std::vector<Bytes>& records) {
    Bytes n(nodeSize);
    put8(n, 8, static_cast<std::uint8_t>(kind));
    put8(n, 9, height);
    put16(n, 10, static_cast<std::uint16_t>(records.size()));
    std::size_t at = 14;
    for (std::size_t i = 0; i < records.size(); ++i) {
        put16(n, nodeSize - 2 * (i + 1), static_cast<std::uint16_t>(at));
        std::copy(records[i].begin(), records[i].end(), n.begin() + static_cast<std::ptrdiff_t>(at));
        at += records[i].size();
    }
    put16(n, nodeSize - 2 * (records.size() + 1), static_cast<std::uint16_t>(at));
    return n;
}

inline Bytes leafNode(std::uint32_t nodeSize, const std::vector<Bytes>& records) {
    return node(nodeSize, -1, 1, records);
}

// The header node: header record (106 bytes), user data record (128), map record.
inline Bytes headerNode(std::uint32_t nodeSize, std::uint32_t totalNodes) {
    Bytes header(106);
    put16(header, 0x12, static_cast<std::uint16_t>(nodeSize));
    put32(header, 0x16, totalNodes);
    return node(nodeSize, 1, 0, {header, Bytes(128), Bytes(nodeSize - 14 - 106 - 128 - 8)});
}

// A volume: the header at 1024, a catalog file and an extents-overflow file written node by
// node through their extents, and data blocks.
struct VolumeSpec {
    std::uint32_t blockSize = 4096;
    std::uint32_t totalBlocks = 96;
    std::uint32_t catalogNodeSize = 4096;
    std::uint32_t extentsNodeSize = 4096;
    // All the catalog file's extents; the first eight go into the volume header, the rest the
    // test names in extents-overflow records of file ID 4.
    std::vector<Extent> catalogExtents{{8, 8}};
    std::vector<Extent> extentsExtents{{2, 4}};
    std::vector<std::vector<Bytes>> catalogLeaves;  // nodes 1, 2, ...
    std::vector<std::vector<Bytes>> extentLeaves;   // nodes 1, 2, ...
    std::optional<std::uint32_t> catalogTotalNodes;  // default: 1 + the leaves
    std::vector<std::pair<std::uint32_t, Bytes>> blocks;  // bytes written at a volume block
};

inline void writeFork(Bytes& volume, std::uint32_t blockSize, const std::vector<Extent>& extents,
                      std::uint64_t forkOffset, const Bytes& data) {
    for (std::size_t i = 0; i < data.size(); ++i) {
        std::uint64_t at = forkOffset + i;
        for (const Extent& e : extents) {
            const std::uint64_t bytes = std::uint64_t{e.count} * blockSize;
            if (at < bytes) {
                volume.at(std::uint64_t{e.start} * blockSize + at) = data[i];
                break;
            }
            at -= bytes;
        }
    }
}

inline void putFork(Bytes& v, std::size_t at, const std::vector<Extent>& extents, std::uint32_t blockSize) {
    std::uint32_t total = 0;
    for (const Extent& e : extents) total += e.count;
    put64(v, at, std::uint64_t{total} * blockSize);
    put32(v, at + 0x0C, total);
    for (std::size_t i = 0; i < extents.size() && i < 8; ++i) {
        put32(v, at + 0x10 + 8 * i, extents[i].start);
        put32(v, at + 0x14 + 8 * i, extents[i].count);
    }
}

inline Bytes buildVolume(const VolumeSpec& s) {
    Bytes v(std::uint64_t{s.totalBlocks} * s.blockSize);
    const std::size_t h = 1024;
    put8(v, h, 'H');
    put8(v, h + 1, '+');
    put16(v, h + 2, 4);
    put32(v, h + 0x28, s.blockSize);
    put32(v, h + 0x2C, s.totalBlocks);
    putFork(v, h + 0xC0, s.extentsExtents, s.blockSize);
    putFork(v, h + 0x110, s.catalogExtents, s.blockSize);
    const auto catalogNodes = s.catalogTotalNodes.value_or(static_cast<std::uint32_t>(1 + s.catalogLeaves.size()));
    writeFork(v, s.blockSize, s.catalogExtents, 0, headerNode(s.catalogNodeSize, catalogNodes));
    for (std::size_t i = 0; i < s.catalogLeaves.size(); ++i)
        writeFork(v, s.blockSize, s.catalogExtents, (i + 1) * s.catalogNodeSize, leafNode(s.catalogNodeSize, s.catalogLeaves[i]));
    writeFork(v, s.blockSize, s.extentsExtents, 0,
              headerNode(s.extentsNodeSize, static_cast<std::uint32_t>(1 + s.extentLeaves.size())));
    for (std::size_t i = 0; i < s.extentLeaves.size(); ++i)
        writeFork(v, s.blockSize, s.extentsExtents, (i + 1) * s.extentsNodeSize, leafNode(s.extentsNodeSize, s.extentLeaves[i]));
    for (const auto& [block, bytes] : s.blocks)
        std::copy(bytes.begin(), bytes.end(), v.begin() + static_cast<std::ptrdiff_t>(std::uint64_t{block} * s.blockSize));
    return v;
}

// Bytes that name their position: byte i of a file is (seed + i * 7) mod 251.
inline Bytes patternBytes(std::size_t count, std::uint8_t seed) {
    Bytes b(count);
    for (std::size_t i = 0; i < count; ++i) b[i] = std::byte{static_cast<std::uint8_t>((seed + i * 7) % 251)};
    return b;
}

}  // namespace dh::test::hfsplus
