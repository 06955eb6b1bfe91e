// Builders of small exFAT volumes in memory for the unit tests: a boot sector, a FAT, entry
// sets (file, stream extension and name entries) written into directory clusters.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "filesystems/exfat/exfat_layout.h"
#include "filesystems/ntfs/ntfs_builders.h"  // MemoryReader, putU16/32/64

namespace dh::test::exfat {

using platform::Bytes;
using test::ntfs::MemoryReader;
using test::ntfs::putU16;
using test::ntfs::putU32;
using test::ntfs::putU64;

// exFAT timestamp of the given fields (seconds are stored in steps of two).
inline std::uint32_t timestamp(int year, int month, int day, int hour, int minute, int second) {
    return static_cast<std::uint32_t>(year - 1980) << 25 | static_cast<std::uint32_t>(month) << 21 |
           static_cast<std::uint32_t>(day) << 16 | static_cast<std::uint32_t>(hour) << 11 |
           static_cast<std::uint32_t>(minute) << 5 | static_cast<std::uint32_t>(second / 2);
}

struct FileFields {
    std::uint16_t attributes = 0x20;
    bool deleted = false;
    std::uint32_t created = timestamp(2020, 1, 2, 3, 4, 6);
    std::uint32_t modified = timestamp(2021, 5, 6, 7, 8, 10);
    std::uint32_t accessed = timestamp(2022, 9, 10, 11, 12, 14);
    std::uint8_t created10ms = 0;
    std::uint8_t modified10ms = 0;
    std::uint8_t createdUtc = 0;
    std::uint8_t modifiedUtc = 0;
    std::uint8_t accessedUtc = 0;
};

struct StreamFields {
    std::uint8_t flags = 0x03;  // allocation possible, no FAT chain
    std::uint64_t validDataLength = 0;
    std::uint32_t firstCluster = 0;
    std::uint64_t dataLength = 0;  // 0: the valid data length
    bool deleted = false;
};

inline Bytes fileEntry(const FileFields& f, std::uint8_t secondaryCount = 2) {
    Bytes e(32);
    e[0] = std::byte(f.deleted ? 0x05 : 0x85);
    e[1] = std::byte(secondaryCount);
    putU16(e, 4, f.attributes);
    putU32(e, 8, f.created);
    putU32(e, 12, f.modified);
    putU32(e, 16, f.accessed);
    e[20] = std::byte(f.created10ms);
    e[21] = std::byte(f.modified10ms);
    e[22] = std::byte(f.createdUtc);
    e[23] = std::byte(f.modifiedUtc);
    e[24] = std::byte(f.accessedUtc);
    return e;
}

inline Bytes streamEntry(const StreamFields& s, std::uint8_t nameLength) {
    Bytes e(32);
    e[0] = std::byte(s.deleted ? 0x40 : 0xC0);
    e[1] = std::byte(s.flags);
    e[3] = std::byte(nameLength);
    putU64(e, 8, s.validDataLength);
    putU32(e, 20, s.firstCluster);
    putU64(e, 24, s.dataLength ? s.dataLength : s.validDataLength);
    return e;
}

// Name entries of 15 units each (the last padded with zero units).
inline std::vector<Bytes> nameEntries(std::u16string_view name, bool deleted = false) {
    std::vector<Bytes> out;
    const std::size_t count = std::max<std::size_t>(1, (name.size() + 14) / 15);
    for (std::size_t n = 0; n < count; ++n) {
        Bytes e(32);
        e[0] = std::byte(deleted ? 0x41 : 0xC1);
        const std::u16string_view piece = name.substr(std::min(name.size(), n * 15), 15);
        for (std::size_t k = 0; k < piece.size(); ++k) putU16(e, 2 + 2 * k, piece[k]);
        out.push_back(std::move(e));
    }
    return out;
}

// A whole entry set: file, stream, names.
inline std::vector<Bytes> entrySet(std::u16string_view name, const FileFields& f, const StreamFields& s) {
    std::vector<Bytes> names = nameEntries(name, f.deleted);
    std::vector<Bytes> set{fileEntry(f, static_cast<std::uint8_t>(1 + names.size())),
                           streamEntry(s, static_cast<std::uint8_t>(name.size()))};
    set.insert(set.end(), names.begin(), names.end());
    return set;
}

// A volume: boot sector, FAT at sector 2, cluster heap after it, root directory at cluster 2.
class VolumeBuilder {
public:
    VolumeBuilder(std::uint32_t clusters, unsigned clusterShift = 0, std::uint32_t rootCluster = 2)
        : clusters_{clusters}, bpc_{512u << clusterShift} {
        const std::uint32_t fatSectors = (4 * (clusters + 2) + 511) / 512;
        heapSector_ = 2 + fatSectors;
        bytes_.assign(std::size_t{heapSector_} * 512 + std::size_t{clusters} * bpc_, std::byte{0});
        std::memcpy(bytes_.data() + 3, "EXFAT   ", 8);
        putU32(bytes_, 0x50, 2);
        putU32(bytes_, 0x54, fatSectors);
        putU32(bytes_, 0x58, heapSector_);
        putU32(bytes_, 0x5C, clusters);
        putU32(bytes_, 0x60, rootCluster);
        bytes_[0x6C] = std::byte(9);
        bytes_[0x6D] = std::byte(clusterShift);
        bytes_[510] = std::byte(0x55);
        bytes_[511] = std::byte(0xAA);
        setFat(0, 0xFFFFFFF8);
        setFat(1, 0xFFFFFFFF);
        setFat(rootCluster, 0xFFFFFFFF);
    }

    std::uint32_t bytesPerCluster() const { return bpc_; }
    std::uint64_t clusterOffset(std::uint32_t c) const {
        return std::uint64_t{heapSector_} * 512 + std::uint64_t{c - 2} * bpc_;
    }
    void setFat(std::uint32_t c, std::uint32_t value) { putU32(bytes_, 2 * 512 + 4 * std::size_t{c}, value); }
    // Links clusters into a chain ending with the end-of-chain value.
    void chain(std::initializer_list<std::uint32_t> cs) {
        const std::vector<std::uint32_t> v{cs};
        for (std::size_t i = 0; i < v.size(); ++i) setFat(v[i], i + 1 < v.size() ? v[i + 1] : 0xFFFFFFFF);
    }
    // Writes entries one after the other across the given clusters, in order.
    void directory(const std::vector<std::uint32_t>& cs, const std::vector<Bytes>& entries) {
        std::size_t slot = 0;
        const std::size_t perCluster = bpc_ / 32;
        for (const Bytes& e : entries) {
            const std::uint32_t c = cs.at(slot / perCluster);
            std::memcpy(bytes_.data() + clusterOffset(c) + (slot % perCluster) * 32, e.data(), 32);
            ++slot;
        }
    }
    void fill(std::uint32_t c, std::uint64_t bytes, std::uint8_t seed) {
        for (std::uint64_t k = 0; k < bytes; ++k)
            bytes_[clusterOffset(c) + k] = std::byte(static_cast<std::uint8_t>(seed + k * 7 + k / 251));
    }
    Bytes& bytes() { return bytes_; }

private:
    std::uint32_t clusters_;
    std::uint32_t bpc_;
    std::uint32_t heapSector_ = 0;
    Bytes bytes_;
};

// Concatenates entry sets into one list of entries.
inline std::vector<Bytes> entries(std::initializer_list<std::vector<Bytes>> sets) {
    std::vector<Bytes> out;
    for (const auto& s : sets) out.insert(out.end(), s.begin(), s.end());
    return out;
}

}  // namespace dh::test::exfat
