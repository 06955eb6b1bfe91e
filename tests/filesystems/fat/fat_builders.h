// Small FAT16 and FAT32 volumes built in memory for the parser's unit tests: a boot sector, a
// FAT, a root directory and directory clusters filled slot by slot, and a reader over them.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "filesystems/fat/fat16_parser.h"
#include "filesystems/fat/fat32_parser.h"
#include "platform/messages.h"
#include "storage/read_write_interface.h"
#include "storage/shared_state.h"

namespace dh::test::fat {

using platform::Bytes;

inline void putLe(Bytes& b, std::size_t at, std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i) b[at + i] = std::byte(value >> (8 * i) & 0xFF);
}

// A volume in memory behind the reader interface; reads past its end fail.
class FatMemoryReader final : public storage::readWriteInterface {
public:
    FatMemoryReader(storage::SharedState& app, platform::MessageSink& messages, Bytes disk)
        : readWriteInterface{app, messages}, disk_{std::move(disk)} {
        fileLength = static_cast<std::int64_t>(disk_.size());
    }
    bool open(const std::filesystem::path&) override { return true; }
    platform::Result<void> readAt(std::uint64_t offset, std::span<std::byte> out) const override {
        if (offset > disk_.size() || disk_.size() - offset < out.size())
            return platform::Error::io("beyond the memory volume", offset);
        if (!out.empty()) std::memcpy(out.data(), disk_.data() + offset, out.size());
        return {};
    }

private:
    Bytes disk_;
};

struct DosStamp {
    std::uint16_t date = (43 << 9) | (11 << 5) | 14;  // 2023-11-14
    std::uint16_t time = (22 << 11) | (13 << 5) | 10;  // 22:13:20
};

// One short entry: an 11-byte name (8 + 3, blank padded), attribute, first cluster, size.
inline Bytes shortSlot(std::string_view name11, std::uint8_t attr, std::uint32_t cluster, std::uint32_t size,
                       DosStamp stamp = {}) {
    Bytes s(32, std::byte{0});
    for (std::size_t i = 0; i < 11; ++i) s[i] = std::byte(i < name11.size() ? name11[i] : ' ');
    s[0x0B] = std::byte{attr};
    putLe(s, 0x0E, stamp.time, 2);
    putLe(s, 0x10, stamp.date, 2);
    putLe(s, 0x12, stamp.date, 2);
    putLe(s, 0x14, cluster >> 16, 2);
    putLe(s, 0x16, stamp.time, 2);
    putLe(s, 0x18, stamp.date, 2);
    putLe(s, 0x1A, cluster & 0xFFFF, 2);
    putLe(s, 0x1C, size, 4);
    return s;
}

// The long-name slots of `name` in disk order (last part first), its last piece ended by a
// zero unit and 0xFFFF padding as writers store it. `first` replaces every slot's byte 0
// when set (0xE5: deleted).
inline std::vector<Bytes> longNameSlots(std::u16string_view name, int first = -1) {
    const std::size_t pieces = (name.size() + 12) / 13;
    std::vector<Bytes> slots;
    for (std::size_t p = pieces; p-- > 0;) {
        Bytes s(32, std::byte{0});
        s[0] = std::byte(first >= 0 ? first : static_cast<int>((p + 1) | (p + 1 == pieces ? 0x40 : 0)));
        s[0x0B] = std::byte{0x0F};
        static constexpr std::size_t kOffsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
        for (std::size_t k = 0; k < 13; ++k) {
            const std::size_t at = p * 13 + k;
            const std::uint16_t unit = at < name.size() ? name[at] : at == name.size() ? 0x0000 : 0xFFFF;
            putLe(s, kOffsets[k], unit, 2);
        }
        slots.push_back(std::move(s));
    }
    return slots;
}

inline std::vector<Bytes> named(std::u16string_view longName, Bytes shortEntry, int first = -1) {
    std::vector<Bytes> slots = longNameSlots(longName, first);
    slots.push_back(std::move(shortEntry));
    return slots;
}

// A volume: FAT16 (1 reserved sector, 2 FATs of 2 sectors, 32 root entries) or FAT32 (4
// reserved sectors, 1 FAT, root in cluster 2); clusters of 512 bytes; 400 clusters of data
// unless a FAT32 volume asks for more.
struct FatVolume {
    bool isFat32 = false;
    std::uint32_t clusterBytes = 512;
    std::uint64_t fatOffset = 0, rootOffset = 0, dataStart = 0;
    Bytes bytes;

