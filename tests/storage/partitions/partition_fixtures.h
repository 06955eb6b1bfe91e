// Test fixtures for the partition scanners: a sparse in-memory disk behind the reader
// interface (with sectors that fail to read), and builders of MBR, extended boot record, GPT
// and boot-sector bytes.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/byte_reader.h"
#include "storage/partitions/volume_entry.h"
#include "storage/read_write_interface.h"

namespace dh::storage::partitions {

// Lets a failed comparison show the record's texts.
inline void PrintTo(const VolumeEntry& e, std::ostream* os) {
    *os << "{\"" << e.fileSystemName << "\", \"" << e.secondText << "\", \"" << e.ordinalText
        << "\", \"" << e.sizeText << "\", " << e.startSector << "}";
}

}  // namespace dh::storage::partitions

namespace dh::storage::partitions::test {

using platform::Bytes;

inline constexpr std::uint64_t kMiB = 1'048'576;

// A disk of `totalSectors` sectors that holds only the sectors put into it (the rest read as
// zeros). seek and read behave as the raw reader's: a read that runs past the disk's end
// delivers what there is, then zeros, and returns false; a read that touches an unreadable
// sector returns false.
class MemoryDisk final : public readWriteInterface {
public:
    MemoryDisk(SharedState& app, platform::MessageSink& messages, std::uint64_t totalSectors)
        : readWriteInterface{app, messages}, totalSectors_{totalSectors} {}

    bool open(const std::filesystem::path&) override {
        app_.totalSectors = totalSectors_;
        return true;
    }

    bool seek(std::int64_t offset, std::uint32_t) override {
        std::int64_t target = 0;
        if (__builtin_add_overflow(offset, baseOffset, &target) || target < 0) return false;
        position_ = static_cast<std::uint64_t>(target);
        ++seeks_;
        return true;
    }

    bool read(void* buffer, std::uint32_t byteCount) override {
        ++reads_;
        auto* out = static_cast<std::byte*>(buffer);
        const std::uint64_t end = totalSectors_ * 512;
        if (position_ >= end) return false;
        const std::uint64_t first = position_ / 512;
        const std::uint64_t last = (position_ + byteCount + 511) / 512;  // one past
        if (const auto bad = unreadable_.lower_bound(first); bad != unreadable_.end() && *bad < last)
            return false;
        const std::uint64_t available = std::min<std::uint64_t>(byteCount, end - position_);
        std::memset(out, 0, byteCount);
        for (auto it = sectors_.lower_bound(first); it != sectors_.end() && it->first < last; ++it) {
            const std::uint64_t sectorStart = it->first * 512;
            for (std::uint64_t b = 0; b < 512; ++b) {
                const std::uint64_t at = sectorStart + b;
                if (at >= position_ && at < position_ + available)
                    out[at - position_] = it->second[b];
            }
        }
        position_ += available;
        return available == byteCount;
    }

    platform::Result<void> readAt(std::uint64_t, std::span<std::byte>) const override {
        return platform::Error::unsupported("the scanners read through seek and read");
    }

    // Writes bytes from the start of `sector` on, over as many sectors as they fill.
    void put(std::uint64_t sector, const Bytes& bytes) {
        for (std::size_t done = 0; done < bytes.size(); done += 512, ++sector) {
            Bytes& s = sectors_.try_emplace(sector, Bytes(512)).first->second;
            std::memcpy(s.data(), bytes.data() + done, std::min<std::size_t>(512, bytes.size() - done));
        }
    }
    void markUnreadable(std::uint64_t sector) { unreadable_.insert(sector); }

    int reads() const { return reads_; }
    int seeks() const { return seeks_; }

private:
    std::uint64_t totalSectors_;
    std::uint64_t position_ = 0;
    std::map<std::uint64_t, Bytes> sectors_;
    std::set<std::uint64_t> unreadable_;
    int reads_ = 0;
    int seeks_ = 0;
};

inline void putU16(Bytes& b, std::size_t at, std::uint16_t v) {
    for (int i = 0; i < 2; ++i) b[at + i] = std::byte(v >> (8 * i));
}
inline void putU32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = std::byte(v >> (8 * i));
}
inline void putU64(Bytes& b, std::size_t at, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) b[at + i] = std::byte(v >> (8 * i));
}
inline void putU32be(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = std::byte(v >> (8 * (3 - i)));
}
inline void putText(Bytes& b, std::size_t at, std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) b[at + i] = std::byte(text[i]);
}