    static FatVolume fat16(std::string_view oem = "MSDOS5.0") {
        FatVolume v;
        v.fatOffset = 512;
        v.rootOffset = 512 + 2 * 2 * 512;
        v.dataStart = v.rootOffset + 32 * 32;
        v.bytes.assign(v.dataStart + 400 * 512, std::byte{0});
        v.boot(oem, 1, 2, 32, 2, 0);
        v.setFat(0, 0xFFF8);
        v.setFat(1, 0xFFFF);
        return v;
    }
    static FatVolume fat32(std::string_view oem = "MSDOS5.0", std::uint32_t clusters = 400) {
        FatVolume v;
        v.isFat32 = true;
        const std::uint32_t fatSectors = (clusters + 2 + 127) / 128;
        v.fatOffset = 4 * 512;
        v.dataStart = v.fatOffset + fatSectors * 512;
        v.rootOffset = v.dataStart;
        v.bytes.assign(v.dataStart + std::uint64_t{clusters} * 512, std::byte{0});
        v.boot(oem, 4, 1, 0, 0, fatSectors);
        v.setFat(0, 0x0FFFFFF8);
        v.setFat(1, 0xFFFFFFFF);
        v.setFat(2, 0x0FFFFFFF);
        return v;
    }

    void boot(std::string_view oem, std::uint16_t reserved, std::uint8_t fats, std::uint16_t rootEntries,
              std::uint16_t fatSize16, std::uint32_t fatSize32) {
        for (std::size_t i = 0; i < 8; ++i) bytes[3 + i] = std::byte(i < oem.size() ? oem[i] : ' ');
        putLe(bytes, 0x0B, 512, 2);
        bytes[0x0D] = std::byte{1};
        putLe(bytes, 0x0E, reserved, 2);
        bytes[0x10] = std::byte{fats};
        putLe(bytes, 0x11, rootEntries, 2);
        putLe(bytes, 0x16, fatSize16, 2);
        putLe(bytes, 0x24, fatSize32, 4);
        bytes[510] = std::byte{0x55};
        bytes[511] = std::byte{0xAA};
    }
    void setFat(std::uint32_t cluster, std::uint32_t value) {
        if (isFat32) putLe(bytes, fatOffset + 4 * cluster, value, 4);
        else putLe(bytes, fatOffset + 2 * cluster, value, 2);
    }
    // A chain through the clusters given, ended by the width's end mark.
    void chain(std::initializer_list<std::uint32_t> clusters) {
        const std::vector<std::uint32_t> c{clusters};
        for (std::size_t i = 0; i < c.size(); ++i)
            setFat(c[i], i + 1 < c.size() ? c[i + 1] : (isFat32 ? 0x0FFFFFFF : 0xFFFF));
    }
    std::uint64_t clusterAt(std::uint32_t cluster) const { return dataStart + std::uint64_t{cluster - 2} * clusterBytes; }
    void put(std::uint64_t offset, const std::vector<Bytes>& slots) {
        for (const Bytes& s : slots) {
            std::memcpy(bytes.data() + offset, s.data(), s.size());
            offset += s.size();
        }
    }
    void putRoot(const std::vector<Bytes>& slots) { put(rootOffset, slots); }
    // A directory's first cluster: "." and ".." then the slots.
    void putFolder(std::uint32_t cluster, std::uint32_t parent, const std::vector<Bytes>& slots) {
        std::vector<Bytes> all{shortSlot(".", 0x10, cluster, 0), shortSlot("..", 0x10, parent, 0)};
        all.insert(all.end(), slots.begin(), slots.end());
        put(clusterAt(cluster), all);
    }
    void fill(std::uint32_t cluster, char value, std::size_t count = 512) {
        std::memset(bytes.data() + clusterAt(cluster), value, count);
    }
};

// A parser attached to a volume in memory, as the scan worker attaches it.
template <class Parser>
struct ParserOn {
    storage::SharedState app;
    platform::RecordingMessageSink messages;
    FatMemoryReader reader;
    Parser parser;

    explicit ParserOn(Bytes volume) : reader{app, messages, std::move(volume)}, parser{app} {
        parser.volumeEntry.startSector = 0;
        parser.volumeEntry.sizeText = "1   MB";
    }
};

}  // namespace dh::test::fat