// An MBR or extended boot record; entries are added with entry().
struct PartitionSector {
    Bytes bytes = Bytes(512);
    PartitionSector() {
        bytes[510] = std::byte{0x55};
        bytes[511] = std::byte{0xAA};
    }
    PartitionSector& entry(int index, std::uint8_t type, std::uint32_t first, std::uint32_t count) {
        const std::size_t at = 446 + 16 * static_cast<std::size_t>(index);
        bytes[at + 4] = std::byte{type};
        putU32(bytes, at + 8, first);
        putU32(bytes, at + 12, count);
        return *this;
    }
};

inline Bytes ntfsBootSector(std::uint64_t totalSectors, std::uint16_t bytesPerSector = 512,
                            std::string_view oem = "NTFS    ") {
    Bytes b(512);
    b[0] = std::byte{0xEB};
    b[1] = std::byte{0x52};
    b[2] = std::byte{0x90};
    putText(b, 3, oem);
    putU16(b, 11, bytesPerSector);
    putU64(b, 40, totalSectors);
    b[510] = std::byte{0x55};
    b[511] = std::byte{0xAA};
    return b;
}

struct FatFields {
    std::string_view oem = "MSDOS5.0";
    std::uint8_t jumpTarget = 0x3C;
    std::uint16_t sectorsPerFat = 0;
    std::int16_t totalSectors16 = 0;
    std::int32_t totalSectors32 = 0;
};
inline Bytes fatBootSector(const FatFields& f) {
    Bytes b(512);
    b[0] = std::byte{0xEB};
    b[1] = std::byte{f.jumpTarget};
    b[2] = std::byte{0x90};
    putText(b, 3, f.oem);
    putU16(b, 11, 512);
    putU16(b, 19, static_cast<std::uint16_t>(f.totalSectors16));
    putU16(b, 22, f.sectorsPerFat);
    putU32(b, 32, static_cast<std::uint32_t>(f.totalSectors32));
    b[510] = std::byte{0x55};
    b[511] = std::byte{0xAA};
    return b;
}

inline Bytes exFatBootSector(std::uint64_t volumeLength, std::uint8_t jumpTarget = 0x76) {
    Bytes b(512);
    b[0] = std::byte{0xEB};
    b[1] = std::byte{jumpTarget};
    b[2] = std::byte{0x90};
    putText(b, 3, "EXFAT   ");
    putU64(b, 72, volumeLength);
    b[510] = std::byte{0x55};
    b[511] = std::byte{0xAA};
    return b;
}

inline Bytes hfsPlusHeader(std::uint32_t blockSize, std::uint32_t totalBlocks) {
    Bytes b(512);
    putText(b, 0, "H+");
    b[3] = std::byte{4};
    putU32be(b, 40, blockSize);
    putU32be(b, 44, totalBlocks);
    return b;
}

// Sector 1 of a GPT disk: a header naming where the entry array starts.
// A header naming its entry array; an entry count of 0 leaves the field empty.
inline Bytes gptHeader(std::uint64_t entryLba, std::uint32_t entryCount = 0) {
    Bytes b(512);
    putText(b, 0, "EFI PART");
    putU64(b, 72, entryLba);
    for (int i = 0; i < 4; ++i) b[80 + i] = std::byte(entryCount >> (8 * i));
    return b;
}

// The type GUID of "basic data" partitions, as it lies on disk: its first bytes hold no 0x30.
inline constexpr std::uint8_t kBasicDataTypeHead[4] = {0xA2, 0xA0, 0xD0, 0xEB};

struct GptEntryFields {
    std::int64_t firstLba = 0;
    std::int64_t lastLba = 0;
    std::u16string name;
    std::array<std::uint8_t, 4> typeHead{0xA2, 0xA0, 0xD0, 0xEB};
};

// An entry array of `count` 128-byte entries.
inline Bytes gptEntries(const std::vector<GptEntryFields>& entries, std::size_t count = 128) {
    Bytes b(count * 128);
    for (std::size_t i = 0; i < entries.size() && i < count; ++i) {
        const std::size_t at = i * 128;
        for (std::size_t k = 0; k < 4; ++k) b[at + k] = std::byte{entries[i].typeHead[k]};
        putU64(b, at + 32, static_cast<std::uint64_t>(entries[i].firstLba));
        putU64(b, at + 40, static_cast<std::uint64_t>(entries[i].lastLba));
        for (std::size_t k = 0; k < entries[i].name.size() && k < 36; ++k)
            putU16(b, at + 56 + 2 * k, static_cast<std::uint16_t>(entries[i].name[k]));
    }
    return b;
}

}  // namespace dh::storage::partitions::test
